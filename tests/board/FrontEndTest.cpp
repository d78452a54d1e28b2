/*
 * Checks the front end's common registers, its sample clock, the converters' clock view and the
 * ADC calibrator by the effects they leave behind. Register tests drive a device through window 7
 * of a simulated board and compare the recorded writes, in order, or ask the board's models what
 * state they reached. Clock tests replace the PLL chip with a fake whose made rate falls short of
 * the asked one by a chosen amount. The calibrator tests join both: the fake sets the rate, and
 * the simulated ADC reports the clock it was started with.
 */
#include "board/frontend/FrontEnd.h"
#include "board/frontend/SorvaConverters.h"
#include "sim/board/FrontEndModel.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Corvane;
using BoardTest::FrontEndRig;
using BoardTest::Write;
using L = FrontEndLayout;

namespace {

constexpr std::uint32_t kTest = FrontEndRig::W7(L::TestControl);
constexpr std::uint32_t kEngine = FrontEndRig::W7(L::Engine);
constexpr std::uint32_t kTrigger = FrontEndRig::W7(L::SoftwareTrigger);
constexpr std::uint32_t kSync = FrontEndRig::W7(L::ExtSyncSelect);

// The device works through w7 of the base rig, which is built before this struct's members and
// destroyed after them.
struct CommonRig : FrontEndRig
{
    IRequires_Nothing nothing;
    TarvoAFE_Common common{nothing, w7, {}};
};

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace

TEST(FrontEnd, ResetStopsBothEnginesThenSwitchesBothTestSignalsOff)
{
    CommonRig rig;
    // Both engines and both test fields start out set, so that each clearing step of Reset changes
    // the word and shows up as a distinct write.
    rig.common.SetEngineRun(TarvoAFE_Common::Both, true);
    rig.common.SetTestControl(TarvoAFE_Common::Both, true, 0x5A);
    rig.Record();
    rig.common.Reset();
    // One word holds both directions: input enable in bit 0 and mode from bit 4, output enable in
    // bit 16 and mode from bit 20. Here it is 0x05A105A1. The expected writes take it through
    // 0x05A10001, 0x00010001 and 0x00010000 to 0, so both modes are cleared while the tests are
    // still on.
    const std::uint32_t both = (0x5Au << 20) | (1u << 16) | (0x5Au << 4) | 1u;
    const std::vector<Write> expected = {
        {kEngine, 0},
        {kTrigger, 0},
        {kTest, both & ~0xFF0u},               // input mode 0
        {kTest, both & ~0xFF0u & ~0xFF00000u}, // output mode 0
        {kTest, 1u << 16},                     // input test off
        {kTest, 0},                            // output test off
    };
    EXPECT_EQ(rig.Writes(), expected);
    EXPECT_FALSE(rig.Block<Sim::FrontEndModel>().InputRunning());
}

TEST(FrontEnd, DisabledCommonStepsTouchNothing)
{
    CommonRig rig;
    // The flag gates the sequence steps Reset, Configure and AfterStreamStop, but not the direct
    // register calls.
    rig.common.SetEnabled(false);
    rig.Record();
    rig.common.Reset();
    rig.common.Configure();
    rig.common.AfterStreamStop();
    EXPECT_TRUE(rig.Writes().empty());
    // Its operations still work.
    rig.common.SetEngineRun(TarvoAFE_Common::Input, true);
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEngine, 1}}));
}

TEST(FrontEnd, EngineAndTriggerWordsAreWrittenOncePerCall)
{
    struct Case
    {
        int direction;
        std::uint32_t word;
    };
    // Direction 0 sets bit 0, 1 sets bit 16 and 2 sets both. Direction 3 names no engine, yet its
    // word is still written, with no bit set.
    for (const Case c : {Case{0, 0x1}, Case{1, 0x10000}, Case{2, 0x10001}, Case{3, 0x0}}) {
        CommonRig rig;
        rig.Record();
        rig.common.SetEngineRun(c.direction, true);
        rig.common.SetSoftwareTrigger(c.direction, true);
        EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEngine, c.word}, {kTrigger, c.word}}))
            << "direction " << c.direction;
    }
    // StopEngines clears each word whole in a single write, engine before trigger, though just the
    // input's trigger was set here.
    CommonRig rig;
    rig.common.SetEngineRun(2, true);
    rig.common.SetSoftwareTrigger(0, true);
    rig.Record();
    rig.common.StopEngines();
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEngine, 0}, {kTrigger, 0}}));
}

