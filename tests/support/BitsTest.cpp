/*
 * Checks the bit helpers in two ways. A table pins chosen results, above all at zero and at the
 * top bit, and a second test compares the helpers with slow, plain definitions over about 1100
 * sample words. The samples come from a fixed seed, so a failure repeats on the next run.
 */
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace Corvane;

namespace {

// Moves bit i to position width - 1 - i and ignores bits at or above width. With width 8, 0x35
// (00110101) becomes 0xAC (10101100). The width must be 1 to 32 for the shift to be valid.
std::uint32_t NaiveReverse(std::uint32_t v, int width)
{
    std::uint32_t r = 0;
    for (int i = 0; i < width; ++i)
        if (v >> i & 1)
            r |= 1u << (width - 1 - i);
    return r;
}

// Edges, every single bit, and a spread of mixed words.
std::vector<std::uint32_t> Samples()
{
    std::vector<std::uint32_t> values{0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    for (int b = 0; b < 32; ++b) {
        values.push_back(1u << b);
        values.push_back((1u << b) - 1);
        values.push_back((1u << b) + 1);
    }
    std::uint32_t x = 0x12345678;
    for (int i = 0; i < 1000; ++i)
        values.push_back(x = x * 1664525u + 1013904223u);
    return values;
}

} // namespace

TEST(Bits, NamedCases)
{
    // NextPowerOfTwo is strictly greater than its argument, so 4 gives 8, and 0x80000000 gives 0
    // because 2^32 does not fit. HighestPowerOfTwo and HighestBit differ only for zero in these
    // rows: 1 against 0.
    struct Case
    {
        std::uint32_t got;
        std::uint32_t want;
    } cases[] = {
        {BitCount(0xFFFFFFFF), 32},
        {BitCount(0), 0},
        {FloorLog2(1024), 10},
        {FloorLog2(0), 0},
        {FloorLog2(1), 0},
        {CeilLog2(1025), 11},
        {CeilLog2(1024), 10},
        {CeilLog2(0), 0},
        {CeilLog2(1), 0},
        {CeilLog2(0x80000000), 31},
        {CeilLog2(0x80000001), 32},
        {NextPowerOfTwo(0), 1},
        {NextPowerOfTwo(4), 8},
        {NextPowerOfTwo(5), 8},
        {NextPowerOfTwo(0x7FFFFFFF), 0x80000000},
        {NextPowerOfTwo(0x80000000), 0},
        {HighestPowerOfTwo(0), 1},
        {HighestPowerOfTwo(1000), 512},
        {HighestBit(0x00F0), 0x0080},
        {HighestBit(0), 0},
        {CountTrailingZeros(0x10), 4},
        {CountTrailingZeros(0), 32},
        {BitReverse32(1), 0x80000000},
        {BitReverse8(0x01), 0x80},
        {BitReverse8(0x35), 0xAC},
        {BitReverse16(0x0001), 0x8000},
        {BitReverse16(0x1234), 0x2C48},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].want, cases[i].got) << "case " << i;
}

TEST(Bits, AgreeWithPlainDefinitions)
{
    for (const std::uint32_t v : Samples()) {
        ASSERT_EQ(static_cast<unsigned>(std::popcount(v)), BitCount(v)) << v;
        ASSERT_EQ(NaiveReverse(v, 32), BitReverse32(v)) << v;
        ASSERT_EQ(NaiveReverse(v & 0xFFFF, 16), BitReverse16(static_cast<std::uint16_t>(v))) << v;
        ASSERT_EQ(NaiveReverse(v & 0xFF, 8), BitReverse8(static_cast<std::uint8_t>(v))) << v;
        // 0 and 1 are left to the table: their CeilLog2 is 0, and the shift by ceil - 1 below
        // would be invalid.
        if (v > 1) {
            const unsigned floor = FloorLog2(v);
            ASSERT_TRUE(v >> floor == 1) << v;
            const unsigned ceil = CeilLog2(v);
            ASSERT_TRUE(ceil == 32 ? v > 0x80000000u : (1ull << ceil) >= v) << v;
            // Together with the check above this makes ceil the smallest fitting exponent: for
            // 1025, 2^11 is enough and 2^10 is not.
            ASSERT_TRUE((1ull << (ceil - 1)) < v) << v;
            ASSERT_EQ(HighestBit(v), HighestPowerOfTwo(v)) << v;
        }
    }
}
