/*
 * Edits ID-ROM pages held in memory as 32-bit words and exchanges them with the ROM device.
 * IdromIoDG gives typed access to the payload of a view, leaving out its checksum words; an index
 * past the payload reads as zero and writes nothing. TarvoIdromPage owns the image, keeps the sum
 * of the other words in the last one, and moves the page with Load and Store. Sections are views
 * of part of a page, and the calibration section also passes its offsets and gains to the
 * converters.
 */
#include "board/Idrom.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Corvane {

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
    // Words() is 0 without a view, so this test also guards the use of m_view below.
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

double IdromIoDG::Double(std::uint32_t index) const
{
    if (index >= Doubles())
        return 0.0;
    // Low word first: double 2 takes words 4 and 5. The index is widened before doubling, so it
    // cannot wrap at 32 bits.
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
    m_view->UpdateChecksum();
}

std::uint32_t IdromIoDG::Short(std::uint32_t index) const
{
    if (index >= Shorts())
        return 0;
    // Two shorts a word, low half first: index 3 is the upper half of word 1.
    return (m_view->ConstData()[index / 2] >> (16 * (index % 2))) & 0xFFFF;
}

void IdromIoDG::SetShort(std::uint32_t index, std::uint32_t value)
{
    if (index >= Shorts())
        return;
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
    // Computed in 64 bits, because 4 * 0x40000000 would wrap to 0 in 32 bits and pass the range
    // test.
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

// Zero-fills the rest of the field: "ABCDE" into two words at start 2 fills bytes 8 to 12 and puts
// zeros in 13 to 15. Text that fills the field gets no terminator; String() then stops at the
// field's end.
void IdromIoDG::SetString(std::uint32_t start, std::uint32_t words, const std::string& text)
{
    const std::uint64_t first = 4 * std::uint64_t(start);
    if (words == 0 || first >= Bytes())
        return;
    // Positions past the payload are ignored, so the loop ends there.
    const std::uint64_t count = std::min<std::uint64_t>(4 * std::uint64_t(words), Bytes() - first);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint32_t c = k < text.size() ? std::uint8_t(text[k]) : 0;
        SetByte(std::uint32_t(first + k), c);
    }
}

const char* IdromPageStateText(IdromPageState state)
{
    switch (state) {
    case IdromPageState::NotLoaded:
        return "not loaded";
    case IdromPageState::Valid:
        return "valid";
    case IdromPageState::Erased:
        return "erased";
    case IdromPageState::Unreadable:
        return "unreadable";
    }
    return "unknown";
}

TarvoIdromPage::TarvoIdromPage(IIdRomDevice* device, std::int32_t page)
    : m_device(device), m_image(PageWords, 0), m_page(page)
{
    SetView(this);
}

void TarvoIdromPage::UpdateChecksum()
{
    std::uint32_t sum = 0;
    // The last word is left out of its own sum, which wraps modulo 2^32.
    for (std::uint32_t i = 0; i + 1 < PageWords; ++i)
        sum += m_image[i];
    m_image[PageWords - 1] = sum;
}

bool TarvoIdromPage::SumMatches() const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i + 1 < PageWords; ++i)
        sum += m_image[i];
    return m_image[PageWords - 1] == sum;
}

// Unreadable covers a missing device, a failed read and a wrong sum. All ones is tested before the
// sum, which an erased page would fail, so Erased stays a separate result.
IdromPageState TarvoIdromPage::Load()
{
    if (!m_device)
        return m_state = IdromPageState::Unreadable;
    const bool read = m_device->ReadPage(m_page, m_image.data(), PageWords);
    if (!read)
        m_state = IdromPageState::Unreadable;
    else if (std::all_of(m_image.begin(), m_image.end(),
                         [](std::uint32_t w) { return w == 0xFFFFFFFFu; }))
        m_state = IdromPageState::Erased;
    else
        m_state = SumMatches() ? IdromPageState::Valid : IdromPageState::Unreadable;
    return m_state;
}

// Writes the image as it stands, sum word included, then reads it back. m_state becomes Valid only
// when the whole page matches; on failure it keeps its earlier value.
bool TarvoIdromPage::Store()
{
    if (!m_device)
        return false;
    m_device->ErasePage(m_page);
    m_device->WritePage(m_page, m_image.data(), PageWords);
    std::vector<std::uint32_t> back(PageWords, 0);
    if (!m_device->ReadPage(m_page, back.data(), PageWords) || back != m_image)
        return false;
    m_state = IdromPageState::Valid;
    return true;
}

void TarvoIdromPage::Erase()
{
    if (m_device)
        m_device->ErasePage(m_page);
}

void TarvoIdromPage::Clear()
{
    // Zeroes the sum word too, which is then the correct sum of an all-zero page.
    std::fill(m_image.begin(), m_image.end(), 0);
}

// One character per word, in the low byte, unlike String(), which unpacks four.
std::string TarvoSystemIdromPage::CharText() const
{
    std::string text;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const auto c = std::uint32_t(Int(i)) & 0xFF;
        if (c == 0)
            break;
        text.push_back(char(c));
    }
    return text;
}

