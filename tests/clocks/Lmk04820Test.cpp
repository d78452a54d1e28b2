/*
 * Checks the LMK04820 driver from divider arithmetic to the exact order of its register writes.
 * BoardLmk plays a carrier board by answering the driver's virtual hooks and counting their calls.
 * A requested rate is planned into a register image, and Initialize or Reapply resets the chip and
 * sends the image through the SPI engine model to the chip model. Tests compare three views of the
 * result: the driver's image and reported frequencies, the recorded chip writes, and the
 * frequencies and lock states the chip model works out. Initialize reads the chip back first, so
 * the chip's mask revision decides the VCO bands and has to be set before it runs.
 */
#include "clocks/lmk04820/Lmk04820.h"
#include "sim/chips/Lmk04820Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Corvane::Lmk04820;
using L = Corvane::Lmk04820Layout;
using Write = Sim::Lmk04820Model::Write;

const Corvane::Lmk04820RegisterIndexes kIndexes{0, 1};

// Counts lines, not occurrences, so tests can also require that a message is printed exactly once.
std::size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// An external clock board's LMK04820 as the carrier boards build it: operating mode 2, SYNC
// routed to the logic, feedback adjust on, zero-delay feedback from output 6, VCXO and PLL2
// phase-detector target 100 MHz. The converter clock is requested on outputs 0, 2, 3 and 5 to
// 12, a divided copy on output 4.
class BoardLmk : public Lmk04820
{
public:
    BoardLmk(Corvane::IAddressingSpace& space, double reference, unsigned active,
             std::int32_t mode = 2, std::int32_t routing = 1)
        : Lmk04820(space, kIndexes, mode, routing), m_reference(reference), m_active(active)
    {
        FeedbackAdjust = true;
        SetAutoApply(false);
        // Called in this body, where m_active is set and virtual calls reach the overrides below;
        // during the base constructor neither would hold.
        SelectActiveOutput();
    }

    unsigned AdcOutputIndex() override { return m_active; }
    unsigned DacOutputIndex() override { return m_active; }
    void SetAdcClock(double f) override
    {
        // Output 1 is missing from both requests. Output 4 gets a power-of-two fraction: 1 GHz
        // gives 250 MHz, 500 MHz also gives 250 MHz, and a rate below 400 MHz is passed on
        // undivided.
        for (unsigned o : {0u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u})
            SetOutputFrequency(o, f);
        SetOutputFrequency(4, f >= 1.6e9 ? f / 8 : f >= 8e8 ? f / 4 : f >= 4e8 ? f / 2 : f);
    }
    void SetDacClock(double) override {}
    bool UsesAdcClock() override { return true; }
    void OnInit() override
    {
        ++inits;
        // Initialize calls this hook, so a feedback choice or an input 0 frequency set by a test
        // beforehand is overwritten here. Tests that need other values set them after Initialize.
        FeedbackMux = 0;
        SetOperatingMode(OperatingMode());
        SetInputFrequency(0, m_reference);
        for (unsigned o = 0; o < 13; ++o) {
            SetOutputUsed(o, true);
            SetOutputFormat(o, 1, true, false);
        }
    }
    void OnReapply() override { ++reapplies; }
    double ReferenceFrequency() override { return m_reference; }
    double VcxoFrequency() override { return 100e6; }
    double TargetPdf2Frequency() override { return targetPdf2; }
    void OnAfterOutputSync() override { ++afterSyncs; }

    // A plain member so that a test can change the target between two plans, for instance to 0 to
    // have the plan refused.
    double targetPdf2 = 100e6;

    int inits = 0;
    int reapplies = 0;
    int afterSyncs = 0;

private:
    double m_reference;
    unsigned m_active;
};

// A board LMK04820 on a window of a simulated board with the chip model behind it.
class Lmk04820Test : public ::testing::Test
{
protected:
    // The revision goes into the chip model before the driver exists, and the active output is the
    // one whose requested frequency the plans serve, output 8 by default.
    explicit Lmk04820Test(std::uint8_t revision = 32, unsigned active = 8)
        : chip(Config(revision)), pll(window.Space(), 20e6, active)
    {
    }

    // Static because it runs while the chip member is still being built from its result.
    static Sim::Lmk04820Model::Config Config(std::uint8_t revision)
    {
        Sim::Lmk04820Model::Config config;
        config.maskRevision = revision;
        return config;
    }

