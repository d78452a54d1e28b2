/*
 * Checks helpers that cut codes apart at digits, dashes and separators, and a matcher that
 * measures how alike two texts are. The text cutters mostly run through tables of input, argument
 * and expected output, which double as the description of their edge cases.
 */
#include "support/PartCode.h"

#include <gtest/gtest.h>
#include <string>

using namespace Corvane;

namespace {

// The arg field is the separator; tests of functions without one leave it empty.
struct TextCase
{
    std::string in;
    std::string arg;
    std::string out;
};

} // namespace

TEST(PartCode, DigitRunBefore)
{
    // The result is the digit run in front of the separator, plus one character before it if there
    // is one, plus the separator: AB12-x gives B12-. Without digits it is empty, and A-12-3 goes
    // on to its second dash.
    const TextCase cases[] = {
        {"AB12-x", "-", "B12-"}, {"12-3", "-", "12-"}, {"A-12-3", "-", "-12-"},
        {"-12", "-", ""},        {"", "-", ""},        {"1-", "-", "1-"},
        {"X7==8", "==", "X7="},  {"ABC-", "-", ""},    {"1234-5L2B2", "-", "1234-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DigitRunBefore(c.in, c.arg), c.out) << c.in << " / " << c.arg;
}

TEST(PartCode, DigitsAfterLastAndBeforeLast)
{
    EXPECT_EQ(DigitsAfterLast("ab_12c", "_"), "12");
    EXPECT_EQ(DigitsAfterLast("ab_c", "_"), "");
    // Either separator character counts and the last one found wins, here the dash.
    EXPECT_EQ(DigitsAfterLast("a_1-22", "_-"), "22");
    EXPECT_EQ(DigitsAfterLast("", "_"), "");

    // For "ab.cd" with ".-" the separator is at index 2 and one extra separator character is taken
    // off, so 2 - 1 = 1 character stays.
    const TextCase cases[] = {
        {"a.b.c", ".", "a.b"}, {"abc", ".", "abc"}, {"", ".", ""},
        {"ab.cd", ".-", "a"}, // one character fewer per extra separator character
        {"x.", ".-", ""},      {".a", "._", ".a"}, // count would be negative: the whole text
    };
    for (const auto& c : cases)
        EXPECT_EQ(BeforeLast(c.in, c.arg), c.out) << c.in << " / " << c.arg;
}

TEST(PartCode, DashNumbers)
{
    EXPECT_EQ(BeforeDash("12345-6"), "12345");
    EXPECT_EQ(BeforeDash("none"), "none");
    // The number before the dash is rounded down: 12345 gives 12000, or 10000 in steps of ten
    // thousand.
    EXPECT_EQ(DashNumberThousands("12345-6"), 12000);
    EXPECT_EQ(DashNumberTenThousands("12345-6"), 10000);
    EXPECT_EQ(DashNumberThousands("-12345"), 0);
    EXPECT_EQ(DashNumberTenThousands("-12345"), 0);
}

TEST(PartCode, DropUnitLetter)
{
    // A section after a dash loses its last character if that is a letter, so AB-10MHz-L1x loses
    // both z and x. The AB before the first dash keeps its B.
    const TextCase cases[] = {
        {"AB-1000M-L1", "", "AB-1000-L1"},
        {"AB-1000M", "", "AB-1000"},
        {"AB-1000-L2", "", "AB-1000-L2"},
        {"AB-WXYZ", "", "AB-WXY"},
        {"500M", "", "500"},
        {"M500", "", "M500"},
        {"AB-1000", "", "AB-1000"},
        {"AB-", "", "AB-"},
        {"", "", ""},
        {"12", "", "12"},
        {"AB-10MHz-L1x", "", "AB-10MH-L1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropUnitLetter(c.in), c.out) << c.in;
}

TEST(PartCode, PrefixOptionAndDigitShare)
{
    EXPECT_TRUE(MatchesDashedPrefix("AB-1", "AB-12"));
    // AB1 does begin AB12, but without a dash it does not match.
    EXPECT_FALSE(MatchesDashedPrefix("AB1", "AB12"));
    EXPECT_FALSE(MatchesDashedPrefix("AB-1", "AC-1"));
    EXPECT_FALSE(MatchesDashedPrefix("ab-1", "AB-1")) << "letter case counts";

    EXPECT_TRUE(HasLOption("ab-l2"));
    EXPECT_TRUE(HasLOption("X-L4-Y"));
    EXPECT_FALSE(HasLOption("ab-l5"));

    EXPECT_FLOAT_EQ(DigitShare("a1b2"), 0.5f);
    // Two digits in four characters give exactly 0.5, which does not count as mostly digits.
    EXPECT_FALSE(IsMostlyDigits("a1b2"));
    EXPECT_TRUE(IsMostlyNonDigits("a1b2"));
    EXPECT_TRUE(IsMostlyDigits("12a"));
    EXPECT_FLOAT_EQ(DigitShare("(12)"), 0.0f);
    EXPECT_FLOAT_EQ(DigitShare(""), 0.0f);
}

TEST(StringMatcher, Distance)
{
    // Swapped neighbours cost 1 in xab and abcd, but 2 in ab against ba, where the swap is at the
    // very start.
    const struct
    {
        const char* a;
        const char* b;
        int distance;
    } cases[] = {
        {"flaw", "lawn", 2}, {"abc", "abc", 0}, {"", "abc", 3},           {"abc", "", 3},
        {"ab", "ba", 2},     {"xab", "xba", 1}, {"kitten", "sitting", 3}, {"abcd", "acbd", 1},
    };
    const StringMatcher matcher;
    for (const auto& c : cases)
        EXPECT_EQ(matcher.Distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(StringMatcher, Scores)
{
    const StringMatcher matcher;
    EXPECT_FLOAT_EQ(matcher.Similarity("", ""), 1.0f);
    // One edit over four characters: 1 - 1/4 = 0.75.
    EXPECT_FLOAT_EQ(matcher.Similarity("abcd", "abcx"), 0.75f);
    EXPECT_FLOAT_EQ(matcher.Similarity("ABC", "abc"), 0.0f);
    EXPECT_FLOAT_EQ(matcher.SimilarityNoCase("ABC", "abc"), 1.0f);
    EXPECT_FLOAT_EQ(matcher.ExactScore("ABC", "abc"), 1.0f);
    EXPECT_FLOAT_EQ(matcher.ExactScore("ABC", "abd"), 0.0f);
    EXPECT_EQ(matcher.Min3(3, -1, 2), -1);
}