TEST(FrontEnd, TheInputRunBitStartsTheBoardsData)
{
    CommonRig rig;
    std::vector<bool> runs;
    // The callback follows the input bit alone. Starting the output adds no entry, starting the
    // input adds true, and Configure, which stops both engines, adds false.
    rig.Block<Sim::FrontEndModel>().OnInputRun([&](bool on) { runs.push_back(on); });
    rig.common.SetEngineRun(TarvoAFE_Common::Output, true);
    rig.common.SetEngineRun(TarvoAFE_Common::Input, true);
    EXPECT_TRUE(rig.Block<Sim::FrontEndModel>().InputRunning());
    rig.common.Configure();
    EXPECT_EQ(runs, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.Block<Sim::FrontEndModel>().OutputRunning());
}

TEST(FrontEnd, TestControlFieldsAndSyncSelect)
{
    CommonRig rig;
    TestSupport::TraceCapture capture;
    // 0x1FF does not fit the 8-bit mode field. It is set to 0xFF rather than cut by a mask, which
    // for a value such as 0x100 would give mode 0.
    rig.common.SetTestControl(TarvoAFE_Common::Output, true, 0x1FF);
    EXPECT_EQ(rig.Word(kTest), (0xFFu << 20) | (1u << 16));
    EXPECT_TRUE(Contains(capture.Bodies(), "Test mode 511 beyond its field, set to 255"));
    // Setting the input's fields must keep the output's fields in the shared word.
    rig.common.SetTestControl(TarvoAFE_Common::Input, true, 3);
    EXPECT_EQ(rig.Word(kTest), (0xFFu << 20) | (1u << 16) | (3u << 4) | 1u);
    rig.Record();
    // Direction 7 and sync select 2 are refused without a write, unlike SetEngineRun, which writes
    // a zero word for a direction it does not know.
    rig.common.SetTestControl(7, true, 1);
    rig.common.SetExtSyncSelect(2);
    EXPECT_TRUE(rig.Writes().empty());
    rig.common.SetExtSyncSelect(1);
    EXPECT_EQ(rig.common.ExtSyncSelect(), 1);
    rig.common.SetExtSyncSelect(0);
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kSync, 1}, {kSync, 0}}));
}

namespace {

// Records what the clock sub-device asks of its PLL.
struct FakePll : IAd951xPll
{
    void Initialize() override { calls.push_back("Initialize"); }
    void Reapply() override { calls.push_back("Reapply"); }
    void SetRate(double hz) override { rate = hz; }
    double Rate() override { return rate; }
    // The made rate is worked out from the stored rate and the current window on each call, so a
    // later change of the window or of shortfall shows at once.
    double ActualRate() override { return PlannedRate(rate); }
    void SetRateWindow(double a, double m) override
    {
        above = a;
        atMost = m;
    }
    // The rate asked, brought into the window, less the shortfall.
    double PlannedRate(double hz) override { return std::clamp(hz, above, atMost) - shortfall; }
    ITimebaseRate* AdcView() override { return nullptr; }
    ITimebaseRate* DacView() override { return nullptr; }
    ITimebaseRate* SystemView() override { return nullptr; }
    int ClockModeSelect() override { return mode; }
    void SetClockModeSelect(int m) override { mode = m; }
    void SetFrequencyMode(bool on) override { frequencyMode = on; }
    void SetClockInputPath(bool external) override { inputPath = external; }
    void SetControlFlag(bool on) override { control = on; }
    bool ControlFlag() override { return control; }
    int ReferenceSelect() override { return select; }
    void SetReferenceSelect(int s) override { select = s; }
    void SelectReferenceSource(int s) override { source = s; }
    int ReferenceSource() override { return source; }
    void SetInputFrequency(int input, double hz) override { inputs[input] = hz; }
    double InputFrequency(int input) override { return inputs[input]; }
    bool IsLocked() override { return true; }

