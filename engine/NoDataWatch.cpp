/*
 * Judges a board's silence by moving a start instant forward and comparing its age with a bound.
 * Start sets both, and each Tick either moves the instant, for data, the end of a wait or a held
 * host, or tests its age. BoundTicks works out a bound in ticks, while Start takes nanoseconds.
 */
#include "engine/NoDataWatch.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

unsigned NoDataWatch::BoundTicks(double packetSeconds, int tickMs, double floorSeconds,
                                 double askedSeconds)
{
    const auto known = [](double seconds) { return std::isfinite(seconds) && seconds > 0.0; };
    const double perPackets = known(packetSeconds) ? PacketPeriods * packetSeconds : 0.0;
    // With 2 s packets, a 5 s floor, 1 s asked and 100 ms ticks this is 1 + max(5, 8) = 9 s, so 90
    // ticks.
    const double seconds =
        (known(askedSeconds) ? askedSeconds : 0.0) + std::max(floorSeconds, perPackets);
    const double ticks = std::ceil(seconds * 1000.0 / std::max(tickMs, 1));
    // Capped while still a double, because converting a value beyond unsigned's range is
    // undefined.
    return ticks >= MaxTicks ? MaxTicks : std::max(static_cast<unsigned>(ticks), 1u);
}

void NoDataWatch::Start(std::int64_t boundNs, std::int64_t nowNs, std::int64_t tickNs)
{
    m_tick = std::max<std::int64_t>(tickNs, 1);
    m_running = true;
    m_hadData = false;
    m_since = Since::Start;
    m_waiting = false;
    m_said = false;
    m_bound = std::max<std::int64_t>(boundNs, 1);
    m_quietFrom = nowNs;
    m_received = 0;
}

NoDataWatch::Verdict NoDataWatch::Tick(std::int64_t nowNs, std::uint64_t received, bool heldBack,
                                       bool waiting, std::int64_t hostHeldNs)
{
    if (!m_running)
        return Verdict::None;
    const bool released = m_waiting && !waiting;
    m_waiting = waiting;
    const bool data = received != m_received;
    if (data || heldBack) {
        m_received = received;
        m_hadData = m_hadData || data;
        m_since = Since::Data;
        m_quietFrom = nowNs;
        return Verdict::None;
    }
    // The tick that ends a wait is no silent one: the bound counts from it.
    if (released) {
        m_since = Since::Release;
        m_quietFrom = nowNs;
        return Verdict::None;
    }
    // The receive path did not run while the host was held: the board's packets of that time
    // have a tick to come in.
    if (hostHeldNs > m_tick) {
        // The cap at nowNs keeps the silence from turning negative.
        m_quietFrom = std::min(m_quietFrom + hostHeldNs, nowNs);
        return Verdict::None;
    }
    if (nowNs - m_quietFrom < m_bound)
        return Verdict::None;
    if (!waiting) {
        m_running = false;
        return Verdict::GiveUp;
    }
    // The watch stays running, so silence after a later release can still end in GiveUp.
    if (m_said)
        return Verdict::None;
    m_said = true;
    return Verdict::Waits;
}

} // namespace Corvane
