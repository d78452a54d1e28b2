#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "settings/IniSaver.h"
#include "settings/IniSetting.h"
#include "settings/ValueRule.h"
#include "timing/ClockModuleSettings.h"

#include <algorithm>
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

// A framed size in whole frame units of `unit` samples (more than one): one that is no whole
// number of them gives way to the whole number below, one unit at least (a frame of no units is
// none: 0 too takes one unit), with the line that says so.
inline CheckedSetting WholeFrameUnits(const std::string& key, std::int64_t size, std::int64_t unit)
{
    if (size == 0 && unit > 1)
        return {unit, key + " 0 frames nothing; using one of the board's " + std::to_string(unit) +
                          "-sample frame units, " + std::to_string(unit)};
    if (unit <= 1 || size < 0 || size % unit == 0)
        return {size, {}};
    const std::int64_t whole = std::max<std::int64_t>(size / unit, 1) * unit;
    return {whole, key + " " + std::to_string(size) + " is not a whole number of the board's " +
                       std::to_string(unit) + "-sample frame units; using " +
                       std::to_string(whole)};
}

// The decimation factor a trigger system takes: 0 while decimation is off; a negative factor
// takes `fallback`, one beyond the field's `limit` the limit, with the line that says so.
inline CheckedSetting DecimationSetting(bool enabled, std::int64_t factor, std::int64_t fallback,
                                        std::int64_t limit)
{
    if (!enabled)
        return {0, {}};
    const std::string key = "DecimationFactor";
    CheckedSetting notNegative = NotNegative(key, factor, fallback);
    if (!notNegative.line.empty())
        return notNegative;
    return AtMost(key, factor, limit);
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

// The rules the timing modules' settings files load their keys by. A key refused at load takes
// its default, with one line (see IniSaver::SetRefusalSink).
namespace TimingRules {

// The fastest rate (MHz) whose count of hertz a 32-bit word holds.
inline constexpr double MaxRateMHz = 4294967295.0 / 1e6;

// A position in a list of `count` entries.
inline ValueRule<int> Position(const std::string& key, int count)
{
    return ValueRule<int>(key, 0, count - 1);
}
// A rate in MHz above 0.
template <class T> ValueRule<T> Rate(const std::string& key)
{
    return ValueRule<T>(key, T(0), static_cast<T>(MaxRateMHz), ValueRule<T>::Ends::OpenLow);
}
// A count, size or number of seconds that cannot be negative.
inline ValueRule<int> NotNegative(const std::string& key)
{
    return ValueRule<int>(key, 0, std::numeric_limits<int>::max());
}
// A field of at most `high`.
template <class T> ValueRule<T> Field(const std::string& key, T high)
{
    return ValueRule<T>(key, T(0), high);
}
// The clock-module record's fields as no module's file keeps them, named by the record.
inline ClockFieldRules RecordRules()
{
    return {Rate<double>("Clock ReferenceRate"), Rate<double>("Clock SampleClockRate"),
            NotNegative("Clock FrameSize"), NotNegative("Clock TriggerInSec")};
}
// A 32-bit word of the pulse generator (period, delay, width, in generator clock ticks). A
// negative text is refused rather than read as its two's complement pattern, so the word stops
// at 2^31 - 1.
inline ValueRule<unsigned> PulseWord(const std::string& key)
{
    return ValueRule<unsigned>(key, 0u, static_cast<unsigned>(std::numeric_limits<int>::max()));
}

// The pulse generator's keys, as the modules that drive one keep them.
template <class Settings> void AddPulseGeneratorKeys(IniSettingsStore& store, Settings& s)
{
    store.Add(CheckedIniFlag("Pulse.Enable", &s.PulseEnable, s.PulseEnable));
    store.Add(
        CheckedIniSetting<unsigned>(PulseWord("Pulse.Period"), &s.PulsePeriod, s.PulsePeriod));
    store.Add(CheckedIniFlag("Pulse.FiniteFrames", &s.PulseFiniteFrames, s.PulseFiniteFrames));
    store.Add(CheckedIniFlag("Pulse.FiniteFrameRearm", &s.PulseFiniteFrameRearm,
                             s.PulseFiniteFrameRearm));
    store.Add(CheckedIniSetting<unsigned>(
        Field<unsigned>("Pulse.FiniteFrameCount", PriLayout::ControlField.Get(~0u)),
        &s.PulseFiniteFrameCount, s.PulseFiniteFrameCount));
}

} // namespace TimingRules

} // namespace Corvane
