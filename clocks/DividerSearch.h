#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace Corvane {

// Searches over an ascending list of channel dividers.

// The first divider above `x`; the largest when none is; 0 for an empty list.
inline std::uint32_t NextDividerAbove(const std::vector<std::uint32_t>& dividers, float x)
{
    if (dividers.empty())
        return 0;
    for (std::uint32_t d : dividers)
        if (static_cast<float>(d) > x)
            return d;
    return dividers.back();
}

// The last divider below `x`; the smallest when none is; 0 for an empty list.
inline std::uint32_t NextDividerBelow(const std::vector<std::uint32_t>& dividers, float x)
{
    if (dividers.empty())
        return 0;
    for (auto d = dividers.rbegin(); d != dividers.rend(); ++d)
        if (static_cast<float>(*d) < x)
            return *d;
    return dividers.front();
}

// Both bounds are `x` rounded when that is within `tolerance` of `x` and a legal divider;
// otherwise the neighbours of `x` in `dividers`.
inline void NearestLegalDividers(const std::vector<std::uint32_t>& dividers,
                                 const std::set<std::uint32_t>& legal, double tolerance, float x,
                                 std::uint32_t& lower, std::uint32_t& upper)
{
    const float t = std::trunc(x);
    const float k = x - t > 0.5f ? t + 1.0f : t;
    if (std::fabs(x - k) < tolerance && k >= 0.0f && k <= 4294967295.0f &&
        legal.count(static_cast<std::uint32_t>(k)) != 0) {
        lower = upper = static_cast<std::uint32_t>(k);
        return;
    }
    upper = NextDividerAbove(dividers, x);
    lower = NextDividerBelow(dividers, x);
}

} // namespace Corvane
