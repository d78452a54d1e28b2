/*
 * Declares the board's identity, peripheral, digital I/O and clock-link sub-devices, most of them
 * behind an abstract interface that callers use. Each takes an addressing space and a Record of
 * word offsets whose defaults come from the layout structs, so a board with other offsets needs
 * only another Record. Single-bit accessors go straight to a register, while work that needs
 * logging, delays or a choice of layout is in the source file. The clock link is the only one here
 * with a resolve step, because its driver comes from the requirements object.
 */
#pragma once

#include "board/identity/IdentityLayout.h"
#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "clocks/TimebaseDevice.h"
#include "device/BitManipulator.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace Corvane {

// Versions, board type, PCB revision and bitstream build time of the board logic.
class ITarvoLogicVersionInfo
{
public:
    // The revision, variant, PCB and chip getters depend on which layout the implementation was
    // built with; the word getters return the register contents undecoded.
    virtual std::uint32_t PciLogicRevision() = 0;
    virtual std::uint32_t PciLogicFamily() = 0;
    virtual std::uint32_t LogicRevision() = 0;
    virtual std::uint32_t HardwareVariant() = 0;
    virtual std::uint32_t PcbRevision() = 0;
    virtual std::uint32_t BoardType() = 0;
    virtual std::uint32_t Chip() = 0;
    virtual std::uint32_t LogicSubRevision() = 0;
    virtual std::uint32_t LogicSubRevisionLow() = 0;
    virtual std::uint32_t PciLogicVersionWord() = 0;
    virtual std::uint32_t LogicVersionWord() = 0;
    virtual std::uint32_t LogicSubRevisionWord() = 0;
    virtual std::uint32_t LogicRevisionB() = 0;
    virtual std::uint32_t HardwareVariantByte() = 0;
    virtual std::uint32_t ChipB() = 0;
    virtual std::uint32_t BoardTypeB() = 0;
    virtual std::tm BitstreamTime() = 0;
    virtual std::string BitstreamTimestampText() = 0;
    virtual std::string BitstreamDateText() = 0;
    virtual std::string BitstreamTimeText() = 0;
    virtual ~ITarvoLogicVersionInfo() = default;
};

// Reads four words: three through the logic space and one through the PCI space. The constructor
// chosen fixes the layout for the object's lifetime, and every getter reads its register again.
class TarvoInfo : public ITarvoSubDevice, public ITarvoLogicVersionInfo
{
public:
    struct Record
    {
        // The first three offsets are in the logic space, the last one in the PCI space.
        std::uint32_t logicVersion = IdentityLayout::LogicVersion;
        std::uint32_t bitstreamDate = IdentityLayout::BitstreamDate;
        std::uint32_t subRevision = IdentityLayout::SubRevision;
        std::uint32_t pciLogicVersion = IdentityLayout::PciLogicVersion;
    };

    // The present layout; `dateValid` false makes the build time a fixed placeholder.
    TarvoInfo(IRequires_Nothing& requirements, IAddressingSpace& logic, IAddressingSpace& pci,
              const Record& record, bool dateValid);
    // The older layout of the version words.
    TarvoInfo(IRequires_Nothing& requirements, IAddressingSpace& logic, IAddressingSpace& pci,
              const Record& record);

    // Nothing to reset or configure, since this class only reads.
    void Reset() override {}
    void Configure() override {}

    // A version word as a logic that is not loaded, or has failed, reads it: all zeros or all
    // ones.
    static bool Answers(std::uint32_t versionWord) { return versionWord != 0 && ~versionWord != 0; }

