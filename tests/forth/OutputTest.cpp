// What the interpreter prints and how: the console splits lines on the new-line flag.

#include "tests/forth/ForthSession.h"

#include <gtest/gtest.h>

using ForthTest::ForthSession;
using ForthTest::Output;

namespace {

// Compares the whole list of console calls, text and new-line flag together, so a print split over
// two calls fails even when the joined text is right.
TEST(Output, PrintingWords)
{
    struct Case
    {
        const char* text;
        std::vector<Output> calls;
    };
    // Cells are 64 bits wide: -1 u. prints 2^64 - 1, and -2147483648 x. shows the sign carried
    // into the upper half. The words .r and u.r pad to a width, so 5 in width 4 gets three spaces
    // in front and none behind. An unknown word sets the new-line flag, after the output of the
    // words before it.
    const std::vector<Case> cases = {
        {"5 .", {{"5 ", false}}},
        {"-12 .", {{"-12 ", false}}},
        {"-1 u.", {{"18446744073709551615 ", false}}},
        {"255 x.", {{"FF ", false}}},
        {"-1 x.", {{"FFFFFFFFFFFFFFFF ", false}}},
        {"-2147483648 x.", {{"FFFFFFFF80000000 ", false}}},
        {"255 hex . decimal", {{"FF ", false}}},
        {"-7. d.", {{"-7 ", false}}},
        {"5 4 .r", {{"   5", false}}},
        {"5 4 u.r", {{"   5", false}}},
        {"cr", {{"", true}}},
        {".\" hello there\"", {{"hello there", false}}},
        {".( a b)", {{"a b", false}}},
        {": greet .\" hi\" ; greet", {{"hi", false}}},
        {"65 emit", {{"A", false}}},
        {"s\" xy\" type", {{"xy", false}}},
        {"space 2 spaces", {{" ", false}, {"  ", false}}},
        {"1.5e f.", {{"1.5 ", false}}},
        {"3.1e9 f.", {{"3100000000. ", false}}},
        {"-0.25e f.", {{"-0.25 ", false}}},
        {"3.1e9 fs.", {{"3.1E9 ", false}}},
        {"31e3 fe.", {{"31.E3 ", false}}},
        {"3 4 .s", {{"<2> 3 4 ", false}}},
        {"1e 2.5e f.s", {{"<2> 1. 2.5 ", false}}},
        {"variable v 9 v ! v ?", {{"9 ", false}}},
        {"no-such-word", {{"no-such-word not found", true}}},
        {"1 . oops", {{"1 ", false}, {"oops not found", true}}},
    };
    for (const Case& c : cases) {
        ForthSession f;
        f.Eval(c.text);
        EXPECT_EQ(f.Calls(), c.calls) << c.text;
    }
}

TEST(Output, WordsListsNewestFirstInLines)
{
    ForthSession f;
    f.Eval(": my-newest-word ;");
    f.Eval("words");
    auto lines = f.Lines();
    ASSERT_GT(lines.size(), 5u);
    // With start position 0, rfind can match only at the beginning, so the newest word must come
    // first.
    EXPECT_EQ(lines[0].rfind("my-newest-word ", 0), 0u);
    for (const Output& o : f.Calls())
        EXPECT_TRUE(o.newline);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 80u);
    EXPECT_NE(f.Text().find(" dup "), std::string::npos);
}

TEST(Output, SeeDecompilesDefinitions)
{
    ForthSession f;
    f.Eval(": clamp ( n -- n' ) dup 10 > if drop 10 then ;");
    f.Eval("see clamp");
    // The numbers are cell offsets in the body. The literal at 1 and the branch at 4 each take two
    // cells, so the next entries are 3 and 6. The branch goes to 9, the closing cell, because then
    // stands right before the semicolon.
    EXPECT_EQ(f.Lines(),
              (std::vector<std::string>{": clamp", "  0: dup", "  1: 10", "  3: >",
                                        "  4: 0branch -> 9", "  6: drop", "  7: 10", "  9: ;"}));
    f.Eval("42 constant answer see answer");
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"42 constant answer"}));
    f.Eval("see dup");
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"dup is a primitive"}));
    f.Eval("1 2 2value pair see pair synonym twin dup see twin");
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"1 2 2value pair", "synonym twin dup"}));
}

TEST(Output, DumpShowsBytesAndText)
{
    ForthSession f;
    f.Eval("create buf 65 c, 66 c, 10 c,  buf 3 dump");
    auto lines = f.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": 41 42 0a "), std::string::npos) << lines[0];
    // 65 and 66 show as letters, while 10 is not printable and shows as a dot.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "AB.");
    // The range ends at here, so it covers dictionary space already used. Three lines fit rows of
    // 16, 16 and 8 bytes.
    f.Eval("here 40 - 40 dump");
    EXPECT_EQ(f.Lines().size(), 3u);
}

} // namespace
