/*
 * Checks a list of text lines: splitting and joining by separators, lookup by beginning, loading
 * and saving, and the derivation of follow-up revision codes. Lines() copies a list into a vector
 * so that whole contents compare in one step. The file tests work in a scratch folder, where a
 * Recorder bound to the list before the call collects the percentages and results it reports.
 */
#include "support/StringList.h"
#include "tests/common/ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using Corvane::StringList;

namespace {

std::vector<std::string> Lines(const StringList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

using V = std::vector<std::string>;

struct Recorder
{
    std::vector<int> progress;
    std::vector<int> completions;
    void Progress(Corvane::ProcessProgressEvent& e) { progress.push_back(e.Percent()); }
    void Completion(Corvane::ProcessCompletionEvent& e) { completions.push_back(e.Result()); }
    void Bind(StringList& list)
    {
        list.OnProgress.Connect(this, &Recorder::Progress);
        list.OnCompletion.Connect(this, &Recorder::Completion);
    }
};

class StringListFiles : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode keeps line ends exactly as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Has to stay declared before dir, which is initialised from it.
    TestSupport::ScratchFolder scratch;
    std::string dir = scratch.Path();
};

} // namespace

TEST(StringList, SetTextAndTextFlattenWithTheSeparator)
{
    // A separator at the end opens one more, empty line, and text without any separator is one
    // line, even when empty. The literals are split after \x03 because a following a or b would be
    // read as part of the hex escape.
    const struct
    {
        std::string text;
        V lines;
    } cases[] = {
        {"", {""}},
        {"a\x03"
         "b\x03",
         {"a", "b", ""}},
        {"a", {"a"}},
        {"\x03\x03", {"", "", ""}},
    };
    for (const auto& c : cases) {
        StringList list;
        // This line must be gone afterwards: SetText replaces the content, whereas Tokenize adds
        // to it.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines) << c.text;
    }

    StringList ab;
    ab.Add("a");
    ab.Add("b");
    EXPECT_EQ(ab.Text(), "a\x03"
                         "b\x03");
    StringList back;
    back.SetText(ab.Text());
    EXPECT_EQ(Lines(back), (V{"a", "b", ""})) << "n lines come back as n + 1";

    StringList multi;
    multi.SetText("x<>y<>", "<>");
    EXPECT_EQ(Lines(multi), (V{"x", "y", ""}));
    // Join puts the separator behind the last line too; the empty third line therefore shows as a
    // second ", " at the end.
    EXPECT_EQ(multi.Join(", "), "x, y, , ");
}

TEST(StringList, TokenizeAppendsNonEmptyRuns)
{
    StringList list;
    list.Add("kept");
    // The result is the line count of the whole list, not the number of tokens added: "kept", a
    // and b make 3, a text of separators alone leaves it at 3, and c, d and e raise it to 6.
    EXPECT_EQ(list.Tokenize(",,a,,b,", ","), 3);
    EXPECT_EQ(Lines(list), (V{"kept", "a", "b"}));
    EXPECT_EQ(list.Tokenize(",,,", ","), 3);
    EXPECT_EQ(list.Tokenize("c d\te", " \t"), 6);
}

TEST(StringList, ItemDeletePopFrontAndIndexOf)
{
    StringList list;
    EXPECT_EQ(list.PopFront(), "");
    list.SetText("ABC\x03"
                 "A\x03"
                 "xyz",
                 "\x03");
    EXPECT_EQ(list.Item(2), "xyz");
    EXPECT_EQ(list.Item(3), "");
    EXPECT_EQ(list.IndexOf("ab"), 0) << "ABC begins with ab";
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("ab"), 0) << "A is the beginning of ab";
    EXPECT_EQ(list.IndexOf("XY"), 1);
    EXPECT_EQ(list.IndexOf("q"), -1);
    // An index outside the list is ignored, so both lines are still there.
    list.Delete(5);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.PopFront(), "A");
    list.Add("");
    EXPECT_EQ(list.IndexOf("anything"), 1) << "an empty line matches every text";
}

TEST_F(StringListFiles, LoadReportsProgressAndCompletion)
{
    const std::string path = Write("two.txt", "abcd\nefgh\n");
    StringList list;
    Recorder rec;
    rec.Bind(list);
    ASSERT_TRUE(list.LoadFromFile(path));
    EXPECT_EQ(Lines(list), (V{"abcd", "efgh", ""}));
    // 4 of 10 bytes, then 8, the empty last line repeats 80, then the closing 100.
    EXPECT_EQ(rec.progress, (std::vector<int>{40, 80, 100}));
    EXPECT_EQ(rec.completions, (std::vector<int>{0}));
}

