/*
 * Checks the AD9510 clock chip driver, its frequency planner and the two-chip wrapper against chip
 * models behind a modelled SPI engine. A rate goes through the planner to counters and dividers,
 * which the driver sends as command words; the model works out its own output, and tests require
 * the driver's reported frequency to match it. Fixtures read the command log back to check
 * addresses, values and order. Sweeps fail engine transfers one at a time and check that a partly
 * written chip is reported as unprogrammed. With auto-apply off, a new rate reaches the chip
 * through Initialize or Reapply.
 */
#include "clocks/ad9510/Ad9510.h"
#include "clocks/ad9510/Ad9510Duo.h"
#include "sim/chips/Ad9510Model.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Corvane::Ad9510_Tb;
using Corvane::Ad9510PllPlanner;

// Looks for the text anywhere inside a line, so tests can name a stable part of a message and
// leave out the values around it.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A board with the ADC clock on output 0 and half of it on output 4.
class TestAd9510 : public Ad9510_Tb
{
public:
    TestAd9510(Corvane::IAddressingSpace& space, std::int32_t chip) : Ad9510_Tb(space, {0, 1}, chip)
    {
        SetInputFrequency(0, 1e8);
        SetInputFrequency(1, 2e9);
        // Off, so that SetRate in a test just stores the request and the test decides when the
        // chip is written. Tests of automatic programming switch it on themselves.
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override
    {
        SetOutputFrequency(0, hz);
        SetOutputFrequency(4, hz / 2);
    }
    void SetDacClock(double) override {}
    // A comparison rate of 1e5 from the 1e8 reference asks for R near 1e8 / 1e5 = 1000, which is
    // where the planned R values in these tests lie.
    double PfdFrequency() override { return 1e5; }
    void ConfigureOutputs() override
    {
        SetOutputUsed(0, true);
        SetOutputUsed(4, true);
    }
    void BeforeReapply() override {}
};

TEST(Ad9510Planner, PlansOnTheVcxoRange)
{
    Corvane::RangedVcxoControl vcxo(1e8, 1.4e8);
    Ad9510PllPlanner planner(&vcxo);
    planner.Reference = 1e8;
    planner.Target = 125e6;
    EXPECT_TRUE(planner.Calculate());
    // The lowest output is the bottom of the VCXO range over the largest output divider, 1e8 / 32
    // = 3.125e6; the highest is the top of the range undivided.
    EXPECT_EQ(planner.MinimumOutput, 3.125e6);
    EXPECT_EQ(planner.MaximumOutput, 1.4e8);
    // Every R divisible by 4 in 980..1020 meets the target; rounding decides between them.
    EXPECT_EQ(planner.R % 4, 0);
    EXPECT_GE(planner.R, 980);
    EXPECT_LE(planner.R, 1020);
    EXPECT_EQ(planner.P, 1);
    EXPECT_EQ(planner.PBits, 0);
    // 125 MHz from 100 MHz is a ratio of 5/4, so with P = 1 and A = 0 the B counter is R * 5 / 4.
    // That is whole only when R divides by 4; R = 1000 gives B = 1250.
    EXPECT_EQ(planner.B, planner.R * 5 / 4);
    EXPECT_EQ(planner.A, 0);
    EXPECT_EQ(planner.OutputDivider, 1);
    EXPECT_DOUBLE_EQ(planner.VcoFrequency, 125e6);
    EXPECT_EQ(planner.ActualPfdRate, 1e8 / planner.R);

    // 1 MHz lies below the 3.125 MHz minimum. The planner raises the target by a whole factor,
    // 3.125 / 1 rounded down to 3, but 3 MHz is still below the minimum, so the plan fails.
    planner.Target = 1e6;
    planner.AllowDecimation = true;
    EXPECT_FALSE(planner.Calculate());
    EXPECT_EQ(planner.Decimation, 3) << "3.125 rounds down";
    EXPECT_EQ(planner.Target, 3e6);

    // 5 MHz is within range, so the zero reference alone makes this plan fail. R goes back to 1,
    // which keeps it usable as a divisor.
    planner.Target = 5e6;
    planner.Reference = 0.0;
    EXPECT_FALSE(planner.Calculate()) << "no reference, no plan";
    EXPECT_EQ(planner.R, 1);
}

TEST(Ad9510Planner, PrescalerAndDividerLists)
{
    // Each row is N and the input frequency, then the expected P, its register bits, B and A. For
    // example 1001 at 990 MHz gives P = 4, B = 250, A = 1, since 4 * 250 + 1 = 1001. 100000 at 2
    // GHz is out of reach: the counters stop at B = 8191 and A = 63, and 8 * 8191 + 63 is just
    // 65591.
    const struct
    {
        std::int32_t n;
        double f;
        std::int32_t p, bits, b, a;
    } cases[] = {
        {5, 5e8, 2, 1, 1, 0},        {3, 9.5e8, 4, 3, 1, 0},        {1250, 1.25e8, 1, 0, 1250, 0},
        {1001, 9.9e8, 4, 3, 250, 1}, {100000, 2e9, 8, 4, 8191, 63}, {2, 2e8, 2, 1, 1, 0},
        {20, 8e8, 3, 7, 6, 0},
    };
    for (const auto& c : cases) {
        std::int32_t p = 0, bits = 0, b = 0, a = 0;
        Ad9510PllPlanner::ComputePrescaler(c.n, p, bits, b, a, c.f);
        // The four results are compared as one vector, so a failure prints them together with the
        // N and frequency that caused it.
        EXPECT_EQ(std::vector<std::int32_t>({p, bits, b, a}),
                  std::vector<std::int32_t>({c.p, c.bits, c.b, c.a}))
            << "N " << c.n << " at " << c.f;
    }

    Corvane::RangedVcxoControl vcxo(1e8, 1.4e8);
    Ad9510PllPlanner planner(&vcxo);
    // auto makes a copy here, so the list taken before the odd-divider switch can be compared with
    // the one after it.
    const auto outputs = planner.OutputDividers;
    planner.SetAllowOddDividers(true);
    EXPECT_EQ(planner.OutputDividers, outputs);
    EXPECT_EQ(outputs.size(), 17u);
    planner.PostDividerStyle = 2;
    planner.SetPostDividerEnabled(true);
    EXPECT_EQ(planner.PostDividers, (std::vector<std::int32_t>{32, 64, 128, 256}));
    // Disabled means a list holding just 1 and not an empty list, so a search over post dividers
    // still has one candidate.
    planner.SetPostDividerEnabled(false);
    EXPECT_EQ(planner.PostDividers, std::vector<std::int32_t>{1});
}

// One engine with two chip models and a driver for the first. The members are in dependency order:
// the clock comes before its scope, the chips before the block that refers to them, and the driver
// last because it needs the window.
class Ad9510BoardTest : public ::testing::Test
{
protected:
    struct Command
    {
        std::uint32_t address;
        std::uint32_t value;
        bool operator==(const Command&) const = default;
    };
    // Decodes the engine's command words: bit 12 marks a read and is skipped, bits 0 to 10 hold
    // the address and bits 16 to 23 the value. Bit 10 is the chip select, so register 0x5A on the
    // second chip appears as 0x45A. Word 0x0022004E is value 0x22 for register 0x4E on the first
    // chip.
    std::vector<Command> ChipWrites() const
    {
        std::vector<Command> out;
        for (std::uint32_t word : block.Engine().Commands())
            if (!(word & (1u << 12)))
                out.push_back({word & 0x7FF, (word >> 16) & 0xFF});
        return out;
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Ad9510Model chip0;
    Sim::Ad9510Model chip1;
    TestSupport::ModelWindow window{4};
    Sim::Ad9510BlockModel& block = window.Attach<Sim::Ad9510BlockModel>(chip0, &chip1);
    TestAd9510 pll{window.Space(), 0};
};

TEST_F(Ad9510BoardTest, InitializeProgramsTheChipAndItLocks)
{
    pll.SetRate(125e6);
    // The rate has been stored but nothing programmed yet, so the chip cannot have locked.
    EXPECT_FALSE(pll.IsLocked());
    pll.Initialize();
    EXPECT_TRUE(pll.IsLocked());
    EXPECT_TRUE(chip0.Locked());
    // The image holds one valid plan. R is 0x03F8 = 1016 and B is 0x04F6 = 1270, so 1e8 / 1016 *
    // 1270 = 125 MHz. Output n has its divider pair at 0x48 + 2n: 0x80 in 0x49 passes output 0
    // undivided, and zeros in 0x50 and 0x51 divide output 4 by 2.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> image = {
        {0x04, 0},    {0x05, 0x04}, {0x06, 0xF6}, {0x0A, 0x00}, {0x0B, 0x03},
        {0x0C, 0xF8}, {0x08, 0x47}, {0x09, 0x00}, {0x0D, 0x00}, {0x3C, 0x08},
        {0x40, 0x02}, {0x48, 0xF0}, {0x49, 0x80}, {0x50, 0x00}, {0x51, 0x00}};
    for (const auto& [address, value] : image)
        EXPECT_EQ(chip0.Register(address), value) << std::hex << address;
    // The comparison is exact on purpose: driver and model must reach the same double from the
    // same counters.
    EXPECT_EQ(chip0.OutputFrequency(0), pll.ActualRate());
    EXPECT_EQ(chip0.OutputFrequency(4), pll.ActualFrequency(4));
    EXPECT_EQ(chip0.OutputFrequency(4) * 2, chip0.OutputFrequency(0));
    EXPECT_DOUBLE_EQ(pll.ActualRate(), 125e6);
    EXPECT_EQ(chip1.Updates(), 0) << "chip select 0 reaches only the first chip";
}

// Each rate after the previous one, with auto-apply: the outputs the driver reports are what the
// chip makes and it locks, or the rate is refused with a line and nothing changes.
TEST_F(Ad9510BoardTest, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The list mixes reachable rates, rates outside the range, values to be refused and extreme
    // but finite numbers. It ends on 125e6 again to show that an ordinary rate still works after
    // them.
    const double cases[] = {125e6, 62.5e6, 3.125e6, 1e6, 1e3,  140e6,  1e9,   100e6,
                            0.0,   -1e8,   nan,     inf, -inf, 1e-300, 1e300, 125e6};
    pll.SetRate(125e6);
    // The chip is programmed before auto-apply goes on, so the first pass already has a running
    // state to compare a refusal with.
    pll.Initialize();
    pll.SetAutoApply(true);
    for (const double rate : cases) {
        // Both the driver's figures and the chip's own outputs are saved, because a refused rate
        // must change neither.
        const double before[] = {pll.ActualFrequency(0), pll.ActualFrequency(4)};
        const double made[] = {chip0.OutputFrequency(0), chip0.OutputFrequency(4)};
        TestSupport::TraceCapture capture;
        pll.SetRate(rate);
        // Written as !(rate > 0.0) so that NaN, which fails each comparison, counts as refused
        // along with zero and negative rates. Infinity needs the separate test.
        if (!(rate > 0.0) || !std::isfinite(rate)) {
            EXPECT_TRUE(Contains(capture.Bodies(), "Timebase System rate refused: ")) << rate;
            EXPECT_EQ(pll.ActualFrequency(0), before[0]) << rate;
            EXPECT_EQ(pll.ActualFrequency(4), before[1]) << rate;
            EXPECT_EQ(chip0.OutputFrequency(0), made[0]) << rate;
            EXPECT_EQ(chip0.OutputFrequency(4), made[1]) << rate;
            EXPECT_TRUE(chip0.Locked()) << rate;
            continue;
        }
        // Equality is not asked against the requested rate: 1e300 or 1e-300 cannot be made, so it
        // is enough that the result is positive and truly what the chip outputs.
        EXPECT_GT(pll.ActualFrequency(0), 0.0) << rate;
        EXPECT_EQ(chip0.OutputFrequency(0), pll.ActualFrequency(0)) << rate;
        EXPECT_EQ(chip0.OutputFrequency(4), pll.ActualFrequency(4)) << rate;
        EXPECT_TRUE(chip0.Locked()) << rate;
    }
}

TEST_F(Ad9510BoardTest, ReapplyWithNothingToPlanLeavesTheChipRunning)
{
    pll.SetRate(125e6);
    pll.Initialize();
    const std::uint32_t r = chip0.R();
    TestSupport::TraceCapture capture;
    // A zero frequency for the ADC output leaves the planner without a target. Reapply must notice
    // this before its reset writes, or a running chip would be stopped with no plan to restart it.
    pll.SetOutputFrequency(0, 0.0);
    pll.Reapply();
    EXPECT_TRUE(Contains(capture.Bodies(), "Ad9510_Tb::no rate or reference to plan"));
    EXPECT_EQ(chip0.R(), r);
    EXPECT_TRUE(chip0.Locked());
    EXPECT_EQ(chip0.OutputFrequency(0), 125e6);
    EXPECT_EQ(pll.ActualFrequency(0), 125e6);
}

TEST_F(Ad9510BoardTest, ReapplyWritesInTheFixedOrder)
{
    pll.SetRate(125e6);
    pll.Initialize();
    // Initialize has already filled the log, so its length is noted and just the writes after it
    // are compared.
    const std::size_t before = ChipWrites().size();
    pll.Reapply();
    std::vector<std::uint32_t> order;
    const auto all = ChipWrites();
    for (std::size_t i = before; i < all.size(); ++i)
        order.push_back(all[i].address);
    // The serial port register is written twice first, for the reset, and the settings follow.
    // Register 0x5A comes after 0x58 both times: a write there is what makes the chip take over
    // the buffered registers.
    const std::vector<std::uint32_t> expected = {
        0x00, 0x00, 0x45, 0x04, 0x05, 0x06, 0x0A, 0x0C, 0x0B, 0x48, 0x49, 0x50, 0x51, 0x08,
        0x09, 0x0D, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x58, 0x5A, 0x58, 0x5A};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(chip0.Locked());
}

TEST_F(Ad9510BoardTest, TuningEventChangesWhatIsWritten)
{
    // The event is passed by reference, so the values a listener stores in it replace the planned
    // ones. Here 1e8 / 1000 * 1250 / 2 = 62.5 MHz, the same rate by a chosen set of counters.
    struct Listener
    {
        std::uint32_t od = 2;
        std::uint32_t r = 1000;
        void OnTuning(Corvane::Ad9510Tb_PllTuningEvent& e)
        {
            e.OutputDivider = od;
            e.R = r;
            e.B = 1250;
        }
    } listener;
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);
    pll.SetRate(62.5e6);
    pll.Initialize();
    EXPECT_EQ(chip0.R(), 1000u);
    EXPECT_EQ(chip0.Divider(0), 2u);
    EXPECT_EQ(chip0.OutputFrequency(0), pll.ActualRate());

