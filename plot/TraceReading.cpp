/*
 * Turns a packet's words into dB relative to fullScale and notes the largest; a refused packet
 * gives an empty trace.
 */
#include "plot/TraceReading.h"

#include <algorithm>
#include <cmath>

namespace Plotwerk {

Trace MakeTrace(std::span<const std::uint32_t> words, std::size_t headerWords, double fullScale)
{
    Trace trace;
    // The size test comes first, so that the unsigned subtraction cannot wrap.
    if (words.size() <= headerWords || words.size() - headerWords > kMaxPoints || !(fullScale > 0))
        return trace;
    const auto points = words.subspan(headerWords);
    trace.db.reserve(points.size());
    // A tenth of fullScale gives -20 dB; zero has no logarithm and takes the floor.
    for (const std::uint32_t word : points)
        trace.db.push_back(
            word == 0
                ? kFloorDb
                : std::max(kFloorDb, static_cast<float>(20.0 * std::log10(word / fullScale))));
    // Of equal largest words the first one counts.
    trace.peak = static_cast<int>(std::max_element(points.begin(), points.end()) - points.begin());
    return trace;
}

} // namespace Plotwerk
