/*
 * Keeps a ROM image as 32-bit words in memory, moves it to and from an I2C device, and applies the
 * calibration held in it to a gain device. The summed words come first, then one checksum word,
 * then a tail of integers outside the sum. The sections work on an image they are given, and their
 * Apply methods hold a SumBatch so that many word writes end in one checksum pass. Stored
 * calibration is used only where its validity words vouch for it; otherwise offset 0 and gain 1
 * are used.
 */
#include "images/idrom/GeneralIdrom.h"

#include <algorithm>

namespace Corvane {

GeneralIdromImage::GeneralIdromImage(std::uint32_t words, std::int32_t tail)
    : IdromIoDG(nullptr), m_words(words, 0), m_tail(std::max(0, tail))
{
    // Bases are built before m_words, so the accessor base starts with a null view and gets this
    // image only once the words exist.
    SetView(this);
}

std::int64_t GeneralIdromImage::ChecksumIndex() const
{
    // With 64 words and a tail of 4 the checksum is word 59, over words 0 to 58. A tail that fills
    // or exceeds the image leaves no room for it and gives -1.
    const auto n = std::int64_t(m_words.size());
    return m_tail < n ? n - m_tail - 1 : -1;
}

GeneralIdromImage::SumBatch::~SumBatch()
{
    // Batches nest: only the last one to end computes the sum, and only if an update was asked for
    // meanwhile.
    if (m_image && --m_image->m_batches == 0 && m_image->m_sumDue)
        m_image->UpdateChecksum();
}

void GeneralIdromImage::UpdateChecksum()
{
    // Inside a batch this only records the request; outside one it clears the mark and computes
    // the sum now.
    m_sumDue = m_batches > 0;
    if (m_sumDue)
        return;
    const auto at = ChecksumIndex();
    if (at < 0)
        return;
    // Unsigned, so the sum wraps modulo 2^32.
    std::uint32_t sum = 0;
    for (std::int64_t w = 0; w < at; ++w)
        sum += m_words[std::size_t(w)];
    m_words[std::size_t(at)] = sum;
}

bool GeneralIdromImage::ChecksumMatches() const
{
    // An image without a checksum word never matches, while an all-zero one with such a word does,
    // its sum being 0.
    const auto at = ChecksumIndex();
    if (at < 0)
        return false;
    std::uint32_t sum = 0;
    for (std::int64_t w = 0; w < at; ++w)
        sum += m_words[std::size_t(w)];
    return m_words[std::size_t(at)] == sum;
}

void GeneralIdromImage::Resize(std::uint32_t words, std::int32_t tail)
{
    // The checksum position follows the new size and tail, but the sum is not recomputed here.
    m_words.resize(words, 0);
    m_tail = std::max(0, tail);
}

void GeneralIdromImage::Clear()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    // Lifts the block on Write that a failed Read leaves.
    m_readFailed = false;
}

bool GeneralIdromImage::Read()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    m_readFailed = !Load(0, m_words, std::uint32_t(m_words.size()));
    return !m_readFailed;
}

bool GeneralIdromImage::Write()
{
    // After a failed read the words do not reflect the device, so saving is refused until a Read
    // succeeds or Clear starts afresh.
    return !m_readFailed && Save(0, m_words, std::uint32_t(m_words.size()));
}

std::int32_t GeneralIdromImage::Int(std::int64_t i) const
{
    // The size test keeps the subtraction below from wrapping when the tail is longer than the
    // image. With 64 words and a tail of 4, integer 1 is word 61.
    if (i < 0 || i >= m_tail || std::size_t(m_tail) > m_words.size())
        return 0;
    return std::int32_t(m_words[m_words.size() - std::size_t(m_tail) + std::size_t(i)]);
}

void GeneralIdromImage::SetInt(std::int64_t i, std::int32_t value)
{
    if (i < 0 || i >= m_tail || std::size_t(m_tail) > m_words.size())
        return;
    // Tail words lie after the checksum, so no update is needed.
    m_words[m_words.size() - std::size_t(m_tail) + std::size_t(i)] = std::uint32_t(value);
}

GeneralI2CIdromImage::GeneralI2CIdromImage(I2CDevice* device, std::uint32_t words,
                                           std::int32_t tail, std::uint32_t wordAddress)
    : GeneralIdromImage(words, tail), m_device(device), m_base(wordAddress)
{
}

bool GeneralI2CIdromImage::Load(std::uint32_t address, std::span<std::uint32_t> words,
                                std::uint32_t count)
{
    // first(count) requires count to be within the span, so this must be tested beforehand.
    if (!m_device || count > words.size())
        return false;
    return m_device->ReadWords(m_base + address, words.first(count));
}

bool GeneralI2CIdromImage::Save(std::uint32_t address, std::span<const std::uint32_t> words,
                                std::uint32_t count)
{
    if (!m_device || count > words.size())
        return false;
    return m_device->WriteWords(m_base + address, words.first(count));
}

GeneralCalibrationSection::GeneralCalibrationSection(GeneralIdromImage* image, std::int32_t start,
                                                     std::int32_t channels, std::int32_t scale,
                                                     IGainCalibrationDevice* device)
    : GeneralRomSection(image, start, 2 * std::max(0, channels) + 1, 1),
      m_cal(*this, channels, scale, device)
{
}

