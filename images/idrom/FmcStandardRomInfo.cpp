/*
 * Converts between an FMC EEPROM image in the FRU layout and editable objects: a common header, a
 * board area and a list of multi-records. Parsing runs header, board, records, because the
 * header's offsets place the other two, and a stage that fails to read or fails its checksum stops
 * the parse. Writing runs board, records, header, because the header stores where the others
 * landed. The areas address a shared image relative to their own base, which must be set before
 * they read or write. A failed read or parse sets a flag that blocks Write(); a successful parse
 * or NewContents() clears it.
 */
#include "images/idrom/FmcStandardRomInfo.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace Corvane {

namespace {

using L = FmcFruLayout;
using DcOutputMultiRecord = FmcStandardRomInfo::DcOutputMultiRecord;
using DcLoadMultiRecord = FmcStandardRomInfo::DcLoadMultiRecord;
using FmcDefinitionMultiRecord = FmcStandardRomInfo::FmcDefinitionMultiRecord;
using AdcCalCoefficientsMR = FmcStandardRomInfo::AdcCalCoefficientsMR;
using DacCalCoefficientsMR = FmcStandardRomInfo::DacCalCoefficientsMR;
using AdcRangedCalCoefficientsMR = FmcStandardRomInfo::AdcRangedCalCoefficientsMR;

// The default floating-point form: up to six significant digits, as 3.3 or 12.
std::string Volts(std::uint16_t tensOfMillivolts)
{
    // One stored unit is 10 mV, so 330 gives 3.3. The largest value, 65535, gives 655.35, which
    // still fits six digits, so nothing is rounded away.
    std::ostringstream out;
    out << double(tensOfMillivolts) / 100.0;
    return out.str();
}

// Builds the byte in front of each text: type code in the top two bits, length in the low six, so
// 12 characters give 0xC0 | 12 = 0xCC. A single character is written as plain 0x01, because with
// type bits it would become 0xC1, the end-of-fields mark. An empty text gives 0.
std::uint8_t TypeLength(std::size_t length)
{
    return std::uint8_t(length > 1 ? (L::TextType8Bit << L::TextTypeShift) | length : length);
}

// Clips a text to 63 bytes, the most that six length bits can express. BoardArea::Size() and
// BoardArea::ToRomImage() both count through this helper; if one of them used the raw size, the
// checksum would land in the wrong place.
std::size_t TextBytes(const std::string& text)
{
    return std::min<std::size_t>(text.size(), L::TextLengthMask);
}

} // namespace

// Area base

FmcStandardRomInfo::FmcRomAreaBase::FmcRomAreaBase(AdvI2CIdrom* image, std::uint32_t base)
    : m_image(image), m_base(base)
{
}

// Returns 0 without an image or when base plus offset exceeds 32 bits. The sum is taken in 64 bits
// because a 32-bit sum would wrap round to a low address and return a byte of some other area.
std::uint8_t FmcStandardRomInfo::FmcRomAreaBase::ReadByte(std::uint32_t offset) const
{
    const std::uint64_t p = std::uint64_t(m_base) + offset;
    if (!m_image || p > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return std::uint8_t(m_image->Byte(std::uint32_t(p)));
}

// Drops the write without notice in the cases where ReadByte() returns 0, so the room has to be
// checked beforehand, as FmcStandardRomInfo::ToRomImage() does. Only the low eight bits of the
// value are passed on.
void FmcStandardRomInfo::FmcRomAreaBase::WriteByte(std::uint32_t offset, std::uint32_t value)
{
    const std::uint64_t p = std::uint64_t(m_base) + offset;
    if (m_image && p <= std::numeric_limits<std::uint32_t>::max())
        m_image->SetByte(std::uint32_t(p), value & 0xFF);
}

// Puts the byte at the lowest offset in the lowest bits: A2 12 00 read as three bytes gives
// 0x12A2. At most four bytes may be asked for, since a larger shift would exceed the 32-bit value.
std::uint32_t FmcStandardRomInfo::FmcRomAreaBase::ReadNumber(std::uint32_t offset, int bytes) const
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t(ReadByte(offset + std::uint32_t(i))) << (8 * i);
    return value;
}

// Mirror of ReadNumber(). Bits above the given byte count are lost: with three bytes, 0x01020304
// is stored as 04 03 02.
void FmcStandardRomInfo::FmcRomAreaBase::WriteNumber(std::uint32_t offset, std::uint32_t value,
                                                     int bytes)
{
    for (int i = 0; i < bytes; ++i)
        WriteByte(offset + std::uint32_t(i), (value >> (8 * i)) & 0xFF);
}

// Sums the image bytes, not the object's fields, so whatever is covered must be written first. A
// sum of 0x1F gives 0xE1; a sum that is a multiple of 256 gives 0x100, which narrows to 0.
std::uint8_t FmcStandardRomInfo::FmcRomAreaBase::ZeroChecksum(std::uint32_t offset,
                                                              std::uint32_t count) const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        sum += ReadByte(offset + i);
    return std::uint8_t(0x100 - (sum & 0xFF));
}

// Gives 0 both without an image and for a base at or past the payload's end, so one comparison
// against the room covers either case. Testing the base first keeps the subtraction from wrapping
// to a huge number.
std::uint32_t FmcStandardRomInfo::FmcRomAreaBase::RoomFromBase() const
{
    if (!m_image)
        return 0;
    const std::uint64_t payload = m_image->Bytes();
    return m_base < payload ? std::uint32_t(payload - m_base) : 0;
}

// Common header

FmcStandardRomInfo::CommonHeader::CommonHeader(AdvI2CIdrom* image) : FmcRomAreaBase(image, 0)
{
    Log().SetPrefix("FmcStandardRomInfo::CommonHeader");
}

