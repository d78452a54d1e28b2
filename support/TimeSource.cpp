/*
 * Keeps one process-wide pointer to the time source in force, and implements the system and manual
 * clocks it can point to. TimeSource() loads the pointer on every call, so a ScopedTimeSource
 * takes effect from the next call. Its destructor stores back the source it replaced, so nested
 * scopes must end in reverse order.
 */
#include "support/TimeSource.h"

#include "platform/Os.h"

#include <time.h>

namespace Corvane {

namespace {

SystemTimeSource& SystemSource()
{
    static SystemTimeSource source;
    return source;
}

std::atomic<ITimeSource*>& Installed()
{
    // Built on first use, so the pointer is valid even when another static initialiser asks for
    // the time.
    static std::atomic<ITimeSource*> installed{&SystemSource()};
    return installed;
}

} // namespace

ITimeSource& TimeSource()
{
    return *Installed().load(std::memory_order_acquire);
}

std::int64_t SystemTimeSource::NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SystemTimeSource::SleepMs(int milliseconds)
{
    Platform::SleepMilliseconds(milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0);
}

void SystemTimeSource::DelayUs(int microseconds)
{
    const std::int64_t until = NowNs() + static_cast<std::int64_t>(microseconds) * 1000;
    while (NowNs() < until) {
    }
}

void ManualTimeSource::SleepMs(int milliseconds)
{
    // Widened before multiplying: 3000 ms gives 3,000,000,000 ns, more than a 32-bit int holds.
    const std::int64_t ns =
        milliseconds > 0 ? static_cast<std::int64_t>(milliseconds) * 1'000'000 : 0;
    m_now.fetch_add(ns);
    m_waited.fetch_add(ns);
    m_slept.fetch_add(ns);
}

int ManualTimeSource::TimerMs(int milliseconds)
{
    SleepMs(milliseconds);
    return 0;
}

void ManualTimeSource::DelayUs(int microseconds)
{
    const std::int64_t ns = microseconds > 0 ? static_cast<std::int64_t>(microseconds) * 1000 : 0;
    m_now.fetch_add(ns);
    m_waited.fetch_add(ns);
}

ScopedTimeSource::ScopedTimeSource(ITimeSource& source)
    : m_previous(Installed().exchange(&source, std::memory_order_acq_rel))
{
}

ScopedTimeSource::~ScopedTimeSource()
{
    Installed().store(m_previous, std::memory_order_release);
}

} // namespace Corvane
