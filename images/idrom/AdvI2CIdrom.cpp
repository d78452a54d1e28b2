/*
 * Moves ID-ROM images between an I2C EEPROM and words held in memory, and keeps a checksum in each
 * image's last word. The usual path is Read, edits through the word view, UpdateChecksum, then
 * Write; Write sends the words as they stand, so an edit without a checksum update stores a stale
 * sum. The paged and the 8 KiB image follow the same scheme, and the calibration section at the
 * end works on a window of the latter.
 */
#include "images/idrom/AdvI2CIdrom.h"

#include "support/OsHelpers.h"

#include <algorithm>

namespace Corvane {

namespace {

// Unsigned addition wraps modulo 2^32, so 0xFFFFFFFF and 2 sum to 1. An empty span gives 0.
std::uint32_t SumOf(std::span<const std::uint32_t> words)
{
    std::uint32_t sum = 0;
    for (const std::uint32_t w : words)
        sum += w;
    return sum;
}

} // namespace

AdvI2CIdrom::AdvI2CIdrom(I2CDevice* device) : IdromIoDG(nullptr), m_device(device)
{
    SetView(this);
}

void AdvI2CIdrom::UpdateChecksum()
{
    m_words[m_count - 1] = SumOf(std::span(m_words).first(m_count - 1));
}

// A cleared image matches as well, because its words and their sum are all 0, so a match alone
// does not prove that the EEPROM holds real data.
bool AdvI2CIdrom::ChecksumMatches() const
{
    return m_words[m_count - 1] == SumOf(std::span(m_words).first(m_count - 1));
}

void AdvI2CIdrom::SetTwoPages(bool on)
{
    m_twoPages = on;
    // The count changes before the fill so that the zeroing covers the new size: 128 words with
    // two pages, 64 with one.
    m_count = on ? AdvI2CIdromLayout::MaxWords : AdvI2CIdromLayout::PageWords;
    // Zeros of the new size are not the EEPROM's until read or cleared.
    std::fill_n(m_words.begin(), m_count, 0u);
    m_readFailed = true;
}

void AdvI2CIdrom::Clear()
{
    std::fill_n(m_words.begin(), m_count, 0u);
    // A cleared image counts as deliberately set, which lets Write send it without a preceding
    // Read.
    m_readFailed = false;
}

bool AdvI2CIdrom::SelectPage(int page)
{
    if (!m_device)
        return false;
    const int own = m_device->AddressByte();
    const int select = page == 0 ? AdvI2CIdromLayout::SelectPage0 : AdvI2CIdromLayout::SelectPage1;
    const bool ok = m_device->WriteRegisterAt(select, AdvI2CIdromLayout::SelectRegister,
                                              AdvI2CIdromLayout::SelectData);
    // Restored whether or not the select was acknowledged, so later word transfers address the
    // EEPROM and not the select address.
    m_device->SetAddressByte(own);
    return ok;
}

bool AdvI2CIdrom::Read()
{
    std::fill_n(m_words.begin(), m_count, 0u);
    bool ok = m_device != nullptr;
    const auto words = std::span(m_words);
    constexpr auto page = AdvI2CIdromLayout::PageWords;
    if (ok && !m_twoPages) {
        ok = m_device->ReadWords(0, words.first(page));
    } else if (ok) {
        // Every transfer counts, so a page that failed to read is never reported as read.
        ok = SelectPage(0);
        // The transfer stands left of && so that it runs even after an earlier failure; swapping
        // the operands would skip it and leave zeros.
        ok = m_device->ReadWords(0, words.first(page)) && ok;
        ok = SelectPage(1) && ok;
        ok = m_device->ReadWords(0, words.subspan(page, page)) && ok;
        // Leaves page 0 selected, the page that a transfer in one-page mode expects.
        ok = SelectPage(0) && ok;
    }
    m_readFailed = !ok;
    return ok;
}

bool AdvI2CIdrom::Write()
{
    if (!m_device || m_readFailed)
        return false;
    const auto words = std::span<const std::uint32_t>(m_words);
    constexpr auto page = AdvI2CIdromLayout::PageWords;
    if (!m_twoPages)
        return m_device->WriteWords(0, words.first(page));
    // A transfer not taken ends the write: a page select that failed would send the next page's
    // words into the page still selected. Page 0 is selected again once page 1 was asked for.
    SleepMs(AdvI2CIdromLayout::PageWriteSettleMs);
    if (!SelectPage(0) || !m_device->WriteWords(0, words.first(page)))
        return false;
    SleepMs(AdvI2CIdromLayout::PageWriteSettleMs);
    bool ok = SelectPage(1) && m_device->WriteWords(0, words.subspan(page, page));
    SleepMs(AdvI2CIdromLayout::PageWriteSettleMs);
    ok = SelectPage(0) && ok;
    return ok;
}

std::vector<std::uint8_t> AdvI2CIdrom::ImageBytes() const
{
    // Byte p comes from word p / 4, shifted by 8 * (p % 4): byte 6 is bits 16-23 of word 1.
    // LoadBytes applies the same mapping in reverse.
    std::vector<std::uint8_t> bytes(4 * std::size_t(m_count));
    for (std::size_t p = 0; p < bytes.size(); ++p)
        bytes[p] = std::uint8_t(m_words[p / 4] >> (8 * (p % 4)));
    return bytes;
}

void AdvI2CIdrom::LoadBytes(std::span<const std::uint8_t> bytes)
{
    // Needed first because the bytes are ORed into the words; it also lifts the refusal to write.
    // Input beyond the image size is ignored.
    Clear();
    const std::size_t count = std::min<std::size_t>(bytes.size(), 4 * std::size_t(m_count));
    for (std::size_t p = 0; p < count; ++p)
        m_words[p / 4] |= std::uint32_t(bytes[p]) << (8 * (p % 4));
}

AdvI2C_16Idrom::AdvI2C_16Idrom(I2CDevice* device)
    : IdromIoDG(nullptr), m_device(device), m_words(AdvI2CIdromLayout::WideWords, 0)
{
    SetView(this);
}

void AdvI2C_16Idrom::UpdateChecksum()
{
    m_words.back() = SumOf(std::span(m_words).first(m_words.size() - 1));
}

bool AdvI2C_16Idrom::ChecksumMatches() const
{
    return m_words.back() == SumOf(std::span(m_words).first(m_words.size() - 1));
}

void AdvI2C_16Idrom::Clear()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    m_readFailed = false;
}

