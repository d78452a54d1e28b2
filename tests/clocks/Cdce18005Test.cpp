#include "clocks/cdce/Cdce18005.h"
#include "sim/chips/Cdce18005Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Corvane::Cdce18005;

const std::int32_t kIndex = 0;

// A board's mux: inputs 100, 50 and 10 MHz, default routing output n from input n % 3.
class TestMux : public Cdce18005
{
public:
    explicit TestMux(Corvane::IAddressingSpace& space) : Cdce18005(space, &kIndex) {}

    void ApplyDefaults() override
    {
        ++defaults;
        for (unsigned o = 0; o < 5; ++o)
            SetOutputSource(o, o % 3);
    }
    void BeforeConfigure() override { ++configures; }
    void EnableHook(const bool& enabled) override { hooks.push_back(enabled); }
    void BeforeUpdate() override
    {
        SetInputFrequency(0, 100e6);
        SetInputFrequency(1, 50e6);
        SetInputFrequency(2, 10e6);
    }

    int defaults = 0;
    int configures = 0;
    std::vector<bool> hooks;
};

class Cdce18005Test : public ::testing::Test
{
protected:
    Cdce18005Test()
    {
        chip.SetInput(0, 100e6);
        chip.SetInput(1, 50e6);
        chip.SetInput(2, 10e6);
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{1};
    Sim::Cdce18005Model chip;
    Sim::Cdce18005BlockModel& block = window.Attach<Sim::Cdce18005BlockModel>(chip);
    TestMux mux{window.Space()};
};

TEST_F(Cdce18005Test, EnableReadsDefaultsPlansAndWritesEveryTime)
{
    for (int round = 1; round <= 2; ++round) {
        const std::size_t before = chip.Shifted().size();
        mux.Enable(true);
        const auto shifted = chip.Shifted();
        ASSERT_EQ(shifted.size() - before, 7u + 7u * 2) << "7 reads, then two image writes";
        for (unsigned i = 0; i < 7; ++i)
            EXPECT_EQ(shifted[before + i], i << 4 | 14) << "read instruction " << i;
        EXPECT_EQ(mux.defaults, round);
        EXPECT_EQ(mux.configures, round);
    }
    mux.Enable(false);
    EXPECT_EQ(mux.hooks, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(chip.Shifted().size(), 42u) << "disabling writes nothing";
}

TEST_F(Cdce18005Test, SourcesAndDividersReachTheOutputs)
{
    struct Case
    {
        unsigned output, source, divider;
        std::uint32_t selectCode;
        double hz, planned;
    };
    // Source 3 does not exist: the chip takes input 0, the plan has no frequency for it.
    const Case cases[] = {{0, 0, 4, 0, 25e6, 25e6},
                          {1, 1, 5, 2, 10e6, 10e6},
                          {2, 2, 1, 1, 10e6, 10e6},
                          {3, 3, 80, 0, 1.25e6, 0.0},
                          {4, 1, 8, 2, 6.25e6, 6.25e6}};
    mux.Enable(true);
    for (const auto& c : cases) {
        mux.SetOutputSource(c.output, c.source);
        mux.SetDivider(c.output, c.divider);
        mux.SetOutputType(c.output, 1, true);
    }
    mux.SetDivider(0, 7); // no such divider: the old one stays
    mux.Update();
    for (const auto& c : cases) {
        const std::uint32_t word = chip.Word(c.output);
        EXPECT_EQ(word >> 8 & 3, c.selectCode) << c.output;
        EXPECT_EQ(word >> 17 & 0x7F, mux.CodeForDivider(c.divider)) << c.output;
        EXPECT_EQ(chip.OutputFrequency(c.output), c.hz) << c.output;
        EXPECT_EQ(mux.ActualFrequency(c.output), c.planned) << c.output;
    }
}

TEST_F(Cdce18005Test, PlanFromFrequenciesTakesTheNearerListedDivider)
{
    mux.Enable(true);
    mux.SetMode(1);
    mux.SetOutputType(0, 1, true);
    mux.SetOutputType(3, 1, true);
    mux.SetOutputFrequency(0, 100e6 / 6);
    mux.SetOutputFrequency(3, 100e6 / 7); // 7 is not listed: 8 lies nearer than 6
    mux.Update();
    EXPECT_EQ(mux.Divider(0), 6u);
    EXPECT_EQ(mux.Divider(3), 8u);
    EXPECT_EQ(chip.OutputFrequency(3), 12.5e6);
}

TEST_F(Cdce18005Test, WriteAllRegistersForcesTheFixedFields)
{
    for (unsigned i = 0; i < 7; ++i)
        mux.SetImageWord(i, 0xFFFFFFFF);
    mux.WriteAllRegisters();
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(chip.Word(i), 0xFFFFFF00u | i) << i;
    EXPECT_EQ(chip.Word(5), 0x0000FDF5u);
    EXPECT_EQ(chip.Word(6), 0x3001F006u);
}

TEST_F(Cdce18005Test, ReadSendsTheReadInstructionFirst)
{
    mux.SetImageWord(6, 0x12345670);
    mux.WriteAllRegisters();
    TestSupport::TraceCapture capture;
    const std::int64_t slept = clock.SleptNs();
    EXPECT_EQ(mux.Read(6), 0x10005006u) << "with the fixed fields forced";
    EXPECT_EQ(chip.Shifted().back(), 0x6Eu);
    EXPECT_EQ(clock.SleptNs() - slept, 2'000'000);
    EXPECT_TRUE(capture.Bodies().empty()) << "the chip log starts disabled";
    mux.ChipLog().SetEnabled(true);
    mux.Read(6);
    EXPECT_EQ(capture.Bodies(),
              (std::vector<std::string>{"Cdce18005::Write 0x60 to reg e",
                                        "Cdce18005::Read 0x10005006 from reg 6"}));
}

TEST_F(Cdce18005Test, OutputTypesAndTheRememberedType)
{
    mux.SetOutputType(4, 26, true);
    EXPECT_EQ(mux.ImageWord(4) >> 24 & 1, 0u);
    mux.SetOutputEnabled(4, true);
    EXPECT_EQ(mux.ImageWord(4) >> 26, 26u) << "the remembered type is 26";

    mux.SetOutputType(1, 5, true);
    EXPECT_EQ(mux.ImageWord(1) >> 24, 5u << 2 | 1u);
    mux.SetOutputEnabled(1, false);
    EXPECT_EQ(mux.ImageWord(1) >> 24, 26u << 2);
    EXPECT_EQ(mux.RememberedType(1), 5u);
    mux.SetOutputEnabled(1, true);
    EXPECT_EQ(mux.ImageWord(1) >> 24, 5u << 2 | 1u);
}

TEST_F(Cdce18005Test, FieldSetters)
{
    struct Case
    {
        const char* name;
        std::function<void(Cdce18005&)> set;
        unsigned reg;
        std::uint32_t word;
    };
    const Corvane::CdceConversion tables;
    const Case cases[] = {
        {"phase", [](Cdce18005& m) { m.SetOutputPhase(2, 8, 3); }, 2,
         tables.DividerStage(8, 3) << 10},
        {"phase of no divider", [](Cdce18005& m) { m.SetOutputPhase(2, 7, 3); }, 2, 0},
        {"flag", [](Cdce18005& m) { m.SetOutputFlag(0, true); }, 0, 1u << 25},
        {"divider enable", [](Cdce18005& m) { m.SetDividerEnable(3, true); }, 3, 1u << 24},
        {"output 5", [](Cdce18005& m) { m.SetOutputType(5, 3, true); }, 5, 0},
        {"field 5A", [](Cdce18005& m) { m.SetField5A(7); }, 5, 3u << 4},
        {"field 5B", [](Cdce18005& m) { m.SetField5B(2); }, 5, 2u << 6},
        {"control flags 5", [](Cdce18005& m) { m.SetControlFlags(1, 0, 1, 1, 0, 1); }, 5,
         1u << 10 | 1u << 11 | 1u << 13 | 1u << 15},
        {"control flags 6", [](Cdce18005& m) { m.SetControlFlags(0, 1, 1, 0, 1, 0); }, 6, 1u << 16},
        {"field 6 flags", [](Cdce18005& m) { m.SetField6Flags(true, true); }, 6, 3u << 28},
    };
    for (const auto& c : cases) {
        TestMux fresh(window.Space());
        c.set(fresh);
        EXPECT_EQ(fresh.ImageWord(c.reg), c.word) << c.name;
    }
    EXPECT_TRUE(chip.Shifted().empty()) << "setters change the image only";
}

} // namespace
