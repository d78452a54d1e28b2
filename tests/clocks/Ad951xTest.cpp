/*
 * Checks how the AD951x drivers turn a requested rate into R, prescaler, counter and divider
 * values, and what they write to the chip for it. The planning tests run against a back-end that
 * records register writes; the board tests put a chip model behind the serial engine and compare
 * the frequencies it derives from its registers with those the driver reports. Rates, references
 * and modes are set first, then Initialize, Reapply or auto-apply does the writing. A manual clock
 * stands in for real time, so waits are measured in slept nanoseconds. The last tests break
 * transfers one at a time and drive the hardware class on another bit layout.
 */
#include "clocks/ad951x/Ad9516.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/Ad9516Model.h"
#include "support/TimeSource.h"
#include "tests/clocks/Ad9516Bench.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Corvane::Ad951x_Base_Tb;
using L = Corvane::Ad9516Layout;

// Puts the PLL control word and the serial word where the last test looks for them, at window
// words 0 and 1; the serial engine model there is set to the same word 1.
const Corvane::Ad951xRegisterIndexes kIndexes{L::PllWord, L::SerialWord};

// Matches a substring, so a test can name the fixed part of a trace line and leave out the values
// around it. An empty list gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Counts lines rather than occurrences: a line holding the text twice counts once.
std::size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Records chip register accesses; reads answer the part identifier.
class RecordingHdw : public Corvane::IAd951x_Tb_Hdw
{
public:
    // Keeps a reference to the caller's vector, so the vector has to outlive the driver. The tests
    // declare it before the driver for that reason: locals are destroyed in reverse order.
    explicit RecordingHdw(std::vector<std::pair<std::uint16_t, std::uint8_t>>& writes)
        : m_writes(writes)
    {
    }
    void SetControlFlag(bool) override {}
    void SetReferenceSelect(bool) override {}
    bool IsLocked() override { return false; }
    void ResetPulse() override {}
    void WriteRegister(std::uint16_t address, std::uint8_t value) override
    {
        m_writes.emplace_back(address, value);
    }
    // Gives the same answer for every address, so a planning test cannot read back what it wrote;
    // it has to look at the recorded writes.
    std::uint8_t ReadRegister(std::uint16_t) override { return 0xC3; }

private:
    std::vector<std::pair<std::uint16_t, std::uint8_t>>& m_writes;
};

