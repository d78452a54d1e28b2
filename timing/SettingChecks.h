#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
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

// The rates (MHz) a clock plan can use: from `low` (itself included or not) to `high`.
struct RateRange
{
    double low = 0.0;
    bool lowIncluded = true;
    double high = std::numeric_limits<double>::infinity();
};

// What a clock module gives its plan for one rate setting, and the status line that says why it
// is not the setting itself (empty when it is).
struct CheckedRate
{
    double value;
    std::string line;
};

// A rate in MHz for a clock plan or divider search: one that is not a number, not finite or
// outside `range` is refused for `fallback`.
inline CheckedRate RateIn(const std::string& key, double value, const RateRange& range,
                          double fallback)
{
    const bool aboveLow = range.lowIncluded ? value >= range.low : value > range.low;
    if (std::isfinite(value) && aboveLow && value <= range.high)
        return {value, {}};
    std::ostringstream text;
    text << key << " " << value << " is not a rate " << (range.lowIncluded ? "of " : "above ")
         << range.low << " MHz" << (range.lowIncluded ? " or more" : "");
    if (std::isfinite(range.high))
        text << " and at most " << range.high << " MHz";
    text << ": " << fallback << " used";
    return {fallback, text.str()};
}

} // namespace Corvane
