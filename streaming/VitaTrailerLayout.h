#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The trailer word that ends a VITA-49 packet. Its user-defined indicators carry the pad-byte
// count, the bytes at the end of the data words that hold no payload; they count once their
// enable bits are all set.
struct VitaTrailerLayout
{
    static constexpr BitField PadBytes{8, 4};
    static constexpr BitField IndicatorEnables{20, 4};
    static constexpr std::uint32_t AllEnabled = 15;

    // A trailer whose enabled indicators say `pad` bytes are no payload.
    static constexpr std::uint32_t Word(std::uint32_t pad)
    {
        return IndicatorEnables.Put(AllEnabled) | PadBytes.Put(pad);
    }
    // The pad bytes a trailer says; none while its indicators are not enabled.
    static constexpr std::uint32_t Pad(std::uint32_t trailer)
    {
        return IndicatorEnables.Get(trailer) == AllEnabled ? PadBytes.Get(trailer) : 0;
    }
};

} // namespace Corvane
