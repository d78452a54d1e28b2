/*
 * Checks the readers of two ini-style files, the frequency schedule and the threshold table. A
 * test writes a short text through the fixture's Write, hands the returned path to Read, and
 * compares both the values and the problem lines, which begin with that path. Malformed texts
 * stand in two case tables, each run by one parameterized test, so a new kind of bad input needs
 * just a new row. The last tests turn to ReadCached: first that its result follows the file, then
 * that a slow parse of one file does not delay another, for which a trace channel blocks the
 * parsing thread until the test releases it.
 */
#include "dsp/FrequencyScheduleFile.h"
#include "dsp/ThresholdFile.h"

#include "support/OsSupport.h"
#include "support/TraceLog.h"
#include "tests/common/Waiting.h"
#include "tests/dsp/ConfigFileFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Lumo::FrequencySchedule;
using Lumo::ThresholdTable;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class ScheduleFileTest : public DspTest::ConfigFileTest
{
};

TEST_F(ScheduleFileTest, ReadsOneListPerDdcSection)
{
    // The CRLF line ends must not become part of a value, and the entry numbers start again at F0
    // in each section.
    const auto s = FrequencySchedule::Read(Write("DdcCount=2\r\n"
                                                 "[Ddc0]\r\nArraySize=2\r\nF0=70.0\r\nF1=72.5\r\n"
                                                 "[Ddc1]\r\nArraySize=1\r\nF0=10.0\r\n"));
    EXPECT_THAT(s.Problems, IsEmpty());
    // Fatal on purpose: the lines below index the lists and would read past the end if one were
    // missing.
    ASSERT_EQ(s.Lists.size(), 2u);
    EXPECT_THAT(s.Lists[0], ElementsAre(70.0, 72.5));
    EXPECT_THAT(s.Lists[1], ElementsAre(10.0));
}

// Entries below a list's count that its section lacks read 0, said in one line.
TEST_F(ScheduleFileTest, MissingEntriesAreZeroAndSaid)
{
    // Only F1 is given for a count of 3, so F0 and F2 are the two missing entries. The one that is
    // present must keep its place in the middle.
    const std::string path = Write("DdcCount=1\n[Ddc0]\nArraySize=3\nF1=5\n");
    const auto s = FrequencySchedule::Read(path);
    EXPECT_THAT(s.Problems,
                ElementsAre(path + ": [Ddc0] 2 of 3 entries missing (first F0); 0 used"));
    ASSERT_EQ(s.Lists.size(), 1u);
    EXPECT_THAT(s.Lists[0], ElementsAre(0.0, 5.0, 0.0));
}

// An empty path and a path to no file differ: the first is silent, the second gives one problem
// line. Both leave the lists empty.
TEST_F(ScheduleFileTest, NoFileGivesNoLists)
{
    EXPECT_TRUE(FrequencySchedule::Read(std::string()).Lists.empty());
    EXPECT_TRUE(FrequencySchedule::Read(std::string()).Problems.empty());
    const auto s = FrequencySchedule::Read(Missing());
    EXPECT_TRUE(s.Lists.empty());
    EXPECT_THAT(s.Problems, ElementsAre(Missing() + ": file not found; defaults used"));
}

// One malformed schedule and what is expected of it. The text is a std::string because one case
// builds its text at run time.
struct ScheduleCase
{
    const char* name;
    std::string text;
    std::string line;               // the first line's text after "<path>: "
    std::size_t lines;              // lines expected in all
    std::vector<std::size_t> sizes; // the list lengths read
};

// Builds a schedule without errors of its own: each list has exactly the entries its ArraySize
// claims, so a problem reported for it can come only from a limit.
std::string FullLists(int lists, int entries)
{
    std::string text = "DdcCount=" + std::to_string(lists) + "\n";
    for (int d = 0; d < lists; ++d) {
        text += "[Ddc" + std::to_string(d) + "]\nArraySize=" + std::to_string(entries) + "\n";
        for (int i = 0; i < entries; ++i)
            text.append("F").append(std::to_string(i)).append("=1\n");
    }
    return text;
}

