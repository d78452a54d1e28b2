/*
 * Checks IniProtocol from three sides: the text it parses and writes, its store of sections and
 * keys, and the typed values kept in that store as strings. Typed calls take their section from
 * CurrentSection, so the tests set it before they read or write. Many tests write through one
 * layer and look through another, for instance WriteIntArray followed by Lookup, which pins the
 * stored form as well as the value read back.
 */
#include "settings/IniProtocol.h"
#include "support/StringList.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>

using Corvane::IniProtocol;
using Corvane::StringList;

namespace {

// Parses into a fresh object, so the result holds nothing but what the text itself brought in.
std::string Reparsed(const std::string& text)
{
    IniProtocol ini(100000);
    std::istringstream in(text);
    ini.Parse(in);
    return ini.Text();
}

} // namespace

TEST(IniText, RoundTripsOfTrickyTexts)
{
    // Longer than the 100000 given to the constructor, so the long-line case shows that such a
    // value is neither cut nor split.
    const std::string longValue(250000, 'x');
    // The written form puts the unnamed section first, a blank line before each named header, and
    // no '=' after a key with an empty value. Names sort without regard to case, and a longer name
    // comes before the one it extends: Key10 precedes Key1, and V_ precedes V.
    const struct
    {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"unnamed section first", "a=1\n[S]\nb=2\n", "a=1\n\n[S]\nb=2\n"},
        {"names differing in case", "[Data]\nGain=1\n[DATA]\nGAIN=2\ngain2=3\n",
         "\n[Data]\ngain2=3\nGAIN=2\n"},
        {"empty values", "[S]\nflag\nk=\n", "\n[S]\nflag\nk\n"},
        {"'=' inside a value", "[S]\nx=1=2\n", "\n[S]\nx=1=2\n"},
        {"']' inside a section name", "[a]b]\nk=v\n[a]=c\n", "\n[a]b]\nk=v\n\n[a]\n"},
        {"'[' without ']' is a key", "[abc\n", "[abc\n"},
        {"empty header is the unnamed section", "[S]\n[]\nk=v\n", "k=v\n\n[S]\n"},
        {"no final line end", "[S]\nk=v", "\n[S]\nk=v\n"},
        {"CR LF line ends", "[S]\r\nk=v\r\nj=w\r\n\r\n", "\n[S]\nj=w\nk=v\n"},
        {"lone CR ends a line", "k=v\rjunk\n", "junk\nk=v\n"},
        {"CR line ends", "[S]\rk=v\rj=w\r\r[T]\rx=1", "\n[S]\nj=w\nk=v\n\n[T]\nx=1\n"},
        {"mixed line ends", "a=1\r\nb=2\rc=3\n", "a=1\nb=2\nc=3\n"},
        {"long line", "[S]\nk=" + longValue + "\nz=1\n", "\n[S]\nk=" + longValue + "\nz=1\n"},
        {"list and hex values",
         "[S]\nL=a\x03"
         "b\x03\nH=0AFF\n",
         "\n[S]\nH=0AFF\nL=a\x03"
         "b\x03\n"},
        {"64-bit halves", "[S]\nV=2\nV_=1\n", "\n[S]\nV_=1\nV=2\n"},
        {"key order", "Key1\nKey2\nKey10\nB\na\nA_\nAB\n", "AB\nA_\na\nB\nKey10\nKey1\nKey2\n"},
        {"nothing trimmed", "key = value\n[ A ]\n", "key = value\n\n[ A ]\n"},
        {"no comment syntax", ";c=1\n#d\n", "#d\n;c=1\n"},
        {"leading '=' stores nothing", "=x\n", ""},
        {"last duplicate wins", "k=1\nk=2\n", "k=2\n"},
        {"repeated header merges", "[S]\na=1\n[T]\n[S]\nb=2\n", "\n[S]\na=1\nb=2\n\n[T]\n"},
        {"empty text", "", ""},
        {"section without keys", "[S]\n", "\n[S]\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reparsed(c.in), c.out) << c.what;
        // Writing must be stable: once text is in the written form, another pass changes nothing,
        // so repeated saves cannot drift.
        EXPECT_EQ(Reparsed(c.out), c.out) << c.what << " (written form reads back the same)";
    }
}

