/*
 * Checks the LMK04800 driver's planning, its register image and its programming of a simulated
 * chip. TestLmk supplies the board's answers, such as reference, VCXO and output requests, through
 * the driver's virtual hooks. A rate set on it becomes a plan of dividers, the plan goes into an
 * image of register words, and enabling or reapplying sends that image through the block model to
 * the chip model. Many tests then compare the driver's reported frequencies with those the chip
 * model derives from the registers it received. The planning tests call the calculations directly,
 * without enabling the chip.
 */
#include "clocks/lmk/Lmk04800.h"
#include "sim/chips/Lmk04800Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Matches a fragment anywhere in a line, so an expected text may leave out what the driver prints
// around it.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

const Corvane::Lmk04800::RegisterIndexes kIndexes{0, 1};

// A board with a 10 MHz reference, a 100 MHz VCXO, the ADC clock on outputs 0/1 and half of it
// on outputs 2/3.
class TestLmk : public Corvane::Lmk04800
{
public:
    TestLmk(Corvane::IAddressingSpace& space, std::int32_t mode = 0)
        : Lmk04800(space, &kIndexes, mode)
    {
        SetInputFrequency(0, 10e6);
        SetInputFrequency(1, 10e6);
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override
    {
        // A request for 100 MHz puts 100 MHz on output 0 and 50 MHz on output 2. The odd outputs
        // get no request of their own here.
        SetOutputFrequency(0, hz);
        SetOutputFrequency(2, hz / 2);
    }
    void SetDacClock(double) override {}
    void OnInit() override
    {
        for (unsigned o = 0; o < 4; ++o) {
            SetOutputUsed(o, true);
            SetOutputFormat(o, 1, true);
        }
    }
    void OnReapply() override {}
    double ReferenceFrequency() override { return 10e6; }
    double VcxoFrequency() override { return 100e6; }
    double TargetPdf2Frequency() override { return 100e6; }
};

class Lmk04800Test : public ::testing::Test
{
protected:
    std::vector<std::uint32_t> DataWrites() const { return window.Writes(1); }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Lmk04800Model chip;
    TestSupport::ModelWindow window{4};
    // The block works on chip, and the driver reaches the block through window. Members are built
    // from top to bottom and destroyed in reverse, so this order keeps each one alive while a
    // later one uses it.
    Sim::Lmk04800BlockModel& block = window.Attach<Sim::Lmk04800BlockModel>(chip);
    TestLmk pll{window.Space()};
};

TEST_F(Lmk04800Test, BackEndPlans)
{
    // In these plans the VCO runs near PDF2 × P × N2 and the output is VCO / D: 100 MHz × 2 × 13 =
    // 2600 MHz, and 2600 / 26 = 100 MHz. For 122.88 MHz the wanted VCO is 25804.8 times the 100
    // kHz phase detector; P × N2 = 5 × 5161 = 25805 is the whole number next to it. 3 GHz is
    // beyond the VCO, which stops at 2600 MHz with D = 1.
    const struct
    {
        double rate;
        double vco2;
        std::uint32_t d, r2, n2, p;
        double pdf2;
    } cases[] = {
        {100e6, 2600e6, 26, 1, 13, 2, 100e6},
        {250e6, 2500e6, 10, 1, 5, 5, 100e6},
        {122.88e6, 2580.48e6, 21, 1000, 5161, 5, 100e3},
        {3e9, 2600e6, 1, 1, 13, 2, 100e6},
    };
    for (const auto& c : cases) {
        pll.SetRate(c.rate);
        // pdf2 goes in as the target and comes back as the frequency reached, which can be lower
        // (100 kHz in the third case), so it is set afresh for each case.
        double vco2 = 0.0, pdf2 = 100e6;
        std::uint32_t d = 0, r2 = 0, n2 = 0, p = 0;
        pll.CalculateBackEndPLL(100e6, vco2, d, r2, n2, p, pdf2);
        EXPECT_DOUBLE_EQ(vco2, c.vco2) << c.rate;
        EXPECT_EQ(d, c.d) << c.rate;
        EXPECT_EQ(r2, c.r2) << c.rate;
        EXPECT_EQ(n2, c.n2) << c.rate;
        EXPECT_EQ(p, c.p) << c.rate;
        EXPECT_DOUBLE_EQ(pdf2, c.pdf2) << c.rate;
    }

    pll.SetPll2Reference(100e6);
    std::uint32_t c0 = 0, c1 = 0, r1 = 0, n1 = 0;
    // PLL1 compares 10 MHz / R1 with 100 MHz / N1, so R1 = 1 and N1 = 10 give 10 MHz on both
    // sides.
    EXPECT_EQ(pll.CalculateFrontEndPLL(c0, c1, r1, n1), 10e6);
    EXPECT_EQ(r1, 1u);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(c0, 1u);
}

TEST_F(Lmk04800Test, DividersAndFields)
{
    // The pair brackets the ratio with whole dividers and both ends stay within 1 to 1045. A whole
    // ratio still gets its upper neighbour: 7.0 gives 7 and 8.
    const struct
    {
        float ratio;
        std::uint32_t lower, upper;
    } cases[] = {{0.4f, 1, 1}, {1044.7f, 1044, 1045}, {2000.0f, 1045, 1045}, {7.0f, 7, 8}};
    for (const auto& c : cases) {
        std::uint32_t lower = 0, upper = 0;
        pll.FindDividers(0, c.ratio, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.ratio;
        EXPECT_EQ(upper, c.upper) << c.ratio;
    }

    pll.SetPairDigitalDelay(2, 3);
    // The delay field accepts 5 to 522, so 3 is raised to 5 and 600 is lowered to 522.
    EXPECT_EQ((pll.ImageWord(2) >> 18) & 0x3FF, 5u);
    pll.SetPairDigitalDelay(2, 600);
    EXPECT_EQ((pll.ImageWord(2) >> 18) & 0x3FF, 522u);
    pll.SetDivider(5, 1045);
    EXPECT_EQ(pll.ImageOutputDivider(4), 1045u) << "outputs 4 and 5 share pair 2";
    pll.SetDivider(5, 1046);
    EXPECT_EQ(pll.ImageOutputDivider(5), 1045u);

    pll.SetExternalClockMode(true);
    EXPECT_EQ(pll.ImageWord(11) >> 27, 16u);
    pll.SetExternalClockMode(false);
    EXPECT_EQ(pll.ImageWord(11) >> 27, 0u);
    // Source 2 has no field value of its own and is written as 0. ReferenceSource() reports the
    // field, while SelectedReference() still returns the 2 that was asked for.
    for (const auto& [source, field] : {std::pair{1, 1u}, {0, 0u}, {2, 0u}}) {
        pll.SelectReferenceSource(source);
        EXPECT_EQ((pll.ImageWord(13) >> 9) & 7, field) << source;
        EXPECT_EQ(pll.ReferenceSource(), static_cast<int>(field)) << source;
        EXPECT_EQ(pll.SelectedReference(), source);
    }

    TestSupport::TraceCapture capture;
    pll.SetPll2R(5000);
    EXPECT_EQ(pll.Pll2R(), 4095u) << "R2 has 12 bits";
    EXPECT_TRUE(Contains(capture.Bodies(), "Lmk04800::value 5000 for register 28 clamped to 4095"));
}

TEST_F(Lmk04800Test, EnablingProgramsTheChipAndItLocks)
{
    pll.SetRate(122.88e6);
    pll.SetEnabled(true);
    EXPECT_TRUE(pll.IsLocked());
    EXPECT_EQ(chip.Resets(), 1);
    EXPECT_EQ(chip.Register(28) >> 20, 1000u);
    EXPECT_EQ((chip.Register(30) >> 5) & 0x3FFFF, 5161u);
    // Comparing the word with itself after an OR holds exactly when the bits of 5161 << 5 are
    // already set in it; other bits of register 29 are left out of the check.
    EXPECT_EQ(chip.Register(29), chip.Register(29) | 5161u << 5) << "N2 calibration copy";
    // 100 kHz × 5 × 5161 = 2580.5 MHz, not the 2580.48 MHz the plan aimed for. The reported rate
    // must therefore be 2580.5 MHz / 21, as the next check requires.
    EXPECT_DOUBLE_EQ(chip.Vco2Frequency(), 2580.5e6);
    EXPECT_EQ(chip.OutputFrequency(0), pll.ActualRate());
    EXPECT_EQ(chip.OutputFrequency(3), pll.ActualFrequency(3));
    EXPECT_EQ(block.HeldWrites(), 24) << "Reapply writes registers 0-16 and 24-30 held";
    EXPECT_EQ(chip.Register(20), 20u) << "registers 17-23 are never written";

    pll.SetEnabled(true);
    EXPECT_EQ(chip.Resets(), 1) << "the same value does nothing";

    pll.SetEnabled(false);
    EXPECT_EQ(chip.Register(1) & (1u << 17), 0u) << "disabling reaches the chip at once";
    EXPECT_FALSE(pll.IsLocked());
}

TEST_F(Lmk04800Test, TuningEventDividerReachesTheChip)
{
    struct Listener
    {
        void OnTuning(Corvane::Lmk04800PllTuningEvent& e) { *e.OutputDivider = 13; }
    } listener;
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);
    pll.SetRate(100e6);
    pll.SetEnabled(true);
    EXPECT_EQ(pll.Divider(0), 13u);
    // The VCO stays at 2600 MHz, so the listener's divider of 13 in place of 26 doubles the output
    // to 200 MHz.
    EXPECT_EQ(pll.ActualRate(), 200e6);
    // Both outputs of a pair write its one divider; the odd output's comes last.
    EXPECT_EQ(chip.PairDivider(0), pll.Divider(1));
    EXPECT_EQ(chip.OutputFrequency(1), pll.ActualFrequency(1));
}

TEST_F(Lmk04800Test, ReadSelectsTheRegisterThroughRegister31)
{
    chip.SetRegister(5, 0xABCD0005);
    window.ClearAccesses();
    EXPECT_EQ(pll.Read(5), 0xABCD0005u);
    // The word carries the wanted register, 5, from bit 16 and its own target, register 31 (0x1F),
    // in the low five bits.
    EXPECT_EQ(DataWrites(), std::vector<std::uint32_t>{0x5001F});
}

TEST_F(Lmk04800Test, EngineFaultsEndWithinTheirBound)
{
    TestSupport::TraceCapture capture;
    block.SetNeverReady(true);
    const std::uint32_t before = chip.Register(3);
    EXPECT_FALSE(pll.TryWrite(3, 0x100)) << "an engine never ready takes no word";
    EXPECT_EQ(clock.WaitedNs(), 5'000) << "5 polls of 1 us";
    EXPECT_TRUE(Contains(capture.Bodies(),
                         " Lmk04800 UWire Port Ready Failure (>5us), write of reg 3 not made"));
    EXPECT_EQ(chip.Register(3), before) << "a busy engine is not fed";

    // Ready before the word, never after it: the transfer is not seen to end.
    block.SetNeverReady(false);
    block.SetStallReads(Corvane::Lmk04800::UWirePolls);
    block.Faults().FailWrite(1, Sim::BusFault::Timeout);
    EXPECT_FALSE(pll.TryWrite(3, 0x100));
    EXPECT_TRUE(
        Contains(capture.Bodies(), " Lmk04800 UWire Port write of reg 3 not finished (>5us)"));
    // Both failures return false, and the log line tells them apart: "not made" means no word was
    // sent, "not finished" means one was sent but its end was not seen.
    EXPECT_EQ(chip.Register(3), before);

    block.SetNeverValid(true);
    pll.Read(3);
    EXPECT_TRUE(Contains(capture.Bodies(), " Lmk04800 UWire Port DataValid Failure (>5us)"));
}

// A read-back select fed to a busy engine that drops it selects nothing: no data becomes valid.
TEST_F(Lmk04800Test, ReadBackSelectDroppedByABusyEngineNeverShowsValidData)
{
    using L = Corvane::Lmk04800Layout;
    chip.SetRegister(5, 0xABCD0005);
    block.Faults().DropWhileBusy(true);
    block.Engine().SetBusyReads(1);
    const std::uint32_t select = L::ReadBackSelect.Put(5) | L::ReadBackRegister;
    window.Space().Write(L::DataWord, 3); // a write of register 3 keeps the engine busy
    window.Space().Write(L::DataWord, select);
    EXPECT_EQ(block.Faults().Dropped(), 1u);
    // Reading the control word several times gives the valid bit a chance to appear late, after
    // the engine has stopped being busy.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Corvane::Bit(L::ValidBit).Get(window.Space().Read(L::ControlWord)), 0u);
    EXPECT_NE(window.Space().Read(L::DataWord), 0xABCD0005u);
}

TEST_F(Lmk04800Test, InitializeAndReapplyOnAnEnabledChipKeepItOnAndLocked)
{
    // Clock modules call both after enabling; the reset inside Initialize must not switch the
    // chip off behind the driver's back.
    pll.SetRate(100e6);
    // Enabling comes first, so the two calls below act on a running chip, and the enable bit has
    // to survive the reset in Initialize.
    pll.SetEnabled(true);
    pll.Initialize();
    pll.Reapply();
    EXPECT_TRUE(pll.Enabled());
    EXPECT_NE(chip.Register(1) & (1u << 17), 0u);
    EXPECT_TRUE(pll.IsLocked());
    EXPECT_EQ(chip.OutputFrequency(0), pll.ActualFrequency(0));
}

// Each rate after the previous one: the outputs the driver reports are what the chip makes and
// the chip locks, or the request is refused with a line and nothing changes.
TEST_F(Lmk04800Test, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double rate;
        double pdf2;         // the phase-detector target for this plan
        const char* refusal; // nullptr: planned
        double reached;      // output 0 when planned
    };
    // The order matters, since each case starts from what the one before left. Below the range,
    // the lowest VCO frequency over the largest divider gives 2370 MHz / 1045, about 2.27 MHz. The
    // 200 and 250 MHz phase-detector targets are refused because the PLL2 reference is 100 MHz,
    // and the last case shows that planning works again after them.
    const Case cases[] = {
        {100e6, 100e6, nullptr, 100e6},
        {250e6, 100e6, nullptr, 250e6},
        {122.88e6, 100e6, nullptr, 2580.5e6 / 21},
        {2.3e6, 100e6, nullptr, 2.3e6},
        {1e6, 100e6, nullptr, 2370e6 / 1045}, // below the range: the largest divider
        {100e6, 100e6, nullptr, 100e6},
        {1e3, 100e6, nullptr, 2370e6 / 1045},
        {3e9, 100e6, nullptr, 1300e6}, // above: the VCO's top, halved for the output limit
        {0.0, 100e6, "Timebase System rate refused: ", 0},
        {-100e6, 100e6, "Timebase System rate refused: ", 0},
        {nan, 100e6, "Timebase System rate refused: ", 0},
        {inf, 100e6, "Timebase System rate refused: ", 0},
        {250e6, 100e6, nullptr, 250e6},
        {100e6, 200e6, "Lmk04800::phase-detector target above the PLL2 reference, no plan", 0},
        {100e6, 250e6, "Lmk04800::phase-detector target above the PLL2 reference, no plan", 0},
        {100e6, 100e6, nullptr, 100e6},
    };
    pll.SetEnabled(true);
    for (const Case& c : cases) {
        // Taken before the request, because a refused one must leave both the driver's figures and
        // the chip's output as they were.
        const double before0 = pll.ActualFrequency(0);
        const double before2 = pll.ActualFrequency(2);
        const double made0 = chip.OutputFrequency(0);
        // A new capture for each case keeps a refusal line from an earlier case from satisfying
        // this one.
        TestSupport::TraceCapture capture;
        pll.SetTargetPdf2(c.pdf2);
        pll.SetRate(c.rate);
        pll.Reapply();
        if (c.refusal) {
            EXPECT_TRUE(Contains(capture.Bodies(), c.refusal)) << c.rate << " " << c.pdf2;
            EXPECT_EQ(pll.ActualFrequency(0), before0) << c.rate << " " << c.pdf2;
            EXPECT_EQ(pll.ActualFrequency(2), before2) << c.rate << " " << c.pdf2;
            EXPECT_EQ(chip.OutputFrequency(0), made0) << c.rate << " " << c.pdf2;
            EXPECT_TRUE(pll.IsLocked()) << c.rate << " " << c.pdf2;
            continue;
        }
        EXPECT_TRUE(pll.IsLocked()) << c.rate;
        EXPECT_DOUBLE_EQ(pll.ActualFrequency(0), c.reached) << c.rate;
        for (unsigned o : {0u, 1u, 2u, 3u})
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << c.rate << " output " << o;
        // Needed besides the equality above, which two equal infinities would pass.
        EXPECT_TRUE(std::isfinite(pll.ActualFrequency(2))) << c.rate;
    }
}

TEST_F(Lmk04800Test, NeverLockShowsUnlocked)
{
    chip.SetNeverLock(true);
    pll.SetRate(100e6);
    pll.SetEnabled(true);
    // The plan is the same as for a chip that locks, so the answer has to come from the chip's
    // lock state and not from the programming having been done.
    EXPECT_FALSE(pll.IsLocked());
}

} // namespace