bool AdvI2C_16Idrom::Read()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    // Without a device the short circuit skips the transfer and the read counts as failed, which
    // in turn blocks Write.
    m_readFailed = !(m_device && m_device->ReadWords(0, m_words));
    return !m_readFailed;
}

bool AdvI2C_16Idrom::Write()
{
    return m_device && !m_readFailed && m_device->WriteWords(0, m_words);
}

// Reserves an offset and a gain word per channel plus one validity word: 4 channels take 8 + 1 = 9
// words from start. A negative channel count reserves no coefficient words.
AdvCalibrationSection::AdvCalibrationSection(AdvI2C_16Idrom* image, std::int32_t start,
                                             std::int32_t channels, std::int32_t scale,
                                             IGainCalibrationDevice* device)
    : AdvI2C_16RomSection(image, start, 2 * std::max(0, channels), 1),
      m_cal(*this, channels, scale, device)
{
}

void AdvCalibrationSection::Apply()
{
    // Only a validity word of exactly 1 selects the stored values, so both 0 and 0xFFFFFFFF lead
    // to the defaults. A section without validity words uses what is stored.
    if (ValidityWordCount() > 0 && !IsValid())
        m_cal.ApplyDefaults();
    else
        m_cal.ApplyStored();
}

} // namespace Corvane
