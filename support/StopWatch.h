#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace Corvane {

// The performance counter and its frequency in counts per second; false when unavailable.
bool QueryPerformanceFrequency(std::uint64_t* frequency);
bool QueryPerformanceCounter(std::uint64_t* counter);
// Fills `cell` with the counter frequency; throws OstrelException when the counter has none.
void FillPerformanceFrequency(std::uint64_t* cell);
// The counter in seconds for the frequency in `cell`.
double PerformanceSeconds(const std::uint64_t* cell);

// High-resolution clock with a stack of start times for nested intervals, and busy-wait delays
// for hardware settling. One thread uses an instance at a time.
class StopWatch
{
public:
    StopWatch();
    // Reads the frequency anew; the start stack starts empty.
    StopWatch(const StopWatch& other);
    // Reads the frequency anew; this watch's start stack is kept, nothing of `other` is copied.
    StopWatch& operator=(const StopWatch& other);
    virtual ~StopWatch();

    // Seconds of the performance counter.
    double Now() const;
    void Start();
    // Seconds since the newest start, which is removed; 0 without a start.
    double Stop();
    // Seconds since the newest start, which stays; 0 without a start.
    double Elapsed() const;
    // Spins, without sleeping or yielding, for `microseconds`.
    void Delay(int microseconds) const;
    double TicksPerMicrosecond() const;

private:
    std::deque<double> m_starts;
    std::unique_ptr<std::uint64_t> m_frequency;
};

} // namespace Corvane
