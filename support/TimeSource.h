#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane {

// Time for timed hardware sequences: settling sleeps, busy-wait delays, acknowledge deadlines
// and the stopwatches that measure them. `SleepMs`, `DelayMicroseconds` and `StopWatch` read
// the source in force, so a test can run a sequence of long waits in microseconds.
class ITimeSource
{
public:
    virtual ~ITimeSource() = default;
    // Monotonic time in nanoseconds.
    virtual std::int64_t NowNs() = 0;
    // Blocks for `milliseconds` (0 or less only yields).
    virtual void SleepMs(int milliseconds) = 0;
    // Busy-waits for `microseconds` without giving up the processor.
    virtual void DelayUs(int microseconds) = 0;
    // How long a timer of `milliseconds` (SingleShotTimer) waits in real time: all of it, unless
    // a test source moves its clock on by the delay and lets the timer fire at once.
    virtual int TimerMs(int milliseconds) { return milliseconds; }
};

// The source in force: the system clock unless a test installed another.
ITimeSource& TimeSource();

// CLOCK_MONOTONIC, real sleeps and spins.
class SystemTimeSource final : public ITimeSource
{
public:
    std::int64_t NowNs() override;
    void SleepMs(int milliseconds) override;
    void DelayUs(int microseconds) override;
};

// A test clock: time moves only when slept or delayed on, or when read; each read advances it
// by the poll step, so a loop that polls for a deadline ends. Safe to use from several threads.
class ManualTimeSource final : public ITimeSource
{
public:
    explicit ManualTimeSource(std::int64_t pollStepNs = 1000) : m_pollStep(pollStepNs) {}

    std::int64_t NowNs() override { return m_now.fetch_add(m_pollStep); }
    void SleepMs(int milliseconds) override;
    void DelayUs(int microseconds) override;
    // The clock moves on by the delay, counted as slept; the timer fires at once.
    int TimerMs(int milliseconds) override;

    // Moves the clock on without counting it as waited.
    void Advance(std::int64_t nanoseconds) { m_now.fetch_add(nanoseconds); }
    // The clock's reading, without advancing it.
    std::int64_t Peek() const { return m_now.load(); }
    // Time spent in SleepMs, DelayUs and timers since construction.
    std::int64_t WaitedNs() const { return m_waited.load(); }
    std::int64_t SleptNs() const { return m_slept.load(); }

private:
    const std::int64_t m_pollStep;
    std::atomic<std::int64_t> m_now{1'000'000'000};
    std::atomic<std::int64_t> m_waited{0};
    std::atomic<std::int64_t> m_slept{0};
};

// Installs a source for its own lifetime; the previous one comes back at destruction. Meant for
// tests: install before the threads that use it start, remove after they ended.
class ScopedTimeSource
{
public:
    explicit ScopedTimeSource(ITimeSource& source);
    ~ScopedTimeSource();
    ScopedTimeSource(const ScopedTimeSource&) = delete;
    ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

private:
    ITimeSource* m_previous;
};

} // namespace Corvane
