/*
 * Reads, writes and creates the FMC multirecords that carry calibration words behind a
 * manufacturer ID. All of them share one frame, the ID, an optional extra header and then 32-bit
 * words, and the ranged ADC record fits its two header bytes into it through the extra-header
 * methods. The area keeps a pointer to its current ADC and DAC record and a table of ranged
 * records by index. Its getters append a record when none is there, so merely asking for
 * calibration can change the area.
 */
#include "images/idrom/FmcStandardRomInfo.h"

namespace Corvane {

namespace {

using L = FmcFruLayout;
using AdcCalCoefficientsMR = FmcStandardRomInfo::AdcCalCoefficientsMR;
using DacCalCoefficientsMR = FmcStandardRomInfo::DacCalCoefficientsMR;
using AdcRangedCalCoefficientsMR = FmcStandardRomInfo::AdcRangedCalCoefficientsMR;

} // namespace

// OEM framing

FmcStandardRomInfo::OEMMultiRecord::OEMMultiRecord(AdvI2CIdrom* image, std::uint32_t base,
                                                   std::uint8_t type)
    : MultiRecordBase(image, base, type), m_words(L::DefaultOemWords, 0)
{
}

// Has to equal what WriteData emits: with a 2-byte extra header and 3 words, that is the ID bytes
// plus 2 + 12.
std::uint32_t FmcStandardRomInfo::OEMMultiRecord::DataLength() const
{
    return L::ManufacturerIdBytes + ExtraHeaderBytes() + 4 * std::uint32_t(m_words.size());
}

// The length of a record that holds no words at all, only the ID and the extra header.
std::uint32_t FmcStandardRomInfo::OEMMultiRecord::MinimumLength() const
{
    return L::ManufacturerIdBytes + ExtraHeaderBytes();
}

bool FmcStandardRomInfo::OEMMultiRecord::FromRomImage()
{
    ReadHeader();
    m_manufacturerId = DataNumber(0, 3);
    std::uint32_t offset = L::ManufacturerIdBytes;
    // Advances offset past whatever the record type keeps there, so the words are found without
    // this method knowing the header's size.
    ReadExtraHeader(offset);
    // The comparison keeps the unsigned subtraction from wrapping to a huge size when the stored
    // length is shorter than the headers.
    const std::uint32_t bytes = m_length > offset ? m_length - offset : 0;
    // The stored length decides the word count and replaces the constructor's default. With length
    // 18 and offset 5, 13 bytes remain, giving 3 words; the odd byte is dropped.
    m_words.assign(bytes / 4, 0);
    for (std::size_t i = 0; i < m_words.size(); ++i)
        m_words[i] = DataNumber(offset + 4 * std::uint32_t(i), 4);

    auto& log = Log();
    log.Log("OEMMultiRecord Dump");
    log.LogInt("...ManufacturerID_3", int(m_manufacturerId), 16);
    DumpExtraHeader();
    log.Log("...Raw Words");
    for (const std::uint32_t word : m_words)
        log.LogInt(".......", int(word), 16);
    log.LogInt("...total_bytes", int(bytes), 16);
    log.LogInt("...size", int(m_words.size()), 16);
    return true;
}

// Emits the fields in the order FromRomImage reads them, so a change to one needs the same change
// in the other.
void FmcStandardRomInfo::OEMMultiRecord::WriteData()
{
    SetDataNumber(0, m_manufacturerId, 3);
    std::uint32_t offset = L::ManufacturerIdBytes;
    WriteExtraHeader(offset);
    for (const std::uint32_t word : m_words) {
        SetDataNumber(offset, word, 4);
        offset += 4;
    }
}

// Calibration records

FmcStandardRomInfo::CalCoefficientsMR::CalCoefficientsMR(AdvI2CIdrom* image, std::uint32_t base,
                                                         std::uint8_t type)
    : OEMMultiRecord(image, base, type), IdromIoDG(nullptr)
{
    // The view can be set only here, since it is this object itself; the IO base is constructed
    // without one.
    SetView(this);
}

FmcStandardRomInfo::AdcCalCoefficientsMR::AdcCalCoefficientsMR(AdvI2CIdrom* image,
                                                               std::uint32_t base)
    : CalCoefficientsMR(image, base, L::AdcCalType)
{
}

FmcStandardRomInfo::DacCalCoefficientsMR::DacCalCoefficientsMR(AdvI2CIdrom* image,
                                                               std::uint32_t base)
    : CalCoefficientsMR(image, base, L::DacCalType)
{
}

FmcStandardRomInfo::AdcRangedCalCoefficientsMR::AdcRangedCalCoefficientsMR(AdvI2CIdrom* image,
                                                                           std::uint32_t base,
                                                                           std::int32_t index,
                                                                           std::int32_t total,
                                                                           std::int32_t channels)
    : CalCoefficientsMR(image, base, L::AdcRangedCalType), m_rangeIndex(std::uint8_t(index)),
      m_rangeTotal(std::uint8_t(total))
{
    // Two words per channel and one more: 4 channels give 9 words. A negative count is taken as 0
    // and leaves a single word.
    m_words.assign(2 * std::size_t(std::max(0, channels)) + 1, 0);
}

std::uint32_t FmcStandardRomInfo::AdcRangedCalCoefficientsMR::ExtraHeaderBytes() const
{
    // Must match the two bytes that the read and write methods below step over; otherwise the
    // computed length and the position of the words disagree.
    return L::RangedExtraHeaderBytes;
}

std::uint32_t FmcStandardRomInfo::AdcRangedCalCoefficientsMR::MinimumLength() const
{
    return L::ManufacturerIdBytes + L::RangedExtraHeaderBytes;
}

void FmcStandardRomInfo::AdcRangedCalCoefficientsMR::WriteExtraHeader(std::uint32_t& offset)
{
    SetDataByte(offset++, m_rangeIndex);
    SetDataByte(offset++, m_rangeTotal);
}

void FmcStandardRomInfo::AdcRangedCalCoefficientsMR::ReadExtraHeader(std::uint32_t& offset)
{
    m_rangeIndex = DataByte(offset++);
    m_rangeTotal = DataByte(offset++);
}

void FmcStandardRomInfo::AdcRangedCalCoefficientsMR::DumpExtraHeader()
{
    Log().LogInt("...CalRangeIndex_1", m_rangeIndex, 16);
    Log().LogInt("...CalRangeTotal_1", m_rangeTotal, 16);
}

// The area's calibration records

AdcCalCoefficientsMR* FmcStandardRomInfo::MultiRecordArea::AdcCalCoefficients()
{
    // Appends only on the first request; later calls return the same record.
    if (!m_adcCal) {
        m_adcCal = Append<AdcCalCoefficientsMR>(0u);
        Log().Log("**** Added a AdcCal Record  ****");
    }
    return m_adcCal;
}

DacCalCoefficientsMR* FmcStandardRomInfo::MultiRecordArea::DacCalCoefficients()
{
    if (!m_dacCal) {
        m_dacCal = Append<DacCalCoefficientsMR>(0u);
        Log().Log("**** Added a DacCal Record  ****");
    }
    return m_dacCal;
}

AdcCalCoefficientsMR* FmcStandardRomInfo::MultiRecordArea::AddAdcCalCoefficients()
{
    // Appends without looking for an existing record, and the getter returns this newest one from
    // then on.
    return m_adcCal = Append<AdcCalCoefficientsMR>(0u);
}

DacCalCoefficientsMR* FmcStandardRomInfo::MultiRecordArea::AddDacCalCoefficients()
{
    return m_dacCal = Append<DacCalCoefficientsMR>(0u);
}

AdcRangedCalCoefficientsMR* FmcStandardRomInfo::MultiRecordArea::AddAdcRangedCalCoefficients(
    std::int32_t index, std::int32_t total, std::int32_t channels)
{
    // The index may lie beyond total if the table is already larger: with 4 entries, index 3 is
    // accepted for a total of 2. A refused call appends nothing.
    if (index < 0 || total > L::MaxRanges ||
        index >= std::max<std::int32_t>(total, std::int32_t(m_ranged.size())))
        return nullptr;
    auto* record = Append<AdcRangedCalCoefficientsMR>(0u, index, total, channels);
    // The table grows but never shrinks here, and new entries stay null until their own record is
    // added. Adding an index twice makes the entry point to the later record.
    if (m_ranged.size() < std::size_t(total))
        m_ranged.resize(std::size_t(total), nullptr);
    m_ranged[std::size_t(index)] = record;
    return record;
}

AdcRangedCalCoefficientsMR*
FmcStandardRomInfo::MultiRecordArea::AdcRangedCalCoefficients(std::int32_t n)
{
    // Keeps n + 1 within MaxRanges, so the additions below pass the limit on the total.
    if (n < 0 || n >= L::MaxRanges)
        return nullptr;
    // Fills every missing range up to n. With 1 entry and n = 3 it adds ranges 1, 2 and 3, each
    // with total 4. The first addition already resizes the table to 4, so the loop must count with
    // k and not test the table's size again.
    for (auto k = std::int32_t(m_ranged.size()); k <= n; ++k) {
        (void)AddAdcRangedCalCoefficients(k, n + 1, L::DefaultRangedChannels);
        Log().Log("**** Added a Adc Ranged Cal Record  ****");
    }
    if (!m_ranged[std::size_t(n)]) {
        // An entry a parse left empty gets a record of its own, so callers never get null.
        (void)AddAdcRangedCalCoefficients(n, std::int32_t(m_ranged.size()),
                                          L::DefaultRangedChannels);
        Log().Log("**** Added a Adc Ranged Cal Record  ****");
    }
    return m_ranged[std::size_t(n)];
}

} // namespace Corvane
