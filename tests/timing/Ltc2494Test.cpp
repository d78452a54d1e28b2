/*
 * Tests the LTC2494 converter driver against a simulated part on a register window, with a
 * hand-driven clock in place of real waiting. PlanLtc supplies the channel plan; its SetupPlan
 * must run before a reading, since it builds the channel codes and the scales. Readings then go
 * through the driver's engine to the model, and the tests compare the results with the load words,
 * slept time and trace lines left behind. The last test puts the same converter under
 * SelfMeasurementDevice to check ownership.
 */
#include "timing/k7/Ltc2494.h"

#include "sim/k7/Ltc2494Model.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Corvane::LTC2494;
using L = Corvane::Ltc2494Layout;

// A board plan: sixteen single-ended inputs, EN and EN2 set, one scale per channel.
class PlanLtc final : public LTC2494
{
public:
    // Static, so a test can still ask after the converter is gone.
    static inline int alive = 0;

    // An empty list stands for sixteen single-ended inputs. The modes are only kept here; codes
    // and scales come with SetupPlan. The name handed to the base is the prefix its trace lines
    // carry.
    PlanLtc(Corvane::IAddressingSpace& space, std::vector<std::int32_t> modes = {})
        : LTC2494(space, {L::Write, L::ReadWord}, "Ltc"), m_plan(std::move(modes))
    {
        ++alive;
    }
    ~PlanLtc() override { --alive; }

    void SetupPlan() override
    {
        m_modes = m_plan.empty() ? std::vector<std::int32_t>(16, SingleEnded) : m_plan;
        // The table comes before the scales because m_scales takes its length from m_codes, which
        // can be shorter than the mode list.
        BuildChannelTable();
        en = en2 = true;
        m_scales.assign(m_codes.size(), 6.25);
        // One negative scale lets the tests reach both signs: channel 1 answers to ScaleNegative,
        // the other channels to ScalePositive.
        if (m_scales.size() > 1)
            m_scales[1] = -14.37;
    }

private:
    std::vector<std::int32_t> m_plan;
};

// The member order matters: the manual clock is in force before the model is attached, and the
// model is reached through the window, so it must come after it.
struct LtcRig
{
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{L::Words};
    Sim::Ltc2494Model& model{window.Attach<Sim::Ltc2494Model>()};
};