// The AD9517 with a free output set, over a recording back-end.
class TestAd9517 : public Corvane::Ad9517_Tb
{
public:
    // Both references run at 10 MHz. With the 100 kHz phase-detector frequency below, R comes out
    // as 1e7 / 1e5 = 100 and N counts the VCO in 100 kHz steps, so 1.6 GHz is N 16000.
    explicit TestAd9517(std::vector<std::pair<std::uint16_t, std::uint8_t>>& writes)
        : Ad9517_Tb(new RecordingHdw(writes))
    {
        SetInputFrequency(0, 1e7);
        SetInputFrequency(1, 1e7);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    // Output 0 is both the ADC and the DAC output here, and the ADC clock is passed on as that
    // output's frequency; the DAC setter does nothing, so it cannot overwrite it.
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    void SetDacClock(double) override {}
    void ConfigureOutputs() override {}
    void BeforeReapply() override {}
    double PfdFrequency() override { return 1e5; }
};

TEST(Ad951xPlanning, PrescalerSplitsN)
{
    struct Case
    {
        std::uint32_t n;
        double vco;
        std::uint32_t p, b, a;
    };
    // Where the counters can reach N, N = P * B + A: 25000 = 16 * 1562 + 8. P grows with the VCO
    // frequency, 8 at 2 GHz, 16 at 2.5 GHz and 32 at 3.1 GHz. Two rows lie outside that reach: N
    // 100000 stops at B 8191 and A 63, which make 65591, and N 8 is smaller than its P of 32 and
    // gives B 1, A 63.
    const Case cases[] = {
        {2, 2e8, 2, 1, 0},
        {20000, 2e9, 8, 2500, 0},
        {8, 3.1e9, 32, 1, 63},
        {16000, 1.6e9, 8, 2000, 0},
        {25000, 2.5e9, 16, 1562, 8},
        {14500, 1.45e9, 8, 1812, 4},
        {100000, 1.6e9, 8, 8191, 63},
        {600, 5e8, 2, 300, 0},
        {1, 2e8, 1, 1, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t p = 0, b = 0, a = 0;
        Ad951x_Base_Tb::ComputePrescaler(c.n, c.vco, p, b, a);
        EXPECT_EQ(p, c.p) << "N " << c.n;
        EXPECT_EQ(b, c.b) << "N " << c.n;
        EXPECT_EQ(a, c.a) << "N " << c.n;
    }
}

TEST(Ad951xPlanning, DividerCycleCodes)
{
    struct Case
    {
        std::uint32_t divider;
        float duty;
        std::uint32_t code;
    };
    // The high digit is the low cycles less one, the low digit the high cycles less one. Divider 8
    // at a quarter is 6 low and 2 high, 0x51; divider 5 without a duty cycle is 2 low and 3 high,
    // 0x12. A share that the digits cannot hold falls back to the even split: 0.05 of 8 is under
    // one cycle, and 0.9 of 32 is over 16. Divider 1 has its own code, as the smallest sum of the
    // two counts is 2.
    const Case cases[] = {{1, 0, 0xF0},    {2, 0, 0x00},     {4, 0, 0x11},
                          {32, 0, 0xFF},   {5, 0, 0x12},     {8, 0.25f, 0x51},
                          {8, 0.5f, 0x33}, {8, 0.05f, 0x33}, {32, 0.9f, 0xFF}};
    for (const auto& c : cases)
        EXPECT_EQ(Ad951x_Base_Tb::DividerCycleCode(c.divider, c.duty), c.code)
            << c.divider << " at " << c.duty;
}

TEST(Ad951xPlanning, NearestLegalDividers)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    TestAd9517 pll(writes);
    struct Case
    {
        float x;
        std::uint32_t lower, upper;
    };
    // Gives the legal dividers on either side of x, or the same one twice when x is legal or past
    // an end: 40 gives 32 and 32, 0.5 gives 1 and 1. 5 is not among them, so 5.5 gives 4 and 6.
    // The value just above 6 still counts as 6; otherwise float rounding in a quotient would push
    // the upper divider to 8.
    for (const Case c : {Case{5.5f, 4, 6}, Case{6.000001f, 6, 6}, Case{40, 32, 32},
                         Case{0.5f, 1, 1}, Case{7, 6, 8}, Case{1, 1, 1}, Case{1.4f, 1, 2}}) {
        std::uint32_t lower = 0, upper = 0;
        pll.NearestLegalDividers(c.x, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.x;
        EXPECT_EQ(upper, c.upper) << c.x;
    }
    // 1 is legal as a whole division but not as a VCO divider, and WriteVcoDivider(1) accordingly
    // writes nothing in a later test.
    EXPECT_TRUE(pll.IsLegalVcoDivider(6));
    EXPECT_FALSE(pll.IsLegalVcoDivider(1));
}

TEST(Ad951xPlanning, LvdsOutputsAndDutyCycleOnTheSecondChip)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    TestAd9517 pll(writes);
    pll.LoadOutputNumbers();
    pll.SetRate(1.6e9);
    pll.SetOutputUsed(0, true);
    pll.SetOutputUsed(6, true);
    pll.SetOutputFrequency(6, 1e8); // LVDS/CMOS index 2
    pll.SetDutyCycle(6, 0.25f);
    pll.SetOutputUsed(2, true);
    pll.SetOutputFrequency(2, 2e8); // chip output 4
    pll.SetDutyCycle(2, 0.25f);
    // Drops whatever the setters recorded, so that the values below come from this update.
    writes.clear();
    pll.FrequencyModeUpdate();
    // A plan may write one register more than once, and the chip keeps the last value; the map
    // therefore overwrites earlier values in the order of the writes.
    std::map<std::uint16_t, std::uint8_t> last;
    for (const auto& [address, value] : writes)
        last[address] = value;
    // c = 800 MHz: output 2 divides by 4, output 6 by 8.
    EXPECT_EQ(last.at(0x196), 0x20) << "divider 4 at a quarter: 1 cycle high, 3 low";
    EXPECT_EQ(last.at(0x198), 0x01) << "duty cycle set, no passthrough";
    // 800 MHz / 100 MHz = 8, and a quarter of 8 cycles is 2 high and 6 low, hence 0x51.
    EXPECT_EQ(last.at(0x19E), 0x51);
    EXPECT_EQ(last.at(0x1A0), 0x00);
    EXPECT_EQ(last.at(0x1A1), 0x20) << "divider not bypassed";
    EXPECT_EQ(last.at(0x1A2), 0x01);
    EXPECT_EQ(pll.ActualFrequency(6), 1e8);
    EXPECT_EQ(pll.ActualFrequency(2), 2e8);
    EXPECT_EQ(last.count(0x192), 1u) << "the active output's divider";
}

// The handler edits the event while the plan is being made, and the edited counters are what gets
// written. A handler run later from a queue would be too late, so synchronization type 1 is
// refused whichever of Connect and SetSynchronization comes first.
TEST(Ad951xPlanning, TuningHandlerMayChangeCountersButMustNotBeQueued)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    TestAd9517 pll(writes);
    struct Listener
    {
        void OnTuning(Corvane::Ad951xPllTuningEvent& event)
        {
            seen = event.Sender;
            event.B = 1;
        }
        Ad951x_Base_Tb* seen = nullptr;
    } listener;

    for (int type : {0, 2}) {
        pll.PllTuningHandler.SetSynchronization(type);
        EXPECT_NO_THROW(pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning)) << type;
        EXPECT_THROW(pll.PllTuningHandler.SetSynchronization(1), std::logic_error) << type;
        // Type 1 is refused while a handler is connected, so the handler has to go before the next
        // round and before type 1 is set below.
        pll.PllTuningHandler.Disconnect();
    }
    pll.PllTuningHandler.SetSynchronization(1);
    EXPECT_THROW(pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning), std::logic_error);
    EXPECT_FALSE(pll.PllTuningHandler.IsConnected());

    pll.PllTuningHandler.SetSynchronization(0);
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);
    pll.SetOutputUsed(0, true);
    pll.SetRate(1.6e9);
    writes.clear();
    pll.FrequencyModeUpdate();
    EXPECT_EQ(listener.seen, &pll);
    std::map<std::uint16_t, std::uint8_t> last;
    for (const auto& [address, value] : writes)
        last[address] = value;
    // B 1 adds bit 3 to register 0x016; the same P 8 with B 2000 gives plain 0x04 in the board
    // test.
    EXPECT_EQ(last.at(0x016), 0x04 | 0x08);
    EXPECT_EQ(last.at(0x014), 1);
    // The reported VCO follows the changed counters: P 8 times B 1 plus A 0 is 8 steps of 10 MHz /
    // 100, or 800 kHz.
    EXPECT_EQ(pll.VcoFrequency(), (8 + 0) * 1e7 / 100);
}

