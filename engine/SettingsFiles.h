#pragma once

#include "support/TraceLog.h"

#include <string>

namespace Corvane {

// Keeps a setting read from a file inside [low, high]: outside it the setting takes
// `fallback` and `log` says so, naming file and key. Returns whether the value was kept.
bool KeepInRange(int& value, int low, int high, int fallback, const std::string& file,
                 const std::string& key, const TraceLog& log);

} // namespace Corvane