// A bad value costs only itself: with [Ddc0] absent, [Ddc1] is still read, giving lengths 0 and 1,
// and F0=70,5 leaves a list of two. A key without a value gets its own message and is not counted
// as a missing entry. TooManyLists shows that the report is bounded: the hexadecimal count is cut
// to 1024 and none of those sections exists, yet only 32 lines follow the first.
const ScheduleCase ScheduleCases[] = {
    {"NegativeDdcCount",
     "DdcCount=-2\n[Ddc0]\nArraySize=1\n",
     "DdcCount=-2 is negative; 0 used",
     1,
     {}},
    {"MissingSection",
     "DdcCount=2\n[Ddc1]\nArraySize=1\nF0=1\n",
     "[Ddc0] section missing; defaults used",
     1,
     {0, 1}},
    {"NegativeArraySize",
     "DdcCount=1\n[Ddc0]\nArraySize=-1\nF0=1\n",
     "[Ddc0] ArraySize=-1 is negative; 0 used",
     1,
     {0}},
    {"BadFrequency",
     "DdcCount=1\n[Ddc0]\nArraySize=2\nF0=70,5\nF1=71\n",
     "[Ddc0] F0=70,5 is not a number; default 0 used",
     1,
     {2}},
    {"TruncatedLine",
     "DdcCount=1\n[Ddc0]\nArraySize=1\nF0=",
     "[Ddc0] F0 has no value; default 0 used",
     1,
     {1}},
    {"BadCount", "DdcCount=two\n", "DdcCount=two is not a 32-bit integer; default 0 used", 1, {}},
    {"ListBeyondScheduleMemory",
     "DdcCount=1\n[Ddc0]\nArraySize=1000000\n",
     "[Ddc0] ArraySize=1000000 exceeds the tuner's schedule memory; 4096 used",
     2, // then the entries missing below the count used
     {4096}},
    {"TooManyLists", "DdcCount=0x7fffffff\n",
     "DdcCount=2147483647 exceeds the schedule list limit; 1024 used", 33,
     std::vector<std::size_t>(1024, 0)},
    {"FileTotalBounded", FullLists(17, 4096),
     "[Ddc16] ArraySize=4096 exceeds the entries left for the file's lists (0); 0 used", 1,
     [] {
         // Sixteen lists of 4096 use up 65536 entries, which leaves 0 for [Ddc16]. That list stays
         // in the result as an empty one, so 17 lengths are expected, not 16.
         std::vector<std::size_t> sizes(17, 4096);
         sizes.back() = 0;
         return sizes;
     }()},
};

// TEST_P needs both bases: the file fixture for Write and the parameter interface for GetParam.
class ScheduleFileMalformed : public DspTest::ConfigFileTest,
                              public testing::WithParamInterface<ScheduleCase>
{
};

TEST_P(ScheduleFileMalformed, NamesFileSectionAndKeyAndUsesTheDefault)
{
    const auto& c = GetParam();
    const std::string path = Write(c.text);
    const auto s = FrequencySchedule::Read(path);
    // Fatal, since the next check takes the first element. The message prints the whole report,
    // because a bare count would not tell which line is extra or absent.
    ASSERT_EQ(s.Problems.size(), c.lines) << testing::PrintToString(s.Problems);
    // Just the first line is compared as text; later ones are covered by the count alone.
    EXPECT_EQ(s.Problems[0], path + ": " + c.line);
    // The case table holds list lengths, so the lists are reduced to their sizes before the
    // comparison.
    std::vector<std::size_t> sizes;
    for (const auto& list : s.Lists)
        sizes.push_back(list.size());
    EXPECT_EQ(sizes, c.sizes);
}

// The case's name becomes the end of the test's name, so it must be unique in its table and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScheduleFileMalformed, testing::ValuesIn(ScheduleCases),
                         [](const testing::TestParamInfo<ScheduleCase>& info) {
                             return std::string(info.param.name);
                         });

class ThresholdFileTest : public DspTest::ConfigFileTest
{
};

TEST_F(ThresholdFileTest, ReadsTheCoeffsSectionOnly)
{
    // The keys before [Coeffs] and the one in [Other] are decoys: a reader that ignored sections
    // would see a count of 9 or a fourth threshold. The values cover decimal, hexadecimal and
    // negative notation.
    const auto t =
        ThresholdTable::Read(Write("ArraySize=9\nThreshold0=1\n"
                                   "[Coeffs]\r\nArraySize=3\r\n"
                                   "Threshold0=100\r\nThreshold1=0x7fff\r\nThreshold2=-1\r\n"
                                   "[Other]\nThreshold3=5\n"));
    EXPECT_THAT(t.Problems, IsEmpty());
    EXPECT_THAT(t.Values, ElementsAre(100, 0x7fff, -1));
}