    std::vector<std::uint32_t> WrittenAddresses()
    {
        std::vector<std::uint32_t> out;
        for (const auto& w : chip.Writes())
            out.push_back(w.address);
        return out;
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{4};
    Sim::Lmk04820Model chip;
    // Attached between chip and pll: the block needs the chip model, and the driver needs a window
    // that already has the block behind it.
    Sim::Lmk04820BlockModel& block = window.Attach<Sim::Lmk04820BlockModel>(chip);
    BoardLmk pll;
};

// --- planning ---

TEST_F(Lmk04820Test, VcoViewsClampToTheNearestBandEdge)
{
    struct Case
    {
        std::uint32_t revision;
        double f;
        double clamped;
        bool valid;
    };
    // Revision 99 allows 1840 to 1970 MHz and 2440 to 2505 MHz. In the gap the nearer edge wins:
    // 2200 is 230 from 1970 and 240 from 2440, so it becomes 1970, while 2210 becomes 2440.
    // Revision 36 adds the upper VCO behind a divider, which gives several lower bands; 365 to 385
    // MHz is 2920 to 3080 MHz divided by 8.
    const Case cases[] = {
        {99, 1e9, 1840e6, false},    {99, 1900e6, 1900e6, true},  {99, 2200e6, 1970e6, false},
        {99, 2210e6, 2440e6, false}, {99, 2505e6, 2505e6, true},  {99, 3e9, 2505e6, false},
        {32, 2700e6, 2630e6, false}, {32, 2800e6, 2920e6, false}, {36, 300e6, 365e6, false},
        {36, 400e6, 385e6, false},   {36, 1500e6, 1500e6, true},  {36, 1700e6, 1540e6, false},
        {36, 1800e6, 1930e6, false}, {36, 2075e6, 2075e6, true},  {36, 2500e6, 2075e6, false},
        {36, 760e6, 760e6, true}};
    for (const auto& c : cases) {
        // The revision is put into the image and the variant detected from there, so no chip
        // access is needed to switch bands.
        pll.SetImageWord(L::MaskRevision, c.revision);
        pll.DetectChipVariant();
        EXPECT_EQ(pll.Vco().ClampFrequency(c.f), c.clamped) << c.revision << " " << c.f;
        EXPECT_EQ(pll.Vco().IsValidFrequency(c.f), c.valid) << c.revision << " " << c.f;
    }
    // The loop ends on revision 36, so these are the outer edges of that variant.
    EXPECT_EQ(pll.Vco().MinFrequency(), 365e6);
    EXPECT_EQ(pll.Vco().MaxFrequency(), 2075e6);
}

TEST_F(Lmk04820Test, BackEndSearchPrefersTheLargestDividerWithAnExactPhaseDetector)
{
    pll.SetImageWord(L::MaskRevision, 0);
    pll.DetectChipVariant();
    pll.SetOutputFrequency(8, 245.76e6);
    std::vector<std::pair<double, std::uint32_t>> list;
    ASSERT_TRUE(pll.TuneMatchFound(list, 32, 1));
    // 245.76 MHz × 10 = 2457.6 MHz lies in the upper band and × 8 = 1966.08 MHz in the lower. × 9
    // = 2211.84 MHz falls in the gap between them and is left out. The larger divider comes first.
    EXPECT_EQ(list,
              (std::vector<std::pair<double, std::uint32_t>>{{2457.6e6, 10}, {1966.08e6, 8}}));

    double vco = 0, pdf = 100e6;
    std::uint32_t od = 0, r2 = 0, n2 = 0, n2Cal = 0, p = 0;
    // 2457.6 MHz is no whole multiple of 100 MHz, so the phase detector drops to 100 MHz / 1000 =
    // 100 kHz. The VCO is then 24576 times that, split into prescaler 2 and N2 12288.
    pll.CalculateBackEndPLL(100e6, vco, od, r2, n2, n2Cal, p, pdf);
    EXPECT_EQ(vco, 2457.6e6);
    EXPECT_EQ(od, 10u);
    EXPECT_EQ(pdf, 1e5);
    EXPECT_EQ(r2, 1000u);
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(n2, 12288u);
    EXPECT_EQ(n2Cal, 12288u);

    // No multiple of the request is a legal VCO frequency: clamped, divider 1.
    for (const auto& [request, clamped] : {std::pair{2200e6, 1970e6}, std::pair{2210e6, 2440e6}}) {
        pll.SetOutputFrequency(8, request);
        // The previous call returned its reduced 100 kHz through this variable, so the target has
        // to be restored before each call.
        pdf = 100e6;
        pll.CalculateBackEndPLL(100e6, vco, od, r2, n2, n2Cal, p, pdf);
        EXPECT_EQ(vco, clamped) << request;
        EXPECT_EQ(od, 1u) << request;
    }
}

TEST_F(Lmk04820Test, PlanningArithmetic)
{
    EXPECT_EQ(Lmk04820::RoundedRatio(5, 2), 2u) << "exactly one half rounds down";
    EXPECT_EQ(Lmk04820::RoundedRatio(5.1, 2), 3u);
    EXPECT_EQ(Lmk04820::RoundedRatio(1, 0), 0u) << "no number, no divider";

    struct Split
    {
        std::uint32_t n, p, n2;
    };
    // The product must make n where a prescaler divides it: 2950 = 2 × 1475, 21 = 3 × 7, 49 = 7 ×
    // 7. 2957 has no such factor, so it falls back to prescaler 2 and loses the remainder: 2 ×
    // 1478 = 2956.
    for (const Split c :
         {Split{2950, 2, 1475}, Split{2957, 2, 1478}, Split{21, 3, 7}, Split{49, 7, 7}}) {
        std::uint32_t p = 0, n2 = 0;
        pll.SplitPrescaler(c.n, p, n2);
        EXPECT_EQ(p, c.p) << c.n;
        EXPECT_EQ(n2, c.n2) << c.n;
    }

    struct Find
    {
        unsigned output;
        float ratio;
        std::uint32_t lower, upper;
    };
    // Even outputs use a device-clock divider of 1 to 32 and odd ones the SYSREF divider of 8 to
    // 8191, so the same call has different limits. A ratio outside them gives the limit twice: 40
    // on output 2 gives 32 and 32, and 5 on output 3 gives 8 and 8.
    for (const Find c : {Find{2, 3.4f, 3, 4}, Find{2, 0.5f, 1, 1}, Find{2, 40, 32, 32},
                         Find{2, 32.5f, 32, 32}, Find{3, 5, 8, 8}, Find{3, 9.5f, 9, 10},
                         Find{3, 9000, 8191, 8191}, Find{3, 8191.5f, 8191, 8191}}) {
        std::uint32_t lower = 0, upper = 0;
        pll.FindDividers(c.output, c.ratio, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.output << " " << c.ratio;
        EXPECT_EQ(upper, c.upper) << c.output << " " << c.ratio;
    }
    std::uint32_t lower = 0, upper = 0;
    // This static helper brackets within 1 to 1045 and knows nothing of the narrower limits of the
    // outputs.
    Lmk04820::NearestDividerPair(0.3, lower, upper);
    EXPECT_EQ(lower, 1u);
    EXPECT_EQ(upper, 1u);
    Lmk04820::NearestDividerPair(2000, lower, upper);
    EXPECT_EQ(upper, 1045u);
}

TEST_F(Lmk04820Test, FrontEndTakesTheFirstExactPhaseDetectorBelow40MHz)
{
    pll.SetRate(1e9);
    pll.Initialize();    // stores the VCXO frequency
    // Has to follow Initialize, whose OnInit hook sets the feedback choice back to 0.
    pll.FeedbackMux = 3; // the VCXO, 100 MHz, is the PLL1 feedback
    struct Case
    {
        double fin;
        std::uint32_t r, n1;
    };
    // R grows until the phase detector is at most 40 MHz and divides 100 MHz exactly. 50 MHz needs
    // R = 2, giving 25 MHz and N1 = 4. 30 MHz fails at R = 1 and 2, since 100 / 30 and 100 / 15
    // are not whole, and R = 3 gives 10 MHz and N1 = 10.
    for (const Case c :
         {Case{10e6, 1, 10}, Case{50e6, 2, 4}, Case{30e6, 3, 10}, Case{0.5e6, 1, 200}}) {
        pll.SetInputFrequency(0, c.fin);
        std::uint32_t r0 = 0, r1 = 0, r2 = 0, n1 = 0;
        pll.CalculateFrontEndPLL(r0, r1, r2, n1);
        // The R dividers of all three inputs get the same value, although the frequency of input 0
        // alone was changed.
        EXPECT_EQ(r0, c.r) << c.fin;
        EXPECT_EQ(r1, c.r) << c.fin;
        EXPECT_EQ(r2, c.r) << c.fin;
        EXPECT_EQ(n1, c.n1) << c.fin;
    }
}

// Rates the carrier board asks for, planned and written, and what the chip then makes.
TEST_F(Lmk04820Test, PlansLockTheChipAndAgreeWithIt)
{
    struct Case
    {
        double rate;
        double vco;
        std::uint32_t od, r2, n2, p, r, n1;
        double out6;
        bool pll1Locks;
    };
    // 1 GHz: VCO 3 GHz / 3; the 1 GHz feedback is halved (N1 50 -> 25) below 750 MHz.
    // 2.5 GHz: the feedback is divided by 5 (N1 125 -> 25). 245.76 MHz has no exact PDF1
    // from 20 MHz: R = 1, N1 = 245.76 / 20 truncated, and PLL1 cannot lock.
    const Case cases[] = {{1e9, 3e9, 3, 1, 15, 2, 1, 25, 5e8, true},
                          {500e6, 3e9, 6, 1, 15, 2, 1, 25, 5e8, true},
                          {245.76e6, 2457.6e6, 10, 1000, 12288, 2, 1, 12, 245.76e6, false},
                          {2.5e9, 2.5e9, 1, 1, 5, 5, 1, 25, 5e8, true}};
    for (const auto& c : cases) {
        pll.SetRate(c.rate);
        // The first rate goes through the full Initialize and the later ones through Reapply, so
        // each later plan has to replace one that is already running.
        if (pll.inits == 0)
            pll.Initialize();
        else
            pll.Reapply();
        EXPECT_EQ(pll.VcoFrequency(), c.vco) << c.rate;
        EXPECT_EQ(pll.Divider(8), c.od) << c.rate;
        EXPECT_EQ(pll.Pll2R(), c.r2) << c.rate;
        EXPECT_EQ(pll.Pll2N(), c.n2) << c.rate;
        EXPECT_EQ(pll.Pll2Prescaler(), c.p) << c.rate;
        EXPECT_EQ(chip.Pll2R(), c.r2) << c.rate;
        EXPECT_EQ(chip.Pll2N(), c.n2) << c.rate;
        EXPECT_EQ(chip.Pll2Prescaler(), c.p) << c.rate;
        EXPECT_EQ(chip.VcoFrequency(), c.vco) << c.rate;
        EXPECT_EQ(chip.OutputFrequency(8), c.rate) << c.rate;
        EXPECT_EQ(pll.ActualRate(), c.rate) << c.rate;
        for (unsigned o : {0u, 2u, 4u, 6u, 10u, 12u})
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << c.rate << " out " << o;
        EXPECT_TRUE(chip.Pll2Locked()) << c.rate;
        EXPECT_EQ(chip.ClkinR(0), c.r) << c.rate;
        EXPECT_EQ(chip.Pll1N(), c.n1) << c.rate;
        // Output 6 is the feedback output, so it carries the reduced feedback frequency and not
        // the requested rate: 500 MHz for a 1 GHz request.
        EXPECT_EQ(pll.ActualFrequency(6), c.out6) << c.rate;
        EXPECT_EQ(chip.Pll1Locked(), c.pll1Locks) << c.rate;
        // The driver reports lock only if PLL1 has it too: at 245.76 MHz PLL2 is locked, yet
        // IsLocked() must be false.
        EXPECT_EQ(pll.IsLocked(), c.pll1Locks) << c.rate;
    }
}

TEST_F(Lmk04820Test, FeedbackAdjustReducesPll1WhenN1HasNoFactor)
{
    TestSupport::TraceCapture capture;
    // 2.46 GHz feedback: N1 = 123 = 3 × 41; 3 leaves 820 MHz and 41 exceeds the divider,
    // so R doubles (10 MHz PDF1) and the feedback is divided by 2 × 3.
    pll.SetRate(2.46e9);
    pll.Initialize();
    const auto lines = capture.Bodies();
    EXPECT_EQ(Count(lines, "Could not totally factor N1. nominalF =  [3]"), 1u);
    EXPECT_EQ(Count(lines, "PDF reduction F2 =  [2]"), 1u);
    EXPECT_EQ(Count(lines, "New  F =  [6]"), 1u);
    EXPECT_EQ(chip.ClkinR(0), 2u);
    EXPECT_EQ(chip.ClkinR(2), 2u);
    // The loop balances at 10 MHz: 20 MHz / 2 on the reference side and 2460 MHz / 6 = 410 MHz,
    // divided by 41, on the feedback side.
    EXPECT_EQ(chip.Pll1N(), 41u);
    EXPECT_EQ(chip.OutputFrequency(6), 410e6);
    EXPECT_EQ(chip.OutputFrequency(8), 2.46e9);
    EXPECT_TRUE(chip.Pll1Locked());
    EXPECT_TRUE(pll.IsLocked());
}

TEST_F(Lmk04820Test, LmkWithVco1DividerPlansBelowVco0)
{
    // Set before Initialize, because the driver learns the variant from the read-back.
    chip.SetMaskRevision(36);
    pll.SetRate(760e6);
    pll.Initialize();
    EXPECT_EQ(pll.ChipVariant(), 2u);
    // 760 MHz × 2 = 1520 MHz lies in the band that the upper VCO reaches through its divider of 2,
    // so that VCO really runs at 3040 MHz. The figure reported here is the one after that divider.
    EXPECT_EQ(pll.VcoFrequency(), 1520e6);
    EXPECT_EQ(chip.Register(L::VcoMux) >> 5 & 3, 1) << "the divided VCO1";
    EXPECT_EQ(chip.Register(L::Vco1Divider) & 0x1F, 0) << "divider 2";
    // 1520 MHz is 15.2 times 100 MHz, so R2 = 10 lowers the phase detector to 10 MHz, of which it
    // is a whole multiple, 152.
    EXPECT_EQ(chip.Pll2R(), 10u);
    EXPECT_EQ(chip.OutputFrequency(8), 760e6);
    EXPECT_EQ(chip.OutputFrequency(6), 380e6) << "feedback halved below 750 MHz";
    EXPECT_TRUE(chip.Pll1Locked());
    EXPECT_TRUE(chip.Pll2Locked());
}

TEST_F(Lmk04820Test, TuningHandlerOverridesThePlanButMustNotBeQueued)
{
    // Records the proposed plan before changing N1, so the test can check both what the driver
    // offered and what it did with the answer.
    struct Listener
    {
        void OnTuning(Corvane::Lmk04820PllTuningEvent& event)
        {
            seen.assign({event.Clkin0R, event.Clkin1R, event.Clkin2R, event.N1, event.R2, event.N2,
                         event.N2Cal, event.N2Prescaler, event.OutputDivider,
                         event.FeedbackOutputDivider});
            event.N1 = 5;
        }
        std::vector<std::uint32_t> seen;
    } listener;
    pll.PllTuningHandler.SetSynchronization(1);
    // The handler answers by changing the event it is given by reference, and the driver uses
    // those values as soon as the call returns. A queued handler would answer too late, so
    // connecting one throws.
    EXPECT_THROW(pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning), std::logic_error);
    pll.PllTuningHandler.SetSynchronization(0);
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);

