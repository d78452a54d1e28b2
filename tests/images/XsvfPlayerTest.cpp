/*
 * Plays XSVF files against a simulated TAP and checks the results, the reported texts, the scans
 * the device saw and the state the TAP was left in. Plays on the fixture run on the test thread,
 * from a saved or in-memory file, with a manual clock in place of real waits. Later tests run
 * plays on the player's own thread, where the process-wide lock, stop requests and delivery to the
 * GUI thread matter. The last test repeats a few plays with each data-register capture failing in
 * turn.
 */
#include "images/xsvf/XsvfPlayer.h"
#include "device/Register.h"
#include "images/xsvf/IUsesVirtexJtagLoader.h"
#include "images/xsvf/JtagPort.h"
#include "images/xsvf/XsvfLoadThread.h"
#include "sim/buses/JtagTapModel.h"
#include "support/StopWatch.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"
#include "tests/images/XsvfFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Corvane::JtagTapState;
using ImagesTest::XsvfFile;
using Sim::JtagTapModel;
using TestSupport::ModelWindow;

constexpr std::uint32_t kIdcode = 0x1A5C4093;
constexpr std::uint8_t kIrBits = 6;
constexpr std::uint64_t kOnes = ~std::uint64_t{0};

// Lists the bits lowest first, the order in which JTAG shifts them: BitsOf(0x6, 3) is {0, 1, 1}.
// The count may be at most 64.
std::vector<bool> BitsOf(std::uint64_t value, int count)
{
    std::vector<bool> bits;
    for (int i = 0; i < count; ++i)
        bits.push_back((value >> i) & 1u);
    return bits;
}

// Undoes BitsOf. Bits past the 64th are dropped, because a shift by 64 or more is undefined for a
// 64-bit value.
std::uint64_t ValueOf(const std::vector<bool>& bits)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bits.size() && i < 64; ++i)
        value |= std::uint64_t{bits[i]} << i;
    return value;
}

// A simulated TAP behind a JTAG port and a player on it; waits take no time.
struct XsvfBench
{
    // The order of the members matters: the register needs the window, the port the register and
    // the player the port, and the manual clock is installed before the player exists. Destruction
    // runs backwards, so the player goes while the things it uses are still there.
    TestSupport::ScratchFolder scratch;
    ModelWindow window{1};
    JtagTapModel& tap = window.Attach<JtagTapModel>();
    Corvane::Register jtagRegister{window.Space(), 0};
    Corvane::JtagPort port{jtagRegister};
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource timeScope{clock};
    Corvane::XsvfLoadThread player{port};
};

// A player and what it reported. Plays run on the test thread.
class XsvfPlay : public ::testing::Test, protected XsvfBench
{
protected:
    XsvfPlay()
    {
        player.OnStatus.Connect(this, &XsvfPlay::Status);
        player.OnProgress.Connect(this, &XsvfPlay::Progress);
        player.OnCompletion.Connect(this, &XsvfPlay::Completion);
        player.SetConsole([this](std::string_view text) { console += text; });
    }

