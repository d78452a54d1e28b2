#include "support/SoftwareTimer.h"

#include <algorithm>
#include <chrono>

namespace Corvane {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Ns(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

constexpr std::int64_t SlackNs = std::int64_t{SoftwareTimer::HoldSlackMs} * 1'000'000;

} // namespace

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

std::int64_t SoftwareTimer::HeldNs() const
{
    std::lock_guard hold(m_holdLock);
    if (m_dueNs == 0)
        return m_heldNs;
    const std::int64_t late = Ns(Clock::now()) - m_dueNs;
    return m_heldNs + std::max<std::int64_t>(late - SlackNs, 0);
}

void SoftwareTimer::Execute()
{
    using std::chrono::milliseconds;
    // While not ticking the thread polls every millisecond, so the first tick follows enabling
    // at once, also when the timer was enabled before this thread first looked.
    bool ticking = false;
    // When the last tick fired, or the timer was enabled; when the thread last looked.
    auto last = Clock::now();
    auto looked = last;
    while (!IsTerminating()) {
        const bool on = ticking && m_enabled;
        const auto interval = milliseconds(on ? std::max(m_interval.load(), 1) : 1);
        // A slice is planned from the last look, so time spent handing a tick over counts too.
        const auto due =
            on ? std::min(last + interval, looked + milliseconds(HoldSliceMs)) : looked + interval;
        if (on) {
            std::lock_guard hold(m_holdLock);
            m_dueNs = Ns(due);
        }
        const auto left = std::chrono::ceil<milliseconds>(due - Clock::now()).count();
        if (Wait(static_cast<int>(std::max<std::int64_t>(left, 0))) != WaitTimeout)
            continue;
        const auto now = Clock::now();
        looked = now;
        if (on) {
            std::lock_guard hold(m_holdLock);
            m_heldNs += std::max<std::int64_t>(Ns(now) - m_dueNs - SlackNs, 0);
            m_dueNs = 0;
        }
        const bool enabled = m_enabled;
        if (!ticking || !enabled) {
            ticking = enabled;
            last = now;
            if (!ticking)
                continue;
        } else if (now < last + interval) {
            continue;
        }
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
