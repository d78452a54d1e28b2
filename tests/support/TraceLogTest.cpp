/*
 * Checks trace output from the level test in a log object down to the channel that receives the
 * line. Most tests collect lines through a capture and compare them with the thread tag, prefix
 * and priority expected; the later ones install channels of their own that fail, count or send to
 * a local socket. Verbosity, channel and syslog address are shared by the whole process, so a test
 * that sets them directly without a capture puts them back before it ends.
 */
#include "support/TraceLog.h"
#include "support/OsSupport.h"
#include "support/OstrelException.h"
#include "tests/common/TraceCapture.h"

#include <Poco/Net/DatagramSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using Corvane::TraceLog;
using CorvaneKernel::Osal::OsSupport;
using TestSupport::TraceCapture;
using namespace std::string_literals;

namespace {

// Builds the tag expected at the head of a trace line from the kernel's id of the calling thread,
// so it must be called on the thread that does the logging.
std::string OwnThreadTag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "Thread [0x%lx]\t", static_cast<long>(::syscall(SYS_gettid)));
    return tag;
}

// A channel whose every send fails, as a broken network path would.
class FailingChannel : public Poco::Channel
{
public:
    void log(const Poco::Message&) override { throw std::runtime_error("send failed"); }
};

class CountingChannel : public Poco::Channel
{
public:
    // The counter belongs to the test and not to the channel, so the total carries on when one
    // channel is freed and another takes its place. It must outlive every channel that refers to
    // it.
    explicit CountingChannel(std::atomic<int>& count) : m_count(count) {}
    void log(const Poco::Message&) override { ++m_count; }

private:
    std::atomic<int>& m_count;
};

} // namespace

TEST(TraceLog, VerbosityIsZeroAtStartUpSoNothingIsWritten)
{
    EXPECT_EQ(0, Corvane::TraceVerbosity());
    // Capturing at the verbosity just read keeps the start-up value in force: level 5 is above 0
    // and stays silent, while level 0 is not above it and is written.
    TraceCapture capture(Corvane::TraceVerbosity());
    TraceLog log(true, 5);
    log.Log("quiet");
    TraceLog levelZero(true, 0);
    levelZero.Log("level 0 passes");
    EXPECT_EQ((std::vector<std::string>{"level 0 passes"}), capture.Bodies());
}

// A line is written when the log is enabled and its current level, taken as unsigned, is not above
// the verbosity. As unsigned, -1 is 4294967295: as a verbosity it lets level 9 through, as a level
// it is too high even for 2147483647. A pushed level replaces the log's own, so 5 with 6 pushed is
// silent at verbosity 5.
TEST(TraceLog, LevelIsComparedUnsignedWithTheVerbosity)
{
    struct Case
    {
        bool enabled;
        int level;
        int pushed; // 0: nothing pushed
        int verbosity;
        bool written;
    } cases[] = {
        {true, 5, 0, 0, false},           {true, 5, 0, 5, true},    {true, 5, 0, 4, false},
        {true, 5, 6, 5, false},           {true, 5, 6, 6, true},    {true, 5, 4, 4, true},
        {false, 5, 0, 5, false},          {false, 0, 0, -1, false}, {true, 9, 0, -1, true},
        {true, -1, 0, 2147483647, false}, {true, 0, -1, 5, false},
    };
    for (const auto& c : cases) {
        TraceCapture capture(c.verbosity);
        TraceLog log(c.enabled, c.level);
        if (c.pushed != 0)
            log.PushLevel(c.pushed);
        EXPECT_EQ(c.written, log.IsActive());
        log.Log("x");
        EXPECT_EQ(c.written ? 1u : 0u, capture.Lines().size())
            << "enabled " << c.enabled << " level " << c.level << " pushed " << c.pushed
            << " verbosity " << c.verbosity;
    }
}

TEST(TraceLog, PushedLevelsStackAndPoppingEmptyIsHarmless)
{
    TraceLog log(true, 5);
    // Popping with nothing pushed leaves the level given at construction, here 5, which is not
    // itself on the stack.
    log.PopLevel();
    EXPECT_EQ(5, log.Level());
    log.PushLevel(6);
    log.PushLevel(7);
    EXPECT_EQ(7, log.Level());
    log.PopLevel();
    EXPECT_EQ(6, log.Level());
    log.PopLevel();
    log.PopLevel();
    EXPECT_EQ(5, log.Level());

    TraceCapture capture(5);
    log.PushLevel(6);
    log.Log("silent");
    log.PopLevel();
    log.Log("heard");
    EXPECT_EQ((std::vector<std::string>{"heard"}), capture.Bodies());
}

