#include "clocks/cdce/Cdce72010.h"
#include "device/BitField.h"
#include "sim/chips/Cdce72010Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool Has(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class TestVcxo : public Corvane::RangedVcxoControl
{
public:
    TestVcxo() : RangedVcxoControl(10e6, 1.4e9) {}
    void SetVcoFrequency(double hz) override
    {
        if (taken)
            tuned = hz;
    }
    void SetMode(bool on) override { mode = on; }
    bool LastTuningTaken() override { return taken; }
    bool FrequencyKnown() const override { return known; }
    double tuned = 0.0;
    bool mode = true;
    bool taken = true;
    bool known = true;
};

// A board with 10 MHz on both reference inputs, the ADC clock on output 0 and a second clock
// on output 1 (0 Hz unless a test asks for one).
class TestCdce : public Corvane::Cdce72010
{
public:
    explicit TestCdce(Corvane::IAddressingSpace& space) : Cdce72010(space, {0, 1})
    {
        for (unsigned i = 0; i < 2; ++i) {
            SetInputFrequency(i, 10e6);
            SetInputEnabled(i, true);
            MapInput(i, i);
        }
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    void SetDacClock(double) override {}
    void ApplyDefaults() override
    {
        SelectReference(1);
        SetRegister1Flags(false, false, false, false, false);
        for (unsigned o = 0; o < 2; ++o) {
            SetOutputUsed(o, true);
            SetOutputType(o, 8, true);
        }
    }
    void BeforeReapply() override {}
    double PfdFrequency() override { return pfd; }
    Corvane::IVcxoControl& Vcxo() override { return vcxo; }

    double pfd = 10e3;
    TestVcxo vcxo;
};

Sim::Cdce72010Model::Config ChipConfig()
{
    Sim::Cdce72010Model::Config config;
    config.inputHz[1] = 20e6;
    config.reset[9] = 0x00055000; // a field the driver never names
    config.reset[11] = 1u << 7;   // cleared by Initialize
    return config;
}

class Cdce72010Test : public ::testing::Test
{
protected:
    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Cdce72010Model chip{ChipConfig()};
    TestSupport::ModelWindow window{4};
    Sim::Cdce72010BlockModel& block = window.Attach<Sim::Cdce72010BlockModel>(chip);
    TestCdce pll{window.Space()};
};

TEST_F(Cdce72010Test, WorkedPlanProgramsTheChipAndItLocks)
{
    pll.SetRate(100e6);
    TestSupport::TraceCapture capture;
    pll.Enable(true);
    EXPECT_EQ(pll.M(), 1000);
    EXPECT_EQ(pll.R(), 1);
    EXPECT_EQ(pll.N(), 10000);
    EXPECT_EQ(pll.FB(), 10);
    EXPECT_EQ(pll.X(), 1);
    EXPECT_EQ(pll.vcxo.tuned, 1e9);
    EXPECT_EQ((Corvane::BitField{4, 14}.Get(chip.Register(10))), 999u);
    EXPECT_EQ((Corvane::BitField{18, 14}.Get(chip.Register(10))), 9999u);
    EXPECT_EQ(pll.Divider(0), 10u);
    EXPECT_EQ(pll.ActualRate(), 100e6);

    // Image fields forced on the way to the chip; fields the driver does not name survive.
    for (unsigned reg = 0; reg < 12; ++reg)
        EXPECT_EQ((Corvane::BitField{0, 4}.Get(chip.Register(reg))), reg);
    EXPECT_EQ((Corvane::BitField{7, 1}.Get(chip.Register(11))), 0u);
    EXPECT_EQ((Corvane::BitField{5, 1}.Get(chip.Register(1))), 1u);
    EXPECT_EQ((Corvane::BitField{12, 8}.Get(chip.Register(9))), 0x55u);
    EXPECT_EQ((Corvane::BitField{0, 3}.Get(block.Control())), 7u);
    EXPECT_EQ((Corvane::BitField{5, 1}.Get(block.Control())), 1u);

    EXPECT_TRUE(chip.Locked());
    EXPECT_TRUE(pll.PllLocked());
    EXPECT_EQ(chip.VcoFrequency(), 1e9);
    EXPECT_EQ(chip.OutputFrequency(0), 100e6);
    EXPECT_EQ(chip.OutputFrequency(1), 100e6);
    EXPECT_EQ(chip.OutputFrequency(2), 0.0) << "unused outputs are off";

    const auto lines = capture.Bodies();
    EXPECT_TRUE(Has(lines, "Initial N="));
    EXPECT_TRUE(Has(lines, "VcoFreq = "));
    EXPECT_EQ(Count(lines, "Pll Tuning Event"), 2) << "Initialize and Reapply";
    const int writes = Count(lines, "Cdce72010::Write 0x");
    pll.Enable(true);
    EXPECT_EQ(Count(capture.Bodies(), "Cdce72010::Write 0x"), writes) << "programs once";
}

// The plan follows the VCXO: one it could not tune keeps the earlier plan, in the image, on the
// chip and in the frequencies reported.
TEST_F(Cdce72010Test, AVcxoThatWasNotTunedKeepsTheEarlierPlan)
{
    pll.SetRate(100e6);
    pll.Enable(true);
    ASSERT_EQ(pll.ActualRate(), 100e6);
    const std::uint32_t counters = chip.Register(10);
    pll.vcxo.taken = false;
    TestSupport::TraceCapture capture;
    pll.SetRate(125e6);
    pll.Reapply();
    EXPECT_TRUE(Has(capture.Bodies(), "Cdce72010::VCXO not tuned, plan kept"));
    EXPECT_EQ(pll.vcxo.tuned, 1e9);
    EXPECT_EQ(pll.N(), 10000);
    EXPECT_EQ(chip.Register(10), counters);
    EXPECT_EQ(pll.ActualRate(), 100e6);
    EXPECT_EQ(chip.OutputFrequency(0), 100e6);
}

// A VCXO at no known frequency (it said so when it was left unprogrammed) is not asked to tune:
// every output it clocks reports 0 Hz, with no line of the PLL's own, until it is known again.
TEST_F(Cdce72010Test, AVcxoAtNoKnownFrequencyLeavesEveryOutputAt0Hz)
{
    pll.SetRate(100e6);
    pll.Enable(true);
    ASSERT_EQ(pll.ActualRate(), 100e6);
    pll.vcxo.known = false;
    pll.vcxo.tuned = 0.0;
    TestSupport::TraceCapture capture;
    pll.SetRate(125e6);
    pll.Reapply();
    EXPECT_EQ(pll.vcxo.tuned, 0.0) << "not asked";
    EXPECT_FALSE(Has(capture.Bodies(), "plan kept"));
    for (unsigned o = 0; o < 2; ++o)
        EXPECT_EQ(pll.ActualFrequency(o), 0.0) << o;

    pll.vcxo.known = true;
    pll.Reapply();
    EXPECT_EQ(pll.ActualRate(), 125e6);
    EXPECT_EQ(chip.OutputFrequency(0), 125e6);
}

TEST_F(Cdce72010Test, NeverLockingChipReportsUnlocked)
{
    chip.SetNeverLock(true);
    pll.SetRate(100e6);
    pll.Enable(true);
    EXPECT_FALSE(pll.PllLocked());
    EXPECT_EQ(chip.OutputFrequency(0), 0.0);
}

TEST_F(Cdce72010Test, ReadSendsTheReadInstructionAndTracesBothWords)
{
    TestSupport::TraceCapture capture;
    EXPECT_EQ(pll.Read(9), 0x00055000u);
    const auto lines = capture.Bodies();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Cdce72010::Write 0x90 to reg e");
    EXPECT_EQ(lines[1], "Cdce72010::Read 0x55000 from reg 9");
}

struct SearchCase
{
    const char* name;
    double fin;
    double pfd;
    double fout;
    int m, r, n, fb;
    unsigned d;
    int tooBig, tooFast, tooLow;
};

class Cdce72010Search : public Cdce72010Test, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(Cdce72010Search, PlansTheDividers)
{
    const SearchCase& c = GetParam();
    pll.SetInputFrequency(0, c.fin);
    pll.pfd = c.pfd;
    pll.SetOutputUsed(0, true);
    pll.SetRate(c.fout);
    TestSupport::TraceCapture capture;
    pll.FrequencyModeUpdate();
    EXPECT_EQ(pll.M(), c.m);
    EXPECT_EQ(pll.R(), c.r);
    EXPECT_EQ(pll.N(), c.n);
    EXPECT_EQ(pll.FB(), c.fb);
    EXPECT_EQ(pll.X(), 1);
    EXPECT_EQ(pll.Divider(0), c.d);
    const auto lines = capture.Bodies();
    EXPECT_EQ(Count(lines, "N too big, Shift X Factor="), c.tooBig);
    EXPECT_EQ(Count(lines, "N infreq too fast, Shift X Factor="), c.tooFast);
    EXPECT_EQ(Count(lines, "FB too low, Shift X Factor="), c.tooLow);
    EXPECT_EQ(pll.vcxo.tuned, c.fin * c.n * c.fb / (c.r * c.m));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cdce72010Search,
    ::testing::Values(
        SearchCase{"NoShift", 10e6, 10e3, 100e6, 1000, 1, 10000, 10, 10, 0, 0, 0},
        SearchCase{"FastReferenceHalved", 300e6, 1e6, 100e6, 150, 2, 100, 10, 10, 0, 0, 0},
        SearchCase{"WideRatioHalved", 20e6, 1e3, 100e6, 10000, 2, 12500, 80, 10, 3, 0, 0},
        SearchCase{"NTooBigShifts", 10e6, 1e3, 100e6, 10000, 1, 12500, 80, 10, 3, 0, 0},
        SearchCase{"FastAndLowFeedback", 10e6, 10e6, 1e9, 1, 1, 5, 20, 1, 0, 2, 1},
        SearchCase{"LargestDividerUnderLimit", 10e6, 1e6, 25e6, 10, 1, 25, 42, 42, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cdce72010Test, FeedbackOverflowIsRefusedAndThePlanKept)
{
    pll.SetOutputUsed(0, true);
    pll.SetRate(100e6);
    pll.FrequencyModeUpdate();
    const std::uint32_t before = pll.ImageWord(10);
    pll.SetInputFrequency(0, 5e6);
    pll.pfd = 500;
    TestSupport::TraceCapture capture;
    pll.FrequencyModeUpdate();
    EXPECT_EQ(pll.ImageWord(10), before);
    EXPECT_EQ(pll.vcxo.tuned, 1e9);
    EXPECT_TRUE(Has(capture.Bodies(), "N above 16384"));
}

TEST_F(Cdce72010Test, ZeroInputsLeaveThePlanAlone)
{
    pll.SetOutputUsed(0, true);
    pll.SetRate(100e6);
    pll.FrequencyModeUpdate();
    const auto image = pll.ImageWord(10);
    for (const auto& [fin, fout, pfd] :
         {std::tuple{0.0, 100e6, 10e3}, std::tuple{10e6, 0.0, 10e3}, std::tuple{10e6, 100e6, 0.0},
          std::tuple{1e3, 100e6, 1e6}}) {
        pll.SetInputFrequency(0, fin);
        pll.SetRate(fout);
        pll.pfd = pfd;
        pll.FrequencyModeUpdate();
        pll.DividerModeUpdate();
        EXPECT_EQ(pll.ImageWord(10), image) << fin << " " << fout << " " << pfd;
        EXPECT_EQ(pll.vcxo.tuned, 1e9);
        EXPECT_TRUE(std::isfinite(pll.ActualFrequency(0)));
    }
}

TEST_F(Cdce72010Test, TuningHandlerChangesThePlan)
{
    struct Listener
    {
        void OnTuning(Corvane::CdcePllTuningEvent& e)
        {
            seen = e.N;
            e.N = 5000;
            e.X = 2;
        }
        int seen = 0;
    } listener;
    pll.OnPllTuning.Connect(&listener, &Listener::OnTuning);
    pll.SetRate(100e6);
    TestSupport::TraceCapture capture;
    pll.Enable(true);
    EXPECT_EQ(listener.seen, 10000);
    EXPECT_EQ(pll.N(), 5000);
    EXPECT_EQ(pll.X(), 2);
    EXPECT_EQ(chip.VcoFrequency(), 1e9);
    const auto lines = capture.Bodies();
    const auto final = std::find(lines.begin(), lines.end(), "Final Values");
    ASSERT_NE(final, lines.end());
    EXPECT_TRUE(std::any_of(final, lines.end(), [](const std::string& l) {
        return l.rfind("Cdce72010::N = ", 0) == 0 && l.find("5000") != std::string::npos;
    }));
}

TEST_F(Cdce72010Test, OutputsAboveTheDividerLimitAreDisabled)
{
    pll.SetInputFrequency(0, 10e6);
    pll.pfd = 10e6;
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(1, true);
    pll.SetOutputUsed(3, true);
    pll.SetOutputFrequency(1, 100e6);
    pll.SetOutputFrequency(3, 1.2e9);
    pll.SetRate(1.2e9);
    pll.FrequencyModeUpdate();
    EXPECT_EQ(pll.vcxo.tuned, 1.2e9);
    EXPECT_EQ(pll.Divider(1), 12u);
    EXPECT_FALSE(pll.DividerEnabledOf(1));
    EXPECT_EQ(pll.ActualFrequency(1), 0.0);
    EXPECT_EQ(pll.Divider(3), 1u);
    EXPECT_TRUE(pll.DividerEnabledOf(3));
    EXPECT_EQ(pll.ActualFrequency(3), 1.2e9);
    EXPECT_FALSE(pll.DividerEnabledOf(0)) << "output 0 follows divider 1";
}

TEST_F(Cdce72010Test, OutputAboveItsMaximumGetsTheNextListedDivider)
{
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(2, true);
    pll.SetOutputMaximum(2, 180e6);
    pll.SetOutputFrequency(2, 500e6);
    pll.SetRate(100e6);
    pll.FrequencyModeUpdate();
    EXPECT_EQ(pll.Divider(2), 6u) << "1 GHz / 180 MHz = 5.6";
    EXPECT_EQ(pll.DividerOf(2), 6u);
}

TEST_F(Cdce72010Test, OutputsZeroAndNineFollowTheirNeighbours)
{
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(1, true);
    pll.SetOutputUsed(9, true);
    pll.SetOutputFrequency(9, 200e6);
    pll.SetRate(100e6);
    pll.FrequencyModeUpdate();
    EXPECT_EQ(pll.Divider(9), 5u);
    EXPECT_EQ(pll.ActualFrequency(9), 200e6);
    EXPECT_EQ(pll.ImageWord(9), 0u) << "nothing of output 9 reaches the image";
    EXPECT_EQ(pll.ImageWord(8), 0u);
    EXPECT_EQ(pll.ImageWord(0), 0u);
    EXPECT_EQ(pll.DividerOf(0), 10u) << "output 0 reads divider 1";
}

TEST_F(Cdce72010Test, ReferenceSelectCodes)
{
    struct Case
    {
        int n;
        std::uint32_t code;
        int input;
    };
    for (const Case& c :
         {Case{1, 1, 0}, Case{2, 2, 1}, Case{3, 3, 0}, Case{0, 0, 0}, Case{4, 0, 0}}) {
        pll.SelectReference(c.n);
        EXPECT_EQ((Corvane::BitField{6, 2}.Get(pll.ImageWord(0))), c.code) << c.n;
        EXPECT_EQ(pll.ReferenceSource(), c.input) << c.n;
    }
    // The chip takes its second input with code 2.
    pll.SetRate(100e6);
    pll.Enable(true);
    pll.SelectReference(2);
    pll.SetInputFrequency(1, 20e6);
    pll.pfd = 20e3;
    pll.Reapply();
    EXPECT_EQ(chip.ReferenceFrequency(), 20e6);
    EXPECT_EQ(chip.VcoFrequency(), 1e9);
}

TEST_F(Cdce72010Test, FieldSettersAndClamping)
{
    TestSupport::TraceCapture capture;
    pll.SetM(20000);
    EXPECT_EQ(pll.M(), 16384);
    EXPECT_TRUE(Has(capture.Bodies(), "clamped to 16383"));
    pll.SetRegister0Field(7);
    EXPECT_EQ((Corvane::BitField{4, 2}.Get(pll.ImageWord(0))), 3u);

    pll.SetR(2);
    EXPECT_EQ((Corvane::BitField{4, 2}.Get(pll.ImageWord(11))), 3u);
    pll.SetFB(40);
    EXPECT_EQ(pll.FB(), 40);
    pll.SetFB(7);
    EXPECT_EQ(pll.FB(), 40) << "invalid feedback dividers are ignored";
    pll.SetX(2);
    EXPECT_EQ((Corvane::BitField{6, 1}.Get(pll.ImageWord(6))), 1u);

    pll.SetRegister1Flags(true, false, true, false, true);
    EXPECT_EQ((Corvane::BitField{4, 6}.Get(pll.ImageWord(1))), 0b101011u);
    pll.SetRegister8Flags(true, false, false, true);
    EXPECT_EQ((Corvane::BitField{6, 4}.Get(pll.ImageWord(8))), 0b1001u);
    pll.SetRegister9Flags(true, false);
    EXPECT_EQ((Corvane::BitField{23, 2}.Get(pll.ImageWord(9))), 0b10u);
    pll.SetRegister11Bit6(true);
    EXPECT_EQ((Corvane::BitField{6, 1}.Get(pll.ImageWord(11))), 0u);
    pll.SetRegister11Bit23(false);
    EXPECT_EQ((Corvane::BitField{23, 1}.Get(pll.ImageWord(11))), 1u);

    pll.SetOutputType(4, 8, true);
    pll.ApplyOutputEnable(4, false);
    EXPECT_EQ((Corvane::BitField{24, 8}.Get(pll.ImageWord(4))), 26u << 2);
    pll.ApplyOutputEnable(4, true);
    EXPECT_EQ((Corvane::BitField{24, 8}.Get(pll.ImageWord(4))), (8u << 2) | 1u);
    pll.SetOutputPhase(4, 3, 2);
    EXPECT_EQ((Corvane::BitField{10, 7}.Get(pll.ImageWord(4))), 2u);
}

// Each request after the previous one, in PLL and divider mode: the outputs the driver reports
// are what the chip makes and the PLL locks, or the request is refused with a line and nothing
// changes.
TEST_F(Cdce72010Test, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double rate;
        double pfd;
        bool dividerMode;
        const char* refusal;
    };
    const char* const rateRefused = "Timebase System rate refused: ";
    const char* const mRefused = "Cdce72010::reference divider out of range, plan kept";
    const Case cases[] = {
        {100e6, 10e3, false, nullptr},    {25e6, 1e6, false, nullptr},
        {1e9, 10e6, false, nullptr},      {80e6, 100, false, mRefused}, // M would be 50000
        {80e6, 200, false, mRefused},     {80e6, 400, false, nullptr},  // M 12500 after R = 2
        {1e3, 10e3, false, nullptr},      {0.0, 10e3, false, rateRefused},
        {-1e8, 10e3, false, rateRefused}, {nan, 10e3, false, rateRefused},
        {inf, 10e3, false, rateRefused},  {4e6, 10e3, true, nullptr},
        {1e3, 10e3, true, nullptr},       {nan, 10e3, true, rateRefused},
        {100e6, 10e3, false, nullptr},
    };
    pll.SetRate(100e6);
    pll.Enable(true);
    for (const Case& c : cases) {
        const double before[] = {pll.ActualFrequency(0), pll.ActualFrequency(1)};
        const double made[] = {chip.OutputFrequency(0), chip.OutputFrequency(1)};
        TestSupport::TraceCapture capture;
        pll.pfd = c.pfd;
        pll.SetAlternateMode(c.dividerMode);
        pll.SetRate(c.rate);
        pll.Reapply();
        const std::string what = std::to_string(c.rate) + " " + std::to_string(c.pfd);
        if (c.refusal) {
            EXPECT_TRUE(Has(capture.Bodies(), c.refusal)) << what;
            for (unsigned o = 0; o < 2; ++o) {
                EXPECT_EQ(pll.ActualFrequency(o), before[o]) << what;
                EXPECT_EQ(chip.OutputFrequency(o), made[o]) << what;
            }
            continue;
        }
        EXPECT_EQ(chip.Locked(), !c.dividerMode) << what;
        EXPECT_GT(pll.ActualFrequency(0), 0.0) << what;
        for (unsigned o = 0; o < 2; ++o)
            EXPECT_DOUBLE_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << what << " " << o;
    }
}

TEST_F(Cdce72010Test, AlternateModeDividesTheReference)
{
    pll.SetOutputUsed(0, true);
    pll.SetAlternateMode(true);
    EXPECT_FALSE(pll.vcxo.mode);
    EXPECT_EQ((Corvane::BitField{23, 3}.Get(pll.ImageWord(11))), 7u);
    pll.SetRate(4e6);
    pll.Update();
    EXPECT_EQ(pll.Divider(0), 2u) << "2.5 goes down";
    EXPECT_EQ(pll.ActualFrequency(0), 5e6);
    EXPECT_EQ(pll.vcxo.tuned, 0.0);
    pll.SetAlternateMode(false);
    EXPECT_TRUE(pll.vcxo.mode);
    EXPECT_EQ((Corvane::BitField{23, 3}.Get(pll.ImageWord(11))), 0u);
}

TEST_F(Cdce72010Test, ManualPlanAndReadBack)
{
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(1, true);
    pll.SetOutputType(1, 8, true);
    pll.SelectReference(1);
    pll.SetPllManual(100, 400, 10, 4);
    EXPECT_EQ(chip.VcoFrequency(), 400e6);
    EXPECT_EQ(chip.OutputFrequency(0), 100e6) << "output 0 follows divider 1";
    EXPECT_EQ(chip.OutputFrequency(1), 100e6);
    EXPECT_EQ(pll.vcxo.tuned, 0.0) << "the VCXO is not retuned";

    Corvane::Cdce72010::PllState state;
    TestCdce other{window.Space()};
    other.SetOutputUsed(0, true);
    other.SetDivider(0, 4);
    other.ReadPllState(state);
    EXPECT_EQ(state.M, 100);
    EXPECT_EQ(state.R, 1);
    EXPECT_EQ(state.N, 400);
    EXPECT_EQ(state.FB, 10);
    EXPECT_EQ(state.X, 1);
    EXPECT_EQ(state.ReferenceFrequency, 10e6);
    EXPECT_EQ(state.VcoFrequency, 400e6);
    EXPECT_EQ(state.OutputFrequency, 100e6);
}

} // namespace