    // PlayFile returns when the play is over, so the reports can be checked right after. They add
    // up over several plays until a test clears them.
    int Play(const XsvfFile& file, int level = 0)
    {
        file.Save(scratch / "test.xsvf");
        return player.PlayFile(scratch / "test.xsvf", level);
    }
    // Busy waits of the plays so far, in microseconds.
    std::int64_t WaitedUs() const { return (clock.WaitedNs() - clock.SleptNs()) / 1000; }
    std::size_t Count(const std::string& prefix) const
    {
        return std::count_if(status.begin(), status.end(),
                             [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }

    void Status(Corvane::ProcessStatusEvent& e) { status.push_back(e.Text()); }
    void Progress(Corvane::ProcessProgressEvent& e) { progress.push_back(e.Percent()); }
    void Completion(Corvane::ProcessCompletionEvent& e) { completions.push_back(e.Result()); }

    std::vector<std::string> status;
    std::vector<int> progress;
    std::vector<int> completions;
    std::string console;
};

// The expected writes show the register's bits. Prepare makes the first three, 0x00, 0x10 and
// 0x18. Enabling adds 0x02 for 0x1A, clearing TCK removes 0x08, clearing TDI removes 0x10, and
// raising TMS adds 0x01 to give 0x03. Each write carries the other pins along, because the port
// changes one bit of its shadow and writes it all.
TEST(JtagPort, EachPinChangeWritesTheWholeShadowAndReadsComeFresh)
{
    ModelWindow window(1);
    JtagTapModel::Config config;
    // The read-back fields get different digits: 0xD7 lies in bits 8 to 15, 0x5 in bits 16 to 19
    // and 0xABC in bits 20 to 31, so a wrong shift or mask gives another value.
    config.readBack = 0xABC5D700;
    window.Attach<JtagTapModel>(config);
    Corvane::Register jtagRegister(window.Space(), 0);
    Corvane::JtagPort port(jtagRegister);

    port.Prepare();
    port.SetEnable(true);
    port.SetTck(false);
    port.SetTdi(false);
    port.SetTms(true);
    EXPECT_EQ(window.Writes(0),
              (std::vector<std::uint32_t>{0x00, 0x10, 0x18, 0x1A, 0x12, 0x02, 0x03}));
    EXPECT_TRUE(port.Enable());
    EXPECT_TRUE(port.Tms());
    EXPECT_FALSE(port.Tck());
    EXPECT_FALSE(port.Tdi());
    EXPECT_EQ(window.Reads(0), 0u) << "the pin readers answer the shadow";

    EXPECT_EQ(port.ReadBack8(), 0xD7u);
    EXPECT_EQ(port.ReadBack4(), 0x5u);
    EXPECT_EQ(port.ReadBack12(), 0xABCu);
    EXPECT_TRUE(port.Tdo()) << "TDO floats high outside the shift states";
    EXPECT_EQ(window.Reads(0), 4u);
}

TEST_F(XsvfPlay, CompleteAloneResetsTheTapAndReportsSuccessFromLevelZero)
{
    struct Case
    {
        int level;
        std::vector<std::string> status;
    };
    const Case cases[] = {
        {0, {"SUCCESS - Completed XSVF execution.\n"}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        status.clear();
        completions.clear();
        // The TAP's count runs on from case to case, so only the difference belongs to this play.
        const auto edges = tap.RisingEdges();
        EXPECT_EQ(Play(XsvfFile().Complete(), c.level), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(completions, std::vector<int>{0});
        EXPECT_EQ(tap.RisingEdges() - edges, 6u) << "one TMS-high clock and five more";
        EXPECT_EQ(tap.State(), JtagTapState::Reset);
        EXPECT_FALSE(port.Enable()) << "the enable bit is cleared when the play ends";
    }
}

TEST_F(XsvfPlay, IdcodeCheckPassesOnTheDeviceCodeAndFailsOnAnother)
{
    const auto file = [](std::uint32_t expected) {
        return XsvfFile()
            .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
            .SdrSize(32)
            .TdoMask(0xFFFFFFFF)
            .SdrTdo(0, expected)
            .Complete();
    };
    EXPECT_EQ(Play(file(kIdcode)), 0);
    ASSERT_EQ(tap.Scans().size(), 2u);
    EXPECT_TRUE(tap.Scans()[0].ir);
    EXPECT_EQ(tap.Scans()[0].tdi, BitsOf(JtagTapModel::IdcodeInstruction, kIrBits));
    EXPECT_EQ(tap.Scans()[1].tdo, BitsOf(kIdcode, 32));
    EXPECT_EQ(tap.State(), JtagTapState::RunTestIdle);

    status.clear();
    // One flipped bit, bit 28, is enough to fail. The reported command is 4 because XSIR, XSDRSIZE
    // and XTDOMASK come before the XSDRTDO.
    EXPECT_EQ(Play(file(kIdcode ^ 0x10000000)), Corvane::XsvfTdoMismatch);
    EXPECT_EQ(status,
              (std::vector<std::string>{
                  "ERROR:  TDO mismatch\n",
                  "ERROR at or near XSVF command #4.  See line #4 in the XSVF ASCII file.\n",
              }));
    EXPECT_EQ(completions, (std::vector<int>{0, Corvane::XsvfTdoMismatch}));
    EXPECT_EQ(tap.State(), JtagTapState::RunTestIdle);

    // From level 1 the values compared are written out; their "0x" goes to standard output.
    status.clear();
    EXPECT_EQ(Play(file(0x12345678), 1), Corvane::XsvfTdoMismatch);
    EXPECT_EQ(std::vector<std::string>(status.begin(), status.begin() + 3),
              (std::vector<std::string>{" TDO Expected = 12345678\n", " TDO Captured = 1a5c4093\n",
                                        " TDO Mask     = ffffffff\n"}));
    EXPECT_EQ(console, "0x0x0x");
}

TEST_F(XsvfPlay, DataPatternsReachTheDeviceBitForBit)
{
    constexpr std::uint32_t first = 0xA5C3F00F;
    constexpr std::uint64_t second = 0x0123456789ABCDEF;
    constexpr std::uint32_t third = 0x1A5B; // 13 bits
    // 64 bits through the 32-bit register: the old contents come out first.
    constexpr std::uint64_t secondOut = (second & 0xFFFFFFFF) << 32 | first;
    // The 64-bit scan pushes out the word left by the first XSDR and then the low half of its own
    // input, so 0x89ABCDEFA5C3F00F is expected. The high half, 0x01234567, stays behind in the
    // register.
    const auto file = XsvfFile()
                          .Sir(kIrBits, JtagTapModel::DataInstruction)
                          .SdrSize(32)
                          .Sdr(first)
                          .SdrSize(64)
                          .TdoMask(kOnes)
                          .SdrTdo(second, secondOut)
                          .SdrSize(13)
                          .TdoMask(0) // XSDR compares with the last XSDRTDO's value
                          .Sdr(third)
                          .Complete();
    EXPECT_EQ(Play(file), 0) << ::testing::PrintToString(status);

    const auto scans = tap.Scans();
    // scans[0] is the instruction scan, so the data scans start at index 1.
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[1].tdi, BitsOf(first, 32));
    EXPECT_EQ(scans[2].tdi, BitsOf(second, 64));
    EXPECT_EQ(scans[2].tdo, BitsOf(secondOut, 64));
    EXPECT_EQ(scans[3].tdi, BitsOf(third, 13));
    for (std::size_t i = 1; i < scans.size(); ++i)
        EXPECT_EQ(scans[i].instruction, JtagTapModel::DataInstruction);
    // The 13 new bits enter at the top and push 13 old ones out at the bottom: 0x01234567 >> 13 is
    // 0x91A, 0x1A5B << 19 is 0xD2D80000, and together they make 0xD2D8091A.
    EXPECT_EQ(ValueOf(tap.Data()), (second >> 32 >> 13) | std::uint64_t{third} << 19);
    EXPECT_EQ(tap.State(), JtagTapState::RunTestIdle);
}

TEST_F(XsvfPlay, TdoMaskChoosesTheBitsThatAreCompared)
{
    constexpr std::uint32_t stored = 0x0000FFFF;
    struct Case
    {
        std::uint32_t expected;
        std::uint32_t mask;
        int result;
    };
    // A difference counts only where the mask has a one. Expected 0x00F0FFFF differs from the
    // stored word in bits 20 to 23, which mask 0xFF0FFFFF leaves out, so the second case passes
    // and the third, with the full mask, fails. The fourth differs in bit 0, inside the mask. The
    // last differs in all bits, but none is compared.
    const Case cases[] = {
        {stored, 0xFFFFFFFF, 0},
        {stored ^ 0x00F00000, 0xFF0FFFFF, 0},
        {stored ^ 0x00F00000, 0xFFFFFFFF, Corvane::XsvfTdoMismatch},
        {stored ^ 0x00000001, 0xFF0FFFFF, Corvane::XsvfTdoMismatch},
        {~stored, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.expected << " mask " << c.mask);
        // The XSDR loads the stored word; the compared scan shifts it out while sending the same
        // word in again.
        const auto file = XsvfFile()
                              .Sir(kIrBits, JtagTapModel::DataInstruction)
                              .SdrSize(32)
                              .Sdr(stored)
                              .TdoMask(c.mask)
                              .SdrTdo(stored, c.expected)
                              .Complete();
        EXPECT_EQ(Play(file), c.result);
    }
}

// Without an XTDOMASK the mask has to count as all ones. Only bit 31 differs, so the play would
// pass if just the top bit were left out.
TEST_F(XsvfPlay, UnsetMaskComparesEveryBit)
{
    const auto file = XsvfFile()
                          .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                          .SdrSize(32)
                          .SdrTdo(0, kIdcode ^ 0x80000000)
                          .Complete();
    EXPECT_EQ(Play(file), Corvane::XsvfTdoMismatch);
}

// The bytes of a file from memory, reports dropped.
class BytesIo final : public Corvane::IXsvfPlayerIo
{
public:
    void Load(const std::string& bytes)
    {
        m_bytes = bytes;
        m_at = 0;
    }
    bool ReadByte(std::uint8_t& byte) override
    {
        // False tells the player that the file has ended. Load rewinds, so one object can feed
        // several plays.
        if (m_at >= m_bytes.size())
            return false;
        byte = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    void Status(const std::string&) override {}
    void Console(std::string_view) override {}

private:
    std::string m_bytes;
    std::size_t m_at = 0;
};

// A player must not carry settings from one play into the next. Leftovers of the first file would
// show in the second: the zero mask would let the wrong code pass, the repeat count would turn the
// mismatch into XsvfMaxRetries, and an old command count or the pause end state would differ from
// the fresh player's.
TEST_F(XsvfPlay, APlayerPlayedAgainStartsFromAFreshRecord)
{
    // Leaves a zero mask, a pause end state, retries, a wait and an error behind.
    const auto first = XsvfFile()
                           .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                           .SdrSize(32)
                           .TdoMask(0)
                           .EndDr(Corvane::XsvfEndPause)
                           .Repeat(3)
                           .RunTest(10)
                           .SdrTdo(0, 0)
                           .Byte(0x55);
    // Fails only while every bit is compared.
    const auto second = XsvfFile()
                            .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                            .SdrSize(32)
                            .SdrTdo(0, kIdcode ^ 0x80000000)
                            .Complete();
    const Corvane::StopWatch watch;
    // XsvfPlayer is driven directly here, without PlayFile, which sets and clears the enable bit
    // around a play.
    port.SetEnable(true);
    BytesIo freshIo;
    freshIo.Load(second.bytes);
    Corvane::XsvfPlayer fresh(port, freshIo, 0, watch);
    ASSERT_EQ(fresh.Play(), Corvane::XsvfTdoMismatch);

    BytesIo io;
    // Hides the fixture's player. This one plays both files, while the expected values come from a
    // player that has seen only the second.
    Corvane::XsvfPlayer player(port, io, 0, watch);
    io.Load(first.bytes);
    ASSERT_EQ(player.Play(), Corvane::XsvfIllegalCommand);
    io.Load(second.bytes);
    EXPECT_EQ(player.Play(), Corvane::XsvfTdoMismatch);
    EXPECT_EQ(player.CommandCount(), fresh.CommandCount());
    EXPECT_EQ(player.TapState(), fresh.TapState());
    // The player keeps its own idea of the TAP state, which has to agree with the device.
    EXPECT_EQ(player.TapState(), tap.State());
}

TEST_F(XsvfPlay, MismatchesAreRetriedUpToTheRepeatCount)
{
    struct Case
    {
        int failures;      // captures the device answers wrongly
        int repeat;        // XREPEAT
        std::uint32_t run; // XRUNTEST
        int result;
        // Zero without a run-test time, even when the scan is repeated.
        std::size_t retryLines;
        std::size_t scans; // data-register passes
    };
    // The repeat count is the number of extra scans. With two failures and a count of 3 the third
    // scan passes; with ten failures and a count of 2 three scans are made and XsvfMaxRetries is
    // returned. A count of 0 gives the plain mismatch code after one scan. The highest count, 255,
    // gives 256 scans, a number that no longer fits in eight bits.
    const Case cases[] = {
        {2, 3, 1000, 0, 2, 3},
        {10, 2, 1000, Corvane::XsvfMaxRetries, 2, 3},
        {10, 0, 1000, Corvane::XsvfTdoMismatch, 0, 1},
        {2, 3, 0, 0, 0, 3},
        {10, 2, 0, Corvane::XsvfMaxRetries, 0, 3},
        {300, 255, 0, Corvane::XsvfMaxRetries, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.failures << " failures, repeat " << c.repeat << ", run-test " << c.run);
        status.clear();
        tap.ClearScans();
        tap.FailDrCaptures(c.failures);
        const auto file = XsvfFile()
                              .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                              .RunTest(c.run)
                              .Repeat(static_cast<std::uint8_t>(c.repeat))
                              .SdrSize(32)
                              .TdoMask(0xFFFFFFFF)
                              .SdrTdo(0, kIdcode)
                              .Complete();
        EXPECT_EQ(Play(file, 3), c.result);
        EXPECT_EQ(Count("   Retry #"), c.retryLines);
        // The instruction scan is taken off.
        EXPECT_EQ(tap.Scans().size() - 1, c.scans);
        EXPECT_EQ(tap.State(), JtagTapState::RunTestIdle);
        // Drops the failures a play did not use up, such as seven of ten after three scans.
        tap.FailDrCaptures(0);
    }
}

TEST_F(XsvfPlay, EachRetryPausesAndWaitsAQuarterLonger)
{
    tap.FailDrCaptures(2);
    const auto file = XsvfFile()
                          .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                          .RunTest(1000)
                          .Repeat(3)
                          .SdrSize(32)
                          .TdoMask(0xFFFFFFFF)
                          .SdrTdo(0, kIdcode)
                          .Complete();
    // 1000 us grows by a quarter to 1250, then to 1562.5, which is cut to 1562. The sum, 4374 us,
    // leaves no room for a wait at the original 1000 us.
    const auto before = WaitedUs();
    EXPECT_EQ(Play(file, 3), 0);
    // The two retries wait 1250 and 1562 us, the passing shift the last wait again.
    EXPECT_EQ(WaitedUs() - before, 1250 + 1562 + 1562);
    // Takes the retry line and the three before it, which show the way from the pause state back
    // into the shift state.
    const std::vector<std::string> retry(
        std::find(status.begin(), status.end(), "   Retry #1\n") - 3,
        std::find(status.begin(), status.end(), "   Retry #1\n") + 1);
    EXPECT_EQ(retry,
              (std::vector<std::string>{"   TAP State = DRPAUSE\n", "   TAP State = DREXIT2\n",
                                        "   TAP State = DRSHIFT\n", "   Retry #1\n"}));
}

TEST_F(XsvfPlay, ReportsOfEachLevel)
{
    // XENDIR 0 lets the instruction scan end in run-test/idle, and XENDDR 1 lets the data scan end
    // in the pause state. XWAIT therefore has to pass DREXIT2 and DRUPDATE to reach its wait
    // state.
    const auto file = XsvfFile()
                          .Comment("hi")
                          .State(1)
                          .RunTest(0)
                          .Repeat(0)
                          .EndIr(0)
                          .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                          .EndDr(1)
                          .SdrSize(8)
                          .Sdr(0x5A)
                          .Wait(1, 1, 10)
                          .Complete();
    // At level 3 a command is named when it begins, followed by its operands and the TAP states it
    // enters, so the list also fixes the path through the state machine. The comment leaves only a
    // line break here.
    const std::vector<std::string> level3 = {
        "   TMS Reset Sequence -> Test-Logic-Reset\n",
        "   TAP State = RESET\n",
        "  XCOMMENT\n",
        "\n",
        "  XSTATE\n",
        "   TAP State = RUNTEST/IDLE\n",
        "  XRUNTEST\n",
        "   XRUNTEST = 0\n",
        "  XREPEAT\n",
        "   XREPEAT = 0\n",
        "  XENDIR\n",
        "   ENDIR State = RUNTEST/IDLE\n",
        "  XSIR\n",
        "   XSIR length = 6\n",
        "   Shift Length = 6\n",
        "   TAP State = DRSELECT\n",
        "   TAP State = IRSELECT\n",
        "   TAP State = IRCAPTURE\n",
        "   TAP State = IRSHIFT\n",
        "   TAP State = IREXIT1\n",
        "   TAP State = IRUPDATE\n",
        "   TAP State = RUNTEST/IDLE\n",
        "  XENDDR\n",
        "   ENDDR State = DRPAUSE\n",
        "  XSDRSIZE\n",
        "   XSDRSIZE = 8\n",
        "  XSDR\n",
        "   Shift Length = 8\n",
        "   TAP State = DRSELECT\n",
        "   TAP State = DRCAPTURE\n",
        "   TAP State = DRSHIFT\n",
        "   TAP State = DREXIT1\n",
        "   TAP State = DRPAUSE\n",
        "  XWAIT\n",
        "   XWAIT:  state = RUNTEST/IDLE; time = 10\n",
        "   TAP State = DREXIT2\n",
        "   TAP State = DRUPDATE\n",
        "   TAP State = RUNTEST/IDLE\n",
        "  XCOMPLETE\n",
        "SUCCESS - Completed XSVF execution.\n",
    };
    EXPECT_EQ(Play(file, 3), 0);
    EXPECT_EQ(status, level3);
    EXPECT_EQ(console, "hi") << "comment text goes to standard output";
    // Only XWAIT waits, since the run-test time is zero.
    EXPECT_EQ(WaitedUs(), 10);
    EXPECT_EQ(tap.State(), JtagTapState::RunTestIdle);

    status.clear();
    console.clear();
    EXPECT_EQ(Play(file, 1), 0);
    EXPECT_EQ(status, (std::vector<std::string>{"\n", "SUCCESS - Completed XSVF execution.\n"}));
    EXPECT_EQ(console, "hi");

    status.clear();
    console.clear();
    EXPECT_EQ(Play(file, 4), 0);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0], "    sizeof( SXsvfInfo ) = " +
                             std::to_string(Corvane::XsvfPlayer::RecordBytes()) + " bytes\n");
    EXPECT_GT(Corvane::XsvfPlayer::RecordBytes(), 7u * 30001u);
    // One for the instruction scan and one for the data scan, whose byte 0x5A is printed as 5a.
    EXPECT_EQ(Count("    TDI          = "), 2u);
    EXPECT_NE(std::find(status.begin(), status.end(), "    TDI          = 5a\n"), status.end());
}

TEST_F(XsvfPlay, SplitShiftsMakeOneScan)
{
    // XSDRB enters the shift state, XSDRC stays in it and XSDRE leaves it, so the pieces join into
    // one scan with the first piece in the lowest bits: 0x12, 0x34, 0x56, 0x78 become 0x78563412.
    // The 48-bit scan then reads that word back in halves and, in its third piece, its own first
    // 0xAAAA.
    const auto file = XsvfFile()
                          .Sir(kIrBits, JtagTapModel::DataInstruction)
                          .SdrSize(8)
                          .SdrPiece(Corvane::XSDRB, 0x12)
                          .SdrPiece(Corvane::XSDRC, 0x34)
                          .SdrPiece(Corvane::XSDRC, 0x56)
                          .SdrPiece(Corvane::XSDRE, 0x78)
                          .SdrSize(16)
                          .SdrTdoPiece(Corvane::XSDRTDOB, 0xAAAA, 0x3412)
                          .SdrTdoPiece(Corvane::XSDRTDOC, 0xBBBB, 0x7856)
                          .SdrTdoPiece(Corvane::XSDRTDOE, 0xCCCC, 0xAAAA)
                          .Complete();
    EXPECT_EQ(Play(file), 0) << ::testing::PrintToString(status);
    const auto scans = tap.Scans();
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[1].tdi, BitsOf(0x78563412, 32));
    EXPECT_EQ(scans[2].tdo, BitsOf(0xAAAA78563412, 48));
    // Of the 48 bits only the last 32 fit, so the second and third pieces remain.
    EXPECT_EQ(ValueOf(tap.Data()), 0xCCCCBBBBu);

    // A piece that expects other bits stops the play in the shift state.
    const auto wrong = XsvfFile()
                           .Sir(kIrBits, JtagTapModel::DataInstruction)
                           .SdrSize(16)
                           .SdrTdoPiece(Corvane::XSDRTDOB, 0, 0x1234)
                           .Complete();
    EXPECT_EQ(Play(wrong), Corvane::XsvfTdoMismatch);
    // A failed XSDRTDO, by contrast, returns to run-test/idle.
    EXPECT_EQ(tap.State(), JtagTapState::DrShift);
}

TEST_F(XsvfPlay, IncrementedShiftsAddTheAddressAndPlaceTheDataBits)
{
    auto file = XsvfFile().Sir(kIrBits, JtagTapModel::DataInstruction).SdrSize(16);
    // The address mask 0x0001 adds one at each step, and the data mask 0x00F0 puts the data into
    // bits 4 to 7. From 0x0000 the two steps send 0x0001 with data 5, which is 0x0051, and 0x0002
    // with data 0xA, which is 0x00A2. The start value itself is sent first, so a count of 2 gives
    // three data scans.
    file.Byte(Corvane::XSETSDRMASKS).Number(0x0001, 2).Number(0x00F0, 2);
    file.Byte(Corvane::XSDRINC).Number(0x0000, 2).Byte(2).Byte(0x05).Byte(0x0A);
    file.Complete();
    EXPECT_EQ(Play(file), 0) << ::testing::PrintToString(status);
    const auto scans = tap.Scans();
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[1].tdi, BitsOf(0x0000, 16));
    EXPECT_EQ(scans[2].tdi, BitsOf(0x0051, 16));
    EXPECT_EQ(scans[3].tdi, BitsOf(0x00A2, 16));
}

