/*
 * Runs the clock application against a simulated carrier and checks both what it leaves in the
 * board's registers and what it tells the user. A test normally builds a fresh Rig, fills the
 * application's settings, then opens and starts it, since Start reads the settings anew and
 * refuses to run on a closed carrier. Register words, model counters and PLL values can be read as
 * soon as a call returns, whereas posted lines and event counts are pumped for first. A successful
 * Open posts three lines, which is why many tests look at Start's own lines from index 3 on.
 */
#include "tests/timing/CountSettingCases.h"
#include "tests/timing/HarloClockRig.h"

#include "images/idrom/PmcIdromLayout.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/ThermalModel.h"
#include "sim/fmc/FmcTriggerModel.h"
#include "sim/harlo/HarloBoard.h"
#include "timing/fmc/FmcTriggerLayout.h"
#include "timing/gps/GpsTexts.h"
#include "timing/k7/K7PeripheralsLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

using Corvane::HarloLayout;
using Corvane::Harlo_Clock::ApplicationIo;
using HarloAppTest::Rig;

namespace {

using T = Corvane::FmcTriggerLayout;
using P = Corvane::HarloPeripheralsLayout;
using D = Corvane::DigitalIoLayout;

// The trigger, decimation, software-trigger and timing-control words are all read through this
// window; the mezzanine words are read through DigitalIoWindow instead.
constexpr std::uint32_t Window0 = 0;

// Returns the one data word shared by the XMC site and I/O settings. Voltages sit in it as one set
// bit in a four-bit field: setting 2 for site 0 gives 1 << 2 = 4 at bit 16, and IoVoltage 3 gives
// 8 at bit 24.
std::uint32_t Mezzanine(const Rig& rig)
{
    return rig.Logic(HarloLayout::DigitalIoWindow, D::DataLow);
}

} // namespace

// The false argument leaves the rig without a carrier. Each failed Open posts two lines, the fixed
// failure text and a reason that must not be empty, and the refused Start posts one, so the count
// runs 2, 3, 5.
TEST(HarloClock, AMissingCarrierPostsTheOpenFailureAndAnotherOpenTriesAgain)
{
    Rig rig({}, false);
    EXPECT_FALSE(rig.app->Open());
    EXPECT_FALSE(rig.app->IsOpen());
    ASSERT_TRUE(rig.Lines(2));
    EXPECT_EQ(rig.texts[0], ApplicationIo::OpenFailureText);
    EXPECT_FALSE(rig.texts[1].empty());
    EXPECT_FALSE(rig.app->Start());
    ASSERT_TRUE(rig.Lines(3));
    EXPECT_EQ(rig.texts[2], ApplicationIo::NotOpenText);
    EXPECT_FALSE(rig.app->Open());
    ASSERT_TRUE(rig.Lines(5));
    EXPECT_EQ(rig.texts[3], ApplicationIo::OpenFailureText);
    rig.app->Stop();
    rig.app->Close();
    // An absent line can only be shown by giving it time to arrive, hence the short pump before
    // the count is compared.
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.texts.size(), 5u); // no stop, no close text
    EXPECT_TRUE(rig.messages.empty());
}

// Open does not depend on what the chips reply: with this option it still succeeds, the module
// name falls back to "Unknown" and the PLL reads as unlocked. The bound is 60 s of time slept on
// the rig's clock, and the cast keeps the product in 64 bits, as 60 times 1'000'000'000 does not
// fit a 32-bit int.
TEST(HarloClock, ACarrierThatAnswersNothingOpensAndClosesInBoundedTime)
{
    Rig rig({"zeros"});
    EXPECT_TRUE(rig.app->Open());
    EXPECT_EQ(rig.app->PllLockText(), " - ");
    EXPECT_EQ(rig.app->ModuleName(), "Unknown");
    EXPECT_TRUE(rig.app->Start());
    rig.app->EnableGps(true);
    rig.app->Stop();
    rig.app->Close();
    EXPECT_FALSE(rig.app->IsOpen());
    // Every wait of the silent chips and UARTs is a bounded poll.
    EXPECT_LT(rig.clock.SleptNs(), std::int64_t(60) * 1'000'000'000);
    ASSERT_TRUE(rig.Lines(1));
    EXPECT_TRUE(rig.Posted(ApplicationIo::ClosedText));
}

TEST(HarloClock, OpenReportsTheBoardAndOpensOnce)
{
    Rig rig;
    // Nearly every field gets a value of its own, so a field printed in the wrong place shows up
    // in the text. The two revisions are printed in hexadecimal, 0xABCD as "abcd" and 0x1234 as
    // "1234".
    Sim::IdentityModel::Identity identity;
    identity.boardType = HarloLayout::BoardType;
    identity.revision = 0xABCD;
    identity.variant = 3;
    identity.pcbRevision = 2;
    identity.chip = 1;
    identity.pciRevision = 0x1234;
    identity.pciFamily = 4;
    rig.sim->Find<Sim::IdentityModel>()->SetIdentity(identity);
    // The PCI revision and family are packed in a word of their own, which is set here as well and
    // must be in place before Open reads it.
    rig.sim->SetWord(Sim::SimulatedBoard::First, HarloLayout::PciLogicVersion,
                     Sim::IdentityModel::PciVersionWord(identity));
    EXPECT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.Lines(3));
    EXPECT_EQ(rig.texts[0], ApplicationIo::OpenedText);
    // Searching with rfind from position 0 is a prefix test; whatever follows "Subrevision: " is
    // left open.
    EXPECT_EQ(
        rig.texts[1].rfind("Logic Version: abcd, Hdw Variant: 3, Revision: 1234, Subrevision: ", 0),
        0u)
        << rig.texts[1];
    EXPECT_EQ(rig.texts[2], "Board Family: 4, Type: 5(Harlo), Board Revision: 2, Chip: LX25T");
    EXPECT_EQ(rig.messages, std::vector<std::string>{"Status: Open"});
    EXPECT_EQ(rig.app->ModuleName(), "Harlo");
    EXPECT_EQ(rig.app->RevisionText(), "C");

    // Opening an open carrier succeeds without doing the report again, so the three lines stay
    // three.
    EXPECT_TRUE(rig.app->Open());
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.texts.size(), 3u);
}

