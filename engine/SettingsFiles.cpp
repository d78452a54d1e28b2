/*
 * Checks an integer setting against inclusive limits and swaps in the fallback outside them.
 */
#include "engine/SettingsFiles.h"

namespace Corvane {

bool KeepInRange(int& value, int low, int high, int fallback, const std::string& file,
                 const std::string& key, const TraceLog& log)
{
    if (value >= low && value <= high)
        return true;
    // Logged before the assignment, while value still holds the rejected number.
    log.Log(file + ": " + key + " " + std::to_string(value) + " is outside " + std::to_string(low) +
            " to " + std::to_string(high) + "; using " + std::to_string(fallback));
    value = fallback;
    return false;
}

} // namespace Corvane
