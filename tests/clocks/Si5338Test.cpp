/*
 * Tests a Si5338 clock driver at two levels. The planning tests use a subclass without a bus: they
 * set inputs and rates, let the driver compute a plan and inspect the register image it holds. The
 * board tests put a board-specific driver on a simulated chip and compare what the driver reports,
 * what its image holds and what the chip model received or makes of it. Recorded transfers pin the
 * order of the programming sequence, and captured trace lines show how a refused plan, a missing
 * lock or an absent chip is reported.
 */
#include "clocks/Si5338.h"
#include "sim/chips/Si5338Model.h"
#include "tests/clocks/I2CRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using Rig = TestSupport::I2CChipRig;
using Write = Rig::RegisterWrite;

namespace {

// A chip without board settings; planning needs no bus.
class PlainSi5338 : public Corvane::Si5338
{
public:
    // The base gets a null device, so auto-apply is switched off and both hooks are emptied.
    // Setters then work on settings and the register image, and a test calls Update itself when it
    // wants a plan.
    PlainSi5338() : Si5338(nullptr) { SetAutoApply(false); }
    void OnInit() override {}
    void OnReapply() override {}
};

// Rebuilds the 18-bit P1 of a multisynth from three image registers, low byte first. The third
// gives just its two low bits, because its upper six hold the start of P2. The feedback multisynth
// starts at register 97, output o at 53 + 11 * o.
std::uint32_t P1At(const Corvane::Si5338& chip, unsigned base)
{
    return chip.ImageRegister(base) | chip.ImageRegister(base + 1) << 8 |
           (chip.ImageRegister(base + 2) & 3) << 16;
}

TEST(Si5338Planning, FractionalFeedbackFromThePfd)
{
    struct Case
    {
        double reference;
        bool rounding;
        Corvane::Si5338::Ratio ratio;
        double vco;
        Corvane::Si5338::Multisynth encoded;
    };
    // 2.6 GHz / 30.72 MHz is 84.635; in hundredths the plan cuts this to 84.63 rather than going
    // up to 84.64, and with rounding on it takes the whole number 85. P1 is the integer part of
    // ratio * 128, less 512: 84.63 * 128 = 10832.64 gives 10320, and the remaining .64 is P2 / P3
    // = 64 / 100.
    const Case cases[] = {
        {30.72e6, false, {84, 63, 100}, 2599833600.0, {10320, 64, 100}},
        {30.72e6, true, {85, 0, 100}, 2611200000.0, {10368, 0, 100}},
        {10e6, false, {260, 0, 100}, 2.6e9, {32768, 0, 100}},
    };
    for (const auto& c : cases) {
        PlainSi5338 chip;
        chip.SetInputFrequency(0, c.reference);
        chip.SetRounding(Corvane::Si5338::FeedbackIndex, c.rounding);
        chip.SetOutputUsed(0, true);
        chip.SetRate(1e8);
        chip.Update();
        EXPECT_EQ(chip.MultisynthRatio(4), c.ratio) << c.reference;
        EXPECT_NEAR(chip.VcoFrequency(), c.vco, 1e-3) << c.reference;
        const auto ms = Corvane::Si5338::EncodeMultisynth(c.ratio.a, c.ratio.b, c.ratio.c);
        EXPECT_EQ(ms, c.encoded) << c.reference;
        EXPECT_EQ(P1At(chip, 97), c.encoded.p1) << c.reference;
        EXPECT_EQ(chip.ImageRegister(97 + 2) >> 2, c.encoded.p2 & 0x3F) << c.reference;
        EXPECT_EQ(chip.ImageRegister(97 + 6), c.encoded.p3 & 0xFF) << c.reference;
    }
}

TEST(Si5338Planning, LoopFilterFields)
{
    struct Case
    {
        double pfd;
        double vco;
        std::uint32_t kphi, bwSel, rSel, avar;
    };
    // KPhi is a seven-bit field clamped to 1..127. Masking 267 without the clamp would leave 11,
    // so the second row tells clamping from wrapping. The last row lowers just the VCO of the
    // first, which moves KPhi from 47 to 41 and Avar from 0 to 1.
    const Case cases[] = {
        {10e6, 2.6e9, 47, 1, 1, 0},
        {1e6, 2.6e9, 127, 2, 3, 0}, // 267 before the clamp
        {20e6, 1e11, 1, 0, 0, 0},   // 0 before the clamp
        {10e6, 2.4e9, 41, 1, 1, 1},
    };
    for (const auto& c : cases) {
        PlainSi5338 chip;
        chip.SetKPhi(c.pfd, c.vco);
        chip.SetLoopBandwidth(c.pfd, c.vco);
        EXPECT_EQ(chip.ImageRegister(48) & 0x7F, c.kphi) << c.pfd << " " << c.vco;
        EXPECT_EQ(chip.ImageRegister(49) & 3, c.bwSel) << c.pfd;
        EXPECT_EQ((chip.ImageRegister(49) >> 2) & 3, c.rSel) << c.pfd;
        EXPECT_EQ((chip.ImageRegister(49) >> 4) & 7, c.avar) << c.vco;
    }
    PlainSi5338 chip;
    chip.SetSlewCal(2.6e9);
    EXPECT_EQ(chip.ImageRegister(50) & 0x3F, 3u);
}

TEST(Si5338Planning, CrystalRangeAndReferenceTypes)
{
    struct Case
    {
        double crystal;
        std::uint32_t range;
    };
    // The range code sits in the low two bits of register 28 and climbs from 0 at 8 MHz to 3 at 29
    // MHz. At 31 MHz it drops back to 0 instead of staying at 3.
    for (const Case c :
         {Case{25e6, 2}, Case{8e6, 0}, Case{12e6, 1}, Case{29e6, 3}, Case{31e6, 0}}) {
        PlainSi5338 chip;
        chip.SetInputFrequency(0, c.crystal);
        chip.SelectReferenceSource(4);
        EXPECT_EQ((chip.ImageRegister(28) >> 2) & 7, 5u);
        EXPECT_EQ((chip.ImageRegister(29) >> 3) & 3, 2u);
        EXPECT_EQ(chip.ImageRegister(28) & 3, c.range) << c.crystal;
        // The crystal is selected as source 4, but its frequency is stored under input 0, so that
        // is the index reported.
        EXPECT_EQ(chip.ReferenceSource(), 0);
    }
    PlainSi5338 chip;
    chip.SelectReferenceSource(2);
    EXPECT_EQ((chip.ImageRegister(28) >> 5) & 1, 1u);
    EXPECT_EQ((chip.ImageRegister(30) >> 3) & 3, 1u);
    EXPECT_EQ(chip.ReferenceSource(), 2);

    // 40 MHz on input 2 through a divider of 4 gives a PFD of 10 MHz. The divider is stored as its
    // power of two, so 4 becomes code 2, while 3 has no code and reads back as a divider of 1.
    chip.SetInputFrequency(2, 40e6);
    chip.SetPfdReferenceSelect(2);
    chip.SetInputDivider(4);
    EXPECT_EQ((chip.ImageRegister(29) >> 5) & 7, 2u);
    chip.SetOutputUsed(0, true);
    chip.SetRate(1e8);
    chip.Update();
    EXPECT_EQ(chip.PfdFrequency(), 10e6) << "the reference through the input divider";
    chip.SetInputDivider(3);
    EXPECT_EQ(chip.InputDivider(), 1u) << "an illegal divider gives code 0";
}

TEST(Si5338Planning, OutputDividers)
{
    PlainSi5338 chip;
    struct Case
    {
        float ratio;
        std::uint32_t lower, upper;
    };
    // The two results are the powers of two on either side of the ratio. An exact power is not its
    // own neighbour: 4.0 gives 2 and 8. Ratios beyond the ends collapse to one value, 1 for 0.5
    // and 32 for 40.
    for (const Case c :
         {Case{4.0f, 2, 8}, Case{5.9f, 4, 8}, Case{0.5f, 1, 1}, Case{40.0f, 32, 32}}) {
        std::uint32_t lower = 0, upper = 0;
        chip.FindDividers(0, c.ratio, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.ratio;
        EXPECT_EQ(upper, c.upper) << c.ratio;
    }
    // 3 is no power of two and leaves code 0, whereas 8 is stored as 3 from bit 2 upwards. In the
    // other direction, code 7 stands for no divider and reads as 1.
    chip.SetDivider(0, 3);
    EXPECT_EQ(chip.ImageRegister(31), 0u);
    chip.SetDivider(0, 8);
    EXPECT_EQ((chip.ImageRegister(31) >> 2) & 7, 3u);
    EXPECT_EQ(chip.DividerOfCode(7), 1u);
}

// A plan is taken as a whole or not at all. Output 0 could run at the new 300 MHz, but output 1
// asks for 0 Hz, so output 0 has to stay at 100 MHz as well.
TEST(Si5338Planning, AnOutputAskedForNothingKeepsThePlan)
{
    PlainSi5338 chip;
    chip.SetInputFrequency(0, 10e6);
    chip.SetOutputUsed(0, true);
    chip.SetOutputUsed(1, true);
    chip.SetOutputFrequency(1, 2e8);
    chip.SetRate(1e8);
    chip.Update();
    const auto m1 = chip.MultisynthRatio(1);
    ASSERT_EQ(m1.a, 13u);
    // Returns a fresh copy of the 256 image registers on each call, so a later plan cannot alter
    // the snapshot kept in "before".
    const auto image = [&] {
        std::vector<std::uint32_t> v;
        for (unsigned r = 0; r < 256; ++r)
            v.push_back(chip.ImageRegister(r));
        return v;
    };
    const auto before = image();
    TestSupport::TraceCapture capture;
    chip.SetOutputFrequency(1, 0);
    chip.SetRate(3e8);
    chip.Update();
    EXPECT_EQ(image(), before);
    EXPECT_EQ(chip.MultisynthRatio(1), m1);
    EXPECT_EQ(chip.ActualFrequency(0), 1e8);
    const auto lines = capture.Bodies();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.find("Si5338: no plan for output  [1]") != std::string::npos;
    }));

    // Both outputs now ask for 100 MHz, which is a ratio of 26 and could be planned, so an
    // unchanged image shows that the mode itself stops the planning.
    chip.SetFrequencyMode(false);
    chip.SetOutputFrequency(1, 1e8);
    chip.SetRate(1e8);
    chip.Update();
    EXPECT_EQ(image(), before) << "divider mode plans nothing";
}

