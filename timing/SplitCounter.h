#pragma once

#include <cstdint>
#include <optional>

namespace Corvane {

// A 64-bit counter kept in two 32-bit words. The low word may carry into the high word between
// their reads, so the words are read high, low, high again, and low again when the high word
// moved on: both words are then of one moment. Each read gives its word, or nullopt when it
// failed, which fails the whole.
template <class ReadHigh, class ReadLow>
std::optional<std::uint64_t> ReadSplitCounter(ReadHigh readHigh, ReadLow readLow)
{
    const std::optional<std::uint32_t> high = readHigh();
    if (!high)
        return std::nullopt;
    std::optional<std::uint32_t> low = readLow();
    if (!low)
        return std::nullopt;
    const std::optional<std::uint32_t> again = readHigh();
    if (!again)
        return std::nullopt;
    if (*again != *high && !(low = readLow()))
        return std::nullopt;
    return std::uint64_t{*again} << 32 | *low;
}

} // namespace Corvane
