/*
 * Checks the frequency bookkeeping of the PLL and mux timebase classes through small subclasses
 * that record hardware calls instead of making them. Requests and dividers go in through the base
 * class setters, Update picks the frequency or divider plan, and the tests read back the achieved
 * frequencies and rates. In the PLL tests the ADC and DAC views change one side each, and the
 * faster side decides the active output. The subclasses use simple arithmetic, so expected values
 * can be worked out by hand.
 */
#include "clocks/TimebaseDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Corvane::PllTimebaseDevice;

// A chip with four outputs: ADC on output 1, DAC on output 3. Its clocks request the rate
// directly; its plan achieves each request less 1 Hz.
class TestPll : public PllTimebaseDevice
{
public:
    // Input 0 needs a running reference from the start, since with 0 Hz there Update plans nothing
    // and the outputs report 0 Hz.
    TestPll() : PllTimebaseDevice(2, 4) { SetInputFrequency(0, 10e6); }

    void SetDividerHdw(unsigned output, std::uint32_t divider) override
    {
        hardwareDividers.push_back({output, divider});
    }
    bool IsValidDivider(unsigned, std::uint32_t divider) override { return divider <= 32; }
    void FindDividers(unsigned, float, std::uint32_t&, std::uint32_t&) override {}
    void ApplyOutputEnable(unsigned, bool) override {}
    void Initialize() override {}
    // Counts the call and then runs the full update sequence, so a test can see both how often a
    // rate change was applied and the frequencies that came of it.
    void Reapply() override
    {
        ++reapplies;
        BeforeUpdate();
        Update();
        AfterUpdate();
    }
    unsigned AdcOutputIndex() override { return 1; }
    unsigned DacOutputIndex() override { return 3; }
    unsigned AdcRateFactor() override { return adcFactor; }
    unsigned AdcClockMultiplier() override { return adcMultiplier; }
    void FrequencyModeUpdate() override
    {
        ++frequencyPlans;
        // The 1 Hz shortfall makes achieved values distinguishable from requested ones. An output
        // with no request stays at 0 instead of going to -1.
        for (unsigned o = 0; o < OutputCount(); ++o)
            SetActualFrequency(o, OutputFrequency(o) == 0 ? 0 : OutputFrequency(o) - 1);
    }
    void DividerModeUpdate() override { ++dividerPlans; }
    void SetAdcClock(double hz) override { SetOutputFrequency(1, hz); }
    void SetDacClock(double hz) override { SetOutputFrequency(3, hz); }

    std::vector<std::pair<unsigned, std::uint32_t>> hardwareDividers;
    int reapplies = 0;
    int frequencyPlans = 0;
    int dividerPlans = 0;
    unsigned adcFactor = 1;
    unsigned adcMultiplier = 1;
};

// The index starts at 7 to show that a search with no hit still overwrites it, with 0xFFFFFFFF. A
// null index pointer is accepted as well.
TEST(PllTimebaseDevice, NewDeviceIsAllZeroAndFindsNothingOutOfTolerance)
{
    TestPll pll;
    EXPECT_EQ(pll.InputCount(), 2u);
    EXPECT_EQ(pll.OutputCount(), 4u);
    for (unsigned o = 0; o < 4; ++o) {
        EXPECT_FALSE(pll.OutputUsed(o) || pll.OutputEnabled(o));
        EXPECT_EQ(pll.OutputFrequency(o) + pll.ActualFrequency(o), 0.0);
        EXPECT_EQ(pll.Divider(o), 0u);
    }
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_FALSE(pll.InputEnabled(i));
        EXPECT_EQ(pll.SourceIndexOfInput(i) + pll.InputOfSourceIndex(i), 0u);
    }
    unsigned index = 7;
    EXPECT_FALSE(pll.FindOutOfToleranceOutput(1.0, &index));
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_FALSE(pll.FindOutOfToleranceOutput(1.0, nullptr));
}

