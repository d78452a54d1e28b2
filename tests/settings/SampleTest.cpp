/*
 * Checks 32-bit words that carry a type tag, and pairs of them, along with the number formats
 * behind the tags. The C3x and G.711 conversions are tested first, against fixed words and by
 * round trips, and their codes turn up again in the Sample tests. Those cover reading, writing,
 * comparing and subtracting, where the left operand's type decides the arithmetic. The pair tests
 * then build on the same rules for a real and an imaginary part.
 */
#include "settings/Sample.h"
#include "settings/G711.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Corvane;

namespace {

constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr float Infinity = std::numeric_limits<float>::infinity();

} // namespace

TEST(C3xFloat, ReadsKnownWords)
{
    // The top byte is a signed exponent, the next bit the sign, the other 23 bits the fraction. A
    // set sign bit means -2 plus the fraction: 0x02C00000 has exponent 2 and fraction 0.5, so (-2
    // + 0.5) * 4 = -6. Exponent -128 is zero whatever the lower bits hold, as 0x80123456 shows.
    struct Case
    {
        std::uint32_t bits;
        float value;
    } cases[] = {
        {0x00000000, 1.0f},  {0x80000000, 0.0f},     {0x80123456, 0.0f}, {0x01000000, 2.0f},
        {0x00800000, -2.0f}, {0xFF800000, -1.0f},    {0xFF000000, 0.5f}, {0x00400000, 1.5f},
        {0x00C00000, -1.5f}, {0x7F7FFFFF, FloatMax}, {0x02200000, 5.0f}, {0x02C00000, -6.0f},
    };
    for (const auto& c : cases) {
        Sample s(c.bits, SampleType::C3x);
        EXPECT_EQ(s.AsFloat(), c.value) << std::hex << c.bits;
        // Casting FloatMax to int would be undefined behaviour in the test itself, so the large
        // case is compared with the clamped result instead.
        if (c.value < 1e9f)
            EXPECT_EQ(s.AsInt(), static_cast<int>(c.value)) << std::hex << c.bits;
        else
            EXPECT_EQ(s.AsInt(), 2147483647) << std::hex << c.bits;
    }
}

TEST(C3xFloat, WritesKnownWords)
{
    struct Case
    {
        float value;
        std::uint32_t bits;
    } cases[] = {
        {1.0f, 0x00000000},
        {-2.0f, 0x00800000},
        {0.0f, 0x80000000},
        {-1.0f, 0xFF800000},
        {0.5f, 0xFF000000},
        {-1.5f, 0x00C00000},
        {5.0f, 0x02200000},
        {-6.0f, 0x02C00000},
        {FloatMax, 0x7F7FFFFF},
        // Zeros of both signs and denormals are the C3x zero; infinities saturate.
        {-0.0f, 0x80000000},
        {1e-40f, 0x80000000},
        {-1e-40f, 0x80000000},
        {Infinity, 0x7F7FFFFF},
        {-Infinity, 0x7F800000},
    };
    for (const auto& c : cases) {
        // The non-zero starting word shows that SetFloat replaces all 32 bits and leaves nothing
        // of the old value behind.
        Sample s(0x12345678, SampleType::C3x);
        s.SetFloat(c.value);
        EXPECT_EQ(s.Raw(), c.bits) << c.value;
    }
}

TEST(C3xFloat, EveryNormalFloatSurvivesTheRoundTrip)
{
    // A fixed seed with unsigned arithmetic that wraps at 2^32 gives the same bit patterns on each
    // run, so a failure can be repeated.
    std::uint32_t x = 0x2468ACE1;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        const float f = std::bit_cast<float>(x);
        // Skips zeros, denormals, infinities and NaNs. Denormals become zero and infinities
        // saturate, so they cannot come back unchanged.
        if (!std::isnormal(f))
            continue;
        ASSERT_EQ(C3xToFloat(FloatToC3x(f)), f) << std::hex << x;
    }
    // Powers of two are the edge of the format, because a negative one is stored as -2 times the
    // next lower power: -1 is 0xFF800000, exponent -1. For -2^-126 that needs exponent -127, the
    // last one before the value reserved for zero.
    for (int k = -126; k <= 127; ++k) {
        const float p = std::ldexp(1.0f, k);
        ASSERT_EQ(C3xToFloat(FloatToC3x(p)), p) << k;
        ASSERT_EQ(C3xToFloat(FloatToC3x(-p)), -p) << k;
    }
}