// The board's Si5338 at 0x70 on a bit-banged bus.
class Si5338BoardTest : public ::testing::Test
{
protected:
    // Output 2 is unused on this board, so its registers get a recognisable pattern, 0xA0 to 0xA9,
    // which has to survive programming. The rig is cleared afterwards so that recordings start
    // with the driver's own traffic.
    Si5338BoardTest()
    {
        for (unsigned r = 75; r <= 84; ++r) // output 2's multisynth
            model.SetRegister(r, static_cast<std::uint8_t>(0xA0 + r - 75));
        rig.Clear();
    }

    // Declaration order matters: the rig refers to the model and the driver to the rig's device,
    // and members are constructed from top to bottom. 0xE0 is the 7-bit address 0x70 shifted left
    // by one.
    Sim::Si5338Model model;
    Rig rig{model, 0xE0};
    Corvane::Tarvo_Sorva_SioPll pll{nullptr, &rig.device};
};

TEST_F(Si5338BoardTest, BoardSettingsPlanAndProgram)
{
    pll.Initialize();
    EXPECT_EQ(pll.PfdFrequency(), 10e6);
    // 10 MHz * 260 makes the 2.6 GHz VCO, and dividing by 26 gives 100 MHz per output. The
    // matching P1 values are 260 * 128 - 512 = 32768 and 26 * 128 - 512 = 2816.
    EXPECT_EQ(pll.MultisynthRatio(4), (Corvane::Si5338::Ratio{260, 0, 1}));
    EXPECT_EQ(pll.VcoFrequency(), 2.6e9);
    EXPECT_EQ(P1At(pll, 97), 32768u);
    for (unsigned o : {0u, 1u, 3u}) {
        EXPECT_EQ(pll.MultisynthRatio(o), (Corvane::Si5338::Ratio{26, 0, 1})) << o;
        EXPECT_EQ(P1At(pll, 53 + 11 * o), 2816u) << o;
        EXPECT_EQ(pll.ActualFrequency(o), 1e8) << o;
    }
    for (unsigned r = 75; r <= 84; ++r)
        EXPECT_EQ(model.Register(r), 0xA0 + r - 75) << "output 2 keeps its multisynth: " << r;
    EXPECT_EQ(pll.ImageRegister(48) & 0x7F, 47u);
    EXPECT_EQ(pll.ImageRegister(49) & 0x7F, 0x05u) << "BWSel 1, RSel 1, Avar 0";
    EXPECT_EQ(pll.ImageRegister(50), 0xC3u) << "PLL on, slew 3";
    EXPECT_EQ(pll.ImageRegister(51) & 7, 7u);
    EXPECT_EQ(pll.ImageRegister(230) & 0x1F, 0x04u) << "output 2 off, all-off clear";
    EXPECT_EQ(pll.ImageRegister(241), 0x65u);

    // The chip reads back as programmed.
    for (unsigned r = 28; r <= 217; ++r)
        if (!(r >= 43 && r <= 44) && r != 96 && !(r >= 145 && r <= 151)) {
            // Registers 43, 44, 96 and 145 to 151 lie between the ranges that the programming
            // sequence sends, so the chip need not agree with the image there.
            EXPECT_EQ(model.Register(r), pll.ImageRegister(r) & 0xFF) << r;
        }
    EXPECT_TRUE(model.Locked());
    EXPECT_TRUE(pll.IsPllLocked());
    EXPECT_EQ(model.Register(230), 0x04);
    // Registers 45 to 47 are filled from values read back from the chip. Register 47 takes its low
    // two bits from the reading and a fixed 5 above them: 2 | 20 = 0x16.
    EXPECT_EQ(model.Register(47), (0x02 & 3) | 5 << 2);
    EXPECT_EQ(model.Register(46), 0x27);
    EXPECT_EQ(model.Register(45), 0x9A);
    EXPECT_EQ(model.Register(49) >> 7, 1);
}

