#include "tests/common/FaultSweep.h"
#include "tests/timing/QuessaRig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Corvane;
using QuessaTest::Rig;
using S = FmcTriggerLayout;
using Fault = Sim::QuessaSerDesModel::Fault;

namespace {

constexpr double LowRate = 1.25e9;  // VCO 2.5 GHz / 2
constexpr double HighRate = 2.45e9; // VCO 2.45 GHz / 1

// The format field of an output in the chip model: 0 while powered down.
std::uint32_t Format(Rig& rig, unsigned output)
{
    using Lmk = Lmk04820Layout;
    const std::uint32_t word = rig.Chip().Register(Lmk::PairRegister(Lmk::PairFormat, output / 2));
    return (output % 2 == 0 ? Lmk::EvenFormat : Lmk::OddFormat).Get(word);
}

// As the application starts the board: the internal clock at `rate`.
void OpenAndStart(Rig& rig, double rate)
{
    rig.board->Open();
    rig.board->ClockIo().SetSampleClockSource(1);
    rig.board->ClockIo().SetRate(rate);
    rig.board->Start();
}

} // namespace

TEST(QuessaPll, LongestValidRunKeepsTheFirstOfEqualRunsAndClosesAtTheEnd)
{
    struct Case
    {
        std::vector<std::pair<int, int>> valid; // inclusive ranges
        Quessa_Pll::DelayRun run;
    };
    const Case cases[] = {
        {{{3, 7}, {12, 19}}, {12, 20}}, {{{2, 5}, {10, 13}}, {2, 6}}, {{{20, 23}}, {20, 24}},
        {{{0, 23}}, {0, 24}},           {{{0, 0}}, {0, 1}},           {{}, {0, 0}},
    };
    for (const auto& c : cases) {
        std::array<bool, Quessa_Pll::DelayPositions> valid{};
        for (const auto& [first, last] : c.valid)
            for (int d = first; d <= last; ++d)
                valid[static_cast<std::size_t>(d)] = true;
        EXPECT_EQ(Quessa_Pll::LongestValidRun(valid), c.run) << c.run.start << " " << c.run.end;
    }
}

// The plan on the chip model: both loops lock, the outputs run at the planned frequencies, and
// the SerDes modules take their low-rate modes below 1.45 GHz.
TEST(QuessaPll, PlansTheOutputsAndTheSerDesModesFromTheRate)
{
    struct Case
    {
        double rate;
        double serDesClock;
        bool lowRate;
    };
    for (const Case c : {Case{LowRate, LowRate, true}, Case{HighRate, HighRate / 2, false}}) {
        Rig rig;
        OpenAndStart(rig, c.rate);
        Quessa_Pll& pll = rig.Pll();
        EXPECT_EQ(pll.OutputFrequency(8), c.serDesClock) << c.rate;
        EXPECT_EQ(pll.OutputFrequency(11), c.rate / 16) << c.rate;
        EXPECT_TRUE(rig.Chip().Pll1Locked() && rig.Chip().Pll2Locked()) << c.rate;
        EXPECT_TRUE(rig.board->ClockIo().PllLocked()) << c.rate;
        // Output 6 is PLL1's zero-delay feedback, divided further by the plan.
        for (unsigned o : {0u, 2u, 4u, 12u})
            EXPECT_EQ(rig.Chip().OutputFrequency(o), c.rate) << c.rate << " output " << o;
        EXPECT_EQ(rig.Chip().OutputFrequency(10), c.serDesClock) << c.rate;
        EXPECT_EQ(rig.Chip().OutputFrequency(11), c.rate / 16) << c.rate;
        EXPECT_EQ(rig.board->ClockIo().ActualRate(), c.rate);
        EXPECT_EQ(rig.SerDesBit(S::S2pLowRate), c.lowRate) << c.rate;
        EXPECT_EQ(rig.SerDesBit(S::P2sLowRate), c.lowRate) << c.rate;
        EXPECT_TRUE(rig.board->ClockIo().SerDesCalibrationOk()) << c.rate;
    }
}

