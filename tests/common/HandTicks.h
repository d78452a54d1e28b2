#pragma once

#include "engine/Provider.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace TestSupport {

// A provider's status ticks given by hand, its own timer unwired: each tick comes a timer
// interval later on a host clock of its own, which the no-data watch reads, however quickly the
// test gives them, so the watch judges each as if it had come on time. The host is held only
// where the test holds it.
class HandTicks
{
public:
    explicit HandTicks(Corvane::Drc_Provider& provider)
        : m_provider(&provider), m_now(std::make_shared<std::atomic<std::int64_t>>(0)),
          m_held(std::make_shared<std::atomic<std::int64_t>>(0))
    {
        provider.StatusTimer().OnTimer.Disconnect();
        provider.SetHostClock([now = m_now] { return now->load(); });
        provider.SetHostHolds([held = m_held] { return held->load(); });
    }
    void operator()(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            Pass(std::chrono::milliseconds(m_provider->StatusTimer().Interval()));
            Tether::NotifyEvent tick;
            m_provider->OnTimer(tick);
        }
    }
    // The host's time goes on without a tick.
    void Pass(std::chrono::nanoseconds time) { m_now->fetch_add(time.count()); }
    // The host is held (its process stopped) for `time`: its time goes on, and the next tick
    // comes that much late.
    void Hold(std::chrono::nanoseconds time)
    {
        Pass(time);
        m_held->fetch_add(time.count());
    }

private:
    Corvane::Drc_Provider* m_provider;
    // Shared with the provider's clocks, which may outlive this object.
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
    std::shared_ptr<std::atomic<std::int64_t>> m_held;
};

} // namespace TestSupport