    std::uint32_t PciLogicRevision() override;
    // Bits 16-19 in both layouts, so m_oldLayout is not consulted.
    std::uint32_t PciLogicFamily() override { return IdentityLayout::PciFamily.Get(m_pci.Read()); }
    std::uint32_t LogicRevision() override;
    std::uint32_t HardwareVariant() override;
    std::uint32_t PcbRevision() override;
    // Bits 24-27 in both layouts.
    std::uint32_t BoardType() override { return IdentityLayout::BoardType.Get(m_version.Read()); }
    std::uint32_t Chip() override;
    std::uint32_t LogicSubRevision() override
    {
        return IdentityLayout::SubRevisionHigh.Get(m_subRev.Read());
    }
    std::uint32_t LogicSubRevisionLow() override
    {
        return IdentityLayout::SubRevisionLow.Get(m_subRev.Read());
    }
    std::uint32_t PciLogicVersionWord() override { return m_pci.Read(); }
    std::uint32_t LogicVersionWord() override { return m_version.Read(); }
    std::uint32_t LogicSubRevisionWord() override { return m_subRev.Read(); }
    // Uses the 16-bit field even for the older layout, unlike LogicRevision. With 0x5678 in the
    // low half of an older word this returns 0x5678, where LogicRevision returns 0x678.
    std::uint32_t LogicRevisionB() override
    {
        return IdentityLayout::Revision.Get(m_version.Read());
    }
    // Takes bits 16-23 in either layout. In the present layout this byte also covers the PCB
    // revision: 0x34 is PCB revision 3 and variant 4.
    std::uint32_t HardwareVariantByte() override
    {
        return IdentityLayout::VariantByte.Get(m_version.Read());
    }
    // Follows the layout choice made in Chip, unlike LogicRevisionB.
    std::uint32_t ChipB() override { return Chip(); }
    std::uint32_t BoardTypeB() override { return BoardType(); }
    std::tm BitstreamTime() override;
    std::string BitstreamTimestampText() override;
    std::string BitstreamDateText() override;
    std::string BitstreamTimeText() override;

private:
    // Calendar values: the full year, such as 2021, and months and days as stored in the word,
    // where January is 1.
    struct BuildTime
    {
        int year, month, day, hour, minute, second;
    };
    BuildTime ReadBuildTime();
    // The build time formatted, the current UTC time when the date is not valid, or `bad`
    // when a field is out of range.
    std::string Format(const std::string& format, const std::string& bad);

    ReadOnlyRegister m_version;
    ReadOnlyRegister m_date;
    ReadOnlyRegister m_subRev;
    ReadOnlyRegister m_pci;
    // When false, the date register is not read at all: BitstreamTime gives a fixed date and the
    // text getters give the current UTC time.
    bool m_dateValid;
    // Selects the older fields for revision, variant, PCB revision, chip and PCI revision.
    bool m_oldLayout;
};

// Application reset pulse, two LEDs and the run bit.
class TarvoPeripherals : public ITarvoSubDevice
{
public:
    struct Record
    {
        // One word carries the reset, LED and run bits, which is why a single register serves the
        // whole class.
        std::uint32_t resetNLed = PeripheralsLayout::ResetNLed;
    };

    TarvoPeripherals(IRequires_Nothing& requirements, IAddressingSpace& window,
                     const Record& record);

    void Reset() override {}
    void Configure() override {}

    // Blocks the caller for about two milliseconds.
    void AppReset();
    bool LedBit1() { return m_register.TestBit(PeripheralsLayout::Led1Bit); }
    void SetLedBit1(bool on) { m_register.SetBit(PeripheralsLayout::Led1Bit, on); }
    bool LedBit2() { return m_register.TestBit(PeripheralsLayout::Led2Bit); }
    void SetLedBit2(bool on) { m_register.SetBit(PeripheralsLayout::Led2Bit, on); }
    // These three setters write the same run bit; only the log text differs.
    void SetFmcCarrierRun(bool on) { SetRun("FMC Carrier Run", on); }
    void SetDovuRun(bool on) { SetRun("Dovu Run", on); }
    void SetNubraRun(bool on) { SetRun("Nubra Run", on); }

private:
    void SetRun(const std::string& what, bool on);

    Register m_register;
};

// Access to the port in halves, or by configuration bit number across both halves. Data goes
// through bit manipulators, configuration through whole words or single bits.
class AdvancedDioPortIntf
{
public:
    virtual ~AdvancedDioPortIntf() = default;
    virtual IBitManipulator& DataLow() = 0;
    virtual void SetConfigLow(std::uint32_t value) = 0;
    virtual std::uint32_t ConfigLow() = 0;
    virtual IBitManipulator& DataHigh() = 0;
    virtual void SetConfigHigh(std::uint32_t value) = 0;
    virtual std::uint32_t ConfigHigh() = 0;
    virtual void SetConfigBit(std::uint32_t bit, bool on) = 0;
    virtual bool ConfigBit(std::uint32_t bit) = 0;
};

// 64-bit digital I/O port: two data and two configuration registers.
class TarvoDigitalIo : public ITarvoSubDevice, public AdvancedDioPortIntf
{
public:
    struct Record
    {
        std::uint32_t dataLow = DigitalIoLayout::DataLow;
        std::uint32_t dataHigh = DigitalIoLayout::DataHigh;
        std::uint32_t configLow = DigitalIoLayout::ConfigLow;
        std::uint32_t configHigh = DigitalIoLayout::ConfigHigh;
    };

