/*
 * Tests a Si570 oscillator driver, from its frequency arithmetic to the bytes that reach a
 * simulated chip. Tests without a bus cover band limits, the divider search, register packing and
 * the trim and period settings of the clock base. The parameterized tests run the driver over a
 * bit-banged bus with two crystals and compare the frequency it reports with the one the chip
 * model makes, along with the exact writes. A last test repeats a full update through an I2C
 * master core model.
 */
#include "clocks/Si570.h"
#include "clocks/I2CMasterCore.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/chips/Si570Model.h"
#include "tests/clocks/I2CRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using Rig = TestSupport::I2CChipRig;
using Write = Rig::RegisterWrite;

namespace {

constexpr double MHz = 1e6;

TEST(Si570Bands, ClampAndValidityPerGrade)
{
    struct Case
    {
        int grade;
        double request;
        double clamped;
        bool valid;
    };
    // Grade 0 has gaps from 945 to 970 and from 1134 to 1213 MHz, and a request inside one goes to
    // the nearer edge: 950 falls to 945, 960 rises to 970. In these rows a frequency is valid
    // exactly when clamping leaves it unchanged.
    const Case cases[] = {
        {0, 950, 945, false},   {0, 960, 970, false},   {0, 1000, 1000, true},
        {0, 1150, 1134, false}, {0, 1200, 1213, false}, {0, 1300, 1300, true},
        {0, 1500, 1415, false}, {0, 5, 10, false},      {0, 945, 945, true},
        {1, 900, 810, false},   {1, 810, 810, true},    {1, 5, 10, false},
        {2, 300, 280, false},   {2, 100, 100, true},
    };
    for (const auto& c : cases) {
        Corvane::Si570 vcxo(nullptr, c.grade, 100);
        EXPECT_EQ(vcxo.ClampFrequency(c.request * MHz), c.clamped * MHz)
            << "grade " << c.grade << ", " << c.request << " MHz";
        EXPECT_EQ(vcxo.IsValidFrequency(c.request * MHz), c.valid)
            << "grade " << c.grade << ", " << c.request << " MHz";
    }
}

TEST(Si570Bands, DividerSearchTakesTheFirstPairOrTheNearestEdge)
{
    struct Case
    {
        int grade;
        double request;
        double reached;
        std::uint32_t hsdiv;
        std::uint32_t n1;
    };
    // The DCO frequency is output * hsdiv * n1: 100 * 9 * 6 = 5400 MHz. For 156.25 MHz, 4 * 8
    // would also land in range at 5000 MHz, so the expected 9 * 4 pins the search order.
    // Unreachable requests end on a DCO limit, such as 4850 / 4 = 1212.5 or 5670 / 4 = 1417.5,
    // which differ slightly from the band edges 1213 and 1415.
    const Case cases[] = {
        {0, 100, 100, 9, 6},     {0, 156.25, 156.25, 9, 4}, {0, 960, 970, 5, 1},
        {0, 1200, 1212.5, 4, 1}, {0, 2000, 1417.5, 4, 1},   {2, 270, 270, 5, 4},
    };
    for (const auto& c : cases) {
        Corvane::Si570 vcxo(nullptr, c.grade, 100);
        // The search takes the frequency by reference and overwrites it with what the chosen
        // dividers can reach.
        double hz = c.request * MHz;
        std::uint32_t hsdiv = 0;
        std::uint32_t n1 = 0;
        vcxo.SearchDividers(hz, hsdiv, n1);
        EXPECT_DOUBLE_EQ(hz, c.reached * MHz) << c.request << " MHz";
        EXPECT_EQ(hsdiv, c.hsdiv) << c.request << " MHz";
        EXPECT_EQ(n1, c.n1) << c.request << " MHz";
    }
}

TEST(Si570Image, FieldsPackIntoRegistersSevenToTwelve)
{
    // The three fields fill six registers without falling on byte boundaries, so a setter must
    // leave its neighbours' bits alone. Going to the large dividers 128 and 11 afterwards would
    // expose a spill into RFREQ.
    Corvane::Si570 vcxo(nullptr, 0, 100);
    vcxo.SetHsDiv(9);
    vcxo.SetN1(6);
    vcxo.SetRfreq(0x2BC011EB85ull);
    EXPECT_EQ(vcxo.HsDiv(), 9u);
    EXPECT_EQ(vcxo.N1(), 6u);
    EXPECT_EQ(vcxo.Rfreq(), 0x2BC011EB85ull);
    vcxo.SetN1(128);
    vcxo.SetHsDiv(11);
    EXPECT_EQ(vcxo.N1(), 128u);
    EXPECT_EQ(vcxo.HsDiv(), 11u);
    EXPECT_EQ(vcxo.Rfreq(), 0x2BC011EB85ull) << "divider edits keep RFREQ";
}

TEST(ClockBaseTest, TrimNominalAndPeriod)
{
    struct Case
    {
        double trim;
        double stored;
    };
    // Trim is accepted from 0.5 to 1.5, both ends included. Anything outside falls back to 1.0
    // instead of the nearest limit, so 2.0 does not become 1.5.
    for (const Case c : {Case{2.0, 1.0}, Case{0.75, 0.75}, Case{0.5, 0.5}, Case{1.5, 1.5},
                         Case{0.49, 1.0}, Case{-1.0, 1.0}}) {
        Corvane::Si570 vcxo(nullptr, 0, 100);
        vcxo.SetNominal(2e6).SetTrim(c.trim);
        EXPECT_EQ(vcxo.TrimFactor(), c.stored) << c.trim;
        EXPECT_EQ(vcxo.TrimmedNominal(), 2e6 * c.stored) << c.trim;
    }
    Corvane::Si570 vcxo(nullptr, 0, 100);
    EXPECT_EQ(vcxo.Period(), 1.0 / (100 * MHz));
    vcxo.SetNominal(0).SetPeriod(1e-8);
    EXPECT_EQ(vcxo.Frequency(), 1e8);
    EXPECT_EQ(vcxo.CurrentFrequency(), 100 * MHz) << "a nominal rate of 0 keeps the hardware";
}

// An oscillator on a bit-banged bus at address byte 0xAA.
class Si570Test : public ::testing::TestWithParam<Sim::Si570Model::Config>
{
protected:
    // The driver learns the startup frequency but not the crystal frequency, which the model alone
    // receives. 0xAA is the 7-bit address 0x55 shifted left by one.
    Sim::Si570Model chip{GetParam()};
    Rig rig{chip, 0xAA};
    Corvane::Si570 vcxo{&rig.device, 0, GetParam().startupHz / MHz};