// 33 is over the limit of 32 set by IsValidDivider, and output 9 is beyond the four outputs.
// Neither may reach the stored divider or the hardware call, so the list holds the single pair {2,
// 8}.
TEST(PllTimebaseDevice, RefusedDividerChangesNothing)
{
    TestPll pll;
    pll.SetDivider(2, 8);
    pll.SetDivider(2, 33);
    pll.SetDivider(9, 4); // no such output
    EXPECT_EQ(pll.Divider(2), 8u);
    EXPECT_EQ(pll.hardwareDividers, (std::vector<std::pair<unsigned, std::uint32_t>>{{2, 8}}));
}

// One call writes one entry in each table and does not repair the others. After MapInput(1, 0),
// source 0 points to input 1 while input 0 still names source 0, so the tables agree again only
// once the second call has run.
TEST(PllTimebaseDevice, MapInputSetsBothDirectionsOnly)
{
    TestPll pll;
    pll.MapInput(1, 0);
    EXPECT_EQ(pll.SourceIndexOfInput(1), 0u);
    EXPECT_EQ(pll.InputOfSourceIndex(0), 1u);
    EXPECT_EQ(pll.SourceIndexOfInput(0), 0u);
    EXPECT_EQ(pll.InputOfSourceIndex(1), 0u);
    pll.MapInput(0, 1);
    EXPECT_EQ(pll.InputOfSourceIndex(1), 0u);
    EXPECT_EQ(pll.SourceIndexOfInput(0), 1u);
}

// SetRate on the device sets both sides but reapplies once, while a view changes its own side and
// leaves the other request alone. With auto-apply off the request and the active output still
// change; just the reapply is held back.
TEST(PllTimebaseDevice, SetRateMovesTheActiveOutputToTheFasterSide)
{
    TestPll pll;
    pll.SetRate(100e6);
    EXPECT_EQ(pll.ActiveOutput(), 1u) << "a tie selects the ADC side";
    EXPECT_EQ(pll.OutputFrequency(1), 100e6);
    EXPECT_EQ(pll.OutputFrequency(3), 100e6);
    EXPECT_EQ(pll.reapplies, 1);
    EXPECT_EQ(pll.Rate(), 100e6);
    EXPECT_EQ(pll.ActualRate(), 100e6 - 1);

    pll.DacView().SetRate(200e6);
    EXPECT_EQ(pll.ActiveOutput(), 3u);
    EXPECT_EQ(pll.OutputFrequency(1), 100e6);
    EXPECT_EQ(pll.Rate(), 200e6);
    EXPECT_EQ(pll.reapplies, 2);

    pll.SetAutoApply(false);
    pll.AdcView().SetRate(300e6);
    EXPECT_EQ(pll.ActiveOutput(), 1u);
    EXPECT_EQ(pll.OutputFrequency(1), 300e6);
    EXPECT_EQ(pll.reapplies, 2) << "auto-apply off must not reapply";
}

TEST(PllTimebaseDevice, ViewsScaleByFactorAndMultiplier)
{
    TestPll pll;
    pll.adcFactor = 4;
    pll.adcMultiplier = 2;
    pll.SetRate(50e6); // ADC clock 100 MHz, ADC rate 25 MHz, DAC rate 50 MHz
    EXPECT_EQ(pll.AdcRate(), 25e6);
    EXPECT_EQ(pll.DacRate(), 50e6);
    // The sides are compared by rate, not by clock: the ADC clock of 100 MHz is higher than the
    // DAC's 50 MHz, but its rate of 25 MHz is lower, so the DAC output is active.
    EXPECT_EQ(pll.ActiveOutput(), 3u);

    struct Row
    {
        Corvane::ITimebaseRate* view;
        double clock, actualClock, scaled, rate;
    };
    // For the ADC view the scaled clock is 100 MHz * 4 = 400 MHz, and the view's rate is 400 / 2 =
    // 200 MHz, a different figure from AdcRate(). The 1 Hz shortfall scales too, so the actual
    // scaled clock is 399,999,996 Hz.
    const Row rows[] = {
        {&pll.AdcView(), 100e6, 100e6 - 1, 400e6, 200e6},
        {&pll.DacView(), 50e6, 50e6 - 1, 50e6, 50e6},
        {&pll.SystemView(), 50e6, 50e6 - 1, 50e6, 50e6},
        {&pll, 50e6, 50e6 - 1, 50e6, 50e6},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.view->ClockFrequency(), row.clock);
        EXPECT_EQ(row.view->ActualClockFrequency(), row.actualClock);
        EXPECT_EQ(row.view->ScaledClockFrequency(), row.scaled);
        EXPECT_EQ(row.view->ActualScaledClockFrequency(), row.actualClock * row.scaled / row.clock);
        EXPECT_EQ(row.view->Rate(), row.rate);
    }
}