// No identity is set here, so the values are the simulation's own: family 1 and board revision 1,
// against 4 and 2 in the test above.
TEST(HarloClock, TheSimulatedCarrierNamesItsChip)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.Lines(3));
    EXPECT_EQ(rig.texts[2], "Board Family: 1, Type: 5(Harlo), Board Revision: 1, Chip: LX25T");
}

// The time-source bits follow the receiver the GPS UART actually uses: a "WhichGps" that names
// no receiver is refused with a line and leaves the earlier choice, bits included.
TEST(HarloClock, TimeSourceBitsFollowTheReceiverInUse)
{
    struct Case
    {
        int first;
        int then; // the value of a second Open; -100: none
        int used;
        bool refused;
    };
    // The last three rows are refusals, above and below the valid numbers. In {1, 5, 1, true} the
    // first Open selects receiver 1, the second asks for 5, and receiver 1 stays with its bit A
    // set and bit B clear. As -1 is itself a tested value, the mark for "no second Open" has to be
    // another number.
    const Case cases[] = {
        {0, -100, 0, false}, {1, -100, 1, false}, {0, 1, 1, false},
        {0, 5, 0, true},     {1, 5, 1, true},     {1, -1, 1, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.app->Settings().WhichGps = c.first;
        ASSERT_TRUE(rig.app->Open());
        if (c.then != -100) {
            rig.app->Close();
            // Wiping the word between the two Opens makes sure the bits seen afterwards were
            // written by the second one and are not left over from the first.
            rig.SetLogic(Window0, HarloLayout::TimingControl, 0);
            rig.app->Settings().WhichGps = c.then;
            ASSERT_TRUE(rig.app->Open());
        }
        const std::string label = std::to_string(c.first) + " then " + std::to_string(c.then);
        EXPECT_EQ(rig.app->Board().Map().GpsUart().SelectedReceiver(), c.used) << label;
        EXPECT_EQ(rig.LogicBit(Window0, HarloLayout::TimingControl, P::SourceSelectA), c.used == 1)
            << label;
        EXPECT_EQ(rig.LogicBit(Window0, HarloLayout::TimingControl, P::SourceSelectB), c.used == 0)
            << label;
        TestSupport::PumpFor(std::chrono::milliseconds(2));
        // The expected text is built from the second value, so in rows with a single Open it names
        // -100 and must not be found.
        const bool said = std::any_of(rig.texts.begin(), rig.texts.end(), [&](const auto& t) {
            return t.rfind("WhichGps " + std::to_string(c.then) + " names no receiver", 0) == 0;
        });
        EXPECT_EQ(said, c.refused) << label;
        // A refusal does not correct the setting: the record still holds the refused number, and
        // only the receiver in use differs from it.
        EXPECT_EQ(rig.app->Settings().WhichGps, c.then == -100 ? c.first : c.then) << label;
    }
}

// One Start with nearly every output setting changed from its default, followed by a second Start
// with some of them taken back. The first half shows where each setting lands, the second that
// nothing from an earlier Start lingers.
TEST(HarloClock, StartProgramsTriggerPulsesMezzanineAndClocks)
{
    Rig rig;
    auto& s = rig.app->Settings();
    s.Framed = 1;
    s.FrameSize = 4096;
    s.TriggerSource = 1;
    s.DecimationEnable = true;
    s.DecimationFactor = 8;
    s.OutputFrequency = 2500;
    s.Xmc0Enable = true;
    s.Xmc0Voltage = 2;
    s.Xmc0Direction = {1, 0, 1}; // the fourth bit counts as 0
    s.Xmc1Enable = false;
    s.Xmc1Voltage = 3; // not written: the site is off
    s.Xmc1Direction = {1, 1, 1, 1};
    s.IoVoltage = 3;
    s.OutputEnable = true;
    s.PulseEnable = true;
    s.PulsePeriod = 5000;
    // The sections are incomplete on purpose. Delay claims 10 entries and has P0 and P4, so 8 are
    // missing from P1 on; Width claims 5 and has only P4, so 4 are missing from P0 on. A missing
    // entry reads as 256, and the shorter claim, 5, sets how many pulses are built.
    rig.PulsePattern("[Delay]\nArraySize=10\nP0=100\nP4=104\n[Width]\nArraySize=5\nP4=204\n");
    std::vector<std::string> fileLines; // the message log's
    // The sink has to be in place before Start, which reads the pattern and reports its gaps. Only
    // those gap lines are expected in it, not the PLL or status lines.
    rig.app->SetSettingsMessageSink([&](const std::string& line) { fileLines.push_back(line); });
    ASSERT_TRUE(rig.app->Open());
    // Every bit is set beforehand, so any bit that Start fails to clear would appear in the
    // comparison below.
    rig.SetLogic(HarloLayout::DigitalIoWindow, D::DataLow, 0xFFFFFFFF);
    ASSERT_TRUE(rig.app->Start());

    const std::uint32_t cfg = rig.Logic(Window0, HarloLayout::TriggerCfg);
    // The whole word is compared, not just the three fields, so a stray bit elsewhere in it fails
    // the test as well.
    EXPECT_EQ(cfg, T::FrameCount.Put(4096) | (1u << T::FramedBit) | (1u << T::ExternalTriggerBit));
    EXPECT_EQ(rig.Logic(Window0, HarloLayout::Decimation), 8u);
    EXPECT_TRUE(rig.LogicBit(Window0, HarloLayout::SoftwareTrigger, T::RunBit));
    // "M" follows the run flag that Start sets and "SW" the software trigger, which Start leaves
    // off.
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: -");

    // Data word A starts from the cleared word; then each field is set in turn.
    EXPECT_EQ(Mezzanine(rig),
              (1u << 30) | (1u << 28) | (4u << 16) | (1u << 8) | (1u << 10) | (8u << 24));
    EXPECT_EQ(rig.Logic(HarloLayout::DigitalIoWindow, D::ConfigLow), 0x7FFFFF00u);

    const auto& entries = rig.app->Board().Map().PulseGenerator().Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].triggerParameters, 100u);
    EXPECT_EQ(entries[4].triggerParameters, 104u);
    EXPECT_EQ(entries[4].captureWindow, 204u);
    EXPECT_EQ(entries[1].captureWindow, 256u); // missing in the file

    // The pattern's missing entries are said, in the status and in the message log.
    const std::vector<std::string> missing{
        "PulsePattern.ini: Delay/ArraySize 10 counts 8 entries the section lacks (first P1); "
        "they read 256",
        "PulsePattern.ini: Width/ArraySize 5 counts 4 entries the section lacks (first P0); "
        "they read 256"};
    // Three lines from Open, two for the PLL, two for the pattern gaps and the closing "started"
    // line make eight.
    ASSERT_TRUE(rig.Lines(8));
    const std::vector<std::string> started(rig.texts.begin() + 3, rig.texts.end());
    // The order is part of the check: the PLL lines come first, then the pattern's, and the
    // started text is last. The requested rate is printed in MHz and the actual one in Hz, so 2500
    // and 2.5e+09 are the same frequency.
    EXPECT_EQ(started, (std::vector<std::string>{"Requested PLL Frequency: 2500",
                                                 "Actual PLL Frequency: 2.5e+09", missing[0],
                                                 missing[1], ApplicationIo::StartedText}));
    EXPECT_EQ(fileLines, missing);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.messages.size() >= 2; }));
    EXPECT_EQ(rig.messages.back(), "Status: Running");

    // Every Start applies the settings again.
    s.Xmc0Enable = false;
    s.DecimationEnable = false;
    // An empty pattern file with PulseEnable still true leaves the generator with no entries,
    // rather than with the five of the first Start.
    rig.PulsePattern("");
    ASSERT_TRUE(rig.app->Start());
    EXPECT_EQ(rig.Logic(Window0, HarloLayout::Decimation), 0u);
    // With site 0 off, its enable bit, voltage and directions all disappear, while the output
    // enable and the I/O voltage, which do not depend on the site, are written again.
    EXPECT_EQ(Mezzanine(rig), (1u << 30) | (8u << 24));
    EXPECT_TRUE(rig.app->Board().Map().PulseGenerator().Entries().empty());
}

