#pragma once

#include <cstdint>

namespace Corvane {

// A field of `width` bits from bit `shift` of a 32-bit register word: how layouts name the
// parts of a word, for the register classes and the simulated blocks alike.
struct BitField
{
    int shift;
    int width;

    constexpr std::uint32_t Mask() const
    {
        return (width >= 32 ? ~0u : (1u << width) - 1u) << shift;
    }
    // The field's value in `word`.
    constexpr std::uint32_t Get(std::uint32_t word) const { return (word & Mask()) >> shift; }
    // `value` placed in the field; bits beyond its width are dropped.
    constexpr std::uint32_t Put(std::uint32_t value) const { return (value << shift) & Mask(); }
};

// The field of one bit.
constexpr BitField Bit(int bit)
{
    return BitField{bit, 1};
}

} // namespace Corvane
