#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

// The bound of a wait for what must come (a line, an event, a run's data, a thread's end). What
// takes milliseconds on a quiet machine takes seconds beside a build, under a sanitizer or with
// the tests run many at a time; the bound only ends a wait for what never comes.
inline constexpr std::chrono::milliseconds MustComeWithin = std::chrono::seconds(60);

// Polls `done` until it returns true or `limit` passes, without running any event loop.
// Returns the last value of `done`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = MustComeWithin)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace TestSupport
