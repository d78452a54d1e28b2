/*
 * Exercises the K7 UART driver against a model with a 16-byte transmit FIFO and a receive queue,
 * and then the block that pairs two UARTs with mode and direction words. Text goes from the driver
 * through the transmit word into the FIFO, and reading that word is also what lets the model
 * drain. Received bytes are queued in the model and taken one by one through the receive word.
 * Faults keep the FIFO full or hold bytes back, and the manual clock shows how long the driver
 * waited before giving up.
 */
#include "timing/k7/K7Uart.h"

#include "sim/k7/K7UartModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Corvane::K7UartPart;
using Sim::K7UartModel;

// The model and the UART are both tied to the window, so it is declared before them. The drain
// value is the number of bytes the model frees on a read of the transmit word.
struct UartRig
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{3};
    K7UartModel& model;
    K7UartPart uart;

    explicit UartRig(std::uint32_t drain = 4)
        : model(window.Attach<K7UartModel>(drain)), uart(window.Space(), K7UartPart::At(0))
    {
    }
};

// Counts whole lines equal to the text, so a line that merely contains it is not counted.
std::size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// Rates beyond the 16-bit increment field take its nearest end, with a line.
TEST(K7UartPart, BaudRateRoundsTheIncrementAndReadsBack)
{
    struct Case
    {
        std::uint32_t rate;
        std::uint32_t increment;
        std::int64_t readBack;
        bool said;
    };
    // One step is 12,500,000 / 65536, about 190.73 baud, and the register holds the step count
    // less one. For 115200 that is 603.98, rounded to 604 and stored as 603, which reads back as
    // 115204. A rate of 96 still rounds up to one step and passes silently, while 95 rounds to
    // none and is reported. The largest 32-bit rate shows that the calculation does not wrap.
    const Case cases[] = {
        {115200, 603, 115204, false},
        {9600, 49, 9537, false},
        {12'500'000, 65535, 12'500'000, false},
        {20'000'000, 65535, 12'500'000, true},
        {0xFFFFFFFF, 65535, 12'500'000, true},
        {96, 0, 191, false},
        {95, 0, 191, true},
        {0, 0, 191, true},
    };
    for (const Case c : cases) {
        UartRig rig;
        TestSupport::TraceCapture capture;
        rig.uart.SetBaudRate(c.rate);
        EXPECT_EQ(rig.model.BaudIncrement(), c.increment) << c.rate;
        EXPECT_EQ(rig.uart.BaudRate(), c.readBack) << c.rate;
        // The limits in the line are the rates that increments 0 and 65535 read back as.
        const std::string line = " K7 Uart baud rate " + std::to_string(c.rate) +
                                 " outside 191 to 12500000: " + std::to_string(c.readBack) +
                                 " used";
        EXPECT_EQ(capture.Bodies(),
                  c.said ? std::vector<std::string>{line} : std::vector<std::string>{})
            << c.rate;
    }
}

TEST(K7UartPart, WriteSendsBurstsSizedByTheFreeFifoRoom)
{
    UartRig rig(4);
    std::string text;
    // Neighbouring letters differ, so a lost or swapped byte changes the text.
    for (int i = 0; i < 40; ++i)
        text.push_back(static_cast<char>('A' + i % 26));
    rig.uart.Write(text);
    // Bursts: 16 into the empty FIFO, then what each drain poll freed.
    while (rig.model.TxFill() > 0)
        rig.window.Space().Read(K7UartPart::Layout::Transmit);
    // Sent() is complete only once the FIFO is empty, which is why the loop above keeps reading
    // the transmit word.
    EXPECT_EQ(rig.model.Sent(), text);
    EXPECT_EQ(rig.clock.SleptNs(), 0) << "the FIFO had room after every ready poll";

    rig.window.ClearAccesses();
    // An empty string touches no register, not even to poll.
    rig.uart.Write("");
    EXPECT_TRUE(rig.window.Accesses().empty());
}