// Each rate after the previous one: the outputs the driver reports are what the chip's
// multisynths and R dividers make, or the rate is refused with a line and nothing changes.
TEST_F(Si5338BoardTest, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* const noPlan = "Si5338: no plan for output ";
    const char* const rateRefused = "Timebase System rate refused: ";
    struct Case
    {
        double rate;
        const char* refusal;
    };
    // The VCO stays at 2.6 GHz, so the rate sets the ratio. 1 GHz would need 2.6, below the
    // minimum of 4. 1.3 MHz needs 2000, a P1 of 255488 that still fits 18 bits, while 2600 for 1
    // MHz would give 332288, above the top of 262143. The closing 100 MHz shows that planning
    // still works after refusals.
    const Case cases[] = {
        {1e8, nullptr},     {650e6, nullptr}, // a multisynth of 4, the smallest there is
        {1e9, noPlan},      {2.6e9, noPlan},    {3e8, nullptr},
        {5e6, nullptr},     {1.3e6, nullptr}, // P1 near its 18-bit top
        {1e6, noPlan},      {0.0, rateRefused}, {-1e8, rateRefused},
        {nan, rateRefused}, {inf, rateRefused}, {1e8, nullptr},
    };
    pll.Initialize();
    for (const Case& c : cases) {
        // Output 2 is recorded too, although the checks skip it, so that index o still finds
        // output 3.
        std::vector<double> before, made;
        for (unsigned o = 0; o < 4; ++o) {
            before.push_back(pll.ActualFrequency(o));
            made.push_back(model.OutputFrequency(o));
        }
        TestSupport::TraceCapture capture;
        pll.SetRate(c.rate);
        pll.Reapply();
        const auto lines = capture.Bodies();
        const bool refused = std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            // The null test has to come first, because accepted rates carry no text and find must
            // not be given a null pointer.
            return c.refusal && l.find(c.refusal) != std::string::npos;
        });
        EXPECT_EQ(refused, c.refusal != nullptr) << c.rate;
        for (unsigned o : {0u, 1u, 3u}) {
            if (c.refusal) {
                EXPECT_EQ(pll.ActualFrequency(o), before[o]) << c.rate << " output " << o;
                EXPECT_EQ(model.OutputFrequency(o), made[o]) << c.rate << " output " << o;
            } else {
                EXPECT_GT(model.OutputFrequency(o), 0.0) << c.rate << " output " << o;
                EXPECT_DOUBLE_EQ(model.OutputFrequency(o), pll.ActualFrequency(o))
                    << c.rate << " output " << o;
            }
        }
        EXPECT_EQ(model.OutputFrequency(2), 0.0) << "output 2 is off";
    }
}

