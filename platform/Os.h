#pragma once

#include <cstdint>
#include <string>

// Thread identity, the performance counter, sleeps and error texts: the OS services the runtime
// core uses.
namespace Platform {

// The OS id of the calling thread (gettid).
std::uint32_t CurrentThreadId();

// Monotonic performance counter in ticks; PerformanceFrequency() ticks make one second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Blocks the calling thread for `ms` milliseconds (0 yields).
void SleepMilliseconds(std::uint32_t ms);
// Blocks the calling thread for `us` microseconds.
void SleepMicroseconds(std::uint64_t us);

// The system's text for an OS error number; "unknown error" for 0.
std::string ErrorText(int code);

} // namespace Platform
