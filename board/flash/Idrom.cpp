/*
 * Keeps an ID-ROM page as a word image in memory, guards it with a sum word and moves it to and
 * from the device. Sections are bounded windows onto that image, so their setters change memory
 * only and nothing reaches the ROM until Store. The calibration section also passes each offset
 * and gain on to the converter device, if it has one. Group writes hold a SumBatch, which puts off
 * the sum until the last batch ends.
 */
#include "board/flash/Idrom.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace Corvane {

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

TarvoIdromPage::SumBatch::~SumBatch()
{
    // Batches may nest: only the one that brings the count to 0 looks at m_sumDue, clears it and
    // sums once, however many updates were asked for meanwhile.
    if (--m_page.m_batches == 0 && std::exchange(m_page.m_sumDue, false))
        m_page.UpdateChecksum();
}

void TarvoIdromPage::UpdateChecksum()
{
    if (m_batches > 0) {
        m_sumDue = true;
        return;
    }
    // The unsigned sum wraps modulo 2^32 and leaves out the checksum word itself. An image of
    // zeros therefore has a matching sum of 0.
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < IdromLayout::ChecksumWord; ++i)
        sum += m_image[i];
    m_image[IdromLayout::ChecksumWord] = sum;
}

bool TarvoIdromPage::SumMatches() const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < IdromLayout::ChecksumWord; ++i)
        sum += m_image[i];
    return m_image[IdromLayout::ChecksumWord] == sum;
}

IdromPageState TarvoIdromPage::Load()
{
    if (!m_device)
        return m_state = IdromPageState::Unreadable;
    const bool read = m_device->ReadPage(m_page, m_image.data(), PageWords);
    // A failed read and a wrong sum both end as Unreadable, but only the failed read sets this
    // flag, which makes Store refuse: the image then does not reflect what the page holds.
    m_readFailed = !read;
    if (!read)
        m_state = IdromPageState::Unreadable;
    else if (std::all_of(m_image.begin(), m_image.end(),
                         [](std::uint32_t w) { return w == IdromLayout::ErasedWord; }))
        m_state = IdromPageState::Erased;
    else
        m_state = SumMatches() ? IdromPageState::Valid : IdromPageState::Unreadable;
    return m_state;
}

bool TarvoIdromPage::Store()
{
    if (!m_device || m_readFailed)
        return false;
    m_device->ErasePage(m_page);
    m_device->WritePage(m_page, m_image.data(), PageWords);
    // Success means that the whole page reads back equal to the image; otherwise m_state keeps its
    // earlier value.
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
    // The zeros include the checksum word, so the sum still matches. Dropping the read failure
    // lets Store write this fresh image.
    std::fill(m_image.begin(), m_image.end(), 0);
    m_readFailed = false;
}

std::string TarvoSystemIdromPage::CharText() const
{
    std::string text;
    for (std::uint32_t i = 0; i < L::CharTextWords; ++i) {
        const auto c = std::uint32_t(Int(L::CharText + i)) & 0xFF;
        if (c == 0)
            break;
        text.push_back(char(c));
    }
    return text;
}

void TarvoSystemIdromPage::SetCharText(const std::string& text)
{
    // Includes the terminating 0 while it fits.
    for (std::uint32_t i = 0; i < L::CharTextWords; ++i) {
        // One character per word, sign-extended: byte 0xE9 is stored as -23, and CharText masks it
        // back to 0xE9. Words after the terminating 0 keep their old content.
        const std::int32_t c =
            i < text.size() ? std::int32_t(static_cast<signed char>(text[i])) : 0;
        SetInt(L::CharText + i, c);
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
    // With m_start at PageWords - 10, room is 9: a payload of 12 plus 1 check word is cut from 13
    // to 9, leaving 8 payload words and the check word. With no room at all, both counts become 0.
    if (m_total > room) {
        m_total = room;
        m_check = std::min(m_check, m_total);
    }
    SetView(this);
}

void TarvoIdromPageSection::Clear()
{
    const TarvoIdromPage::SumBatch batch(*m_page);
    for (std::uint32_t i = 0; i < Words(); ++i)
        SetInt(i, 0);
}

TarvoCalibrationSection::TarvoCalibrationSection(TarvoIdromPage* page, std::int32_t start,
                                                 std::int32_t channels, std::int32_t scale,
                                                 IGainCalibrationDevice* device)
    : TarvoIdromPageSection(
          page, start, std::int32_t(IdromLayout::ValidWord(std::uint32_t(std::max(0, channels)))),
          1),
      m_channels(std::max(0, channels)), m_scale(scale), m_device(device)
{
}

bool TarvoCalibrationSection::IsValid() const
{
    // A section without a check word has nowhere to keep the marker and counts as valid.
    if (ChecksumWords() == 0)
        return true;
    return ConstData()[TotalWords() - ChecksumWords()] == IdromLayout::CalibrationValid;
}

void TarvoCalibrationSection::SetValid(bool valid)
{
    if (ChecksumWords() == 0)
        return;
    // The marker is the first check word, right behind the payload. It is written straight into
    // the image, so the sum has to be brought up to date here.
    Data()[TotalWords() - ChecksumWords()] = valid ? IdromLayout::CalibrationValid : 0;
    UpdateChecksum();
}

void TarvoCalibrationSection::SetOffset(std::uint32_t channel, float offset)
{
    SetFloat(IdromLayout::OffsetWord(channel), offset);
    if (m_device)
        m_device->SetOffset(channel, TruncateToCode(offset));
}

void TarvoCalibrationSection::SetGain(std::uint32_t channel, float gain)
{
    SetFloat(IdromLayout::GainWord(std::uint32_t(m_channels), channel), gain);
    if (m_device)
        m_device->SetGain(channel, GainToCode(gain));
}

std::int32_t TarvoCalibrationSection::GainToCode(float gain) const
{
    // With a scale of 1000, a gain of 1.5 becomes code 1500, and CodeToGain turns 1500 back into
    // 1.5.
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
    // Defaults go to the image and the converters, but the valid marker is left as it was.
    const TarvoIdromPage::SumBatch batch(Page());
    for (std::int32_t i = 0; i < m_channels; ++i) {
        SetOffset(std::uint32_t(i), 0.0f);
        SetGain(std::uint32_t(i), 1.0f);
    }
}

void TarvoCalibrationSection::Apply()
{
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
    const TarvoIdromPage::SumBatch batch(Page());
    for (std::int32_t i = 0; i < m_channels; ++i) {
        // Writing each value back over itself leaves the image as it is; the purpose is the
        // setter's second step, which sends the code to the converter.
        SetOffset(std::uint32_t(i), Offset(std::uint32_t(i)));
        SetGain(std::uint32_t(i), Gain(std::uint32_t(i)));
    }
}

bool MakeCalibrationPermanent(TarvoCalibrationSection& section)
{
    if (section.IsValid())
        return true;
    if (!section.Page().MayStoreDefaults())
        return false;
    // The marker must be in the image, and counted in its sum, before Store writes the page. A
    // section already valid returned above without a write.
    section.SetValid(true);
    return section.Store();
}

} // namespace Corvane
