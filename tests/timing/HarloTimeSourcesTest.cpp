/*
 * Tests the carrier's time sources from the wire upwards: the register link over two UARTs, the
 * IEEE-1588 part on top of that link, and the CSAC receiver over simulated modules. With the
 * fakes, writing a request calls onWrite at once, which places the answer on the reply UART before
 * the link looks for it. A request starts with a 15-bit address, low byte first, and a top bit
 * that marks a read; a reply is two skipped bytes and a 32-bit value, low byte first. Tests that
 * measure waiting or run the receiver use a manual clock.
 */
#include "timing/harlo/HarloTimeSources.h"

#include "sim/harlo/HarloTimeModulesModel.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/HarloRig.h"
#include "timing/k7/K7GpsUart.h"
#include "timing/k7/K7Uart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Corvane::FennikIeee1588;
using Corvane::HarloSerLink;

// One side of a UART pair: records what is written, hands out what it was given.
class FakeUart final : public Corvane::IMulticharUart
{
public:
    void SetBaudRate(std::uint32_t rate) override { baud = rate; }
    std::int64_t BaudRate() override { return baud; }
    void WriteChar(std::uint8_t c) override { Write(std::string(1, char(c))); }
    std::uint8_t ReadChar() override { return 0; }
    // Each call is kept as one entry, so message boundaries can be checked. The entry is stored
    // before onWrite runs, and the callback may fill another UART at once.
    void Write(const std::string& bytes) override
    {
        writes.emplace_back(bytes.begin(), bytes.end());
        if (onWrite)
            onWrite(writes.back());
    }
    bool ReadAll(std::string& out) override { return Read(out, std::uint32_t(incoming.size())); }
    bool Read(std::string& out, std::uint32_t count) override
    {
        out.clear();
        while (out.size() < count && !incoming.empty()) {
            out.push_back(char(incoming.front()));
            incoming.pop_front();
        }
        // Added after the loop, so the read just made does not contain the byte but the next look
        // at the line finds it.
        if (chatter)
            incoming.push_back(0x55);
        return out.size() == count;
    }
    bool RxFlag() override { return !incoming.empty(); }
    void RewriteRx() override {}
    std::uint32_t RxCount() override { return std::uint32_t(incoming.size()); }

    std::uint32_t baud = 0;
    std::vector<Bytes> writes;
    std::deque<std::uint8_t> incoming;
    std::function<void(const Bytes&)> onWrite;
    bool chatter = false; // a byte arrives after every read: the line never goes quiet
};

// A module behind the link: answers read requests from its registers, keeps written values and
// locks its PLL as the case says.
struct FakeModule
{
    // Silent: the module takes writes but never answers a read.
    enum class Lock { Locked, AfterReset, Never, Silent };

    explicit FakeModule(Lock lock = Lock::Locked) : lock(lock)
    {
        // The callback holds this, so a copied or moved module would still call the first one;
        // keep the object where it was made.
        requests.onWrite = [this](const Bytes& b) { Request(b); };
    }

    void Request(const Bytes& b)
    {
        // The second byte carries seven address bits and the read flag: 0x00 0x89 is a read of
        // 0x900.
        const std::uint32_t address = b[0] | std::uint32_t(b[1] & 0x7F) << 8;
        if (b[1] & 0x80) {
            reads.push_back(address);
            if (lock == Lock::Silent)
                return;
            // An address not set before reads as 0. The lock bit is put into this copy only, so
            // the stored register keeps what was written.
            std::uint32_t value = registers[address];
            if (address == 0x900 && (lock == Lock::Locked || (lock == Lock::AfterReset && pulsed)))
                value |= 1u << 2;
            replies.incoming.insert(replies.incoming.end(),
                                    {0xAA, 0xBB, std::uint8_t(value), std::uint8_t(value >> 8),
                                     std::uint8_t(value >> 16), std::uint8_t(value >> 24)});
            return;
        }
        const std::uint32_t value = b[2] | b[3] << 8 | b[4] << 16 | std::uint32_t(b[5]) << 24;
        writes.push_back({address, value});
        // Bit 1 is the PLL reset: once it has been written high, an AfterReset module reports lock
        // from then on.
        if (address == 0x900 && (value & 2) != 0)
            pulsed = true;
        registers[address] = value;
    }

    Lock lock;
    bool pulsed = false;
    FakeUart requests;
    FakeUart replies;
    std::map<std::uint32_t, std::uint32_t> registers;
    std::vector<std::uint32_t> reads;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
};