TEST(QuessaPll, CalibrationCentresTheDelayInTheValidWindowAndThenEnablesTriggers)
{
    Rig rig;
    OpenAndStart(rig, LowRate);
    Quessa_Pll& pll = rig.Pll();
    // The model's valid window is 6-17: run [6, 18), centre 12.
    EXPECT_TRUE(rig.Has("Max Valid Region Start Delay= [6]"));
    EXPECT_TRUE(rig.Has("Max Valid Region End Delay= [18]"));
    EXPECT_TRUE(rig.Has("Max Valid Region Width= [12]"));
    EXPECT_TRUE(rig.Has("Estimated Width= [32]"));
    EXPECT_TRUE(rig.Has("CalibratedDelay= [12]"));
    EXPECT_EQ(pll.CalibratedDelay(), 12);
    EXPECT_EQ(rig.sim->Find<Sim::QuessaPllModel>()->SerDesDelay(), 12u);
    EXPECT_TRUE(rig.Has("Aligned after shift [3]"));
    EXPECT_TRUE(rig.Has("0x0707 Shift Check Result: true"));
    EXPECT_TRUE(rig.Has("0x00FF Shift Check Result: true"));
    EXPECT_TRUE(rig.Has("Pulser Cal Done Result: true"));
    EXPECT_FALSE(rig.Has("FAILED"));
    EXPECT_TRUE(rig.board->ClockIo().SerDesCalibrationOk());

    for (unsigned o : Quessa_Pll::TriggerOutputs)
        EXPECT_NE(Format(rig, o), 0u) << "trigger output " << o;
    EXPECT_EQ(Format(rig, 9), 0u) << "output 9 stays powered down";
    EXPECT_FALSE(rig.SerDesBit(S::S2pInputB));
    EXPECT_FALSE(rig.SerDesBit(S::PulserCalibrationStart));
    EXPECT_EQ(S::SerDesData.Get(rig.SerDesWord()), 0x00FFu);

    rig.board->Stop();
    for (unsigned o = 0; o < Lmk04820Layout::Outputs; ++o)
        EXPECT_EQ(Format(rig, o), 0u) << "output " << o << " after Stop";
    EXPECT_TRUE(rig.SerDesBit(S::S2pReset));
    EXPECT_TRUE(rig.SerDesBit(S::P2sReset));
}