TEST(K7UartPart, WriteToAFifoThatNeverDrainsGivesUp)
{
    UartRig rig;
    TestSupport::TraceCapture capture;
    rig.model.SetFault(K7UartModel::Fault::NeverTxReady, true);
    // Of 20 bytes 16 fit and 4 are dropped.
    rig.uart.Write(std::string(20, 'x'));
    EXPECT_EQ(rig.model.TxFill(), 16u);
    const auto lines = capture.Bodies();
    EXPECT_EQ(Count(lines, " K7 Uart Tx Ready Wait Failure (>10ms)"), 1u);
    EXPECT_EQ(Count(lines, " K7 Uart Tx Fifo Full: 4 bytes dropped"), 1u);
    // The driver waits 10 ms once for the whole rest, not once for every dropped byte.
    EXPECT_EQ(rig.clock.SleptNs(), 10'000'000);

    // The full FIFO reads a fill count of 15 (four bits) and not ready: nothing goes in before
    // the wait, and every byte is counted as dropped.
    rig.window.ClearAccesses();
    rig.uart.Write("abcde");
    EXPECT_TRUE(rig.window.Writes(K7UartPart::Layout::Transmit).empty());
    EXPECT_EQ(Count(capture.Bodies(), " K7 Uart Tx Fifo Full: 5 bytes dropped"), 1u);
}

// A single byte that still finds no room after the wait is not written over a full FIFO.
TEST(K7UartPart, WriteCharToAFifoThatStaysFullDropsTheByte)
{
    UartRig rig;
    rig.model.SetFault(K7UartModel::Fault::NeverTxReady, true);
    // Exactly 16 bytes fill the FIFO without a drop. The access log is cleared and the capture
    // started afterwards, so both show WriteChar alone.
    rig.uart.Write(std::string(16, 'x'));
    ASSERT_EQ(rig.model.TxFill(), 16u);
    rig.window.ClearAccesses();
    TestSupport::TraceCapture capture;
    rig.uart.WriteChar('y');
    EXPECT_TRUE(rig.window.Writes(K7UartPart::Layout::Transmit).empty());
    EXPECT_EQ(capture.Bodies(),
              (std::vector<std::string>{" K7 Uart Tx Ready Wait Failure (>10ms)",
                                        " K7 Uart Tx Fifo Full: 1 bytes dropped"}));

    rig.model.SetFault(K7UartModel::Fault::NeverTxReady, false);
    rig.uart.WriteChar('z');
    // At four bytes a read, 17 bytes need five reads, the last one for the 'z'.
    for (int i = 0; i < 5; ++i)
        (void)rig.window.Space().Read(K7UartPart::Layout::Transmit);
    EXPECT_EQ(rig.model.Sent(), std::string(16, 'x') + "z") << "the line never carries 'y'";
}

// Reads with each received byte never coming in turn: what is given is what came, in order.
TEST(K7UartPart, EveryReceivedByteMissingInTurn)
{
    // Only the receive side is swept, so there are no write faults and no chip writes to compare.
    struct SweepRig : UartRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {}; }
        Sim::TransferFaults& Faults() { return model.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const { return {}; }
        std::string out;
        bool ok = false;
    };
    const auto received = [](SweepRig& r) { r.model.Receive("$GPZDA"); };
    const auto prefix = [](SweepRig& r, bool failed) {
        EXPECT_EQ(r.ok, !failed);
        // The length of the output picks the prefix to compare: if the third byte never comes,
        // "$G" is expected. The next check makes sure a failed read is really shorter than six.
        EXPECT_EQ(r.out, failed ? std::string("$GPZDA").substr(0, r.out.size()) : "$GPZDA");
        EXPECT_LT(r.out.size(), failed ? 6u : 7u);
    };
    const std::vector<std::string> says = {"K7 Uart Rx Data Ready Wait Failure"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"read a count", received, [](SweepRig& r) { r.ok = r.uart.Read(r.out, 6); }, prefix, says},
        {"read a byte", received,
         [](SweepRig& r) {
             std::uint8_t c = 0;
             r.ok = r.uart.TryReadChar(c);
             // The "?" marks a failed read that left something other than 0 in the byte, which
             // then fails the check for an empty string.
             r.out = r.ok ? std::string(1, char(c)) : std::string(c == 0 ? "" : "?");
         },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.out, failed ? "" : "$");
         },
         says},
    };
    TestSupport::Sweep<SweepRig>("K7 UART", cases);
}

