#pragma once

#include "support/EventHandler.h"
#include "support/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Corvane {

// Fires OnTimer every interval while enabled. The ticks are handed to the GUI thread and the
// timer goes on at once; ticks the GUI thread has not handled yet are all delivered, in order.
// While disabled the thread looks every millisecond for enabling and termination. While enabled
// it waits for each tick in slices of HoldSliceMs at most: a slice that ends more than
// HoldSlackMs later than planned counts its delay beyond that as held (the timer's own thread did
// not run: the process was stopped, or the thread starved or kept in a hand-off), so a hold is
// measured to within a slice and the slack, and the few milliseconds a loaded machine delays a
// thread are none. A hold fires one tick, not the ticks it missed.
class SoftwareTimer : public Thread
{
public:
    static constexpr int HoldSliceMs = 20;
    static constexpr int HoldSlackMs = 20;

    // With `skipFirstTick`, the first tick after construction is swallowed.
    explicit SoftwareTimer(bool skipFirstTick = false);
    ~SoftwareTimer() override;

    void SetInterval(int ms) { m_interval = ms; }
    int Interval() const { return m_interval; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // Nanoseconds the timer's thread was held while enabled, summed since construction, up to
    // now: a slice still waited for that is overdue counts its delay so far. Never less than an
    // earlier reading. Any thread.
    std::int64_t HeldNs() const;

    Tether::ThunkedEventHandler<Tether::NotifyEvent> OnTimer;

protected:
    void Execute() override;

private:
    std::atomic<int> m_interval{1000};
    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_holdLock; // guards the two below
    std::int64_t m_heldNs = 0;
    // The steady clock's time the slice waited for ends; 0 while none is.
    std::int64_t m_dueNs = 0;
    bool m_skipFirstTick; // touched by the timer thread only after construction
};

} // namespace Corvane