TEST_F(XsvfPlay, MalformedFilesEndWithTheirError)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int result;
        std::vector<std::string> status;
    };
    // Command and line number are the same, counted from 1 and including the command that failed.
    const auto line = [](int command) {
        return "ERROR at or near XSVF command #" + std::to_string(command) + ".  See line #" +
               std::to_string(command) + " in the XSVF ASCII file.\n";
    };
    // The longest shift is 240000 bits, or 30000 bytes; one bit more needs another byte and is
    // refused. Rounding 0xFFFFFFFF up to bytes in 32 bits would wrap to zero, so that length has
    // to fail as well. Where a file ends early, the number is that of the command being read: 2
    // after a lone XSTATE, 1 in an empty file or an unfinished comment. The data cut short has two
    // of the four bytes that 32 bits need.
    const Case cases[] = {
        {"reserved command",
         XsvfFile().Byte(5).bytes,
         4,
         {"ERROR:  Encountered unsupported command #5 (Reserved5)\n",
          "ERROR:  Unsupported XSVF command\n", line(1)}},
        {"unknown command",
         XsvfFile().Byte(200).bytes,
         4,
         {"ERROR:  Encountered unsupported command #200 (Unknown)\n",
          "ERROR:  Unsupported XSVF command\n", line(1)}},
        {"shift one byte too long",
         XsvfFile().SdrSize(240001).Complete().bytes,
         6,
         {"ERROR:  Data overflows allocated MAX_LEN buffer size\n", line(1)}},
        {"shift length past 16 bits",
         XsvfFile().SdrSize(0xFFFFFFFF).Complete().bytes,
         6,
         {"ERROR:  Data overflows allocated MAX_LEN buffer size\n", line(1)}},
        {"longest shift", XsvfFile().SdrSize(240000).Complete().bytes, 0, {}},
        {"end state 2",
         XsvfFile().EndDr(2).Complete().bytes,
         5,
         {"ERROR:  Illegal state specification\n", line(1)}},
        {"state 16",
         XsvfFile().State(16).Complete().bytes,
         5,
         {"ERROR:  Illegal state specification\n", line(1)}},
        {"exit-2 from run-test",
         XsvfFile().State(1).State(7).Complete().bytes,
         5,
         {"ERROR:  Illegal state specification\n", line(2)}},
        {"wait in state 20",
         XsvfFile().Wait(20, 1, 0).Complete().bytes,
         5,
         {"ERROR:  Illegal state specification\n", line(1)}},
        {"no XCOMPLETE",
         XsvfFile().State(1).bytes,
         1,
         {"ERROR:  Unexpected end of XSVF file\n", "ERROR:  Unknown\n", line(2)}},
        {"empty file",
         "",
         1,
         {"ERROR:  Unexpected end of XSVF file\n", "ERROR:  Unknown\n", line(1)}},
        {"data cut short",
         XsvfFile().SdrSize(32).bytes + std::string(1, Corvane::XSDR) + "ab",
         1,
         {"ERROR:  Unexpected end of XSVF file\n", "ERROR:  Unknown\n", line(2)}},
        {"comment without its end",
         std::string(1, Corvane::XCOMMENT) + "abc",
         1,
         {"ERROR:  Unexpected end of XSVF file\n", "ERROR:  Unknown\n", line(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.clear();
        completions.clear();
        XsvfFile file;
        file.bytes = c.bytes;
        EXPECT_EQ(Play(file), c.result);
        std::vector<std::string> expected = c.status;
        // The table holds only error lines; a play that succeeds adds its success line.
        if (c.result == 0)
            expected.push_back("SUCCESS - Completed XSVF execution.\n");
        EXPECT_EQ(status, expected);
        EXPECT_EQ(completions, std::vector<int>{c.result});
        EXPECT_FALSE(port.Enable());
    }
}

TEST_F(XsvfPlay, AFileThatDoesNotOpenClearsTheEnableBitAndCompletesWithItsOwnCode)
{
    // A folder exists but cannot be read as a file, so a check for existence alone would not catch
    // it.
    std::filesystem::create_directory(scratch / "folder.xsvf");
    for (const char* name : {"absent.xsvf", "folder.xsvf"}) {
        SCOPED_TRACE(name);
        status.clear();
        completions.clear();
        // The window's log covers the whole test, so this play's writes are the ones from this
        // index on.
        const auto before = window.Writes(0).size();
        EXPECT_EQ(player.PlayFile(scratch / name, 0), Corvane::XsvfFileOpenFailure);
        EXPECT_EQ(status, std::vector<std::string>{"File open failure"});
        EXPECT_EQ(completions, std::vector<int>{Corvane::XsvfFileOpenFailure});
        const auto writes = window.Writes(0);
        ASSERT_EQ(writes.size(), before + 2);
        // One write sets the enable bit, 0x02, and the next clears it. No clock edge comes with
        // them, so the TAP stays where it was.
        EXPECT_EQ(writes[before] & 0x2u, 0x2u);
        EXPECT_EQ(writes[before + 1] & 0x2u, 0u);
        EXPECT_EQ(tap.RisingEdges(), 0u);
    }
}

TEST_F(XsvfPlay, ProgressRisesToOneHundredWithoutRepeats)
{
    XsvfFile file;
    // 120 commands of two bytes and the final one make 241 bytes, more than two for each percent.
    for (int i = 0; i < 120; ++i)
        file.State(1);
    file.Complete();
    EXPECT_EQ(Play(file), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // In a sorted list, no equal neighbours means that no value is reported twice. From 0 to 100
    // there are 101 values; the lower bound allows a few to be skipped.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_LE(progress.size(), 101u);
    EXPECT_GE(progress.size(), 90u);
}

TEST_F(XsvfPlay, ReadingYieldsAfterTwentySecondsWithoutAPause)
{
    clock.Advance(std::int64_t{1'000'000'000} * 1'000'000'000); // far from any earlier yield
    // XRUNTEST only stores the 25 s; the empty XSDR spends them. The XSTATE after it makes the
    // player read on once that time has passed, which brings the second yield. Two yields of 1 ms
    // give 2,000,000 ns.
    const auto file = XsvfFile().RunTest(25'000'000).SdrSize(0).Sdr(0).State(1).Complete();
    EXPECT_EQ(Play(file), 0);
    EXPECT_EQ(clock.SleptNs(), 2'000'000) << "once at the start, once after the long wait";
}

// Counts the plays that have their enable bit set at the same time.
class SharedCountPort final : public Corvane::JtagPort
{
public:
    SharedCountPort(Corvane::Register& reg, std::atomic<int>& active, std::atomic<int>& most)
        : JtagPort(reg), m_active(active), m_most(most)
    {
    }
    void SetEnable(bool on) override
    {
        // Counts changes only: the comparison with Enable() keeps a repeated call with the same
        // value from counting twice. It has to come before the base call, which updates what
        // Enable() answers.
        if (on && !Enable()) {
            const int now = ++m_active;
            int seen = m_most.load();
            // Raises the maximum without a lock. If another port changed it first, the exchange
            // fails and loads the new value into `seen`, and the loop ends once that is no smaller
            // than `now`.
            while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
            }
        } else if (!on && Enable()) {
            --m_active;
        }
        JtagPort::SetEnable(on);
    }

private:
    std::atomic<int>& m_active;
    std::atomic<int>& m_most;
};

TEST(XsvfLoadThread, OnePlayAtATimeInTheProcess)
{
    TestSupport::ScratchFolder scratch;
    // Each play waits 20 ms in run-test/idle.
    XsvfFile().RunTest(20'000).SdrSize(0).Sdr(0).Complete().Save(scratch / "wait.xsvf");
    std::atomic<int> active{0}, most{0}, done{0};
    struct Rig
    {
        ModelWindow window{1};
        JtagTapModel& tap = window.Attach<JtagTapModel>();
        Corvane::Register reg{window.Space(), 0};
    };
    // Two separate devices, so only the process-wide lock keeps the plays apart.
    Rig a, b;
    SharedCountPort portA(a.reg, active, most), portB(b.reg, active, most);
    Corvane::XsvfLoadThread playerA(portA), playerB(portB);
    struct Done
    {
        std::atomic<int>& count;
        void Completion(Corvane::ProcessCompletionEvent&) { ++count; }
    } counter{done};
    playerA.OnCompletion.Connect(&counter, &Done::Completion);
    playerB.OnCompletion.Connect(&counter, &Done::Completion);

    // Real time passes here. Started back to back, two plays of 20 ms would overlap if the lock
    // let them, and `most` would be 2.
    playerA.Start(scratch / "wait.xsvf", 0);
    playerB.Start(scratch / "wait.xsvf", 0);
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return done == 2; }));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(a.tap.State(), JtagTapState::RunTestIdle);
    EXPECT_EQ(b.tap.State(), JtagTapState::RunTestIdle);
}

TEST(XsvfLoadThread, AStartMadeOnHearingTheCompletionRuns)
{
    TestSupport::ScratchFolder scratch;
    XsvfFile().Complete().Save(scratch / "done.xsvf");
    ModelWindow window(1);
    window.Attach<JtagTapModel>();
    Corvane::Register reg(window.Space(), 0);
    Corvane::JtagPort port(reg);
    Corvane::XsvfLoadThread player(port);
    // Runs on the player's thread, as soon as each play has ended.
    struct Again
    {
        Corvane::XsvfLoadThread& player;
        std::string file;
        std::atomic<int> plays{0};
        void Completion(Corvane::ProcessCompletionEvent&)
        {
            // Only the first completion starts another play, otherwise the plays would go on
            // without end. The call comes from inside the player's own completion event, so the
            // player must already accept a new start at that point.
            if (++plays == 1)
                player.Start(file, -1);
        }
    } again{player, scratch / "done.xsvf"};
    player.OnCompletion.Connect(&again, &Again::Completion);

    player.Start(scratch / "done.xsvf", -1);
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return again.plays == 2; }));
}