// The check at connect time can be bypassed, so the update tests the synchronization again and
// throws. The handler is connected while still direct, then made queued in two ways behind the
// first check.
TEST(Ad951xPlanning, QueuedTuningHandlersAreRefusedHoweverTheyAreWired)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    TestAd9517 pll(writes);
    pll.SetOutputUsed(0, true);
    pll.SetRate(1.6e9);
    struct Listener
    {
        void OnTuning(Corvane::Ad951xPllTuningEvent&) { ++calls; }
        int calls = 0;
    } listener;
    pll.PllTuningHandler.Connect(&listener, &Listener::OnTuning);

    // Through the base class: the pin's own check never runs.
    Tether::EventHandler<Corvane::Ad951xPllTuningEvent>& base = pll.PllTuningHandler;
    base.SetSynchronization(1);
    EXPECT_THROW(pll.FrequencyModeUpdate(), std::logic_error);
    base.SetSynchronization(0);
    // A queuing synchroniser installed directly.
    const auto queue = Tether::CreateSynchronizer(1);
    // The handler is given a bare pointer to the synchronizer. pll was declared first and outlives
    // queue, so the pointer is taken out again below.
    pll.PllTuningHandler.SetSynchronizer(queue.get());
    EXPECT_THROW(pll.FrequencyModeUpdate(), std::logic_error);
    // Neither refused update reached the handler.
    EXPECT_EQ(listener.calls, 0);

    pll.PllTuningHandler.SetSynchronizer(nullptr);
    pll.FrequencyModeUpdate();
    EXPECT_EQ(listener.calls, 1) << "a direct handler still runs";
}

TEST(Ad951xPlanning, NothingIsWrittenWithoutARateOrAUsableR)
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    TestAd9517 pll(writes);
    pll.SetOutputUsed(0, true);
    pll.FrequencyModeUpdate();
    pll.DividerModeUpdate();
    EXPECT_TRUE(writes.empty()) << "rate 0";

    pll.SetRate(1.6e9);
    pll.FrequencyModeUpdate();
    const double vco = pll.VcoFrequency();
    ASSERT_EQ(vco, 1.6e9);
    TestSupport::TraceCapture capture;
    // Both references leave no usable R at a 100 kHz phase detector: 1e4 / 1e5 is 0.1, and 0 / 1e5
    // is 0.
    for (double reference : {1e4, 0.0}) {
        writes.clear();
        pll.SetInputFrequency(0, reference);
        // Asks for another rate than the plan in force. With the old rate, an unchanged VCO
        // frequency would not show that the new plan had been dropped.
        pll.SetRate(1.2e9);
        pll.FrequencyModeUpdate();
        EXPECT_TRUE(writes.empty()) << reference;
        EXPECT_EQ(pll.VcoFrequency(), vco) << "the previous plan stays";
        EXPECT_EQ(pll.R(), 100u);
    }
    EXPECT_TRUE(Contains(capture.Bodies(), "Ad951x::R out of range"));
    writes.clear();
    pll.WriteVcoDivider(1);
    EXPECT_TRUE(writes.empty());
}

// The bench is a base class, so tests use its pll, chip and window by name. googletest builds a
// new fixture for each test, so registers and faults do not carry over.
class Ad9516BoardTest : public ::testing::Test, protected ClocksTest::Ad9516Bench
{
protected:
    explicit Ad9516BoardTest(std::uint8_t partId = 0xC3) : Ad9516Bench(partId) {}
};

TEST_F(Ad9516BoardTest, WritesAndReadsThroughTheSerialWord)
{
    TestSupport::TraceCapture capture;
    pll.WriteChipRegister(0x232, 1);
    // The word holds the data from bit 16 and the address in the low bits: 1 at 0x232 is 0x10232.
    EXPECT_EQ(window.Writes(1), (std::vector<std::uint32_t>{0x10232}));
    EXPECT_TRUE(Contains(capture.Bodies(), "Ad951x::Port[0x232]=0x1"));

    window.ClearAccesses();
    EXPECT_EQ(pll.ReadChipRegister(0x003), 0xC3);
    ASSERT_EQ(window.Writes(1).size(), 1u);
    // 0x11003 is the read bit 0x1000, address 0x003 and the 1 left in the data bits by the write
    // before.
    EXPECT_EQ(window.Writes(1)[0], 0x11003u) << "read bit, address; the data keeps its last value";
    EXPECT_EQ(Count(capture.Bodies(), "Ad951x::Port"), 1u) << "reads are not traced";
}

