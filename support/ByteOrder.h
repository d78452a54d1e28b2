#pragma once

#include <cstdint>

// Byte-order reversal of values and arrays.
namespace Corvane {

// The low 16 bits of value with their two bytes exchanged.
std::uint16_t ByteSwap16(int value);
std::uint32_t ByteSwap32(std::uint32_t value);
// Works on the bit pattern only, so every pattern (NaNs included) survives a double swap.
float ByteSwapFloat(float value);

// In place, first to last; a count of 0 or less does nothing.
void ByteSwap16Array(std::uint16_t* values, int count);
void ByteSwap32Array(std::uint32_t* values, int count);

} // namespace Corvane
