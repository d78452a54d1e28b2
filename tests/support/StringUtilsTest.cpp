/*
 * Pins down the conversions between text and numbers and the helpers for trimming, quoting, hex
 * bytes and case-blind comparison, largely through tables of input and expected result. Number
 * parsers are called in two forms: one takes a default to return on failure, the other a bool that
 * it clears. Decimal parsing is also compared with what a standard stream reads from the same
 * text. The comparison tests check the sign as well as equality, since the same longer-first order
 * decides how a map keyed by NoCaseLess is sorted.
 */
#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>

using namespace Corvane;
using namespace std::string_literals;

TEST(StringUtils, IntToStringRadixAndPrefix)
{
    // A negative value prints in base 16 or 8 as its two's complement at the width of its type: -1
    // gives eight f as int and sixteen as int64. For -26 the lowest six bits are 38, hence the
    // octal 46 at the end. Base 2 falls back to decimal, and zero keeps its 0x prefix, which a
    // stream's showbase would leave out.
    struct Case
    {
        std::string got;
        std::string want;
    } cases[] = {
        {IntToString(255, 16, true), "0xff"},
        {IntToString(255, 16, false), "ff"},
        {IntToString(8, 8, true), "010"},
        {IntToString(8, 8, false), "10"},
        {IntToString(7, 2, true), "7"},
        {IntToString(-5, 10, true), "-5"},
        {IntToString(-1, 16, false), "ffffffff"},
        {IntToString(std::int64_t{-1}, 16, false), "ffffffffffffffff"},
        {IntToString(std::int64_t{-26}, 8, true), "01777777777777777777746"},
        {IntToString(std::uint32_t{0xFFFFFFFF}, 10, false), "4294967295"},
        {IntToString(std::uint64_t{0xFFFFFFFFFFFFFFFF}, 16, true), "0xffffffffffffffff"},
        {IntToString(0, 16, true), "0x0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(StringUtils, HexHasNoPrefixNorLeadingZeros)
{
    EXPECT_EQ(Hex(0), "0");
    EXPECT_EQ(Hex(0x1A2b), "1a2b");
    EXPECT_EQ(Hex(0xFFFFFFFFFFFFFFFFull), "ffffffffffffffff");
    EXPECT_EQ(Hex(0xBEEF, HexCase::Upper), "BEEF");
    // This value needs 33 bits; cut to 32 it would print as 0.
    EXPECT_EQ(Hex(0x100000000ull), "100000000");
}

TEST(StringUtils, DoubleToStringFixedAndScientific)
{
    // The second argument counts the digits after the point, with rounding: 1234.5678 at three
    // digits ends in .568. The third picks fixed or scientific notation.
    EXPECT_EQ("1.50", DoubleToString(1.5, 2, true));
    EXPECT_EQ("1.50e+00", DoubleToString(1.5, 2, false));
    EXPECT_EQ("-1234.568", DoubleToString(-1234.5678, 3, true));
}

TEST(StringUtils, StringToUIntPicksTheRadixFromTheText)
{
    // Differs from every expected number below, so a result of 777 can only be the fallback.
    const std::uint32_t dflt = 777;
    // A leading 0x selects hex, another leading 0 octal, and anything else decimal. The limits
    // differ by path: hex accepts all 32 bits, while decimal stops at 2147483647 and lets -5 wrap
    // to 4294967291.
    struct Case
    {
        std::string text;
        std::uint32_t want;
    } cases[] = {
        {"0x1F", 31},
        {"0X1F", 31},
        {"010", 8},
        {"0", 0},
        {"08", 0}, // octal reading stops at the 8
        {"12abc", 12},
        {" 12", 12},
        {"", 0}, // empty text is 0, not the default
        {"abc", dflt},
        {"-5", static_cast<std::uint32_t>(-5)},
        {"2147483648", dflt}, // decimal path reads a signed value
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"0x100000000", dflt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, StringToUInt(c.text, dflt)) << "text '" << c.text << "'";
}

TEST(StringUtils, CoreFormOnlyClearsOk)
{
    // The flag must be true before the call. Because a conversion can only clear it, one flag can
    // gather the outcome of several calls and be tested once at the end.
    bool ok = true;
    EXPECT_EQ(42, StringToInt("42", ok));
    EXPECT_TRUE(ok);
    StringToInt("x", ok);
    EXPECT_FALSE(ok);
    StringToInt("42", ok);
    EXPECT_FALSE(ok) << "a later success never sets ok again";

    ok = true;
    EXPECT_EQ(0, StringToInt("", ok));
    EXPECT_TRUE(ok) << "an empty text leaves ok alone";
}

TEST(StringUtils, FixedRadixConversions)
{
    EXPECT_EQ(16u, HexToUInt("Zx10", 0u)) << "second character a lower-case x drops two";
    EXPECT_EQ(0x10u, HexToUInt("0X10", 0u)) << "the stream skips an upper-case marker itself";
    EXPECT_EQ(0xABCDu, HexToUInt("abcd", 0u));
    EXPECT_EQ(5u, HexToUInt("zz", 5u));
    EXPECT_EQ(8, OctalToInt("10", 0));
    EXPECT_EQ(3, OctalToInt("9", 3));
    // Above the signed limit but accepted here, unlike in StringToUInt, whose decimal path reads a
    // signed value.
    EXPECT_EQ(4000000000u, DecimalToUInt("4000000000", 0u));
    EXPECT_EQ(1u, DecimalToUInt("4294967296", 1u)) << "overflow takes the default";
    EXPECT_EQ(-7, StringToInt("-7", 0));
    EXPECT_EQ(9, StringToInt("2147483648", 9));
}

// What an istream in the classic locale reads from the text, and whether it fails.
template <class T> std::pair<T, bool> StreamRead(const std::string& text)
{
    std::istringstream in(text);
    // Keeps digit grouping of a global locale from changing the reference result.
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    // On overflow a stream stores the nearest limit and fails: "2147483648" read as int leaves
    // 2147483647. Zero is returned instead, so the comparison also requires the converters to give
    // 0 on failure.
    return {in.fail() ? T{} : value, !in.fail()};
}

TEST(StringUtils, DecimalTextReadsAsTheStreamReadsIt)
{
    // Covers the limits of the four integer types and the values just past them, plus signs,
    // blanks and trailing text. The last entry has far more than 20 digits yet is only 42, so
    // digits cannot simply be counted to detect overflow. Empty text does not fit in here:
    // StringToInt accepts it as 0, where a stream fails.
    const std::string texts[] = {
        "0",
        "007",
        "-0",
        "-7",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967295",
        "4294967296",
        "-1",
        "+12",
        " 12",
        "12abc",
        "-",
        "1-2",
        "9223372036854775807",
        "-9223372036854775808",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "00000000000000000000000000000042",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE("text '" + text + "'");
        bool ok = true;
        const int asInt = StringToInt(text, ok);
        EXPECT_EQ(StreamRead<int>(text), std::make_pair(asInt, ok));
        // Set anew before each conversion, since an earlier failure would stick: "2147483648"
        // fails as int but fits the other three types.
        ok = true;
        const auto asUInt = DecimalToUInt(text, ok);
        EXPECT_EQ(StreamRead<std::uint32_t>(text), std::make_pair(asUInt, ok));
        ok = true;
        const auto asUInt64 = DecimalToUInt64(text, ok);
        EXPECT_EQ(StreamRead<std::uint64_t>(text), std::make_pair(asUInt64, ok));
        ok = true;
        const auto asInt64 = DecimalToInt64(text, ok);
        EXPECT_EQ(StreamRead<std::int64_t>(text), std::make_pair(asInt64, ok));
    }
}

TEST(StringUtils, HexMarkerWithoutDigitsTakesTheDefault)
{
    // A marker with nothing behind it must not be taken for empty text once the two characters are
    // dropped: "0x" gives the default 7, while "" gives 0.
    struct Case
    {
        std::string text;
        std::uint64_t want;
    } cases[] = {
        {"0x", 7}, {"Zx", 7}, {"0x ", 7}, {"0x1", 1}, {"", 0}, {"x", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(c.want, HexToUInt(c.text, 7u));
        EXPECT_EQ(c.want, HexToUInt64(c.text, std::uint64_t{7}));
        // The functions that pick the radix from the text get only the entries starting with 0 and
        // the empty one; Zx and x are tried on the fixed hex readers alone.
        if (c.text.empty() || c.text[0] == '0') {
            EXPECT_EQ(c.want, StringToUInt(c.text, 7u));
            EXPECT_EQ(c.want, StringToUInt64(c.text, std::uint64_t{7}));
            EXPECT_EQ(static_cast<std::int64_t>(c.want), StringToInt64(c.text, std::int64_t{7}));
        }
    }
}

TEST(StringUtils, SixtyFourBitConversions)
{
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, StringToUInt64("0xFFFFFFFFFFFFFFFF", std::uint64_t{0}));
    EXPECT_EQ(18446744073709551615ull, DecimalToUInt64("18446744073709551615", std::uint64_t{0}));
    EXPECT_EQ(0x123456789ull, HexToUInt64("0x123456789", std::uint64_t{0}));
    EXPECT_EQ(511u, OctalToUInt64("777", std::uint64_t{0}));
    EXPECT_EQ(511u, StringToUInt64("0777", std::uint64_t{0}));
    // Hex digits are taken as the bit pattern, so sixteen f become -1 instead of an overflow.
    EXPECT_EQ(-1, StringToInt64("0xFFFFFFFFFFFFFFFF", std::int64_t{0}));
    EXPECT_EQ(-9000000000, StringToInt64("-9000000000", std::int64_t{0}));
    EXPECT_EQ(3, StringToInt64("junk", std::int64_t{3}));
    bool ok = true;
    EXPECT_EQ(-12, DecimalToInt64("-12", ok));
    EXPECT_TRUE(ok);
}

TEST(StringUtils, FloatingConversions)
{
    EXPECT_DOUBLE_EQ(2.5, StringToDouble("2.5e0xyz", 0.0));
    EXPECT_DOUBLE_EQ(-0.125, StringToDouble(" -0.125", 0.0));
    EXPECT_DOUBLE_EQ(1.0, StringToDouble("nope", 1.0));
    EXPECT_FLOAT_EQ(0.5f, StringToFloat("0.5", 0.0f));
    // The largest float is about 3.4e38; the same text would still fit a double.
    EXPECT_FLOAT_EQ(4.0f, StringToFloat("1e99", 4.0f)) << "out of float range";
}

TEST(StringUtils, BytesToHexAndBack)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    // Room for two digits per byte plus the terminator. The check reads exactly four characters
    // and so does not depend on a terminator being written.
    char text[5] = "....";
    BytesToHex(bytes, text, 2);
    EXPECT_EQ("0AFF", std::string(text, 4));

    unsigned char back[2] = {};
    EXPECT_TRUE(HexToBytes("0aFf", back, 2));
    EXPECT_EQ(0x0A, back[0]);
    EXPECT_EQ(0xFF, back[1]);

    // The pairs are converted in order: 7F is stored, 0G fails, and the second byte keeps its
    // 0x22.
    unsigned char partial[2] = {0x11, 0x22};
    EXPECT_FALSE(HexToBytes("7F0G", partial, 2));
    EXPECT_EQ(0x7F, partial[0]) << "pairs before the bad one stay written";
    EXPECT_EQ(0x22, partial[1]);

    unsigned char shortText[3] = {};
    EXPECT_FALSE(HexToBytes("01", shortText, 3)) << "stops at the terminator of a short text";
}

TEST(StringUtils, TrimAndStrip)
{
    EXPECT_EQ("", Trim(" \t\r\n "));
    EXPECT_EQ("", TrimRight(" "));
    // Control characters and DEL are trimmed like blanks, but only at the ends; the space between
    // a and b stays.
    EXPECT_EQ("a b", Trim("\x01 a b\x7f"));
    EXPECT_EQ("a ", TrimLeft("  a "));
    EXPECT_EQ(" a", TrimRight(" a\n"));
    EXPECT_EQ("\xA0x\xA0", Trim("\xA0x\xA0")) << "bytes above 127 are never trimmed";

    // The s suffix keeps the NUL bytes in the string; a plain literal would end at the first one.
    // Only NULs at the end are removed, so the one between a and b survives below.
    EXPECT_EQ("", StripTrailingNuls("\0"s));
    EXPECT_EQ("a\0b"s, StripTrailingNuls("a\0b\0\0"s));
}

TEST(StringUtils, CaseAndSpaces)
{
    // Only ASCII letters change case. The bytes E4 and C4 are a lower and upper case pair in
    // Latin-1 and still stay as they are.
    EXPECT_EQ("ABC1\xE4", ToUpper("aBc1\xE4"));
    EXPECT_EQ("abc1\xC4", ToLower("aBC1\xC4"));
    EXPECT_EQ("a+b+c+d+e+f+g", SpacesToPlus("a b\tc\nd\ve\ff\rg"));
}

TEST(StringUtils, WithTrailingSeparator)
{
    // Empty stays empty, because a lone separator would name the root folder. The separator added
    // is a forward slash, whatever the function's name says.
    EXPECT_EQ("", WithTrailingBackslash(""));
    EXPECT_EQ("dir/", WithTrailingBackslash("dir"));
    EXPECT_EQ("dir/", WithTrailingBackslash("dir/"));
}

TEST(StringUtils, QuoteAndUnquote)
{
    EXPECT_EQ("'a''b'", Quote("a'b", '\''));
    EXPECT_EQ("''", Quote("", '\''));
    // A quote is removed at either end independently, so a text with only one of them is accepted.
    // Inside, each pair becomes one quote and a single one left over is kept: three quotes between
    // a and b become two.
    struct Case
    {
        std::string text;
        std::string want;
    } cases[] = {
        {"'a''b'", "a'b"}, {"'a''''b'", "a''b"}, {"abc'", "abc"}, {"'abc", "abc"},
        {"'", ""},         {"a'''b", "a''b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, Unquote(c.text, '\'')) << c.text;
    // Quoting must be fully reversible. A lone quote becomes four; without the outer two a pair
    // remains, which turns back into one.
    for (const std::string text : {"", "'", "x''y", "'''"})
        EXPECT_EQ(text, Unquote(Quote(text, '\''), '\''));
}

TEST(StringUtils, CaseBlindComparisons)
{
    EXPECT_EQ(0, CompareNoCase("Clock", "CLOCK"));
    EXPECT_EQ(1, CompareNoCase("Clock", "ClockModule")) << "the longer name sorts first";
    EXPECT_EQ(-1, CompareNoCase("ClockModule", "Clock"));
    EXPECT_EQ(-1, CompareNoCase("a", "B"));
    EXPECT_EQ(1, CompareNoCase("b", "A"));
    EXPECT_EQ(0, CompareNoCase("", ""));
    // The underscore is 95 and the byte E4 is -28 as a signed char, so the first name is the
    // greater one.
    EXPECT_EQ(1, CompareNoCase("a_", "A\xE4")) << "bytes compare signed";
    using namespace std::string_literals;
    EXPECT_EQ(-1, CompareNoCase("A\0B"s, "a"s)) << "a NUL byte is part of the name";
    EXPECT_EQ(-1, CompareNoCase("A\0B"s, "A\0C"s));
    EXPECT_EQ(0, CompareNoCase("a\0b"s, "A\0B"s));
    // Names longer than a machine word: equal prefixes are skipped, letters still fold after them.
    const struct
    {
        std::string a;
        std::string b;
        int want;
    } longer[] = {
        {"Sample Rate Hz", "SAMPLE RATE HZ", 0}, {"Sample Rate A", "Sample Rate b", -1},
        {"sample rate b", "SAMPLE RATE a", 1},   {"SampleRateX_long", "SampleRateX", -1},
        {"Abcdefgh1", "aBCDEFGH2", -1},          {"ABCDEFGHI\0J"s, "abcdefghi\0K"s, -1},
        {"Trace Colour", "Trace_Colour", -1},    {"0123456789abcdefX", "0123456789ABCDEFx", 0},
    };
    for (const auto& c : longer) {
        EXPECT_EQ(c.want, CompareNoCase(c.a, c.b)) << c.a << " / " << c.b;
        // Swapping the names must flip the sign, otherwise the comparison could not serve as the
        // order of a sorted container.
        EXPECT_EQ(-c.want, CompareNoCase(c.b, c.a)) << c.b << " / " << c.a;
    }

    // Here the end of the shorter text counts as equal, whereas CompareNoCase would put the longer
    // name first.
    EXPECT_EQ(0, PrefixCompareNoCase("ab", "ABC"));
    EXPECT_EQ(-1, PrefixCompareNoCase("abd", "ABE"));

    EXPECT_EQ(0, StrNCaseCompare("abcX", "ABCY", 3));
    EXPECT_EQ(0, StrNCaseCompare("ab", "abc", 10)) << "an early end is no difference";
    // Unlike StrNCaseCompare, this one treats an early end as a difference, again with the longer
    // text first.
    EXPECT_EQ(1, StrCaseCompare("ab", "abc", 10));
    EXPECT_EQ(-1, StrCaseCompare("abcX", "ABCY", 4));
}

TEST(StringUtils, NoCaseMapIgnoresCaseAndPutsLongerNamesFirst)
{
    std::map<std::string, int, NoCaseLess> names;
    names["Clock"] = 1;
    names["CLOCK"] = 2;
    names["ClockModule"] = 3;
    names["alpha"] = 4;
    // Clock and CLOCK share one entry: the second assignment replaces the value, but the key keeps
    // its first spelling, as the order below shows.
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ(2, names.at("clock"));
    std::vector<std::string> order;
    for (const auto& entry : names)
        order.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"alpha", "ClockModule", "Clock"}), order);
}