    std::vector<std::string> calls;
    double rate = 0;
    double shortfall = 1.0; // Hz below the rate asked that the chip makes
    double above = 0, atMost = 0;
    int mode = 0, select = 0, source = 0;
    bool frequencyMode = false, inputPath = false, control = false;
    double inputs[2] = {};
};

// Each chip copies shortfall when it is created, so a test sets the factory's value before
// ResolveRequirements, or changes last->shortfall afterwards. The factory does not delete the
// chips; last just gives tests a way to reach the newest one.
struct Factory : IAd951xFactory
{
    IAd951xPll* CreatePll() override
    {
        ++created;
        last = new FakePll;
        last->shortfall = shortfall;
        return last;
    }
    double shortfall = 1.0; // of each chip made
    int created = 0;
    FakePll* last = nullptr;
};

struct ClockRig
{
    IRequires_Nothing nothing;
    Factory factory;
    TarvoAFE_Ad9516Clock clock{nothing, factory};
    // Valid once ResolveRequirements has had the chip created; before that, last is null.
    FakePll& Pll() { return *factory.last; }
};

} // namespace

// The chip runs at half the rate, its clock's both edges sampled, when the rate made is above
// 1.8 GHz. Each mode is planned within its own rates and the rate runs in the one whose rate comes
// nearest: a rate asked above 1.8 GHz that the chip makes only at 1.8 GHz or below on both edges
// runs on one edge (the fake chip makes `shortfall` Hz below what it is asked, brought within the
// mode's rates).
TEST(Ad9516Clock, RateDoublesWhenTheRateMadeIsAboveOnePointEightGigahertz)
{
    struct Case
    {
        double requested, shortfall, pll;
        std::uint32_t multiplier;
        double made;
    };
    // Take 2.0e9 asked with 1e8 short. On both edges the chip would make (1.0e9 - 1e8) * 2 =
    // 1.8e9, which is not above 1.8 GHz, so one edge is expected: the chip is asked for 2.0e9, its
    // window brings that to 1.8e9, and it makes 1.7e9. With 1 Hz short, both edges give (1.0e9 -
    // 1) * 2 = 2.0e9 - 2, and the multiplier is 2.
    for (const Case c :
         {Case{2.0e9, 1.0, 1.0e9, 2, 2.0e9 - 2}, Case{1.8e9, 1.0, 1.8e9, 1, 1.8e9 - 1},
          Case{1.8e9 + 2, 0.0, 9.00000001e8, 2, 1.8e9 + 2},
          Case{1.8e9 + 2, 1.0, 1.8e9 + 2, 1, 1.8e9 - 1}, Case{2.0e9, 1e8, 2.0e9, 1, 1.7e9},
          Case{1.0e9, 1.0, 1.0e9, 1, 1.0e9 - 1}}) {
        SCOPED_TRACE(::testing::Message() << c.requested << " asked, " << c.shortfall << " short");
        ClockRig rig;
        rig.factory.shortfall = c.shortfall;
        rig.clock.ResolveRequirements();
        rig.clock.ClockIo().SetRate(c.requested);
        EXPECT_DOUBLE_EQ(rig.Pll().rate, c.pll);
        EXPECT_EQ(rig.clock.Multiplier(), c.multiplier);
        // Rate gives back the rate asked of the chip times the multiplier, while ActualRate gives
        // the rate made, so the two differ by the shortfall, doubled when both edges are sampled.
        EXPECT_DOUBLE_EQ(rig.clock.ClockIo().Rate(), c.pll * c.multiplier);
        EXPECT_DOUBLE_EQ(rig.clock.ClockIo().ActualRate(), c.made);
    }
}