// Copies the eight bytes without judging them. The checksum is left to Verify(), so a true result
// here says only that the header lies inside the image.
bool FmcStandardRomInfo::CommonHeader::FromRomImage()
{
    if (RoomFromBase() < L::HeaderBytes) {
        SetStatus("Header runs past the end of the image.");
        return false;
    }
    version = ReadByte(L::HeaderVersion);
    internalUseOffset = ReadByte(L::HeaderInternalUse);
    chassisOffset = ReadByte(L::HeaderChassis);
    boardOffset = ReadByte(L::HeaderBoard);
    productOffset = ReadByte(L::HeaderProduct);
    multiRecordOffset = ReadByte(L::HeaderMultiRecord);
    pad = ReadByte(L::HeaderPad);
    m_checksum = ReadByte(L::HeaderChecksum);
    auto& log = Log();
    log.Log("Header Dump");
    log.LogInt("...Version_1", version, 16);
    log.LogInt("...InternalUseOfs_1", internalUseOffset, 16);
    log.LogInt("...ChassisOfs_1", chassisOffset, 16);
    log.LogInt("...BoardAreaOfs_1", boardOffset, 16);
    log.LogInt("...ProductInfoOfs_1", productOffset, 16);
    log.LogInt("...MultiRecordOfs_1", multiRecordOffset, 16);
    log.LogInt("...PAD", pad, 16);
    log.LogInt("...CheckSum_1", m_checksum, 16);
    return true;
}

// Recomputes the checksum over the first seven bytes of the image. Fields changed in the object
// since the last read or write have no influence on the result.
bool FmcStandardRomInfo::CommonHeader::Verify()
{
    const bool ok = RoomFromBase() >= L::HeaderBytes &&
                    ZeroChecksum(0, L::HeaderChecksum) == ReadByte(L::HeaderChecksum);
    SetStatus(ok ? StatusOk : "Failed Checksum.");
    return ok;
}

// This writer lays out just a board area and multi-records, so the offsets of the other areas
// become 0, meaning absent, in the object as well as in the image. boardOffset and
// multiRecordOffset must be set by the caller beforehand.
void FmcStandardRomInfo::CommonHeader::ToRomImage()
{
    internalUseOffset = chassisOffset = productOffset = pad = 0;
    WriteByte(L::HeaderVersion, version);
    WriteByte(L::HeaderInternalUse, 0);
    WriteByte(L::HeaderChassis, 0);
    WriteByte(L::HeaderBoard, boardOffset);
    WriteByte(L::HeaderProduct, 0);
    WriteByte(L::HeaderMultiRecord, multiRecordOffset);
    WriteByte(L::HeaderPad, 0);
    // The sum is read back from the image, so the seven bytes above have to be in place already.
    m_checksum = ZeroChecksum(0, L::HeaderChecksum);
    WriteByte(L::HeaderChecksum, m_checksum);
}

// Board area

FmcStandardRomInfo::BoardArea::BoardArea(AdvI2CIdrom* image) : FmcRomAreaBase(image, 0)
{
    Log().SetPrefix("FmcStandardRomInfo::BoardArea");
}

// Maps an index to a text in the order in which the texts are stored; reordering this array
// changes the format for reading and writing alike. The index is not checked, so it must stay
// below BoardTexts.
std::string* FmcStandardRomInfo::BoardArea::Text(std::uint32_t i)
{
    std::string* texts[L::BoardTexts] = {&manufacturer, &name, &serialNumber, &partNumber,
                                         &fruFile};
    return texts[i];
}

bool FmcStandardRomInfo::BoardArea::FromRomImage()
{
    const std::uint32_t room = RoomFromBase();
    // The version and length bytes must both exist, so fewer than two bytes of room is a failure.
    if (room <= L::BoardLength) {
        SetStatus("Area starts past the end of the image.");
        return false;
    }
    version = ReadByte(L::BoardVersion);
    length = ReadByte(L::BoardLength);
    // The length byte counts 8-byte units: 10 means 80 bytes, and the largest value, 255, means
    // 2040.
    const std::uint32_t bytes = std::uint32_t(length) * L::AreaUnit;
    if (length == 0) {
        SetStatus("Area length is 0.");
        return false;
    }
    if (bytes > room) {
        SetStatus("Area of " + std::to_string(bytes) + " bytes runs past the end of the image (" +
                  std::to_string(room) + " bytes left).");
        return false;
    }
    language = ReadByte(L::BoardLanguage);
    manufactureDate = ReadNumber(L::BoardDate, 3);
    // Every text must end before the checksum byte.
    const std::uint32_t checksumAt = bytes - 1;
    std::uint32_t at = L::BoardFirstText;
    for (std::uint32_t i = 0; i < L::BoardTexts; ++i) {
        // The type bits are masked off, so a text is taken as raw bytes whatever its type code. In
        // a 16-byte area the checksum sits at 15: a text starting at 6 may have 8 characters, as 6
        // + 1 + 8 = 15, while 9 would cover the checksum and fail.
        const std::uint32_t count = at < checksumAt ? ReadByte(at) & L::TextLengthMask : 0;
        if (at >= checksumAt || at + 1 + count > checksumAt) {
            SetStatus("Field " + std::to_string(i) + " runs past the end of the area.");
            return false;
        }
        // Texts read before a failing field stay filled in; the caller has to go by the return
        // value.
        std::string& text = *Text(i);
        text.clear();
        for (std::uint32_t k = 0; k < count; ++k)
            text.push_back(char(ReadByte(at + 1 + k)));
        at += 1 + count;
    }
    // The stored byte is only kept here; comparing it with the sum is the job of Verify().
    m_checksum = ReadByte(checksumAt);
    SetStatus(StatusOk);

    auto& log = Log();
    log.Log("BoardArea Dump");
    log.LogInt("...Version_1", version, 16);
    log.LogInt("...AreaLength_1", length, 16);
    log.LogInt("...Language_1", language, 16);
    log.LogInt("...ManufactureDate_3", int(manufactureDate), 10);
    log.LogText("...Manufacturer_s", manufacturer);
    log.LogText("...Name_s", name);
    log.LogText("...SerialNumber_s", serialNumber);
    log.LogText("...PartNumber_s", partNumber);
    log.LogText("...FruFile_s", fruFile);
    log.LogInt("...CheckSum_1", m_checksum, 16);
    return true;
}

// Works from the length left by the last FromRomImage() or ToRomImage(). The zero test has to come
// first, because with a length of 0 the expression bytes - 1 would wrap.
bool FmcStandardRomInfo::BoardArea::Verify()
{
    const std::uint32_t bytes = std::uint32_t(length) * L::AreaUnit;
    const bool ok =
        length != 0 && bytes <= RoomFromBase() && ZeroChecksum(0, bytes - 1) == ReadByte(bytes - 1);
    SetStatus(ok ? StatusOk : "Failed Checksum.");
    return ok;
}