// Unlike a schedule case, this one lists each expected problem line, without the path in front.
struct ThresholdCase
{
    const char* name;
    const char* text;
    std::vector<std::string> lines;
    std::size_t count;
};

// Limits apply before entries are counted: 40000 is cut to 32768, and with only Threshold1 present
// 32767 are missing, the first being Threshold0. An entry beyond the count used, as in
// NegativeCount, adds no line. In TruncatedLine the last key has not even an equals sign, but
// still counts as present without a value.
const ThresholdCase ThresholdCases[] = {
    {"MissingSection",
     "[Thresholds]\nArraySize=2\n",
     {"[Coeffs] section missing; defaults used"},
     0},
    {"MissingCount",
     "[Coeffs]\nThreshold0=4\n",
     {"[Coeffs] ArraySize missing; empty list used"},
     0},
    {"NegativeCount",
     "[Coeffs]\nArraySize=-7\nThreshold0=4\n",
     {"[Coeffs] ArraySize=-7 is negative; 0 used"},
     0},
    {"CountBeyondMemory",
     "[Coeffs]\nArraySize=40000\nThreshold1=1\n",
     {"[Coeffs] ArraySize=40000 exceeds the threshold memory; 32768 used",
      "[Coeffs] 32767 of 32768 entries missing (first Threshold0); 0 used"},
     32768},
    {"MissingEntries",
     "[Coeffs]\nArraySize=3\nThreshold0=1\nThreshold2=1\n",
     {"[Coeffs] 1 of 3 entries missing (first Threshold1); 0 used"},
     3},
    {"BadValue",
     "[Coeffs]\nArraySize=2\nThreshold0=1\nThreshold1=0xZZ\n",
     {"[Coeffs] Threshold1=0xZZ is not a 32-bit integer; default 0 used"},
     2},
    {"TruncatedLine",
     "[Coeffs]\nArraySize=2\nThreshold0=1\nThreshold1",
     {"[Coeffs] Threshold1 has no value; default 0 used"},
     2},
};

class ThresholdFileMalformed : public DspTest::ConfigFileTest,
                               public testing::WithParamInterface<ThresholdCase>
{
};

