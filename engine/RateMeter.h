#pragma once

#include "support/StopWatch.h"

namespace Corvane {

// The rate of a packet flow in MB/s over each status tick: the bytes taken since the previous
// tick over the wall time since it. A tick that no packet reached reads 0, so a flow that stops
// shows so at the next tick but one at the latest; packets handed over together count alike,
// however close their arrivals lie.
class RateMeter
{
public:
    RateMeter() { Reset(); }

    void Add(double bytes) { m_bytes += bytes; }

    // The rate since the previous tick, or since the reset for the first one; the next span
    // starts now.
    double Tick()
    {
        const double now = m_clock.Now();
        const double span = now - m_spanStart;
        const double rate = m_bytes > 0 && span > 0 ? m_bytes / (span * 1e6) : 0.0;
        m_spanStart = now;
        m_bytes = 0;
        return rate;
    }

    // Forgets what was taken; the first span starts now.
    void Reset()
    {
        m_spanStart = m_clock.Now();
        m_bytes = 0;
    }

private:
    StopWatch m_clock;
    double m_spanStart = 0;
    double m_bytes = 0;
};

} // namespace Corvane