    TestSupport::TraceCapture capture;
    pll.SetRate(1e9);
    pll.Initialize();
    // In the order recorded above: the three input R dividers 1, N1 25, R2 1, N2 and its
    // calibration copy 15, prescaler 2, output divider 3 and feedback divider 2. These make 100
    // MHz × 2 × 15 = 3 GHz, and 3 GHz / 3 = 1 GHz.
    EXPECT_EQ(listener.seen, (std::vector<std::uint32_t>{1, 1, 1, 25, 1, 15, 15, 2, 3, 2}));
    const auto lines = capture.Bodies();
    const auto final = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Final Values") != std::string::npos;
    });
    ASSERT_NE(final, lines.end());
    // The log is cut at the "Final Values" line: the planned N1 of 25 must stand before it and the
    // handler's 5 after it.
    EXPECT_EQ(Count({final, lines.end()}, "Lmk04820::N1 =  [5]"), 1u);
    EXPECT_EQ(Count({lines.begin(), final}, "Lmk04820::N1 =  [25]"), 1u);
    EXPECT_EQ(Count(lines, "Pll Tuning Event"), 1u);
    EXPECT_EQ(pll.Pll1N(), 5u);
    EXPECT_EQ(chip.Pll1N(), 5u);
    // 500 MHz / 5 = 100 MHz on the feedback side cannot match the 20 MHz reference.
    EXPECT_FALSE(chip.Pll1Locked()) << "the handler's N1 does not fit the feedback";
}

TEST_F(Lmk04820Test, TuningHandlerZeroRIsRefused)
{
    struct Listener
    {
        void OnTuning(Corvane::Lmk04820PllTuningEvent& event) { event.R2 = 0; }
    } listener;
    pll.SetRate(1e9);
    pll.Initialize();
    // Connected only after 1 GHz has been planned, so that there are earlier PLL values for the
    // refusal to leave in place.
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);
    TestSupport::TraceCapture capture;
    pll.SetRate(500e6);
    pll.FrequencyModeUpdate();
    EXPECT_EQ(Count(capture.Bodies(), "a divider of 0 from the tuning event"), 1u);
    EXPECT_EQ(pll.Pll2R(), 1u) << "the previous PLL values stay";
    EXPECT_EQ(pll.Pll2N(), 15u);
    EXPECT_EQ(pll.Pll1N(), 25u);
}