TEST_P(ThresholdFileMalformed, NamesFileSectionAndKeyAndUsesTheDefault)
{
    const auto& c = GetParam();
    const std::string path = Write(c.text);
    const auto t = ThresholdTable::Read(path);
    // The path is known only once the file is written, so it is put in front here. Comparing whole
    // vectors makes an extra, absent or reordered line fail.
    std::vector<std::string> lines;
    for (const auto& line : c.lines)
        lines.push_back(path + ": " + line);
    EXPECT_EQ(t.Problems, lines);
    EXPECT_EQ(t.Values.size(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThresholdFileMalformed, testing::ValuesIn(ThresholdCases),
                         [](const testing::TestParamInfo<ThresholdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ThresholdFileTest, MissingFileGivesAnEmptyList)
{
    const auto t = ThresholdTable::Read(Missing());
    EXPECT_TRUE(t.Values.empty());
    ASSERT_EQ(t.Problems.size(), 1u);
    EXPECT_THAT(t.Problems[0], StartsWith(Missing()));
    EXPECT_THAT(t.Problems[0], HasSubstr("file not found"));
}

// The table loaded at every start is parsed again only when the file's bytes change: a rewrite
// of the same size within the same clock tick, a problem, a file cut short and a missing file
// all show.
TEST_F(ThresholdFileTest, CachedReadFollowsEveryChangeOfTheFile)
{
    const std::string path = Write("[Coeffs]\nArraySize=2\nThreshold0=1\nThreshold1=2\n");
    EXPECT_THAT(ThresholdTable::ReadCached(path).Values, ElementsAre(1, 2));
    // The same bytes again must give the same table, whether it is parsed or taken from the cache.
    EXPECT_THAT(ThresholdTable::ReadCached(path).Values, ElementsAre(1, 2));
    // The temporary stream closes the file at the end of the statement, so the next read sees the
    // full text. Each digit replaces one digit, so the file's size gives no hint of the change.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "[Coeffs]\nArraySize=2\nThreshold0=7\nThreshold1=8\n";
    EXPECT_THAT(ThresholdTable::ReadCached(path).Values, ElementsAre(7, 8));

    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "[Coeffs]\nArraySize=2\nThreshold0=7\nThreshold1=0xZZ\n";
    // Read twice because the second result may come from the cache, and must carry the problem
    // line as well as the values.
    for (int read = 0; read < 2; ++read) {
        const auto t = ThresholdTable::ReadCached(path);
        EXPECT_THAT(t.Problems, ElementsAre(path + ": [Coeffs] Threshold1=0xZZ is not a 32-bit "
                                                   "integer; default 0 used"));
        EXPECT_THAT(t.Values, ElementsAre(7, 0));
    }
    // The first bytes of the file before: the entry with the problem is gone.
    std::filesystem::resize_file(path, std::string("[Coeffs]\nArraySize=2\nThreshold0=7\n").size());
    // The values 7 and 0 are the same as before the cut, so only the changed problem line proves
    // that the shorter file was read.
    const auto cut = ThresholdTable::ReadCached(path);
    EXPECT_THAT(cut.Problems, ElementsAre(HasSubstr("1 of 2 entries missing")));
    EXPECT_THAT(cut.Values, ElementsAre(7, 0));

    // A table remembered for this path must not outlive the file.
    std::filesystem::remove(path);
    const auto t = ThresholdTable::ReadCached(path);
    EXPECT_TRUE(t.Values.empty());
    EXPECT_THAT(t.Problems, ElementsAre(HasSubstr("file not found")));
}

// A trace channel that holds the thread writing a line about one file until released: a parse
// of that file that reports a problem stops there.
class HoldingChannel : public Poco::Channel
{
public:
    explicit HoldingChannel(std::string marker) : m_marker(std::move(marker)) {}

    // Lines without the marker pass at once, so other threads can go on tracing. The wait gives up
    // the mutex, which lets WaitHeld and Release take it while this thread is stopped. Once
    // released, the flag stays set and later lines with the marker pass too.
    void log(const Poco::Message& msg) override
    {
        if (msg.getText().find(m_marker) == std::string::npos)
            return;
        std::unique_lock hold(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_released; });
    }
    // The wait is bounded, so a line that never comes gives false instead of hanging the test. A
    // line held before the call is seen as well, since m_held is never cleared.
    bool WaitHeld()
    {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, TestSupport::MustComeWithin, [this] { return m_held; });
    }
    void Release()
    {
        std::lock_guard hold(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const std::string m_marker;
    std::mutex m_mutex; // guards the flags
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

// A board's read-ahead parsing its file holds no other file's read: a start takes its own
// parsed table at once.
TEST_F(ThresholdFileTest, CachedReadIsNotHeldByTheParseOfAnotherFile)
{
    const std::string a = Write("[Coeffs]\nArraySize=2\nThreshold0=1\nThreshold1=2\n", "a.ini");
    // Puts the table of a in the cache beforehand, so that the later read has no parse of its own
    // to do.
    ASSERT_THAT(ThresholdTable::ReadCached(a).Values, ElementsAre(1, 2));
    const std::string b = Write("[Coeffs]\nArraySize=1\nThreshold0=0xZZ\n", "b.ini");

    // The marker is the path of b, which starts its problem line. Channel and verbosity are set
    // before the thread starts, or the line could pass unheld.
    Poco::AutoPtr<HoldingChannel> channel(new HoldingChannel(b));
    const int verbosity = Corvane::TraceVerbosity();
    CorvaneKernel::Osal::OsSupport::OverrideChannel(channel.get());
    Corvane::SetTraceVerbosity(5);
    std::thread parse([&] { (void)ThresholdTable::ReadCached(b); });
    const bool held = channel->WaitHeld();
    auto readA = std::async(std::launch::async, [&] { return ThresholdTable::ReadCached(a); });
    // If the read of a is stuck behind b, this times out with false and the test goes on to
    // release both.
    const bool aDone = readA.wait_for(TestSupport::MustComeWithin) == std::future_status::ready;
    // Must come before the join: the parsing thread sits in the channel until released, and
    // joining it first would wait forever.
    channel->Release();
    parse.join();
    Corvane::SetTraceVerbosity(verbosity);
    CorvaneKernel::Osal::OsSupport::OverrideChannel(nullptr);

    // The checks wait until the thread is joined and the trace settings are restored. A fatal
    // failure earlier would return with the thread still joinable, which ends the process.
    ASSERT_TRUE(held) << "the parse of b reports its problem";
    EXPECT_TRUE(aDone) << "the cached read of a waited for the parse of b";
    EXPECT_THAT(readA.get().Values, ElementsAre(1, 2));
    // A table with a problem is kept in the cache too.
    EXPECT_TRUE(ThresholdTable::IsCached(b));
}

} // namespace