TEST(PllTimebaseDevice, ZeroFactorOrMultiplierNeverGivesInfOrNan)
{
    TestPll pll;
    pll.adcFactor = 0;
    pll.SetRate(10e6);
    EXPECT_EQ(pll.AdcRate(), 0.0) << "ADC rate must stay at its start value";
    pll.adcFactor = 1;
    pll.adcMultiplier = 0;
    pll.AdcView().SetRate(10e6);
    const double rates[] = {pll.AdcView().Rate(), pll.AdcView().ActualRate(), pll.Rate()};
    for (double r : rates)
        EXPECT_TRUE(std::isfinite(r));
}

// No mode is set before the first Update, which shows that a new PLL device starts in frequency
// mode.
TEST(PllTimebaseDevice, UpdateFollowsTheModeFlag)
{
    TestPll pll;
    pll.Update();
    pll.SetFrequencyMode(false);
    pll.Update();
    pll.Update();
    EXPECT_EQ(pll.frequencyPlans, 1);
    EXPECT_EQ(pll.dividerPlans, 2);
}

// A reference at 0 Hz (a source unprogrammed or silent) leaves nothing to plan from: every
// output reports 0 Hz, whatever the last plan made, until the reference runs again.
TEST(PllTimebaseDevice, AReferenceAt0HzReportsEveryOutputAt0Hz)
{
    for (const bool frequencyMode : {true, false}) {
        SCOPED_TRACE(frequencyMode);
        TestPll pll;
        pll.SetRate(100e6);
        ASSERT_EQ(pll.ActualRate(), 100e6 - 1);
        pll.SetFrequencyMode(frequencyMode);
        pll.SetInputFrequency(0, 0.0);
        // The 0 Hz reference must clear the 100e6 - 1 left by the earlier SetRate. The plan count
        // stays at that call's 1 in both modes, so the zeros come from the base class and not from
        // a plan.
        pll.Reapply();
        for (unsigned o = 0; o < 4; ++o)
            EXPECT_EQ(pll.ActualFrequency(o), 0.0) << o;
        EXPECT_EQ(pll.frequencyPlans, 1) << "planned only with the reference";
        EXPECT_EQ(pll.dividerPlans, 0);
        // The request outlives the outage, so no new SetRate is needed. Frequency mode is restored
        // because this subclass's divider plan sets no achieved frequencies.
        pll.SetFrequencyMode(true);
        pll.SetInputFrequency(0, 10e6);
        pll.Reapply();
        EXPECT_EQ(pll.ActualRate(), 100e6 - 1);
    }
}

TEST(PllTimebaseDevice, FindOutOfToleranceOutputSkipsUnusedOutputs)
{
    TestPll pll;
    pll.SetOutputFrequency(0, 10.0); // achieved 9: off by 1, but unused
    pll.SetOutputFrequency(2, 20.0);
    pll.SetOutputFrequency(3, 30.0);
    // Called directly to fill in the achieved values without a Reapply. Outputs 2 and 3 are then
    // both off by 1 Hz, and the search returns the lower index.
    pll.FrequencyModeUpdate();
    pll.SetOutputUsed(2, true);
    pll.SetOutputUsed(3, true);
    unsigned index = 0;
    EXPECT_FALSE(pll.FindOutOfToleranceOutput(1.5, &index));
    EXPECT_TRUE(pll.FindOutOfToleranceOutput(1.0, &index)) << "a difference equal to it counts";
    EXPECT_EQ(index, 2u);
}