TEST(LTC2494, ChannelTableFollowsTheModeWalk)
{
    LtcRig rig;
    PlanLtc ltc(rig.window.Space());
    ltc.SetupPlan();
    std::vector<std::int32_t> expected;
    // Codes run in input order, the even input of a pair before the odd one: input 2 is 0x11,
    // input 3 is 0x19.
    for (std::int32_t pair = 0; pair < 8; ++pair) {
        expected.push_back(0x10 | pair);
        expected.push_back(0x18 | pair);
    }
    EXPECT_EQ(ltc.Codes(), expected);

    struct Case
    {
        std::vector<std::int32_t> modes;
        std::vector<std::int32_t> codes;
    };
    // Mode 1 takes two inputs for one code, so the 0 after it lands on input 2, code 0x11. The
    // walk also ends when the sixteen inputs are used up: twenty 0 modes give sixteen codes, nine
    // 1 modes give eight.
    const Case cases[] = {
        {{1, 0}, {0x08, 0x11}},
        {{0, 2, 3, 0}, {0x10, 0x09, 0x00, 0x1A}},
        {{0, 7, 0}, {0x10}}, // an unknown mode ends the walk
        {std::vector<std::int32_t>(20, 0), expected},
        {std::vector<std::int32_t>(9, 1), {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
    };
    for (const auto& c : cases) {
        ltc.Modes() = c.modes;
        ltc.BuildChannelTable();
        EXPECT_EQ(ltc.Codes(), c.codes);
    }
}

TEST(LTC2494, DecodeAndScale)
{
    LtcRig rig;
    PlanLtc ltc(rig.window.Space());
    ltc.SetupPlan();
    // The value sits above the low four bits and bit 20 carries the sign: 0x8000 is 32768 without
    // it and 32768 - 65535 = -32767 with it.
    EXPECT_EQ(ltc.Decode(0x8000u << 4), 32768);
    EXPECT_EQ(ltc.Decode(0x8000u << 4 | 1u << 20), -32767);
    // 32768 is half of 65536, so the results are half the scale: 6.25 gives 3.125 and -14.37 gives
    // -7.185. A scale whose sign does not suit the function gives 0.
    EXPECT_DOUBLE_EQ(ltc.ScalePositive(32768, 0), 3.125);
    EXPECT_DOUBLE_EQ(ltc.ScaleNegative(32768, 1), -7.185);
    EXPECT_DOUBLE_EQ(ltc.ScalePositive(32768, 1), 0.0);
    EXPECT_DOUBLE_EQ(ltc.ScaleNegative(32768, 0), 0.0);
    // The middle argument picks the conversion: 1 reads the code as a temperature, 0 uses the
    // channel's own scale, and 2 gives 0.
    EXPECT_DOUBLE_EQ(ltc.Scale(1500, 1, 0), 33.0);
    EXPECT_DOUBLE_EQ(ltc.Scale(1500, 2, 0), 0.0);
    EXPECT_DOUBLE_EQ(ltc.Scale(32768, 0, 1), -7.185);
}

TEST(LTC2494, TemperatureAndVoltageThroughTheEngine)
{
    LtcRig rig;
    PlanLtc ltc(rig.window.Space());
    ltc.SetupPlan();
    rig.model.SetCelsius(33.0);
    EXPECT_DOUBLE_EQ(ltc.ReadTemperature(), 33.0);
    // 0x10 is the plan's first code, so the word is 0xB0C0.
    const auto temperatureWord = static_cast<std::uint16_t>(0xA000 | 0x10 << 8 | 0xC0);
    EXPECT_EQ(rig.model.Loads(), (std::vector<std::uint16_t>{temperatureWord, temperatureWord}));
    EXPECT_TRUE(ltc.im) << "the flag stays as the last word set it";

    rig.model.SetInput(3, 0.5);
    EXPECT_DOUBLE_EQ(ltc.ReadVoltage(3), 3.125);
    // Input 3 has code 0x19, so the word is 0xB980. It lacks the 0x40 of the temperature word, and
    // im falls back to false with it.
    EXPECT_EQ(rig.model.Loads().back(), 0xA000 | 0x19 << 8 | 0x80);
    EXPECT_FALSE(ltc.im);
    EXPECT_FALSE(ltc.LastConversionTimedOut());

    // Valid entries are 0 to 15. With the log emptied first, the check shows that a bad index is
    // turned away before the bus is touched.
    rig.window.ClearAccesses();
    EXPECT_DOUBLE_EQ(ltc.ReadVoltage(16), 0.0) << "no such plan entry";
    EXPECT_TRUE(rig.window.Accesses().empty());
}

// One conversion loads its word twice, and each load starts a conversion that may take up to
// 200 ms: the ready waits around each load take at most 200 ms of their own.
TEST(LTC2494, EachLoadWaitsAtMost200MsForTheConverter)
{
    struct Case
    {
        std::uint32_t busyReads; // per load: the read right after it, then one per 10 ms sleep
        bool neverReady;
        bool timedOut;
        std::int64_t sleptMs;
    };
    // Each load sleeps (busyReads - 1) * 10 ms, so 8 gives 70 ms, or 140 for both loads. 21 just
    // fits with 200 ms per load; 25 would need 240 and is cut off.
    for (const Case c :
         {Case{1, false, false, 0}, Case{8, false, false, 140}, Case{15, false, false, 280},
          Case{21, false, false, 400}, Case{25, false, true, 400}, Case{1, true, true, 400}}) {
        SCOPED_TRACE(c.busyReads);
        Corvane::ManualTimeSource clock{0};
        Corvane::ScopedTimeSource scoped{clock};
        TestSupport::ModelWindow window{L::Words};
        Sim::Ltc2494Model::Options options;
        options.busyReads = c.busyReads;
        auto& model = window.Attach<Sim::Ltc2494Model>(options);
        TestSupport::TraceCapture capture;
        PlanLtc ltc(window.Space());
        ltc.SetupPlan();
        model.SetCelsius(33.0);
        model.SetNeverReady(c.neverReady);
        const double celsius = ltc.ReadTemperature();
        EXPECT_EQ(ltc.LastConversionTimedOut(), c.timedOut);
        EXPECT_EQ(clock.SleptNs(), c.sleptMs * 1'000'000);
        if (!c.timedOut) {
            EXPECT_DOUBLE_EQ(celsius, 33.0);
        } else {
            EXPECT_TRUE(std::isnan(celsius)) << "no reading from what the engine held";
        }
        // Both waits run out in the timed-out cases, yet the failure is traced once for the
        // conversion, not once per load.
        const auto lines = capture.Bodies();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ltc Spi Ready Failure (>200ms)"),
                  c.timedOut ? 1 : 0);
        EXPECT_EQ(model.Loads().size(), 2u) << "the conversion goes on after a time-out";
    }
}

// A temperature and a voltage read with each conversion of the engine never ending in turn.
TEST(LTC2494, EveryConversionTimingOutInTurn)
{
    struct SweepRig : LtcRig
    {
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {}; }
        Sim::TransferFaults& Faults() { return model.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            const auto loads = model.Loads();
            // A load has no address, so its position in the list takes that place.
            for (std::size_t i = 0; i < loads.size(); ++i)
                out.push_back({i, loads[i]});
            return out;
        }
        PlanLtc ltc{window.Space()};
        double reading = 0;
    };
    const auto prepared = [](SweepRig& r) {
        r.ltc.SetupPlan();
        r.model.SetCelsius(33.0);
        r.model.SetInput(3, 0.5);
    };
    const auto agrees = [](double expected) {
        // The expected value is captured by copy because the returned check outlives this call.
        return [expected](SweepRig& r, bool failed) {
            EXPECT_EQ(r.ltc.LastConversionTimedOut(), failed);
            if (failed) {
                EXPECT_TRUE(std::isnan(r.reading)) << "no reading from what the engine held";
            } else {
                EXPECT_DOUBLE_EQ(r.reading, expected);
            }
        };
    };
    const std::vector<std::string> says = {"Ltc Spi Ready Failure"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"temperature", prepared, [](SweepRig& r) { r.reading = r.ltc.ReadTemperature(); },
         agrees(33.0), says},
        {"voltage", prepared, [](SweepRig& r) { r.reading = r.ltc.ReadVoltage(3); }, agrees(3.125),
         says},
    };
    TestSupport::Sweep<SweepRig>("LTC2494", cases);
}

TEST(SelfMeasurementDevice, OwnsTheOneConverterItTakes)
{
    LtcRig rig;
    struct Supplier final : Corvane::IRequires_LTC2494
    {
        Corvane::IAddressingSpace* space;
        int made = 0;
        std::unique_ptr<LTC2494> CreateLtc2494() override
        {
            ++made;
            return std::make_unique<PlanLtc>(*space);
        }
    } supplier;
    // The pointer has no initial value, so it must be set before ResolveRequirements asks for a
    // converter.
    supplier.space = &rig.window.Space();
    {
        Corvane::SelfMeasurementDevice device(supplier);
        EXPECT_EQ(device.Temperature(), 0.0) << "nothing to ask before ResolveRequirements";
        device.ResolveRequirements();
        device.Reset();
        EXPECT_EQ(supplier.made, 1);
        EXPECT_EQ(PlanLtc::alive, 1);
        rig.model.SetCelsius(-20.0);
        EXPECT_NEAR(device.Temperature(), -20.0, 0.21);
        rig.model.SetInput(0, 0.25);
        EXPECT_DOUBLE_EQ(device.Voltage(0), 1.5625);
    }
    EXPECT_EQ(PlanLtc::alive, 0);
}

} // namespace
