#include "clocks/cdce/Cdce62005.h"
#include "device/BitField.h"
#include "sim/chips/Cdce62005Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A board with a 10 MHz reference on the primary input, a 1 MHz phase-detector target, the ADC
// clock on output 0 and half of it on output 1.
class TestCdce : public Corvane::Cdce62005
{
public:
    explicit TestCdce(Corvane::IAddressingSpace& space) : Cdce62005(space, {0, 1})
    {
        for (unsigned i = 0; i < 3; ++i) {
            SetInputFrequency(i, 10e6);
            SetInputEnabled(i, true);
            MapInput(i, i);
        }
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override
    {
        SetOutputFrequency(0, hz);
        SetOutputFrequency(1, hz / 2);
    }
    void SetDacClock(double) override {}
    void OnInit() override
    {
        for (unsigned o = 0; o < 2; ++o) {
            SetOutputUsed(o, true);
            SetOutputFormat(o, 8, true);
        }
    }
    void OnReapply() override {}
    double TargetPfdFrequency() override { return pfd; }

    double pfd = 1e6;
};

class Cdce62005Test : public ::testing::Test
{
protected:
    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Cdce62005Model chip;
    TestSupport::ModelWindow window{4};
    Sim::Cdce62005BlockModel& block = window.Attach<Sim::Cdce62005BlockModel>(chip);
    TestCdce pll{window.Space()};
};

TEST_F(Cdce62005Test, WorkedPlanProgramsTheChipAndItLocks)
{
    pll.SetRate(250e6);
    pll.SetEnabled(true);
    EXPECT_EQ(pll.ReferencePreDivider(), 1u);
    EXPECT_EQ(pll.ReferenceDividerM(), 1u);
    EXPECT_EQ(pll.InputDividerI(), 10u);
    EXPECT_EQ(pll.FeedbackDividerA(), 500u);
    EXPECT_EQ(pll.FeedbackDividerB(), 2u);
    EXPECT_EQ(pll.Prescaler(), 2u);
    EXPECT_FALSE(pll.VcoHighRange());
    EXPECT_EQ(pll.VcxoFrequency(), 1e9);
    EXPECT_EQ(pll.Divider(0), 4u);
    EXPECT_EQ(pll.ActualRate(), 250e6);

    const std::uint32_t r6 = chip.Register(6);
    EXPECT_EQ((Corvane::BitField{4, 2}.Get(chip.Register(0))), 2u);
    EXPECT_EQ((Corvane::BitField{4, 2}.Get(chip.Register(1))), 2u);
    EXPECT_EQ((Corvane::BitField{4, 2}.Get(chip.Register(2))), 0u);
    EXPECT_EQ((Corvane::BitField{4, 1}.Get(chip.Register(3))), 0u);
    EXPECT_EQ((Corvane::BitField{18, 8}.Get(chip.Register(5))), 9u);
    EXPECT_EQ((Corvane::BitField{7, 8}.Get(r6)), 147u);
    EXPECT_EQ((Corvane::BitField{17, 3}.Get(r6)), 0u);
    EXPECT_EQ((Corvane::BitField{5, 2}.Get(r6)), 3u);
    EXPECT_EQ((Corvane::BitField{24, 1}.Get(chip.Register(0))), 1u);

    EXPECT_TRUE(pll.IsLocked());
    EXPECT_EQ(chip.Calibrations(), 1);
    EXPECT_EQ(chip.OutputFrequency(0), pll.ActualRate());
    EXPECT_EQ(chip.OutputFrequency(1), pll.ActualFrequency(1));
    EXPECT_EQ(chip.OutputFrequency(1), 125e6);

    pll.SetEnabled(true);
    EXPECT_EQ(chip.Calibrations(), 1) << "the same value does nothing";
}

TEST_F(Cdce62005Test, TuningHandlerChangesThePlan)
{
    struct Listener
    {
        void OnTuning(Corvane::Cdce62005PllTuningEvent& e) { e.FB_B = 5; }
    } listener;
    pll.OnPllTuning.Connect(&listener, &Listener::OnTuning);
    TestSupport::TraceCapture capture;
    pll.SetRate(250e6);
    pll.SetEnabled(true);
    const auto lines = capture.Bodies();
    const auto final = std::find(lines.begin(), lines.end(), "Final Values");
    ASSERT_NE(final, lines.end());
    const auto fbB = [](const std::string& value) {
        return [value](const std::string& l) {
            return l.rfind("Cdce62005::FB_B = ", 0) == 0 && l.size() >= value.size() &&
                   l.compare(l.size() - value.size(), value.size(), value) == 0;
        };
    };
    EXPECT_NE(std::find_if(lines.begin(), final, fbB("[2]")), final);
    EXPECT_NE(std::find_if(final, lines.end(), fbB("[5]")), lines.end());
    EXPECT_EQ((Corvane::BitField{17, 3}.Get(pll.ImageWord(6))), 1u);
    EXPECT_EQ(pll.VcxoFrequency(), 1.178e9) << "2.5 GHz moves to the nearest band edge";
    EXPECT_EQ(pll.Prescaler(), 2u);
    // Above 1.175 GHz only undivided outputs stay enabled.
    for (unsigned o = 0; o < 2; ++o) {
        EXPECT_NE(pll.Divider(o), 1u);
        EXPECT_FALSE(pll.DividerEnabled(o)) << o;
        EXPECT_EQ(pll.ActualFrequency(o), 0.0) << o;
        EXPECT_EQ(chip.OutputFrequency(o), 0.0) << o;
    }
}

TEST_F(Cdce62005Test, NoVcoPlanKeepsThePreviousPlan)
{
    pll.SetRate(250e6);
    pll.SetEnabled(true);
    std::vector<std::uint32_t> image;
    for (unsigned r = 0; r < 8; ++r)
        image.push_back(pll.ImageWord(r));
    TestSupport::TraceCapture capture;
    pll.SetRate(2e9); // no output divider puts 2 GHz below the VCO limit
    pll.Update();
    for (unsigned r = 0; r < 8; ++r)
        EXPECT_EQ(pll.ImageWord(r), image[r]) << r;
    EXPECT_EQ(pll.VcxoFrequency(), 1e9);
    EXPECT_TRUE(Contains(capture.Bodies(), "Cdce62005::no output divider brings the VCO in range"));
    EXPECT_FALSE(Contains(capture.Bodies(), "Pll Tuning Event"));
}

// Each rate after the previous one: the outputs the driver reports are what the chip makes and
// it locks, or the rate is refused with a line and nothing changes.
TEST_F(Cdce62005Test, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* const rateRefused = "Timebase System rate refused: ";
    const char* const noVco = "Cdce62005::no output divider brings the VCO in range, plan kept";
    struct Case
    {
        double rate;
        const char* refusal;
    };
    const Case cases[] = {
        {250e6, nullptr},   {125e6, nullptr},   {100e6, nullptr},    {2e9, noVco},
        {1e3, noVco},       {0.0, rateRefused}, {-1e8, rateRefused}, {nan, rateRefused},
        {inf, rateRefused}, {1e300, noVco},     {250e6, nullptr},
    };
    pll.SetRate(100e6);
    pll.SetEnabled(true);
    for (const Case& c : cases) {
        const double before[] = {pll.ActualFrequency(0), pll.ActualFrequency(1)};
        const double made[] = {chip.OutputFrequency(0), chip.OutputFrequency(1)};
        TestSupport::TraceCapture capture;
        pll.SetRate(c.rate);
        pll.Reapply();
        if (c.refusal) {
            EXPECT_TRUE(Contains(capture.Bodies(), c.refusal)) << c.rate;
            for (unsigned o = 0; o < 2; ++o) {
                EXPECT_EQ(pll.ActualFrequency(o), before[o]) << c.rate;
                EXPECT_EQ(chip.OutputFrequency(o), made[o]) << c.rate;
            }
            continue;
        }
        EXPECT_TRUE(pll.IsLocked()) << c.rate;
        EXPECT_GT(pll.ActualFrequency(0), 0.0) << c.rate;
        for (unsigned o = 0; o < 2; ++o)
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << c.rate << " " << o;
    }
}

TEST_F(Cdce62005Test, PlanRefusedByInitializeReportsNoOutputs)
{
    pll.SetRate(250e6);
    pll.SetEnabled(true);
    ASSERT_EQ(pll.ActualFrequency(0), 250e6);
    pll.SetRate(2e9);
    TestSupport::TraceCapture capture;
    pll.Initialize();
    EXPECT_TRUE(Contains(capture.Bodies(), "Cdce62005::no output divider brings the VCO"));
    for (unsigned o = 0; o < 2; ++o) {
        EXPECT_EQ(pll.ActualFrequency(o), 0.0) << o;
        EXPECT_EQ(chip.OutputFrequency(o), 0.0) << o;
    }
}

TEST_F(Cdce62005Test, DividerModeRefusesRatesNoDividerMakes)
{
    pll.SetFrequencyMode(false);
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(1, true);
    pll.SetInputFrequency(0, 100e6);
    pll.SetRate(40e6);
    pll.Update();
    ASSERT_EQ(pll.Divider(0), 2u);
    for (const double fin : {std::numeric_limits<double>::quiet_NaN(), -100e6,
                             std::numeric_limits<double>::infinity()}) {
        TestSupport::TraceCapture capture;
        pll.SetInputFrequency(0, fin);
        pll.Update();
        EXPECT_TRUE(Contains(capture.Bodies(), "Cdce62005::reference or rate out of range")) << fin;
        EXPECT_EQ(pll.Divider(0), 2u) << fin;
    }
    pll.SetInputFrequency(0, 100e6);
    pll.SetOutputFrequency(1, 1e-300); // a ratio beyond every divider
    pll.Update();
    EXPECT_EQ(pll.Divider(1), pll.DividerAt(pll.ListedDividers().size() - 1));
}

TEST_F(Cdce62005Test, ReferenceDividers)
{
    std::uint32_t rp = 0, m = 0, i = 0;
    pll.ReferenceSelect = 4;
    pll.pfd = 3e6;
    pll.FindReferenceDividers(rp, m, i);
    EXPECT_EQ(rp, 1u);
    EXPECT_EQ(m, 1u) << "only I is searched";
    EXPECT_EQ(i, 3u);

    pll.ReferenceSelect = 1;
    pll.SetInputFrequency(0, 300e6);
    pll.pfd = 150e6;
    pll.FindReferenceDividers(rp, m, i);
    EXPECT_EQ(rp, 2u) << "a reference above 250 MHz is pre-divided";
    EXPECT_EQ(m * i, 1u);
}

TEST_F(Cdce62005Test, VcoBands)
{
    const std::pair<double, double> clamps[] = {
        {8.0e8, 7.85e8}, {8.5e8, 8.75e8}, {1.0e9, 1.0e9}, {3.0e8, 3.5e8}, {1.2e9, 1.178e9}};
    for (const auto& [in, out] : clamps)
        EXPECT_EQ(Corvane::Cdce62005::ClampVcxoFrequency(in), out) << in;

    pll.Vco_SetVcoFrequency(8.0e8);
    EXPECT_EQ(pll.Prescaler(), 3u);
    EXPECT_TRUE(pll.VcoHighRange());
    EXPECT_EQ(pll.VcxoFrequency(), 2.356e9 / 3);
    pll.Vco_SetVcoFrequency(4.5e8);
    EXPECT_EQ(pll.Prescaler(), 5u) << "the first band that holds it";
    EXPECT_TRUE(pll.VcoHighRange());
}

TEST_F(Cdce62005Test, SpiWordsAndDividerMode)
{
    window.ClearAccesses();
    pll.Read(5);
    pll.Write(8, 4096);
    EXPECT_EQ(window.Writes(1), (std::vector<std::uint32_t>{0x5E, 0x1008}));

    pll.SetFrequencyMode(false);
    pll.SetOutputUsed(0, true);
    pll.SetInputFrequency(0, 100e6);
    for (const auto& [rate, divider] : {std::pair{40e6, 2u}, {30e6, 3u}}) {
        pll.SetRate(rate);
        pll.Update();
        EXPECT_EQ(pll.Divider(0), divider) << rate;
    }
}

TEST_F(Cdce62005Test, NeverLockEndsAfterFiftyMilliseconds)
{
    chip.SetNeverLock(true);
    pll.SetRate(250e6);
    TestSupport::TraceCapture capture;
    const std::int64_t before = clock.WaitedNs();
    pll.Initialize();
    const std::int64_t afterInit = clock.WaitedNs();
    EXPECT_FALSE(pll.Vco_Calibrate());
    EXPECT_EQ(clock.WaitedNs() - afterInit, 2'000'000 + 50'000'000)
        << "two register writes, then five pauses of 10 ms";
    EXPECT_GT(afterInit, before);
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL Lock Wait Failure (>50ms)"));
    EXPECT_FALSE(pll.IsLocked());
}

} // namespace
