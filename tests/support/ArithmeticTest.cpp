/*
 * Checks the byte swapping, integer and fraction helpers against expected values worked out by
 * hand. The byte order tests compare raw bit patterns, and most of the others walk a table of
 * cases and print the arguments of a failing row. The fraction tests run one Approximate call on a
 * fresh object, then read the low pair through Numerator, Denominator and Ratio and the high pair
 * from its fields. Several tests mainly prove that a loop ends, so a hang is a failure too.
 */
#include "support/Arithmetic.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Corvane;

TEST(ByteOrder, SwapsValuesAndComesBack)
{
    EXPECT_EQ(0x3412, ByteSwap16(0x1234));
    EXPECT_EQ(0x3412, ByteSwap16(0x7A1234)) << "only the low 16 bits count";
    EXPECT_EQ(0x44332211u, ByteSwap32(0x11223344u));
    EXPECT_EQ(0x11223344u, ByteSwap32(ByteSwap32(0x11223344u)));

    // 1.0f is stored as 0x3F800000, so its four bytes reversed read 0x0000803F. Comparing bits
    // avoids comparing floats that may be denormal or NaN.
    EXPECT_EQ(0x0000803Fu, std::bit_cast<std::uint32_t>(ByteSwapFloat(1.0f)));
    // All exponent bits are set and the top mantissa bit is clear. Converting such a value may set
    // that bit and give 0x7FC00001, which a comparison of floats could not show.
    const float signallingNan = std::bit_cast<float>(0x7F800001u);
    EXPECT_EQ(0x7F800001u,
              std::bit_cast<std::uint32_t>(ByteSwapFloat(ByteSwapFloat(signallingNan))))
        << "the pattern passes unchanged, never through a float conversion";
}

TEST(ByteOrder, ArraysSwapInPlaceAndIgnoreEmptyCounts)
{
    std::uint32_t words[] = {0x11223344u, 0xAABBCCDDu, 0x01020304u};
    ByteSwap32Array(words, 2);
    EXPECT_EQ(0x44332211u, words[0]);
    EXPECT_EQ(0xDDCCBBAAu, words[1]);
    EXPECT_EQ(0x01020304u, words[2]) << "only count elements";

    std::uint16_t halves[] = {0x1234, 0xABCD};
    ByteSwap16Array(halves, 2);
    EXPECT_EQ(0x3412, halves[0]);
    EXPECT_EQ(0xCDAB, halves[1]);

    // A count of zero or below must leave the single element alone. INT_MIN is included because it
    // has no positive counterpart in int.
    for (const int count : {0, -1, INT_MIN}) {
        std::uint32_t w = 0x11223344u;
        std::uint16_t h = 0x1234;
        ByteSwap32Array(&w, count);
        ByteSwap16Array(&h, count);
        EXPECT_EQ(0x11223344u, w);
        EXPECT_EQ(0x1234, h);
    }
}

TEST(Arithmetic, GcdLcmAndCoprimeEndForEveryArgument)
{
    // The gcd is never negative, while the lcm takes the sign of the product: -12 and 18 give 6
    // and -36. For INT_MIN and 6, dividing by the gcd first gives -2^30, and times 6 the low 32
    // bits are 0x80000000, which is INT_MIN; multiplying first would wrap to 0. The row 0, 0 has a
    // gcd of 0, so Lcm must not divide by it.
    struct Case
    {
        int a, b;
        int gcd, lcm;
        bool coprime;
    } cases[] = {
        {12, 18, 6, 36, false},
        {0, 7, 7, 0, false},
        {7, 7, 7, 7, false},
        {8, 12, 4, 24, false},
        {9, 28, 1, 252, true},
        {1, 1, 1, 1, true},
        // Zero and negative arguments once never returned.
        {7, 0, 7, 0, false},
        {0, 0, 0, 0, false},
        {-12, 18, 6, -36, false},
        {12, -18, 6, -36, false},
        {-4, -6, 2, 12, false},
        {-3, 4, 1, -12, true},
        {0, -1, 1, 0, true},
        {INT_MIN, 6, 2, INT_MIN, false}, // the product wraps
        {INT_MAX, INT_MIN, 1, INT_MIN, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.gcd, Gcd(c.a, c.b)) << c.a << ", " << c.b;
        EXPECT_EQ(c.lcm, Lcm(c.a, c.b)) << c.a << ", " << c.b;
        EXPECT_EQ(c.coprime, IsCoprime(c.a, c.b)) << c.a << ", " << c.b;
    }
}