// The time-source bits are the GPS line's: Start keeps them on the receiver Open chose, whatever
// "ExtClkSrc" and "PpsSource" hold, says so when they ask for another source, and the
// receiver's time goes on arriving.
TEST(HarloClock, StartKeepsTheGpsLineOnTheReceiverInUse)
{
    // All eight combinations are run. The expected bits depend on the receiver alone, so the two
    // source settings must make no difference to them.
    for (int which : {0, 1}) {
        for (int ext : {0, 1}) {
            for (int pps : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "WhichGps " << which << " ExtClkSrc " << ext
                                                << " PpsSource " << pps);
                Rig rig;
                auto& s = rig.app->Settings();
                s.WhichGps = which;
                s.ExtClkSrc = ext;
                s.PpsSource = pps;
                ASSERT_TRUE(rig.app->Open());
                rig.app->EnableGps(true);
                ASSERT_TRUE(rig.app->Start());
                EXPECT_EQ(rig.LogicBit(Window0, HarloLayout::TimingControl, P::SourceSelectA),
                          which == 1);
                EXPECT_EQ(rig.LogicBit(Window0, HarloLayout::TimingControl, P::SourceSelectB),
                          which == 0);
                EXPECT_EQ(rig.modules->IeeeSelected(), which == 1);
                rig.Settle();
                // The time is sampled once the rig has settled, so that a single Step accounts for
                // exactly one second of difference.
                const std::int64_t before = rig.Gps().GpsTime();
                ASSERT_TRUE(rig.Step());
                EXPECT_EQ(rig.Gps().GpsTime(), before + 1);
                // A setting that asks for another source is said to be unused.
                TestSupport::PumpFor(std::chrono::milliseconds(2));
                const std::string unused =
                    " 1 is not used: timing-control bits 0 and 4 follow the GPS receiver in use";
                // The line appears whenever the setting is 1, even with receiver 1 in use; it says
                // that the setting is ignored, not that the two disagree.
                EXPECT_EQ(rig.Posted("ExtClkSrc" + unused), ext == 1);
                EXPECT_EQ(rig.Posted("PpsSource" + unused), pps == 1);
            }
        }
    }
}