// Each step that fails leaves its lines and a false flag, and the sequence still runs to the
// end: the trigger outputs come on whatever the result.
TEST(QuessaPll, EachFailedStepClearsTheFlagAndTheSequenceGoesOn)
{
    struct Case
    {
        Fault fault;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Fault::NeverCalibrated,
         {"Cal Result:  false", "Cal FAILED, retry", "Too many retries, abandoning cal"}},
        {Fault::NeverValid,
         {"Max Valid Region Width= [0]", "CalibratedDelay= [0]", "0x0707 Shift Check Result: false",
          "First Shift Check Failed..Reset phase and retry", "Final Shift Check Failed"}},
        {Fault::NeverAligned, {"0x0707 Shift Check Result: false", "Final Shift Check Failed"}},
        {Fault::PulserStuck, {"Pulser Cal Done Result: false"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.SerDes().SetFault(c.fault, true);
        OpenAndStart(rig, LowRate);
        const int fault = static_cast<int>(c.fault);
        EXPECT_FALSE(rig.board->ClockIo().SerDesCalibrationOk()) << fault;
        for (const auto& line : c.lines)
            EXPECT_TRUE(rig.Has(line)) << fault << ": " << line;
        EXPECT_TRUE(rig.Has("End Pulser Cal")) << fault;
        EXPECT_TRUE(rig.Has("Enable Triggers")) << fault;
        EXPECT_NE(Format(rig, 1), 0u) << fault;
        EXPECT_EQ(rig.Count("Too many retries"), c.fault == Fault::NeverCalibrated ? 2u : 0u)
            << "one line per calibration (Open and Start): " << fault;
    }
}

TEST(QuessaPll, TheBoardOptionHidesValidDataAtEveryDelay)
{
    Rig rig({"novalid"});
    OpenAndStart(rig, LowRate);
    EXPECT_FALSE(rig.board->ClockIo().SerDesCalibrationOk());
    EXPECT_TRUE(rig.Has("Max Valid Region Width= [0]"));
    EXPECT_TRUE(rig.Has("Final Shift Check Failed"));
}

// The synchronisation that ends an initialisation runs no calibration and leaves the trigger
// outputs off; every re-application runs it.
TEST(QuessaPll, OnlyReapplicationsCalibrate)
{
    Rig rig;
    rig.board->Open();
    const std::string step = "+Quessa_Pll::Logic_S2P_Calibration()";
    const std::size_t atOpen = rig.Count(step);
    EXPECT_EQ(atOpen, 1u) << "the chip's enable re-applies once";
    Quessa_Pll& pll = rig.Pll();
    pll.Initialize();
    EXPECT_EQ(rig.Count(step), atOpen);
    EXPECT_FALSE(pll.FirstSync());
    EXPECT_EQ(Format(rig, 1), 0u) << "trigger outputs stay off after an initialisation";
    rig.board->ClockIo().SetRate(LowRate);
    rig.board->Start();
    EXPECT_EQ(rig.Count(step), atOpen + 1);
    EXPECT_NE(Format(rig, 1), 0u);
}

// The flag vouches for modules calibrated since they left reset: an initialisation holds them
// in reset and its synchronisation calibrates nothing, so neither Open nor Stop leaves it set.
TEST(QuessaPll, TheFlagIsSetOnlyByACalibrationThatPassed)
{
    for (const bool calibrates : {true, false}) {
        Rig rig;
        rig.SerDes().SetFault(Fault::NeverCalibrated, !calibrates);
        rig.board->Open();
        EXPECT_FALSE(rig.board->ClockIo().SerDesCalibrationOk()) << "after Open " << calibrates;
        rig.Pll().Initialize();
        EXPECT_FALSE(rig.board->ClockIo().SerDesCalibrationOk()) << calibrates;
        rig.board->ClockIo().SetRate(LowRate);
        rig.board->Start();
        EXPECT_EQ(rig.board->ClockIo().SerDesCalibrationOk(), calibrates);
        rig.board->Stop();
        EXPECT_FALSE(rig.board->ClockIo().SerDesCalibrationOk()) << "after Stop " << calibrates;
    }
}

// The calibration's own waits: 1 ms per S2P step, 10 ms per delay and per shift-check sample,
// 111 ms for the pulser.
TEST(QuessaPll, CalibrationWaitsForEachSample)
{
    Rig rig;
    rig.board->Open();
    rig.board->ClockIo().SetRate(LowRate);
    Quessa_Pll& pll = rig.Pll();
    const std::int64_t before = rig.clock.SleptNs();
    pll.P2S_ClockAdjust();
    // 1 ms, 24 delays and the centred one at 10 ms, four shift-check samples.
    EXPECT_EQ(rig.clock.SleptNs() - before, (1 + 25 * 10 + 4 * 10) * 1'000'000LL);
}

namespace {

// An opened and started board whose LMK04820 reads and writes can fail one at a time; a write
// that times out outlasts the driver's wait for it by nothing.
struct SweepRig : Rig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
    SweepRig()
    {
        OpenAndStart(*this, LowRate);
        sim->Find<Sim::QuessaPllModel>()->Engine().SetStallReads(Corvane::Lmk04820::ReadyPolls + 1);
    }
    Sim::TransferFaults& Faults() { return sim->Find<Sim::QuessaPllModel>()->Engine().Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites()
    {
        return TestSupport::AddressedWrites(Chip().Writes());
    }
};

} // namespace

// The calibration flag vouches for a chip programmed and synchronised since its last reset: a
// re-initialisation that resets the chip and then cannot read it, or a write of the plan the
// chip does not take, clears it.
TEST(QuessaPll, TheCalibrationFlagFollowsEveryLmkTransferFailingInTurn)
{
    const auto agrees = [](SweepRig& r, bool) {
        if (r.board->ClockIo().SerDesCalibrationOk()) {
            EXPECT_TRUE(r.Pll().ImageRead());
            EXPECT_EQ(r.Chip().VcoFrequency(), 2 * LowRate) << "the chip runs the plan";
        }
    };
    const std::vector<std::string> says{"Lmk04820 PLL SPI Data Valid RD timeout error!",
                                        "Lmk04820 PLL SPI WR timeout error!"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"initialize again", nullptr, [](SweepRig& r) { r.Pll().Initialize(); }, agrees, says},
        {"start again", nullptr, [](SweepRig& r) { r.board->Start(); }, agrees, says},
    };
    TestSupport::Sweep<SweepRig>("Quessa LMK04820", cases);
}

// Each SerDes step run again on a started board, with the LMK04820 transfers it makes (the delay
// scan's writes and read-backs, the trigger path's words) failing in turn: a set flag means the
// chip runs the plan with the delay the scan chose.
TEST(QuessaPll, TheSerDesStepsFollowEveryLmkTransferFailingInTurn)
{
    const auto agrees = [](SweepRig& r, bool) {
        if (r.board->ClockIo().SerDesCalibrationOk()) {
            EXPECT_TRUE(r.Pll().ImageRead());
            EXPECT_EQ(r.Chip().VcoFrequency(), 2 * LowRate) << "the chip runs the plan";
            EXPECT_EQ(r.sim->Find<Sim::QuessaPllModel>()->SerDesDelay(),
                      static_cast<unsigned>(r.Pll().CalibratedDelay()));
        }
    };
    const std::vector<std::string> says{"Lmk04820 PLL SPI Data Valid RD timeout error!",
                                        "Lmk04820 PLL SPI WR timeout error!"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"P2S clock adjustment", nullptr, [](SweepRig& r) { r.Pll().P2S_ClockAdjust(); }, agrees,
         says},
        {"trigger path set-up", nullptr, [](SweepRig& r) { r.Pll().TriggerPathSetup(); }, agrees,
         says},
        {"whole calibration", nullptr, [](SweepRig& r) { r.Pll().OnAfterOutputSync(); }, agrees,
         says},
    };
    TestSupport::Sweep<SweepRig>("Quessa SerDes steps", cases);
}
