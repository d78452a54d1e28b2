#include "support/SoftwareTimer.h"

#include <algorithm>
#include <chrono>

namespace Corvane {

SoftwareTimer::SoftwareTimer(bool skipFirstTick)
    : Thread("SoftwareTimer"), m_skipFirstTick(skipFirstTick)
{
    AbortOnTerminate(OnTimer);
    Start();
}

SoftwareTimer::~SoftwareTimer()
{
    Terminate(true);
}

void SoftwareTimer::Execute()
{
    // While not ticking the thread polls every millisecond, so the first tick follows enabling
    // at once, also when the timer was enabled before this thread first looked.
    bool ticking = false;
    // When the last tick fired, or the timer was enabled.
    auto last = std::chrono::steady_clock::now();
    while (!IsTerminating()) {
        // An interval below 1 ms would spin or never end; it ticks every millisecond.
        const int wait = ticking && m_enabled ? std::max(m_interval.load(), 1) : 1;
        if (Wait(wait) != WaitTimeout)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!ticking || !m_enabled)
            last = now;
        else if (const auto late = now - last - std::chrono::milliseconds(wait); late.count() > 0)
            m_heldNs.fetch_add(std::chrono::nanoseconds(late).count(), std::memory_order_relaxed);
        ticking = m_enabled;
        if (!ticking)
            continue;
        last = now;
        if (m_skipFirstTick) {
            m_skipFirstTick = false;
            continue;
        }
        Tether::NotifyEvent tick;
        OnTimer.Fire(tick);
    }
}

} // namespace Corvane
