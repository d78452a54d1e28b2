#pragma once

#include "settings/MovingAverage.h"
#include "support/StopWatch.h"

namespace Corvane {

// The rate of a packet flow in MB/s over wall time: the bytes taken in slices of at least
// `SliceSeconds`, averaged over the last six slices. Packets handed over together arrive
// microseconds apart, so a mean over the intervals between packets would read their hand-off
// as the board's pace.
class RateMeter
{
public:
    static constexpr double SliceSeconds = 0.1;

    // Counts a packet of `bytes`; returns the rate, which changes as a slice ends (0 until six
    // slices have ended). The first packet after a reset starts the first slice.
    double Add(double bytes)
    {
        const double now = m_clock.Now();
        if (!m_started) {
            m_started = true;
            m_sliceStart = now;
            return m_rate;
        }
        m_bytes += bytes;
        const double slice = now - m_sliceStart;
        if (slice >= SliceSeconds) {
            const double interval = m_intervals.Add(slice);
            const double size = m_sizes.Add(m_bytes);
            m_rate = interval == 0.0 ? 0.0 : size / (interval * 1e6);
            m_bytes = 0;
            m_sliceStart = now;
        }
        return m_rate;
    }

    void Reset()
    {
        m_intervals.Reset();
        m_sizes.Reset();
        m_started = false;
        m_bytes = 0;
        m_rate = 0;
    }

private:
    StopWatch m_clock;
    MovingAverage m_intervals{6};
    MovingAverage m_sizes{6};
    bool m_started = false;
    double m_sliceStart = 0;
    double m_bytes = 0;
    double m_rate = 0;
};

} // namespace Corvane