    // A zero counter from the listener leaves the chip as it was.
    listener.r = 0;
    const std::size_t before = ChipWrites().size();
    pll.Update();
    const auto all = ChipWrites();
    // The zero is caught before the first write: the log has not grown at all, so the chip cannot
    // be left half updated.
    EXPECT_EQ(all.size(), before);
    EXPECT_EQ(chip0.R(), 1000u);
}

TEST_F(Ad9510BoardTest, DividerModeKeepsOutputsBelowTheirMaximum)
{
    pll.SetFrequencyMode(false);
    // Input 1 was set to 2 GHz by the board class. The chip model's clock input is set to the same
    // figure, as the two are not connected.
    pll.SetReferenceSource(1);
    pll.ClockMode = 2;
    chip0.SetClockInput(2e9);
    pll.SetRate(2e9);
    pll.Initialize();
    pll.Reapply();
    // With no PLL the output is the input over a divider. 2e9 / 1.65e9 is about 1.21, so 1 is too
    // small and the next legal divider, 2, gives 1 GHz.
    EXPECT_EQ(pll.Divider(0), 2u) << "first legal divider above 2e9 / 1.65e9";
    EXPECT_EQ(chip0.Register(0x45), 1u);
    EXPECT_EQ(chip0.OutputFrequency(0), 1e9);
    EXPECT_EQ(chip0.OutputFrequency(0), pll.ActualRate());
    EXPECT_EQ(block.PllControl() & (1u << 5), 1u << 5) << "reference select";
    EXPECT_EQ(chip0.Register(0x0B), 0u) << "no PLL counter is written in divider mode";
}