// Collects the mixin's events and the threads they ran on.
struct LoaderEvents
{
    // Has to be built on the test thread, which stands in for the GUI thread: `gui` takes the
    // building thread's id before the handlers are connected.
    explicit LoaderEvents(Corvane::IUsesVirtexJtagLoader& loader)
    {
        loader.OnXsvfStatus.Connect(this, &LoaderEvents::Status);
        loader.OnXsvfProgress.Connect(this, &LoaderEvents::Progress);
        loader.OnXsvfComplete.Connect(this, &LoaderEvents::Complete);
    }
    void Check() { offGui += std::this_thread::get_id() != gui; }
    void Status(Corvane::ProcessStatusEvent& e) { Check(), status.push_back(e.Text()); }
    void Progress(Corvane::ProcessProgressEvent& e) { Check(), progress.push_back(e.Percent()); }
    void Complete(Corvane::ProcessCompletionEvent& e) { Check(), results.push_back(e.Result()); }
    bool WaitFor(std::size_t count)
    {
        // Pumps while waiting, because events handed over to this thread arrive only when it runs
        // its event loop.
        return TestSupport::PumpUntil([&] { return results.size() >= count; });
    }

    std::thread::id gui = std::this_thread::get_id();
    int offGui = 0;
    std::vector<std::string> status;
    std::vector<int> progress, results;
};