// Computes the bytes ToRomImage() will fill, always a multiple of 8. Five empty texts give 6 + 5 =
// 11, plus the end mark 12, padded to 15, so 16 in all. Five texts of 63 bytes or more give 328,
// which is 41 units and still fits the length byte.
std::uint32_t FmcStandardRomInfo::BoardArea::Size() const
{
    std::uint32_t at = L::BoardFirstText;
    for (const std::string* text : {&manufacturer, &name, &serialNumber, &partNumber, &fruFile})
        at += 1 + std::uint32_t(TextBytes(*text));
    ++at; // end of fields
    // The checksum takes the last byte of an 8-byte block, never the end-of-fields byte.
    while ((at + 1) % L::AreaUnit != 0)
        ++at;
    return at + 1;
}

// Lays out the area from the current fields and refreshes length and checksum in the object too,
// so Verify() can follow directly.
void FmcStandardRomInfo::BoardArea::ToRomImage()
{
    const std::uint32_t size = Size();
    length = std::uint8_t(size / L::AreaUnit);
    WriteByte(L::BoardVersion, version);
    WriteByte(L::BoardLength, length);
    WriteByte(L::BoardLanguage, language);
    WriteNumber(L::BoardDate, manufactureDate, 3);
    std::uint32_t at = L::BoardFirstText;
    for (std::uint32_t i = 0; i < L::BoardTexts; ++i) {
        const std::string& text = *Text(i);
        const std::size_t count = TextBytes(text);
        WriteByte(at++, TypeLength(count));
        for (std::size_t k = 0; k < count; ++k)
            WriteByte(at++, std::uint8_t(text[k]));
    }
    // With five empty texts the mark lands at 11, zeros fill 12 to 14 and the checksum takes 15.
    // The zeros also overwrite whatever the image held there before.
    WriteByte(at++, L::EndOfFields);
    while (at < size - 1)
        WriteByte(at++, 0);
    // Covers the padding as well, so it must follow the fill loop.
    m_checksum = ZeroChecksum(0, size - 1);
    WriteByte(size - 1, m_checksum);
}

// Records

FmcStandardRomInfo::MultiRecordBase::MultiRecordBase(AdvI2CIdrom* image, std::uint32_t base,
                                                     std::uint8_t type)
    : FmcRomAreaBase(image, base), m_type(type)
{
    Log().SetPrefix("FmcStandardRomInfo::MultiRecord");
}

// Changes bit 7 in the object and leaves the version bits alone. The header checksum covers this
// byte, so the image becomes consistent again once ToRomImage() has run.
void FmcStandardRomInfo::MultiRecordBase::SetEndOfList(bool on)
{
    m_format = on ? m_format | L::EndOfList : m_format & ~L::EndOfList;
}

// Loads the five header bytes that the record kinds have in common. UnknownMultiRecord sizes its
// data by m_length, so this must run before the data are read.
void FmcStandardRomInfo::MultiRecordBase::ReadHeader()
{
    m_type = ReadByte(L::RecordType);
    m_format = ReadByte(L::RecordFormat);
    m_length = ReadByte(L::RecordLength);
    m_checksum = ReadByte(L::RecordChecksum);
    m_headerChecksum = ReadByte(L::RecordHeaderChecksum);
    auto& log = Log();
    log.Log("MultiRecordBase Dump");
    log.LogInt("...TypeID_1", m_type, 16);
    log.LogInt("...FormatEOL_1", m_format, 16);
    log.LogInt("...RecordLength_1", m_length, 16);
    log.LogInt("...RecordChecksum_1", m_checksum, 16);
    log.LogInt("...HeaderChecksum_1", m_headerChecksum, 16);
}

bool FmcStandardRomInfo::MultiRecordBase::FromRomImage()
{
    ReadHeader();
    return true;
}

// Checks the image in the order room, header checksum, data checksum. The data range depends on
// the length byte, which is itself covered by the header checksum, so the header has to be proved
// first.
bool FmcStandardRomInfo::MultiRecordBase::Verify()
{
    const std::uint32_t room = RoomFromBase();
    if (room < L::RecordHeaderBytes + std::uint32_t(ReadByte(L::RecordLength))) {
        SetStatus("Runs past the end of the image.");
        return false;
    }
    if (ZeroChecksum(0, L::RecordHeaderChecksum) != ReadByte(L::RecordHeaderChecksum)) {
        SetStatus("Failed Header Checksum.");
        return false;
    }
    if (ZeroChecksum(L::RecordHeaderBytes, ReadByte(L::RecordLength)) !=
        ReadByte(L::RecordChecksum)) {
        SetStatus("Failed Record Checksum.");
        return false;
    }
    SetStatus(StatusOk);
    return true;
}

// The data go first because their checksum is summed from the image. AfterChecksum() runs before
// the header is written, so a change it makes to a header field still reaches the image and the
// header checksum.
void FmcStandardRomInfo::MultiRecordBase::ToRomImage()
{
    WriteData();
    // Narrows to one byte. FmcStandardRomInfo::ToRomImage() rejects records with more than 255
    // data bytes before it gets here.
    m_length = std::uint8_t(DataLength());
    m_checksum = ZeroChecksum(L::RecordHeaderBytes, m_length);
    AfterChecksum();
    WriteByte(L::RecordType, m_type);
    WriteByte(L::RecordFormat, m_format);
    WriteByte(L::RecordLength, m_length);
    WriteByte(L::RecordChecksum, m_checksum);
    m_headerChecksum = ZeroChecksum(0, L::RecordHeaderChecksum);
    WriteByte(L::RecordHeaderChecksum, m_headerChecksum);
}

// Reads the shape shared by the DC output and DC load records: one byte, then 16-bit numbers at
// data offsets 1, 3, 5 and so on. The six numbers the callers pass end at offset 12, which makes
// DcDataBytes, 13. The order of the pointers is the order in the image.
void FmcStandardRomInfo::MultiRecordBase::ReadDcData(
    std::uint8_t& first, std::uint16_t* const (&numbers)[DcNumbers]) const
{
    first = DataByte(0);
    for (std::uint32_t i = 0; i < DcNumbers; ++i)
        *numbers[i] = std::uint16_t(DataNumber(1 + 2 * i, 2));
}