TEST(Ad9516Clock, StepsAndSelections)
{
    ClockRig rig;
    rig.clock.SetEnabled(false);
    rig.clock.ResolveRequirements(); // whatever the flag
    ASSERT_EQ(rig.factory.created, 1);
    EXPECT_EQ(rig.clock.RawDevices().Pll(), rig.clock.Pll());
    // While disabled, Reset and Preconfigure leave the chip alone. Once enabled, Reset initialises
    // it and Preconfigure reapplies its settings.
    rig.clock.Reset();
    rig.clock.Preconfigure();
    EXPECT_TRUE(rig.Pll().calls.empty());
    rig.clock.SetEnabled(true);
    rig.clock.Reset();
    rig.clock.Preconfigure();
    EXPECT_EQ(rig.Pll().calls, (std::vector<std::string>{"Initialize", "Reapply"}));

    ITarvoClockIo& io = rig.clock.ClockIo();
    // Source 1 sets the frequency mode and the external input path together. A number out of
    // range, such as 7, clears both instead of being refused.
    io.SetClockSource(1);
    EXPECT_TRUE(io.ClockSource());
    EXPECT_TRUE(rig.Pll().frequencyMode && rig.Pll().inputPath);
    io.SetClockSource(7);
    EXPECT_FALSE(io.ClockSource());
    EXPECT_FALSE(rig.Pll().frequencyMode || rig.Pll().inputPath);

    io.SetReferenceSource(1);
    EXPECT_TRUE(io.ReferenceSource());
    EXPECT_EQ(rig.Pll().source, 1);
    // The frequency goes to the input selected at the time of the call, here inputs[1], so the
    // reference source has to be chosen first.
    io.SetReferenceFrequency(10e6);
    EXPECT_EQ(rig.Pll().inputs[1], 10e6);
    EXPECT_EQ(io.ReferenceFrequency(), 10e6);
    io.SetReferenceSource(5);
    EXPECT_EQ(rig.Pll().select, 0);
    EXPECT_FALSE(io.ReferenceSource());

    io.SetExtClockSelect(true);
    EXPECT_TRUE(io.ExtClockSelect());
    EXPECT_TRUE(io.PllLocked());
}

