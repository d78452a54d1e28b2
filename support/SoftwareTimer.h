#pragma once

#include "support/EventHandler.h"
#include "support/Thread.h"

#include <atomic>

namespace Corvane {

// Fires OnTimer every interval while enabled. The ticks are handed to the GUI thread and the
// timer goes on at once; ticks the GUI thread has not handled yet are all delivered, in order.
// While disabled the thread looks every millisecond for enabling and termination.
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

    Tether::ThunkedEventHandler<Tether::NotifyEvent> OnTimer;

protected:
    void Execute() override;

private:
    std::atomic<int> m_interval{1000};
    std::atomic<bool> m_enabled{false};
    bool m_skipFirstTick; // touched by the timer thread only after construction
};

} // namespace Corvane
