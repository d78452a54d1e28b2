/*
 * Translates float, double, 16-bit, byte and text access into reads and writes of a view's 32-bit
 * words. Each accessor tests its index against a count derived from Words(), which asks the view
 * afresh, so a view that shrinks or has no data yields a count of 0 and its pointer is not
 * dereferenced. Setters change the words through Data() and then call UpdateChecksum; SetFloat
 * does both through SetInt, and SetString through SetByte.
 */
#include "images/idrom/IdromView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Corvane {

// A view with as many check words as words, or more, has no payload. Without the comparison the
// unsigned subtraction would wrap: 2 words with 3 check words would give a huge count instead of
// 0.
std::uint64_t IdromIoDG::Words() const
{
    if (!m_view)
        return 0;
    const auto total = m_view->TotalWords();
    const auto check = m_view->ChecksumWords();
    return total > check ? total - check : 0;
}

std::int32_t IdromIoDG::Int(std::uint32_t index) const
{
    if (index >= Words())
        return 0;
    return std::int32_t(m_view->ConstData()[index]);
}

void IdromIoDG::SetInt(std::uint32_t index, std::int32_t value)
{
    if (index >= Words())
        return;
    m_view->Data()[index] = std::uint32_t(value);
    m_view->UpdateChecksum();
}

float IdromIoDG::Float(std::uint32_t index) const
{
    if (index >= Words())
        return 0.0f;
    return std::bit_cast<float>(m_view->ConstData()[index]);
}

void IdromIoDG::SetFloat(std::uint32_t index, float value)
{
    SetInt(index, std::bit_cast<std::int32_t>(value));
}

// With 7 payload words, 28 / 8 leaves indices 0 to 2; index 2 takes words 4 and 5, the low half
// from word 4.
double IdromIoDG::Double(std::uint32_t index) const
{
    if (index >= Doubles())
        return 0.0;
    const std::uint32_t* words = m_view->ConstData() + 2 * std::uint64_t(index);
    return std::bit_cast<double>(std::uint64_t(words[1]) << 32 | words[0]);
}

void IdromIoDG::SetDouble(std::uint32_t index, double value)
{
    if (index >= Doubles())
        return;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint32_t* words = m_view->Data() + 2 * std::uint64_t(index);
    words[0] = std::uint32_t(bits);
    words[1] = std::uint32_t(bits >> 32);
    // One refresh after both halves, so the check words are not computed over a half-written
    // double.
    m_view->UpdateChecksum();
}

std::uint32_t IdromIoDG::Short(std::uint32_t index) const
{
    if (index >= Shorts())
        return 0;
    return (m_view->ConstData()[index / 2] >> (16 * (index % 2))) & 0xFFFF;
}

void IdromIoDG::SetShort(std::uint32_t index, std::uint32_t value)
{
    if (index >= Shorts())
        return;
    // Index 5 gives word 2 and shift 16: the upper half is cleared and replaced, the lower half
    // stays.
    const int shift = 16 * (index % 2);
    std::uint32_t& word = m_view->Data()[index / 2];
    word = (word & ~(0xFFFFu << shift)) | ((value & 0xFFFF) << shift);
    m_view->UpdateChecksum();
}

std::uint32_t IdromIoDG::Byte(std::uint32_t position) const
{
    if (position >= Bytes())
        return 0;
    return (m_view->ConstData()[position / 4] >> (8 * (position % 4))) & 0xFF;
}

void IdromIoDG::SetByte(std::uint32_t position, std::uint32_t value)
{
    if (position >= Bytes())
        return;
    const int shift = 8 * (position % 4);
    std::uint32_t& word = m_view->Data()[position / 4];
    word = (word & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
    m_view->UpdateChecksum();
}

std::string IdromIoDG::String(std::uint32_t start, std::int32_t words) const
{
    std::string text;
    const std::uint64_t first = 4 * std::uint64_t(start);
    if (words <= 0 || first >= Bytes())
        return text;
    const std::uint64_t end = std::min<std::uint64_t>(first + 4 * std::uint64_t(words), Bytes());
    for (std::uint64_t p = first; p < end; ++p) {
        const auto c = Byte(std::uint32_t(p));
        if (c == 0)
            break;
        text.push_back(char(c));
    }
    return text;
}

void IdromIoDG::SetString(std::uint32_t start, std::uint32_t words, const std::string& text)
{
    const std::uint64_t first = 4 * std::uint64_t(start);
    if (words == 0 || first >= Bytes())
        return;
    // Positions past the payload are ignored, so the loop ends there.
    const std::uint64_t count = std::min<std::uint64_t>(4 * std::uint64_t(words), Bytes() - first);
    // SetByte refreshes the check words each time, so a field of 8 words costs 32 refreshes,
    // whatever the length of the text.
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint32_t c = k < text.size() ? std::uint8_t(text[k]) : 0;
        SetByte(std::uint32_t(first + k), c);
    }
}

std::int32_t TruncateToCode(float value)
{
    if (std::isnan(value))
        return 0;
    // The largest int32 has no float of its own, so the bound is 2^31, the first float out of
    // range. Casting such a value would be undefined, hence the tests before the cast; -2^31
    // itself passes and converts exactly.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

} // namespace Corvane
