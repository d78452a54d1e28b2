#pragma once

#include <cstdint>

// Thread identity, the performance counter and sleeps: the OS services the runtime core uses.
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

} // namespace Platform
