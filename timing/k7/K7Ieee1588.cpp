/*
 * Operates a time module through ten register words and reaches its EEPROM by switching I2C pins
 * in one of them. InitIeee1588 brings the module up: it needs a locked PLL, tries one reset if
 * there is no lock, and then sets the enable bit. That bit is separate from Enabled(), which the
 * other operations check before they touch a register.
 */
#include "timing/k7/K7Ieee1588.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"
#include "timing/SplitCounter.h"

namespace Corvane {

using L = K7Ieee1588Layout;

// SetScl bit 1, Scl bit 4, SetSda bit 0, Sda bit 2.
class K7Ieee1588::Pins final : public I2CDeviceIntf
{
public:
    explicit Pins(Register& reg) : m_register(&reg) {}
    void SetScl(bool on) override { m_register->SetBit(L::SclOut, on); }
    bool Scl() override { return m_register->TestBit(L::SclIn); }
    void SetSda(bool on) override { m_register->SetBit(L::SdaOut, on); }
    bool Sda() override { return m_register->TestBit(L::SdaIn); }

private:
    Register* m_register;
};

K7Ieee1588::K7Ieee1588(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record)
    : m_owner(&owner), m_uart(space, {record[L::Uart], record[L::Uart + 1], record[L::Uart + 2]})
{
    // The pins point to a register and the I2C device points to the pins, so they are built in
    // this order; the members are destroyed in the opposite one.
    for (std::uint32_t n = 0; n < L::Words; ++n)
        m_registers[n] = std::make_unique<Register>(space, record[n]);
    m_pins = std::make_unique<Pins>(*m_registers[L::I2C]);
    m_eeprom = std::make_unique<I2CDevice>(m_pins.get(), L::EepromAddressByte);
}

K7Ieee1588::~K7Ieee1588() = default;

void K7Ieee1588::Reset()
{
    if (Enabled())
        m_uart.SetBaudIncrement(603);
}

void K7Ieee1588::InitIeee1588()
{
    Log().Log("K7Ieee1588::InitIeee1588()");
    if (!Enabled() || !PllLocked()) {
        Log().Log("...PLL not locked, reset");
        ResetPll();
        SleepMs(5);
        // PllLocked is also false for a disabled part and ResetPll then does nothing, so such a
        // part waits 5 ms and ends here with the error logged.
        if (!Enabled() || !PllLocked()) {
            Log().Log("ERROR: PLL still not locked");
            return;
        }
    }
    Log().Log("IEEE Enabled...");
    SetEnable(true);
}

void K7Ieee1588::ResetPll()
{
    if (!Enabled())
        return;
    Register& control = *m_registers[L::Control];
    control.SetBit(L::PllResetBit, false);
    control.SetBit(L::PllResetBit, true);
    control.SetBit(L::PllResetBit, false);
}

void K7Ieee1588::SetEnable(bool on)
{
    if (Enabled())
        m_registers[L::Control]->SetBit(L::EnableBit, on);
}

std::uint64_t K7Ieee1588::ReadCounter64()
{
    if (!Enabled())
        return 0;
    // Register reads always give a word.
    const auto word = [this](std::size_t index) {
        return [this, index] { return std::optional<std::uint32_t>(m_registers[index]->Read()); };
    };
    // A carry can fall between the two words: just after 0x1FFFFFFFF, an old high word of 1 joined
    // with a new low word of 0 would give 0x100000000 instead of 0x200000000. The second look at
    // the high word catches this.
    return *ReadSplitCounter(word(L::TimeHigh), word(L::TimeLow));
}

Register& K7Ieee1588::ByNumber(std::uint32_t n)
{
    // Number 0 and numbers from 10 up land on the control word, so a write with number 12 can
    // change the enable and PLL reset bits.
    return *m_registers[n >= 1 && n < L::Words ? n : L::Control];
}

std::uint32_t K7Ieee1588::ReadRegister(std::uint32_t n)
{
    return Enabled() ? ByNumber(n).Read() : 0;
}

void K7Ieee1588::WriteRegister(std::uint32_t n, std::uint32_t value)
{
    if (Enabled())
        ByNumber(n).Write(value);
}

std::optional<std::uint8_t> K7Ieee1588::ReadEeprom(std::uint32_t address)
{
    if (!Enabled())
        return std::nullopt;
    m_registers[L::I2C]->SetBit(L::BusEnable, true);
    std::uint8_t byte = 0;
    const bool read = m_eeprom->TryReadEepromByte(address, byte);
    // The bus is switched off before the result is looked at, so a failed read does not leave it
    // enabled.
    m_registers[L::I2C]->SetBit(L::BusEnable, false);
    if (!read) {
        Log().Log("K7Ieee1588: EEPROM byte 0x" + Hex(address) + " not read");
        return std::nullopt;
    }
    return byte;
}

void K7Ieee1588::WriteEeprom(std::uint32_t address, std::uint8_t byte)
{
    if (!Enabled())
        return;
    m_registers[L::I2C]->SetBit(L::BusEnable, true);
    m_eeprom->WriteEepromByte(address, byte);
    m_registers[L::I2C]->SetBit(L::BusEnable, false);
}

} // namespace Corvane