TEST(K7UartPart, ReadAllTakesOneByteForEachReadOfTheReceiveWord)
{
    UartRig rig;
    rig.model.Receive("$GPZDA");
    // The old content shows that ReadAll replaces the string and does not append to it.
    std::string out = "stale";
    EXPECT_TRUE(rig.uart.ReadAll(out));
    EXPECT_EQ(out, "$GPZDA");
    EXPECT_EQ(rig.model.EmptyReads(), 0u);

    rig.window.ClearAccesses();
    EXPECT_TRUE(rig.uart.ReadAll(out));
    EXPECT_EQ(out, "");
    // With nothing waiting the receive word is not read at all, since a read of it takes a byte.
    EXPECT_EQ(rig.window.Reads(K7UartPart::Layout::Receive), 0u);
}

TEST(K7UartPart, ReadWithNoReplyReportsFailureAndTakesNothing)
{
    UartRig rig;
    TestSupport::TraceCapture capture;
    rig.model.Receive("Q");
    std::uint8_t c = 0;
    EXPECT_TRUE(rig.uart.TryReadChar(c));
    EXPECT_EQ(c, 'Q');

    // The data field still holds 'Q': a timed-out read must not return it.
    EXPECT_FALSE(rig.uart.TryReadChar(c));
    EXPECT_EQ(c, 0);
    // ReadChar returns 0 on a timeout, which looks the same as a received zero byte; TryReadChar
    // tells the two apart by its result.
    EXPECT_EQ(rig.uart.ReadChar(), 0);
    EXPECT_EQ(rig.model.EmptyReads(), 0u);
    // The two timed-out reads take 10 ms each; the successful one does not sleep.
    EXPECT_EQ(rig.clock.SleptNs(), 2 * 10'000'000);
    EXPECT_EQ(Count(capture.Bodies(), " K7 Uart Rx Data Ready Wait Failure (>10ms)"), 2u);

    std::string out;
    rig.model.Receive("ab");
    // Asking for three bytes when two arrive fails, but the two stay in the output.
    EXPECT_FALSE(rig.uart.Read(out, 3));
    EXPECT_EQ(out, "ab");
}

TEST(K7UartPart, RxFlagAndRewrite)
{
    UartRig rig;
    EXPECT_FALSE(rig.uart.RxFlag());
    rig.model.Receive("z");
    EXPECT_TRUE(rig.uart.RxFlag());
    rig.window.ClearAccesses();
    rig.uart.RewriteRx();
    EXPECT_EQ(rig.window.Writes(K7UartPart::Layout::Receive).size(), 1u);
}

TEST(K7DualUart, ResetSetsBothUartsTo9600AndModeThree)
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{10};
    auto& model = window.Attach<Sim::K7UartBlockModel>(2, 10);
    Corvane::IRequires_Nothing nothing;
    Corvane::K7DualUart dual(nothing, window.Space());
    dual.Reset();
    // 49 is the increment for 9600 baud, as in the rate table above.
    EXPECT_EQ(model.Uart(0).BaudIncrement(), 49u);
    EXPECT_EQ(model.Uart(1).BaudIncrement(), 49u);
    EXPECT_EQ(model.Word(Corvane::K7DualUartLayout::Mode), 3u);

    struct Case
    {
        int kind;
        std::uint32_t bits;
    };
    // Kinds 1 to 3 are written as they are and the others give 0. Kind 7 follows 3, so the 0 shows
    // that the old mode is cleared and not kept.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{7, 0}, Case{0, 0}}) {
        dual.SetMode(c.kind);
        EXPECT_EQ(model.Word(Corvane::K7DualUartLayout::Mode), c.bits) << c.kind;
    }

    dual.SetDirectionBit(4, true);
    EXPECT_TRUE(dual.DirectionBit(4));
    EXPECT_EQ(dual.Direction(), 0x10u);
    dual.DataPort().SetValue(0x5A);
    EXPECT_EQ(model.Word(Corvane::K7DualUartLayout::DioData), 0x5Au);

    dual.SetEnabled(false);
    // The loop ended with mode 0, so a word that is still 0 shows that a disabled part does not
    // pass the new mode on.
    dual.SetMode(3);
    EXPECT_EQ(model.Word(Corvane::K7DualUartLayout::Mode), 0x0u);
}

} // namespace