void FmcStandardRomInfo::MultiRecordBase::WriteDcData(std::uint8_t first,
                                                      const std::uint16_t (&numbers)[DcNumbers])
{
    SetDataByte(0, first);
    for (std::uint32_t i = 0; i < DcNumbers; ++i)
        SetDataNumber(1 + 2 * i, numbers[i], 2);
}

FmcStandardRomInfo::DcOutputMultiRecord::DcOutputMultiRecord(AdvI2CIdrom* image, std::uint32_t base)
    : MultiRecordBase(image, base, L::DcOutputType)
{
}

// Standby is bit 7 of outputInfo, and the other bits stay: 0x01 becomes 0x81 and back.
void FmcStandardRomInfo::DcOutputMultiRecord::SetStandby(bool on)
{
    outputInfo = std::uint8_t(on ? outputInfo | 0x80 : outputInfo & 0x7F);
}

// Replaces the low four bits and keeps the rest, the standby bit included. Numbers above 15 lose
// their upper bits, so 17 is stored as 1.
void FmcStandardRomInfo::DcOutputMultiRecord::SetOutputNumber(std::int32_t number)
{
    outputInfo = std::uint8_t((outputInfo & 0xF0) | (number & 0x0F));
}

bool FmcStandardRomInfo::DcOutputMultiRecord::FromRomImage()
{
    ReadHeader();
    ReadDcData(outputInfo, {&nominalVoltage, &maxNegativeDeviation, &maxPositiveDeviation,
                            &ripplePkPk, &minCurrent, &maxCurrent});
    auto& log = Log();
    log.Log("DcOutputMultiRecord Dump");
    log.LogInt("...OutInfo_1", outputInfo, 16);
    log.LogInt("...NominalV_2", nominalVoltage, 16);
    log.LogInt("...MaxNegVDev_2", maxNegativeDeviation, 16);
    log.LogInt("...MaxPosVDev_2", maxPositiveDeviation, 16);
    log.LogInt("...RipplePkPk_2", ripplePkPk, 16);
    log.LogInt("...MinCurrent_2", minCurrent, 16);
    log.LogInt("...MaxCurrent_2", maxCurrent, 16);
    log.LogInt("...CheckSum_1", m_checksum, 16);
    return true;
}

// The list must keep the same order as the one in FromRomImage(); a swap in one of them would
// exchange two values on a round trip without any checksum noticing.
void FmcStandardRomInfo::DcOutputMultiRecord::WriteData()
{
    WriteDcData(outputInfo, {nominalVoltage, maxNegativeDeviation, maxPositiveDeviation, ripplePkPk,
                             minCurrent, maxCurrent});
}

FmcStandardRomInfo::DcLoadMultiRecord::DcLoadMultiRecord(AdvI2CIdrom* image, std::uint32_t base)
    : MultiRecordBase(image, base, L::DcLoadType)
{
}

// Same packing as in the output record: the low four bits hold the number, the upper four survive.
void FmcStandardRomInfo::DcLoadMultiRecord::SetOutputNumber(std::int32_t number)
{
    voltageRequired = std::uint8_t((voltageRequired & 0xF0) | (number & 0x0F));
}

bool FmcStandardRomInfo::DcLoadMultiRecord::FromRomImage()
{
    ReadHeader();
    ReadDcData(voltageRequired, {&nominalVoltage, &specifiedMinVoltage, &specifiedMaxVoltage,
                                 &specifiedRipplePkPk, &minCurrentLoad, &maxCurrentLoad});
    auto& log = Log();
    log.Log("DcLoadMultiRecord Dump");
    log.LogInt("...VRequired_1", voltageRequired, 16);
    log.LogInt("...NominalV_2", nominalVoltage, 16);
    log.LogInt("...SpecdMinV_2", specifiedMinVoltage, 16);
    log.LogInt("...SpecdMaxV_2", specifiedMaxVoltage, 16);
    log.LogInt("...SpecdRipplePkPk_2", specifiedRipplePkPk, 16);
    log.LogInt("...MinCurrentLoad_2", minCurrentLoad, 16);
    log.LogInt("...MaxCurrentLoad_2", maxCurrentLoad, 16);
    log.LogInt("...CheckSum_1", m_checksum, 16);
    return true;
}

// Has to match the order of the list in FromRomImage(), field by field.
void FmcStandardRomInfo::DcLoadMultiRecord::WriteData()
{
    WriteDcData(voltageRequired, {nominalVoltage, specifiedMinVoltage, specifiedMaxVoltage,
                                  specifiedRipplePkPk, minCurrentLoad, maxCurrentLoad});
}

FmcStandardRomInfo::FmcDefinitionMultiRecord::FmcDefinitionMultiRecord(AdvI2CIdrom* image,
                                                                       std::uint32_t base)
    : MultiRecordBase(image, base, L::FmcDefinitionType)
{
}

// The sizes byte packs several values: module size in bits 6-7, P1 connector in bits 4-5, P2
// connector in bits 2-3, clock direction in bit 1. Each setter must touch its own bits only.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::SetModuleSize(std::int32_t size)
{
    sizes = std::uint8_t((sizes & 0x3F) | ((size & 3) << 6));
}

// For sizes 0x58 the P1 connector gives (0x58 >> 4) & 3 = 1 and the P2 connector gives (0x58 >> 2)
// & 3 = 2.
std::int32_t FmcStandardRomInfo::FmcDefinitionMultiRecord::ConnectorSize(bool p2) const
{
    return (sizes >> (p2 ? 2 : 4)) & 3;
}

// The old two bits are cleared before the new ones are set, otherwise changing 1 to 2 would leave
// 3. A size above 3 is cut to its low two bits.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::SetConnectorSize(bool p2, std::int32_t size)
{
    const int shift = p2 ? 2 : 4;
    sizes = std::uint8_t((sizes & ~(3 << shift)) | ((size & 3) << shift));
}

