/*
 * Answers questions about 32-bit words without loops. Counting and reversal work on ever wider
 * fields in parallel, while the power-of-two helpers turn FloorLog2 into a shift count.
 */
#include "support/Bits.h"

#include <bit>

namespace Corvane {

unsigned BitCount(std::uint32_t v)
{
    v = v - (v >> 1 & 0x55555555u);
    v = (v & 0x33333333u) + (v >> 2 & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    // The multiplication adds the four byte counts into the top byte; their sum is at most 32, so
    // it cannot overflow there.
    return (v * 0x01010101u) >> 24;
}

unsigned FloorLog2(std::uint32_t v)
{
    return v == 0 ? 0 : 31 - std::countl_zero(v);
}

unsigned CeilLog2(std::uint32_t v)
{
    // Subtracting 1 keeps exact powers from rounding up: 8 gives 32 - 29 = 3, 9 gives 32 - 28 = 4.
    return v <= 1 ? 0 : 32 - std::countl_zero(v - 1);
}

std::uint32_t NextPowerOfTwo(std::uint32_t v)
{
    if (v == 0)
        return 1;
    // Without the test the shift count would reach 32, which is undefined for a 32-bit word.
    return v >= 0x80000000u ? 0 : 1u << (FloorLog2(v) + 1);
}

std::uint32_t HighestPowerOfTwo(std::uint32_t v)
{
    return 1u << FloorLog2(v);
}

std::uint32_t HighestBit(std::uint32_t v)
{
    return v == 0 ? 0 : 1u << FloorLog2(v);
}

unsigned CountTrailingZeros(std::uint32_t v)
{
    return std::countr_zero(v);
}

std::uint32_t BitReverse32(std::uint32_t v)
{
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
    v = (v >> 8 & 0x00FF00FFu) | (v & 0x00FF00FFu) << 8;
    return v >> 16 | v << 16;
}

std::uint16_t BitReverse16(std::uint16_t value)
{
    return static_cast<std::uint16_t>(BitReverse32(value) >> 16);
}

std::uint8_t BitReverse8(std::uint8_t value)
{
    return static_cast<std::uint8_t>(BitReverse32(value) >> 24);
}

} // namespace Corvane