TEST_F(Ad9510BoardTest, ChannelDividerWritesAndChipSelect)
{
    const std::size_t before = ChipWrites().size();
    pll.SetDividerHdw(3, 5);
    EXPECT_EQ(ChipWrites().size(), before) << "5 is not a legal divider";
    // Output 3 has its pair at 0x48 + 2 * 3 = 0x4E. Divide by 6 is three cycles low and three
    // high, each stored as one less, which gives 0x22.
    pll.SetDividerHdw(3, 6);
    const auto all = ChipWrites();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], (Command{0x4E, 0x22}));
    EXPECT_EQ(all[before + 1], (Command{0x4F, 0x00}));

    // A second driver on the same window, told apart by its chip number alone. The number becomes
    // bit 10 of the command word, and the first chip must see nothing.
    TestAd9510 second(window.Space(), 1);
    second.WriteRegister(0x5A, 1);
    EXPECT_EQ(chip1.Updates(), 1);
    EXPECT_EQ(chip0.Updates(), 0);
    EXPECT_EQ(block.Engine().Commands().back() & (1u << 10), 1u << 10);
}

TEST_F(Ad9510BoardTest, EngineFaultsEndWithinTheirBound)
{
    TestSupport::TraceCapture capture;
    block.SetNeverReady(true);
    pll.WriteRegister(0x04, 7);
    // SleptNs keeps adding up over the test: 10 ms for this write, then 20 ms for the read below,
    // which goes on to its data wait even when ready never came.
    EXPECT_EQ(clock.SleptNs(), 10'000'000);
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL SPI WR ready timeout error!"));
    EXPECT_FALSE(Contains(capture.Bodies(), "Ad9510_Tb::Port[0x4]")) << "a busy engine is not fed";
    pll.ReadRegister(0x04);
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL SPI RD ready timeout error!"));
    EXPECT_EQ(clock.SleptNs(), 30'000'000) << "a read waits 10 ms for ready and 10 for valid";

    // The engine takes commands again but delivers no data, so this read fails in its second wait.
    // It must return 0 and not whatever the data register holds.
    block.SetNeverReady(false);
    block.SetNeverValid(true);
    EXPECT_EQ(pll.ReadRegister(0x04), 0) << "no data taken from a read that never completed";
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL SPI RD data valid timeout error!"));
}