// A direction of 1 sets the bit; every other value clears it.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::SetClockDirection(std::int32_t direction)
{
    sizes = std::uint8_t(direction == 1 ? sizes | 0x02 : sizes & ~0x02);
}

// P1 sits in the upper four bits and P2 in the lower four: 0xA4 means 10 for P1 and 4 for P2.
std::int32_t FmcStandardRomInfo::FmcDefinitionMultiRecord::Transceivers(bool p2) const
{
    return p2 ? transceivers & 0x0F : transceivers >> 4;
}

// Each count has four bits, so 15 is the largest that is kept; 16 would be stored as 0.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::SetTransceivers(bool p2, std::int32_t count)
{
    transceivers = p2 ? std::uint8_t((transceivers & 0xF0) | (count & 0x0F))
                      : std::uint8_t((transceivers & 0x0F) | ((count & 0x0F) << 4));
}

// Connector 0 is P1 and 1 is P2; bank 0 is a and 1 is b. Any other combination falls through to
// the P1 bank a count, so a result does not prove that the arguments were valid.
std::int32_t FmcStandardRomInfo::FmcDefinitionMultiRecord::Signals(std::int32_t connector,
                                                                   std::int32_t bank) const
{
    if (connector == 0 && bank == 1)
        return p1bSignals;
    if (connector == 1 && bank == 0)
        return p2aSignals;
    if (connector == 1 && bank == 1)
        return p2bSignals;
    return p1aSignals;
}

// Unlike Signals(), which falls back to P1 bank a, this ignores an unknown connector or bank, so a
// wrong index cannot overwrite a valid count. The count is cut to one byte.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::SetSignals(std::int32_t connector,
                                                              std::int32_t bank, std::int32_t count)
{
    std::uint8_t* target = nullptr;
    if (connector == 0 && bank == 0)
        target = &p1aSignals;
    else if (connector == 0 && bank == 1)
        target = &p1bSignals;
    else if (connector == 1 && bank == 0)
        target = &p2aSignals;
    else if (connector == 1 && bank == 1)
        target = &p2bSignals;
    if (target)
        *target = std::uint8_t(count);
}

// Reads data bytes 0 to 10 without looking at the record length. ParseRecord() compares the length
// with MinimumLength() before calling this.
bool FmcStandardRomInfo::FmcDefinitionMultiRecord::FromRomImage()
{
    ReadHeader();
    manufacturerId = DataNumber(0, 3);
    subtypeVersion = DataByte(3);
    sizes = DataByte(4);
    p1aSignals = DataByte(5);
    p1bSignals = DataByte(6);
    p2aSignals = DataByte(7);
    p2bSignals = DataByte(8);
    transceivers = DataByte(9);
    maxClock = DataByte(10);
    auto& log = Log();
    log.Log("FmcDefinitionMultiRecord Dump");
    log.LogInt("...ManufacturerID_3", int(manufacturerId), 16);
    log.LogInt("...SubT_Ver_1", subtypeVersion, 16);
    log.LogInt("...P1a_Signals_1", p1aSignals, 16);
    log.LogInt("...P1b_Signals_1", p1bSignals, 16);
    log.LogInt("...P2a_Signals_1", p2aSignals, 16);
    log.LogInt("...P2b_Signals_1", p2bSignals, 16);
    log.LogInt("...Transceiver_1", transceivers, 16);
    log.LogInt("...MaxClock_1", maxClock, 16);
    return true;
}

// The array lists data bytes 3 to 10 in image order, matching FromRomImage(). Three id bytes and
// these eight make FmcDefinitionBytes, 11.
void FmcStandardRomInfo::FmcDefinitionMultiRecord::WriteData()
{
    SetDataNumber(0, manufacturerId, 3);
    const std::uint8_t bytes[] = {subtypeVersion, sizes,      p1aSignals,   p1bSignals,
                                  p2aSignals,     p2bSignals, transceivers, maxClock};
    for (std::uint32_t i = 0; i < 8; ++i)
        SetDataByte(3 + i, bytes[i]);
}

// The type passed here is replaced by the image's own type byte as soon as FromRomImage() runs.
FmcStandardRomInfo::ScratchMultiRecord::ScratchMultiRecord(AdvI2CIdrom* image, std::uint32_t base)
    : MultiRecordBase(image, base, L::FmcDefinitionType)
{
}

// Lets ParseRecord() look at a record before it chooses a class for it. The header is read without
// the dump that ReadHeader() logs, so probing does not add a second dump of each record.
bool FmcStandardRomInfo::ScratchMultiRecord::FromRomImage()
{
    m_type = ReadByte(L::RecordType);
    m_format = ReadByte(L::RecordFormat);
    m_length = ReadByte(L::RecordLength);
    m_checksum = ReadByte(L::RecordChecksum);
    m_headerChecksum = ReadByte(L::RecordHeaderChecksum);
    // Bytes past the record's own length belong to the next record, not to this one.
    hasManufacturerId = m_length >= L::ManufacturerIdBytes;
    // The fourth byte, at offset 3, exists from a length of 4 on.
    hasByte3 = m_length > L::ManufacturerIdBytes;
    manufacturerId = hasManufacturerId ? DataNumber(0, 3) : 0;
    byte3 = hasByte3 ? DataByte(3) : 0;
    return true;
}

void FmcStandardRomInfo::ScratchMultiRecord::WriteData()
{
    SetDataNumber(0, manufacturerId, 3);
    SetDataByte(3, byte3);
}

FmcStandardRomInfo::UnknownMultiRecord::UnknownMultiRecord(AdvI2CIdrom* image, std::uint32_t base,
                                                           std::uint8_t type)
    : MultiRecordBase(image, base, type)
{
}

// Keeps the data as raw bytes, so a record of a kind this code does not interpret can be written
// back with its contents intact.
bool FmcStandardRomInfo::UnknownMultiRecord::FromRomImage()
{
    ReadHeader();
    data.resize(m_length);
    for (std::uint32_t i = 0; i < m_length; ++i)
        data[i] = DataByte(i);
    return true;
}

void FmcStandardRomInfo::UnknownMultiRecord::WriteData()
{
    for (std::uint32_t i = 0; i < data.size(); ++i)
        SetDataByte(i, data[i]);
}

// Multi-record area