// A request line and a reply line: each request takes the next reply given, which then arrives
// (bytes waiting before the request are the test's to place).
struct LinkEnds
{
    LinkEnds()
    {
        // Writes trigger this as well as reads, so a register write would use up an answer still
        // queued.
        requests.onWrite = [this](const Bytes&) {
            if (answers.empty())
                return;
            replies.incoming.insert(replies.incoming.end(), answers.front().begin(),
                                    answers.front().end());
            answers.pop_front();
        };
    }
    std::size_t Said(const TestSupport::TraceCapture& trace, const std::string& text) const
    {
        std::size_t n = 0;
        for (const auto& line : trace.Lines())
            n += line.text.find(text) != std::string::npos;
        return n;
    }

    FakeUart requests, replies;
    std::deque<Bytes> answers;
    HarloSerLink link{requests, replies};
};

TEST(HarloSerLink, RequestsGoOutLeastSignificantByteFirst)
{
    LinkEnds ends;
    ends.answers = {{0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04}};
    EXPECT_EQ(ends.link.Read(0x900), 0x04030201u);
    ends.link.Write(0x901, 258);
    ends.link.Read(0x7FFF);
    // 0x900 becomes 00 09, and the read flag turns 09 into 89. The write of 258, 0x102, ends in 02
    // 01 00 00. 0x7FFF is the highest address that fits beside the flag.
    EXPECT_EQ(
        ends.requests.writes,
        (std::vector<Bytes>{{0x00, 0x89}, {0x01, 0x09, 0x02, 0x01, 0x00, 0x00}, {0xFF, 0xFF}}));
}

TEST(HarloSerLink, AShortReplyReadsZeroInItsMissingBytesNotAnEarlierReply)
{
    LinkEnds ends;
    // The all-ones reply comes first so that leftovers would show: the second read would give
    // 0xFFFFFF12 and not 0x12. The third request gets no answer and reads 0.
    ends.answers = {{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0x12}};
    EXPECT_EQ(ends.link.Read(1), 0xFFFFFFFFu);
    EXPECT_EQ(ends.link.Read(1), 0x12u);
    EXPECT_EQ(ends.link.Read(1), 0u);
}

TEST(HarloSerLink, TryReadTakesOnlyAWholeReply)
{
    LinkEnds ends;
    TestSupport::TraceCapture trace;
    std::uint32_t value = 7;
    ends.answers = {{0, 0, 0x01, 0x02, 0x03, 0x04}, {0, 0, 0x12}};
    EXPECT_TRUE(ends.link.TryRead(1, value));
    EXPECT_EQ(value, 0x04030201u);
    // Three of six bytes come, then none: both reads fail, leave value as it was and write one
    // trace line each.
    EXPECT_FALSE(ends.link.TryRead(0x900, value));
    EXPECT_FALSE(ends.link.TryRead(0x900, value)) << "no reply at all";
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_EQ(ends.Said(trace, "read of 0x900 failed"), 2u);
}

// A reply carries no address: bytes waiting before a request are of an earlier one, and a reply
// followed by more bytes may have begun with an earlier one's rest. Neither is taken.
TEST(HarloSerLink, BytesOfAnotherReplyNeverMeetARequest)
{
    LinkEnds ends;
    TestSupport::TraceCapture trace;
    ends.replies.incoming = {0x11, 0x22, 0x33};
    ends.answers = {{0, 0, 0x05, 0, 0, 0}};
    std::uint32_t value = 7;
    EXPECT_TRUE(ends.link.TryRead(0x900, value));
    EXPECT_EQ(value, 0x5u);
    EXPECT_EQ(ends.Said(trace, "3 stale reply bytes discarded before the read of 0x900"), 1u);

    // Nine bytes, three more than a reply. The first six alone would pass for a value of 0, so the
    // surplus is what gives the mix-up away.
    ends.answers = {{0xAB, 0, 0, 0, 0, 0, 0, 0, 0x05}};
    EXPECT_FALSE(ends.link.TryRead(0x900, value));
    EXPECT_EQ(value, 0x5u);
    EXPECT_EQ(ends.Said(trace, "read of 0x900 failed: 3 bytes beyond the reply"), 1u);
    EXPECT_TRUE(ends.replies.incoming.empty()) << "the rest was discarded";
}

// A module that keeps sending holds a failed read no longer than the resync's bound.
TEST(HarloSerLink, AReplyLineThatNeverGoesQuietIsGivenUpAfterItsBound)
{
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    LinkEnds ends;
    TestSupport::TraceCapture trace;
    ends.replies.chatter = true;
    std::uint32_t value = 0;
    EXPECT_FALSE(ends.link.TryRead(0x900, value));
    // Each poll sleeps 1 ms on the manual clock, so the time slept counts the polls; the 100 ms in
    // the message means 100 of them.
    EXPECT_EQ(clock.SleptNs(), std::int64_t{HarloSerLink::Layout::ResyncPolls} * 1'000'000);
    EXPECT_EQ(ends.Said(trace, "the reply line did not go quiet within 100 ms"), 1u);
}