TEST(G711, KnownCodes)
{
    // Inputs beyond 16 bits clip to the end codes, so 100000 encodes like 32767. A-law gives 0 and
    // 1 the same code, while -1 already takes the negative one.
    struct Linear
    {
        int linear;
        std::uint8_t alaw;
        std::uint8_t mulaw;
    } encode[] = {
        {0, 0xD5, 0xFF},      {1, 0xD5, 0xFF},       {-1, 0x55, 0x7F},    {-8, 0x55, 0x7E},
        {1000, 0xFA, 0xCE},   {-1000, 0x7A, 0x4E},   {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00},
        {100000, 0xAA, 0x80}, {-100000, 0x2A, 0x00},
    };
    for (const auto& c : encode) {
        EXPECT_EQ(LinearToALaw(c.linear), c.alaw) << c.linear;
        EXPECT_EQ(LinearToMuLaw(c.linear), c.mulaw) << c.linear;
    }

    // The same byte is decoded under both laws: 0xD5 is 8 in A-law but 716 in mu-law. A-law has no
    // code for 0, its smallest magnitude being 8; mu-law has two, 0xFF and 0x7F.
    struct Code
    {
        std::uint8_t code;
        int alaw;
        int mulaw;
    } decode[] = {
        {0xD5, 8, 716},      {0x55, -8, -716},      {0xFF, 848, 0},      {0x7F, -848, 0},
        {0xAA, 32256, 5372}, {0x2A, -32256, -5372}, {0x80, 5504, 32124}, {0x00, -5504, -32124},
    };
    for (const auto& c : decode) {
        EXPECT_EQ(ALawToLinear(c.code), c.alaw) << int(c.code);
        EXPECT_EQ(MuLawToLinear(c.code), c.mulaw) << int(c.code);
    }
}

TEST(G711, EveryCodeEncodesItsOwnValue)
{
    // A decoded value lies inside the step its code stands for, so encoding it again must give the
    // same code. An encoder with a step boundary off by a little fails here.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        EXPECT_EQ(LinearToALaw(ALawToLinear(c)), c) << code;
        if (code != 0x7F) { // negative zero: 0 encodes as 0xFF
            EXPECT_EQ(LinearToMuLaw(MuLawToLinear(c)), c) << code;
        }
    }
}

TEST(G711, SmallNegativeValuesStayNearZero)
{
    // A-law steps are 16 wide near zero, so -15 to -1 all belong to the step rebuilt as -8. An
    // encoder that slipped by one step would give -24 or 8.
    for (int v = -15; v < 0; ++v)
        EXPECT_EQ(ALawToLinear(LinearToALaw(v)), -8) << v;
}

TEST(G711, LawToLawFollowsTheStandardTables)
{
    // Values in and out, each a reconstruction value of its law; one row per table region, and
    // 4092 and 4032 where some published tables are wrong.
    struct Case
    {
        int in;
        int out;
    };
    const Case muToA[] = {{0, 8},       {8, 8},       {132, 136},    {396, 392},   {428, 424},
                          {924, 944},   {988, 1008},  {1884, 1888},  {1980, 2016}, {3900, 3904},
                          {4092, 4032}, {4348, 4480}, {32124, 32256}};
    // Several A-law values can share one mu-law value, as 392 and 408 both become 396, so the two
    // tables are not inverses of each other.
    const Case aToMu[] = {{8, 8},       {24, 24},     {136, 132},   {392, 396},    {408, 396},
                          {424, 428},   {912, 924},   {944, 924},   {1952, 1980},  {2016, 1980},
                          {3904, 3900}, {4032, 4092}, {4224, 4092}, {32256, 32124}};
    for (const int sign : {1, -1}) {
        for (const auto& c : muToA) {
            // Negative zero (0x7F) has no linear value of its own.
            const auto code =
                c.in == 0 && sign < 0 ? std::uint8_t{0x7F} : LinearToMuLaw(sign * c.in);
            // Guards the table itself: an input that is not a reconstruction value would be
            // rounded by the encoder and the next check would test another row. For negative zero
            // both sides are 0.
            ASSERT_EQ(MuLawToLinear(code), sign * c.in);
            EXPECT_EQ(ALawToLinear(MuLawToALaw(code)), sign * c.out) << "mu-law " << sign * c.in;
        }
        for (const auto& c : aToMu) {
            const auto code = LinearToALaw(sign * c.in);
            ASSERT_EQ(ALawToLinear(code), sign * c.in);
            EXPECT_EQ(MuLawToLinear(ALawToMuLaw(code)), sign * c.out) << "A-law " << sign * c.in;
        }
    }
}

