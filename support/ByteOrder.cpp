/*
 * Reverses bytes with shifts and masks; the float and array forms reuse the two integer swaps.
 */
#include "support/ByteOrder.h"

#include <bit>

namespace Corvane {

std::uint16_t ByteSwap16(int value)
{
    const auto v = static_cast<std::uint16_t>(value);
    // The shift is done in int, so the old high byte stays above bit 15 until the cast drops it:
    // 0x1234 gives 0x3412.
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

std::uint32_t ByteSwap32(std::uint32_t value)
{
    return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

float ByteSwapFloat(float value)
{
    return std::bit_cast<float>(ByteSwap32(std::bit_cast<std::uint32_t>(value)));
}

void ByteSwap16Array(std::uint16_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = ByteSwap16(values[i]);
}

void ByteSwap32Array(std::uint32_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = ByteSwap32(values[i]);
}

} // namespace Corvane