TEST(FennikIeee1588, The64BitValueIsFetchedHighWordFirst)
{
    FakeModule module;
    HarloSerLink link(module.requests, module.replies);
    FennikIeee1588 part(link);
    module.registers[0x901] = 0x89ABCDEF;
    module.registers[0x902] = 0x01234567;
    EXPECT_EQ(part.ReadValue64(), 0x0123456789ABCDEFull);
    // The high word at 0x902 is fetched before and after the low word; here both fetches agree, as
    // the fake's registers do not change between reads.
    EXPECT_EQ(module.reads, (std::vector<std::uint32_t>{0x902, 0x901, 0x902}));
}

TEST(FennikIeee1588, InitialisationEnablesThePartOnlyWithItsPllLocked)
{
    using Lock = FakeModule::Lock;
    using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case
    {
        Lock lock;
        Writes writes;
        std::vector<std::string> lines;
    };
    // Register 1 is pulsed first in each case. A locked read of 0x900 gives 4, and the enable bit
    // makes it 5; without lock, bit 1 is pulsed by writing 0, 2, 0 before the part is enabled or
    // given up.
    const Case cases[] = {
        {Lock::Locked, {{1, 1}, {1, 0}, {0x900, 0x5}}, {"IEEE Enabled..."}},
        {Lock::AfterReset,
         {{1, 1}, {1, 0}, {0x900, 0x0}, {0x900, 0x2}, {0x900, 0x0}, {0x900, 0x5}},
         {"...PLL not locked, reset", "IEEE Enabled..."}},
        {Lock::Never,
         {{1, 1}, {1, 0}, {0x900, 0x0}, {0x900, 0x2}, {0x900, 0x0}},
         {"...PLL not locked, reset", "ERROR: PLL still not locked"}},
        // No control word is written from a read that got no reply.
        {Lock::Silent, {{1, 1}, {1, 0}}, {"control register not read, IEEE-1588 not enabled"}},
    };
    for (const Case& c : cases) {
        Corvane::ManualTimeSource clock{100};
        Corvane::ScopedTimeSource scoped{clock};
        TestSupport::TraceCapture trace;
        FakeModule module(c.lock);
        HarloSerLink link(module.requests, module.replies);
        FennikIeee1588 part(link);
        const std::int64_t start = clock.NowNs();
        part.InitIeee1588();
        EXPECT_EQ(module.writes, c.writes) << int(c.lock);
        EXPECT_EQ(module.requests.baud, 115200u);
        EXPECT_EQ(module.replies.baud, 115200u);
        std::vector<std::string> lines;
        // Walks the trace in order and keeps just the known texts, so other trace lines do not
        // matter.
        for (const auto& line : trace.Lines())
            for (const char* text :
                 {"...PLL not locked, reset", "ERROR: PLL still not locked", "IEEE Enabled...",
                  "control register not read, IEEE-1588 not enabled"})
                if (line.text.find(text) != std::string::npos)
                    lines.push_back(text);
        EXPECT_EQ(lines, c.lines) << int(c.lock);
        // 1 ms after each reset write, 5 ms after the PLL reset; a read with no reply waits for
        // the line to be quiet (ten polls of 1 ms).
        const std::int64_t waited = clock.NowNs() - start;
        // Locked takes 1 + 1 = 2 ms, Silent 2 + 10 = 12 ms, and the two cases with a PLL reset 2 +
        // 5 = 7 ms. The checks below allow less than 1 ms more, so one extra poll fails.
        const std::int64_t expected = c.lock == Lock::Locked   ? 2'000'000
                                      : c.lock == Lock::Silent ? 12'000'000
                                                               : 7'000'000;
        EXPECT_GE(waited, expected) << int(c.lock);
        EXPECT_LT(waited, expected + 1'000'000) << int(c.lock);
    }
}

TEST(FennikIeee1588, StatusBitsAreFetchedFromTheModule)
{
    FakeModule module(FakeModule::Lock::Never);
    HarloSerLink link(module.requests, module.replies);
    FennikIeee1588 part(link);
    module.registers[0x900] = 1u << 13;
    EXPECT_FALSE(part.StatusBit12());
    EXPECT_TRUE(part.StatusBit13());
    EXPECT_FALSE(part.StatusBit14());
    EXPECT_FALSE(part.IsPllLocked());
    // Four questions make four reads: no answer is taken from an earlier one.
    EXPECT_EQ(module.reads.size(), 4u);
}