    // Hands over the writes since the last call and clears the rig, so consecutive checks do not
    // see each other's traffic.
    std::vector<Write> Writes()
    {
        auto writes = rig.WritesOnly();
        rig.Clear();
        return writes;
    }
};

TEST_P(Si570Test, QuickAndFullUpdatesReachTheChip)
{
    const double startup = GetParam().startupHz;
    vcxo.Initialize();
    EXPECT_EQ(Writes(), (std::vector<Write>{{135, 0x80}}));
    EXPECT_EQ(vcxo.CurrentFrequency(), startup);

    // 3000 ppm: RFREQ only, the DCO not frozen.
    vcxo.SetFrequency(startup * 1.003);
    auto writes = Writes();
    ASSERT_EQ(writes.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(writes[i].reg, 7 + i);
    EXPECT_NEAR(chip.OutputFrequency() / (startup * 1.003), 1.0, 1e-9);
    EXPECT_EQ(vcxo.CurrentFrequency(), startup * 1.003);

    // 4000 ppm from the present frequency: full update inside a freeze.
    const double full = startup * 1.003 * 1.004;
    // The step counts from the present frequency. Within the limit the six registers 7 to 12 are
    // enough; beyond it, 137 freezes the DCO before them and releases it after them, and 135 then
    // announces the new frequency, nine writes in all.
    vcxo.SetFrequency(full);
    writes = Writes();
    ASSERT_EQ(writes.size(), 9u);
    EXPECT_EQ(writes.front(), (Write{137, 0x10}));
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(writes[1 + i].reg, 7 + i);
    EXPECT_EQ(writes[7], (Write{137, 0x00}));
    EXPECT_EQ(writes[8], (Write{135, 0x40}));
    EXPECT_NEAR(chip.OutputFrequency() / full, 1.0, 1e-9);

    // Another band: new dividers, still glitch-free.
    vcxo.SetFrequency(156.25 * MHz);
    EXPECT_NEAR(chip.OutputFrequency() / (156.25 * MHz), 1.0, 1e-9);
    // The model counts divider changes made while the DCO was running, so 0 means that they stayed
    // inside the freeze.
    EXPECT_EQ(chip.UnfrozenDividerChanges(), 0);
    EXPECT_GE(chip.DcoFrequency(), Corvane::Si570::DcoMinimum);
    EXPECT_LE(chip.DcoFrequency(), Corvane::Si570::DcoMaximum);

    rig.Clear();
    vcxo.Reapply();
    EXPECT_NEAR(chip.OutputFrequency() / (156.25 * MHz), 1.0, 1e-9);
    EXPECT_EQ(Writes().size(), 6u) << "reapplying the same frequency is a quick update";
}

TEST_P(Si570Test, OutOfBandRequestsTakeTheGradesEdge)
{
    vcxo.Initialize();
    struct Case
    {
        double request;
        double reached;
    };
    for (const Case c : {Case{2000, 1415}, Case{960, 970}, Case{1200, 1213}, Case{5, 10}}) {
        vcxo.SetFrequency(c.request * MHz);
        EXPECT_EQ(vcxo.CurrentFrequency(), c.reached * MHz) << c.request;
        EXPECT_NEAR(chip.OutputFrequency() / (c.reached * MHz), 1.0, 1e-9) << c.request;
    }
}

TEST_P(Si570Test, ResetRecallAndTheResetWithNewFrequencyMode)
{
    vcxo.Initialize();
    vcxo.SetFrequency(200 * MHz);
    rig.Clear();
    // The argument is in MHz and the result in Hz. The call resets the chip and changes what the
    // driver believes, not what the chip makes, so with the 100 MHz part the two differ
    // afterwards.
    EXPECT_EQ(vcxo.SetStartupFrequency(156.25), 156.25 * MHz);
    EXPECT_EQ(vcxo.CurrentFrequency(), 156.25 * MHz);
    EXPECT_EQ(vcxo.Frequency(), 156.25 * MHz);
    EXPECT_NEAR(chip.OutputFrequency() / GetParam().startupHz, 1.0, 1e-9)
        << "the chip itself went back to its factory setting";

    vcxo.SetMode(false);
    EXPECT_TRUE(vcxo.NewFrequency());
    EXPECT_TRUE(vcxo.Recall());
    vcxo.SetMode(true);
    EXPECT_TRUE(vcxo.NewFrequency());
    // The first write is the reset from SetStartupFrequency. With the mode off, 0x80 is added to
    // the command, giving 0xC0 and 0x81; with it on, NewFrequency sends a plain 0x40.
    EXPECT_EQ(Writes(), (std::vector<Write>{{135, 0x80}, {135, 0xC0}, {135, 0x81}, {135, 0x40}}));
}

TEST_P(Si570Test, RawSettingsLeaveTheCurrentFrequency)
{
    vcxo.Initialize();
    rig.Clear();
    vcxo.WriteRawSettings(5, 1, 0x2BC011EB8ull); // DCO about 5.0 GHz
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 9u);
    EXPECT_EQ(writes.front(), (Write{137, 0x10}));
    EXPECT_EQ(writes.back(), (Write{135, 0x40}));
    EXPECT_EQ(vcxo.CurrentFrequency(), GetParam().startupHz);
    // RFREQ has 28 fraction bits, hence the division by 2^28. The value is about 43.75, which with
    // a 114.285 MHz crystal and dividers 5 and 1 makes about 1000 MHz.
    EXPECT_NEAR(chip.OutputFrequency(), GetParam().crystalHz * 0x2BC011EB8ull / 268435456.0 / 5,
                1.0);
}

// Each request after the previous one: the frequency the driver reports is the one the chip
// makes (to RFREQ's resolution), or the request is refused with a line and nothing changes.
TEST_P(Si570Test, PlansAcrossTheRangeReportWhatTheChipMakes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double request;
        double reached; // 0: refused
    };
    // Order matters, as each row steps from the last accepted one. 945 to 947 MHz is about 2100
    // ppm, small enough for a quick update, yet it must still be held at the band edge. 1e300 is
    // finite and therefore clamped, while infinities are refused.
    const Case cases[] = {
        {100 * MHz, 100 * MHz},
        {156.25 * MHz, 156.25 * MHz},
        {10 * MHz, 10 * MHz},
        {5 * MHz, 10 * MHz},
        {945 * MHz, 945 * MHz},
        {947 * MHz, 945 * MHz}, // a small step into the band gap
        {944 * MHz, 944 * MHz},
        {970 * MHz, 970 * MHz},
        {972 * MHz, 972 * MHz},
        {1134 * MHz, 1134 * MHz},
        {1136 * MHz, 1134 * MHz},
        {1415 * MHz, 1415 * MHz},
        {2000 * MHz, 1415 * MHz},
        {0.0, 0.0},
        {-100 * MHz, 0.0},
        {nan, 0.0},
        {inf, 0.0},
        {-inf, 0.0},
        {100.2 * MHz, 100.2 * MHz},
        {1e300, 1415 * MHz},
    };
    vcxo.Initialize();
    for (const Case& c : cases) {
        const double before = vcxo.CurrentFrequency();
        const double made = chip.OutputFrequency();
        TestSupport::TraceCapture capture;
        vcxo.SetFrequency(c.request);
        bool refusedLine = false;
        for (const auto& body : capture.Bodies())
            refusedLine |= body.starts_with("Si570::Refused Frequency = ");
        if (c.reached == 0.0) {
            EXPECT_TRUE(refusedLine) << c.request;
            EXPECT_EQ(vcxo.CurrentFrequency(), before) << c.request;
            // The requested frequency must also return to its old value, or a later Reapply would
            // pick up the refused one.
            EXPECT_EQ(vcxo.Frequency(), before) << c.request;
            EXPECT_EQ(chip.OutputFrequency(), made) << c.request;
            continue;
        }
        EXPECT_FALSE(refusedLine) << c.request;
        EXPECT_EQ(vcxo.CurrentFrequency(), c.reached) << c.request;
        EXPECT_TRUE(chip.DcoInRange()) << c.request << ": DCO at " << chip.DcoFrequency();
        EXPECT_NEAR(chip.OutputFrequency() / c.reached, 1.0, 1e-9) << c.request;
    }
}

