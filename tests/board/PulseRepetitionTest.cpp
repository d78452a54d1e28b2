/*
 * Tests the generator of pulse repetition intervals on its registers, once as input and once as
 * output. Entries are given in samples and kept until Configure, which turns them into clocks with
 * the ratio of the clock device and writes them one after another. The enable word frames that
 * load, so the tests compare full write sequences and not just final values. The generator has its
 * own enable flag beside the one of the sub-device, and two tests keep these apart.
 */
#include "board/frontend/PulseRepetition.h"
#include "tests/board/FrontEndRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

using namespace Corvane;
using BoardTest::FrontEndRig;
using BoardTest::Write;

namespace {

struct Ratio : IPriClockDevice
{
    explicit Ratio(int r) : r(r) {}
    double ClockRate() override { return r == 16 ? 2.4e9 : 1.2e9; }
    int ClockRatio() override { return r; }
    int r;
};

struct Answers : IRequires_PriClockDevice
{
    // Notes each requested direction and keeps no pointer to the object it makes, so the caller is
    // left holding it.
    IPriClockDevice* CreatePriClockDevice(int direction) override
    {
        directions.push_back(direction);
        return new Ratio(ratio);
    }
    int ratio = 8;
    std::vector<int> directions;
};

constexpr std::uint32_t kEnable = FrontEndRig::W7(PriLayout::Input + PriLayout::TriggerEnable);
constexpr std::uint32_t kInterval = FrontEndRig::W7(PriLayout::Input + PriLayout::Interval);
constexpr std::uint32_t kParameters =
    FrontEndRig::W7(PriLayout::Input + PriLayout::TriggerParameters);
constexpr std::uint32_t kWindow = FrontEndRig::W7(PriLayout::Input + PriLayout::CaptureWindow);

struct PriRig : FrontEndRig
{
    Answers answers;
    TarvoAFE_PulseRepetitionInterval input{
        answers, true, w7, TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Input)};
    TarvoAFE_PulseRepetitionInterval output{
        answers, false, w7, TarvoAFE_PulseRepetitionInterval::Record::At(PriLayout::Output)};
    // Resolves with ratio 8 at once. A test that changes the ratio afterwards has to resolve
    // again.
    PriRig()
    {
        input.ResolveRequirements();
        output.ResolveRequirements();
    }
};

} // namespace

TEST(PulseRepetition, ResetClearsConfigureWritesEntriesInOrderInClockUnits)
{
    PriRig rig;
    // The input asks for a clock device with direction 0 and the output with 1, in the order they
    // were resolved.
    EXPECT_EQ(rig.answers.directions, (std::vector<int>{0, 1}));
    rig.Record();
    rig.input.Reset();
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEnable, 2}, {kEnable, 2}}));
    EXPECT_FALSE(rig.input.Running());

    // These setters store their values; they show up in the enable word after the entries, during
    // Configure.
    rig.input.SetControlBit2(true);
    rig.input.SetControlField(0xBEEF);
    rig.input.AddEntry(800, 80, 8000);
    rig.input.AddEntry(1600, 16, 8);
    // Covers the edges. 81 / 8 rounds down to 10 clocks, 7 / 8 becomes 0, and 0x8000000 / 8 =
    // 0x1000000 is one more than the 24-bit window field holds.
    rig.input.AddEntry(81, 7, 0x8000000);
    rig.Record();
    rig.input.Configure();
    // The interval register takes clocks minus one, so 800 / 8 = 100 is written as 99, while the
    // other two take the plain quotient. Bit 1 is set before the first entry and cleared by the
    // very last write, after the control bit and field are in. Running turns true after that, so
    // moving the last write forward would start the generator on a partly loaded list.
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEnable, 3},
                                                {kInterval, 99},
                                                {kParameters, 10},
                                                {kWindow, 1000},
                                                {kInterval, 199},
                                                {kParameters, 2},
                                                {kWindow, 1},
                                                {kInterval, 9},
                                                {kParameters, 0},
                                                {kWindow, 0x1000000 - 1},
                                                {kEnable, 7},
                                                {kEnable, 7},
                                                {kEnable, 0xBEEF0007},
                                                {kEnable, 0xBEEF0005}}));
    EXPECT_TRUE(rig.input.Running());

    rig.input.AfterStreamStop();
    EXPECT_TRUE(rig.input.Entries().empty());
    // Bit 0 is off and bit 1 is on again, while the control values stay in the register.
    EXPECT_EQ(rig.Word(kEnable), 0xBEEF0006u);
    EXPECT_TRUE(rig.input.Enabled()); // the stored flag survives Clear
}

TEST(PulseRepetition, SixteenSamplesPerClockAboveOnePointEightGigahertz)
{
    PriRig rig;
    rig.answers.ratio = 16;
    // The constructor resolved with ratio 8, so this second call is what brings in the 16. Then
    // 1600 / 16 - 1 = 99.
    rig.input.ResolveRequirements();
    rig.input.AddEntry(1600, 160, 16000);
    rig.input.Configure();
    EXPECT_EQ(rig.Word(kInterval), 99u);
    EXPECT_EQ(rig.Word(kParameters), 10u);
    EXPECT_EQ(rig.Word(kWindow), 1000u);
}

TEST(PulseRepetition, IntervalShorterThanOneClockIsTheShortestNotTheLongest)
{
    PriRig rig;
    TestSupport::TraceCapture capture;
    // 7 / 8 is 0 clocks, and 0 - 1 in unsigned arithmetic would fill the field with ones, the
    // longest interval. The value is held at 0 and one line is traced.
    rig.input.AddEntry(7, 0, 0);
    rig.input.Configure();
    EXPECT_EQ(rig.Word(kInterval), 0u);
    const auto lines = capture.Bodies();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("PRI interval 7 below one clock of ratio 8"), std::string::npos);
}

TEST(PulseRepetition, DisabledGeneratorWritesOnlyItsEnableBit)
{
    PriRig rig;
    rig.input.Reset();
    // The generator's own flag: Configure still runs but leaves bit 0 off and skips the entries.
    rig.input.SetEnabled(false);
    rig.input.AddEntry(800, 80, 8000);
    rig.Record();
    rig.input.Configure();
    EXPECT_EQ(rig.Writes(), (std::vector<Write>{{kEnable, 2}}));
    EXPECT_FALSE(rig.input.Running());
}

TEST(PulseRepetition, DisabledSubDeviceSkipsItsStepsButNotItsInterface)
{
    PriRig rig;
    // The qualified name picks the flag of the sub-device base, since the plain SetEnabled is the
    // generator's.
    rig.output.ITarvoSubDevice::SetEnabled(false);
    rig.output.AddEntry(800, 80, 8000);
    rig.Record();
    rig.output.Reset();
    rig.output.Configure();
    rig.output.AfterStreamStop();
    EXPECT_TRUE(rig.Writes().empty());
    // The entry is still there because AfterStreamStop, which would have cleared it, was skipped
    // too.
    EXPECT_EQ(rig.output.Entries().size(), 1u);
    rig.output.ApplyEntries();
    const std::uint32_t interval = FrontEndRig::W7(PriLayout::Output + PriLayout::Interval);
    EXPECT_EQ(rig.Word(interval), 99u);
    rig.output.Clear();
    EXPECT_FALSE(rig.output.Running());
}