namespace {

// A VCXO that notes a tuning asked for by its chip while the chip was unprogrammed.
class WatchedVcxo final : public Corvane::RangedVcxoControl
{
public:
    explicit WatchedVcxo(const Ad9510_Tb& pll) : RangedVcxoControl(1e8, 1.4e8), m_pll(pll) {}
    // The flag is joined with |= so that one early call stays visible after later, correct ones.
    // The chip state is read at the moment of the call, which is why a reference to the driver is
    // kept.
    void SetVcoFrequency(double) override { tunedUnprogrammed |= !m_pll.Programmed(); }

    bool tunedUnprogrammed = false;

private:
    const Ad9510_Tb& m_pll;
};

// Two AD9510 chips on one engine that fails its reads and writes one at a time; a write that
// times out keeps the engine busy through every status read of the driver's wait.
struct Ad9510EngineRig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
    // One status read more than the driver polls, so a stalled write outlasts the whole wait and
    // cannot finish on the last poll.
    Ad9510EngineRig() { block.Engine().SetStallReads(Ad9510_Tb::ReadyPolls + 1); }
    Sim::TransferFaults& Faults() { return block.Engine().Faults(); }
    // The register address with the chip select bit, and the value, of each write a chip took.
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        // Reads the delivered words and not the issued ones: a command that timed out was issued
        // but did not reach a chip, and it must not count as a write.
        for (std::uint32_t word : block.Engine().Delivered())
            if (!(word & (1u << Corvane::Ad9510Layout::ReadBit)))
                out.push_back({word & 0x7FF, (word >> 16) & 0xFF});
        return out;
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Ad9510Model chip0;
    Sim::Ad9510Model chip1;
    TestSupport::ModelWindow window{4};
    Sim::Ad9510BlockModel& block = window.Attach<Sim::Ad9510BlockModel>(chip0, &chip1);
};

