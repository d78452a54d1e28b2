/*
 * Keeps a block of register words that host accesses and test calls share under one lock. Most
 * writes only store their value. The DDS control word also acts on rising bits, and the SPI
 * control word also records a transfer and starts a countdown that reads of that same word run
 * down.
 */
#include "sim/k7/IrigModel.h"

namespace Sim {

using L = Corvane::IrigLayout;

std::uint32_t IrigModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    if (index >= L::Words)
        return 0;
    if (index == L::DdsSpi) {
        // Idle is judged before the count drops, so with a busy count of 2 the next two reads
        // report busy and the third idle.
        const bool idle = !m_neverIdle && m_busy == 0;
        if (m_busy > 0)
            --m_busy;
        return (m_words[index] & ~(1u << L::SpiIdleBit)) | (idle ? 1u << L::SpiIdleBit : 0u);
    }
    return m_words[index];
}

void IrigModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::Date:
        return; // decoded from the IRIG signal
    case L::DdsControl: {
        // Compared with the stored word before it is replaced: a bit held high acts once, and must
        // be written low before it can act again.
        const std::uint32_t rising = value & ~m_words[index];
        if (rising & (1u << L::DdsResetBit))
            ++m_resets;
        if (rising & (1u << L::CountLoadBit))
            m_loadedCount = L::DesiredCountField.Get(m_words[L::DesiredCount]);
        const std::uint32_t flag = 1u << L::DdsFlagBit;
        // The flag bit belongs to SetDdsFlag, so a host write keeps its present state.
        m_words[index] = (value & ~flag) | (m_words[index] & flag);
        return;
    }
    case L::DdsSpi:
        m_words[index] = value & ~(1u << L::SpiIdleBit);
        // A transfer with the read bit set is neither recorded nor counted for faults, but it
        // still makes the engine busy.
        if (!((value >> L::SpiReadBit) & 1u)) {
            if (m_faults.NextWrite() != BusFault::None) {
                m_neverIdle = true;
                break;
            }
            // The data word is taken at this moment, so the host has to write it before the
            // control word.
            m_transfers.push_back({L::SpiAddress.Get(value), m_words[L::DdsSpiData]});
        }
        m_busy = m_busyReads;
        return;
    default:
        if (index < L::Words)
            m_words[index] = value;
    }
}

void IrigModel::SetTime(int seconds, int minutes, int hours, int day, bool valid)
{
    const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    std::lock_guard hold(m_lock);
    // Each decimal digit has its own field: day 123 gives units 3, tens 12 % 10 = 2 and hundreds
    // 1. Bit 0 set marks the time as not valid.
    m_words[L::Date] = (valid ? 0u : 1u) | L::SecondsUnits.Put(u(seconds % 10)) |
                       L::SecondsTens.Put(u(seconds / 10)) | L::MinutesUnits.Put(u(minutes % 10)) |
                       L::MinutesTens.Put(u(minutes / 10)) | L::HoursUnits.Put(u(hours % 10)) |
                       L::HoursTens.Put(u(hours / 10)) | L::DayUnits.Put(u(day % 10)) |
                       L::DayTens.Put(u(day / 10 % 10)) | L::DayHundreds.Put(u(day / 100));
}

void IrigModel::SetDdsFlag(bool on)
{
    std::lock_guard hold(m_lock);
    const std::uint32_t flag = 1u << L::DdsFlagBit;
    m_words[L::DdsControl] = on ? m_words[L::DdsControl] | flag : m_words[L::DdsControl] & ~flag;
}

void IrigModel::SetNeverIdle(bool on)
{
    std::lock_guard hold(m_lock);
    m_neverIdle = on;
}

std::vector<IrigModel::Transfer> IrigModel::Transfers() const
{
    std::lock_guard hold(m_lock);
    return m_transfers;
}

std::uint32_t IrigModel::DdsResets() const
{
    std::lock_guard hold(m_lock);
    return m_resets;
}

std::uint32_t IrigModel::LoadedCount() const
{
    std::lock_guard hold(m_lock);
    return m_loadedCount;
}

bool IrigModel::Running() const
{
    std::lock_guard hold(m_lock);
    return (m_words[L::DdsControl] >> L::RunEnableBit) & 1u;
}

std::uint32_t IrigModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index < L::Words ? m_words[index] : 0;
}

} // namespace Sim
