/*
 * Wraps Linux thread ids, the monotonic clock, sleeping and error texts in small calls that do not
 * depend on each other.
 */
#include "platform/Os.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace Platform {

std::uint32_t CurrentThreadId()
{
    // Asked of the kernel once per thread, then kept.
    static thread_local const std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

std::int64_t PerformanceCounter()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::int64_t PerformanceFrequency()
{
    return 1000000000LL;
}

static void SleepNanoseconds(std::uint64_t ns)
{
    timespec req{static_cast<time_t>(ns / 1000000000ULL), static_cast<long>(ns % 1000000000ULL)};
    timespec rem{};
    // A signal can cut the sleep short; nanosleep then leaves the unslept time in `rem`, and the
    // loop sleeps just that.
    while (::nanosleep(&req, &rem) != 0)
        req = rem;
}

void SleepMilliseconds(std::uint32_t ms)
{
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    // Widened first: in 32 bits, 5000 ms times 1,000,000 would overflow.
    SleepNanoseconds(static_cast<std::uint64_t>(ms) * 1000000ULL);
}

void SleepMicroseconds(std::uint64_t us)
{
    SleepNanoseconds(us * 1000ULL);
}

std::string ErrorText(int code)
{
    if (code == 0)
        return "unknown error";
    char text[256] = {};
    // The GNU form returns the text, in `text` or a static one.
    return ::strerror_r(code, text, sizeof text);
}

} // namespace Platform