TEST_F(Si5338BoardTest, ProgrammingSequenceRegisterByRegister)
{
    pll.Initialize();
    const auto transfers = rig.Transfers();
    ASSERT_GE(transfers.size(), 256u);
    // The rig records a read of register r as the value 0x100 + r, which no written byte can
    // equal, so reads and writes stay distinct in one list.
    for (unsigned r = 0; r < 256; ++r)
        ASSERT_EQ(transfers[r], (Write{r, 0x100 + r})) << "image load, register " << r;

    std::vector<Write> expected = {{230, 0x14}, {241, 0xE5}};
    for (const auto& range : {std::pair{28u, 42u}, {45u, 95u}, {97u, 144u}, {152u, 217u}})
        for (unsigned r = range.first; r <= range.second; ++r)
            expected.push_back({r, pll.ImageRegister(r) & 0xFF});
    // Registers that the sequence changes after the map went out.
    const auto mapValue = [&](unsigned r) -> std::uint32_t {
        // Bit 7 of register 49 is set in the image by the end of Initialize, but the map goes out
        // with it clear.
        if (r == 49)
            return pll.ImageRegister(49) & 0x7F;
        // 0x100 cannot be a byte, so it marks entries to skip. By now the image holds the values
        // copied from the chip, not those sent with the map.
        if (r >= 45 && r <= 47)
            return 0x100; // compared below
        return pll.ImageRegister(r) & 0xFF;
    };
    for (auto& w : expected)
        if (w.reg != 230 && w.reg != 241)
            w.value = mapValue(w.reg);
    expected.push_back({230, 0x14});
    // Entries of 0x100 and above stand for reads. Register 218 is read before and after the writes
    // to 246 and 241; then 237 to 235 are read and passed on to 47 to 45. Bit 7 of register 49
    // goes up after those copies, and the all-off bit in 230 is dropped last.
    const std::vector<Write> tail = {{0x100 + 218, 0}, {49, pll.ImageRegister(49) & 0x7F},
                                     {246, 2},         {241, 0x65},
                                     {0x100 + 218, 0}, {0x100 + 237, 0},
                                     {0x100 + 236, 0}, {0x100 + 235, 0},
                                     {47, 0x16},       {46, 0x27},
                                     {45, 0x9A},       {49, pll.ImageRegister(49)},
                                     {230, 0x04}};
    std::vector<Write> got(transfers.begin() + 256, transfers.end());
    ASSERT_EQ(got.size(), expected.size() + tail.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].value == 0x100)
            continue; // 45-47 carry the loaded values here
        EXPECT_EQ(got[i], expected[i]) << i;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const Write& g = got[expected.size() + i];
        const Write& t = tail[i];
        if (t.reg >= 0x100) {
            EXPECT_EQ(g.value, t.reg) << "read " << t.reg - 0x100;
        } else {
            EXPECT_EQ(g, t) << i;
        }
    }
}