// The first chip, driven on its own.
struct Ad9510SweepRig : Ad9510EngineRig
{
    // Auto-apply is off, so these calls only prepare the driver; the chip is first programmed by
    // the sweep case itself.
    Ad9510SweepRig()
    {
        pll.SetVcxoControl(vcxo);
        pll.SetRate(125e6);
    }

    TestAd9510 pll{window.Space(), 0};
    // Declared after pll because it keeps a reference to it. The constructor body then hands it
    // over, so the rig must not delete it.
    WatchedVcxo* vcxo = new WatchedVcxo(pll); // owned by the chip
};

} // namespace

// A write the engine does not finish ends the sequence: the chip counts as unprogrammed and every
// output reports 0 Hz until the next Initialize or Reapply, and nothing else is changed on its
// behalf (its VCXO is not retuned); a programmed chip makes what the driver reports.
TEST(Ad9510Sweep, EveryWriteFailingInTurnLeavesTheChipUnprogrammed)
{
    using Rig = Ad9510SweepRig;
    const auto agrees = [](Rig& r, bool failed) {
        EXPECT_EQ(r.pll.Programmed(), !failed);
        // After a failed write the chip may still put out some frequency, but the driver cannot
        // know it and must report 0. Outputs 0 and 4 are the two the board uses.
        for (unsigned o : {0u, 4u})
            EXPECT_EQ(r.pll.ActualFrequency(o),
                      r.pll.Programmed() ? r.chip0.OutputFrequency(o) : 0.0)
                << "output " << o;
        if (r.pll.Programmed()) {
            EXPECT_TRUE(r.chip0.Locked());
        }
        EXPECT_FALSE(r.vcxo->tunedUnprogrammed);
    };
    const auto initialize = [](Rig& r) { r.pll.Initialize(); };
    const std::vector<std::string> says{"not written, chip unprogrammed"};
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"initialize", nullptr, initialize, agrees, says},
        {"reapply another rate", initialize,
         [](Rig& r) {
             // With auto-apply off the new rate is just stored here; the writes that can fail come
             // from Reapply.
             r.pll.SetRate(100e6);
             r.pll.Reapply();
         },
         agrees, says},
        {"initialize after a failed one",
         [](Rig& r) {
             // The third write fails during the preparation, so the action under test starts from
             // a chip that is already unprogrammed.
             r.block.Engine().Faults().FailWrite(3, Sim::BusFault::Timeout);
             r.pll.Initialize();
         },
         initialize, agrees, says},
        {"rate change, applied by itself",
         [](Rig& r) {
             r.pll.Initialize();
             // Switched on after Initialize, so in the action SetRate alone does the programming
             // and its writes are the ones that fail.
             r.pll.SetAutoApply(true);
         },
         [](Rig& r) { r.pll.SetRate(100e6); }, agrees, says},
    };
    TestSupport::Sweep<Rig>("AD9510", cases);
}

