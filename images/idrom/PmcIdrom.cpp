/*
 * Keeps an EEPROM's content in memory as 32-bit entries, moves it over I2C as a whole, and offers
 * typed access by area, a checksum and bounded sections. A typed call goes through Position, which
 * turns area, index and unit size into a byte position or -1, and then to the raw byte helpers.
 * Typed setters end in UpdateChecksum, but the device changes only on Write. Write is refused
 * while m_readFailed is set; a successful Read, Clear, Fill or LoadBytes lifts it. Sections check
 * their own size and forward to an image they share. The pin classes map clock and data lines to
 * register bits.
 */
#include "images/idrom/PmcIdrom.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <limits>

namespace Corvane {

namespace {

constexpr std::int64_t TotalBytes = PmcIdromLayout::ImageBytes;

// The character is sign-extended, so 0xE9 gives -23; readers that keep only the low byte get 0xE9
// back. Empty text gives 0.
std::int32_t FirstCharacter(const std::string& text)
{
    return text.empty() ? 0 : std::int32_t(static_cast<signed char>(text[0]));
}

} // namespace

PmcIdrom::PmcIdrom(I2CDeviceIntf* pins, std::int32_t secondAreaSize, bool swap)
    : I2CDevice(pins, DeviceCodeTag{}, PmcIdromLayout::DeviceCode, swap, false)
{
    SetSecondAreaSize(secondAreaSize);
}

// The read state is copied with the entries, so a copy of an image whose Read failed refuses Write
// too.
PmcIdrom::PmcIdrom(const PmcIdrom& other)
    : I2CDevice(other), m_entries(other.m_entries), m_areas(other.m_areas),
      m_readFailed(other.m_readFailed)
{
}

PmcIdrom& PmcIdrom::operator=(const PmcIdrom& other)
{
    I2CDevice::operator=(other);
    m_entries = other.m_entries;
    m_areas = other.m_areas;
    m_readFailed = other.m_readFailed;
    return *this;
}

// The outcome is remembered for Write: after a failure the entries may not match the device, and
// saving them could overwrite good content.
bool PmcIdrom::Read()
{
    m_readFailed = !ReadWords(0, m_entries);
    return !m_readFailed;
}

// The entries go out as they stand, with no checksum pass here. The sum is current if the last
// change came through a setter, Fill or Clear; after LoadBytes it is whatever the bytes held.
bool PmcIdrom::Write()
{
    return !m_readFailed && WriteWords(0, m_entries);
}

std::int32_t PmcIdrom::Entry(std::uint32_t index) const
{
    return index < m_entries.size() ? std::int32_t(m_entries[index]) : 0;
}

// Bytes are packed least significant first, so byte 6 lands in entry 1 at shift 16. Clear comes
// first because the bytes are OR-ed in; it also leaves 0 where the input is short and allows
// Write. Input beyond the image is dropped. The checksum entry is not recomputed, so
// ChecksumMatches can test the loaded one.
void PmcIdrom::LoadBytes(std::span<const std::uint8_t> bytes)
{
    Clear();
    const std::size_t count = std::min<std::size_t>(bytes.size(), TotalBytes);
    for (std::size_t p = 0; p < count; ++p)
        m_entries[p / 4] |= std::uint32_t(bytes[p]) << (8 * (p % 4));
}

// Positions

std::int64_t PmcIdrom::AreaBase(std::int32_t area) const
{
    // The result counts 32-bit words; Position multiplies it by 4. An area other than the second
    // or the user area starts at word 0.
    switch (area) {
    case SecondArea:
        return std::int64_t(m_areas.systemStart) + m_areas.systemSize;
    case UserArea:
        return std::int64_t(m_areas.systemStart) + m_areas.systemSize + m_areas.secondSize;
    default:
        return 0;
    }
}

// Only the layout changes: the entries stay where they are, and user area indices now refer to
// other words. Growing the second area by 10 moves the user area's start 10 words up. A size above
// AreasSize gives a negative user size, which is returned as it is.
std::int32_t PmcIdrom::SetSecondAreaSize(std::int32_t size)
{
    m_areas.systemStart = 0;
    m_areas.systemSize = PmcIdromLayout::SystemAreaSize;
    m_areas.secondSize = size;
    // Saturated: a size near the int range's ends leaves no user area size that fits.
    m_areas.userSize = std::int32_t(std::clamp<std::int64_t>(
        std::int64_t(PmcIdromLayout::AreasSize) - size, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
    m_areas.checksumEntries = PmcIdromLayout::ChecksumEntries;
    return m_areas.userSize;
}

// Byte position of unit number `index` in an area, or -1 when the unit does not lie wholly in the
// image. With an area base of 16 words, index 3 and unit 2 give 64 + 6 = 70. The bound is the end
// of the image, not of the area, so a large index reaches into the next area. A negative second
// area size can make a base negative, which is refused too.
std::int64_t PmcIdrom::Position(std::int32_t area, std::int64_t index, std::int64_t unit) const
{
    // Area bases stay far below 2^40 and indices are checked before they are scaled, so the
    // arithmetic below cannot overflow.
    const std::int64_t base = 4 * AreaBase(area);
    if (index < 0 || index >= TotalBytes || base < 0 || base >= TotalBytes)
        return -1;
    const std::int64_t position = base + index * unit;
    return position + unit <= TotalBytes ? position : -1;
}

// The position is not checked: callers pass a result of Position or a fixed layout offset.
// Position 6 is entry 1, shift 16.
std::uint8_t PmcIdrom::RawByte(std::int64_t position) const
{
    return std::uint8_t(m_entries[std::size_t(position / 4)] >> (8 * (position % 4)));
}

// Leaves the checksum stale; SetRawBytes refreshes it after its last byte.
void PmcIdrom::SetRawByte(std::int64_t position, std::uint8_t value)
{
    std::uint32_t& entry = m_entries[std::size_t(position / 4)];
    const int shift = int(8 * (position % 4));
    entry = (entry & ~(0xFFu << shift)) | (std::uint32_t(value) << shift);
}

// Assembles up to 8 bytes, least significant first, so bytes 34 12 read as 0x1234. Going byte by
// byte lets a unit span two entries, as a double does.
std::uint64_t PmcIdrom::RawBytes(std::int64_t position, int count) const
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint64_t(RawByte(position + i)) << (8 * i);
    return value;
}

// The refresh runs after all bytes are stored, so a multi-byte value costs one pass over the
// image. A write that hits the checksum entry itself is replaced by the sum.
void PmcIdrom::SetRawBytes(std::int64_t position, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        SetRawByte(position + i, std::uint8_t(value >> (8 * i)));
    UpdateChecksum();
}

// Unlike Byte, which gives 0 to 255, this reads 0xFF as -1.
std::int32_t PmcIdrom::SignedByte(std::uint32_t position) const
{
    return std::int32_t(static_cast<std::int8_t>(RawByte(position)));
}

// Typed accessors

std::int32_t PmcIdrom::Int(std::int32_t area, std::int64_t index) const
{
    const auto p = Position(area, index, 4);
    return p < 0 ? 0 : std::int32_t(std::uint32_t(RawBytes(p, 4)));
}

void PmcIdrom::SetInt(std::int32_t area, std::int64_t index, std::int32_t value)
{
    const auto p = Position(area, index, 4);
    if (p >= 0)
        SetRawBytes(p, std::uint32_t(value), 4);
}

float PmcIdrom::Float(std::int32_t area, std::int64_t index) const
{
    return std::bit_cast<float>(Int(area, index));
}

void PmcIdrom::SetFloat(std::int32_t area, std::int64_t index, float value)
{
    SetInt(area, index, std::bit_cast<std::int32_t>(value));
}

double PmcIdrom::Double(std::int32_t area, std::int64_t index) const
{
    const auto p = Position(area, index, 8);
    return p < 0 ? 0.0 : std::bit_cast<double>(RawBytes(p, 8));
}

void PmcIdrom::SetDouble(std::int32_t area, std::int64_t index, double value)
{
    const auto p = Position(area, index, 8);
    if (p >= 0)
        SetRawBytes(p, std::bit_cast<std::uint64_t>(value), 8);
}

// Not sign-extended: SetShort with -1 stores 0xFFFF, and this returns 65535.
std::int32_t PmcIdrom::Short(std::int32_t area, std::int64_t index) const
{
    const auto p = Position(area, index, 2);
    return p < 0 ? 0 : std::int32_t(RawBytes(p, 2));
}

void PmcIdrom::SetShort(std::int32_t area, std::int64_t index, std::int32_t value)
{
    const auto p = Position(area, index, 2);
    if (p >= 0)
        SetRawBytes(p, std::uint16_t(value), 2);
}

std::int32_t PmcIdrom::Byte(std::int32_t area, std::int64_t index) const
{
    const auto p = Position(area, index, 1);
    return p < 0 ? 0 : std::int32_t(RawByte(p));
}

void PmcIdrom::SetByte(std::int32_t area, std::int64_t index, std::int32_t value)
{
    const auto p = Position(area, index, 1);
    if (p >= 0)
        SetRawBytes(p, std::uint8_t(value), 1);
}

// System fields

std::string PmcIdrom::Name() const
{
    // Each entry holds one character in its low byte. A name that fills all NameEntries has no
    // terminating 0, so the loop bound ends it.
    std::string name;
    for (std::uint32_t j = 0; j < PmcIdromLayout::NameEntries; ++j) {
        const char c = char(m_entries[j] & 0xFF);
        if (c == 0)
            break;
        name.push_back(c);
    }
    return name;
}

// Writing stops after the first 0, so entries behind it keep their old content; Name stops at the
// same 0 and does not show them. A longer name is cut at NameEntries. Entries are written
// directly, hence the single checksum pass at the end.
void PmcIdrom::SetName(const std::string& name)
{
    for (std::uint32_t j = 0; j < PmcIdromLayout::NameEntries; ++j) {
        const std::int32_t c =
            j < name.size() ? std::int32_t(static_cast<signed char>(name[j])) : 0;
        m_entries[j] = std::uint32_t(c);
        if (c == 0)
            break;
    }
    UpdateChecksum();
}

// The result has length 1 even when nothing is stored; it then holds a 0 character and is not
// empty. RevisionMissing is the test for that case.
std::string PmcIdrom::Revision() const
{
    return std::string(1, char(m_entries[PmcIdromLayout::Revision] & 0xFF));
}

void PmcIdrom::SetRevision(const std::string& revision)
{
    SetInt(WholeImage, PmcIdromLayout::Revision, FirstCharacter(revision));
}

// The mask keeps the argument within 0 to 255, as std::isalnum requires; a sign-extended entry
// passed whole would be out of its domain.
bool PmcIdrom::RevisionMissing() const
{
    return !std::isalnum(int(m_entries[PmcIdromLayout::Revision] & 0xFF));
}

std::int32_t PmcIdrom::ConfigurationCode() const
{
    return SignedByte(PmcIdromLayout::ConfigurationCodeByte);
}

void PmcIdrom::SetConfigurationCode(std::int32_t code)
{
    SetByte(WholeImage, PmcIdromLayout::ConfigurationCodeByte, code);
}

std::string PmcIdrom::ConfigurationChar() const
{
    return std::string(1, char(RawByte(PmcIdromLayout::ConfigurationCharByte)));
}

void PmcIdrom::SetConfigurationChar(const std::string& text)
{
    SetByte(WholeImage, PmcIdromLayout::ConfigurationCharByte, FirstCharacter(text));
}

std::int32_t PmcIdrom::ConfigurationByte2() const
{
    return SignedByte(PmcIdromLayout::ConfigurationByte2);
}

void PmcIdrom::SetConfigurationByte2(std::int32_t value)
{
    SetByte(WholeImage, PmcIdromLayout::ConfigurationByte2, value);
}

std::int32_t PmcIdrom::ConfigurationByte3() const
{
    return SignedByte(PmcIdromLayout::ConfigurationByte3);
}

void PmcIdrom::SetConfigurationByte3(std::int32_t value)
{
    SetByte(WholeImage, PmcIdromLayout::ConfigurationByte3, value);
}

// Texts

std::string PmcIdrom::Text(std::int64_t wordIndex, std::int64_t words) const
{
    std::string text;
    if (wordIndex < 0 || words <= 0 || wordIndex >= TotalBytes)
        return text;
    // Words are capped before the multiplication so that a huge count cannot overflow. The cap is
    // generous; the real end is Position returning -1 at the end of the image.
    const std::int64_t count = 4 * std::min<std::int64_t>(words, TotalBytes);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto p = Position(UserArea, 4 * wordIndex + i, 1);
        if (p < 0)
            break;
        const char c = char(RawByte(p));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

void PmcIdrom::SetText(std::int64_t wordIndex, std::int64_t words, const std::string& text)
{
    if (wordIndex < 0 || words <= 0 || wordIndex >= TotalBytes)
        return;
    // Every byte of the field is written, with 0 after the text, so no old characters remain. Text
    // that fills the field has no terminator. Bytes beyond the image are ignored by SetByte, and
    // each stored byte costs a checksum pass.
    const std::int64_t count = 4 * std::min<std::int64_t>(words, TotalBytes);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t c =
            std::size_t(i) < text.size() ? std::uint8_t(text[std::size_t(i)]) : 0;
        SetByte(UserArea, 4 * wordIndex + i, c);
    }
}

// Whole image

void PmcIdrom::UpdateChecksum()
{
    // The sum wraps modulo 2^32 and covers the entries before ChecksumEntry, leaving out the sum
    // itself.
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < PmcIdromLayout::ChecksumEntry; ++i)
        sum += m_entries[i];
    m_entries[PmcIdromLayout::ChecksumEntry] = sum;
}

// An all-zero image matches, since its sum is 0, so a match alone does not show that the image was
// ever programmed.
bool PmcIdrom::ChecksumMatches() const
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < PmcIdromLayout::ChecksumEntry; ++i)
        sum += m_entries[i];
    return m_entries[PmcIdromLayout::ChecksumEntry] == sum;
}