void GeneralCalibrationSection::Apply()
{
    const GeneralIdromImage::SumBatch batch(Owner());
    // Without a validity word nothing can vouch for the stored values, so the defaults apply.
    if (ValidityWordCount() == 0 || !IsValid())
        m_cal.ApplyDefaults();
    else
        m_cal.ApplyStored();
}

namespace {

// 2rn data words and one reserved word before the r validity words; sizes that would not fit
// a 32-bit count give an empty section.
std::int32_t RangedPayload(std::int32_t ranges, std::int32_t channels)
{
    // Computed in 64 bits so the product cannot overflow; 3 ranges of 4 channels give 25 words. A
    // size that fits is at least 1, so 0 can only mean too large.
    const std::int64_t words = 2 * std::int64_t(std::max(0, ranges)) * std::max(0, channels) + 1;
    return words < (std::int64_t(1) << 30) ? std::int32_t(words) : 0;
}

} // namespace

GeneralRangedCalibrationSection::GeneralRangedCalibrationSection(
    GeneralIdromImage* image, std::int32_t start, std::int32_t ranges, std::int32_t channels,
    std::int32_t scale, IGainCalibrationDevice* device)
    : GeneralRomSection(image, start, RangedPayload(ranges, channels),
                        RangedPayload(ranges, channels) ? std::max(0, ranges) : 0),
      m_ranges(RangedPayload(ranges, channels) ? std::max(0, ranges) : 0),
      m_channels(RangedPayload(ranges, channels) ? std::max(0, channels) : 0), m_scale(scale),
      m_device(device), m_selected(std::size_t(m_channels), 0)
{
}

std::uint32_t GeneralRangedCalibrationSection::ToCode(float x) const
{
    return std::uint32_t(TruncateToCode(x * float(m_scale)));
}

float GeneralRangedCalibrationSection::FromCode(std::uint32_t code) const
{
    // A scale of 0 would divide by zero.
    return m_scale == 0 ? 0.0f : float(code) / float(m_scale);
}

std::int32_t GeneralRangedCalibrationSection::RangeOf(std::int32_t channel) const
{
    return channel >= 0 && channel < m_channels ? m_selected[std::size_t(channel)] : 0;
}

void GeneralRangedCalibrationSection::SetRangeOf(std::int32_t channel, std::int32_t range)
{
    // The range is stored unchecked; WordOf and Apply deal with one outside the table.
    if (channel >= 0 && channel < m_channels)
        m_selected[std::size_t(channel)] = range;
}

std::int64_t GeneralRangedCalibrationSection::WordOf(std::int32_t range, std::int32_t channel) const
{
    if (range < 0 || range >= m_ranges || channel < 0 || channel >= m_channels)
        return -1;
    // Each range holds its offsets, then its gains. With 4 channels, range 2, channel 1 has its
    // offset in word 17 and its gain in word 21.
    return 2 * std::int64_t(range) * m_channels + channel;
}

float GeneralRangedCalibrationSection::Offset(std::int32_t range, std::int32_t channel) const
{
    const auto w = WordOf(range, channel);
    return w < 0 ? 0.0f : Float(std::uint32_t(w));
}

float GeneralRangedCalibrationSection::Gain(std::int32_t range, std::int32_t channel) const
{
    const auto w = WordOf(range, channel);
    return w < 0 ? 0.0f : Float(std::uint32_t(w + m_channels));
}

void GeneralRangedCalibrationSection::SetOffset(std::int32_t range, std::int32_t channel, float x)
{
    const auto w = WordOf(range, channel);
    if (w >= 0)
        SetFloat(std::uint32_t(w), x);
    // The device takes no range, so it gets the value even when the range has no word in the
    // table.
    if (m_device && channel >= 0 && channel < m_channels)
        m_device->SetOffset(std::uint32_t(channel), TruncateToCode(x));
}

void GeneralRangedCalibrationSection::SetGain(std::int32_t range, std::int32_t channel, float g)
{
    const auto w = WordOf(range, channel);
    if (w >= 0)
        SetFloat(std::uint32_t(w + m_channels), g);
    // Unlike the offset, the gain is scaled: 1.5 at a scale of 1000 is sent as 1500.
    if (m_device && channel >= 0 && channel < m_channels)
        m_device->SetGain(std::uint32_t(channel), TruncateToCode(g * float(m_scale)));
}

void GeneralRangedCalibrationSection::ApplyDefaults()
{
    for (std::int32_t c = 0; c < m_channels; ++c) {
        const std::int32_t k = RangeOf(c);
        // This also overwrites the stored words of the selected range, if it is inside the table.
        SetOffset(k, c, 0.0f);
        SetGain(k, c, 1.0f);
    }
}

void GeneralRangedCalibrationSection::Apply()
{
    const GeneralIdromImage::SumBatch batch(Owner());
    for (std::int32_t c = 0; c < m_channels; ++c) {
        const std::int32_t k = RangeOf(c);
        // Decided per channel, as each may have another range selected; the bounds are tested
        // before the validity word is looked up.
        const bool valid = k >= 0 && k < m_ranges && IsRangeValid(k);
        const float offset = valid ? Offset(k, c) : 0.0f;
        const float gain = valid ? Gain(k, c) : 1.0f;
        SetOffset(k, c, offset);
        SetGain(k, c, gain);
    }
}

} // namespace Corvane
