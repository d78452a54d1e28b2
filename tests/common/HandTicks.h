#pragma once

#include "engine/Provider.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace TestSupport {

// A provider's status ticks given by hand, its own timer unwired: each tick comes a timer
// interval later on a host clock of its own, which the no-data watch reads, however quickly the
// test gives them, so the watch judges each as if it had come on time.
class HandTicks
{
public:
    explicit HandTicks(Corvane::Drc_Provider& provider)
        : m_provider(&provider), m_now(std::make_shared<std::atomic<std::int64_t>>(0))
    {
        provider.StatusTimer().OnTimer.Disconnect();
        provider.SetHostClock([now = m_now] { return now->load(); });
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

private:
    Corvane::Drc_Provider* m_provider;
    // Shared with the provider's clock, which may outlive this object.
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
};

} // namespace TestSupport
