/*
 * Keeps an FMC site's state words in one array and works out the two power-good bits of the
 * control/status word afresh on each read, from countdowns the setters load. Every access takes
 * the same mutex, so reads that count down and setters cannot interleave.
 */
#include "sim/fmc/FmcInformationModel.h"

namespace Sim {

// With `left` at 2 the first call leaves 1 and answers false, the second leaves 0 and answers
// true, and later calls stay true.
bool FmcInformationModel::Due(int& left)
{
    if (left == Never)
        return false;
    if (left > 0)
        --left;
    return left == 0;
}

std::uint32_t FmcInformationModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_mutex);
    if (index >= Words)
        return 0;
    if (index != ControlStatus)
        return m_words[index];
    ++m_statusReads;
    // Both bits are masked out first, so a value the driver stored there cannot pass for a power
    // state.
    std::uint32_t word = m_words[index] & ~(1u << L::PowerGoodLow | 1u << L::VadjPowerGood);
    // The read that makes a signal due already shows it.
    if (!Due(m_powerGoodLeft))
        word |= 1u << L::PowerGoodLow;
    if (Due(m_vadjGoodLeft))
        word |= 1u << L::VadjPowerGood;
    return word;
}

void FmcInformationModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    // The counters are the last words, so this one bound keeps stores off them and inside the
    // array.
    if (index < FirstClockStatus)
        m_words[index] = value;
}

void FmcInformationModel::SetPowerGoodAfterReads(int reads)
{
    std::lock_guard hold(m_mutex);
    m_powerGoodLeft = reads;
}

void FmcInformationModel::SetVadjGoodAfterReads(int reads)
{
    std::lock_guard hold(m_mutex);
    m_vadjGoodLeft = reads;
}

void FmcInformationModel::SetClockCount(std::size_t counter, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (counter < L::ClockStatusRegisters)
        m_words[FirstClockStatus + counter] = value;
}

// Hands out the stored word without counting a read, so the power-good bits appear here as
// written, not as Read() shows them.
std::uint32_t FmcInformationModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_mutex);
    return index < Words ? m_words[index] : 0;
}

int FmcInformationModel::ControlStatusReads() const
{
    std::lock_guard hold(m_mutex);
    return m_statusReads;
}

} // namespace Sim