// Every register's storage is a word of the ten-word cache: a record that puts one past it is
// refused, the last word is taken.
TEST(FennikIeee1588, ARecordBeyondTheCacheIsRefused)
{
    using Record = FennikIeee1588::Record;
    struct Case
    {
        Record record;
        bool refused;
    };
    // Valid word indexes are 0 to 9. Each refused row puts one of the five fields past that; the
    // last row puts control on 9, which gives address 0x900 + 9 = 0x909 below.
    const Case cases[] = {
        {{0x900, 10, 1, 2, 3, 4}, true}, {{0x900, 0, 12, 2, 3, 4}, true},
        {{0x900, 0, 1, 40, 3, 4}, true}, {{0x900, 0, 1, 2, 10, 4}, true},
        {{0x900, 0, 1, 2, 3, 10}, true}, {{0x900, 9, 1, 2, 3, 4}, false},
    };
    for (const auto& c : cases) {
        const auto& r = c.record;
        SCOPED_TRACE(testing::Message() << r.control << " " << r.valueLow << " " << r.valueHigh
                                        << " " << r.data << " " << r.i2c);
        FakeModule module;
        HarloSerLink link(module.requests, module.replies);
        if (c.refused) {
            EXPECT_THROW(FennikIeee1588 refused(link, r), Corvane::OstrelException);
            continue;
        }
        FennikIeee1588 part(link, r);
        part.SetEnabled(true);
        EXPECT_EQ(module.writes,
                  (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x909, 1}}));
    }
}

// The CSAC receiver on a GPS UART with the simulated modules behind it.
class CsacReceiver : public ::testing::Test
{
protected:
    struct Supplier final : Corvane::IRequires_TimeSources
    {
        int ReceiverCount() override { return 0; }
        std::unique_ptr<Corvane::IGps> CreateReceiver(int) override { return nullptr; }
    };

    static Sim::HarloTimeModulesModel::Config Config(Corvane::ManualTimeSource& clock)
    {
        Sim::HarloTimeModulesModel::Config config;
        config.nmea.startUtc = 1'800'000'000;
        // The lambda holds a reference to the fixture's clock, which is declared before the window
        // and so outlives it.
        config.clock = [&clock] { return clock.NowNs(); };
        return config;
    }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{Corvane::HarloGpsUartLayout::Words};
    Sim::HarloTimeModulesModel& model = window.Attach<Sim::HarloTimeModulesModel>(Config(clock));
    Supplier supplier;
    Corvane::HarloGpsUart uart{supplier, nullptr, window.Space()};
    Corvane::Gps_CSACPlugin gps{std::make_unique<Corvane::HarloCsacPlugin>(uart)};
};

TEST_F(CsacReceiver, RestartPulsesResetThenSendsTheSetUpCommandsInOrder)
{
    gps.Restart();
    EXPECT_EQ(model.ModuleResets(), 1);
    EXPECT_EQ(model.CsacCommands(),
              (std::vector<std::string>{"SYNC:OUT:1PPS:RESET ON\r\n", "GPS:GPZDA 1\r\n",
                                        "GPS:GPGGA 1\r\n"}));
    EXPECT_TRUE(model.CsacStreaming());
}

TEST_F(CsacReceiver, TimeAndPositionComeFromTheModulesSentencesAndTheFixFromTheStatusBit)
{
    gps.Restart();
    // Advancing lets the module send its next sentences; pumping then takes them in.
    clock.Advance(1'000'000'000);
    gps.PumpReceiver();
    EXPECT_EQ(gps.GpsTime(), HarloTest::Rig::Expected(model.Second()));
    EXPECT_EQ(gps.Satellites(), 9);
    EXPECT_TRUE(gps.HasFix());
    // No pump follows: the fix is read from the status bit at the time of asking, not from a
    // sentence.
    model.SetCsacFix(false);
    EXPECT_FALSE(gps.HasFix());
}

TEST_F(CsacReceiver, AModuleNotSetUpSendsNothing)
{
    // Without Restart the module gets no set-up commands, so three seconds pass without a sentence
    // and the time stays as first read.
    const std::int64_t before = gps.GpsTime();
    clock.Advance(3'000'000'000);
    gps.PumpReceiver();
    EXPECT_EQ(gps.GpsTime(), before);
    EXPECT_EQ(gps.ReceiveCount(), 0);
}

TEST_F(CsacReceiver, ArmingPulsesTheControlWord)
{
    gps.ArmTrigger();
    EXPECT_EQ(model.ArmPulses(), 1);
    // Written low, high, low: the leading 0 makes the 1 a rising edge whatever the word held
    // before.
    EXPECT_EQ(window.Writes(Corvane::HarloGpsUartLayout::Pulse),
              (std::vector<std::uint32_t>{0, 1, 0}));
}

} // namespace
