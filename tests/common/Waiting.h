#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

// Polls `done` until it returns true or `limit` passes, without running any event loop.
// Returns the last value of `done`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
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