// A play asked for while another player's play runs waits for the process-wide lock; its
// owner's stop or destruction ends that wait without waiting for the other play.
TEST(IUsesVirtexJtagLoader, AStopEndsAPlayQueuedBehindAnotherPlayersPlay)
{
    TestSupport::ScratchFolder scratch;
    XsvfFile().Complete().Save(scratch / "done.xsvf");
    using Lock = Corvane::XsvfLoadThreadLockSingleton;
    auto& singleton = Lock::Instance();
    // The waiting play sleeps longer than any bound below: only a wake can end it in time.
    struct LongSlice
    {
        explicit LongSlice(Lock& lock) : lock(lock) { lock.SetWaitSlice(std::chrono::hours(1)); }
        // The lock outlives the test, so the default slice is put back here, also when an ASSERT
        // leaves the test early.
        ~LongSlice() { lock.SetWaitSlice(Lock::DefaultWaitSlice); }
        Lock& lock;
    } slice(singleton);
    // The first two queue the play through the mixin; the last uses a bare XsvfLoadThread and
    // destroys it.
    enum class End { StopXsvf, OwnerDestroyed, ThreadDestroyed };
    for (const End end : {End::StopXsvf, End::OwnerDestroyed, End::ThreadDestroyed}) {
        SCOPED_TRACE(static_cast<int>(end));
        ModelWindow window(1);
        window.Attach<JtagTapModel>();
        auto loader = std::make_unique<Corvane::IUsesVirtexJtagLoader>(window.Space(), 0);
        LoaderEvents events(*loader);
        Corvane::Register reg{window.Space(), 0};
        Corvane::JtagPort port(reg);
        auto player = std::make_unique<Corvane::XsvfLoadThread>(port);
        // The test thread holds the lock as another player's play would, until the end: a play
        // that waits for it never ends before.
        ASSERT_TRUE(singleton.Lock().Lock());
        auto& queued = end == End::ThreadDestroyed ? *player : loader->XsvfPlayerThread();
        if (end == End::ThreadDestroyed)
            player->Start(scratch / "done.xsvf", 0);
        else
            loader->LoadXsvf(scratch / "done.xsvf", 0);
        // A play counts as playing while it still waits for the lock. An ASSERT would return with
        // the lock held, so the failure is added by hand and the lock released first.
        if (!TestSupport::WaitUntil([&] { return queued.Playing(); })) {
            ADD_FAILURE() << "the play never queued";
            singleton.Unlock();
            continue;
        }
        // Ended on another thread: a play that kept waiting would hold it until the unlock.
        std::atomic<bool> done{false};
        std::thread owner([&] {
            if (end == End::StopXsvf)
                loader->StopXsvf();
            else if (end == End::OwnerDestroyed)
                loader.reset();
            else
                player.reset();
            done = true;
        });
        // The wait is bounded, so a stop that hangs becomes a failed check and not a hung test.
        // The unlock must come before the join, since a stop that waits for the other play could
        // not finish without it.
        const bool ended = TestSupport::WaitUntil([&] { return done.load(); });
        singleton.Unlock(); // wakes the play, should it still wait
        owner.join();
        if (end == End::StopXsvf) {
            ASSERT_TRUE(events.WaitFor(1));
            EXPECT_EQ(events.results, std::vector<int>{Corvane::XsvfStopped});
            // No line about a command follows, because the play ended before it read one.
            EXPECT_EQ(events.status,
                      std::vector<std::string>{"ERROR:  XSVF play stopped by its owner\n"});
        }
        EXPECT_TRUE(ended) << "the queued play waited for the other one";
        const auto writes = window.Writes(0);
        EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](std::uint32_t w) {
            return (w & 0x2u) != 0;
        })) << "the stopped play never set the enable bit";
    }
}