// Each case's lines are said, and the clocks start all the same.
TEST(HarloClock, TriggerAndPulseCountsOutsideTheirFieldsAreSaid)
{
    // The table gives the inputs together with the field values and lines expected for them. The
    // shifted frame count, the decimation word and the pulse generator's control field are each
    // checked on their own.
    for (const auto& c : TimingTest::CountSettingCases()) {
        SCOPED_TRACE(testing::Message()
                     << c.frameSize << " " << c.decimationFactor << " " << c.finiteFrames);
        Rig rig;
        auto& s = rig.app->Settings();
        s.Framed = 1;
        s.FrameSize = c.frameSize;
        s.DecimationEnable = c.decimation;
        s.DecimationFactor = c.decimationFactor;
        s.PulseFiniteFrameCount = c.finiteFrames;
        ASSERT_TRUE(rig.app->Open());
        ASSERT_TRUE(rig.app->Start());
        EXPECT_EQ(T::FrameCount.Get(rig.Logic(Window0, HarloLayout::TriggerCfg)), c.frameCount);
        EXPECT_EQ(rig.Logic(Window0, HarloLayout::Decimation), c.decimationField);
        EXPECT_EQ(rig.app->Board().Map().PulseGenerator().ControlField(), c.frameCountField);
        // The started text is the last line Start posts, so once it is in, the count lines before
        // it have arrived too.
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.Posted(ApplicationIo::StartedText); }));
        std::vector<std::string> lines;
        // Only the two kinds of count message are picked out, in the order they came. PLL and
        // status lines therefore do not matter, and a case without complaints must give an empty
        // list.
        for (const auto& text : rig.texts)
            if (text.find(" is negative; ") != std::string::npos ||
                text.find(" does not fit its field; ") != std::string::npos)
                lines.push_back(text);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(HarloClock, PulseEntriesAreBoundedByTheShorterListAndTheGenerator)
{
    struct Case
    {
        int delays;
        int widths;
        std::size_t entries;
    };
    // The expected count is the smallest of the two array sizes and the generator's 32, and never
    // below zero: {40, 40} gives 32, {10, 5} gives 5 and {-7, 3} gives 0.
    const Case cases[] = {{40, 40, 32}, {10, 5, 5}, {3, 40, 3}, {0, 4, 0}, {-7, 3, 0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.app->Settings().PulseEnable = true;
        std::string text;
        // A delay count of 0 leaves the section out altogether, so that row covers a missing list
        // and not one of size zero.
        if (c.delays != 0)
            text += "[Delay]\nArraySize=" + std::to_string(c.delays) + "\n";
        text += "[Width]\nArraySize=" + std::to_string(c.widths) + "\n";
        rig.PulsePattern(text);
        ASSERT_TRUE(rig.app->Open());
        ASSERT_TRUE(rig.app->Start());
        EXPECT_EQ(rig.app->Board().Map().PulseGenerator().Entries().size(), c.entries)
            << c.delays << " " << c.widths;
    }
}

TEST(HarloClock, OutOfRangeChoicesAreSaidAndTakeTheirDefault)
{
    Rig rig;
    auto& s = rig.app->Settings();
    s.Xmc0Enable = true;
    // One value lies just below the range and one just above it. Both fall back to choice 0, which
    // is stored as 1 << 0 = 1 in its voltage field.
    s.Xmc0Voltage = -1;
    s.IoVoltage = 4;
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.app->Start());
    EXPECT_EQ((Mezzanine(rig) >> 16) & 0xFu, 1u);
    EXPECT_EQ((Mezzanine(rig) >> 24) & 0xFu, 1u);
    ASSERT_TRUE(rig.Lines(8));
    EXPECT_TRUE(rig.Posted("Xmc0Voltage -1 is outside 0 to 3; using 0"));
    EXPECT_TRUE(rig.Posted("IoVoltage 4 is outside 0 to 3; using 0"));
}