TEST(G711, LawToLawKeepsSignAndValue)
{
    struct Case
    {
        std::uint8_t mulaw;
        std::uint8_t alaw;
    } known[] = {{0xFF, 0xD5}, {0x7F, 0x55}, {0x80, 0xAA}, {0x00, 0x2A}};
    for (const auto& c : known)
        EXPECT_EQ(MuLawToALaw(c.mulaw), c.alaw) << int(c.mulaw);
    // 0xD5 stands for 8, which mu-law can hold exactly as 0xFE. Since 0xFF also converts to 0xD5,
    // mu-law zero comes back from a trip through A-law as 8.
    EXPECT_EQ(ALawToMuLaw(0xD5), 0xFE);
    EXPECT_EQ(ALawToMuLaw(0xAA), 0x80);

    // A conversion moves the value by less than one step of the coarser law there.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        const int mu = MuLawToLinear(c);
        const int viaA = ALawToLinear(MuLawToALaw(c));
        // Steps grow with the value, so the limit does too: 4348 may move by 543 and moves by 132
        // to 4480. The floor of 16 covers small values, such as 0 becoming 8.
        EXPECT_LE(std::abs(viaA - mu), std::max(16, std::abs(mu) / 8)) << code;
        const int a = ALawToLinear(c);
        const int viaMu = MuLawToLinear(ALawToMuLaw(c));
        EXPECT_LE(std::abs(viaMu - a), std::max(16, std::abs(a) / 8)) << code;
        // The sign is compared from the A-law side, where no value is 0. From the mu-law side the
        // test would fail for 0xFF, whose 0 becomes 8.
        EXPECT_EQ(a > 0, viaMu > 0) << code;
    }
}

TEST(Sample, ReadsEachType)
{
    // Floats truncate toward zero as integers, clamp when too large and give 0 for NaN. The G.711
    // types look at the low byte, so 0xFFFFFFD5 reads as 8. Raw and unknown type numbers read as
    // 0.
    struct Case
    {
        Sample sample;
        int asInt;
        double asDouble;
        // Expected from AsDouble(true), which matters for Integer words: 0xFFFFFFFF is -1 when
        // signed and 4294967295 when unsigned.
        double asUnsigned;
    } cases[] = {
        {Sample(0xFFFFFFFF, SampleType::Integer), -1, -1.0, 4294967295.0},
        {Sample(std::bit_cast<std::uint32_t>(-2.7f), SampleType::Ieee), -2, -2.7f, -2.7f},
        {Sample(std::bit_cast<std::uint32_t>(3e9f), SampleType::Ieee), 2147483647, 3e9, 3e9},
        {Sample(0x7FC00000, SampleType::Ieee), 0, std::nan(""), std::nan("")},
        {Sample(0x00400000, SampleType::C3x), 1, 1.5, 1.5},
        {Sample(0xFFFFFFD5, SampleType::ALaw), 8, 8.0, 8.0},
        {Sample(0x000000FF, SampleType::MuLaw), 0, 0.0, 0.0},
        {Sample(0x12345678, SampleType::Raw), 0, 0.0, 0.0},
        {Sample(0x12345678, 9), 0, 0.0, 0.0},
        {Sample(0x12345678, -1), 0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample.Type());
        EXPECT_EQ(c.sample.AsInt(), c.asInt);
        // NaN compares unequal even to itself, so the equality checks below could not pass for it.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.sample.AsDouble()));
        } else {
            EXPECT_EQ(c.sample.AsDouble(), c.asDouble);
            EXPECT_EQ(c.sample.AsDouble(true), c.asUnsigned);
        }
    }
}