TEST_F(Si5338BoardTest, ReapplyReprogramsWithoutReloading)
{
    pll.Initialize();
    rig.Clear();
    pll.SetOutputFrequency(1, 1.3e8); // 2.6 GHz / 20
    pll.Reapply();
    const auto transfers = rig.Transfers();
    // An image load would put a read of register 0 at the front, so a leading write to 230 shows
    // that the image was reused.
    EXPECT_EQ(transfers.front(), (Write{230, 0x14})) << "no image load";
    EXPECT_EQ(pll.MultisynthRatio(1).a, 20u);
    EXPECT_EQ(P1At(pll, 64), 20u * 128 - 512);
    EXPECT_EQ(model.Register(64), (20 * 128 - 512) & 0xFF);
    EXPECT_TRUE(model.Locked());
}

// A failed lock is reported but does not end the sequence: the outputs are still enabled and bit 7
// of register 49 is still set. Trace is switched on first because this board leaves it off.
TEST_F(Si5338BoardTest, ChipThatNeverLocksStillGetsItsOutputsEnabled)
{
    pll.Trace().SetEnabled(true);
    TestSupport::TraceCapture capture;
    model.SetNeverLock(true);
    model.SetInputClockPresent(false);
    pll.Initialize();
    const auto lines = capture.Bodies();
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Si5338::Lock FAILED"));
    EXPECT_TRUE(has("Si5338::Bit =  [0]"));
    EXPECT_TRUE(has("Si5338::R218 =  [20]"));
    EXPECT_TRUE(has("Si5338::Write 0x4 to reg 230"));
    EXPECT_EQ(model.Register(230), 0x04);
    EXPECT_EQ(model.Register(49) >> 7, 1);
}