// Sets the entries before the checksum and then sums them: Fill(1) leaves ChecksumEntry as the
// sum. As the content no longer depends on a Read, Write is allowed again.
void PmcIdrom::Fill(std::int32_t value)
{
    std::fill(m_entries.begin(), m_entries.begin() + PmcIdromLayout::ChecksumEntry,
              std::uint32_t(value));
    UpdateChecksum();
    m_readFailed = false;
}

// The checksum entry is left out, because after Fill it holds the sum and not the value.
bool PmcIdrom::IsFilledWith(std::int32_t value) const
{
    return std::all_of(m_entries.begin(), m_entries.begin() + PmcIdromLayout::ChecksumEntry,
                       [value](std::uint32_t e) { return e == std::uint32_t(value); });
}

// Zeroing the checksum entry as well keeps it right, since the sum of zeros is 0.
void PmcIdrom::Clear()
{
    m_entries.fill(0);
    m_readFailed = false;
}

// Signed decimal values, so 0xFFFFFFFF prints as -1. Each is followed by a space, the last one
// too, and the checksum entry is omitted.
std::string PmcIdrom::Dump() const
{
    std::string text;
    for (std::uint32_t i = 0; i < PmcIdromLayout::ChecksumEntry; ++i) {
        text += std::to_string(std::int32_t(m_entries[i]));
        text += ' ';
    }
    return text;
}