// The rate the converters count in is the rate the clock makes, 16 samples a logic clock only
// when it is above 1.8 GHz, whatever was asked.
TEST(SorvaPriClock, RatioIsSixteenOnlyAboveOnePointEightGigahertzMade)
{
    struct Case
    {
        double asked, shortfall, made;
        int ratio;
    };
    // The ratio follows the made rate. In the fifth case 2.0e9 is asked but 1.7e9 is made, so it
    // is 8, and exactly 1.8e9 also stays at 8.
    for (const Case c : {Case{1.8e9, 0.0, 1.8e9, 8}, Case{1.8e9 + 2, 0.0, 1.8e9 + 2, 16},
                         Case{2.4e9, 0.0, 2.4e9, 16}, Case{5e8, 0.0, 5e8, 8},
                         Case{2.0e9, 1e8, 1.7e9, 8}, Case{1.0005e9, 6e5, 9.999e8, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.asked << " asked, " << c.shortfall << " short");
        ClockRig rig;
        rig.factory.shortfall = c.shortfall;
        rig.clock.ResolveRequirements();
        // Built before the rate is set, so the device has to read the clock when asked instead of
        // keeping a rate from its construction.
        TarvoSorvaPriClockDevice pri(rig.clock.ClockIo());
        rig.clock.ClockIo().SetRate(c.asked);
        EXPECT_EQ(pri.ClockRatio(), c.ratio);
        EXPECT_EQ(pri.FrameGranularity(), c.ratio);
        EXPECT_DOUBLE_EQ(pri.ClockRate(), c.made);
    }
}

TEST(SorvaAdcCalOverride, ConversionTables)
{
    Tarvo_SorvaAdcCalOverride o;
    // The code is a 12-bit magnitude with 0x1000 added for negative offsets. The entries fit
    // offset * 4095 / 184 with the fraction dropped: 92 gives 2047.5, so 2047, and -92 gives
    // 0x1000 + 0x7FF = 0x17FF. Magnitudes beyond 184 stay at 4095. INT32_MIN is listed because its
    // magnitude does not fit in 32 signed bits, so a plain negation would overflow.
    const std::vector<std::pair<std::int32_t, std::int32_t>> offsets = {
        {0, 0},          {92, 2047}, {-92, 0x17FF}, {184, 4095},        {185, 4095},
        {-1000, 0x1FFF}, {1, 22},    {-1, 0x1016},  {INT32_MIN, 0x1FFF}};
    for (const auto& [offset, code] : offsets)
        EXPECT_EQ(o.OffsetRegisterValue(offset), code) << offset;
    // With 0x10000 read as 1.0, codes run from 0x7FFF at 1.0 down to 0x4000 at 1.25, and gains
    // outside stop at those ends. The codes are linear in 1/gain, not in gain: for 0x11999, about
    // 1.1, a straight line would give about 0x6666, while (1 - 1/1.1) * 5 * 0x4000 below 0x7FFF
    // gives about 0x62E9. A gain of -1 ends at 0x4000, with the gains that are too large.
    const std::vector<std::pair<std::int32_t, std::int32_t>> gains = {
        {0x10000, 0x7FFF}, {0x14000, 0x4000}, {0x8000, 0x7FFF},  {0x11999, 0x62E9},
        {0x10001, 0x7FFE}, {0x13FFF, 0x4000}, {0x20000, 0x4000}, {-1, 0x4000}};
    for (const auto& [gain, code] : gains)
        EXPECT_EQ(o.GainRegisterValue(gain), code) << std::hex << gain;
    // Converting values does not switch an override on.
    EXPECT_FALSE(o.OverridesOffset());
    EXPECT_FALSE(o.OverridesGain());
}

namespace {

struct CalibratorRig : FrontEndRig
{
    IRequires_Nothing nothing;
    Factory factory;
    TarvoAFE_Ad9516Clock sampleClock{nothing, factory};
    std::unique_ptr<TarvoAFE_SorvaAdcCalibrator> calibrator;
    // The chip makes the rate it is asked.
    CalibratorRig()
    {
        factory.shortfall = 0.0;
        sampleClock.ResolveRequirements();
        calibrator = std::make_unique<TarvoAFE_SorvaAdcCalibrator>(
            new TarvoSorvaPriClockDevice(sampleClock.ClockIo()), w7,
            TarvoAFE_SorvaAdcCalibrator::Record{});
    }
};

constexpr std::uint32_t kCalControl = FrontEndRig::W7(AdcCalibratorLayout::Control);

} // namespace

TEST(SorvaAdcCalibrator, ConfigureStartsTheCalibrationWithTheClockInMegahertz)
{
    CalibratorRig rig;
    TestSupport::TraceCapture capture;
    rig.sampleClock.ClockIo().SetRate(1.8e9);
    rig.Record();
    const auto slept = rig.clock.SleptNs();
    rig.calibrator->Configure();
    const std::uint32_t field = 1800u << 8;
    // The clock field is in place before bit 0 rises and is held until that bit has fallen again,
    // so the start pulse never comes with another clock value.
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kCalControl, field},
                                                {kCalControl, field},
                                                {kCalControl, field | 1},
                                                {kCalControl, field}}));
    // The 5 ms pass on the manual clock. The difference is taken so that sleeps during the rig's
    // setup do not count.
    EXPECT_EQ(rig.clock.SleptNs() - slept, 5'000'000);
    EXPECT_EQ(rig.Block<Sim::AdcCalibratorModel>().StartedClockMhz(), 1800u);
    const auto lines = capture.Bodies();
    EXPECT_TRUE(Contains(lines, "+TarvoAFE_SorvaAdcCalibrator::Calibrate"));
    EXPECT_TRUE(Contains(lines, "ADC Cal/Init Done:  true"));
    // 0x70840 is 1800 << 8, or 0x70800, plus 0x40. None of the recorded writes sets that last bit,
    // so it comes from the value read back.
    EXPECT_TRUE(Contains(lines, "CalControlReg:  [0x70840]"));
    EXPECT_TRUE(Contains(lines, "-TarvoAFE_SorvaAdcCalibrator::Calibrate"));
}