    TarvoDigitalIo(IRequires_Nothing& requirements, IAddressingSpace& window, const Record& record);

    void Reset() override {}
    void Configure() override {}

    // The returned reference belongs to this object and must not outlive it.
    IBitManipulator& DataLow() override { return m_dataLowBits; }
    void SetConfigLow(std::uint32_t value) override { m_configLow.Write(value); }
    std::uint32_t ConfigLow() override { return m_configLow.Read(); }
    IBitManipulator& DataHigh() override { return m_dataHighBits; }
    void SetConfigHigh(std::uint32_t value) override { m_configHigh.Write(value); }
    std::uint32_t ConfigHigh() override { return m_configHigh.Read(); }
    // Bits 0-31 are in the low register, 32-63 in the high one; others are ignored.
    void SetConfigBit(std::uint32_t bit, bool on) override;
    // Reads false for bit numbers of 64 and above.
    bool ConfigBit(std::uint32_t bit) override;

private:
    Register m_dataLow;
    Register m_dataHigh;
    Register m_configLow;
    Register m_configHigh;
    // Built on the two data registers, so they must stay declared after them: members are
    // constructed in declaration order.
    RegisterBitManipulator m_dataLowBits;
    RegisterBitManipulator m_dataHighBits;
};

// The I2C pins of the board's Si5338 on one logic word: drive levels and input levels.
class SioPll_I2C_Impl : public I2CDeviceIntf
{
public:
    // Keeps a pointer to the register, which must outlive this object.
    explicit SioPll_I2C_Impl(Register& pins) : m_pins(&pins) {}

    void SetScl(bool on) override { m_pins->SetBit(SioPllLayout::SclDriveBit, on); }
    // Reads the input bit, not the bit SetScl writes, so the result is the level on the line and
    // not the level last requested. Sda works the same way.
    bool Scl() override { return m_pins->TestBit(SioPllLayout::SclInBit); }
    void SetSda(bool on) override { m_pins->SetBit(SioPllLayout::SdaDriveBit, on); }
    bool Sda() override { return m_pins->TestBit(SioPllLayout::SdaInBit); }

private:
    Register* m_pins;
};

class ITarvoSioPllControl
{
public:
    // Null until the requirements have been resolved, and afterwards too if the device is
    // disabled. The implementation keeps ownership.
    virtual PllTimebaseDevice* Pll() = 0;
    virtual void SetBit8(bool on) = 0;
    virtual bool Bit8() = 0;
    virtual void SetBit9Inverted(bool on) = 0;
    virtual bool Bit9Inverted() = 0;
    virtual ~ITarvoSioPllControl() = default;
};

// The Si5338's I2C link: the clock driver is created over the link's pins, set up at each reset
// and re-applied at each stream configure.
class TarvoSioPll : public ITarvoSubDevice, public ITarvoSioPllControl
{
public:
    struct Record
    {
        std::uint32_t pins = SioPllLayout::Pins;
    };

    TarvoSioPll(IRequires_SioPll& requirements, IAddressingSpace& window, const Record& record);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override;
    void ConfigureSteps(TimedSteps& steps) override;

    PllTimebaseDevice* Pll() override { return m_pll.get(); }
    void SetBit8(bool on) override { m_register.SetBit(SioPllLayout::Bit8, on); }
    bool Bit8() override { return m_register.TestBit(SioPllLayout::Bit8); }
    // Bit 9 is written and read inverted: passing true clears it, and Bit9Inverted then returns
    // true.
    void SetBit9Inverted(bool on) override { m_register.SetBit(SioPllLayout::Bit9, !on); }
    bool Bit9Inverted() override { return !m_register.TestBit(SioPllLayout::Bit9); }

    SioPll_I2C_Impl& Pins() { return m_pins; }
    I2CDeviceN& Device() { return m_device; }

private:
    // Kept from construction because the driver is requested only later, in ResolveRequirements.
    IRequires_SioPll* m_requirements;
    // The next members form a chain: the pins point to this register, the I2C device points to the
    // pins, and the driver is created over the device. Keep this declaration order, so that each
    // is built after what it uses and destroyed before it. The object must also stay at its
    // address.
    Register m_register;
    SioPll_I2C_Impl m_pins;
    I2CDeviceN m_device;
    std::unique_ptr<PllTimebaseDevice> m_pll;
};

} // namespace Corvane