void TarvoSystemIdromPage::SetCharText(const std::string& text)
{
    // Includes the terminating 0 while it fits in the 16 words.
    for (std::uint32_t i = 0; i < 16; ++i) {
        // The sign is extended, so byte 0xE9 is stored as 0xFFFFFFE9; CharText() masks it back to
        // 0xE9.
        const std::int32_t c =
            i < text.size() ? std::int32_t(static_cast<signed char>(text[i])) : 0;
        SetInt(i, c);
        if (c == 0)
            break;
    }
}

TarvoIdromPageSection::TarvoIdromPageSection(TarvoIdromPage* page, std::int32_t start,
                                             std::int32_t payloadWords, std::int32_t checkWords)
    : m_page(page), m_start(std::clamp<std::int32_t>(start, 0, TarvoIdromPage::PageWords - 1)),
      m_total(std::max(0, payloadWords) + std::max(0, checkWords)), m_check(std::max(0, checkWords))
{
    // Keep every word of the section inside the page's payload.
    const std::int32_t room = std::int32_t(TarvoIdromPage::PageWords - 1) - m_start;
    // The page's last word is its sum, so room excludes it. Payload is cut before check words: 20
    // + 1 words with room for 16 become 15 + 1.
    if (m_total > room) {
        m_total = room;
        m_check = std::min(m_check, m_total);
    }
    SetView(this);
}

void TarvoIdromPageSection::Clear()
{
    for (std::uint32_t i = 0; i < Words(); ++i)
        SetInt(i, 0);
}

// Offsets come first, then gains, then one check word used as the valid flag: with 4 channels,
// words 0-3, 4-7 and 8.
TarvoCalibrationSection::TarvoCalibrationSection(TarvoIdromPage* page, std::int32_t start,
                                                 std::int32_t channels, std::int32_t scale,
                                                 IGainCalibrationDevice* device)
    : TarvoIdromPageSection(page, start, 2 * std::max(0, channels), 1),
      m_channels(std::max(0, channels)), m_scale(scale), m_device(device)
{
}

bool TarvoCalibrationSection::IsValid() const
{
    // No check word is left when the section was cut to nothing; with no flag to read, it counts
    // as valid.
    if (ChecksumWords() == 0)
        return true;
    return ConstData()[TotalWords() - ChecksumWords()] == 1;
}

void TarvoCalibrationSection::SetValid(bool valid)
{
    if (ChecksumWords() == 0)
        return;
    Data()[TotalWords() - ChecksumWords()] = valid ? 1 : 0;
    UpdateChecksum();
}

std::int32_t TruncateToCode(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is exact as a float, while the largest int32 is not. Casting an out-of-range float is
    // undefined, so such values saturate.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// The image keeps the float, while the converter, when there is one, gets it truncated toward
// zero: 2.9 is sent as 2.
void TarvoCalibrationSection::SetOffset(std::uint32_t channel, float offset)
{
    SetFloat(channel, offset);
    if (m_device)
        m_device->SetOffset(channel, TruncateToCode(offset));
}

void TarvoCalibrationSection::SetGain(std::uint32_t channel, float gain)
{
    SetFloat(std::uint32_t(m_channels) + channel, gain);
    if (m_device)
        m_device->SetGain(channel, GainToCode(gain));
}

std::int32_t TarvoCalibrationSection::GainToCode(float gain) const
{
    // With a scale of 1000, a gain of 1.5 gives code 1500.
    return TruncateToCode(gain * float(m_scale));
}

float TarvoCalibrationSection::CodeToGain(std::uint32_t code) const
{
    if (m_scale == 0)
        return 0.0f;
    return float(code) / float(m_scale);
}

void TarvoCalibrationSection::ApplyDefaults()
{
    for (std::int32_t i = 0; i < m_channels; ++i) {
        SetOffset(std::uint32_t(i), 0.0f);
        SetGain(std::uint32_t(i), 1.0f);
    }
}

void TarvoCalibrationSection::Apply()
{
    // The flag is asked first, so a section not marked valid gets the defaults without a log
    // entry.
    if (!IsValid()) {
        ApplyDefaults();
        return;
    }
    // The values of a page whose sum is wrong may be anything: the converters get none of them.
    if (!Page().SumMatches()) {
        m_log.LogInt("ID-ROM calibration page sum wrong, defaults applied: page",
                     Page().PageNumber(), 10);
        ApplyDefaults();
        return;
    }
    for (std::int32_t i = 0; i < m_channels; ++i) {
        SetOffset(std::uint32_t(i), Offset(std::uint32_t(i)));
        SetGain(std::uint32_t(i), Gain(std::uint32_t(i)));
    }
}

// An already valid section is left alone and nothing is stored. Otherwise the flag is set before
// Store(), so that the stored page carries it.
bool MakeCalibrationPermanent(TarvoCalibrationSection& section)
{
    if (section.IsValid())
        return true;
    if (!section.Page().MayStoreDefaults())
        return false;
    section.SetValid(true);
    return section.Store();
}

} // namespace Corvane