TEST(IniText, SplitsAtFirstEqualsAndLastBracket)
{
    IniProtocol ini(100000);
    // Spaces belong to names and values. "x=1=2" splits at the first '=', while a line that opens
    // with '[' runs to its last ']', so "[a]b]" names "a]b" and "[a]=c" names "a" and drops "=c".
    ini.SetText("key = value\nx=1=2\n[ A ]\n[a]b]\n[a]=c\n");
    EXPECT_EQ(ini.Lookup("", "key ", "?"), " value");
    EXPECT_EQ(ini.Lookup("", "x", "?"), "1=2");
    EXPECT_TRUE(ini.HasSection(" A "));
    EXPECT_TRUE(ini.HasSection("a]b"));
    EXPECT_TRUE(ini.HasSection("A"));
}

TEST(IniText, NamesWithANulByteStayApart)
{
    using namespace std::string_literals;
    IniProtocol ini(100000);
    // The s suffix keeps the whole literal; as a plain C string it would end at the first NUL. If
    // names were cut there, both sections would become "A" and the second key would replace the
    // first.
    ini.SetText("[A\0B]\nk\0x=1\n[A]\nk=2\n"s);
    EXPECT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(ini.Lookup("A", "k", "?"), "2");
    EXPECT_EQ(ini.Lookup("A", "k\0x"s, "?"), "?");
    EXPECT_EQ(ini.Lookup("A\0B"s, "k\0x"s, "?"), "1");
    EXPECT_EQ(ini.Lookup("A\0B"s, "k", "?"), "?");
}

TEST(IniText, ParseMergesAndStopsOnAFailedStream)
{
    IniProtocol ini(100000);
    ini.SetText("[S]\nkeep=1\nk=old\n");
    // Both names differ from the stored ones in case alone, so this must replace k in [S] and
    // leave keep as it was.
    std::istringstream more("[s]\nK=new\n");
    ini.Parse(more);
    EXPECT_EQ(ini.Text(), "\n[S]\nkeep=1\nK=new\n");

    std::istringstream failed("[T]\nx=1\n");
    // The stream still holds text, but it has failed before the first read, so no section may
    // appear.
    failed.setstate(std::ios::failbit);
    ini.Parse(failed);
    EXPECT_FALSE(ini.HasSection("T"));
}

