#pragma once

#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "images/idrom/PmcIdromLayout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Corvane {

// Placement of the areas of a PMC ID-ROM image, in entries.
struct PmcIdromAreas
{
    std::int32_t systemStart = 0;
    std::int32_t systemSize = PmcIdromLayout::SystemAreaSize;
    std::int32_t secondSize = 0;
    std::int32_t userSize = PmcIdromLayout::AreasSize; // recorded only, never a bound
    std::int32_t checksumEntries = PmcIdromLayout::ChecksumEntries;
};

// The identification EEPROM of a clock or timing module: the whole image in memory with typed
// accessors, read and written over a bit-banged I2C bus. Every setter keeps the checksum entry
// current. An access is carried out only when its whole unit lies inside the 2048-byte image;
// otherwise it reads 0 and writes nothing, whatever the area sizes say. Nothing throws.
class PmcIdrom : public I2CDevice
{
public:
    // Areas for the typed accessors; any other number is the whole image from entry 0.
    enum Area : std::int32_t { SecondArea = 0, UserArea = 1, WholeImage = -1 };

    PmcIdrom(I2CDeviceIntf* pins, std::int32_t secondAreaSize, bool swap = false);
    PmcIdrom(const PmcIdrom& other);
    // Copies the I2C settings, the entries, whether they were read and the layout; keeps this
    // image's pins.
    PmcIdrom& operator=(const PmcIdrom& other);

    using I2CDevice::Read;
    using I2CDevice::Write;
    // The whole image from or to the EEPROM; true when every transfer was acknowledged. The
    // image keeps what was transferred. Before the first Read and after a failed one the entries
    // are not the EEPROM's: Write refuses, sending nothing, until a Read succeeds or the whole
    // image is set (LoadBytes, Fill, Clear).
    [[nodiscard]] bool Read();
    [[nodiscard]] bool Write();
    bool ReadFailed() const { return m_readFailed; }

    std::string Name() const;
    // At most 13 characters; a shorter name ends with a NUL entry.
    void SetName(const std::string& name);
    std::string Revision() const;
    void SetRevision(const std::string& revision);
    bool RevisionMissing() const;

    std::int32_t ValueA() const { return Entry(PmcIdromLayout::ValueA); }
    void SetValueA(std::int32_t value) { SetInt(WholeImage, PmcIdromLayout::ValueA, value); }
    std::int32_t ValueB() const { return Entry(PmcIdromLayout::ValueB); }
    void SetValueB(std::int32_t value) { SetInt(WholeImage, PmcIdromLayout::ValueB, value); }

    std::int32_t ConfigurationCode() const;
    void SetConfigurationCode(std::int32_t code);
    std::string ConfigurationChar() const;
    void SetConfigurationChar(const std::string& text);
    std::int32_t ConfigurationByte2() const;
    void SetConfigurationByte2(std::int32_t value);
    std::int32_t ConfigurationByte3() const;
    void SetConfigurationByte3(std::int32_t value);

    // Typed access by area and index in units of the type, counted from the area's first byte.
    std::int32_t Int(std::int32_t area, std::int64_t index) const;
    void SetInt(std::int32_t area, std::int64_t index, std::int32_t value);
    float Float(std::int32_t area, std::int64_t index) const;
    void SetFloat(std::int32_t area, std::int64_t index, float value);
    double Double(std::int32_t area, std::int64_t index) const;
    void SetDouble(std::int32_t area, std::int64_t index, double value);
    // Read zero-extended.
    std::int32_t Short(std::int32_t area, std::int64_t index) const;
    void SetShort(std::int32_t area, std::int64_t index, std::int32_t value);
    std::int32_t Byte(std::int32_t area, std::int64_t index) const;
    void SetByte(std::int32_t area, std::int64_t index, std::int32_t value);

    std::int32_t UserInt(std::int64_t i) const { return Int(UserArea, i); }
    void SetUserInt(std::int64_t i, std::int32_t v) { SetInt(UserArea, i, v); }
    float UserFloat(std::int64_t i) const { return Float(UserArea, i); }
    void SetUserFloat(std::int64_t i, float v) { SetFloat(UserArea, i, v); }
    double UserDouble(std::int64_t i) const { return Double(UserArea, i); }
    void SetUserDouble(std::int64_t i, double v) { SetDouble(UserArea, i, v); }
    std::int32_t UserShort(std::int64_t i) const { return Short(UserArea, i); }
    void SetUserShort(std::int64_t i, std::int32_t v) { SetShort(UserArea, i, v); }
    std::int32_t UserByte(std::int64_t i) const { return Byte(UserArea, i); }
    void SetUserByte(std::int64_t i, std::int32_t v) { SetByte(UserArea, i, v); }

    // User-area text of at most 4 × `words` bytes from user byte 4 × `wordIndex`, ending
    // before the first 0 byte or at the end of the image.
    std::string Text(std::int64_t wordIndex, std::int64_t words) const;
    // Writes exactly 4 × `words` bytes: the text cut or padded with NUL.
    void SetText(std::int64_t wordIndex, std::int64_t words, const std::string& text);

    // First entry of an area (it may lie past the image).
    std::int64_t AreaBase(std::int32_t area) const;
    // Returns the user area's size, 494 - `size`, held to the int range.
    std::int32_t SetSecondAreaSize(std::int32_t size);
    const PmcIdromAreas& Areas() const { return m_areas; }
    static constexpr std::int32_t ImageBytes() { return PmcIdromLayout::ImageBytes; }