TEST(IUsesVirtexJtagLoader, PlaysOnItsThreadAndHandsEventsToTheGuiThread)
{
    TestSupport::ScratchFolder scratch;
    XsvfFile()
        .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
        .SdrSize(32)
        .TdoMask(0xFFFFFFFF)
        .SdrTdo(0, kIdcode)
        .Complete()
        .Save(scratch / "idcode.xsvf");
    ModelWindow window(1);
    auto& tap = window.Attach<JtagTapModel>();
    Corvane::IUsesVirtexJtagLoader loader(window.Space(), 0);
    LoaderEvents events(loader);

    loader.LoadXsvf(scratch / "idcode.xsvf", 0);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.results, std::vector<int>{0});
    EXPECT_EQ(events.status, std::vector<std::string>{"SUCCESS - Completed XSVF execution.\n"});
    EXPECT_EQ(events.progress.back(), 100);
    EXPECT_EQ(events.offGui, 0);
    const auto writes = window.Writes(0);
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(writes.begin(), writes.begin() + 4),
              (std::vector<std::uint32_t>{0x00, 0x10, 0x18, 0x1A}))
        << "idle levels, then the enable bit";
    EXPECT_EQ(writes.back() & 0x2u, 0u);
    ASSERT_EQ(tap.Scans().size(), 2u);
    EXPECT_EQ(tap.Scans()[1].tdo, BitsOf(kIdcode, 32));

    loader.LoadXsvf(scratch / "absent.xsvf", 0);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.results.back(), Corvane::XsvfFileOpenFailure);
    EXPECT_EQ(events.status.back(), "File open failure");
}