TEST_F(Ad9516BoardTest, InitializePlansTheBoardOutputsAndLocks)
{
    // Without auto-apply, SetRate just stores the request, so the first access to the board is
    // Initialize pulling reset low.
    pll.SetAutoApply(false);
    pll.SetRate(1.6e9);
    EXPECT_TRUE(block.Engine().Commands().empty()) << "nothing is written before Initialize";
    pll.Initialize();
    EXPECT_EQ(window.Writes(0).front(), 0u) << "reset asserted low";
    EXPECT_EQ(block.PllControl() & 2, 2u) << "and released";
    EXPECT_TRUE(pll.IsLocked());
    EXPECT_EQ(chip.Calibrations(), 1);

    // R is 10 MHz / 100 kHz = 100. N is 16000 = 8 * 2000, and 2000 is 0x7D0, split into 0xD0 at
    // 0x014 and 0x07 at 0x015. Outputs 0 and 2 pass the VCO undivided; output 4 gets 400 MHz
    // through the VCO divider of 2 and code 0x00, one cycle low and one high, a further 2. 0x0F0
    // to 0x0F5 switch outputs 0, 2 and 4 on and the odd ones off.
    std::map<std::uint32_t, std::uint32_t> expected = {
        {0x011, 100},  {0x012, 0},    {0x013, 0},    {0x014, 0xD0}, {0x015, 0x07}, {0x016, 0x04},
        {0x1E0, 0x00}, {0x1E1, 0x02}, {0x190, 0xF0}, {0x191, 0x80}, {0x192, 0x02}, {0x193, 0xF0},
        {0x194, 0x80}, {0x195, 0x02}, {0x196, 0x00}, {0x197, 0x00}, {0x198, 0x00}, {0x010, 0x7C},
        {0x0F0, 0x08}, {0x0F1, 0x0B}, {0x0F2, 0x08}, {0x0F3, 0x0B}, {0x0F4, 0x08}, {0x0F5, 0x0B}};
    for (const auto& [address, value] : expected)
        EXPECT_EQ(chip.Register(address), value) << std::hex << address;
    EXPECT_EQ(chip.OutputFrequency(0), 1.6e9);
    EXPECT_EQ(chip.OutputFrequency(2), 1.6e9);
    EXPECT_EQ(chip.OutputFrequency(4), 4e8);
    EXPECT_EQ(pll.ActualFrequency(4), 4e8);
    EXPECT_TRUE(chip.OutputPoweredDown(1) && chip.OutputPoweredDown(3) &&
                chip.OutputPoweredDown(5));
}

TEST_F(Ad9516BoardTest, PlanWritesInTheFixedOrder)
{
    pll.SetRate(1.6e9);
    pll.Initialize();
    // Initialize has already written a plan, so its commands are counted here and skipped below.
    // Reapply repeats the whole list even though nothing has changed.
    const std::size_t before = ChipWrites().size();
    pll.Reapply();
    std::vector<std::uint32_t> order;
    const auto all = ChipWrites();
    for (std::size_t i = before; i < all.size(); ++i)
        order.push_back(all[i].address);
    // On this chip, buffered registers take effect at a write to 0x232. Each of the two writes to
    // 0x018 therefore has its own 0x232 after it; with a single one at the end, the chip would act
    // on the second value alone and miss the change between them.
    const std::vector<std::uint32_t> expected = {0x000, 0x011, 0x012, 0x016, 0x014, 0x015, 0x013,
                                                 0x010, 0x1E1, 0x1E0, 0x190, 0x191, 0x192, 0x192,
                                                 0x193, 0x194, 0x195, 0x195, 0x196, 0x197, 0x198,
                                                 0x198, 0x232, 0x018, 0x232, 0x018, 0x232};
    EXPECT_EQ(order, expected);
}

TEST_F(Ad9516BoardTest, ModelAndDriverAgreeOverTheRateRange)
{
    pll.SetRate(1e8);
    pll.Initialize();
    // These rates are whole numbers that a double holds exactly, so the loop does reach 1.8 GHz
    // and the frequencies can be compared for equality.
    for (double rate = 1e8; rate <= 1.8e9; rate += 5e7) {
        pll.SetRate(rate); // auto-apply re-plans and writes
        EXPECT_EQ(chip.OutputFrequency(0), pll.ActualRate()) << rate;
        EXPECT_EQ(chip.OutputFrequency(2), pll.ActualFrequency(2)) << rate;
        EXPECT_EQ(chip.OutputFrequency(4), pll.ActualFrequency(4)) << rate;
        EXPECT_EQ(chip.VcoFrequency(), pll.VcoFrequency()) << rate;
        EXPECT_TRUE(pll.IsLocked()) << rate;
    }
    struct Case
    {
        double rate;
        double vco;
        double actual;
    };
    // Rates between 600 MHz and 1.45 GHz that no divider pair reaches get the nearest one made.
    for (const Case c : {Case{1e8, 1.6e9, 1e8}, Case{1.5e8, 1.8e9, 1.5e8}, Case{4e8, 1.6e9, 4e8},
                         Case{6e8, 1.8e9, 6e8}, Case{6.5e8, 1.8e9, 6e8}, Case{1e9, 1.8e9, 9e8},
                         Case{1.5e9, 1.5e9, 1.5e9}, Case{1.8e9, 1.8e9, 1.8e9}}) {
        pll.SetRate(c.rate);
        EXPECT_EQ(pll.VcoFrequency(), c.vco) << c.rate;
        EXPECT_EQ(chip.OutputFrequency(0), c.actual) << c.rate;
        if (c.actual == c.rate) {
            EXPECT_EQ(chip.OutputFrequency(2), c.rate) << c.rate;
            EXPECT_EQ(chip.OutputFrequency(4), c.rate / 4) << c.rate;
        }
    }
}