TEST_F(Lmk04820Test, DividerModeDividesTheSelectedInput)
{
    // The simulated chip gets the real clock here and the driver is told the same frequency below;
    // both are needed for the two output figures to agree.
    chip.SetClockInput(1, 100e6);
    pll.SetRate(25e6);
    pll.SetFrequencyMode(false);
    pll.Initialize();
    pll.SelectReferenceSource(1);
    pll.SetInputFrequency(1, 100e6);
    pll.ExternalClockModeFlag = 1;
    pll.SetExternalClockMode(true);
    pll.Reapply();
    // No PLL takes part: the 100 MHz input divided by 4 gives the requested 25 MHz directly.
    EXPECT_EQ(pll.Divider(8), 4u);
    EXPECT_EQ(pll.ActualRate(), 25e6);
    EXPECT_EQ(chip.OutputFrequency(8), 25e6);
    EXPECT_EQ(chip.Register(L::PowerDown) & 0xF0, 0xF0) << "PLLs and VCO powered down";
    EXPECT_FALSE(pll.IsLocked());
}

TEST_F(Lmk04820Test, NoPlanWithoutInputOrRequest)
{
    pll.Initialize(); // no rate: nothing planned, N keeps the chip's reset value
    const std::uint32_t n = chip.Pll2N();
    EXPECT_EQ(pll.Pll2N(), n);
    pll.SetRate(1e9);
    // Done after Initialize, because its OnInit hook would set input 0 back to 20 MHz. With the
    // input at 0, both the PLL update and the divider update must leave N2 and the output figures
    // alone.
    pll.SetInputFrequency(0, 0);
    pll.FrequencyModeUpdate();
    pll.DividerModeUpdate();
    EXPECT_EQ(pll.Pll2N(), n);
    EXPECT_EQ(pll.ActualFrequency(8), 0.0);
}

// An external VCXO covering 10 to 810 MHz that records the frequencies it accepts. With taken set
// to false it ignores a request and reports that, which lets a test play a failed tuning.
class RecordingVcxo : public Corvane::RangedVcxoControl
{
public:
    RecordingVcxo() : RangedVcxoControl(10e6, 810e6) {}
    void SetVcoFrequency(double hz) override
    {
        if (taken)
            tuned.push_back(hz);
    }
    bool LastTuningTaken() override { return taken; }
    std::vector<double> tuned;
    bool taken = true;
};

TEST_F(Lmk04820Test, ExternalVcxoIsTunedToTheFirstSubMultipleUnder500MHz)
{
    RecordingVcxo vcxo;
    pll.SetExternalVcxo(&vcxo);
    EXPECT_TRUE(pll.HasExternalVcxo());
    pll.SetRate(1e9);
    pll.Initialize();
    // 1 GHz itself is above the 500 MHz limit and 1 GHz / 2 just meets it, so the limit is
    // inclusive.
    EXPECT_EQ(vcxo.tuned.front(), 500e6);
    EXPECT_EQ(pll.StoredVcxoFrequency(), 500e6);
    pll.SetRate(5e6); // n = 0: the VCXO keeps its frequency
    pll.UpdateExternalVcxo();
    EXPECT_EQ(vcxo.tuned.back(), 500e6);
    // A VCXO that could not be tuned stays PLL2's reference at its earlier frequency.
    vcxo.taken = false;
    pll.SetRate(8e8);
    pll.UpdateExternalVcxo();
    // 800 MHz would have given a new VCXO frequency, but the tuning was not taken. Storing it
    // anyway would have PLL2 planned from a reference that does not exist.
    EXPECT_EQ(pll.StoredVcxoFrequency(), 500e6);
    // The driver keeps a plain pointer and, as a fixture member, outlives the local VCXO, so the
    // VCXO is detached before it goes out of scope.
    pll.SetExternalVcxo(nullptr);
    EXPECT_FALSE(pll.HasExternalVcxo());
}

TEST_F(Lmk04820Test, OutputsAboveTheirLimitAndFollowers)
{
    pll.SetRate(1e9);
    pll.Initialize();
    TestSupport::TraceCapture capture;
    // Set after Initialize, so the Reapply below has to apply the new limit to a plan that was
    // already within the old one.
    pll.MaxOutputFrequency[2] = 4e8f;
    pll.DisableSysrefOutput(5);
    pll.Reapply();
    EXPECT_EQ(Count(capture.Bodies(), "Out of Frequency Limit Range"), 2u);
    // 3000 / 400 = 7.5. Rounding down to 7 would give about 429 MHz, above the limit, so the
    // divider goes up to 8 and the output to 375 MHz.
    EXPECT_EQ(pll.Divider(2), 8u) << "3 GHz / 400 MHz rounded up";
    EXPECT_EQ(pll.ActualFrequency(2), 375e6);
    EXPECT_EQ(chip.OutputFrequency(2), 375e6);
    // With its SYSREF output disabled, output 5 reports the divider and frequency of output 4, its
    // partner in the pair, while the chip itself makes nothing on output 5.
    EXPECT_EQ(pll.Divider(5), pll.Divider(4));
    EXPECT_EQ(pll.ActualFrequency(5), pll.ActualFrequency(4));
    EXPECT_EQ(chip.OutputFrequency(5), 0.0) << "SYSREF output powered down";
    // Odd outputs share one SYSREF divider: it holds the highest odd output's.
    EXPECT_EQ(pll.SysrefDivider(), pll.Divider(11));
    // The SYSREF divider cannot go below 8, so with a 3 GHz VCO an odd output reaches at most 375
    // MHz, whatever rate was requested.
    EXPECT_EQ(pll.SysrefFrequency(), 3e9 / pll.Divider(11));
    EXPECT_EQ(Count(capture.Bodies(), "SysRef Freq Acutal = "), 2u);
}

// --- register programming ---

TEST_F(Lmk04820Test, InitializeReadsBackAndAppliesTheDefaults)
{
    pll.SetRate(1e9);
    pll.Initialize();
    std::size_t reads = 0;
    // The engine keeps the command words it was sent, and the read bit in a word tells a read from
    // a write.
    for (std::uint32_t word : block.Engine().Commands())
        reads += (word >> L::ReadBit) & 1;
    EXPECT_EQ(reads, 1u + 132u + 1u) << "soft reset, read-back, final dummy read";
    EXPECT_EQ(pll.MaskRevision(), 32u);
    EXPECT_EQ(pll.ProductId(), 0x5C21u);
    EXPECT_EQ(pll.VendorId(), 0x3A7Eu);
    EXPECT_EQ(pll.ChipVariant(), 1u);
    EXPECT_EQ(pll.ImageWord(L::FixedAfterReadBack), 0x7Fu);
    EXPECT_EQ(pll.ImageWord(L::FixedA), 0xAAu);
    EXPECT_EQ(pll.ImageWord(L::FixedB), 0x02u);
    EXPECT_EQ(pll.ImageWord(L::Pll1Window) & 0xF, 15u);
    EXPECT_EQ(pll.ImageWord(L::Pll2Window) >> 5 & 3, 2u);
    EXPECT_EQ(pll.ImageWord(L::Pll2Control) & 3, 0u) << "no doubler, no crystal";
    EXPECT_EQ(pll.ImageWord(L::VcoMux) & 0xF, 0u) << "OSCout off";
    for (unsigned p = 0; p < 7; ++p) {
        const std::uint32_t powerDown = pll.ImageWord(L::PairRegister(L::PairPowerDown, p));
        // The mask picks the bits Initialize is responsible for; the other power-down bits of the
        // pair may hold anything.
        EXPECT_EQ(powerDown & 0x89, 0x80u) << "pair " << p;
        EXPECT_EQ(pll.ImageWord(L::PairRegister(L::PairSysrefControl, p)) & 0x20, 0x20u) << p;
    }
    EXPECT_EQ(pll.ImageWord(L::VariantA), 21u);
    EXPECT_EQ(pll.ImageWord(L::VariantB), 51u);
    EXPECT_EQ(chip.SoftResets(), 1);
    EXPECT_EQ(pll.inits, 1);
    EXPECT_EQ(pll.afterSyncs, 1);
    EXPECT_TRUE(pll.Synced());
}

