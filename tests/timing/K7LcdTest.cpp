/*
 * Drives two LCD drivers, an LED and reset register, a button debouncer and a polled LED and
 * button part against simulated registers. In the LCD tests a rig installs a manual clock,
 * attaches a model to a register window and builds the driver on that window's space. A test then
 * calls the driver and checks what reached the model and how much time the clock counted, so no
 * real delay is needed. The button test also pumps events, because its handler is not checked
 * until the pump has run.
 */
#include "timing/k7/K7Lcd.h"

#include "sim/board/PlainRegistersModel.h"
#include "sim/k7/K7LcdModel.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Corvane::K7SysLcdDisplay;
using L = Corvane::K7LcdLayout;

// The member order matters: the clock is installed before the driver exists, and the window is
// built before the model reference and the driver that use it. Destruction runs the other way, so
// the driver goes first.
struct LcdRig
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    Sim::K7LcdModel& model{window.Attach<Sim::K7LcdModel>(2)};
    Corvane::IRequires_Nothing nothing;
    K7SysLcdDisplay lcd{nothing, window.Space()};
};

TEST(K7SysLcdDisplay, ResetInitializesAndGreets)
{
    LcdRig rig;
    rig.lcd.Reset();
    // The model records characters with 0x200 added, so 'H' (0x48) shows as 0x248. Seven
    // instructions and then six characters make 13 words.
    EXPECT_EQ(rig.model.Written(),
              (std::vector<std::uint32_t>{0x38, 0x08, 0x01, 0x06, 0x02, 0x0C, 0x02, 0x248, 0x265,
                                          0x26C, 0x26C, 0x26F, 0x221}));
    EXPECT_EQ(rig.model.Text(0, 6), "Hello!");
    EXPECT_TRUE(rig.model.DisplayOn());
    // The shift binds tighter than the mask, so this tests the single bit at ControlBit.
    EXPECT_TRUE(rig.window.Space().Read(L::ReadWord) >> L::ControlBit & 1u);
    // Each write waited for the busy flag of the one before.
    EXPECT_GT(rig.clock.WaitedNs(), 0);
}

TEST(K7SysLcdDisplay, InstructionValues)
{
    LcdRig rig;
    // Arguments are cut to their fields: CGRAM address 0xFF becomes 0x40 | 0x3F = 0x7F, and the 7
    // given to SetFunction leaves just 0x03 in the low three bits of 0x2B. SecondLine sends 0x80 |
    // 0x40 = 0xC0.
    rig.lcd.SetDisplayControl(true, true, 1);
    rig.lcd.Shift(true, true);
    rig.lcd.SetCgramAddress(0xFF);
    rig.lcd.SecondLine();
    rig.lcd.SetFunction(false, 7);
    EXPECT_EQ(rig.model.Written(), (std::vector<std::uint32_t>{0x0F, 0x1C, 0x7F, 0xC0, 0x2B}));
    // The text lands at 0x40 because SecondLine was the last call to set an address.
    rig.lcd.WriteString("ab");
    EXPECT_EQ(rig.model.Text(0x40, 2), "ab");
    // Writing "ab" moved the address past the text, so it is set back first. ReadChar then moves
    // it on by one, which is why the next read gives 'b'.
    rig.lcd.SetDdramAddress(0x40);
    EXPECT_EQ(rig.lcd.ReadChar(), 'a');
    EXPECT_EQ(rig.lcd.ReadAddress(), 'b');
}