// The calibration's clock field, from the rate the clock makes, sets the ADC's mode as the clock
// I/O doubles: a rate just above 1800 MHz names 1801, not the truncated 1800 that the ADC takes
// for one edge; a rate asked above 1800 MHz that the chip makes at 1800 MHz or below names the
// rate made, on one edge.
TEST(SorvaAdcCalibrator, TheClockFieldSetsTheModeTheClockDoublesFor)
{
    struct Case
    {
        double hz;        // asked
        double shortfall; // Hz the chip makes below what it is asked
        std::uint32_t mhz;
    };
    CalibratorRig rig;
    // Fractions are dropped except between 1800 and 1801 MHz, where the field goes up: 1801.5
    // gives 1801 and 1799.5 gives 1799, but 1800.25 gives 1801. In the last case both edges would
    // make (900.25 - 0.25) * 2 = 1800 MHz, not above the limit, so one edge makes 1800 - 0.25 =
    // 1799.75 and the field is 1799.
    for (const Case c :
         {Case{1.0e9, 0, 1000}, Case{1.8e9, 0, 1800}, Case{1800.25e6, 0, 1801},
          Case{1800.75e6, 0, 1801}, Case{1.8e9 + 1, 0, 1801}, Case{1801.5e6, 0, 1801},
          Case{2.0e9, 0, 2000}, Case{1799.5e6, 0, 1799}, Case{1000.5e6, 6e5, 999},
          Case{2.0e9, 1e8, 1700}, Case{1800.5e6, 2.5e5, 1799}}) {
        SCOPED_TRACE(::testing::Message() << c.hz << " asked, " << c.shortfall << " short");
        // The rig's chip already exists, so its own shortfall is changed; the factory's value
        // would no longer reach it.
        rig.factory.last->shortfall = c.shortfall;
        rig.sampleClock.ClockIo().SetRate(c.hz);
        rig.calibrator->Configure();
        const auto& adc = rig.Block<Sim::AdcCalibratorModel>();
        EXPECT_EQ(adc.StartedClockMhz(), c.mhz);
        // The ADC's mode and the clock's doubling are decided separately, so the test compares the
        // two directly as well as with the expected value.
        EXPECT_EQ(adc.ClockMultiplier(), rig.sampleClock.Multiplier());
        EXPECT_EQ(adc.ClockMultiplier(), c.mhz > 1800 ? 2u : 1u);
    }
}

TEST(SorvaAdcCalibrator, UnfinishedAndDisabledAndTooFastClocks)
{
    CalibratorRig rig;
    TestSupport::TraceCapture capture;
    // A calibration that never reports done must still let Configure return, with the result
    // traced as false.
    rig.Block<Sim::AdcCalibratorModel>().SetNeverDone(true);
    rig.sampleClock.ClockIo().SetRate(1.0e9);
    rig.calibrator->Configure();
    EXPECT_TRUE(Contains(capture.Bodies(), "ADC Cal/Init Done:  false"));

    rig.calibrator->SetEnabled(false);
    rig.Record();
    rig.calibrator->Configure();
    EXPECT_TRUE(rig.Writes().empty());

    // 4096 MHz and above would wrap in the 12-bit field.
    rig.calibrator->Calibrate(5000);
    EXPECT_EQ(AdcCalibratorLayout::ClockMhz.Get(rig.Word(kCalControl)), 4095u);
    EXPECT_TRUE(Contains(capture.Bodies(), "ADC calibration clock MHz 5000 beyond its field"));
    // The two starts are the first Configure and the direct Calibrate; the disabled Configure adds
    // none.
    EXPECT_EQ(rig.Block<Sim::AdcCalibratorModel>().Starts(), 2u);
}