TEST(HarloClock, LowLatencyTriggerAndPllOverridesAreReported)
{
    Rig rig;
    auto& s = rig.app->Settings();
    s.LowLatencyTrigger = true;
    s.PllOverrideEnabled = true;
    // Ten different numbers in rising order, so two overrides swapped on their way to the report
    // would change the text.
    s.PllOverride = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.app->Start());
    EXPECT_TRUE(rig.app->Board().Map().ClockAdapter().ClockIo().LowLatencySync());
    ASSERT_TRUE(rig.Lines(7));
    EXPECT_TRUE(rig.Posted(ApplicationIo::LowLatencyText));
    EXPECT_TRUE(rig.Posted("CLKin0_R: 1, CLKin1_R: 2, CLKin2_R: 3, N1: 4, R2: 5, N2: 6, "
                           "N2_Cal: 7, N2_Pre: 8, OD: 9, Feedback_OD: 10"));
}

// The tolerance is a share of the requested rate and its edges count as within: for 1e9 it allows
// 5e7 either way, so 9.5e8 and 1.05e9 pass while 9.4e8 and 1.06e9 do not. An actual rate of 0,
// which is what a PLL without a plan reports, is always a mismatch.
TEST(HarloClock, SampleRateMismatchBeyondFivePercentIsAWarning)
{
    struct Case
    {
        double requested;
        double actual;
        bool within;
    };
    const Case cases[] = {{1e9, 9.4e8, false},  {1e9, 9.5e8, true},   {1e9, 1.05e9, true},
                          {1e9, 1.06e9, false}, {3.1e9, 3.1e9, true}, {1e9, 0.0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationIo::WithinTolerance(c.requested, c.actual, 0.05), c.within)
            << c.requested << " " << c.actual;
}

TEST(HarloClock, StopClearsRunAndSoftwareTrigger)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.app->Start());
    // Run is already on after Start; switching the software trigger on as well gives Stop two bits
    // to clear.
    rig.app->EnableSoftwareTrigger(true);
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: +");
    EXPECT_TRUE(rig.LogicBit(Window0, HarloLayout::SoftwareTrigger, T::SoftwareTriggerBit));
    rig.app->Stop();
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: -  SW: -");
    // Only these two bits are masked out, as the word also holds others, such as the PPS arm bit.
    EXPECT_EQ(rig.Logic(Window0, HarloLayout::SoftwareTrigger) &
                  ((1u << T::RunBit) | (1u << T::SoftwareTriggerBit)),
              0u);
    // Stop ends the clocks but keeps the carrier open.
    EXPECT_TRUE(rig.app->IsOpen());
    ASSERT_TRUE(rig.Lines(1));
    EXPECT_EQ(rig.texts.back(), ApplicationIo::StoppedText);
}

// The run flag reads "+" before anything has been opened, so Stop has something to clear even
// here. It must do so without touching the hardware, which the zero sleep time shows, and without
// posting a stopped line.
TEST(HarloClock, StopOnAClosedCarrierOnlyClearsTheFlags)
{
    Rig closed({}, false);
    EXPECT_EQ(closed.app->TriggerStatusText(), "M: +  SW: -");
    closed.app->Stop();
    EXPECT_EQ(closed.app->TriggerStatusText(), "M: -  SW: -");
    EXPECT_EQ(closed.clock.SleptNs(), 0); // no register polls on a closed carrier
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(closed.texts.empty()) << "no clocks were stopped";
}

TEST(HarloClock, CloseSwitchesGpsOffOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    rig.app->EnableGps(true);
    // EnableGps turns on the interrupt and the watchdog together, and Close has to undo both. Left
    // on, either would go on working for a carrier that is closed.
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, HarloLayout::InterruptEnable), 1u);
    EXPECT_TRUE(rig.app->GpsWatchdog().Enabled());
    rig.app->Close();
    EXPECT_FALSE(rig.app->IsOpen());
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, HarloLayout::InterruptEnable), 0u);
    EXPECT_FALSE(rig.app->GpsWatchdog().Enabled());
    // Closing again finds nothing open, so the closed text stays at one.
    rig.app->Close();
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.Count(ApplicationIo::ClosedText), 1u);
    EXPECT_EQ(rig.Count(ApplicationIo::GpsStartText), 1u);
}

// The watchdog warns from the third tick without an epoch; an epoch silences it and enabling
// GPS again starts the count afresh.
TEST(HarloClock, GpsWatchdogWarnsWhenEpochsStop)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    auto& watchdog = rig.app->GpsWatchdog();
    watchdog.SetInterval(3'600'000); // the test gives every tick after the first
    // Fires the timer by hand and then pumps until the application has counted the tick. Without
    // that wait, the warnings might be counted before the tick had been handled.
    auto tick = [&] {
        const int before = rig.app->WatchdogTicks();
        watchdog.OnTimer.Fire(Tether::NotifyEvent());
        return TestSupport::PumpUntil([&] { return rig.app->WatchdogTicks() == before + 1; });
    };
    // The short pump lets a late warning arrive, so an unchanged count means that none was posted.
    auto warnings = [&] {
        TestSupport::PumpFor(std::chrono::milliseconds(2));
        return rig.Count(ApplicationIo::GpsSilentText);
    };
    auto& gps = *rig.app->Board().Map().GpsUart().Gps();

    rig.app->EnableGps(true);
    // Enabling the watchdog brings one tick by itself, so the next two by hand are the second and
    // third. The third is the first to warn, and each later one warns again.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.app->WatchdogTicks() == 1; }));
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 0u);
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 1u);
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 2u);

    Corvane::GpsEpochEvent epoch;
    gps.EpochEvent.Fire(epoch);
    // The next tick may only be fired once the epoch has been counted; otherwise it could still
    // see silence and warn.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.app->Settings().EpochCount == 1; }));
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 2u);

    // Enabling while already enabled sets both counters to zero and brings no tick of its own. The
    // test now fires all three, and again only the third warns, taking the total from 2 to 3.
    rig.app->EnableGps(true);
    EXPECT_EQ(rig.app->Settings().EpochCount, 0);
    EXPECT_EQ(rig.app->WatchdogTicks(), 0);
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 2u);
    ASSERT_TRUE(tick());
    EXPECT_EQ(warnings(), 3u);
}