TEST_F(Lmk04820Test, MaskRevisionChoosesTheVariant)
{
    struct Case
    {
        std::uint8_t revision;
        std::uint32_t variant, a, b;
        double minimum;
    };
    // Revisions 32 and 36 have variants of their own, and others such as 0 and 33 fall back to
    // variant 0. The minimum is found by clamping 0 Hz, which lands on the lowest band edge of the
    // variant.
    for (const Case c : {Case{32, 1, 21, 51, 2370e6}, Case{36, 2, 21, 51, 365e6},
                         Case{0, 0, 24, 119, 1840e6}, Case{33, 0, 24, 119, 1840e6}}) {
        chip.SetMaskRevision(c.revision);
        pll.Initialize();
        EXPECT_EQ(pll.ChipVariant(), c.variant) << int(c.revision);
        EXPECT_EQ(chip.Register(L::VariantA), c.a) << int(c.revision);
        EXPECT_EQ(chip.Register(L::VariantB), c.b) << int(c.revision);
        EXPECT_EQ(pll.Vco().ClampFrequency(0), c.minimum) << int(c.revision);
    }
}

TEST_F(Lmk04820Test, WriteDataRegistersInTheFixedOrder)
{
    // Both revisions are run because 36 has one register more, 0x174, which must not be written on
    // the other.
    for (std::uint8_t revision : {32, 36}) {
        chip.SetMaskRevision(revision);
        pll.SetRate(1e9);
        pll.Initialize();
        chip.ClearWrites();
        pll.WriteDataRegisters();
        const auto order = WrittenAddresses();
        std::vector<std::uint32_t> expected = {0x002};
        // One address in eight is skipped within the seven output pairs: 0x102, 0x10A and so on up
        // to 0x132. Past 0x132 the pattern no longer applies, so 0x13A is written. That leaves 102
        // - 7 = 95 addresses from this range.
        for (std::uint32_t a = 0x100; a <= 0x165; ++a)
            if (a > 0x132 || (a - 0x100) % 8 != 2)
                expected.push_back(a);
        expected.insert(expected.end(), {0x171, 0x172});
        if (revision == 36)
            expected.push_back(0x174);
        expected.insert(expected.end(), {0x17C, 0x17D});
        // These nine addresses would follow 0x165 in numeric order but are written after 0x171 to
        // 0x17D, so the sequence must not be replaced by a sorted loop.
        for (std::uint32_t a = 0x166; a <= 0x16E; ++a)
            expected.push_back(a);
        expected.push_back(0x173);
        EXPECT_EQ(order, expected) << int(revision);
        // 1 + 95 + 2 + 2 + 9 + 1 = 110, and one more for 0x174.
        EXPECT_EQ(order.size(), revision == 36 ? 111u : 110u);
        for (const auto& w : chip.Writes())
            EXPECT_EQ(w.data, pll.ImageWord(w.address) & 0xFF) << std::hex << w.address;
    }
}

TEST_F(Lmk04820Test, SpiWordsAndTheirTimeouts)
{
    TestSupport::TraceCapture capture;
    pll.WriteRegister(0x147, 0x1A);
    // Data sits from bit 16 up and the address in the low bits, so 0x1A for 0x147 becomes
    // 0x1A0147. A read sets bit 15 as well: 0x8006 for address 0x006.
    EXPECT_EQ(window.Writes(1).back(), 0x1A0147u);
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820::Port[0x147]=0x1a"), 1u);
    EXPECT_EQ(pll.ReadRegister(0x006), 32u);
    EXPECT_EQ(window.Writes(1).back(), 0x1A8006u) << "read bit; data keeps its last value";

    block.SetNeverReady(true);
    window.ClearAccesses();
    std::int64_t before = clock.SleptNs();
    pll.WriteRegister(0x147, 0);
    // The wait for a ready engine gives up after 10 ms; the same bound holds for the wait for
    // valid data further down.
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    EXPECT_TRUE(window.Writes(1).empty()) << "the write is dropped";
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820 PLL SPI ready WR timeout error!"), 1u);
    EXPECT_EQ(pll.ReadRegister(0x006), 0u);
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820 PLL SPI ready RD timeout error!"), 1u);

    block.SetNeverReady(false);
    block.SetNeverValid(true);
    before = clock.SleptNs();
    // A failed read returns 0, which a register could also hold, so the value alone does not show
    // the failure; the log line does.
    EXPECT_EQ(pll.ReadRegister(0x006), 0u);
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820 PLL SPI Data Valid RD timeout error!"), 1u);

    // A chip that never answers is not programmed from the zeros of its timed-out reads.
    const std::size_t writes = chip.Writes().size();
    pll.SetRate(1e9);
    pll.Initialize();
    EXPECT_FALSE(pll.ImageRead());
    EXPECT_EQ(chip.Writes().size(), writes) << "nothing written";
    // Zeros taken as a read-back would mean mask revision 0, whose variant puts 119 in this
    // register. Any other value shows that the driver did not go on with them.
    EXPECT_NE(chip.Register(L::VariantB), 119u);
    EXPECT_EQ(pll.ActualFrequency(8), 0.0);
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820 not programmed: the chip could not be read"), 1u);
}