// Simulated time that jumps over every busy wait, except that the first wait holds until
// `release` says so; from then on it counts the microseconds waited.
class HeldClock final : public Corvane::ITimeSource
{
public:
    explicit HeldClock(std::function<bool()> release) : m_release(std::move(release)) {}

    // Each call moves time on by 1 us, so a loop that polls the clock makes progress even without
    // a wait.
    std::int64_t NowNs() override { return m_now.fetch_add(1000); }
    void SleepMs(int milliseconds) override
    {
        m_now.fetch_add(std::int64_t{milliseconds} * 1000000);
    }
    void DelayUs(int microseconds) override
    {
        // The exchange lets only the first caller in and sets the flag before holding it, so the
        // test can tell through Held() that the play is inside its wait.
        if (!m_held.exchange(true)) {
            EXPECT_TRUE(TestSupport::WaitUntil(m_release)) << "the stop never came";
        }
        m_now.fetch_add(std::int64_t{microseconds} * 1000);
        m_waitedUs.fetch_add(microseconds);
    }

    bool Held() const { return m_held.load(); }
    std::int64_t WaitedUs() const { return m_waitedUs.load(); }

private:
    const std::function<bool()> m_release;
    std::atomic<std::int64_t> m_now{1'000'000'000};
    std::atomic<bool> m_held{false};
    std::atomic<std::int64_t> m_waitedUs{0};
};

TEST(IUsesVirtexJtagLoader, PlayOnASilentChainEndsWithinAWaitSliceOfItsOwnersStop)
{
    TestSupport::ScratchFolder scratch;
    // Each retry waits a quarter longer than the last: about 230 hours in all, for a chain that
    // never answers.
    XsvfFile()
        .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
        .RunTest(1000)
        .Repeat(255)
        .SdrSize(32)
        .TdoMask(0xFFFFFFFF)
        .SdrTdo(0, kIdcode)
        .Complete()
        .Save(scratch / "silent.xsvf");
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "owner destroyed" : "StopXsvf");
        ModelWindow window(1); // no device on the chain
        // The clock is needed before the loader, but its release condition needs the loader's
        // thread. The lambda therefore refers to this pointer, which is set before LoadXsvf can
        // lead to a wait.
        Corvane::XsvfLoadThread* thread = nullptr;
        HeldClock clock([&] { return thread->StopRequested(); });
        // Declared before the loader, so the held clock stays installed until the loader and its
        // thread are gone.
        Corvane::ScopedTimeSource scope(clock);
        auto loader = std::make_unique<Corvane::IUsesVirtexJtagLoader>(window.Space(), 0);
        thread = &loader->XsvfPlayerThread();
        LoaderEvents events(*loader);