TEST_F(Si5338BoardTest, AbsentChipCompletesWithTracedStatus)
{
    // With register 0 unreadable there is no image to modify, so Initialize has to stop before its
    // first write, and the reported frequencies stay at 0.
    model.SetAbsent(true);
    pll.Trace().SetEnabled(true);
    TestSupport::TraceCapture capture;
    const std::int64_t before = rig.clock.Peek();
    pll.Initialize();
    EXPECT_LT(rig.clock.Peek() - before, 2'000'000'000) << "no wait beyond the lock pause";
    const auto lines = capture.Bodies();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.find("Si5338: register 0 not read, nothing written") != std::string::npos;
    }));
    EXPECT_FALSE(pll.ImageLoaded());
    EXPECT_TRUE(rig.WritesOnly().empty()) << "nothing computed from unread registers is sent";
    EXPECT_FALSE(pll.IsPllLocked());
    for (unsigned o = 0; o < Corvane::Si5338::Outputs; ++o)
        EXPECT_EQ(pll.ActualFrequency(o), 0.0) << o;
}

TEST_F(Si5338BoardTest, TraceIsOffOnTheBoard)
{
    TestSupport::TraceCapture capture;
    pll.Initialize();
    // Just the "Si5338::" lines depend on the trace switch. Refusals start with "Si5338: " and
    // appear without it, so they are not what is searched for here.
    for (const auto& line : capture.Bodies())
        EXPECT_EQ(line.find("Si5338::"), std::string::npos) << line;
}

} // namespace
