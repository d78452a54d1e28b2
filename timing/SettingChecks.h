#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// What a clock module gives its hardware for one setting, and the status line that says why it
// is not the setting itself (empty when it is).
struct CheckedSetting
{
    std::int64_t value;
    std::string line;
};

// A count or size that cannot be negative: `fallback` takes the place of a negative one.
inline CheckedSetting NotNegative(const std::string& key, std::int64_t value, std::int64_t fallback)
{
    if (value >= 0)
        return {value, {}};
    return {fallback,
            key + " " + std::to_string(value) + " is negative; using " + std::to_string(fallback)};
}

// A value for a field that holds at most `limit`: a larger one is clamped to it.
inline CheckedSetting AtMost(const std::string& key, std::int64_t value, std::int64_t limit)
{
    if (value <= limit)
        return {value, {}};
    return {limit, key + " " + std::to_string(value) + " does not fit its field; using " +
                       std::to_string(limit)};
}

} // namespace Corvane