// Sections

PmcIdromSection::PmcIdromSection(PmcIdrom* image, std::int32_t area, std::int32_t start,
                                 std::int32_t size)
    : m_image(image), m_area(area), m_start(start), m_size(size)
{
}

// With two different images the whole image is copied, not just the window, so other sections of
// the target image see new content too. The target keeps its own image pointer; area, start and
// size are taken over in any case.
PmcIdromSection& PmcIdromSection::operator=(const PmcIdromSection& other)
{
    if (m_image && other.m_image && m_image != other.m_image)
        *m_image = *other.m_image;
    m_area = other.m_area;
    m_start = other.m_start;
    m_size = other.m_size;
    return *this;
}

// `count` is in the caller's unit: m_size words hold m_size / 2 doubles, 2 * m_size shorts or 4 *
// m_size bytes. A null image or a negative size admits no index.
bool PmcIdromSection::Inside(std::int64_t i, std::int64_t count) const
{
    return m_image && i >= 0 && i < count;
}

std::int32_t PmcIdromSection::Int(std::int64_t i) const
{
    return Inside(i, m_size) ? m_image->Int(m_area, std::int64_t(m_start) + i) : 0;
}

void PmcIdromSection::SetInt(std::int64_t i, std::int32_t value)
{
    if (Inside(i, m_size))
        m_image->SetInt(m_area, std::int64_t(m_start) + i, value);
}