TEST_F(StringListFiles, LoadOfEmptyAndCrLfFiles)
{
    StringList list;
    Recorder rec;
    rec.Bind(list);
    ASSERT_TRUE(list.LoadFromFile(Write("empty.txt", "")));
    // An empty file loads like an empty text, as one empty line, and completes without any
    // progress report.
    EXPECT_EQ(Lines(list), (V{""}));
    EXPECT_TRUE(rec.progress.empty());
    EXPECT_EQ(rec.completions, (std::vector<int>{0}));

    ASSERT_TRUE(list.LoadFromFile(Write("crlf.txt", "a\r\nb")));
    EXPECT_EQ(Lines(list), (V{"a", "b"}));
}

TEST_F(StringListFiles, FailedOpensLeaveTheListAlone)
{
    StringList list;
    Recorder rec;
    rec.Bind(list);
    list.Add("keep");
    EXPECT_FALSE(list.FileReadable(dir + "/missing"));
    EXPECT_FALSE(list.LoadFromFile(dir + "/missing"));
    EXPECT_FALSE(list.SaveToFile(dir + "/no/such/folder/x"));
    list.SaveLines(dir + "/no/such/folder/x");
    EXPECT_EQ(Lines(list), (V{"keep"}));
    // A failed open fires no completion event, so a listener alone cannot notice it; the return
    // value has to be checked.
    EXPECT_TRUE(rec.completions.empty());
}

TEST_F(StringListFiles, SaveToFileAndSaveLines)
{
    StringList list;
    Recorder rec;
    rec.Bind(list);
    list.Add("a");
    list.Add("b");
    const std::string flat = dir + "/flat";
    ASSERT_TRUE(list.SaveToFile(flat));
    EXPECT_EQ(Read(flat), "a\x03"
                          "b\x03");
    EXPECT_EQ(rec.completions, (std::vector<int>{0}));
    EXPECT_TRUE(list.FileReadable(flat));

    const std::string lines = dir + "/lines";
    list.SaveLines(lines);
    // SaveLines ends each line with a newline, the last one included, which is why two saved lines
    // load as three.
    EXPECT_EQ(Read(lines), "a\nb\n");
    StringList back;
    ASSERT_TRUE(back.LoadFromFile(lines));
    EXPECT_EQ(Lines(back), (V{"a", "b", ""}));
}

TEST(StringList, AddNextRevisions)
{
    // A code without revision gets letter A, then A1. With a letter, the number goes up by one,
    // then the next letter follows alone and with 1: B2 gives B3, C, C1. A missing number counts
    // as 0, so Bx gives B1; B-1 is read as minus one and gives B0. Text after the number is
    // dropped, as in B9x to B10. The 2 in L2 is no revision number, and a code that does not fit
    // adds nothing.
    const struct
    {
        const char* code;
        V added;
    } cases[] = {
        {"1234", {"1234A", "1234A1"}},
        {"1234-5", {"1234-5A", "1234-5A1"}},
        {"1234B", {"1234B1", "1234C", "1234C1"}},
        {"1234-5L2B2", {"1234-5L2B3", "1234-5L2C", "1234-5L2C1"}},
        {"1234-5L2", {"1234-5L2A", "1234-5L2A1"}},
        {"1234B9x", {"1234B10", "1234C", "1234C1"}},
        {"1234Bx", {"1234B1", "1234C", "1234C1"}},
        {"1234B-1", {"1234B0", "1234C", "1234C1"}},
        {"1234#", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        StringList list;
        list.AddNextRevisions(c.code);
        EXPECT_EQ(Lines(list), c.added) << c.code;
    }
}

TEST(StringList, ReplaceSeparators)
{
    // The comma and the space form one run and give a single underscore. A text made of separators
    // alone comes back unchanged.
    EXPECT_EQ(Corvane::ReplaceSeparators("a, b:c", '_'), "a_b_c");
    EXPECT_EQ(Corvane::ReplaceSeparators(" ,:\r\n", '_'), " ,:\r\n");
    EXPECT_EQ(Corvane::ReplaceSeparators("one", '_'), "one");
}

TEST(StringList, CopiesTakeLinesOnly)
{
    StringList a;
    Recorder rec;
    rec.Bind(a);
    a.Add("x");
    StringList b(a);
    // The copy starts without listeners, so work on it cannot reach the recorder bound to the
    // original.
    EXPECT_FALSE(b.OnCompletion.IsConnected());
    b.Add("y");
    EXPECT_EQ(Lines(a), (V{"x"}));
    EXPECT_EQ(Lines(b), (V{"x", "y"}));
}