// Each asked rate is made exactly, or the plan comes as near as the VCO range and the dividers
// allow, with a line; the outputs the driver reports are what the chip makes, and the board's
// other ADC clock and its quarter clock keep their ratio to the made rate.
TEST_F(Ad9516BoardTest, RatesTheChipCannotMakeGetTheNearestItMakes)
{
    // About 7.552 MHz, so 7.5 MHz still ends up here while 8 MHz is made exactly, as 1.536 GHz /
    // 192.
    const double slowest = 1.45e9 / (6 * 32); // the VCO minimum through both largest dividers
    struct Case
    {
        double asked;
        double made; // == asked: made exactly, without the line
    };
    // 333.3 MHz fits one whole divider in the VCO range: 5, at 1666.5 MHz. 1.2 GHz goes up to 1.45
    // GHz, 250 MHz away, rather than down to 900 MHz, 300 MHz away; 1000.5 MHz is nearer to 900.
    const Case cases[] = {
        {0.1, slowest},   {0.5e6, slowest}, {1e6, slowest}, {2e6, slowest},   {5e6, slowest},
        {7.5e6, slowest}, {8e6, 8e6},       {9.5e6, 9.5e6}, {12.3e6, 12.3e6}, {333.3e6, 333.3e6},
        {6.2e8, 6e8},     {724.9e6, 725e6}, {725e6, 725e6}, {1e9, 9e8},       {1000.5e6, 9e8},
        {1.2e9, 1.45e9},  {1.8e9, 1.8e9},   {2e9, 1.8e9},
    };
    const char* const line = "Ad951x::rate not made, planned at the nearest";
    pll.SetRate(1e8);
    pll.Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        TestSupport::TraceCapture capture;
        pll.SetRate(c.asked); // auto-apply re-plans and writes
        EXPECT_NEAR(pll.ActualRate(), c.made, 1e-3);
        EXPECT_EQ(Contains(capture.Bodies(), line), c.made != c.asked);
        for (unsigned o : {0u, 2u, 4u})
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << "output " << o;
        EXPECT_EQ(pll.ActualFrequency(2), pll.ActualFrequency(0));
        // The quarter clock is subject to the same lower limit, so its ratio can hold from 4 *
        // 7.552, about 30.2 MHz, upwards. At 12.3 MHz a quarter would be 3.075 MHz, below what the
        // dividers reach.
        if (c.made >= slowest * 4) {
            EXPECT_NEAR(pll.ActualFrequency(4), c.made / 4, 1e-3);
        }
        EXPECT_EQ(chip.VcoFrequency(), pll.VcoFrequency());
        EXPECT_TRUE(pll.IsLocked());
        // The next plan of the same request is the same: nothing drifts at a re-apply.
        pll.Reapply();
        EXPECT_NEAR(chip.OutputFrequency(0), c.made, 1e-3);
        EXPECT_NEAR(chip.OutputFrequency(2), c.made, 1e-3);
    }
}

// A rate window keeps the active output's plans within it: a rate outside it, or on its open
// lower bound, is planned at the nearest the chip makes within (on the phase detector's steps,
// 100 kHz unless a case says otherwise, the VCO in its part's range), one inside as without it;
// PlannedRate says the rate the plan makes without a write.
TEST(Ad9516RateWindow, PlansStayWithinTheWindowAndThePartsVcoRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::uint8_t part; // 0xC3: the -4 part, VCO 1.45-1.8 GHz; 0x01: the -0, 2.55-2.95 GHz
        double above, atMost, asked, made;
        double reference = 10e6;
        double pfd = Corvane::Tarvo_Sorva_Pll::DefaultPfdFrequency;
    };
    // On the -0 part 2700 MHz / 3 is 900 MHz, which the open bound excludes, so the plan takes the
    // next 100 kHz step, 2700.1 MHz / 3 = 900.033 MHz. 900.005 MHz would need 2700.015 MHz, which
    // rounds to that same excluded step. In the last row a step is about 102.06 kHz: 17636 of them
    // make 1799.93 MHz, and one more would pass 1.8 GHz.
    const Case cases[] = {
        {0xC3, 900e6, inf, 500e6, 1.45e9}, // nothing between 900 MHz and the VCO's 1.45 GHz
        {0xC3, 900e6, inf, 900e6, 1.45e9},
        {0xC3, 0.0, 1.8e9, 2e9, 1.8e9},
        {0xC3, 0.0, 1.8e9, 1.7e9, 1.7e9},
        {0x01, 900e6, inf, 900e6, 2700.1e6 / 3}, // a step above the open bound
        {0x01, 900e6, inf, 895e6, 2700.1e6 / 3},
        {0x01, 900e6, inf, 900.005e6, 2700.1e6 / 3}, // inside, but its step is on the bound
        {0x01, 900e6, inf, 925e6, 925e6},
        {0x01, 0.0, 1.8e9, 1.8e9, 1.475e9},
        // R 301: the steps of 30.72 MHz / 301 miss the window's top, which is the VCO's too; the
        // plan holds a step below it.
        {0xC3, 0.0, 1.8e9, 2e9, 30.72e6 / 301 * 17636, 30.72e6, 30.72e6 / 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << int(c.part) << std::dec << ": " << c.asked / 1e6 << " MHz in ("
                     << c.above / 1e6 << ", " << c.atMost / 1e6 << "]");
        ClocksTest::Ad9516Bench bench(c.part);
        // The model and the driver each hold their own reference frequency. They must agree, or
        // the chip would make another rate than the driver reports.
        bench.chip.SetReference(c.reference);
        bench.pll.SetInputFrequency(0, c.reference);
        bench.pll.SetPfdFrequency(c.pfd);
        bench.pll.SetRate(1e8);
        // Puts a plan in force before the window is set, so that there is something for
        // PlannedRate to leave unchanged.
        bench.pll.Initialize();
        bench.pll.SetRateWindow(c.above, c.atMost);
        const std::size_t writes = bench.ChipWrites().size();
        const double vco = bench.pll.VcoFrequency();
        const std::uint32_t n = bench.pll.N();
        const std::uint32_t divider = bench.pll.MasterDivider();
        const double planned = bench.pll.PlannedRate(c.asked);
        EXPECT_EQ(bench.ChipWrites().size(), writes) << "planned without a write";
        EXPECT_EQ(bench.pll.VcoFrequency(), vco) << "the plan in force kept";
        EXPECT_EQ(bench.pll.N(), n);
        EXPECT_EQ(bench.pll.MasterDivider(), divider);
        EXPECT_NEAR(planned, c.made, 1.0);
        // The same request, now carried out, has to give the rate that PlannedRate foretold, both
        // in the driver and at the chip's output.
        bench.pll.SetRate(c.asked);
        EXPECT_DOUBLE_EQ(bench.pll.ActualRate(), planned);
        EXPECT_DOUBLE_EQ(bench.chip.OutputFrequency(0), planned);
        EXPECT_TRUE(bench.pll.IsLocked());
    }
    // On an external clock the plan divides it: 1.6 GHz makes 400 MHz asked 300.
    ClocksTest::Ad9516Bench bench;
    bench.chip.SetClockInput(1.6e9);
    bench.pll.SetInputFrequency(0, 1.6e9);
    bench.pll.SetFrequencyMode(false);
    bench.pll.SetRate(1.6e9);
    bench.pll.Initialize();
    EXPECT_EQ(bench.pll.PlannedRate(3e8), 4e8);
    bench.pll.SetRate(3e8);
    EXPECT_EQ(bench.chip.OutputFrequency(0), 4e8);
}

