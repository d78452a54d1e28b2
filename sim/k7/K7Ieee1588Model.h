#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"
#include "sim/k7/K7UartModel.h"
#include "timing/k7/K7Ieee1588Layout.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// The IEEE-1588 time module block: control word with enable, PLL reset and lock, a 64-bit time
// value, general words, the module's EEPROM (24Cxx, address 0x50) on the I2C pins of word 4 and
// the serial line's UART on words 5-7.
class K7Ieee1588Model final : public BlockModel
{
public:
    enum class Pll { Locked, LocksAfterReset, NeverLocks };

    explicit K7Ieee1588Model(Pll pll = Pll::Locked);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetTime(std::uint64_t value);
    bool Enabled() const;
    std::uint32_t PllResets() const;
    I2CEepromSlave& Eeprom() { return m_eeprom; }
    // The EEPROM's I2C transfers, to fail one at a time.
    TransferFaults& EepromFaults() { return m_bus.Slaves().Faults(); }
    K7UartModel& Uart() { return m_uart; }

private:
    mutable std::mutex m_lock;
    Pll m_pll;
    bool m_locked;
    std::array<std::uint32_t, Corvane::K7Ieee1588Layout::Words> m_words{};
    std::uint32_t m_resets = 0;
    I2CBusModel m_bus;
    I2CEepromSlave m_eeprom;
    K7UartModel m_uart;
};

} // namespace Sim