// Each case on a fresh driver: an image of zeros but for the preset words.
TEST_F(Lmk04820Test, FieldSetters)
{
    using Preset = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case
    {
        const char* name;
        Preset preset;
        std::function<void(Lmk04820&)> set;
        std::uint32_t address;
        std::uint32_t word;
    };
    // A divider of 32 is stored as 0, and 33 or a device divider for an odd output leaves the
    // register alone. Charge-pump currents go in steps of 100 from 50: 150 gives 1 and 1550 gives
    // 15. SYSREF dividers are held to 8 to 8191, so 5 becomes 8 and 10000 puts 0x1F in the high
    // byte. One call may touch several registers, so some calls appear more than once with
    // different addresses.
    const Case cases[] = {
        {"divider 1", {}, [](Lmk04820& l) { l.SetDeviceClockDivider(4, 1); }, 0x110, 1},
        {"divider 1 bypass", {}, [](Lmk04820& l) { l.SetDeviceClockDivider(4, 1); }, 0x113, 2},
        {"divider 32", {}, [](Lmk04820& l) { l.SetDeviceClockDivider(4, 32); }, 0x110, 0},
        {"divider 32 delay", {}, [](Lmk04820& l) { l.SetDeviceClockDivider(4, 32); }, 0x113, 3},
        {"divider 32 no delay",
         {{0x116, 0x10}},
         [](Lmk04820& l) { l.SetDeviceClockDivider(4, 32); },
         0x113,
         0},
        {"divider 33",
         {{0x110, 0x55}},
         [](Lmk04820& l) { l.SetDeviceClockDivider(4, 33); },
         0x110,
         0x55},
        {"odd divider",
         {{0x110, 0x55}},
         [](Lmk04820& l) { l.SetDeviceClockDivider(5, 4); },
         0x110,
         0x55},
        {"oscin 63", {}, [](Lmk04820& l) { l.SetOscinFrequencyRange(63); }, 0x162, 0},
        {"oscin 63.5", {}, [](Lmk04820& l) { l.SetOscinFrequencyRange(63.5); }, 0x162, 1 << 2},
        {"oscin 255", {}, [](Lmk04820& l) { l.SetOscinFrequencyRange(255); }, 0x162, 2 << 2},
        {"oscin 255.1", {}, [](Lmk04820& l) { l.SetOscinFrequencyRange(255.1); }, 0x162, 4 << 2},
        {"cp 1550", {}, [](Lmk04820& l) { l.SetPll1ChargePumpCurrent(1550); }, 0x15B, 15},
        {"cp 150", {}, [](Lmk04820& l) { l.SetPll1ChargePumpCurrent(150); }, 0x15B, 1},
        {"cp 49", {}, [](Lmk04820& l) { l.SetPll1ChargePumpCurrent(49); }, 0x15B, 0},
        {"window 19.7", {}, [](Lmk04820& l) { l.SetPll1WindowSize(19.7e6); }, 0x15B, 3 << 6},
        {"count 8192", {}, [](Lmk04820& l) { l.SetPll1WindowSize(19.7e6); }, 0x15C, 0x20},
        {"window 20", {}, [](Lmk04820& l) { l.SetPll1WindowSize(20e6); }, 0x15B, 2 << 6},
        {"count 4096", {}, [](Lmk04820& l) { l.SetPll1WindowSize(20e6); }, 0x15C, 0x10},
        {"window 100", {}, [](Lmk04820& l) { l.SetPll1WindowSize(100e6); }, 0x15B, 0},
        {"count 1024", {}, [](Lmk04820& l) { l.SetPll1WindowSize(100e6); }, 0x15C, 0x04},
        {"sysref div 5", {}, [](Lmk04820& l) { l.SetSysrefDivider(5); }, 0x13B, 8},
        {"sysref div 10000", {}, [](Lmk04820& l) { l.SetSysrefDivider(10000); }, 0x13A, 0x1F},
        {"sysref delay", {}, [](Lmk04820& l) { l.SetSysrefDivider(10000); }, 0x13D, 0xFF},
        {"format 3 off", {}, [](Lmk04820& l) { l.SetOutputFormat(3, 0, true, false); }, 0x10E, 1},
        {"format 3 on",
         {{0x10E, 1}},
         [](Lmk04820& l) { l.SetOutputFormat(3, 2, true, false); },
         0x10E,
         0},
        {"format 3 field",
         {},
         [](Lmk04820& l) { l.SetOutputFormat(3, 2, true, false); },
         0x10F,
         0x20},
        {"format 14", {}, [](Lmk04820& l) { l.SetOutputFormat(14, 5, true, false); }, 0x13F, 0},
        {"polarity 13", {}, [](Lmk04820& l) { l.SetOutputPolarity(13, true); }, 0x137, 0x80},
        {"pair 7", {}, [](Lmk04820& l) { l.SetOutputPairPowerDown(7, true); }, 0x13E, 0},
        {"delay counts", {}, [](Lmk04820& l) { l.SetDigitalDelayCounts(1, 1, 16); }, 0x109, 0x20},
        {"sysref delay code",
         {},
         [](Lmk04820& l) { l.SetSysrefDigitalDelayCode(1, 12); },
         0x104,
         10 << 1},
        {"half step odd", {}, [](Lmk04820& l) { l.SetHalfStep(1, true); }, 0x104, 1},
        {"reference 7", {}, [](Lmk04820& l) { l.SelectReferenceSource(7); }, 0x147, 0x0A},
        {"reference 2", {}, [](Lmk04820& l) { l.SelectReferenceSource(2); }, 0x147, 0x2A},
        {"input type 2",
         {{0x146, 0x1C}},
         [](Lmk04820& l) { l.SetClockInputType(2, false); },
         0x146,
         0x18},
        {"input enable 1",
         {{0x146, 0x18}},
         [](Lmk04820& l) { l.SetClockInputEnable(1, false); },
         0x146,
         0x08},
        {"prescaler 3", {}, [](Lmk04820& l) { l.SetPll2Prescaler(3); }, 0x162, 0x60},
        {"vco1 divider 7", {}, [](Lmk04820& l) { l.SetVco1Divider(7); }, 0x174, 27},
        {"vco power-down", {}, [](Lmk04820& l) { l.SetVcoPowerDown(true, false); }, 0x140, 0x20},
        {"mode 0", {{0x13F, 0x1F}}, [](Lmk04820& l) { l.SetOperatingMode(0); }, 0x13F, 0x06},
        {"mode 1", {}, [](Lmk04820& l) { l.SetOperatingMode(1); }, 0x13F, 0x13},
        {"mode 2", {}, [](Lmk04820& l) { l.SetOperatingMode(2); }, 0x13F, 0x0B},
        {"mode 2 oscin", {{0x140, 0x10}}, [](Lmk04820& l) { l.SetOperatingMode(2); }, 0x140, 0},
        {"mode 3", {{0x13F, 0x1F}}, [](Lmk04820& l) { l.SetOperatingMode(3); }, 0x13F, 0x1F},
        {"external clock", {}, [](Lmk04820& l) { l.SetExternalClockMode(true); }, 0x140, 0xF0},
        {"external vco mux", {}, [](Lmk04820& l) { l.SetExternalClockMode(true); }, 0x138, 0x40},
        {"external clkin1",
         {{0x147, 0x0C}},
         [](Lmk04820& l) { l.SetExternalClockMode(true); },
         0x147,
         0},
        {"internal clock",
         {{0x140, 0xF0}},
         [](Lmk04820& l) { l.SetExternalClockMode(false); },
         0x140,
         0},
        {"internal mode", {}, [](Lmk04820& l) { l.SetExternalClockMode(false); }, 0x13F, 0x0B},
        {"sync disable 8", {}, [](Lmk04820& l) { l.SetSyncDisable(8, true, false); }, 0x145, 0},
    };
    for (const auto& c : cases) {
        // Built anew for each case so that bits set by one setter cannot leak into the word
        // expected from the next.
        BoardLmk board(window.Space(), 20e6, 8);
        for (const auto& [address, word] : c.preset)
            board.SetImageWord(address, word);
        c.set(board);
        EXPECT_EQ(board.ImageWord(c.address), c.word) << c.name;
    }
    EXPECT_TRUE(chip.Writes().empty()) << "setters without a write flag touch only the image";
    EXPECT_EQ(Lmk04820::SysrefDigitalDelayCode(1), 0u);
    // The code is one less than the delay and stops at 10, so 11 gives 10 and the table's 12 gives
    // 10 as well.
    EXPECT_EQ(Lmk04820::SysrefDigitalDelayCode(11), 10u);
    // The code keeps the low five bits, which is why 32 becomes 0 and 33 would look like 1. The
    // range has to be checked before coding, as the "divider 33" case shows.
    EXPECT_EQ(Lmk04820::DeviceClockDividerCode(33), 1u);
    EXPECT_EQ(Lmk04820::DigitalDelayCountCode(15), 15u);
}