TEST(Sample, WritesIntoItsType)
{
    struct Case
    {
        int type;
        double value;
        std::uint32_t raw;
    } cases[] = {
        {SampleType::Integer, -2.9, 0xFFFFFFFE},
        {SampleType::Integer, 1e12, 0x7FFFFFFF},
        {SampleType::Ieee, 0.1, std::bit_cast<std::uint32_t>(0.1f)},
        {SampleType::Ieee, 1e300, std::bit_cast<std::uint32_t>(Infinity)},
        {SampleType::C3x, -2.0, 0x00800000},
        {SampleType::ALaw, 1000.7, 0xFA},
        {SampleType::MuLaw, -1000.7, 0x4E},
        {SampleType::Raw, 5.0, 0xAAAAAAAA},
        {7, 5.0, 0xAAAAAAAA},
    };
    for (const auto& c : cases) {
        // The filler pattern tells three outcomes apart: Raw and unknown types leave it untouched,
        // 32-bit types replace it, and the G.711 types clear the upper bytes as well, giving 0xFA
        // and not 0xAAAAAAFA.
        Sample s(0xAAAAAAAA, c.type);
        s.SetDouble(c.value);
        EXPECT_EQ(s.Raw(), c.raw) << c.type << " " << c.value;
        EXPECT_EQ(s.Type(), c.type);
    }

    Sample raw(0x1234, SampleType::Raw);
    raw.SetInt(99);
    EXPECT_EQ(raw.Raw(), 0x1234u);
    Sample alaw(0, SampleType::ALaw);
    alaw.SetInt(0);
    EXPECT_EQ(alaw.Raw(), 0xD5u);
    // Changing the type only relabels the word: 0xD5 stays 0xD5 and is not converted to the 8 it
    // stood for.
    alaw.SetType(SampleType::Integer);
    EXPECT_EQ(alaw.Raw(), 0xD5u);
}

