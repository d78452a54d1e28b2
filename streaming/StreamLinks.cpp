/*
 * Splits a packet's place in a word ring into one run, or two when it wraps.
 */
#include "streaming/StreamLinks.h"

#include <algorithm>

namespace Corvane {

RingSegment RingSegment::InRing(std::uint32_t* ring, std::uint64_t ringWords, std::uint64_t index,
                                std::uint64_t size)
{
    RingSegment segment;
    segment.first = ring + index;
    // `index` must not exceed `ringWords`, or the unsigned subtraction wraps. Ring 16, index 12,
    // size 6: 4 words here, then 2 from the base.
    segment.firstCount = std::min(size, ringWords - index);
    if (segment.firstCount < size) {
        segment.second = ring;
        segment.secondCount = size - segment.firstCount;
    }
    return segment;
}

} // namespace Corvane