TEST_F(Ad9510BoardTest, WideSettingsClampToTheirField)
{
    TestSupport::TraceCapture capture;
    // Clamping comes before the value is shifted into its field. Level 9 becomes 3, and 3 << 2 =
    // 0x0C; an unclamped 9 << 2 = 0x24 would spill into other bits. Output 1 uses register 0x3C +
    // 1.
    pll.SetLvpeclLevel(1, 9);
    EXPECT_EQ(ChipWrites().back(), (Command{0x3D, 0x0C})) << "level 3, the driver stays on";
    // The LVDS registers start at 0x40 for output 4, so output 5 is 0x41. Current 4 becomes 3, and
    // 3 << 1 = 0x06.
    pll.SetLvdsCurrent(5, 4);
    EXPECT_EQ(ChipWrites().back(), (Command{0x41, 0x06}));
    pll.SetChargePumpCurrent(12);
    // The stored value is already clamped, so the getter agrees with what WriteChargePumpCurrent
    // sends: 7 << 4 = 0x70.
    EXPECT_EQ(pll.ChargePumpCurrent(), 7);
    pll.WriteChargePumpCurrent();
    EXPECT_EQ(ChipWrites().back(), (Command{0x09, 0x70}));
    EXPECT_TRUE(Contains(capture.Bodies(), "Ad9510_Tb::LVPECL level 9 clamped to 3"));
}

TEST_F(Ad9510BoardTest, NeverLockShowsUnlocked)
{
    chip0.SetNeverLock(true);
    pll.SetRate(125e6);
    pll.Initialize();
    EXPECT_FALSE(pll.IsLocked());
    EXPECT_EQ(chip0.OutputFrequency(0), 0.0);
}

// The getters fall back to fixed values that callers can compute with, such as 1 for the
// decimation and the multiplier, and the commands do nothing. None of the calls may follow a null
// chip pointer.
TEST(Ad9510Duo, WithoutChipsNothingHappens)
{
    Corvane::Ad9510Duo_Tb duo(nullptr, nullptr);
    EXPECT_FALSE(duo.HasChips());
    EXPECT_EQ(duo.ReferenceSource(), 1);
    EXPECT_EQ(duo.ClockMode(), 1);
    EXPECT_EQ(duo.ExternalClockSelect(), 0);
    EXPECT_EQ(duo.Decimation(), 1);
    EXPECT_EQ(duo.AdcOutputIndex(), 0u);
    EXPECT_EQ(duo.AdcClockMultiplier(), 1u);
    duo.Initialize();
    duo.Reapply();
    duo.SetAdcClock(1e8);
    duo.SetClockMode(2);
    duo.WriteRegister(1, 0x04, 1);
    EXPECT_EQ(duo.ReadRegister(0, 0x04), 0u);
    EXPECT_FALSE(duo.IsLocked()) << "no primary reads as unlocked";
    EXPECT_EQ(duo.ActualFrequency(0), 0.0);
}