    void UpdateChecksum();
    bool ChecksumMatches() const;
    // Entries 0 to 510 := value, then the checksum.
    void Fill(std::int32_t value);
    bool IsFilledWith(std::int32_t value) const;
    // Every entry 0, the checksum included.
    void Clear();
    // Entries 0 to 510 in decimal, each followed by one space.
    std::string Dump() const;

    // The raw entries, for tests and for contents that come from elsewhere than the bus.
    std::span<const std::uint32_t> Entries() const { return m_entries; }
    std::int32_t Entry(std::uint32_t index) const;
    // Copies at most the image's bytes, least significant byte of each entry first; the rest
    // of the image becomes 0. The checksum entry is taken as it comes.
    void LoadBytes(std::span<const std::uint8_t> bytes);

private:
    // Byte position of an access, or -1 when its unit does not lie inside the image.
    std::int64_t Position(std::int32_t area, std::int64_t index, std::int64_t unit) const;
    std::uint8_t RawByte(std::int64_t position) const;
    void SetRawByte(std::int64_t position, std::uint8_t value);
    std::uint64_t RawBytes(std::int64_t position, int count) const;
    void SetRawBytes(std::int64_t position, std::uint64_t value, int count);
    std::int32_t SignedByte(std::uint32_t position) const;

    std::array<std::uint32_t, PmcIdromLayout::Entries> m_entries{};
    PmcIdromAreas m_areas;
    bool m_readFailed = true;
};

// A window (start, size in entries) on one area of an image. Indices are checked against the
// section's size, then the image's own check applies.
class PmcIdromSection
{
public:
    PmcIdromSection(PmcIdrom* image, std::int32_t area, std::int32_t start, std::int32_t size);
    PmcIdromSection(const PmcIdromSection& other) = default;
    // Copies the other section's whole image into this section's image, then the window.
    PmcIdromSection& operator=(const PmcIdromSection& other);
    virtual ~PmcIdromSection() = default;

    std::int32_t Int(std::int64_t i) const;
    void SetInt(std::int64_t i, std::int32_t value);
    float Float(std::int64_t i) const;
    void SetFloat(std::int64_t i, float value);
    double Double(std::int64_t i) const;
    void SetDouble(std::int64_t i, double value);
    std::int32_t Short(std::int64_t i) const;
    void SetShort(std::int64_t i, std::int32_t value);
    std::int32_t Byte(std::int64_t i) const;
    void SetByte(std::int64_t i, std::int32_t value);
    void Clear();
    [[nodiscard]] bool Read();
    [[nodiscard]] bool Write();

    PmcIdrom* Image() const { return m_image; }
    std::int32_t AreaNumber() const { return m_area; }
    std::int32_t Start() const { return m_start; }
    std::int32_t Size() const { return m_size; }

private:
    bool Inside(std::int64_t i, std::int64_t count) const;

    PmcIdrom* m_image;
    std::int32_t m_area;
    std::int32_t m_start;
    std::int32_t m_size;
};

// EEPROM pins with SDA on bit 0 (read back on the same bit) and SCL on bit 1, which reads the
// value last driven.
class RomI2CDeviceIntf : public I2CDeviceIntf
{
public:
    class I2cRegister : public ShadowRegister
    {
    public:
        I2cRegister(IAddressingSpace& space, std::uint32_t index) : ShadowRegister(space, index, 0)
        {
        }
    };
    class I2cReadRegister : public Register
    {
    public:
        using Register::Register;
    };

    RomI2CDeviceIntf(IAddressingSpace& space, std::uint32_t index);

    void SetScl(bool on) override;
    bool Scl() override;
    void SetSda(bool on) override;
    bool Sda() override;

private:
    I2cRegister m_write;
    I2cReadRegister m_read;
};

// EEPROM pins with drive bits 0 (SDA) and 1 (SCL) and input bits 2 (SDA) and 3 (SCL).
class ModernRomI2CDeviceIntf : public I2CDeviceIntf
{
public:
    class I2cRegister : public ShadowRegister
    {
    public:
        I2cRegister(IAddressingSpace& space, std::uint32_t index) : ShadowRegister(space, index, 0)
        {
        }
    };
    class I2cReadRegister : public Register
    {
    public:
        using Register::Register;
    };

    ModernRomI2CDeviceIntf(IAddressingSpace& space, std::uint32_t index);

    void SetScl(bool on) override;
    bool Scl() override;
    void SetSda(bool on) override;
    bool Sda() override;

private:
    I2cRegister m_write;
    I2cReadRegister m_read;
};

// What a module's device map mixes in to own its identification EEPROM: the pin interface on
// one register of its space and the image on those pins.
class IUsesPmcEeprom
{
public:
    // The first pin form.
    IUsesPmcEeprom(IAddressingSpace& space, std::uint32_t index, std::int32_t secondAreaSize);
    // The modern pin form; the last argument only selects it.
    IUsesPmcEeprom(IAddressingSpace& space, std::uint32_t index, std::int32_t secondAreaSize,
                   int modern);
    virtual ~IUsesPmcEeprom();
    IUsesPmcEeprom(const IUsesPmcEeprom&) = delete;
    IUsesPmcEeprom& operator=(const IUsesPmcEeprom&) = delete;

    PmcIdrom& PmcEeprom() { return *m_image; }
    [[nodiscard]] bool ReadPmcEeprom() { return m_image->Read(); }

private:
    std::unique_ptr<I2CDeviceIntf> m_pins;
    std::unique_ptr<PmcIdrom> m_image;
};

} // namespace Corvane