FmcStandardRomInfo::MultiRecordArea::MultiRecordArea(AdvI2CIdrom* image) : FmcRomAreaBase(image, 0)
{
    Log().SetPrefix("FmcStandardRomInfo::MultiRecordArea");
}

FmcStandardRomInfo::MultiRecordArea::~MultiRecordArea() = default;

// The shortcut pointers and the ranged list refer to objects owned by m_records, so they have to
// be dropped together with it or they would dangle.
void FmcStandardRomInfo::MultiRecordArea::Clear()
{
    m_fmcDefinition = nullptr;
    m_adcCal = nullptr;
    m_dacCal = nullptr;
    m_ranged.clear();
    m_records.clear();
}

std::uint32_t FmcStandardRomInfo::MultiRecordArea::Size() const
{
    std::uint32_t size = 0;
    for (const auto& record : m_records)
        size += record->Size();
    return size;
}

// Handles one record: probe its header, pick a class, check that it fits, read it, then store it
// and set the matching shortcut. Sets end after the last record and size to the distance to the
// next. A false result comes with a status and stops the walk; index is used in messages only.
bool FmcStandardRomInfo::MultiRecordArea::ParseRecord(std::uint32_t offset, std::size_t index,
                                                      bool& end, std::uint32_t& size)
{
    const std::string name = "Record " + std::to_string(index);
    ScratchMultiRecord probe(m_image, offset);
    (void)probe.FromRomImage();
    const std::uint32_t length = probe.RecordLength();
    const std::uint8_t type = probe.Type();
    // The calibration and FMC definition types lie in the OEM range, where another manufacturer
    // may use the same number for something else. They are interpreted only with the id 0x12A2;
    // otherwise the record is kept as unknown raw data.
    const bool vita = probe.hasManufacturerId && probe.manufacturerId == L::VitaManufacturerId;
    const bool handled =
        type == L::DcOutputType || type == L::DcLoadType ||
        (vita && (type == L::AdcCalType || type == L::DacCalType || type == L::AdcRangedCalType)) ||
        (vita && type == L::FmcDefinitionType && probe.hasByte3 &&
         (probe.byte3 >> 4) == L::FmcSubtype);
    // A zero-length record of a kind not handled ends the walk, also one whose header the end
    // of the image cuts: bytes past the payload read 0, as after a list without an end mark.
    if (!handled && length == 0) {
        // The list stopped without a mark, so its last record gets one. This changes the object
        // alone; the image keeps its bytes until the next write, and Verify() still checks those.
        if (!m_records.empty())
            m_records.back()->SetEndOfList(true);
        end = true;
        return true;
    }
    const std::uint64_t payload = m_image ? m_image->Bytes() : 0;
    if (offset < payload && offset + L::RecordHeaderBytes > payload) {
        SetStatus(name + " Header runs past the end of the image.");
        return false;
    }
    // In a 128-byte image a record at offset 120 has 8 bytes left: 5 for the header and up to 3
    // for data. A length of 4 fails.
    if (offset < payload && offset + L::RecordHeaderBytes + length > payload) {
        SetStatus(name + " Data of " + std::to_string(length) +
                  " bytes run past the end of the image.");
        return false;
    }
    // Set before the record is stored or skipped, so the walk steps over a skipped record
    // correctly.
    size = L::RecordHeaderBytes + length;

    // Records that are not handled are sorted out first, so the last branch can only be an FMC
    // definition.
    std::unique_ptr<MultiRecordBase> record;
    if (!handled)
        record = std::make_unique<UnknownMultiRecord>(m_image, offset, type);
    else if (type == L::DcOutputType)
        record = std::make_unique<DcOutputMultiRecord>(m_image, offset);
    else if (type == L::DcLoadType)
        record = std::make_unique<DcLoadMultiRecord>(m_image, offset);
    else if (vita && type == L::AdcCalType)
        record = std::make_unique<AdcCalCoefficientsMR>(m_image, offset);
    else if (vita && type == L::DacCalType)
        record = std::make_unique<DacCalCoefficientsMR>(m_image, offset);
    else if (vita && type == L::AdcRangedCalType)
        record = std::make_unique<AdcRangedCalCoefficientsMR>(m_image, offset);
    else
        record = std::make_unique<FmcDefinitionMultiRecord>(m_image, offset);

    // A shorter record would make its fixed fields pick up bytes of the record that follows.
    if (length < record->MinimumLength()) {
        SetStatus(name + " Type 0x" + Hex(type, HexCase::Upper) + " has " + std::to_string(length) +
                  " data bytes, fewer than its " + std::to_string(record->MinimumLength()) +
                  " bytes of fields.");
        return false;
    }
    (void)record->FromRomImage();
    // Set ahead of the ranged check below, so a skipped record that carries the end mark still
    // ends the walk.
    end = probe.EndOfList();

    MultiRecordBase* raw = record.get();
    // The type byte alone is not enough: a record with this type but another manufacturer id was
    // created as UnknownMultiRecord and must not be cast.
    if (type == L::AdcRangedCalType && dynamic_cast<AdcRangedCalCoefficientsMR*>(raw)) {
        auto* ranged = static_cast<AdcRangedCalCoefficientsMR*>(raw);
        const std::int32_t at = ranged->RangeIndex();
        const std::int32_t total = ranged->RangeTotal();
        // Index 3 of 4 passes, 4 of 4 does not, and a total of 0 fails for every index from 0 up.
        // The test also bounds the resize and the subscript below. A skipped record is not in
        // m_records, so a later write leaves it out.
        if (at >= total || total > L::MaxRanges) {
            Log().Log("Invalid Ranged Cal Data, skipping");
            return true;
        }
        m_records.push_back(std::move(record));
        // Ranges not met yet stay null, so users of m_ranged have to expect gaps. If an index
        // occurs twice, the later record takes the slot and both stay in m_records.
        m_ranged.resize(std::size_t(total), nullptr);
        m_ranged[std::size_t(at)] = ranged;
        return true;
    }
    // Moving the unique_ptr hands over ownership without moving the object, so raw stays valid
    // below.
    m_records.push_back(std::move(record));
    // If a calibration or FMC definition kind occurs more than once, its shortcut ends up on the
    // last one, while all of them stay in the list. DC records get a log line and no shortcut.
    if (auto* dc = dynamic_cast<DcOutputMultiRecord*>(raw))
        Log().Log("DCOUT: " + std::to_string(dc->OutputNumber()) +
                  " V: " + Volts(dc->nominalVoltage));
    else if (auto* load = dynamic_cast<DcLoadMultiRecord*>(raw))
        Log().Log("DCLOAD: " + std::to_string(load->OutputNumber()) +
                  " V: " + Volts(load->nominalVoltage));
    else if (auto* adc = dynamic_cast<AdcCalCoefficientsMR*>(raw))
        m_adcCal = adc;
    else if (auto* dac = dynamic_cast<DacCalCoefficientsMR*>(raw))
        m_dacCal = dac;
    else if (auto* fmc = dynamic_cast<FmcDefinitionMultiRecord*>(raw))
        m_fmcDefinition = fmc;
    else
        Log().Log("UNKNOWN: Type " + std::to_string(type));
    return true;
}