TEST(Arithmetic, InRange)
{
    EXPECT_TRUE(InRange(1, 5, 5));
    EXPECT_TRUE(InRange(1, 5, 1));
    EXPECT_FALSE(InRange(1, 5, 0));
    EXPECT_FALSE(InRange(1, 5, 6));
    for (const int v : {INT_MIN, 3, 5, 7, INT_MAX})
        EXPECT_FALSE(InRange(7, 3, v)) << "low above high admits nothing: " << v;
}

TEST(Arithmetic, LogBase)
{
    EXPECT_DOUBLE_EQ(3.0, LogBase(2, 8));
    EXPECT_DOUBLE_EQ(3.0, LogBase(-2, 8)) << "the base counts by its magnitude";
    EXPECT_DOUBLE_EQ(-2.0, LogBase(10, 0.01));
    // The logarithm of zero or of a negative value is reported as the lowest finite double, not as
    // minus infinity or NaN. The literal here and lowest() in the next check are the same number.
    EXPECT_EQ(-1.7976931348623157e308, LogBase(10, 0));
    EXPECT_EQ(std::numeric_limits<double>::lowest(), LogBase(10, -3));
}

TEST(RatioApproximation, ConvergentsWithinTheBound)
{
    // The bound is 2^(bits - 1) and limits both terms. For pi with 9 bits it is 256, so 22/7 is
    // the last fraction that fits because 333/106 is too large; with 10 bits it is 512 and 355/113
    // fits.
    struct Case
    {
        float x;
        unsigned bits;
        int bound, numerator, denominator;
    } cases[] = {
        {0.75f, 4, 8, 3, 4},  {1.5f, 3, 4, 3, 2}, // works on 2/3, then turns the low pair over
        {0.3f, 2, 2, 0, 1},                       // 1/3 is already beyond the bound
        {0.5f, 8, 128, 1, 2},                     // exact: a zero remainder ends the walk
        {0.0f, 8, 128, 0, 1}, {3.14159265f, 9, 256, 22, 7}, {3.14159265f, 10, 512, 355, 113},
        {1.0f, 4, 8, 1, 1},   {-0.75f, 4, 8, -3, 4},
    };
    for (const auto& c : cases) {
        RatioApproximation r;
        r.Approximate(c.x, c.bits);
        EXPECT_EQ(c.bound, r.bound) << c.x;
        EXPECT_EQ(c.numerator, r.Numerator()) << c.x;
        EXPECT_EQ(c.denominator, r.Denominator()) << c.x;
        EXPECT_DOUBLE_EQ(double(c.numerator) / c.denominator, r.Ratio()) << c.x;
    }
}

TEST(RatioApproximation, HighPairIsTheFirstConvergentBeyond)
{
    RatioApproximation r;
    r.Approximate(3.14159265f, 9); // works on 1/pi = [0; 3, 7, 15, 1, ...]
    // The convergents of 1/pi are 0/1, 1/3, 7/22 and 106/333. With a bound of 256 the walk stops
    // at 333, and the high pair stays in this reciprocal form although Numerator and Denominator
    // give 22/7.
    EXPECT_EQ(106, r.highNumerator);
    EXPECT_EQ(333, r.highDenominator);
    EXPECT_DOUBLE_EQ(106.0 / 333.0, r.highValue);
}

TEST(RatioApproximation, OddInputsStillEnd)
{
    for (const float x :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), 1e-30f, 1e30f, -1e30f}) {
        for (const unsigned bits : {0u, 1u, 31u, 32u, 1000u}) {
            RatioApproximation r;
            r.Approximate(x, bits);
            EXPECT_LE(std::fabs(r.lowNumerator), r.bound) << x << " bits " << bits;
            // The denominator may still be 1 when the bound is smaller than that, hence the max.
            EXPECT_LE(std::fabs(r.lowDenominator), std::max(r.bound, 1)) << x << " bits " << bits;
        }
    }
}
