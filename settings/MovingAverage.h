#pragma once

#include "support/StopWatch.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// The mean of the last N values fed to it (0 until N values have come), with a stopwatch so
// that it can average the intervals between calls.
class MovingAverage
{
public:
    // A window below 1 averages one value.
    explicit MovingAverage(int window);

    void Reset();
    double Add(double value);
    // Adds the difference to the previous argument.
    double AddDelta(double value);
    // Adds the seconds since the previous call (since stopwatch time 0 for the first).
    double AddInterval();

    int Window() const { return m_window; }

private:
    int m_window;
    std::vector<double> m_values;
    std::uint32_t m_index = 0;
    bool m_filled = false;
    double m_previous = 0;
    double m_sum = 0;
    StopWatch m_stopwatch;
};

} // namespace Corvane