// Walks the records from m_base, which must be set first. Records read before a failure remain in
// the list, and the status names the one that failed.
bool FmcStandardRomInfo::MultiRecordArea::FromRomImage()
{
    {
        TraceScope scope(Log(), "FmcStandardRomInfo::MultiRecordArea::FromRomImage()");
    }
    Clear();
    SetStatus(StatusOk);
    if (RoomFromBase() == 0) {
        SetStatus("Area starts past the end of the image.");
        return false;
    }
    std::uint32_t offset = m_base;
    for (;;) {
        bool end = false;
        std::uint32_t size = 0;
        if (!ParseRecord(offset, m_records.size(), end, size))
            return false;
        if (end)
            return true;
        // A record at 0x50 with 13 data bytes takes 18 bytes, so the next one starts at 0x62. The
        // step is at least the 5 header bytes, so the walk always moves forward.
        offset += size;
    }
}

// Checks the records at their current bases and stops at the first failure, whose own status is
// added to the message. An empty list passes.
bool FmcStandardRomInfo::MultiRecordArea::Verify()
{
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (!m_records[i]->Verify()) {
            SetStatus("Record " + std::to_string(i) + " " + m_records[i]->Status());
            return false;
        }
    }
    SetStatus(StatusOk);
    return true;
}

// Packs the records without gaps from m_base on, giving each a new base, so records added or
// changed in length need no placing by the caller. Room and length limits must have been checked
// already.
void FmcStandardRomInfo::MultiRecordArea::ToRomImage()
{
    TraceScope scope(Log(), "FmcStandardRomInfo::MultiRecordArea::ToRomImage()");
    std::uint32_t offset = m_base;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        MultiRecordBase& record = *m_records[i];
        Log().LogInt("Saved Record = ", record.Type(), 16);
        record.SetImage(m_image);
        record.SetBase(offset);
        // Must come before the record is written, since the mark is part of the header that is
        // summed. Resetting it on the others matters when records were appended after the former
        // last one.
        record.SetEndOfList(i + 1 == m_records.size());
        record.ToRomImage();
        offset += record.Size();
    }
}

// Calls Append on every use and keeps no shortcut, unlike FmcDefinitionRecord(). The position in
// the image is settled later by ToRomImage().
DcOutputMultiRecord* FmcStandardRomInfo::MultiRecordArea::DcOutput()
{
    return Append<DcOutputMultiRecord>(0u);
}

DcLoadMultiRecord* FmcStandardRomInfo::MultiRecordArea::DcLoad()
{
    return Append<DcLoadMultiRecord>(0u);
}

// Returns the existing record or adds one on first use, so a mere lookup on an area without a
// definition changes what the next write contains.
FmcDefinitionMultiRecord* FmcStandardRomInfo::MultiRecordArea::FmcDefinitionRecord()
{
    if (!m_fmcDefinition) {
        m_fmcDefinition = Append<FmcDefinitionMultiRecord>(0u);
        Log().Log("**** Added a FMC Definition Record  ****");
    }
    return m_fmcDefinition;
}

// The whole EEPROM

FmcStandardRomInfo::FmcStandardRomInfo(AdvI2CIdrom* image)
    : m_image(image), m_header(image), m_board(image), m_multiRecords(image)
{
    m_log.SetPrefix("FmcStandardRomInfo");
}

// Puts the header and board back to their defaults and empties the record list. The image bytes
// are left alone, and pointers to records obtained earlier become invalid.
void FmcStandardRomInfo::ClearObjects()
{
    m_header = CommonHeader(m_image);
    m_board = BoardArea(m_image);
    m_multiRecords.Clear();
}

// Begins a blank EEPROM on purpose: objects and image are both reset, and the flag from an earlier
// failed read or parse no longer blocks Write().
void FmcStandardRomInfo::NewContents()
{
    ClearObjects();
    if (m_image)
        m_image->Clear();
    m_readFailed = false;
}

// The flag follows every parse in both directions, so a good parse lifts the block that a bad one
// set.
bool FmcStandardRomInfo::FromRomImage()
{
    m_readFailed = !Parse();
    return !m_readFailed;
}