TEST(Si570OnMasterCore, FullUpdateThroughTheLogicsI2CCore)
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::Si570Model chip;
    TestSupport::ModelWindow window{16};
    // The model and the driver must be given the same register layout. The model is attached under
    // the 7-bit address 0x55, the driver takes the address byte 0xAA.
    auto& core =
        window.Attach<Sim::I2CMasterCoreModel>(Sim::I2CMasterCoreModel::Layout{4, 5, 6, 7, 8});
    core.Attach(0x55, chip);
    Corvane::I2C_MasterCore master(window.Space(), {4, 5, 6, 7, 8}, 0xAA);
    Corvane::Si570 vcxo(&master, 0, 100);
    vcxo.Initialize();
    vcxo.SetFrequency(156.25 * MHz);
    EXPECT_NEAR(chip.OutputFrequency() / (156.25 * MHz), 1.0, 1e-9);
    EXPECT_EQ(chip.NewFrequencyStrobes(), 1);
    EXPECT_EQ(chip.UnfrozenDividerChanges(), 0);
}

// The second crystal is about 45 ppm off the first. A driver that assumed 114.285 MHz would miss
// the 1e-9 tolerance there, so it has to work out the real crystal from the startup settings.
INSTANTIATE_TEST_SUITE_P(Crystals, Si570Test,
                         ::testing::Values(Sim::Si570Model::Config{114.285e6, 100e6},
                                           Sim::Si570Model::Config{114.2901e6, 156.25e6}),
                         [](const auto& info) { return "Crystal" + std::to_string(info.index); });

} // namespace
