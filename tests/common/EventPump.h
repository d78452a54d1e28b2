#pragma once

#include "tests/common/Waiting.h"

#include <chrono>
#include <functional>

namespace TestSupport {

// Runs the Qt event loop of the calling (GUI) thread until `done` returns true or `limit`
// passes. Returns the last value of `done`. It rests 200 us between looks, which paces whatever
// the test streams: a pumped test measures no speed (bench/ does).
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = MustComeWithin);

// Runs the pending events of the calling thread for about `span`.
void PumpFor(std::chrono::milliseconds span);

} // namespace TestSupport