        loader->LoadXsvf(scratch / "silent.xsvf", 0);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return clock.Held(); }));
        if (destroy)
            loader.reset();
        else
            loader->StopXsvf();
        // These checks rely on StopXsvf and the destructor returning only when the play is over,
        // so the count and the writes are final. At most one slice may have been waited, however
        // long the whole wait was to be.
        EXPECT_LE(clock.WaitedUs(), Corvane::XsvfPlayer::StopSliceMicroseconds);
        EXPECT_EQ(window.Writes(0).back() & 0x2u, 0u) << "the enable bit is cleared";
        if (destroy)
            continue;
        ASSERT_TRUE(events.WaitFor(1));
        EXPECT_EQ(events.results, std::vector<int>{Corvane::XsvfStopped});
        // Command 6 is the XSDRTDO whose retries were running.
        EXPECT_EQ(events.status,
                  (std::vector<std::string>{
                      "ERROR:  XSVF play stopped by its owner\n",
                      "ERROR at or near XSVF command #6.  See line #6 in the XSVF ASCII file.\n",
                  }));

        // The next play runs again.
        loader->LoadXsvf(scratch / "absent.xsvf", 0);
        ASSERT_TRUE(events.WaitFor(2));
        // The open failure, and not XsvfStopped, shows that the earlier stop request does not
        // reach this play.
        EXPECT_EQ(events.results.back(), Corvane::XsvfFileOpenFailure);
    }
}

} // namespace

namespace {

// A player on a TAP whose data-register captures fail one at a time. Its chip writes are the
// scans the device saw, each by its instruction and the bits shifted in.
struct XsvfSweepRig : XsvfBench
{
    // The sweep fails only reads, which here are the captures, and lets them go without an answer.
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {}; }

    Sim::TransferFaults& Faults() { return tap.Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        // The upper half of the target is 1 for an instruction scan and 0 for a data scan; the
        // lower half is the instruction. Without that flag, a data scan could be taken for the
        // instruction scan that came before it.
        for (const auto& s : tap.Scans())
            out.push_back({std::uint64_t{s.ir} << 32 | s.instruction, ValueOf(s.tdi)});
        return out;
    }
    void Play(const XsvfFile& file)
    {
        file.Save(scratch / "sweep.xsvf");
        result = player.PlayFile(scratch / "sweep.xsvf", 0);
    }

    int result = -1;
};

// Must not be all ones: a failing capture reads as 0xFFFFFFFF, and the read-back check tells the
// two apart by that.
constexpr std::uint32_t kPattern = 0x5A3C0F96;

} // namespace

// Every data-register capture answering nothing in turn: a compared capture fails the play
// unless a retry of the scan answers; a masked one is not compared; the device is left with
// only the scans the fault-free play made.
TEST(XsvfPlayer, EveryCaptureFailingInTurn)
{
    using Rig = XsvfSweepRig;
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"check the IDCODE",
         nullptr,
         [](Rig& r) {
             r.Play(XsvfFile()
                        .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                        .SdrSize(32)
                        .TdoMask(0xFFFFFFFF)
                        .SdrTdo(0, kIdcode)
                        .Complete());
         },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.result, failed ? Corvane::XsvfTdoMismatch : Corvane::XsvfNoError);
         },
         {}},
        {"check the IDCODE with a retry",
         nullptr,
         [](Rig& r) {
             // XREPEAT 1 allows one more scan, which is enough since only one capture fails in a
             // run.
             r.Play(XsvfFile()
                        .Sir(kIrBits, JtagTapModel::IdcodeInstruction)
                        .RunTest(1000)
                        .Repeat(1)
                        .SdrSize(32)
                        .TdoMask(0xFFFFFFFF)
                        .SdrTdo(0, kIdcode)
                        .Complete());
         },
         [](Rig& r, bool failed) {
             // Three scans are the instruction and two data scans. The repeat is one chip write
             // more than the fault-free play made, so the last entry of this case marks data
             // scans, whose target has a zero upper half, as allowed to repeat.
             EXPECT_EQ(r.result, Corvane::XsvfNoError);
             // One capture more than the fault-free play: the scan was redone.
             EXPECT_EQ(r.tap.Scans().size(), failed ? 3u : 2u);
         },
         {},
         nullptr,
         nullptr,
         nullptr,
         // A data-register scan whose capture did not match is shifted again.
         [](const TestSupport::ChipWrite& w) { return (w.target >> 32) == 0; }},
        {"write a pattern and read it back",
         nullptr,
         [](Rig& r) {
             // The first scan writes the pattern with its capture masked; the second sends it
             // again and compares what comes out. Either capture can fail, but only the second can
             // change the result.
             r.Play(XsvfFile()
                        .Sir(kIrBits, JtagTapModel::DataInstruction)
                        .SdrSize(32)
                        .TdoMask(0)
                        .SdrTdo(kPattern, 0)
                        .TdoMask(0xFFFFFFFF)
                        .SdrTdo(kPattern, kPattern)
                        .Complete());
         },
         [](Rig& r, bool failed) {
             // A failing capture changes only what is read. Both scans send the pattern, so the
             // register ends up holding it whichever one failed.
             EXPECT_EQ(ValueOf(r.tap.Data()), kPattern);
             // Only the read-back is compared: the written scan's capture is masked.
             const bool readBackFailed = failed && ValueOf(r.tap.Scans().back().tdo) == 0xFFFFFFFF;
             EXPECT_EQ(r.result, readBackFailed ? Corvane::XsvfTdoMismatch : Corvane::XsvfNoError);
         },
         {}},
    };
    TestSupport::Sweep<Rig>("XSVF player", cases);
}