class Ad9510DuoTest : public Ad9510BoardTest
{
protected:
    // Collects the values written to one address, oldest first. The address includes the chip
    // select bit, so 0x45 matches writes to the first chip alone; the same register on the second
    // is 0x445.
    std::vector<std::uint32_t> ChipWritesTo(std::uint32_t address) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& c : ChipWrites())
            if (c.address == address)
                values.push_back(c.value);
        return values;
    }

    TestAd9510* primary = new TestAd9510(window.Space(), 0);
    TestAd9510* secondary = new TestAd9510(window.Space(), 1);
    // Declared after the two chips because it is built from their pointers. The fixture does not
    // delete them itself.
    Corvane::Ad9510Duo_Tb duo{primary, secondary};
};

TEST_F(Ad9510DuoTest, ClockModesSwitchThePrimary)
{
    duo.SetClockMode(1);
    EXPECT_TRUE(duo.FrequencyMode());
    EXPECT_TRUE(primary->FrequencyMode());
    duo.SetClockMode(2);
    EXPECT_FALSE(duo.FrequencyMode());
    EXPECT_FALSE(primary->FrequencyMode());
    EXPECT_EQ(duo.ClockMode(), 2);
    duo.SetClockMode(1);
    duo.UseDirectClock();
    EXPECT_TRUE(duo.FrequencyMode()) << "the wrapper's own flag stays";
    EXPECT_FALSE(primary->FrequencyMode());
    EXPECT_EQ(duo.ClockMode(), 0);
    // One write for each of the four mode calls above: 0 for mode 1 and 1 for mode 2 and for the
    // direct clock.
    EXPECT_EQ(ChipWritesTo(0x45), (std::vector<std::uint32_t>{0, 1, 0, 1}));

    duo.SetExternalClockSelect(1);
    EXPECT_EQ(duo.ExternalClockSelect(), 1);
    EXPECT_EQ(block.PllControl() & (1u << 6), 0u);
    duo.SetReferenceSource(0);
    EXPECT_EQ(duo.ReferenceSource(), 0);
    EXPECT_EQ(primary->ReferenceSource(), 0);
    // Source 0 clears bit 5 of the control word, the bit that source 1 sets.
    EXPECT_EQ(block.PllControl() & (1u << 5), 0u);
}

TEST_F(Ad9510DuoTest, ChainFeedsTheSecondaryFromThePrimary)
{
    TestSupport::TraceCapture capture;
    duo.SetInputFrequency(0, 1e8);
    primary->SetAdcClock(125e6);
    duo.Initialize();
    const auto lines = capture.Bodies();
    const auto style = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Ad9510Duo_Tb::PostDividerStyle = ") != std::string::npos;
    });
    const auto reset = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Ad9510_Tb::Port[0x0]=0xb0") != std::string::npos;
    });
    // Stops here when the line was not found, since comparing its position would then mean
    // nothing.
    ASSERT_NE(style, lines.end());
    EXPECT_LT(style, reset) << "the wrapper's settings are traced before the chip is reset";
    EXPECT_EQ(primary->Planner().PostDividers.size(), 1024u);

    duo.SetAdcClock(62.5e6);
    // With post dividers in the plan the primary's chip output may stay above the request.
    const double fed = primary->ActualClockFrequency();
    EXPECT_EQ(fed, chip0.OutputFrequency(0));
    EXPECT_EQ(secondary->InputFrequency(0), fed);
    // The chip models are not wired together, so the test carries the first chip's output to the
    // second one's reference. Without this the second would work from a different input than its
    // driver assumes.
    chip1.SetReference(chip0.OutputFrequency(0));
    duo.Reapply();
    EXPECT_EQ(secondary->InputFrequency(0), chip0.OutputFrequency(0));
    EXPECT_TRUE(chip0.Locked());
    EXPECT_TRUE(chip1.Locked());
    // The requested and the actual frequency are separate values: the first is what was asked for,
    // the second must also agree with the chip model.
    EXPECT_EQ(duo.OutputFrequency(0), 62.5e6);
    EXPECT_EQ(duo.ActualFrequency(0), chip1.OutputFrequency(0));
    EXPECT_DOUBLE_EQ(duo.ActualFrequency(0), 62.5e6);
    EXPECT_TRUE(duo.IsLocked());
}