float PmcIdromSection::Float(std::int64_t i) const
{
    return Inside(i, m_size) ? m_image->Float(m_area, std::int64_t(m_start) + i) : 0.0f;
}

void PmcIdromSection::SetFloat(std::int64_t i, float value)
{
    if (Inside(i, m_size))
        m_image->SetFloat(m_area, std::int64_t(m_start) + i, value);
}

// The start is in words and the image indexes doubles, so start 4 makes double 0 of the section
// double 2 of the area, words 4 and 5. Size 5 holds two doubles.
double PmcIdromSection::Double(std::int64_t i) const
{
    return Inside(i, m_size / 2) ? m_image->Double(m_area, std::int64_t(m_start) / 2 + i) : 0.0;
}

void PmcIdromSection::SetDouble(std::int64_t i, double value)
{
    if (Inside(i, m_size / 2))
        m_image->SetDouble(m_area, std::int64_t(m_start) / 2 + i, value);
}

std::int32_t PmcIdromSection::Short(std::int64_t i) const
{
    return Inside(i, 2 * std::int64_t(m_size))
               ? m_image->Short(m_area, 2 * std::int64_t(m_start) + i)
               : 0;
}

void PmcIdromSection::SetShort(std::int64_t i, std::int32_t value)
{
    if (Inside(i, 2 * std::int64_t(m_size)))
        m_image->SetShort(m_area, 2 * std::int64_t(m_start) + i, value);
}