TEST_F(Ad9516BoardTest, PhaseDetectorTargetSetsR)
{
    // R is 10 MHz / 200 kHz = 50 and N is 1.6 GHz / 200 kHz = 8000, half the values of the default
    // 100 kHz target.
    pll.SetPfdFrequency(2e5);
    pll.SetRate(1.6e9);
    pll.Initialize();
    EXPECT_EQ(chip.R(), 50u);
    EXPECT_EQ(chip.N(), 8000u);
    EXPECT_EQ(chip.OutputFrequency(0), 1.6e9);
}

TEST_F(Ad9516BoardTest, DividerModeDividesTheClockInput)
{
    chip.SetClockInput(1.6e9);
    pll.SetInputFrequency(0, 1.6e9);
    pll.SetFrequencyMode(false);
    pll.SetRate(4e8);
    pll.Initialize();
    EXPECT_EQ(chip.Register(L::InputPath), 0x01);
    EXPECT_EQ(L::PllPowerDown.Get(chip.Register(L::ChargePump)), 1u) << "PLL powered down";
    // 1.6 GHz / 400 MHz is 4; output 4 keeps its quarter ratio in this mode and runs at 100 MHz.
    EXPECT_EQ(pll.MasterDivider(), 4u);
    EXPECT_EQ(chip.OutputFrequency(0), 4e8);
    EXPECT_EQ(pll.ActualRate(), 4e8);
    EXPECT_EQ(chip.OutputFrequency(4), pll.ActualFrequency(4));
    EXPECT_EQ(pll.ActualFrequency(4), 1e8);
}

// Each request after the previous one, on the PLL and on an external clock: the outputs the
// driver reports are what the chip makes, or the request is refused with a line and nothing
// changes.
TEST_F(Ad9516BoardTest, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double clock; // external clock; 0: the PLL
        double pfd;   // phase-detector target
        double rate;
        const char* refusal;
    };
    const char* const rateRefused = "Timebase System rate refused: ";
    const char* const bRefused = "Ad951x::N out of range for the B counter, plan kept";
    // The order matters: each refused case keeps the clock of the case before it, so the chip's
    // outputs can be expected not to move. At 20 kHz, 1.6 GHz needs N 80000, and with P 8 that is
    // B 10000, past 8191. Rates that are merely out of reach, 2.2 GHz and 1 kHz, are planned at
    // the nearest instead of refused.
    const Case cases[] = {
        {0, 1e5, 1e8, nullptr},        {0, 1e5, 1.6e9, nullptr},     {0, 1e5, 1e9, nullptr},
        {0, 1e5, 2.2e9, nullptr},      {0, 1e5, 1e3, nullptr},       {0, 1e5, 0.0, rateRefused},
        {0, 1e5, -1.6e9, rateRefused}, {0, 1e5, nan, rateRefused},   {0, 1e5, inf, rateRefused},
        {0, 2e4, 1.6e9, bRefused}, // B would pass 8191
        {0, 1e4, 1.8e9, bRefused},     {0, 1e5, 1.8e9, nullptr},     {1.6e9, 1e5, 4e8, nullptr},
        {3.6e9, 1e5, 3.6e9, nullptr}, // through the VCO divider, never a stale one
        {3.6e9, 1e5, 4e8, nullptr},    {3.6e9, 1e5, 1.2e9, nullptr}, {2e9, 1e5, 1e9, nullptr},
        {2e9, 1e5, nan, rateRefused},  {0, 1e5, 1.6e9, nullptr},
    };
    pll.SetRate(1e8);
    pll.Initialize();
    for (const Case& c : cases) {
        // Both sides are noted before any setting changes: what the driver reports and what the
        // chip makes. A refusal must leave both as they were.
        const double before[] = {pll.ActualFrequency(0), pll.ActualFrequency(2),
                                 pll.ActualFrequency(4)};
        const double made[] = {chip.OutputFrequency(0), chip.OutputFrequency(2),
                               chip.OutputFrequency(4)};
        TestSupport::TraceCapture capture;
        chip.SetClockInput(c.clock);
        pll.SetInputFrequency(0, c.clock != 0 ? c.clock : 10e6);
        pll.SetFrequencyMode(c.clock == 0);
        pll.SetPfdFrequency(c.pfd);
        pll.SetRate(c.rate); // auto-apply re-plans and writes
        const std::string what = std::to_string(c.clock) + " " + std::to_string(c.rate);
        if (c.refusal) {
            EXPECT_TRUE(Contains(capture.Bodies(), c.refusal)) << what;
            for (unsigned i = 0; i < 3; ++i) {
                EXPECT_EQ(pll.ActualFrequency(2 * i), before[i]) << what;
                EXPECT_EQ(chip.OutputFrequency(2 * i), made[i]) << what;
            }
            continue;
        }
        for (unsigned o : {0u, 2u, 4u})
            EXPECT_EQ(chip.OutputFrequency(o), pll.ActualFrequency(o)) << what << " output " << o;
        EXPECT_GT(pll.ActualFrequency(0), 0.0) << what;
        // In divider mode the PLL is powered down, so VCO frequency and lock are compared just for
        // the cases that run on it.
        if (c.clock == 0) {
            EXPECT_EQ(chip.VcoFrequency(), pll.VcoFrequency()) << what;
            EXPECT_TRUE(pll.IsLocked()) << what;
        }
    }
}