// An instruction sent to a module that stays busy would be lost: it is not sent, and said.
TEST(K7SysLcdDisplay, BusyModuleIsPolledFiveTimesThenLeftAlone)
{
    LcdRig rig;
    rig.model.SetStuckBusy(true);
    TestSupport::TraceCapture capture;
    rig.lcd.WriteRaw(0x01);
    const auto writes = rig.window.Writes(L::WriteWord);
    // Six status requests surround five waits of 500,000 ns, 2.5 ms in total.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), L::ReadBusyAndAddress), 6);
    EXPECT_EQ(writes.back(), L::ReadBusyAndAddress) << "the instruction is not sent";
    EXPECT_TRUE(rig.model.Written().empty());
    EXPECT_EQ(rig.clock.WaitedNs(), 5 * 500'000);
    EXPECT_EQ(capture.Bodies(),
              std::vector<std::string>{" K7 Lcd module busy: word 0x1 not written"});
}

// Initialize, a string and a read with each bus read and each bus word failing in turn.
TEST(K7SysLcdDisplay, EveryBusTransferFailingInTurn)
{
    // Adds what the sweep needs to the plain rig: the fault kinds to inject, access to the model's
    // fault switch and the list of words that reached the module.
    struct SweepRig : LcdRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
        Sim::TransferFaults& Faults() { return model.Faults(); }
        // Each word with its place in the module's sequence: a word skipped moves the rest.
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            const auto written = model.Written();
            for (std::size_t i = 0; i < written.size(); ++i)
                out.push_back({i, written[i]});
            return out;
        }
        std::uint8_t read = 0;
    };
    const std::vector<std::string> says = {"K7 Lcd"};
    // A case holds a name, an optional preparation, the action under test and a check that is told
    // whether the action is expected to have failed.
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"initialize", nullptr, [](SweepRig& r) { r.lcd.Initialize(); },
         [](SweepRig& r, bool failed) {
             // Comparing the equality with !failed checks both ways: a failed run must not leave
             // the full greeting, and a good run must.
             EXPECT_EQ(r.model.Text(0, 6) == "Hello!", !failed);
             EXPECT_EQ(r.model.Written().size() == 13u, !failed) << "the sequence ends";
         },
         says},
        {"write a string", nullptr, [](SweepRig& r) { r.lcd.WriteString("ab"); },
         [](SweepRig& r, bool failed) { EXPECT_EQ(r.model.Text(0, 2) == "ab", !failed); }, says},
        {"read a character",
         [](SweepRig& r) {
             // The character is stored at address 0 and the address set back, so the read under
             // test has a known 'q' to find.
             r.lcd.WriteString("q");
             r.lcd.SetDdramAddress(0);
         },
         [](SweepRig& r) { r.read = r.lcd.ReadChar(); },
         [](SweepRig& r, bool failed) { EXPECT_EQ(r.read, failed ? 0 : 'q'); }, says},
    };
    TestSupport::Sweep<SweepRig>("K7 parallel LCD", cases);
}

TEST(QuessaLedReset, ResetPulseAndLeds)
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{2};
    window.Attach<Sim::PlainRegistersModel>(std::vector<std::uint32_t>{0, 0});
    Corvane::IRequires_Nothing nothing;
    Corvane::QuessaLedReset leds(nothing, window.Space(), 1);
    TestSupport::TraceCapture capture;
    leds.SetLed2(true);
    leds.ApplicationReset();
    // LED 2 is bit 2 and the reset line is bit 0, so the pulse goes 4, 5, 4 and the LED stays lit
    // throughout.
    EXPECT_EQ(window.Writes(1), (std::vector<std::uint32_t>{4, 5, 4}));
    EXPECT_EQ(clock.SleptNs(), 2'000'000);
    EXPECT_EQ(capture.Bodies(), std::vector<std::string>{"App Reset Applied"});
    EXPECT_FALSE(leds.Led1());
    EXPECT_TRUE(leds.Led2());
    leds.SetLed1(true);
    leds.SetLed2(false);
    // Setting LED 1 (bit 1) gives 6, and clearing LED 2 then leaves 2.
    EXPECT_EQ(window.Space().Read(1), 2u);
}

} // namespace

namespace {

// Follows the same construction order as LcdRig, with a window of a single word that carries the
// whole serial link.
struct SerialRig
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{1};
    Sim::K7LcdSerialModel& model{window.Attach<Sim::K7LcdSerialModel>()};
    Corvane::IRequires_Nothing nothing;
    Corvane::K7SysLcdDisplaySL lcd{nothing, window.Space(), 0};
};

TEST(K7SysLcdDisplaySL, ResetSendsNineBitFrames)
{
    SerialRig rig;
    rig.lcd.Reset();
    std::vector<std::uint32_t> instructions;
    // Frames with rs clear are instructions; the others are characters and are checked through
    // Characters().
    for (const auto& f : rig.model.Frames())
        if (!f.rs)
            instructions.push_back(f.byte);
    EXPECT_EQ(instructions, (std::vector<std::uint32_t>{0x3E, 0x08, 0x01, 0x02, 0x0C}));
    EXPECT_EQ(rig.model.Characters(), "Hello!");
    // Five instructions and six characters are 11 frames, which at 5 ms apiece make 55 ms.
    EXPECT_EQ(rig.clock.SleptNs(), 11 * 5'000'000LL);
    rig.lcd.SetDisplayControl(true, true, 1);
    EXPECT_EQ(rig.model.Frames().back().byte, 0x0F);
}

