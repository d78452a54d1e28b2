#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// Header of the packets the Ovra packetizers send and receive. Word 0 holds the packet size in
// words (header included) and the peripheral id; the two-word Pmc header shares that word.
struct OvraHeaderLayout
{
    static constexpr std::uint32_t SizeWord = 0;
    static constexpr BitField Size{0, 24};
    static constexpr BitField Id{24, 8};
    static constexpr std::uint32_t HeaderWords = 4;
    static constexpr std::uint32_t PmcHeaderWords = 2;

    // Word 0 of a packet of `words` words for peripheral `id`.
    static constexpr std::uint32_t Word0(std::uint32_t id, std::uint32_t words)
    {
        return Id.Put(id) | Size.Put(words);
    }
};

} // namespace Corvane
