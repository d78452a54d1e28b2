#include "support/SoftwareTimer.h"

#include <algorithm>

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
    while (!IsTerminating()) {
        // An interval below 1 ms would spin or never end; it ticks every millisecond.
        const int wait = ticking && m_enabled ? std::max(m_interval.load(), 1) : 1;
        if (Wait(wait) != WaitTimeout)
            continue;
        ticking = m_enabled;
        if (!ticking)
            continue;
        if (m_skipFirstTick) {
            m_skipFirstTick = false;
            continue;
        }
        Tether::NotifyEvent tick;
        OnTimer.Fire(tick);
    }
}

} // namespace Corvane
