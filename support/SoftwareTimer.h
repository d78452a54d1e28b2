#pragma once

#include "support/EventHandler.h"
#include "support/Thread.h"

#include <atomic>
#include <cstdint>

namespace Corvane {

// Fires OnTimer every interval while enabled. The ticks are handed to the GUI thread and the
// timer goes on at once; ticks the GUI thread has not handled yet are all delivered, in order.
// While disabled the thread looks every millisecond for enabling and termination. A tick that
// comes later than its interval after the last one counts the delay as held: the timer's own
// thread did not run (the process was stopped, or the thread starved or kept in a hand-off). A
// hold fires one tick, not the ticks it missed.
class SoftwareTimer : public Thread
{
public:
    // With `skipFirstTick`, the first tick after construction is swallowed.
    explicit SoftwareTimer(bool skipFirstTick = false);
    ~SoftwareTimer() override;

    void SetInterval(int ms) { m_interval = ms; }
    int Interval() const { return m_interval; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // Nanoseconds by which ticks came later than their interval after the tick before them,
    // summed since construction; a tick at enabling counts none. Any thread.
    std::int64_t HeldNs() const { return m_heldNs.load(std::memory_order_relaxed); }

    Tether::ThunkedEventHandler<Tether::NotifyEvent> OnTimer;

protected:
    void Execute() override;

private:
    std::atomic<int> m_interval{1000};
    std::atomic<bool> m_enabled{false};
    std::atomic<std::int64_t> m_heldNs{0};
    bool m_skipFirstTick; // touched by the timer thread only after construction
};

} // namespace Corvane
