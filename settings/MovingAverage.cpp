/*
 * Keeps a ring buffer and a running sum, so each added value costs the same for any window.
 * AddDelta and AddInterval feed differences into Add and share m_previous, so mixing them on one
 * object mixes their reference points.
 */
#include "settings/MovingAverage.h"

#include <algorithm>

namespace Corvane {

MovingAverage::MovingAverage(int window)
    : m_window(std::max(window, 1)), m_values(static_cast<std::size_t>(m_window), 0.0)
{
}

void MovingAverage::Reset()
{
    std::fill(m_values.begin(), m_values.end(), 0.0);
    m_index = 0;
    m_filled = false;
    m_previous = 0;
    m_sum = 0;
}

double MovingAverage::Add(double value)
{
    m_sum = m_sum - m_values[m_index] + value;
    m_values[m_index] = value;
    // With a window of 3, the third call wraps and returns the first mean.
    if (++m_index == m_values.size()) {
        m_index = 0;
        m_filled = true;
        return m_sum / m_window;
    }
    return m_filled ? m_sum / m_window : 0;
}

double MovingAverage::AddDelta(double value)
{
    const double mean = Add(value - m_previous);
    m_previous = value;
    return mean;
}

double MovingAverage::AddInterval()
{
    const double now = m_stopwatch.Now();
    const double mean = Add(now - m_previous);
    m_previous = now;
    return mean;
}

} // namespace Corvane
