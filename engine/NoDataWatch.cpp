#include "engine/NoDataWatch.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

unsigned NoDataWatch::BoundTicks(double packetSeconds, int tickMs, double floorSeconds,
                                 double askedSeconds)
{
    const auto known = [](double seconds) { return std::isfinite(seconds) && seconds > 0.0; };
    const double perPackets = known(packetSeconds) ? PacketPeriods * packetSeconds : 0.0;
    const double seconds =
        (known(askedSeconds) ? askedSeconds : 0.0) + std::max(floorSeconds, perPackets);
    const double ticks = std::ceil(seconds * 1000.0 / std::max(tickMs, 1));
    return ticks >= MaxTicks ? MaxTicks : std::max(static_cast<unsigned>(ticks), 1u);
}

void NoDataWatch::Start(unsigned boundTicks)
{
    m_running = true;
    m_hadData = false;
    m_since = Since::Start;
    m_waiting = false;
    m_said = false;
    m_bound = std::max(boundTicks, 1u);
    m_idle = 0;
    m_received = 0;
}

NoDataWatch::Verdict NoDataWatch::Tick(std::uint64_t received, bool waiting)
{
    if (!m_running)
        return Verdict::None;
    const bool released = m_waiting && !waiting;
    m_waiting = waiting;
    if (received != m_received) {
        m_received = received;
        m_hadData = true;
        m_since = Since::Data;
        m_idle = 0;
        return Verdict::None;
    }
    // The tick that ends a wait is no idle tick: the bound counts from the next one.
    if (released) {
        m_since = Since::Release;
        m_idle = 0;
        return Verdict::None;
    }
    if (++m_idle < m_bound)
        return Verdict::None;
    if (!waiting) {
        m_running = false;
        return Verdict::GiveUp;
    }
    if (m_said)
        return Verdict::None;
    m_said = true;
    return Verdict::Waits;
}

} // namespace Corvane