TEST(TraceLog, LineCarriesThreadTagAndPrefixAtInformationPriority)
{
    TraceCapture capture;
    TraceLog log(true, 5);
    log.Log("Hello");
    log.SetPrefix("Dev");
    log.Log("Hello");
    // The s suffix makes a string of seven characters with the NUL inside; a plain literal would
    // end at the NUL before the log ever saw the rest.
    log.Log("cut\0off"s);

    const auto lines = capture.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(OwnThreadTag() + "Hello", lines[0].text);
    EXPECT_EQ(OwnThreadTag() + "Dev | Hello", lines[1].text);
    EXPECT_EQ(OwnThreadTag() + "Dev | cut", lines[2].text) << "a line ends at its first NUL";
    for (const auto& line : lines) {
        EXPECT_EQ(Poco::Message::PRIO_INFORMATION, line.priority);
        EXPECT_EQ("", line.source) << "the root logger is the source";
    }
}

TEST(TraceLog, ThreadTagIsTheWritersOwnId)
{
    TraceCapture capture;
    TraceLog log(true, 5);
    std::string workerTag;
    // The worker takes its tag itself, and the join makes both the tag and the line ready to read
    // on the main thread.
    std::thread([&] {
        workerTag = OwnThreadTag();
        log.Log("from worker");
    }).join();
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(workerTag + "from worker", capture.Lines()[0].text);
    EXPECT_NE(OwnThreadTag(), workerTag);
}

// Base 16 gets the prefix 0x and base 8 a leading 0, while base 2 falls back to decimal. Negative
// numbers in hex show the two's complement at the width of the type, so -26 ends in e6 after six f
// digits for an int and fourteen for 64 bits. Doubles show up to 14 significant digits, floats 7.
TEST(TraceLog, TypedForms)
{
    TraceCapture capture;
    TraceLog log(true, 5);
    log.LogInt("Value", 26, 16);
    log.LogInt("Value", 26, 8);
    log.LogInt("Value", 26, 10);
    log.LogInt("Value", 26, 2);
    log.LogInt("Value", -26, 16);
    log.LogInt64("Big", -26, 16);
    log.LogInt64("Big", -26, 10);
    log.LogUInt64("U", 0xFFFFFFFFFFull, 16);
    log.LogBool("Flag", false);
    log.LogBool("Flag", true);
    log.LogText("Name", "board 1");
    log.LogDouble("Third", 1.0 / 3.0);
    log.LogFloat("Third", 1.0f / 3.0f);
    log.LogDouble("Big", 1e20);

    EXPECT_EQ((std::vector<std::string>{
                  "Value [0x1a]",
                  "Value [032]",
                  "Value [26]",
                  "Value [26]",
                  "Value [0xffffffe6]",
                  "Big [0xffffffffffffffe6]",
                  "Big [-26]",
                  "U [0xffffffffff]",
                  "Flag false",
                  "Flag true",
                  "Name board 1",
                  "Third [0.33333333333333]",
                  "Third [0.3333333]",
                  "Big [1e+20]",
              }),
              capture.Bodies());
}