// Widened before scaling so that 4 * m_start cannot overflow. Start 3 puts byte 0 of the section
// at byte 12 of the area.
std::int32_t PmcIdromSection::Byte(std::int64_t i) const
{
    return Inside(i, 4 * std::int64_t(m_size))
               ? m_image->Byte(m_area, 4 * std::int64_t(m_start) + i)
               : 0;
}

void PmcIdromSection::SetByte(std::int64_t i, std::int32_t value)
{
    if (Inside(i, 4 * std::int64_t(m_size)))
        m_image->SetByte(m_area, 4 * std::int64_t(m_start) + i, value);
}

void PmcIdromSection::Clear()
{
    for (std::int32_t i = 0; i < m_size; ++i)
        SetInt(i, 0);
}

// Transfers the whole image, so unsaved changes in other sections of it are replaced as well.
bool PmcIdromSection::Read()
{
    return m_image && m_image->Read();
}

bool PmcIdromSection::Write()
{
    return m_image && m_image->Write();
}

// Pins

RomI2CDeviceIntf::RomI2CDeviceIntf(IAddressingSpace& space, std::uint32_t index)
    : m_write(space, index), m_read(space, index)
{
}

void RomI2CDeviceIntf::SetScl(bool on)
{
    m_write.SetBit(RomI2CPinsLayout::SclDrive, on);
}

// Reports the level last driven, taken from the write register's shadow, whereas Sda samples the
// input bit.
bool RomI2CDeviceIntf::Scl()
{
    return (m_write.Shadow() >> RomI2CPinsLayout::SclDrive) & 1u;
}

void RomI2CDeviceIntf::SetSda(bool on)
{
    m_write.SetBit(RomI2CPinsLayout::SdaDrive, on);
}

bool RomI2CDeviceIntf::Sda()
{
    return m_read.TestBit(RomI2CPinsLayout::SdaIn);
}

ModernRomI2CDeviceIntf::ModernRomI2CDeviceIntf(IAddressingSpace& space, std::uint32_t index)
    : m_write(space, index), m_read(space, index)
{
}

void ModernRomI2CDeviceIntf::SetScl(bool on)
{
    m_write.SetBit(ModernRomI2CPinsLayout::SclDrive, on);
}

// Samples an input bit, unlike RomI2CDeviceIntf, which reports what it drove.
bool ModernRomI2CDeviceIntf::Scl()
{
    return m_read.TestBit(ModernRomI2CPinsLayout::SclIn);
}

void ModernRomI2CDeviceIntf::SetSda(bool on)
{
    m_write.SetBit(ModernRomI2CPinsLayout::SdaDrive, on);
}

bool ModernRomI2CDeviceIntf::Sda()
{
    return m_read.TestBit(ModernRomI2CPinsLayout::SdaIn);
}

// Owner mixin

IUsesPmcEeprom::IUsesPmcEeprom(IAddressingSpace& space, std::uint32_t index,
                               std::int32_t secondAreaSize)
    : m_pins(std::make_unique<RomI2CDeviceIntf>(space, index)),
      m_image(std::make_unique<PmcIdrom>(m_pins.get(), secondAreaSize))
{
}

// The unnamed int only selects this overload, which uses the modern pins. The image's initialiser
// takes m_pins.get(), so m_pins has to be declared before m_image.
IUsesPmcEeprom::IUsesPmcEeprom(IAddressingSpace& space, std::uint32_t index,
                               std::int32_t secondAreaSize, int)
    : m_pins(std::make_unique<ModernRomI2CDeviceIntf>(space, index)),
      m_image(std::make_unique<PmcIdrom>(m_pins.get(), secondAreaSize))
{
}

IUsesPmcEeprom::~IUsesPmcEeprom()
{
    m_pins.reset();
    m_image.reset();
}

} // namespace Corvane
