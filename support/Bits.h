#pragma once

#include <cstdint>

// Bit counts, logarithms and powers of two, and bit reversal of 32-bit words.
namespace Corvane {

// Number of set bits (parallel add of bit pairs, nibbles and bytes).
unsigned BitCount(std::uint32_t v);
// Index of the highest set bit; 0 for 0 and 1.
unsigned FloorLog2(std::uint32_t v);
// Smallest k with 2^k >= v; 0 for 0 and 1, 32 above 0x80000000.
unsigned CeilLog2(std::uint32_t v);
// Smallest power of two strictly above v; 0 (wrapped) from 0x80000000 on.
std::uint32_t NextPowerOfTwo(std::uint32_t v);
// Largest power of two not above v; 1 for 0.
std::uint32_t HighestPowerOfTwo(std::uint32_t v);
// v with every bit but the highest set one cleared; 0 for 0.
std::uint32_t HighestBit(std::uint32_t v);
// Zero bits below the lowest set bit; 32 for 0.
unsigned CountTrailingZeros(std::uint32_t v);

std::uint8_t BitReverse8(std::uint8_t value);
std::uint16_t BitReverse16(std::uint16_t value);
std::uint32_t BitReverse32(std::uint32_t v);

} // namespace Corvane