TEST(HarloClock, EpochSentencesAreEchoedOnlyWhenAsked)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    auto& gps = *rig.app->Board().Map().GpsUart().Gps();
    // The event is built and fired by hand, past the receiver, so the sentences can be echoed
    // while the report, which is filled from the receiver, stays empty.
    Corvane::GpsEpochEvent epoch;
    epoch.Messages.resize(2);
    epoch.Messages[0].Fields = {"$GPZDA", "120000.00", "13", "12", "2026"};
    epoch.Messages[1].Fields = {"$GPGGA", "", "4530.0"};
    gps.EpochEvent.Fire(epoch);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.app->Settings().EpochCount == 1; }));
    const auto& report = rig.app->Settings().LastGpsReport;
    // The receiver itself sent nothing: the report has no readings.
    EXPECT_EQ(report.Utc, "UTC: ");
    EXPECT_EQ(report.Latitude, "Latitude: ");
    EXPECT_EQ(report.Satellites, "Satellites: ");
    EXPECT_EQ(rig.Count("Gps: $GPZDA,120000.00,13,12,2026"), 0u);

    rig.app->Settings().EchoGpsSentences = true;
    gps.EpochEvent.Fire(epoch);
    // Three lines from Open and two echoes make five, which also shows that the first firing, with
    // the echo off, added none. The empty field in the second sentence must survive as two commas
    // in a row.
    ASSERT_TRUE(rig.Lines(5));
    EXPECT_EQ(rig.texts[3], "Gps: $GPZDA,120000.00,13,12,2026");
    EXPECT_EQ(rig.texts[4], "Gps: $GPGGA,,4530.0");
}

// Either receiver brings the time, and a trigger armed for a later second is pulsed at the
// second before it.
TEST(HarloClock, GpsTimeArrivesAndTriggerInArmsAtTheRightSecond)
{
    struct Case
    {
        int whichGps;
        std::vector<std::string> commands;
        std::optional<int> satellites; // none: RMC sentences carry no count
    };
    // Receiver 0 is set up by three text commands and reports 9 satellites. Receiver 1 gets no
    // commands; it is switched on through bit 0 of the remote control register instead.
    const Case cases[] = {
        {0, {"SYNC:OUT:1PPS:RESET ON\r\n", "GPS:GPZDA 1\r\n", "GPS:GPGGA 1\r\n"}, 9},
        {1, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.app->Settings().WhichGps = c.whichGps;
        ASSERT_TRUE(rig.app->Open());
        rig.app->EnableGps(true);
        EXPECT_EQ(rig.modules->IeeeSelected(), c.whichGps == 1);
        EXPECT_EQ(rig.modules->CsacCommands(), c.commands);
        const bool ieeeEnabled =
            rig.modules->RemoteRegister(Sim::HarloTimeModulesModel::ControlAddress) & 1u;
        EXPECT_EQ(ieeeEnabled, c.whichGps == 1);
        rig.Settle();
        ASSERT_TRUE(rig.Step()) << c.whichGps;
        // The application counts epochs while the test pumps, so its time, satellites and report
        // are compared only after the first epoch has been taken in.
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.app->Settings().EpochCount > 0; }));
        const std::int64_t now = rig.Gps().GpsTime();
        EXPECT_EQ(rig.app->GpsTimeText(), Corvane::GpsLocalTimeText(now));
        EXPECT_EQ(rig.app->GpsSatellites(), c.satellites);
        EXPECT_EQ(rig.app->Settings().LastGpsReport.Lock, "Lock: 1");

        // Pulses are compared with this starting value, so any made while enabling or settling do
        // not count.
        const int pulses = rig.modules->ArmPulses();
        // With the time at now, a trigger in 3 belongs to now + 3 and the arm pulse to now + 2.
        // The first step must therefore bring no pulse, the second exactly one, and the third no
        // further one.
        rig.app->TriggerIn(3);
        ASSERT_TRUE(rig.Step());
        EXPECT_EQ(rig.modules->ArmPulses(), pulses) << c.whichGps;
        ASSERT_TRUE(rig.Step());
        EXPECT_EQ(rig.Gps().GpsTime(), now + 2);
        // The interrupt thread takes the time before it pulses the arm line.
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return rig.modules->ArmPulses() == pulses + 1; }))
            << c.whichGps << ": " << rig.modules->ArmPulses();
        ASSERT_TRUE(rig.Step());
        EXPECT_EQ(rig.modules->ArmPulses(), pulses + 1) << c.whichGps;
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return rig.Posted(ApplicationIo::TriggerArmedText); }));
        EXPECT_EQ(rig.Count(ApplicationIo::TriggerArmedText), 1u);
        EXPECT_EQ(rig.Count(ApplicationIo::GpsSilentText), 0u);
    }
}