bool FmcStandardRomInfo::Parse()
{
    {
        TraceScope scope(m_log, "FmcStandardRomInfo::FromRomImage()");
    }
    // A parse that stops early must not leave an earlier image's fields to be written back.
    ClearObjects();
    // Prints m_result as it is at the moment of the call, so m_result has to be updated before
    // each report.
    const auto report = [this](const std::string& area, const FmcRomAreaBase& part) {
        m_log.Log(area + ": " + (m_result ? "1" : "0") + " Result: " + part.Status());
    };

    m_header.SetBase(0);
    // Verify() is skipped when the read fails, which keeps the read's status from being replaced
    // by a checksum message.
    m_result = m_header.FromRomImage() && m_header.Verify();
    report("Header", m_header);
    if (!m_result) {
        m_resultText = "FMC Header Parse Failed Checksum - " + m_header.Status();
        return false;
    }

    // An offset of 0 means the area is absent. The header has passed by now, so the result is
    // true, and the parse ends here without reading multi-records.
    if (m_header.boardOffset == 0) {
        m_log.Log("Board Area: None Found");
        m_resultText = "FMC Board Area not Found";
        return m_result;
    }
    // The offset counts 8-byte units: 1 places the board right after the header at byte 8.
    m_board.SetBase(std::uint32_t(m_header.boardOffset) * L::AreaUnit);
    if (!m_board.FromRomImage()) {
        m_result = false;
        report("Board", m_board);
        m_resultText = "FMC Board Area Parse Failed - " + m_board.Status();
        return false;
    }
    m_result = m_board.Verify();
    report("Board", m_board);
    if (!m_result) {
        m_resultText = "FMC Board Area Parse Failed Checksum - " + m_board.Status();
        return false;
    }

    // Absent records are no failure: header and board have been verified, and the list stays
    // empty.
    if (m_header.multiRecordOffset == 0) {
        m_log.Log("MultiRecord Area: None Found");
        m_resultText = "FMC MultiRecord Area not Found";
        return m_result;
    }
    m_multiRecords.SetBase(std::uint32_t(m_header.multiRecordOffset) * L::AreaUnit);
    if (!m_multiRecords.FromRomImage()) {
        m_result = false;
        report("MultiRecord", m_multiRecords);
        m_resultText = "FMC MultiRecord Area Parse Failed - " + m_multiRecords.Status();
        return false;
    }
    // Reading and checking are separate steps so that the result text can tell a broken structure
    // from a wrong checksum.
    m_result = m_multiRecords.Verify();
    report("MultiRecord", m_multiRecords);
    m_resultText = m_result
                       ? "Parse Ok."
                       : "FMC MultiRecord Area Parse Failed Checksum - " + m_multiRecords.Status();
    return m_result;
}

// Plans the whole layout first, then writes it, and updates the bases and offsets in the objects.
// This changes the image in memory; Write() passes it on.
bool FmcStandardRomInfo::ToRomImage()
{
    if (!m_image) {
        m_resultText = "FMC image missing";
        return false;
    }
    // Check that everything fits before a byte changes, so a failed write leaves the image
    // as it was.
    const std::uint32_t boardBase =
        (m_header.Base() + L::HeaderBytes + L::AreaUnit - 1) / L::AreaUnit * L::AreaUnit;
    // Both bases are rounded up to a multiple of 8, since the header can express nothing finer.
    // With the header at 0 the board starts at 8; a 16-byte board puts the records at 24, offset
    // 3. The largest board, 328 bytes, gives 336, offset 42, so the offset fits its byte.
    const std::uint32_t recordsBase =
        (boardBase + m_board.Size() + L::AreaUnit - 1) / L::AreaUnit * L::AreaUnit;
    const auto& records = m_multiRecords.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The record header has a single byte for the length; a larger value would be cut and the
        // following records misplaced.
        if (records[i]->DataLength() > 0xFF) {
            m_resultText = "FMC Record " + std::to_string(i) + " has " +
                           std::to_string(records[i]->DataLength()) +
                           " data bytes, more than a record holds";
            return false;
        }
    }
    // With records at 24 and one DC record of 18 bytes, 42 bytes are needed. An end equal to the
    // image size still fits.
    const std::uint64_t end = std::uint64_t(recordsBase) + m_multiRecords.Size();
    if (end > m_image->Bytes()) {
        m_resultText = "FMC image too small: " + std::to_string(end) + " bytes needed, " +
                       std::to_string(m_image->Bytes()) + " available";
        return false;
    }

    m_board.SetImage(m_image);
    m_board.SetBase(boardBase);
    m_board.ToRomImage();
    m_header.boardOffset = std::uint8_t(boardBase / L::AreaUnit);
    m_multiRecords.SetImage(m_image);
    m_multiRecords.SetBase(recordsBase);
    // Offset 0 is what Parse() takes as no multi-record area; pointing at an empty one would make
    // it read whatever lies there as a record.
    if (records.empty()) {
        m_header.multiRecordOffset = 0;
    } else {
        m_header.multiRecordOffset = std::uint8_t(recordsBase / L::AreaUnit);
        m_multiRecords.ToRomImage();
    }
    // Comes last because the header checksum covers the two offsets set above.
    m_header.SetImage(m_image);
    m_header.ToRomImage();
    return true;
}

// Loads the image and parses it at once. False can therefore mean a failed read or contents that
// do not parse; the result text tells which.
bool FmcStandardRomInfo::Read()
{
    if (!m_image || !m_image->Read()) {
        // Not the contents of a blank EEPROM: nothing was read.
        ClearObjects();
        m_result = false;
        m_readFailed = true;
        m_resultText = "FMC EEPROM Read Failed";
        m_log.Log(m_resultText);
        return false;
    }
    return FromRomImage();
}

bool FmcStandardRomInfo::Write()
{
    // The image also refuses after its own failed read, even once its zeros have parsed.
    if (m_readFailed || (m_image && m_image->ReadFailed())) {
        // Written back, the objects would replace what could not be read with defaults.
        m_resultText = "FMC EEPROM Write Refused - the last read or parse failed";
        m_log.Log(m_resultText);
        return false;
    }
    // ToRomImage() returns false without an image, so the pointer is valid on the right-hand side,
    // and a layout that does not fit is not passed on to the image's Write().
    return ToRomImage() && m_image->Write();
}

// The outcome of the add is ignored on purpose: the caller gets whatever record the area's
// shortcut refers to afterwards.
AdcCalCoefficientsMR* FmcStandardRomInfo::AddAdcCalCoefficients()
{
    (void)m_multiRecords.AddAdcCalCoefficients();
    return m_multiRecords.AdcCalCoefficients();
}

DacCalCoefficientsMR* FmcStandardRomInfo::AddDacCalCoefficients()
{
    (void)m_multiRecords.AddDacCalCoefficients();
    return m_multiRecords.DacCalCoefficients();
}

// Returns null when the area refuses the arguments; otherwise looks the record up again by its
// range index, so callers must test the result before use.
AdcRangedCalCoefficientsMR* FmcStandardRomInfo::AddAdcRangedCalCoefficients(std::int32_t index,
                                                                            std::int32_t total,
                                                                            std::int32_t channels)
{
    if (!m_multiRecords.AddAdcRangedCalCoefficients(index, total, channels))
        return nullptr;
    return m_multiRecords.AdcRangedCalCoefficients(index);
}

} // namespace Corvane
