#pragma once

#include "support/TimeSource.h"

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace TestSupport {

// Installed for its lifetime: sleeps and timer delays take no time and are remembered in order,
// each in a list of its own; the clock and busy waits stay real, so threads that poll or spin
// still see time pass.
class RecordedSleeps final : public Corvane::ITimeSource
{
public:
    std::int64_t NowNs() override { return m_real.NowNs(); }
    void DelayUs(int microseconds) override { m_real.DelayUs(microseconds); }
    void SleepMs(int milliseconds) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(milliseconds);
        }
        std::this_thread::yield();
    }
    int TimerMs(int milliseconds) override
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back(milliseconds);
        return m_timers.size() == m_hold ? HeldMs : 0;
    }
    // The timer started `count`-th from now on (1 the next) waits a minute, so that a sequence
    // stands still at it.
    void HoldTimer(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_hold = m_timers.size() + count;
    }
    static constexpr int HeldMs = 60'000;

    std::vector<int> Taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::vector<int> Timers() const
    {
        std::lock_guard lock(m_mutex);
        return m_timers;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
        m_timers.clear();
        m_hold = 0;
    }

private:
    Corvane::SystemTimeSource m_real;
    mutable std::mutex m_mutex; // guards m_sleeps and m_timers
    std::vector<int> m_sleeps;
    std::vector<int> m_timers;
    std::size_t m_hold = 0; // the held timer's number, counted from 1; 0 none
    Corvane::ScopedTimeSource m_scope{*this};
};

} // namespace TestSupport