TEST_F(Lmk04820Test, SplitValuesRoundTripAndMaskTheirWidth)
{
    struct Case
    {
        std::function<void(Lmk04820&, std::uint32_t)> set;
        std::function<std::uint32_t(Lmk04820&)> get;
        std::uint32_t value, expected;
    };
    // Values too wide for their field lose the upper bits: 0x4001 in 14 bits becomes 1, 4097 in 12
    // bits becomes 1, and 0x7ABCD in 18 bits becomes 0x3ABCD. The prescaler differs: it is
    // limited, so 9 becomes 8.
    const Case cases[] = {
        {[](Lmk04820& l, std::uint32_t v) { l.SetClkinR(1, v); },
         [](Lmk04820& l) { return l.ClkinR(1); }, 300, 300},
        {[](Lmk04820& l, std::uint32_t v) { l.SetClkinR(2, v); },
         [](Lmk04820& l) { return l.ClkinR(2); }, 0x4001, 1},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll1N(v); }, [](Lmk04820& l) { return l.Pll1N(); },
         16383, 16383},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2R(v); }, [](Lmk04820& l) { return l.Pll2R(); },
         4095, 4095},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2R(v); }, [](Lmk04820& l) { return l.Pll2R(); },
         4097, 1},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2N(v); }, [](Lmk04820& l) { return l.Pll2N(); },
         0x2ABCD, 0x2ABCD},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2NCal(v); },
         [](Lmk04820& l) { return l.Pll2NCal(); }, 0x7ABCD, 0x3ABCD},
        {[](Lmk04820& l, std::uint32_t v) { l.SetSysrefDivider(v); },
         [](Lmk04820& l) { return l.SysrefDivider(); }, 5000, 5000},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2Prescaler(v); },
         [](Lmk04820& l) { return l.Pll2Prescaler(); }, 8, 8},
        {[](Lmk04820& l, std::uint32_t v) { l.SetPll2Prescaler(v); },
         [](Lmk04820& l) { return l.Pll2Prescaler(); }, 9, 8},
    };
    for (const auto& c : cases) {
        c.set(pll, c.value);
        EXPECT_EQ(c.get(pll), c.expected) << c.value;
    }
    pll.SetRate(1e9);
    pll.Initialize();
    pll.SetPll2N(0x2ABCD);
    pll.WriteDataRegisters();
    // The value is spread over three registers as 0x02, 0xAB and 0xCD. The getter undoes the
    // setter's own split, so the chip model is asked too, in case both had the same wrong order.
    EXPECT_EQ(chip.Pll2N(), 0x2ABCDu) << "the chip joins the three registers alike";
}

TEST_F(Lmk04820Test, PulsorSyncSequence)
{
    pll.SetRate(1e9);
    pll.Initialize();
    // Marks output 2 as one to be switched off during the sync: the low three bits of 0x10F are
    // cleared by the first write and restored by the last.
    pll.SyncSwitched[2] = 1;
    chip.ClearWrites();
    const int bursts = chip.PulserBursts();
    const std::int64_t before = clock.SleptNs();
    pll.PulsorSync();
    EXPECT_EQ(clock.SleptNs() - before, 100'000'000);
    // Read after the sequence, which is valid only because the sequence ends by restoring the
    // format; the last expected entry checks just that.
    const std::uint8_t format2 = chip.Register(0x10F);
    // Order and repetition both count. Bit 7 of 0x143 is raised and dropped again before 0x144 is
    // opened for the burst, and 0x144 goes back to 0xFF before the mode registers are changed
    // again. The upper half of 0x140 is kept throughout.
    const std::vector<Write> expected = {
        {0x10F, static_cast<std::uint8_t>(format2 & 0xF8)},
        {0x139, 0x02},
        {0x140, static_cast<std::uint8_t>(pll.ImageWord(0x140) & 0xF0)},
        {0x143, 0x93},
        {0x143, 0x13},
        {0x144, 0x80},
        {0x13E, 0x01},
        {0x144, 0xFF},
        {0x139, 0x00},
        {0x143, 0x11},
        {0x140, static_cast<std::uint8_t>((pll.ImageWord(0x140) & 0xF0) | 0x07)},
        {0x10F, format2},
    };
    EXPECT_EQ(chip.Writes(), expected);
    EXPECT_EQ(chip.PulserBursts(), bursts + 1);
}

TEST_F(Lmk04820Test, SystemRefSyncSequence)
{
    // Set before Initialize so that the mode is already in force when the sequence is recorded.
    pll.SysrefMode = 1;
    pll.SetRate(1e9);
    pll.Initialize();
    chip.ClearWrites();
    const int edges = chip.SyncEdges();
    pll.SystemRefSync();
    const std::uint8_t pd = static_cast<std::uint8_t>(pll.ImageWord(0x140));
    // Bit 7 of 0x143 is pulsed first. Bit 5 is then raised and dropped while 0x144 is 0x00, which
    // makes the single SYNC edge counted below. The final write to 0x139 comes after 0x144 is back
    // at 0xFF.
    const std::vector<Write> expected = {
        {0x139, 0x00}, {0x140, pd},   {0x143, 0x91}, {0x143, 0x11}, {0x144, 0x00},
        {0x143, 0x31}, {0x143, 0x11}, {0x144, 0xFF}, {0x139, 0x03},
    };
    EXPECT_EQ(chip.Writes(), expected);
    EXPECT_EQ(pd & 0x0F, 0x01) << "SYSREF powered, pulser off";
    EXPECT_EQ(chip.SyncEdges(), edges + 1);
}

TEST_F(Lmk04820Test, PulsorModeIsSavedAndRestored)
{
    pll.SetRate(1e9);
    pll.Initialize();
    // Entering the mode changes these three registers, so their words are noted first. Leaving
    // must write exactly these back, in the same order and with nothing else.
    const std::uint32_t saved[] = {pll.ImageWord(0x139), pll.ImageWord(0x140),
                                   pll.ImageWord(0x143)};
    pll.EnablePulsorMode();
    EXPECT_EQ(chip.Register(0x139) & 3, 2);
    EXPECT_EQ(chip.Register(0x143) & 0x13, 0x13);
    chip.ClearWrites();
    pll.ExitPulsorMode();
    EXPECT_EQ(chip.Writes(), (std::vector<Write>{{0x139, std::uint8_t(saved[0])},
                                                 {0x140, std::uint8_t(saved[1])},
                                                 {0x143, std::uint8_t(saved[2])}}));
}

TEST_F(Lmk04820Test, TriggerSyncRoutings)
{
    struct Case
    {
        std::int32_t routing;
        std::vector<Write> writes;
        std::uint32_t image139, image147;
        const char* line;
    };
    // Routing 1 sends SYNC to the logic, 2 uses the low-latency path and 0 writes nothing at all.
    const Case cases[] = {
        {1, {{0x143, 0x11}, {0x147, 0x0A}}, 0x00, 0x0A, "...Sync routed to Logic"},
        {2, {{0x139, 0x04}, {0x143, 0x10}, {0x147, 0x08}}, 0x00, 0x0A, "...Low Latency Sync"},
        {0, {}, 0x00, 0x0A, "...Sync unused, so skip"},
    };
    for (const auto& c : cases) {
        BoardLmk board(window.Space(), 20e6, 8, 2, c.routing);
        // The read-back comes first because it fills the whole image; the known words below would
        // be lost if they were set before it.
        ASSERT_TRUE(board.ReadBackRegisters());
        board.SetImageWord(0x139, 0x00);
        board.SetImageWord(0x143, 0x10);
        board.SetImageWord(0x147, 0x08);
        TestSupport::TraceCapture capture;
        chip.ClearWrites();
        board.TriggerSyncSetup();
        EXPECT_EQ(chip.Writes(), c.writes) << c.routing;
        // Routing 2 sends 0x04 to the chip while the image keeps 0x00, so that write goes past the
        // image and a later full write of the registers would undo it.
        EXPECT_EQ(board.ImageWord(0x139), c.image139) << c.routing;
        EXPECT_EQ(board.ImageWord(0x147) & 0x03, c.routing == 0 ? 0u : 2u) << c.routing;
        EXPECT_EQ(Count(capture.Bodies(), c.line), 1u) << c.routing;
    }
}

