#pragma once

// A real rule's bounds against the text a settings file keeps: every value it admits near its
// ends (and at the values given) is written as a file writes it and loads back admitted; and the
// values any rule admits at its ends.

#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace TestSupport {

template <class T>
void ExpectAdmittedValuesLoadBack(const Corvane::ValueRule<T>& rule, std::vector<T> values = {})
{
    static_assert(std::is_floating_point_v<T>);
    SCOPED_TRACE(rule.Key());
    for (const T end : {rule.Low(), rule.High()}) {
        values.push_back(end);
        for (const T toward : {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()}) {
            T v = end;
            for (int step = 0; step < 4; ++step)
                values.push_back(v = std::nextafter(v, toward));
        }
    }
    for (const T value : values) {
        if (!rule.Admits(value))
            continue;
        Corvane::IniMemory store;
        if constexpr (std::is_same_v<T, float>)
            store.WriteFloat(rule.Key(), value);
        else
            store.WriteDouble(rule.Key(), value);
        std::vector<std::string> lines;
        store.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
        (void)store.ReadChecked(rule, T(0));
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// The values a rule admits nearest each end of its range, low first (an end itself when the rule
// admits it), as their file keeps them.
template <class T> std::vector<T> AdmittedEnds(const Corvane::ValueRule<T>& rule)
{
    std::vector<T> ends;
    for (const auto& [end, toward] :
         {std::pair{rule.Low(), rule.High()}, std::pair{rule.High(), rule.Low()}}) {
        T value = end;
        for (int step = 0; step < 64 && !rule.Admits(value); ++step) {
            if constexpr (std::is_integral_v<T>)
                value = value < toward ? value + 1 : value - 1;
            else // float steps, which a double rule kept as a float needs
                value = static_cast<T>(
                    std::nextafter(static_cast<float>(value), static_cast<float>(toward)));
        }
        if (rule.Admits(value))
            ends.push_back(rule.Kept(value));
    }
    return ends;
}

} // namespace TestSupport