TEST(TraceLog, TypedFormsFormatNothingWhileInactive)
{
    // Verbosity 4 is below the log's level 5, so the typed forms must stay as silent as Log does.
    TraceCapture capture(4);
    TraceLog log(true, 5);
    log.LogInt("Value", 1, 16);
    log.LogDouble("Value", 1.0);
    log.LogText("Value", "x");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(TraceLog, CopyKeepsSettingsWithItsOwnStack)
{
    TraceLog log(false, 3);
    log.SetPrefix("P");
    log.PushLevel(7);
    TraceLog copy(log);
    EXPECT_FALSE(copy.Enabled());
    EXPECT_EQ("P", copy.Prefix());
    EXPECT_EQ(7, copy.Level());
    // Popping the copy uncovers its base level 3, which shows that both levels were copied; the
    // original still reads 7 because the stacks are separate.
    copy.PopLevel();
    EXPECT_EQ(3, copy.Level());
    EXPECT_EQ(7, log.Level());
}

TEST(TraceScope, WritesEntryAndExit)
{
    TraceCapture capture;
    TraceLog log(true, 5);
    {
        Corvane::TraceScope scope(log, "Open");
        log.Log("inside");
    }
    {
        Corvane::StandaloneTraceScope scope("Close");
    }
    EXPECT_EQ((std::vector<std::string>{"+Open", "inside", "-Open", "+Close", "-Close"}),
              capture.Bodies());
}

// Activity is tested afresh at each end of the scope. Level 5 is silent at verbosity 0 on entry,
// and raising the verbosity to 5 inside the block lets the exit line out.
TEST(TraceScope, InactiveAtEntryActiveAtExitWritesOnlyTheExit)
{
    TraceCapture capture(0);
    TraceLog log(true, 5);
    {
        Corvane::TraceScope scope(log, "Run");
        Corvane::SetTraceVerbosity(5);
    }
    EXPECT_EQ((std::vector<std::string>{"-Run"}), capture.Bodies());
}

// One call leaves two lines: first the bare message at error priority, then the same message with
// the thread tag, traced by the exception as it is constructed. The code is shown as unsigned hex,
// so -1 reads 0xffffffff.
TEST(OsSupport, ReportErrorLogsAtErrorPriorityThenThrows)
{
    struct Case
    {
        int code;
        std::string message;
    } cases[] = {{5, "Open failed Error 0x5"}, {-1, "Open failed Error 0xffffffff"}};
    for (const auto& c : cases) {
        TraceCapture capture;
        try {
            OsSupport::Instance().ReportError("Open failed", c.code);
            FAIL() << "no exception";
        } catch (const Corvane::OstrelException& e) {
            EXPECT_EQ(c.message, e.what());
        }
        const auto lines = capture.Lines();
        ASSERT_EQ(2u, lines.size()) << "once from the error path, once from the exception";
        EXPECT_EQ(c.message, lines[0].text);
        EXPECT_EQ(Poco::Message::PRIO_ERROR, lines[0].priority);
        EXPECT_EQ(OwnThreadTag() + c.message, lines[1].text);
        EXPECT_EQ(Poco::Message::PRIO_INFORMATION, lines[1].priority);
    }
}

TEST(OsSupport, WarningAndInformationPriorities)
{
    TraceCapture capture(0);
    OsSupport::Instance().Warning("careful");
    OsSupport::Instance().Information("note");
    const auto lines = capture.Lines();
    ASSERT_EQ(2u, lines.size()) << "the verbosity filters trace logs, not the sink";
    EXPECT_EQ(Poco::Message::PRIO_WARNING, lines[0].priority);
    EXPECT_EQ("note", lines[1].text);
    EXPECT_EQ(Poco::Message::PRIO_INFORMATION, lines[1].priority);
}

TEST(OsSupport, FailingSendNeverEscapesTheTracePath)
{
    // The pointer takes over the reference that new created and releases it at the end of the
    // test.
    Poco::AutoPtr<FailingChannel> failing(new FailingChannel);
    OsSupport::OverrideChannel(failing.get());
    Corvane::SetTraceVerbosity(5);

    TraceLog log(true, 5);
    EXPECT_NO_THROW(log.Log("dropped"));
    // The exception logs from a no-throw constructor: a failing sink must not end the process.
    try {
        throw Corvane::OstrelException("still delivered");
    } catch (const Corvane::OstrelException& e) {
        EXPECT_STREQ("still delivered", e.what());
    }
    EXPECT_THROW(OsSupport::Instance().ThrowError("boom"), Corvane::OstrelException);

    // The failing channel would otherwise stay installed for the tests that follow.
    Corvane::SetTraceVerbosity(0);
    OsSupport::OverrideChannel(nullptr);
}

TEST(OsSupport, UnusableSyslogAddressIsSwallowed)
{
    const std::string previous = OsSupport::SyslogAddress();
    // The new address is used once the channel is installed again, so the two calls go together in
    // this order, here and when the old address is put back.
    OsSupport::SetSyslogAddress("127.0.0.1:99999"); // no such port: the channel throws on open
    OsSupport::InstallSyslogChannel();
    Corvane::SetTraceVerbosity(5);

    TraceLog log(true, 5);
    EXPECT_NO_THROW(log.Log("nowhere to go"));
    EXPECT_THROW(OsSupport::Instance().ThrowError("boom"), Corvane::OstrelException);

    Corvane::SetTraceVerbosity(0);
    OsSupport::SetSyslogAddress(previous);
    OsSupport::InstallSyslogChannel();
}

TEST(OsSupport, SyslogDatagramsAreRfc5424)
{
    // A receiver on a free loopback port stands in for the syslog service.
    Poco::Net::DatagramSocket receiver(Poco::Net::SocketAddress("127.0.0.1", 0));
    // A datagram that never arrives ends the wait with an exception after 10 s instead of blocking
    // the run.
    receiver.setReceiveTimeout(Poco::Timespan(10, 0));
    const std::string previous = OsSupport::SyslogAddress();
    OsSupport::SetSyslogAddress("127.0.0.1:" + std::to_string(receiver.address().port()));
    OsSupport::InstallSyslogChannel();
    Corvane::SetTraceVerbosity(5);

    TraceLog log(true, 5);
    log.SetPrefix("Dev");
    log.Log("Hello");
    EXPECT_THROW(OsSupport::Instance().ReportError("Open failed", 5), Corvane::OstrelException);

    std::vector<std::string> datagrams;
    char buffer[2048];
    // One datagram comes from Log and two from ReportError. They wait in the socket's buffer until
    // read here, and the returned length bounds each string because a datagram has no closing NUL.
    for (int i = 0; i < 3; ++i)
        datagrams.emplace_back(buffer, receiver.receiveBytes(buffer, sizeof buffer));

    // Settings go back before the checks, since a failing ASSERT leaves the test at once.
    Corvane::SetTraceVerbosity(0);
    OsSupport::SetSyslogAddress(previous);
    OsSupport::InstallSyslogChannel();

    // The number in brackets is facility plus severity: 8 + 6 = 14 for information, 8 + 3 = 11 for
    // error. The 1 after it is the protocol version.
    struct Expected
    {
        std::string pri; // facility user (8) + severity
        std::string message;
    } expected[] = {
        {"<14>1 ", OwnThreadTag() + "Dev | Hello"},
        {"<11>1 ", "Open failed Error 0x5"},
        {"<14>1 ", OwnThreadTag() + "Open failed Error 0x5"},
    };
    for (int i = 0; i < 3; ++i) {
        const std::string& d = datagrams[i];
        EXPECT_EQ(expected[i].pri, d.substr(0, expected[i].pri.size())) << d;
        EXPECT_NE(std::string::npos,
                  d.find("Z 127.0.0.1 remoteTarget " + std::to_string(::getpid()) + " "))
            << d;
        const std::string tail = " - " + expected[i].message;
        // Without this check a datagram shorter than the tail would make the unsigned subtraction
        // below wrap around.
        ASSERT_GE(d.size(), tail.size());
        EXPECT_EQ(tail, d.substr(d.size() - tail.size())) << d;
    }
}

// Four writers send 2000 lines each while another thread keeps swapping the channel. The total
// must be exactly 8000, so no line may be lost or counted twice during a swap.
TEST(OsSupport, ReplacingTheChannelDoesNotDisturbWriters)
{
    std::atomic<int> received{0};
    Corvane::SetTraceVerbosity(5);
    std::atomic<bool> stop{false};
    constexpr int kWriters = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> writers;
    {
        // A counting channel is in place before the first writer starts, so the earliest lines are
        // counted too. Leaving the block drops the test's own reference.
        Poco::AutoPtr<CountingChannel> first(new CountingChannel(received));
        OsSupport::OverrideChannel(first.get());
    }
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([] {
            TraceLog log(true, 5);
            for (int i = 0; i < kLines; ++i)
                log.Log("line");
        });
    std::thread installer([&] {
        // Each channel is held only by the logger, so a replaced one is freed at once.
        while (!stop) {
            Poco::AutoPtr<CountingChannel> next(new CountingChannel(received));
            OsSupport::OverrideChannel(next.get());
        }
    });
    for (auto& w : writers)
        w.join();
    // Stopping only after the writers are joined keeps the swaps going for as long as lines are
    // written.
    stop = true;
    installer.join();

    Corvane::SetTraceVerbosity(0);
    // The installer has ended by now, so it cannot put a counting channel back. Removing the last
    // one here matters because it refers to a counter local to this test.
    OsSupport::OverrideChannel(nullptr);
    EXPECT_EQ(kWriters * kLines, received.load());
}
