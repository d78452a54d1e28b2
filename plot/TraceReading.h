#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Plotwerk {

// One trace of the graph: the magnitude words of a packet after its header words, in dB of a
// full-scale tone's bin.
struct Trace
{
    std::vector<float> db;
    int peak = -1; // index of the largest point, -1 for an empty trace
};

// What a zero word shows as; also the graph's floor.
inline constexpr float kFloorDb = -200.0f;
// More points than any spectrum has: a longer packet is not a trace.
inline constexpr std::size_t kMaxPoints = 1u << 20;

// The trace of a packet's data words whose first `headerWords` words are not points. Empty
// when no point follows the header or more than kMaxPoints do.
Trace MakeTrace(std::span<const std::uint32_t> words, std::size_t headerWords, double fullScale);

} // namespace Plotwerk