TEST(Sample, BytesPerElement)
{
    // For type 0 the bit count rounds up to 1, 2 or 4 bytes, so 17 and 24 bits both take 4, and 0
    // bits take none. The other types have a fixed size whatever the bit count.
    struct Case
    {
        int type;
        int bits;
        int bytes;
    } cases[] = {{0, 12, 2}, {0, 8, 1}, {0, 16, 2}, {0, 17, 4}, {0, 24, 4}, {0, 0, 0},
                 {1, 8, 4},  {2, 8, 4}, {3, 16, 1}, {4, 16, 1}, {5, 32, 1}, {-3, 32, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Sample(0, c.type).BytesPerElement(c.bits), c.bytes) << c.type << "/" << c.bits;
}

TEST(Sample, ComparesInTheLeftOperandsDomain)
{
    // 16777217 is 2^24 + 1, the first integer single precision cannot hold, so these checks fail
    // if integer operands are compared as floats.
    const Sample big(16777217, SampleType::Integer);
    const Sample smaller(16777216, SampleType::Integer);
    EXPECT_NE(big, smaller);
    EXPECT_GT(big, smaller);
    EXPECT_GE(big, smaller);
    EXPECT_FALSE(big < smaller);

    // As single-precision floats both are 2^24.
    Sample bigFloat(0, SampleType::Ieee);
    bigFloat.SetInt(16777217);
    Sample smallerFloat(0, SampleType::Ieee);
    smallerFloat.SetInt(16777216);
    EXPECT_EQ(bigFloat, smallerFloat);
    EXPECT_FALSE(bigFloat > smallerFloat);
    EXPECT_GE(bigFloat, smallerFloat);
    EXPECT_EQ(smallerFloat, big);
    EXPECT_FALSE(smallerFloat < big);
    EXPECT_FALSE(smallerFloat > big);

    // An integer left operand truncates a float right operand.
    EXPECT_EQ(Sample(2, SampleType::Integer), Sample(std::bit_cast<std::uint32_t>(2.9f), 1));
    // With a float on the left the fraction counts, so 2.0 is below 2.9, although the integer 2
    // equals 2.9 in the check above.
    EXPECT_LT(Sample(std::bit_cast<std::uint32_t>(2.0f), 1),
              Sample(std::bit_cast<std::uint32_t>(2.9f), 1));

    const Sample nan(0x7FC00000, SampleType::Ieee);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
}

TEST(Sample, SubtractsInTheLeftOperandsDomain)
{
    const Sample a(5, SampleType::Integer);
    const Sample b(7, SampleType::Integer);
    const Sample d = a - b;
    EXPECT_EQ(d.Type(), SampleType::Integer);
    EXPECT_EQ(d.AsInt(), -2);

    Sample f(0, SampleType::Ieee);
    f.SetDouble(2.5);
    // The integer 7 is taken into the float domain of the left operand, so 2.5 - 7 keeps its half
    // and gives -4.5.
    const Sample e = f - b;
    EXPECT_EQ(e.Type(), SampleType::Ieee);
    EXPECT_EQ(e.AsDouble(), -4.5);

    --f;
    EXPECT_EQ(f.AsDouble(), 1.5);
    // Decrementing the smallest integer wraps around to the largest; it does not clamp as
    // SetDouble does for values out of range.
    Sample wrap(0x80000000, SampleType::Integer);
    --wrap;
    EXPECT_EQ(wrap.Raw(), 0x7FFFFFFFu);
}

TEST(ComplexSample, ConstructionAndAssignment)
{
    const ComplexSample ints(3, -4);
    EXPECT_EQ(ints.Part(false).Type(), SampleType::Integer);
    EXPECT_EQ(ints.Part(true).AsInt(), -4);

    const ComplexSample floats(0.1, 2.0);
    EXPECT_EQ(floats.Part(false).Raw(), std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_EQ(floats.Part(true).Type(), SampleType::Ieee);

    // Bytes are combined with the lowest first, so 0x34, 0x12 is 0x1234. Two parts of 2 bytes use
    // four bytes in all, and the fifth must not show up in either result.
    const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x9A};
    const auto pair = ComplexSample::FromRaw(bytes, 2, true);
    EXPECT_EQ(pair.Part(false).Raw(), 0x1234u);
    EXPECT_EQ(pair.Part(true).Raw(), 0x5678u);
    EXPECT_EQ(pair.Part(true).Type(), SampleType::Raw);
    const auto single = ComplexSample::FromRaw(bytes, 4, false);
    EXPECT_EQ(single.Part(false).Raw(), 0x56781234u);
    EXPECT_EQ(single.Part(true).Raw(), 0u);
    EXPECT_EQ(single.Part(true).Type(), SampleType::Raw);

    ComplexSample s(1.0, 1.0);
    // Assigning a plain number keeps the existing part types and clears the imaginary part, so the
    // result is 7.0 as a float and not an Integer.
    s = 7;
    EXPECT_EQ(s.AsDouble(), 7.0);
    EXPECT_EQ(s.Part(true).Type(), SampleType::Ieee);
    EXPECT_EQ(s.Part(true).AsDouble(), 0.0);

    s.SetType(SampleType::MuLaw);
    EXPECT_EQ(s.Part(true).Type(), SampleType::MuLaw);
    // The pointer refers to the part inside s, so the write shows in the next read; mu-law stores
    // 0 as 0xFF.
    s.PartPointer(true)->SetInt(0);
    EXPECT_EQ(s.Part(true).Raw(), 0xFFu);
}

TEST(ComplexSample, OrderLooksAtRealPartsEqualityAtBoth)
{
    // Equal real parts with different imaginary parts make >= true while both > and == are false,
    // so >= cannot be built from those two.
    const ComplexSample a(1, 5);
    const ComplexSample b(1, 6);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_GE(a, b);
    EXPECT_FALSE(a > b);
    EXPECT_LT(ComplexSample(0, 9), a);
    EXPECT_EQ(ComplexSample(1, 5), a);

    const ComplexSample d = ComplexSample(5, 1) - ComplexSample(2, 3);
    EXPECT_EQ(d, ComplexSample(3, -2));
    ComplexSample e(5, 1);
    // Decrement lowers both parts by one, so (5, 1) becomes (4, 0).
    --e;
    EXPECT_EQ(e, ComplexSample(4, 0));
}

TEST(ComplexSample, PhaseAndMagnitude)
{
    const double fallback = -999.0;
    // A zero imaginary part gives the fallback even for -1, whose angle would otherwise be pi.
    EXPECT_EQ(ComplexSample(1, 0).Phase(fallback), fallback);
    EXPECT_EQ(ComplexSample(-1, 0).Phase(fallback), fallback);
    EXPECT_DOUBLE_EQ(ComplexSample(-1, 1).Phase(fallback), 3 * std::atan(1.0));

    const double degrees = ComplexSample(0, 1).PhaseDegrees(fallback);
    // The factor is slightly smaller than 180 / pi, so a right angle comes out about 2.5e-6 below
    // 90. The exact value and the two bounds below hold that result in place; a more precise
    // factor fails them.
    EXPECT_EQ(degrees, std::acos(0.0) * 57.29577791868205);
    EXPECT_LT(degrees, 90.0);
    EXPECT_GT(degrees, 90.0 - 3e-6);
    EXPECT_EQ(ComplexSample(4, 0).PhaseDegrees(fallback), fallback);

    EXPECT_EQ(ComplexSample(3, 4).Magnitude(fallback), 5.0);
    const ComplexSample nan(std::nan(""), 1.0);
    EXPECT_EQ(nan.Magnitude(fallback), fallback);
    EXPECT_EQ(nan.Phase(fallback), fallback);

    // Each part is rounded to single precision first.
    const auto c = ComplexSample(16777217, 0).ToComplex();
    EXPECT_EQ(c.real(), 16777216.0);
}
