/*
 * Reads the platform's performance counter and measures nested intervals. Now, Stop, Elapsed and
 * Delay go through TimeSource, while the frequency cell filled at construction serves
 * TicksPerMicrosecond alone. Start pushes a time that Stop pops, so each Stop pairs with the
 * newest open Start.
 */
#include "support/StopWatch.h"

#include "platform/Os.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"

namespace Corvane {

bool QueryPerformanceFrequency(std::uint64_t* frequency)
{
    // A negative result cast to unsigned would pass for a huge frequency, so it becomes 0 and is
    // reported as false.
    const auto value = Platform::PerformanceFrequency();
    *frequency = value > 0 ? static_cast<std::uint64_t>(value) : 0;
    return *frequency != 0;
}

bool QueryPerformanceCounter(std::uint64_t* counter)
{
    *counter = static_cast<std::uint64_t>(Platform::PerformanceCounter());
    return true;
}

void FillPerformanceFrequency(std::uint64_t* cell)
{
    QueryPerformanceFrequency(cell);
    if (*cell == 0)
        throw OstrelException("Performance timer unavailable!");
}

double PerformanceSeconds(const std::uint64_t* cell)
{
    std::uint64_t counter = 0;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter) / static_cast<double>(*cell);
}

StopWatch::StopWatch() : m_frequency(std::make_unique<std::uint64_t>(1))
{
    FillPerformanceFrequency(m_frequency.get());
}

StopWatch::StopWatch(const StopWatch&) : StopWatch() {}

StopWatch& StopWatch::operator=(const StopWatch& other)
{
    if (this != &other) {
        // The new cell is filled before the old one is replaced, so a throw leaves this watch
        // unchanged.
        auto frequency = std::make_unique<std::uint64_t>(1);
        FillPerformanceFrequency(frequency.get());
        m_frequency = std::move(frequency);
    }
    return *this;
}

StopWatch::~StopWatch() = default;

double StopWatch::Now() const
{
    return static_cast<double>(TimeSource().NowNs()) / 1e9;
}

void StopWatch::Start()
{
    m_starts.push_back(Now());
}

double StopWatch::Stop()
{
    if (m_starts.empty())
        return 0;
    // Starts at 1.0 and 3.0: a Stop at 4.0 returns 1.0, the next at 6.0 returns 5.0.
    const double started = m_starts.back();
    m_starts.pop_back();
    return Now() - started;
}

double StopWatch::Elapsed() const
{
    if (m_starts.empty())
        return 0;
    return Now() - m_starts.back();
}

void StopWatch::Delay(int microseconds) const
{
    TimeSource().DelayUs(microseconds);
}

double StopWatch::TicksPerMicrosecond() const
{
    return static_cast<double>(*m_frequency) / 1e6;
}

} // namespace Corvane