TEST_F(Ad9516BoardTest, ControlBitsFollowReapply)
{
    pll.SetRate(1.6e9);
    pll.Initialize();
    pll.SetControlFlag(true);
    // A plain field: the choice reaches the control word at the Reapply that follows.
    pll.ReferenceSelect = 2;
    pll.Reapply();
    // Bit 1 is the released reset; the control flag and the second reference add one bit each
    // above it.
    EXPECT_EQ(block.PllControl(), (1u << 6) | (1u << 5) | 2u);
    pll.SelectReferenceSource(1);
    // References are selected as 1 or 2 but reported as 0 or 1.
    EXPECT_EQ(pll.ReferenceSource(), 0);
    pll.SelectReferenceSource(2);
    EXPECT_EQ(pll.ReferenceSource(), 1);
}

TEST_F(Ad9516BoardTest, SilentEngineCostsBoundedWaitsAndLogs)
{
    TestSupport::TraceCapture capture;
    block.SetNeverReady(true);
    std::int64_t before = clock.SleptNs();
    const std::size_t commands = window.Writes(1).size();
    pll.WriteChipRegister(0x232, 1);
    // The wait for a ready engine gives up after 10 ms of slept time and the command is dropped;
    // the write returns normally.
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    EXPECT_EQ(Count(capture.Bodies(), "PLL SPI ready timeout error!"), 1u);
    EXPECT_EQ(window.Writes(1).size(), commands) << "a busy engine is not fed";

    before = clock.SleptNs();
    EXPECT_EQ(pll.ReadChipRegister(0x003), 0);
    // A read waits twice, 10 ms for ready and 10 ms for valid data, and then returns 0. Below,
    // with the engine ready again, the second wait alone remains.
    EXPECT_EQ(clock.SleptNs() - before, 20'000'000);
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL SPI RD data valid timeout error!"));

    block.SetNeverReady(false);
    block.SetNeverValid(true);
    before = clock.SleptNs();
    EXPECT_EQ(pll.ReadChipRegister(0x003), 0);
    EXPECT_EQ(clock.SleptNs() - before, 10'000'000);
    // One line from each of the two failed reads.
    EXPECT_EQ(Count(capture.Bodies(), "PLL SPI RD data valid timeout error!"), 2u);

    pll.SetRate(1.6e9);
    pll.Initialize(); // the part identifier cannot be read: the range stays
    EXPECT_TRUE(Contains(capture.Bodies(), "PLL ID not read, VCO range kept"));
    EXPECT_EQ(pll.VcoRange().MinFrequency(), 1.45e9);
    EXPECT_EQ(chip.OutputFrequency(0), 1.6e9) << "writes still reach the chip";
}

TEST_F(Ad9516BoardTest, ChipThatNeverLocks)
{
    chip.SetNeverLock(true);
    pll.SetRate(1.6e9);
    pll.Initialize();
    EXPECT_FALSE(pll.IsLocked());
    // Initialize returns without a lock, and the plan is in the registers all the same; IsLocked
    // is where a caller finds out.
    EXPECT_EQ(chip.OutputFrequency(0), 1.6e9);
}

class Ad9516GradeTest : public Ad9516BoardTest,
                        public ::testing::WithParamInterface<std::tuple<int, double, double>>
{
protected:
    // The identifier goes into the chip model's constructor, so it must be known before the
    // fixture's body runs. GetParam is static and can be called here, before the parameter base
    // class is constructed.
    Ad9516GradeTest() : Ad9516BoardTest(static_cast<std::uint8_t>(std::get<0>(GetParam()))) {}
};

TEST_P(Ad9516GradeTest, PartIdentifierPicksTheVcoRange)
{
    const auto [id, minimum, maximum] = GetParam();
    pll.SetRate(1.25e9);
    pll.Initialize();
    EXPECT_EQ(pll.VcoRange().MinFrequency(), minimum);
    EXPECT_EQ(pll.VcoRange().MaxFrequency(), maximum);
    EXPECT_EQ(chip.OutputFrequency(0), pll.ActualRate());
    EXPECT_TRUE(pll.IsLocked());
    // Of the five ranges, this one alone, 2.30 to 2.65 GHz, holds a whole multiple of 1.25 GHz:
    // 2.5 GHz. The other parts make the nearest rate they can, so for them the test compares
    // driver and chip. 25000 steps are 16 * 1562 + 8.
    if (id == 0x41) {
        EXPECT_EQ(pll.ActualRate(), 1.25e9);
        EXPECT_EQ(pll.VcoFrequency(), 2.5e9);
        EXPECT_EQ(chip.N(), 25000u);
        EXPECT_EQ(pll.P(), 16u);
        EXPECT_EQ(pll.B(), 1562u);
        EXPECT_EQ(pll.A(), 8u);
    }
}

