/*
 * Routes each register access by its index. The I2C word goes to the bus model with the EEPROM on
 * it, the UART range goes to the UART model, and the rest is a word array under this class's own
 * lock. The PLL lock state is kept apart from the array and merged in when the control word is
 * read.
 */
#include "sim/k7/K7Ieee1588Model.h"

namespace Sim {

using L = Corvane::K7Ieee1588Layout;

namespace {
I2CBusModel::Pins BusPins()
{
    I2CBusModel::Pins pins;
    // The bus model sees a single word, numbered 0, which is why Read and Write pass it 0 and not
    // the block's index.
    pins.word = 0;
    pins.sclDrive = L::SclOut;
    pins.sdaDrive = L::SdaOut;
    pins.sclIn = L::SclIn;
    pins.sdaIn = L::SdaIn;
    return pins;
}
} // namespace

K7Ieee1588Model::K7Ieee1588Model(Pll pll)
    : m_pll(pll), m_locked(pll == Pll::Locked), m_bus(BusPins())
{
    // Attached in the body because m_eeprom is declared after m_bus and is not yet constructed
    // while m_bus is initialised.
    m_bus.Attach(0x50, m_eeprom);
}

std::uint32_t K7Ieee1588Model::Read(std::uint32_t index)
{
    if (index == L::I2C)
        return m_bus.Read(0);
    if (index >= L::Uart && index < L::Uart + Corvane::K7UartLayout::Words)
        return m_uart.Read(index - L::Uart);
    std::lock_guard hold(m_lock);
    if (index == L::Control)
        return (m_words[index] & ~(1u << L::PllLockedBit)) |
               (m_locked ? 1u << L::PllLockedBit : 0u);
    return index < L::Words ? m_words[index] : 0;
}

void K7Ieee1588Model::Write(std::uint32_t index, std::uint32_t value)
{
    if (index == L::I2C)
        return m_bus.Write(0, value);
    if (index >= L::Uart && index < L::Uart + Corvane::K7UartLayout::Words)
        return m_uart.Write(index - L::Uart, value);
    std::lock_guard hold(m_lock);
    // The time words ignore host writes; SetTime is what changes them.
    if (index >= L::Words || index == L::TimeLow || index == L::TimeHigh)
        return;
    if (index == L::Control) {
        const std::uint32_t reset = 1u << L::PllResetBit;
        // Only a rising reset bit counts. LocksAfterReset starts unlocked and locks at the first
        // such edge, while NeverLocks stays unlocked however often it is reset.
        if ((value & reset) && !(m_words[index] & reset)) {
            ++m_resets;
            m_locked = m_pll != Pll::NeverLocks;
        }
    }
    m_words[index] = value;
}

void K7Ieee1588Model::SetTime(std::uint64_t value)
{
    std::lock_guard hold(m_lock);
    m_words[L::TimeLow] = static_cast<std::uint32_t>(value);
    m_words[L::TimeHigh] = static_cast<std::uint32_t>(value >> 32);
}

bool K7Ieee1588Model::Enabled() const
{
    std::lock_guard hold(m_lock);
    return (m_words[L::Control] >> L::EnableBit) & 1u;
}

std::uint32_t K7Ieee1588Model::PllResets() const
{
    std::lock_guard hold(m_lock);
    return m_resets;
}

} // namespace Sim