TEST(K7SysLcdDisplaySL, LongTextsMoveToTheSecondLine)
{
    // After 16 characters of text, 24 fillers bring the count to 40, so the 17th character of the
    // text starts the second line.
    const std::string filler(24, '\x69');
    const std::string hundred(100, 'x');
    struct Case
    {
        std::string text;
        std::string sent;
    };
    // Exactly 16 characters need no filler. Of 100 characters, 16 go before the filler and 40
    // after it, and the last 44 are not sent.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP" + filler + "QRST"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {hundred, hundred.substr(0, 16) + filler + hundred.substr(0, 40)},
        {"", ""},
    };
    for (const auto& c : cases) {
        SerialRig rig;
        rig.lcd.WriteString(c.text);
        EXPECT_EQ(rig.model.Characters(), c.sent) << c.text;
    }
}

} // namespace

namespace {

TEST(DebouncedCompletionHandler, PassesAPatternHeldForThreeTicksOnce)
{
    struct Sink
    {
        std::vector<int> values;
        void On(Corvane::ProcessCompletionEvent& e) { values.push_back(e.Result()); }
    } sink;
    Corvane::DebouncedCompletionHandler pin(3);
    // With this setting the sink is reached before Sample returns: the checks below read it
    // without pumping events.
    pin.SetSynchronization(0);
    pin.Connect(&sink, &Sink::On);
    // Three zeros settle the idle pattern; the two ones that follow are one tick short of the
    // depth of 3.
    for (int v : {0, 0, 0, 1, 1})
        pin.Sample(v);
    EXPECT_TRUE(sink.values.empty()) << "held for two ticks";
    pin.Sample(1);
    EXPECT_EQ(sink.values, std::vector<int>{1});
    for (int v : {1, 1, 0, 0, 0, 0})
        pin.Sample(v);
    EXPECT_EQ(sink.values, std::vector<int>{1}) << "holding or releasing raises nothing";
    // A depth of 1 is raised to 2, the least the handler accepts here.
    EXPECT_EQ(Corvane::DebouncedCompletionHandler(1).Depth(), 2);
}

TEST(K7SysLedReset, ButtonsLedsAndPolling)
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{3};
    // Word 1 starts with bits 4 to 9 high, which reads as no button pressed because a pressed
    // button pulls its bit low.
    window.Attach<Sim::PlainRegistersModel>(std::vector<std::uint32_t>{0, 0x3F0, 0});
    Corvane::IRequires_Nothing nothing;
    Corvane::K7SysLedReset part(nothing, window.Space(), {0, 1, 2});
    EXPECT_EQ(part.PressedButtons(), 0u);
    part.SetExtLeds(0b0101);
    // The LEDs are stored inverted in the low four bits: 0101 is written as 1010, giving 0x3F0 |
    // 0xA = 0x3FA.
    EXPECT_EQ(window.Space().Read(1), 0x3FAu);
    EXPECT_EQ(part.ExtLeds(), 0b0101u);
    part.SetExtLedBits(true, true, false, false);
    EXPECT_EQ(part.ExtLeds(), 0b0011u);

    part.Configure();
    EXPECT_FALSE(part.Polling()) << "no handler bound";
    struct Sink
    {
        std::vector<int> values;
        void On(Corvane::ProcessCompletionEvent& e) { values.push_back(e.Result()); }
    } sink;
    part.OnButtonPress.Connect(&sink, &Sink::On);
    part.Configure();
    EXPECT_TRUE(part.Polling());
    // Polling is stopped so that the explicit Poll calls below supply the ticks.
    part.StopPolling();
    EXPECT_FALSE(part.Polling());

    // Three polls settle the released pattern before the press, and three more hold the press long
    // enough to pass.
    for (int i = 0; i < 3; ++i)
        part.Poll();
    window.Space().Write(1, 0x3F0 & ~(1u << 5)); // button 1 pressed
    for (int i = 0; i < 3; ++i)
        part.Poll();
    EXPECT_TRUE(TestSupport::PumpUntil([&sink] { return !sink.values.empty(); }));
    // The event carries the pattern of pressed buttons, so button 1 arrives as 1 << 1 = 2.
    EXPECT_EQ(sink.values, std::vector<int>{2});
}

} // namespace