// 3100 MHz is not met exactly: the PLL settles at about 3.08e9 Hz, some 0.6 percent low and well
// inside the 5 percent. Comparing the complete list of Start's lines proves that no warning stands
// among them.
TEST(HarloClock, TheDefaultSampleRateIsReachedWithoutAWarning)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.app->Start());
    const double actual = rig.app->Board().Map().ClockAdapter().ClockIo().SystemRate().ActualRate();
    EXPECT_TRUE(ApplicationIo::WithinTolerance(3.1e9, actual, 0.05)) << actual;
    // The actual rate is formatted through a stream with default precision, which gives the same
    // rounded text as the posted line.
    std::ostringstream text;
    text << "Actual PLL Frequency: " << actual;
    ASSERT_TRUE(rig.Lines(6));
    const std::vector<std::string> started(rig.texts.begin() + 3, rig.texts.end());
    EXPECT_EQ(started, (std::vector<std::string>{"Requested PLL Frequency: 3100", text.str(),
                                                 ApplicationIo::StartedText}));
}

TEST(HarloClock, StatusColumnsComeFromTheCarrier)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* lock;
    };
    const Case cases[] = {{{}, " + "}, {{"nolock"}, " - "}};
    for (const auto& c : cases) {
        Rig rig(c.options);
        // Before Open there is no temperature at all, as opposed to a reading of zero.
        EXPECT_EQ(rig.app->LogicTemperature(), std::nullopt); // closed
        ASSERT_TRUE(rig.app->Open());
        auto* thermal = rig.sim->Find<Sim::ThermalModel>();
        thermal->SetTemperature(47);
        EXPECT_EQ(rig.app->LogicTemperature(), 47);
        // A chip that does not answer gives no reading, not its failure code.
        thermal->SetFault(Sim::ThermalModel::Fault::NeverReadValid, true);
        EXPECT_EQ(rig.app->LogicTemperature(), std::nullopt);
        thermal->SetFault(Sim::ThermalModel::Fault::NeverReadValid, false);
        ASSERT_TRUE(rig.app->Start());
        EXPECT_EQ(rig.app->PllLockText(), c.lock);
        // Wrapping one side in std::string compares the characters; two plain char pointers would
        // be compared by address.
        EXPECT_EQ(rig.app->IsPllLocked(), c.lock == std::string(" + "));
        rig.app->Close();
        // A closed carrier shows no lock, even in the case where the PLL was locked a moment
        // earlier.
        EXPECT_EQ(rig.app->PllLockText(), " - ");
    }
}

// Arming sets the bit and clears it again within the one call. The model's counter shows that the
// pulse happened, and the bit reading low afterwards that it also ended.
TEST(HarloClock, ArmPpsPulsesTheArmBitOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    auto* trigger = rig.sim->Find<Sim::FmcTriggerModel>();
    const int before = trigger->PpsArmPulses();
    rig.app->ArmPps();
    EXPECT_EQ(trigger->PpsArmPulses(), before + 1);
    EXPECT_FALSE(rig.LogicBit(Window0, HarloLayout::SoftwareTrigger, T::PpsArmBit));
}

TEST(HarloClock, IdRomIdentityIsReadAndWrittenThroughTheRecord)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    auto& s = rig.app->Settings();
    rig.app->ReadIdRomIdentity();
    EXPECT_EQ(s.IdRomName, "Harlo");
    EXPECT_EQ(s.IdRomRevision, "A");
    s.IdRomName = "Harlo-7";
    s.IdRomRevision = "C";
    rig.app->WriteIdRomIdentity();
    // The record is emptied first, so the values compared below can only have come back from the
    // ID-ROM.
    s.IdRomName.clear();
    s.IdRomRevision.clear();
    rig.app->ReadIdRomIdentity();
    EXPECT_EQ(s.IdRomName, "Harlo-7");
    EXPECT_EQ(s.IdRomRevision, "C");
    TestSupport::PumpFor(std::chrono::milliseconds(2));
    // A read and a write that succeed are silent; ID-ROM lines are posted only when something goes
    // wrong.
    EXPECT_EQ(std::count_if(rig.texts.begin(), rig.texts.end(),
                            [](const auto& t) { return t.find("ID-ROM") != std::string::npos; }),
              0);
}