// Tests are named by position, Id0 to Id4, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Parts, Ad9516GradeTest,
                         ::testing::Values(std::make_tuple(0x01, 2.55e9, 2.95e9),
                                           std::make_tuple(0x41, 2.30e9, 2.65e9),
                                           std::make_tuple(0x81, 2.05e9, 2.33e9),
                                           std::make_tuple(0x43, 1.75e9, 2.25e9),
                                           std::make_tuple(0xC3, 1.45e9, 1.80e9)),
                         [](const auto& info) { return "Id" + std::to_string(info.index); });

namespace {

// The board's AD9516 whose engine fails its reads and writes one at a time; a write that times
// out keeps the engine busy through every status read of the driver's wait.
struct Ad9516WriteRig : ClocksTest::Ad9516Bench
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
    Ad9516WriteRig()
    {
        block.Engine().SetStallReads(Corvane::Ad951xSerialHdw::ReadyPolls + 1);
        // Keeps SetRate from writing, so that the first transfers belong to the step under test.
        pll.SetAutoApply(false);
        pll.SetRate(1.6e9);
    }
    Sim::TransferFaults& Faults() { return block.Engine().Faults(); }
    std::vector<TestSupport::ChipWrite> ChipWrites()
    {
        std::vector<TestSupport::ChipWrite> out;
        // The qualified name is needed: plain ChipWrites() would be this function calling itself.
        for (const auto& w : Ad9516Bench::ChipWrites())
            out.push_back({w.address, w.data});
        return out;
    }
};

} // namespace

// A write the engine does not finish ends the sequence: the chip counts as unprogrammed and its
// outputs report 0 Hz until it is programmed whole again; a programmed chip makes what the driver
// reports.
TEST(Ad9516Sweep, EveryTransferFailingInTurnLeavesWhatTheChipMakes)
{
    using Rig = Ad9516WriteRig;
    // Looks at all six outputs, the powered-down ones too. The expected value comes from the chip
    // rather than the request, so it holds for 1 GHz as well, which this part makes as 900 MHz.
    const auto agrees = [](Rig& r, bool) {
        for (unsigned o = 0; o < 6; ++o)
            EXPECT_EQ(r.pll.ActualFrequency(o),
                      r.pll.Programmed() ? r.chip.OutputFrequency(o) : 0.0)
                << "output " << o;
        if (r.pll.Programmed()) {
            EXPECT_TRUE(r.chip.Locked());
        }
    };
    const auto initialize = [](Rig& r) { r.pll.Initialize(); };
    const std::vector<std::string> says{"not written: chip unprogrammed",
                                        "PLL SPI RD data valid timeout error!"};
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"initialize", nullptr, initialize, agrees, says},
        {"reapply another rate", initialize,
         [](Rig& r) {
             // Auto-apply is off in the rig, so the new rate stays a request until Reapply writes
             // it.
             r.pll.SetRate(1e9);
             r.pll.Reapply();
         },
         agrees, says},
        {"reapply after a failed initialize",
         [](Rig& r) {
             // Breaks off the first programming, so the Reapply under test starts from a partly
             // written chip and has to program all of it.
             r.block.Engine().Faults().FailWrite(3, Sim::BusFault::Timeout);
             r.pll.Initialize();
         },
         [](Rig& r) { r.pll.Reapply(); }, agrees, says},
    };
    TestSupport::Sweep<Rig>("AD9516 writes", cases);
}

TEST(Ad9516BasicLayout, FieldsAndWaitsOfTheSecondLayout)
{
    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::SerialEngineModel::Layout layout;
    // Command, status and read data share word 1. They do not collide: the command takes bits 0 to
    // 18, ready and valid are bits 22 and 23, and the data read back starts at bit 24.
    layout.commandWord = 1;
    layout.statusWord = 1;
    layout.readDataWord = 1;
    layout.data = {0, 8};
    layout.address = {8, 10};
    layout.readFlag = 18;
    layout.readData = {24, 8};
    layout.readyBit = 22;
    layout.validBit = 23;
    TestSupport::ModelWindow window{4};
    auto& engine = window.Attach<Sim::SerialEngineModel>(layout);
    Sim::SerialRegisterChip chip;
    chip.SetRegister(0x003, 0x41);
    engine.AttachChip(&chip);
    TestSupport::TraceCapture capture;
    Corvane::BasicAd9516_Tb_Hdw hdw(window.Space(), kIndexes);

    hdw.WriteRegister(0x0F0, 0x0C);
    // Address 0x0F0 from bit 8 and data 0x0C below it make 0xF00C.
    EXPECT_EQ(window.Writes(1), (std::vector<std::uint32_t>{0xF00C}));
    EXPECT_EQ(chip.Register(0x0F0), 0x0Cu);
    EXPECT_EQ(hdw.ReadRegister(0x003), 0x41);
    // 0x4030C is the read flag at bit 18, address 0x003 from bit 8 and the 0x0C kept from the
    // write.
    EXPECT_EQ(window.Writes(1).back(), 0x4030Cu);
    EXPECT_FALSE(Contains(capture.Bodies(), "Port["));

    hdw.ResetPulse();
    hdw.SetControlFlag(true);
    hdw.SetReferenceSelect(true);
    // Reset is active high in this layout: bit 0 is raised and dropped. The control flag then sets
    // bit 1, and the reference adds bit 2 while keeping it, giving 2 and then 6.
    EXPECT_EQ(window.Writes(0), (std::vector<std::uint32_t>{1, 0, 2, 6}));
    EXPECT_FALSE(hdw.IsLocked());
}

} // namespace
