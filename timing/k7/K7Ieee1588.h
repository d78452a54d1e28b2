#pragma once

#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "timing/k7/K7Ieee1588Layout.h"
#include "timing/k7/K7Uart.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace Corvane {

// An IEEE-1588 time module on Kintex-7 logic: enable, PLL reset and lock, a 64-bit time value, a
// serial line and the module's EEPROM on I2C pins. Every operation but InitIeee1588 does nothing
// (reads give 0) while the part is disabled.
class K7Ieee1588 final : public ITarvoSubDevice
{
public:
    using Layout = K7Ieee1588Layout;
    using Record = std::array<std::uint32_t, Layout::Words>;
    static constexpr Record DefaultRecord{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    K7Ieee1588(IRequires_Nothing& owner, IAddressingSpace& space,
               const Record& record = DefaultRecord);
    ~K7Ieee1588() override;

    // When enabled: 115200 baud on the serial line.
    void Reset() override;
    void Configure() override {}

    // Checks the PLL lock, resets the PLL once when unlocked, and enables the module.
    void InitIeee1588();
    void ResetPll();
    void SetEnable(bool on);
    bool PllLocked() { return Bit(Layout::PllLockedBit); }
    bool ControlBit12() { return Bit(Layout::ControlBit12); }
    bool ControlBit13() { return Bit(Layout::ControlBit13); }
    bool ControlBit14() { return Bit(Layout::ControlBit14); }
    // High word, low word, high word again (and the low word again after a carry).
    std::uint64_t ReadCounter64();
    // Words 1 to 9; any other number reaches the control word.
    std::uint32_t ReadRegister(std::uint32_t n);
    void WriteRegister(std::uint32_t n, std::uint32_t value);
    // nullopt, with a line when it was not acknowledged, while disabled or when the EEPROM
    // did not answer.
    std::optional<std::uint8_t> ReadEeprom(std::uint32_t address);
    void WriteEeprom(std::uint32_t address, std::uint8_t byte);

    K7UartPart& Uart() { return m_uart; }

private:
    class Pins;
    bool Bit(int bit) { return Enabled() && m_registers[Layout::Control]->TestBit(bit); }
    Register& ByNumber(std::uint32_t n);

    [[maybe_unused]] IRequires_Nothing* m_owner;
    std::array<std::unique_ptr<Register>, Layout::Words> m_registers;
    K7UartPart m_uart;
    std::unique_ptr<Pins> m_pins;
    std::unique_ptr<I2CDevice> m_eeprom;
};

} // namespace Corvane