// A read the EEPROM does not answer leaves the record as it was; the identity is written over
// an image read just before, so with the EEPROM away nothing is sent and that is what is said.
TEST(HarloClock, IdRomIdentityIsWrittenOnlyOverAnImageJustRead)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    auto* bus = rig.sim->Find<Sim::HarloI2CBusModel>(); // the ID-ROM's, the first of the table
    ASSERT_NE(bus, nullptr);
    // The device code fills the upper bits of the address and leaves the low three for a block
    // number, so the one EEPROM answers at eight addresses.
    const auto code = std::uint8_t(Corvane::PmcIdromLayout::DeviceCode << 3);
    auto* eeprom = dynamic_cast<Sim::I2CEepromSlave*>(bus->Slaves().At(code));
    ASSERT_NE(eeprom, nullptr);
    // All eight block addresses are switched together; if one stayed attached, part of the EEPROM
    // would still answer.
    const auto attach = [&](bool on) {
        for (std::uint8_t block = 0; block < 8; ++block) {
            if (on)
                bus->Attach(std::uint8_t(code | block), *eeprom);
            else
                bus->Slaves().Detach(std::uint8_t(code | block));
        }
    };
    auto& s = rig.app->Settings();
    s.IdRomName = "Kept";
    s.IdRomRevision = "K";
    attach(false);
    rig.app->ReadIdRomIdentity();
    EXPECT_EQ(s.IdRomName, "Kept");
    EXPECT_EQ(s.IdRomRevision, "K");
    // The contents are copied before the write, to show that a write whose preceding read fails
    // changes no byte.
    const auto contents = eeprom->Contents();
    rig.app->WriteIdRomIdentity();
    EXPECT_EQ(eeprom->Contents(), contents) << "nothing sent";
    TestSupport::PumpFor(std::chrono::milliseconds(2));
    EXPECT_TRUE(rig.Posted("ID-ROM read not acknowledged: the record keeps its name and revision"));
    EXPECT_TRUE(rig.Posted("ID-ROM read not acknowledged: name and revision not written"));
    EXPECT_FALSE(rig.Posted("ID-ROM write not acknowledged")) << "no write was sent";

    // Back on the bus, the bytes beside the identity stay the EEPROM's own.
    attach(true);
    auto changed = contents;
    // XOR with a nonzero value always yields a different byte. It is changed behind the
    // application's back, so a write based on an image read earlier would put the old value back
    // and fail the last check.
    changed[200] ^= 0x5A;
    eeprom->Load(0, changed);
    rig.app->WriteIdRomIdentity();
    s.IdRomName.clear();
    rig.app->ReadIdRomIdentity();
    EXPECT_EQ(s.IdRomName, "Kept");
    EXPECT_EQ(s.IdRomRevision, "K");
    EXPECT_EQ(eeprom->Contents()[200], changed[200]);
}

TEST(HarloClock, ClockOutputReportHasOneLinePerPllOutput)
{
    Rig rig;
    ASSERT_TRUE(rig.app->Open());
    ASSERT_TRUE(rig.app->Start());
    // Start's lines must all be in before they are counted, or late ones would be taken for part
    // of the report.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.Posted(ApplicationIo::StartedText); }));
    const std::size_t before = rig.texts.size();
    rig.app->ClockOutputReport();
    auto* pll = rig.app->Board().Map().Pll();
    // The report is one heading plus one line per output, so the heading sits OutputCount() + 1
    // places from the end.
    ASSERT_TRUE(rig.Lines(before + 1 + pll->OutputCount()));
    EXPECT_EQ(rig.texts[rig.texts.size() - pll->OutputCount() - 1], "Clock output data");
    std::ostringstream line;
    line << "Out # 8:  Divider: " << pll->Divider(8) << ", Out Freq: " << pll->OutputFrequency(8)
         << ", Actual: " << pll->ActualFrequency(8);
    EXPECT_TRUE(rig.Posted(line.str())) << line.str();
}

// A reference or output rate that is no rate leaves the PLL without a plan (actual rate 0):
// Start takes the default for it instead, with a line.
TEST(HarloClock, RatesThatAreNoRateTakeTheDefault)
{
    using Corvane::Harlo_Clock::ApplicationSettings;
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        // A pointer to member lets one loop spoil either setting. Each case changes just one and
        // leaves the other at its default, which is why they all end with the same requested and
        // actual rates.
        double ApplicationSettings::*key;
        double value;
        const char* line;
    };
    const Case cases[] = {
        {&ApplicationSettings::ReferenceRate, std::numeric_limits<double>::quiet_NaN(),
         "ReferenceRate nan is not a rate above 0 MHz: 10 used"},
        {&ApplicationSettings::ReferenceRate, -5.0,
         "ReferenceRate -5 is not a rate above 0 MHz: 10 used"},
        {&ApplicationSettings::OutputFrequency, inf,
         "OutputFrequency inf is not a rate above 0 MHz: 3100 used"},
        {&ApplicationSettings::OutputFrequency, 0.0,
         "OutputFrequency 0 is not a rate above 0 MHz: 3100 used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig;
        auto& s = rig.app->Settings();
        // Member access binds tighter than .*, so this reads as s.*(c.key).
        s.*c.key = c.value;
        ASSERT_TRUE(rig.app->Open());
        rig.texts.clear();
        ASSERT_TRUE(rig.app->Start());
        ASSERT_TRUE(rig.Lines(4));
        EXPECT_EQ(rig.texts.front(), c.line);
        EXPECT_TRUE(rig.Posted("Requested PLL Frequency: 3100"));
        EXPECT_TRUE(rig.Posted("Actual PLL Frequency: 3.08e+09"));
        // The default is written back into the settings and not merely used for this Start, unlike
        // a refused WhichGps, which keeps its value.
        EXPECT_EQ(s.ReferenceRate, ApplicationSettings::DefaultReferenceRate);
        EXPECT_EQ(s.OutputFrequency, ApplicationSettings::DefaultOutputFrequency);
    }
}