TEST(IniStore, LookupStoreAndRemove)
{
    IniProtocol ini(100000);
    // An empty key creates the section without adding a key to it.
    ini.Store("Sec", "", "");
    EXPECT_TRUE(ini.HasSection("SEC"));
    ini.Store("SEC", "Key", "1");
    ini.Store("sec", "KEY", "2");
    EXPECT_EQ(ini.Text(), "\n[Sec]\nKEY=2\n") << "section keeps its first spelling, key its last";
    ini.Store("Sec", "empty", "");
    EXPECT_EQ(ini.Lookup("sec", "EMPTY", "dflt"), "") << "an empty value is not missing";
    EXPECT_EQ(ini.Lookup("sec", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.Lookup("nosec", "key", "dflt"), "dflt");

    ini.CurrentSection = "SEC";
    EXPECT_TRUE(ini.HasKey("key"));
    // The result tells whether the section was found, not whether a key was removed.
    EXPECT_TRUE(ini.RemoveKey("missing")) << "only a missing section is false";
    EXPECT_TRUE(ini.RemoveKey("key"));
    EXPECT_FALSE(ini.HasKey("key"));
    EXPECT_FALSE(ini.RemoveKey("nosec", "key"));

    StringList lines;
    lines.Add("before");
    // Appends to what the list already holds. Unlike Text(), it writes the '=' even when the value
    // is empty.
    EXPECT_TRUE(ini.SectionLines(lines));
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x03e"
    // would be a single character.
    EXPECT_EQ(lines.Text(), "before\x03"
                            "empty=\x03");
    StringList keys;
    ini.SectionKeys("nosec", keys);
    EXPECT_EQ(keys.Count(), 0u);
    EXPECT_FALSE(ini.SectionLines("nosec", keys));

    // Works on CurrentSection, still "SEC", so the call by name below finds nothing left to
    // remove.
    EXPECT_TRUE(ini.RemoveSection());
    EXPECT_FALSE(ini.RemoveSection("Sec"));
    ini.Clear();
    EXPECT_EQ(ini.CurrentSection, "");
}

TEST(IniTyped, NumbersAndFlagsReadBack)
{
    // Text that is present but unreadable gives zero, not the default. Integers follow C prefixes,
    // so "017" is 15 and "09" stops at the 9 and gives 0. The flags fit a decimal reading instead:
    // "09" is true, while "0x1F" stops after its 0 and is false.
    const struct
    {
        const char* stored;
        int asInt;
        bool asBool;
        double asDouble;
    } cases[] = {
        {"", 7, true, 2.5}, // empty: the defaults
        {" ", 0, false, 0.0},     {"abc", 0, false, 0.0},    {"true", 0, false, 0.0},
        {"0x1F", 31, false, 0.0}, {"017", 15, true, 17.0},   {"09", 0, true, 9.0},
        {"-3", -3, true, -3.0},   {"12abc", 12, true, 12.0}, {"1e", 1, true, 0.0},
        {"2.75", 2, true, 2.75},  {"0", 0, false, 0.0},
    };
    IniProtocol ini(100000);
    ini.CurrentSection = "S";
    for (const auto& c : cases) {
        ini.WriteString("k", c.stored);
        // The defaults 7, true and 2.5 differ from the 0, false and 0.0 of a failed conversion, so
        // the two outcomes cannot be confused.
        EXPECT_EQ(ini.ReadInt("k", 7), c.asInt) << '"' << c.stored << '"';
        EXPECT_EQ(ini.ReadBool("k", true), c.asBool) << '"' << c.stored << '"';
        EXPECT_DOUBLE_EQ(ini.ReadDouble("k", 2.5), c.asDouble) << '"' << c.stored << '"';
    }
    EXPECT_EQ(ini.ReadInt("missing", 7), 7);
    EXPECT_FLOAT_EQ(ini.ReadFloat("missing", 1.5f), 1.5f);
}

TEST(IniTyped, WrittenForms)
{
    IniProtocol ini(100000);
    ini.CurrentSection = "S";
    ini.WriteUInt("u", std::numeric_limits<std::uint32_t>::max());
    // Split into 32-bit halves: the low half, 2, goes under the key itself and the high half, 1,
    // under the key with '_' added.
    ini.WriteUInt64("big", 2 + (std::uint64_t{1} << 32));
    ini.WriteFloat("f", 3.14159265f);
    ini.WriteFloat("g", 1234567.0f);
    ini.WriteDouble("d", 3.141592653589793);
    ini.WriteReal("r", 1e15);
    ini.WriteDouble("tenth", 0.1);
    ini.WriteBool("b", true);
    ini.WriteInt("neg", -5);
    // Unsigned values are stored as signed text; ReadUInt turns the -1 back into the largest
    // 32-bit value.
    EXPECT_EQ(ini.Lookup("S", "u", ""), "-1");
    EXPECT_EQ(ini.Lookup("S", "big", ""), "2");
    EXPECT_EQ(ini.Lookup("S", "big_", ""), "1");
    EXPECT_EQ(ini.Lookup("S", "f", ""), "3.14159");
    EXPECT_EQ(ini.Lookup("S", "g", ""), "1.23457e+06");
    EXPECT_EQ(ini.Lookup("S", "d", ""), "3.141592653589793");
    EXPECT_EQ(ini.Lookup("S", "r", ""), "1000000000000000");
    EXPECT_EQ(ini.Lookup("S", "tenth", ""), "0.1");
    EXPECT_EQ(ini.Lookup("S", "b", ""), "1");
    EXPECT_EQ(ini.Lookup("S", "neg", ""), "-5");

    EXPECT_EQ(ini.ReadUInt("u", 0), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(ini.ReadUInt64("big", 0), 2 + (std::uint64_t{1} << 32));
    EXPECT_DOUBLE_EQ(ini.ReadReal("d", 0), 3.141592653589793);
}

TEST(IniTyped, SixtyFourBitValuesRoundTripAndDefaultByHalves)
{
    IniProtocol ini(100000);
    ini.CurrentSection = "S";
    // 0x7fffffff and 0x80000000 lie on either side of the low half's sign bit. The low half of the
    // second is a negative 32-bit number, and its sign must not spread into the high half.
    for (std::int64_t v : {std::int64_t{-1}, std::int64_t{-2} << 40, std::int64_t{0x7fffffff},
                           std::int64_t{0x80000000}, std::numeric_limits<std::int64_t>::min()}) {
        ini.WriteInt64("v", v);
        EXPECT_EQ(ini.ReadInt64("v", 0), v);
    }
    // Writes no "half_" key, so the high half 9 comes from the default and the low half 5 from the
    // store.
    ini.WriteInt("half", 5);
    EXPECT_EQ(ini.ReadUInt64("half", 0x0000000900000001), 0x0000000900000005u)
        << "a missing high half takes the default's high half";
}

TEST(IniTyped, StringsAndArrays)
{
    IniProtocol ini(100000);
    ini.CurrentSection = "S";
    ini.WriteString("empty", "");
    EXPECT_EQ(ini.ReadString("empty", "dflt"), "");
    EXPECT_EQ(ini.ReadString("missing", "dflt"), "dflt");

    ini.WriteCharArray("c", {10, static_cast<char>(255)});
    ini.WriteIntArray("i", {1, 256});
    ini.WriteFloatArray("f", {1.0f});
    ini.WriteIntArray("none", {});
    EXPECT_EQ(ini.Lookup("S", "c", ""), "0AFF");
    // Two hex digits a byte, lowest byte first: 256 is 0x00000100 and becomes 00010000.
    EXPECT_EQ(ini.Lookup("S", "i", ""), "0100000000010000");
    EXPECT_EQ(ini.Lookup("S", "f", ""), "0000803F");
    EXPECT_EQ(ini.Lookup("S", "none", "?"), "");

    const struct
    {
        const char* stored;
        std::vector<char> before;
        std::vector<char> after;
        // The vector's size after the read, not the number of bytes converted; an empty value
        // gives 0 and leaves the vector alone.
        std::size_t result;
    } chars[] = {
        {"0A0b", {}, {10, 11}, 2}, {"0AZZ", {}, {10, 0}, 2}, {"0AZZ", {1, 2, 3}, {10, 2, 3}, 3},
        {"0A0", {}, {10}, 1},      {"", {4}, {4}, 0},        {"FF", {1, 2}, {-1, 2}, 2},
    };
    // The vector grows to the number of whole digit pairs but does not shrink. "0AZZ" read into an
    // empty vector makes two elements, sets the first to 10 and stops at ZZ, leaving 0. Read into
    // {1, 2, 3}, it replaces the first element alone and gives 3. The odd digit of "0A0" is
    // dropped.
    for (const auto& c : chars) {
        ini.WriteString("k", c.stored);
        std::vector<char> v = c.before;
        EXPECT_EQ(ini.ReadCharArray("k", v), c.result) << c.stored;
        EXPECT_EQ(v, c.after) << c.stored;
    }

    ini.WriteIntArray("k", {-2, 70000});
    std::vector<int> ints;
    EXPECT_EQ(ini.ReadIntArray("k", ints), 2u);
    EXPECT_EQ(ints, (std::vector<int>{-2, 70000}));
    ini.WriteFloatArray("k", {0.5f, -3.25f});
    std::vector<float> floats;
    EXPECT_EQ(ini.ReadFloatArray("k", floats), 2u);
    EXPECT_EQ(floats, (std::vector<float>{0.5f, -3.25f}));
}

TEST(IniTyped, ListsSplitAtTheSeparator)
{
    IniProtocol ini(100000);
    ini.CurrentSection = "S";
    StringList items;
    items.Add("a");
    items.Add("b=c");
    ini.WriteList("L", items, false);
    EXPECT_EQ(ini.Lookup("S", "L", ""), "a\x03"
                                        "b=c\x03");

    StringList back;
    // The separator after the last item counts as a split too, so two written items read back as
    // three, the last one empty.
    EXPECT_EQ(ini.ReadList("L", back, false), 3);
    EXPECT_EQ(back.Text(), "a\x03"
                           "b=c\x03\x03");
    EXPECT_EQ(ini.ReadList("missing", back, false), 1) << "one empty item";

    // Through the text form and back.
    IniProtocol copy(100000);
    copy.SetText(ini.Text());
    copy.CurrentSection = "s";
    StringList again;
    EXPECT_EQ(copy.ReadList("l", again, false), 3);
    EXPECT_EQ(again.Item(1), "b=c");
}

TEST(IniTyped, CommentBlockConvention)
{
    IniProtocol ini(100000);
    StringList comments;
    comments.Add("first line");
    comments.Add("");
    comments.Add("x=y");
    ini.CurrentSection = "Comments";
    // Clears an earlier block first; otherwise a shorter one would leave old numbered lines
    // behind.
    ini.RemoveSection();
    // The numbered form of WriteList does not store the count, yet ReadList needs it, so it is
    // written separately.
    ini.WriteInt("CommentLines", static_cast<int>(comments.Count()));
    ini.WriteList("CommentLine", comments, true);
    ini.CurrentSection.clear();
    EXPECT_EQ(ini.Text(), "\n[Comments]\nCommentLine0=first line\nCommentLine1\nCommentLine2=x=y\n"
                          "CommentLines=3\n");

    IniProtocol reader(100000);
    reader.SetText(ini.Text());
    reader.CurrentSection = "Comments";
    StringList back;
    back.Add("stale");
    // In this form the key name has no effect: the count and the lines come from the fixed
    // CommentLines and CommentLine keys. The stale item is replaced.
    EXPECT_EQ(reader.ReadList("ignored", back, true), 3);
    EXPECT_EQ(back.Text(), "first line\x03\x03x=y\x03");

    IniProtocol none(100000);
    none.CurrentSection = "Comments";
    EXPECT_EQ(none.ReadList("CommentLine", back, true), 0);
    EXPECT_EQ(back.Count(), 0u);
}

TEST(IniTyped, CommentCountBeyondTheFileIsRejected)
{
    TestSupport::TraceCapture capture(5);
    // The section has three keys, the count itself among them, so a count of 4 is already too
    // many. The limit stops a damaged count from driving a huge loop.
    for (const char* count : {"4", "100000000", "-1", "0x7fffffff"}) {
        IniProtocol ini(100000);
        ini.SetText(std::string("[Comments]\nCommentLines=") + count +
                    "\nCommentLine0=a\nCommentLine2=c\n");
        ini.CurrentSection = "Comments";
        StringList lines;
        EXPECT_EQ(ini.ReadList("CommentLine", lines, true), 0) << count;
        EXPECT_EQ(lines.Count(), 0u) << count;
    }
    const auto bodies = capture.Bodies();
    ASSERT_EQ(bodies.size(), 3u) << "a negative count reads nothing and is not an error";
    EXPECT_NE(bodies[0].find("CommentLines count 4 exceeds the 3 keys of section [Comments]"),
              std::string::npos)
        << bodies[0];

    IniProtocol gaps(100000);
    // A count of 3 passes the limit because CommentLines is counted as a key, although just two
    // lines exist.
    gaps.SetText("[Comments]\nCommentLines=3\nCommentLine0=a\nCommentLine2=c\n");
    gaps.CurrentSection = "Comments";
    StringList lines;
    EXPECT_EQ(gaps.ReadList("CommentLine", lines, true), 3) << "a missing line reads empty";
    EXPECT_EQ(lines.Item(1), "");
}