TEST_F(Lmk04820Test, ReferenceSelectionFollowsTheExternalClockFlag)
{
    pll.SetImageWord(0x147, 0);
    pll.SelectReferenceSource(1);
    EXPECT_EQ(pll.SelectedReference(), 1);
    EXPECT_EQ(pll.ReferenceSource(), 1);
    // The input number sits from bit 4 and the two lower fields hold the routing of CLKin1 and
    // CLKin0. With the external clock flag set, the CLKin1 field alone changes, so 0x1A becomes
    // 0x12.
    EXPECT_EQ(pll.ImageWord(0x147), 0x1Au) << "input 1, CLKin1 to PLL1, CLKin0 to PLL1";
    pll.ExternalClockModeFlag = 1;
    pll.SelectReferenceSource(1);
    EXPECT_EQ(pll.ImageWord(0x147), 0x12u) << "CLKin1 to the external clock path";
    // An input number out of range selects input 0, both in the reported source and in the field.
    pll.SelectReferenceSource(7);
    EXPECT_EQ(pll.ReferenceSource(), 0);
    EXPECT_EQ(pll.ImageWord(0x147) >> 4 & 7, 0u);
    EXPECT_TRUE(chip.Writes().empty()) << "image only";
}

TEST_F(Lmk04820Test, EnablingRunsInitializeAndReapplyOnce)
{
    pll.SetRate(1e9);
    std::int64_t before = clock.SleptNs();
    // The second argument defers the programming: the enable bit is set in the image and the 10 ms
    // wait is kept, but neither Initialize nor Reapply runs.
    pll.SetEnabled(true, true);
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    EXPECT_EQ(pll.ChipEnableWord() & 1, 1u);
    EXPECT_TRUE(chip.Writes().empty()) << "deferred: image only";
    EXPECT_EQ(pll.inits, 0);

    pll.SetEnabled(false, false);
    EXPECT_EQ(chip.Writes(), (std::vector<Write>{{0x002, 0x00}})) << "disabling writes at once";
    EXPECT_EQ(pll.ChipEnableWord() & 1, 0u);

    pll.SetEnabled(true, false);
    EXPECT_EQ(pll.inits, 1);
    EXPECT_EQ(pll.reapplies, 1);
    // Initialize and Reapply each reset the chip, which makes two.
    EXPECT_EQ(chip.SoftResets(), 2);
    EXPECT_TRUE(pll.IsLocked());
    pll.SetEnabled(true, false);
    EXPECT_EQ(pll.inits, 1) << "an unchanged flag does nothing";
    EXPECT_EQ(chip.SoftResets(), 2);
}

TEST_F(Lmk04820Test, ReapplyKeepsTheImageSettingsWithoutReadBack)
{
    pll.SetRate(1e9);
    pll.Initialize();
    // Changes the image alone, after the chip has been programmed, so the value can reach the chip
    // only through the Reapply below.
    pll.SetAnalogDelay(2, 7, false);
    // The command record keeps growing, so the reads of Reapply are found as the difference
    // between two counts.
    const std::size_t reads = [&] {
        std::size_t n = 0;
        for (std::uint32_t word : block.Engine().Commands())
            n += (word >> L::ReadBit) & 1;
        return n;
    }();
    pll.Reapply();
    std::size_t after = 0;
    for (std::uint32_t word : block.Engine().Commands())
        after += (word >> L::ReadBit) & 1;
    // Initialize needs 134 reads because it fills the image from the chip. Reapply must not do
    // that: after the soft reset the chip holds its defaults, and reading them would wipe out the
    // settings to be kept.
    EXPECT_EQ(after - reads, 2u) << "soft reset and the dummy read";
    EXPECT_EQ(chip.Register(0x10B) >> 3, 7) << "the setting survives the soft reset";
    EXPECT_EQ(pll.reapplies, 1);
    EXPECT_TRUE(pll.IsLocked());
}

// Each rate after the previous one: every output the driver reports is what the chip makes and
// PLL2 locks, or the rate is refused with a line and nothing changes.
TEST_F(Lmk04820Test, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double rate;
        double reached; // output 8; 0: refused
    };
    // 10 MHz × 32 is only 320 MHz, far below the VCO, so the output becomes 2370 MHz / 32, about
    // 74 MHz. 10 MHz appears twice, after a fast rate and after a slow one, and must give the same
    // result. The 200 MHz at the end shows that planning still works after the refusals.
    const Case
        cases[] =
            {
                {1e9, 1e9},          {500e6, 500e6},
                {10e6, 2370e6 / 32}, // below: the slowest the VCO and a device-clock divider make
                {2.5e9, 2.5e9},      {245.76e6, 245.76e6},
                {10e6, 2370e6 / 32}, {5e9, 3080e6}, // above: the top of the upper band, undivided
                {1e9, 1e9},          {0.0, 0.0},
                {-1e9, 0.0},         {nan, 0.0},
                {inf, 0.0},          {200e6, 200e6},
            };
    pll.SetEnabled(true, false);
    for (const Case& c : cases) {
        // Both views are stored before the request: a refusal must leave the driver's figures and
        // the chip's real outputs unchanged on all 13 outputs.
        std::vector<double> before, made;
        for (unsigned o = 0; o < 13; ++o) {
            before.push_back(pll.ActualFrequency(o));
            made.push_back(chip.OutputFrequency(o));
        }
        TestSupport::TraceCapture capture;
        pll.SetRate(c.rate);
        pll.Reapply();
        if (c.reached == 0.0) {
            EXPECT_EQ(Count(capture.Bodies(), "Timebase System rate refused: "), 1u) << c.rate;
            for (unsigned o = 0; o < 13; ++o) {
                EXPECT_EQ(pll.ActualFrequency(o), before[o]) << c.rate << " output " << o;
                EXPECT_EQ(chip.OutputFrequency(o), made[o]) << c.rate << " output " << o;
            }
            continue;
        }
        EXPECT_TRUE(chip.Pll2Locked()) << c.rate;
        EXPECT_DOUBLE_EQ(pll.ActualFrequency(8), c.reached) << c.rate;
        // All outputs are compared, not just the requested one, so a limit or a shared divider
        // applied on one side alone would show.
        for (unsigned o = 0; o < 13; ++o)
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << c.rate << " output " << o;
    }
}

TEST_F(Lmk04820Test, PlanRefusedByInitializeReportsNoOutputs)
{
    pll.SetRate(1e9);
    pll.SetEnabled(true, false);
    ASSERT_EQ(pll.ActualFrequency(8), 1e9);
    TestSupport::TraceCapture capture;
    // A phase-detector target of 0 leaves nothing to plan with. Initialize has reset the chip by
    // then, so the earlier 1 GHz plan is gone from it and the driver must stop reporting 1 GHz.
    // This differs from a refused rate, where the old plan keeps running.
    pll.targetPdf2 = 0.0;
    pll.Initialize();
    EXPECT_EQ(Count(capture.Bodies(), "Lmk04820 plan skipped: no PLL2 reference or target PDF2"),
              1u);
    EXPECT_FALSE(chip.Pll2Locked()) << "the chip runs its reset image";
    for (unsigned o = 0; o < 13; ++o)
        EXPECT_EQ(pll.ActualFrequency(o), 0.0) << "output " << o;
}

TEST_F(Lmk04820Test, DisablingStopsTheChip)
{
    pll.SetRate(1e9);
    pll.SetEnabled(true, false);
    EXPECT_TRUE(chip.Pll2Locked());
    // Both flags are false: the chip is switched off, and at once rather than in the image alone.
    pll.SetEnabled(false, false);
    EXPECT_FALSE(chip.Pll2Locked());
    EXPECT_EQ(chip.OutputFrequency(8), 0.0);
}

TEST_F(Lmk04820Test, ChipThatNeverLocks)
{
    chip.SetNeverLock(true);
    pll.SetRate(1e9);
    pll.Initialize();
    // The driver must take the lock state from the chip. The output check that follows shows that
    // the missing lock is not caused by missing programming.
    EXPECT_FALSE(pll.IsLocked());
    EXPECT_EQ(chip.OutputFrequency(8), 1e9) << "the plan still reached the chip";
}

} // namespace