// A mux whose outputs take the dividers 1 to 8.
class TestMux : public Corvane::MuxTimebaseDevice
{
public:
    TestMux() : MuxTimebaseDevice(2, 3) {}
    void SetDividerHdw(unsigned, std::uint32_t) override {}
    bool IsValidDivider(unsigned, std::uint32_t divider) override
    {
        return divider >= 1 && divider <= 8;
    }
    // Offers the two whole dividers around the ratio: 2.5 gives 2 and 3. Either may fall outside 1
    // to 8, so the caller has to check them with IsValidDivider.
    void FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper) override
    {
        lower = static_cast<std::uint32_t>(ratio);
        upper = lower + 1;
    }
    void ApplyOutputEnable(unsigned, bool) override {}
    void ApplyOutputSource(unsigned output, unsigned source) override
    {
        applied.push_back({output, source});
    }
    std::vector<std::pair<unsigned, unsigned>> applied;
};

TEST(MuxTimebaseDevice, FrequencyModeChoosesTheNearerDivider)
{
    struct Case
    {
        double input, request;
        std::uint32_t divider;
        double achieved;
    };
    const Case cases[] = {
        {100e6, 30e6, 3, 100e6 / 3}, // errors 3.33 and 5 MHz
        {100e6, 40e6, 3, 100e6 / 3}, // ratio 2.5: 40 MHz from 3 is nearer than 50 from 2
        {100e6, 26e6, 4, 25e6},
        {100e6, 10e6, 8, 12.5e6}, // 10 and 11 are refused: the divider stays as it was
        {0.0, 10e6, 8, 0.0},      // no input: no clock, nothing divided by 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        TestMux mux;
        // Mode 1 has to be set here, because a new mux starts in divider mode, unlike the PLL
        // device.
        mux.SetMode(1);
        // What an earlier plan made stays only where the new one keeps the divider.
        mux.SetInputFrequency(1, 100e6);
        mux.SetOutputSource(2, 1);
        mux.SetDivider(2, 8);
        mux.SetOutputFrequency(2, 12.5e6);
        // This first plan leaves divider 8 and 12.5 MHz behind. The refused case must keep that
        // divider, and the 0 Hz case must replace the old frequency with 0.
        mux.Update();
        mux.SetInputFrequency(1, c.input);
        mux.SetOutputFrequency(2, c.request);
        mux.Update();
        EXPECT_EQ(mux.Divider(2), c.divider);
        EXPECT_DOUBLE_EQ(mux.ActualFrequency(2), c.achieved);
        EXPECT_EQ(mux.ActualFrequency(0), 0.0) << "an output without request is skipped";
    }
}

// Output 0 takes input 1, so 60 MHz / 4 gives 15 MHz; using input 0 by mistake would give 25 MHz.
// Choosing the source reaches the hardware hook once, and Update does not repeat it.
TEST(MuxTimebaseDevice, DividerModeDividesTheSelectedInput)
{
    TestMux mux;
    mux.SetInputFrequency(0, 100e6);
    mux.SetInputFrequency(1, 60e6);
    mux.SetOutputSource(0, 1);
    mux.SetDivider(0, 4);
    mux.Update();
    EXPECT_EQ(mux.ActualFrequency(0), 15e6);
    EXPECT_EQ(mux.ActualFrequency(1), 0.0);
    EXPECT_EQ(mux.applied, (std::vector<std::pair<unsigned, unsigned>>{{0, 1}}));
    mux.SetInputFrequency(1, 0.0);
    mux.Update();
    EXPECT_EQ(mux.ActualFrequency(0), 0.0) << "a silent input makes no clock";
}

// The negative values separate truncation from rounding down, which would give -3 and -1. The last
// check accepts a negative zero, since it compares equal to 0.0.
TEST(TruncateTowardZero, DropsTheFraction)
{
    EXPECT_EQ(Corvane::TruncateTowardZero(-2.7), -2.0);
    EXPECT_EQ(Corvane::TruncateTowardZero(2.7), 2.0);
    EXPECT_EQ(Corvane::TruncateTowardZero(-0.5), 0.0);
}

} // namespace