namespace {

// A pair at 62.5 MHz, as its FMC clock keeps it (the wrapper's own auto-apply off).
struct Ad9510PairSweepRig : Ad9510EngineRig
{
    // These steps run before a test can arm a fault. Initialize comes before the rate, so a sweep
    // case starts from a pair that has already been set up.
    Ad9510PairSweepRig()
    {
        duo.SetAutoApply(false);
        duo.SetInputFrequency(0, 1e8);
        duo.Initialize();
        duo.SetAdcClock(62.5e6);
    }

    TestAd9510* primary = new TestAd9510(window.Space(), 0);
    TestAd9510* secondary = new TestAd9510(window.Space(), 1);
    Corvane::Ad9510Duo_Tb duo{primary, secondary};
};

} // namespace

// The secondary runs on the primary's output: a primary left unprogrammed by a write not taken
// feeds it nothing, so the pair reports 0 Hz with the primary's line alone, whatever the
// secondary made before; a pair whose chips were both programmed reports what they make.
TEST(Ad9510PairSweep, EveryWriteFailingInTurnReportsWhatThePairMakes)
{
    using Rig = Ad9510PairSweepRig;
    // The failed flag is ignored because a failed write can be made good within the same action.
    // The Programmed state of both chips decides what the pair must report.
    const auto agrees = [](Rig& r, bool) {
        // Done first in each check, because the models do not pass the clock on and the second
        // chip's output is compared just below.
        r.chip1.SetReference(r.chip0.OutputFrequency(0));
        const bool runs = r.primary->Programmed() && r.secondary->Programmed();
        EXPECT_EQ(r.duo.ActualRate(), runs ? r.chip1.OutputFrequency(0) : 0.0);
        if (runs) {
            EXPECT_TRUE(r.chip1.Locked());
            // Without this, two matching zeros would satisfy the comparison above even for a pair
            // that should be running.
            EXPECT_GT(r.duo.ActualRate(), 0.0);
        }
    };
    const std::vector<std::string> says{"not written, chip unprogrammed",
                                        "no rate or reference to plan"};
    // The rate change's DAC half reapplies the primary its ADC half left unprogrammed: reset
    // and programmed whole.
    const auto softReset = [](const TestSupport::ChipWrite& w) {
        using L = Corvane::Ad9510Layout;
        // The chip select bit is masked out, so a reset of either chip matches. The value must be
        // the default with the reset bit added, which tells it from the write that ends the reset.
        return (w.target & ~std::uint64_t{1u << L::ChipSelectBit}) == L::SerialConfig &&
               w.value == (L::SerialConfigDefault | L::SoftResetBit.Mask());
    };
    // The cases need no preparation, since the rig's constructor has already brought up the pair.
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"initialize", nullptr, [](Rig& r) { r.duo.Initialize(); }, agrees, says},
        {"reapply", nullptr, [](Rig& r) { r.duo.Reapply(); }, agrees, says},
        {"ADC rate change to 50 MHz", nullptr, [](Rig& r) { r.duo.SetAdcClock(50e6); }, agrees,
         says},
        {"rate change to 50 MHz", nullptr, [](Rig& r) { r.duo.SetRate(50e6); }, agrees, says,
         nullptr, nullptr, nullptr, softReset},
    };
    TestSupport::Sweep<Rig>("AD9510 pair", cases);
}

TEST_F(Ad9510DuoTest, RegistersReachTheAddressedChip)
{
    duo.WriteRegister(1, 0x5A, 1);
    EXPECT_EQ(chip1.Updates(), 1);
    EXPECT_EQ(chip0.Updates(), 0);
    duo.WriteRegister(0, 0x5A, 1);
    EXPECT_EQ(chip0.Updates(), 1);

    // Without its primary the pair counts as having no chips, although the secondary is still
    // there. The getters return to their fallback values and a write to chip 0 is dropped, so its
    // update count stays at 1.
    duo.SetPrimary(nullptr);
    EXPECT_FALSE(duo.HasChips());
    EXPECT_EQ(duo.ClockMode(), 1);
    EXPECT_FALSE(duo.IsLocked());
    duo.WriteRegister(0, 0x5A, 1);
    EXPECT_EQ(chip0.Updates(), 1);
}

} // namespace
