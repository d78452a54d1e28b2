/*
 * Checks the carrier's clock plan as arithmetic on a PLL with no chip behind it, and through a
 * simulated LMK04820. In the chip tests a rate goes into the plan with SetRate, Reapply writes it
 * out, and the model then reports lock and frequencies from the registers it received.
 * EnableAllOutputs needs no Reapply after it: its register writes are looked at directly.
 */
#include "timing/harlo/HarloPll.h"

#include "sim/harlo/HarloBoard.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using Corvane::Harlo_Pll;
using L = Corvane::Lmk04820Layout;
using H = Corvane::HarloLayout;

// The carrier's PLL over the LMK04820 block of a simulated carrier: the block's two words sit
// where window 0 keeps them (6 and 7).
class HarloPllTest : public ::testing::Test
{
protected:
    HarloPllTest() { pll.SetEnabled(true, false); }

    // Two outputs share one format register: output / 2 picks the pair and the parity picks the
    // field, so output 9 is the odd field of pair 4.
    std::uint32_t Format(unsigned output) const
    {
        const std::uint8_t word = chip.Register(L::PairRegister(L::PairFormat, output / 2));
        return (output % 2 == 0 ? L::EvenFormat : L::OddFormat).Get(word);
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{2};
    Sim::HarloLmkModel& block = window.Attach<Sim::HarloLmkModel>();
    Sim::Lmk04820Model& chip = block.Chip();
    // The model holds just two words, so the base is shifted back: window 0 address 6 lands on
    // word 0 and 7 on word 1.
    Corvane::WishboneBusSpace window0{window.Space(), -std::int32_t(H::LmkPllControl)};
    Harlo_Pll pll{window0};
};

TEST(HarloPll, Output4StaysAtOrBelow400MHz)
{
    Corvane::AddressingSpace nowhere;
    Harlo_Pll pll(nowhere);
    // Each expected value is the rate over the smallest power of two that brings it strictly below
    // 400 MHz. 3.1e9 needs 8 and gives 387.5 MHz; 4e8 is already halved, while 3.999e8 passes
    // unchanged.
    const std::map<double, double> cases{{4e8, 2e8},         {8e8, 2e8},         {1.6e9, 2e8},
                                         {3.999e8, 3.999e8}, {3.1e9, 3.875e8},   {1e8, 1e8},
                                         {7.99e8, 3.995e8},  {1.599e9, 3.9975e8}};
    for (const auto& [rate, expected] : cases)
        EXPECT_DOUBLE_EQ(pll.Output4Frequency(rate), expected) << rate;
}

TEST(HarloPll, SampleRateGoesToEveryConverterOutputAndADividedCopyToOutput4)
{
    Corvane::AddressingSpace nowhere;
    Harlo_Pll pll(nowhere);
    // Marker values on outputs 1 and 13 show that SetAdcClock leaves them alone.
    pll.SetOutputFrequency(1, 123.0);
    pll.SetOutputFrequency(13, 456.0);
    pll.SetAdcClock(3.1e9);
    for (unsigned o : {0u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u})
        EXPECT_EQ(pll.OutputFrequency(o), 3.1e9) << o;
    EXPECT_EQ(pll.OutputFrequency(4), 3.875e8);
    EXPECT_EQ(pll.OutputFrequency(1), 123.0);
    EXPECT_EQ(pll.OutputFrequency(13), 456.0);
}

TEST_F(HarloPllTest, RatesTuneTheChipUntilBothLoopsLock)
{
    for (double rate : {1e8, 2.5e8, 5e8, 1e9, 1.25e9, 2.5e9, 3e9}) {
        pll.SetRate(rate);
        pll.Reapply();
        EXPECT_TRUE(chip.Pll1Locked()) << rate;
        EXPECT_TRUE(chip.Pll2Locked()) << rate;
        EXPECT_TRUE(pll.IsLocked()) << rate;
        EXPECT_EQ(chip.OutputFrequency(Harlo_Pll::ActiveOutput), rate) << rate;
        EXPECT_EQ(chip.OutputFrequency(4), pll.Output4Frequency(rate)) << rate;
        EXPECT_EQ(pll.ActualRate(), rate) << rate;
    }
}

TEST_F(HarloPllTest, AChipThatNeverLocksIsReportedUnlocked)
{
    chip.SetNeverLock(true);
    pll.SetRate(1e9);
    pll.Reapply();
    EXPECT_FALSE(pll.IsLocked());
}

TEST_F(HarloPllTest, PlanStartsFromInputZeroAtTenMegahertzWithFeedbackFromOutput6)
{
    EXPECT_EQ(pll.SelectedReference(), 0);
    for (unsigned input = 0; input < 3; ++input)
        EXPECT_EQ(pll.InputFrequency(input), Harlo_Pll::InputHz);
    EXPECT_EQ(pll.FeedbackMux, Harlo_Pll::FeedbackFromOutput6);
    EXPECT_EQ(pll.MaxOutputFrequency[4], 4e8f);
    for (unsigned o = 0; o < L::Outputs; ++o)
        EXPECT_EQ(pll.SyncSwitched[o] != 0, o == 5 || o == 7 || o == 9 || o == 11) << o;
    EXPECT_FALSE(pll.OutputUsed(2));
    EXPECT_FALSE(pll.OutputUsed(3));
}

TEST_F(HarloPllTest, SwitchingAllOutputsSparesOutputs2And3AndWritesEveryRegisterOnce)
{
    pll.SetRate(1e9);
    pll.Reapply();
    // Opposite states, so that writing one common state to both outputs would change one of them.
    pll.SetOutputEnabled(2, true);
    pll.SetOutputEnabled(3, false);
    chip.ClearWrites();
    pll.EnableAllOutputs(false);
    for (unsigned o : Harlo_Pll::SwitchedOutputs) {
        EXPECT_FALSE(pll.OutputEnabled(o)) << o;
        EXPECT_EQ(Format(o), 0u) << o;
    }
    EXPECT_TRUE(pll.OutputEnabled(2));
    EXPECT_FALSE(pll.OutputEnabled(3));
    // An insert fails on an address seen before. Outputs 0 and 1 share a register, so both changes
    // must go out in one write.
    std::set<std::uint32_t> addresses;
    for (const auto& w : chip.Writes())
        EXPECT_TRUE(addresses.insert(w.address).second) << "written twice: " << w.address;
    EXPECT_TRUE(addresses.count(L::PairRegister(L::PairFormat, 0)));
    EXPECT_TRUE(addresses.count(L::PairRegister(L::PairFormat, 6)));
}

TEST_F(HarloPllTest, EnablingOutputsRestoresTheFormatsOfThePlan)
{
    pll.EnableAllOutputs(false);
    pll.EnableAllOutputs(true);
    // Outputs 2 and 3 are missing because the switch spares them. Output 6 has format 0, the value
    // a switched-off output has, even after enabling.
    const std::map<unsigned, std::uint32_t> formats{{0, 5},  {1, 5},  {4, 5},  {5, 5},
                                                    {6, 0},  {7, 5},  {8, 5},  {9, 6},
                                                    {10, 5}, {11, 6}, {12, 5}, {13, 5}};
    for (const auto& [output, format] : formats)
        EXPECT_EQ(Format(output), format) << output;
}

} // namespace
