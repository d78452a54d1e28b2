#include "tests/timing/MelkRig.h"

#include "sim/buses/I2CBusModel.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/TraceCapture.h"

#include "clocks/cdce/Cdce18005.h"
#include "images/xsvf/XsvfPlayer.h"
#include "timing/gps/GpsTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Corvane;
using MelkTest::Rig;
using L = MelkTimingLayout;
using G = MelkTimingGpsLayout;

std::uint32_t BoardWord(Rig& rig, std::uint32_t index)
{
    return rig.sim->Word(Sim::SimulatedBoard::First, index);
}

bool OutputOff(std::uint32_t word)
{
    return Cdce18005Layout::OutputType.Get(word) == Cdce18005Layout::TypeOff;
}

} // namespace

TEST(MelkTiming, OpenReadsTheIdromRestoresTheVcxoAndLeavesTheOutputsOff)
{
    Rig rig;
    rig.app->Open();
    ASSERT_TRUE(rig.app->IsOpen());
    auto& map = rig.app->DeviceMap();
    EXPECT_EQ(map.PmcEeprom().Name(), "Melk_Timing");
    EXPECT_TRUE(map.PmcEeprom().ChecksumMatches());
    EXPECT_TRUE(map.Vcxo().HasStoredFrequency());
    EXPECT_EQ(map.Vcxo().StoredFrequency(), 100.0);
    EXPECT_EQ(map.Vcxo().StartupFrequencyMHz(), 100.0);
    EXPECT_EQ(map.OutputConfigurationOrDefault(), L::DefaultOutputConfiguration);
    EXPECT_FALSE(map.UsesAlternateOutputType());
    EXPECT_TRUE(rig.texts.empty());

    // Muxes enabled, their outputs 0-3 off; the GPS receiver running with its interrupt on.
    EXPECT_EQ(rig.model->Word(L::OutputMuxControl) & 1, 1u);
    EXPECT_EQ(rig.model->Word(L::PxiMuxControl) & 1, 1u);
    EXPECT_EQ(BoardWord(rig, L::InputMuxControl) & 1, 1u);
    for (unsigned o = 0; o < 4; ++o) {
        EXPECT_TRUE(OutputOff(rig.model->OutputMux().Word(o))) << o;
        EXPECT_TRUE(OutputOff(rig.model->PxiMux().Word(o))) << o;
    }
    EXPECT_EQ(rig.model->GpsControl() & (G::ReceiverEnable.Mask() | G::ReceiverReset.Mask()),
              G::ReceiverEnable.Mask());
    EXPECT_EQ(rig.model->Word(L::InterruptEnable), L::GpsInterrupt);
    EXPECT_GT(rig.model->Reference().TuningWrites(), 0);
    EXPECT_FLOAT_EQ(map.ReferenceOscillator().Temperature(), 31.5f);

    rig.app->Open(); // open already: nothing
    rig.app->Close();
    EXPECT_FALSE(rig.app->IsOpen());
    EXPECT_EQ(rig.model->Word(L::InterruptEnable), 0u);
    rig.app->Close();
}

TEST(MelkTiming, StartProgramsMuxesPllAndTriggerAndStopHoldsTheOutputs)
{
    Rig rig;
    auto& s = rig.app->Record();
    s.Framed = 1;
    s.FrameSize = 0x800;
    s.ExternalTrigger = 1;
    s.OutMux[1].DivIdx = 1;
    rig.app->Open();
    rig.app->Start();

    auto& map = rig.app->DeviceMap();
    EXPECT_EQ(rig.app->PllLockText(), " + ");
    EXPECT_EQ(s.Pll.ActualRate, 250.0);
    EXPECT_EQ(s.Pll.ReferenceInputs, (std::array<double, 2>{10.0, 10.0}));
    EXPECT_EQ(rig.model->Clock().VcoFrequency(), 1e9);
    EXPECT_NEAR(rig.model->Vcxo().OutputFrequency(), 1e9, 1.0);
    EXPECT_EQ(s.InMuxStatus.Inputs, (std::array<double, 3>{10.0, 20.0, 10.0}));
    EXPECT_EQ(s.InMuxStatus.Outputs[0], 10.0);
    EXPECT_EQ(s.OutMuxStatus.Inputs[0], map.Clock().ActualFrequency(0) / 1e6);
    EXPECT_EQ(s.OutMuxStatus.Outputs[1], s.OutMuxStatus.Inputs[0] / map.OutputMux().DividerAt(1));

    const std::uint32_t trigger = rig.model->Word(L::TriggerControl);
    EXPECT_EQ(L::FrameSize.Get(trigger), 0x800u);
    EXPECT_EQ(trigger & (L::Framed.Mask() | L::ExternalTrigger.Mask() | L::TriggerMaster.Mask()),
              L::Framed.Mask() | L::ExternalTrigger.Mask() | L::TriggerMaster.Mask());
    EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), 1u);
    EXPECT_EQ(rig.model->Word(L::OutputSync) & 1, 0u);
    for (unsigned o = 0; o < 4; ++o)
        EXPECT_FALSE(OutputOff(rig.model->OutputMux().Word(o))) << o;
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: +");
    rig.app->EnableSoftwareTrigger(false);
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: -");
    EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), 0u);

    rig.app->Stop();
    EXPECT_FALSE(s.TriggerMasterEnable);
    EXPECT_EQ(rig.model->Word(L::TriggerControl) & L::TriggerMaster.Mask(), 0u);
    EXPECT_EQ(rig.model->Word(L::OutputSync) & 1, 1u);
    for (unsigned o = 0; o < 4; ++o)
        EXPECT_TRUE(OutputOff(rig.model->OutputMux().Word(o))) << o;
    EXPECT_EQ(rig.app->TriggerStatusText(), "M: -  SW: -");

    // Start again releases the outputs and sets the master once more.
    rig.app->Start();
    EXPECT_TRUE(s.TriggerMasterEnable);
    EXPECT_EQ(rig.model->Word(L::OutputSync) & 1, 0u);
    EXPECT_TRUE(rig.texts.empty());
}

// A module closed while its triggers run, without a Stop, opens again with its trigger master
// off, and with the software trigger and GPS receiver as the settings its next Start carries hold
// them (a click while it was closed set them), whatever the module was left with: the row then
// shows what the Start leaves.
TEST(MelkTiming, AnOpenTakesTheSoftwareTriggerAndReceiverTheSettingsHold)
{
    struct Case
    {
        bool trigger;
        bool gps;
    };
    for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.trigger) + std::to_string(c.gps));
        Rig rig;
        rig.app->Open();
        rig.app->Start();
        rig.app->EnableSoftwareTrigger(true);
        ASSERT_EQ(rig.app->TriggerStatusText(), "M: +  SW: +");
        rig.app->Close();
        rig.app->EnableSoftwareTrigger(c.trigger);
        rig.app->EnableGps(c.gps);
        EXPECT_EQ(rig.app->SoftwareTriggerEnabled(), c.trigger);
        EXPECT_EQ(rig.app->GpsEnabled(), c.gps);
        EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), 1u) << "nothing reaches the closed module";

        rig.app->Open();
        const std::string sw = c.trigger ? "+" : "-";
        EXPECT_EQ(rig.app->TriggerStatusText(), "M: -  SW: " + sw);
        EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), c.trigger ? 1u : 0u);
        EXPECT_EQ(rig.model->Word(L::TriggerControl) & L::TriggerMaster.Mask(), 0u);
        EXPECT_EQ(rig.app->GpsEnabled(), c.gps);
        EXPECT_EQ((rig.model->GpsControl() & G::ReceiverEnable.Mask()) != 0, c.gps);

        rig.app->Start();
        EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: " + sw);
        EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), c.trigger ? 1u : 0u);
        EXPECT_EQ((rig.model->GpsControl() & G::ReceiverEnable.Mask()) != 0, c.gps);
    }
}

TEST(MelkTiming, MuxSourceSettingsSelectTheInputs)
{
    struct Case
    {
        int source;
        std::uint32_t code; // the CDCE18005 select code on input-mux output 2
    };
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 1}, Case{3, 0}}) {
        Rig rig;
        rig.app->Record().InMux[2].Source = c.source;
        rig.app->Record().ExternalTrigger = 2; // only 1 selects the external trigger
        rig.app->Open();
        rig.app->Start();
        const std::uint32_t word = rig.model->InputMux().Word(2);
        EXPECT_EQ(Cdce18005Layout::Select.Get(word), c.code) << c.source;
        EXPECT_EQ(rig.model->Word(L::TriggerControl) & L::ExternalTrigger.Mask(), 0u);
    }
}

// A mux setting with no input or no divider behind it is refused for 0, with a line; the PLL
// is planned and locks all the same.
TEST(MelkTiming, MuxSettingsOutsideTheirListsAreSaidAndTakeZero)
{
    struct Case
    {
        const char* line;
        std::function<void(Melk_Clock::Settings&)> set;
    };
    const Case cases[] = {
        {"InMux2Source 3 is outside 0 to 2: 0 used", [](auto& s) { s.InMux[2].Source = 3; }},
        {"InMux0Source -1 is outside 0 to 2: 0 used", [](auto& s) { s.InMux[0].Source = -1; }},
        {"InMux1DivIdx 26 is outside 0 to 25: 0 used", [](auto& s) { s.InMux[1].DivIdx = 26; }},
        {"InMux4DivIdx -1 is outside 0 to 25: 0 used", [](auto& s) { s.InMux[4].DivIdx = -1; }},
        {"OutMux3DivIdx 99 is outside 0 to 25: 0 used", [](auto& s) { s.OutMux[3].DivIdx = 99; }},
        {"PxiMux0Source 7 is outside 0 to 2: 0 used", [](auto& s) { s.PxiMux[0].Source = 7; }},
        // Divider position 2 is a divider of 3: phases 0 to 2.
        {"OutMux1Phase 1000 is outside 0 to 2: 0 used",
         [](auto& s) { s.OutMux[1].DivIdx = 2, s.OutMux[1].Phase = 1000; }},
        {"PxiMux2Phase 3 is outside 0 to 2: 0 used",
         [](auto& s) { s.PxiMux[2].DivIdx = 2, s.PxiMux[2].Phase = 3; }},
        {"InMux3Phase 1 is outside 0 to 0: 0 used", [](auto& s) { s.InMux[3].Phase = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig;
        c.set(rig.app->Record());
        rig.app->Open();
        rig.app->Start();
        EXPECT_EQ(rig.app->PllLockText(), " + ");
        EXPECT_EQ(rig.app->Record().Pll.ActualRate, 250.0);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
        EXPECT_EQ(rig.texts, std::vector<std::string>{c.line});
    }
}

TEST(MelkTiming, StatusTimerTextsComeFromTheModule)
{
    Rig rig;
    // Nothing read before the module opens.
    EXPECT_EQ(rig.app->LogicTemperature(), std::nullopt);
    EXPECT_EQ(rig.app->GpsTimeText(), std::nullopt);
    EXPECT_EQ(rig.app->GpsSatellites(), std::nullopt);
    rig.app->Open();
    EXPECT_EQ(rig.app->RevisionText(), "C");
    EXPECT_FLOAT_EQ(rig.app->LogicTemperature().value_or(0.0f), 41.5f);
    EXPECT_EQ(rig.app->PllLockText(), " - "); // no rate planned before Start
    EXPECT_EQ(rig.app->ModuleName(), "Melk_Timing");

    rig.Settle();
    EXPECT_EQ(rig.app->GpsSatellites(), 9);
    EXPECT_EQ(rig.app->GpsFixText(), "GPS");
    EXPECT_EQ(rig.app->GpsLatitudeText(), "45\xC2\xB0"
                                          "30.125  N");
    EXPECT_EQ(rig.app->GpsLongitudeText(), "73\xC2\xB0"
                                           "34.5  W");
    // The ctime text without its line end, which a cell would show as a second line.
    const std::string time = rig.app->GpsTimeText().value_or("");
    ASSERT_EQ(time.size(), 24u);
    EXPECT_EQ(time, Corvane::GpsLocalTimeText(rig.app->DeviceMap().Gps().GpsTime()));

    const std::int64_t before = rig.app->DeviceMap().Gps().GpsTime();
    rig.Seconds(3);
    EXPECT_EQ(rig.app->DeviceMap().Gps().GpsTime(), before + 3);
}

// The simulated module's fault options, as the clock information row shows them: a PLL that
// never locks reads " - " after Start while everything else runs; a silent GPS receiver gives
// no satellites, no fix and no time. Neither says anything more.
TEST(MelkTiming, FaultOptionsShowInTheInformationRow)
{
    struct Case
    {
        const char* option;
        const char* lock;
        std::optional<int> satellites;
        const char* fix;
        bool timeMoves;
    };
    const Case cases[] = {
        {nullptr, " + ", 9, "GPS", true},
        {"nolock", " - ", 9, "GPS", true},
        {"nogps", " + ", std::nullopt, "NF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "healthy");
        Rig rig(c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
        rig.app->Open();
        rig.app->Start();
        EXPECT_EQ(rig.app->PllLockText(), c.lock);
        EXPECT_EQ(rig.app->TriggerStatusText(), "M: +  SW: +");
        EXPECT_EQ(rig.app->Record().Pll.ActualRate, 250.0);

        const auto before = rig.app->GpsTimeText();
        for (int i = 0; i < 3; ++i) {
            rig.clock.Advance(1'000'000'000);
            rig.model->Tick();
            TestSupport::PumpUntil([&] { return !rig.model->GpsBytesWaiting(); });
        }
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(rig.app->GpsSatellites(), c.satellites);
        EXPECT_EQ(rig.app->GpsFixText(), c.fix);
        EXPECT_EQ(rig.app->GpsTimeText() != before, c.timeMoves)
            << before.value_or("none") << " / " << rig.app->GpsTimeText().value_or("none");
        if (!c.timeMoves) {
            EXPECT_EQ(rig.app->GpsTimeText(), std::nullopt);
            EXPECT_EQ(rig.app->GpsLatitudeText(), std::nullopt);
        }
        EXPECT_TRUE(rig.texts.empty());
    }
}

TEST(MelkTiming, TriggerInArmsTheTriggerOneSecondEarly)
{
    Rig rig;
    rig.app->Open();
    rig.Settle();
    const std::int64_t t = rig.app->DeviceMap().Gps().GpsTime();
    const std::int64_t second = rig.model->LastBurstSecond();
    rig.app->TriggerIn(5);
    rig.Seconds(3);
    EXPECT_TRUE(rig.model->ArmedSeconds().empty());
    EXPECT_FALSE(rig.Posted(Melk_Clock::ApplicationIo::TriggerArmedText));
    rig.Seconds(1);
    EXPECT_EQ(rig.app->DeviceMap().Gps().GpsTime(), t + 4);
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return rig.Posted(Melk_Clock::ApplicationIo::TriggerArmedText); }));
    EXPECT_EQ(rig.model->ArmedSeconds(), std::vector<std::int64_t>{second + 4});
    rig.Seconds(2);
    EXPECT_EQ(rig.model->ArmedSeconds().size(), 1u);
}

// Frame sizes follow the rule of the other modules' trigger systems: a negative one takes the
// default, one beyond the 24-bit field its largest value, each with a line.
TEST(MelkTiming, FrameSizesOutsideTheFieldAreSaidAndReplaced)
{
    struct Case
    {
        int size;
        std::uint32_t field;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0x1234, 0x1234, {}},
        {0xFFFFFF, 0xFFFFFF, {}},
        {0, 0, {}},
        {1 << 24, 0xFFFFFF, {"FrameSize 16777216 does not fit its field; using 16777215"}},
        {2147483647, 0xFFFFFF, {"FrameSize 2147483647 does not fit its field; using 16777215"}},
        {-1, 16384, {"FrameSize -1 is negative; using 16384"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Rig rig;
        auto& s = rig.app->Record();
        s.Framed = 1;
        s.FrameSize = c.size;
        rig.app->Open();
        rig.app->Start();
        EXPECT_EQ(L::FrameSize.Get(rig.model->Word(L::TriggerControl)), c.field);
        EXPECT_NE(rig.model->Word(L::TriggerControl) & L::Framed.Mask(), 0u);
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return rig.texts.size() >= c.lines.size(); }));
        TestSupport::PumpFor(std::chrono::milliseconds(2));
        EXPECT_EQ(rig.texts, c.lines);
    }
}

TEST(MelkTiming, OutOfRangeTriggerValuesAreRefusedWithAText)
{
    Rig rig;
    auto& s = rig.app->Record();
    rig.app->Open();

    s.TriggerSampleClockSrc = 3;
    rig.texts.clear();
    rig.app->Start();
    EXPECT_EQ(rig.app->DeviceMap().TriggerSampleClockSource(), 0);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
    EXPECT_EQ(rig.texts[0],
              "Trigger sample clock source 3 is outside 0 to 2: the source was left as it was");

    // Source 1 of the PXI mux is input-mux output 3, here the front-panel input.
    s.TriggerSampleClockSrc = 1;
    s.InMux[3].Source = 1;
    s.FrontPanelInputRate = 1e12; // MHz
    rig.texts.clear();
    rig.app->Start();
    EXPECT_EQ(rig.app->DeviceMap().TriggerSampleClockSource(), 0);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
    EXPECT_EQ(rig.texts[0], "Trigger sample clock source 1 runs too fast to be divided to 250 MHz: "
                            "the source was left as it was");
}

// A front-panel rate that is no rate would reach every mux plan and the trigger sample clock's
// divider: it is refused for the default with a line, and the trigger clock is divided from that.
TEST(MelkTiming, AFrontPanelRateThatIsNoRateTakesTheDefault)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {inf, -inf, std::numeric_limits<double>::quiet_NaN(), -5.0};
    for (const double rate : cases) {
        SCOPED_TRACE(rate);
        Rig rig;
        auto& s = rig.app->Record();
        // Source 1 of the PXI mux is input-mux output 3, here the front-panel input.
        s.TriggerSampleClockSrc = 1;
        s.InMux[3].Source = 1;
        s.FrontPanelInputRate = rate;
        rig.app->Open();
        rig.app->Start();
        std::ostringstream line;
        line << "FrontPanelInputRate " << rate << " is not a rate of 0 MHz or more: 20 used";
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
        TestSupport::PumpFor(std::chrono::milliseconds(2));
        EXPECT_EQ(rig.texts, std::vector<std::string>{line.str()});
        EXPECT_EQ(s.FrontPanelInputRate, 20.0);
        auto& map = rig.app->DeviceMap();
        EXPECT_EQ(map.TriggerSampleClockSource(), 1);
        EXPECT_EQ(map.PxiMux().InputFrequency(1), 20e6);
        EXPECT_EQ(map.PxiMux().Divider(4), 1u);
    }
}

// The clock on output 4 is halved until it is at most 250 MHz; an input the muxes' dividers
// cannot bring down that far is refused and leaves source and dividers as they were.
TEST(MelkTiming, TriggerSampleClockIsDividedToAtMost250MHz)
{
    MelkTest::WorkingFolder folder;
    Melk_TimingDeviceMap map;
    struct Case
    {
        double hz;
        bool taken;
        std::uint32_t pxi;
        std::uint32_t out;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{1e9, true, 4, 8},
                          {250e6, true, 1, 2},
                          {300e6, true, 2, 4},
                          {10e6, true, 1, 2},
                          {0.0, true, 1, 2},
                          {8e9, true, 32, 64},
                          {8.1e9, false, 2, 4},
                          {16e9, false, 2, 4},
                          {1e18, false, 2, 4},
                          {1.1e18, false, 2, 4},
                          {inf, false, 2, 4},
                          {-inf, false, 2, 4},
                          {std::numeric_limits<double>::quiet_NaN(), false, 2, 4},
                          {-1e6, false, 2, 4}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.hz);
        map.PxiMux().SetInputFrequency(1, 300e6);
        ASSERT_TRUE(map.SetTriggerSampleClockSource(1));
        map.PxiMux().SetInputFrequency(2, c.hz);
        EXPECT_EQ(map.SetTriggerSampleClockSource(2), c.taken);
        const unsigned source = c.taken ? 2 : 1;
        EXPECT_EQ(map.TriggerSampleClockSource(), int(source));
        EXPECT_EQ(map.PxiMux().Divider(4), c.pxi);
        EXPECT_EQ(map.OutputMux().Divider(4), c.out);
        EXPECT_EQ(map.OutputMux().OutputSource(4), source);
        EXPECT_EQ(map.PxiMux().OutputSource(4), source);
    }
}

TEST(MelkTiming, PeekAndPokeStayInsideTheMappedRegion)
{
    Rig rig;
    auto& map = rig.app->DeviceMap();
    EXPECT_EQ(map.Peek(L::PciLogicVersion), 0u); // nothing mapped yet
    rig.app->Open();
    EXPECT_EQ(L::Revision.Get(map.Peek(L::PciLogicVersion)), 2u);
    map.Poke(L::SoftwareTrigger, 1);
    EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), 1u);
    EXPECT_EQ(map.Peek(L::RegionWords), 0u);
    EXPECT_EQ(map.Peek(0xFFFFFFFFu), 0u);
    rig.sim->RecordAccesses(true);
    map.Poke(L::RegionWords, 7);
    map.Poke(0xFFFFFFFFu, 7);
    EXPECT_TRUE(rig.sim->Accesses().empty());
    rig.app->Close();
    map.Poke(L::SoftwareTrigger, 0);
    EXPECT_EQ(rig.model->Word(L::SoftwareTrigger), 1u);
}

TEST(MelkTiming, MapPartsOnTheSimulatedModule)
{
    Rig rig;
    rig.app->Open();
    auto& map = rig.app->DeviceMap();

    // The VCXO path: mode 1 is the fixed VCXO, any other the Si570.
    map.SelectVcxoPath(1);
    EXPECT_EQ(BoardWord(rig, L::VcxoI2C) >> 6 & 7, 0b101u);
    map.SelectVcxoPath(0);
    EXPECT_EQ(BoardWord(rig, L::VcxoI2C) >> 6 & 7, 0b010u);

    // Clock counters: zeros and false until a reset starts them.
    std::array<std::uint32_t, 4> counts{1, 1, 1, 1};
    EXPECT_FALSE(map.ReadClockCounters(counts));
    EXPECT_EQ(counts, (std::array<std::uint32_t, 4>{}));
    rig.app->Start();
    map.ResetClockCounters();
    ASSERT_TRUE(map.ReadClockCounters(counts));
    EXPECT_EQ(counts[0], std::uint32_t(rig.model->OutputMux().OutputFrequency(0) / 1000));
    EXPECT_GT(counts[0], 0u);

    // The output configuration lives in the image in memory.
    map.SetOutputConfiguration(L::AlternateOutputConfiguration);
    EXPECT_TRUE(map.UsesAlternateOutputType());
    EXPECT_TRUE(map.PmcEeprom().ChecksumMatches());
    EXPECT_EQ(map.PmcEeprom().Entry(85), L::AlternateOutputConfiguration);
}

TEST(MelkTiming, ReceiverEnableSequence)
{
    Rig rig;
    rig.app->Open();
    auto& gps = rig.app->DeviceMap().Gps();
    const auto sequence = [&] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        for (const auto& a : rig.sim->Accesses())
            if (a.write && (a.index == L::InterruptEnable || a.index == G::GpsControl))
                writes.emplace_back(a.index, a.value);
        rig.sim->ClearAccesses();
        return writes;
    };
    rig.sim->RecordAccesses(true);
    rig.clock.Advance(0);
    const auto slept = rig.clock.SleptNs();
    gps.EnableReceiver(true);
    using W = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(sequence(), (W{{L::InterruptEnable, 0},
                             {G::GpsControl, 0x9},
                             {G::GpsControl, 0x1},
                             {G::GpsControl, 0x1},
                             {L::InterruptEnable, 1}}));
    EXPECT_EQ(rig.clock.SleptNs() - slept, 10'000'000);
    EXPECT_TRUE(gps.ReceiverEnabled());

    rig.app->EnableGps(false);
    EXPECT_EQ(sequence(), (W{{L::InterruptEnable, 0},
                             {G::GpsControl, 0x9},
                             {G::GpsControl, 0x9},
                             {G::GpsControl, 0x8}}));
    EXPECT_FALSE(gps.ReceiverEnabled());
    EXPECT_FALSE(rig.app->Record().GpsEnabled);
}

TEST(MelkTiming, GpsCommandsReachTheLineAndAStuckTransmitterIsBounded)
{
    Rig rig;
    rig.app->Open();
    rig.app->SendGpsCommand("$PCMD,1");
    EXPECT_EQ(rig.model->GpsSent(), "$PCMD,1\r\n");

    rig.model->SetGpsTransmitStuck(true);
    const auto slept = rig.clock.SleptNs();
    rig.app->SendGpsCommand("$PCMD,2");
    EXPECT_LE(rig.clock.SleptNs() - slept,
              std::int64_t(Melk_Timing_Gps::TransmitPolls) * 1'000'000);
    EXPECT_EQ(rig.app->DeviceMap().Gps().DroppedBytes(), 9u);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
    EXPECT_NE(rig.texts[0].find("not ready"), std::string::npos);

    rig.model->SetGpsTransmitStuck(false);
    rig.app->SendGpsCommand("$X");
    EXPECT_EQ(rig.model->GpsSent(), "$PCMD,1\r\n$X\r\n");
}

TEST(MelkTiming, ASignedCharacterIsWidenedOnTheDataWord)
{
    Rig rig;
    rig.app->Open();
    rig.sim->RecordAccesses(true);
    rig.app->DeviceMap().Gps().TransmitByte(char(0xB0));
    std::vector<std::uint32_t> data;
    for (const auto& a : rig.sim->Accesses())
        if (a.write && a.index == G::UartData)
            data.push_back(a.value);
    EXPECT_EQ(data, std::vector<std::uint32_t>{0xFFFFFFB0u});
}

TEST(MelkTiming, AModuleThatAnswersNothingOpensAndClosesInBoundedTime)
{
    Rig rig({"zeros"});
    rig.app->Open();
    EXPECT_TRUE(rig.app->IsOpen()); // the device is there; its logic is silent
    EXPECT_EQ(rig.app->PllLockText(), " - ");
    EXPECT_EQ(rig.app->RevisionText(), "A");
    EXPECT_EQ(rig.app->LogicTemperature(), 0.0f);
    EXPECT_FALSE(rig.app->DeviceMap().Vcxo().HasStoredFrequency());
    EXPECT_EQ(rig.app->DeviceMap().Vcxo().StoredFrequency(), 10.0);
    rig.app->Start();
    const auto slept = rig.clock.SleptNs();
    rig.app->SendGpsCommand("$PCMD");
    EXPECT_LE(rig.clock.SleptNs() - slept,
              std::int64_t(Melk_Timing_Gps::TransmitPolls) * 1'000'000);
    rig.app->Stop();
    rig.app->Close();
    EXPECT_FALSE(rig.app->IsOpen());
}

TEST(MelkTiming, CloseStopsAnXsvfPlayAndSaysSo)
{
    Rig rig({"zeros"});
    rig.app->Open();
    auto& map = rig.app->DeviceMap();
    // Ten waits of 71 minutes each.
    std::string bytes;
    for (int i = 0; i < 10; ++i)
        bytes += std::string{char(XWAIT), 1, 1, '\xFF', '\xFF', '\xFF', '\xFF'};
    bytes += char(XCOMPLETE);
    std::ofstream("wait.xsvf", std::ios::binary) << bytes;
    struct Listener
    {
        void Complete(ProcessCompletionEvent& e) { results.push_back(e.Result()); }
        void Status(ProcessStatusEvent& e) { status.push_back(e.Text()); }
        std::vector<int> results;
        std::vector<std::string> status;
    } listener;
    map.OnXsvfComplete.Connect(&listener, &Listener::Complete);
    map.OnXsvfStatus.Connect(&listener, &Listener::Status);

    map.LoadXsvf("wait.xsvf", 0);
    rig.app->Close();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !listener.results.empty(); }));
    EXPECT_EQ(listener.results, std::vector<int>{XsvfStopped});
    ASSERT_FALSE(listener.status.empty());
    EXPECT_EQ(listener.status.front(), "ERROR:  XSVF play stopped by its owner\n");
}

TEST(MelkTiming, AMissingModulePostsTheOpenFailure)
{
    Rig rig({}, false);
    rig.app->Open();
    EXPECT_FALSE(rig.app->IsOpen());
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return rig.texts.size() >= 2; }));
    EXPECT_EQ(rig.texts[0], Melk_Clock::ApplicationIo::OpenFailureText);
    EXPECT_FALSE(rig.texts[1].empty());
    // Still usable: the settings change, the hardware is left alone.
    rig.app->Start();
    rig.app->Stop();
    EXPECT_FALSE(rig.app->Record().TriggerMasterEnable);
    EXPECT_EQ(rig.app->RevisionText(), "N/A");
    rig.app->Close();
}

// The module's Si570 comes up at the frequency its ID-ROM records (at 10 MHz without one); the
// VCXO driver starts from the same frequency, so the PLL that tunes it locks.
TEST(MelkTiming, TheVcxoStartsAtTheFrequencyTheIdromKeeps)
{
    struct Case
    {
        std::vector<std::uint8_t> image;
        double startup;
        bool stored;
    };
    const Case cases[] = {
        {Sim::MelkTimingModel::SeedImage(156.25), 156.25, true},
        {std::vector<std::uint8_t>(2048, 0), Melk_TimingVcxo::StartupMHz, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startup);
        Rig rig;
        rig.model->Eeprom().Load(0, c.image);
        rig.app->Open();
        auto& vcxo = rig.app->DeviceMap().Vcxo();
        EXPECT_EQ(vcxo.HasStoredFrequency(), c.stored);
        EXPECT_EQ(vcxo.StartupFrequencyMHz(), c.startup);
        EXPECT_EQ(vcxo.StoredFrequency(), c.startup);
        rig.app->Start();
        EXPECT_EQ(rig.app->PllLockText(), " + ");
        EXPECT_NEAR(rig.model->Vcxo().OutputFrequency(), 1e9, 1.0);
        TestSupport::PumpFor(std::chrono::milliseconds(5));
        EXPECT_TRUE(rig.texts.empty());
    }
}

// An ID-ROM that does not answer at Open gives no VCXO frequency and no output configuration,
// whatever the image in memory held before: the module starts from its built-in values and says
// so once.
TEST(MelkTiming, AnUnreadIdromGivesNoVcxoFrequencyOrOutputConfiguration)
{
    Rig rig;
    auto& map = rig.app->DeviceMap();
    map.PmcEeprom().LoadBytes(Sim::MelkTimingModel::SeedImage(156.25));
    map.SetOutputConfiguration(L::AlternateOutputConfiguration);
    ASSERT_TRUE(map.Vcxo().HasStoredFrequency());
    ASSERT_TRUE(map.UsesAlternateOutputType());
    rig.model->Eeprom().SetStuckBusy(true);
    rig.app->Open();
    EXPECT_TRUE(map.PmcEeprom().ReadFailed());
    EXPECT_FALSE(map.Vcxo().HasStoredFrequency());
    EXPECT_EQ(map.Vcxo().StartupFrequencyMHz(), Melk_TimingVcxo::StartupMHz);
    EXPECT_FALSE(map.HasOutputConfiguration());
    EXPECT_EQ(map.OutputConfigurationOrDefault(), L::DefaultOutputConfiguration);
    EXPECT_FALSE(map.UsesAlternateOutputType());
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_EQ(rig.texts,
              std::vector<std::string>{"ID-ROM not read: the VCXO is left unprogrammed until it "
                                       "is read and the outputs take the default configuration"});
}

// The VCXO's startup frequency is the ID-ROM's: while it is unread the VCXO is neither reset
// nor tuned and claims no frequency, and a Start that reads the ID-ROM resets it at the recorded
// frequency before the PLL plans from it.
TEST(MelkTiming, AnUnreadIdromLeavesTheVcxoUnprogrammedUntilStartReadsIt)
{
    Rig rig;
    rig.model->Eeprom().Load(0, Sim::MelkTimingModel::SeedImage(156.25));
    rig.model->Eeprom().SetStuckBusy(true);
    rig.app->Open();
    auto& vcxo = rig.app->DeviceMap().Vcxo();
    const double chipAtOpen = rig.model->Vcxo().OutputFrequency();
    EXPECT_EQ(vcxo.Frequency(), 0.0);
    const std::size_t written = rig.model->Vcxo().WrittenBytes();
    {
        TestSupport::TraceCapture capture;
        rig.app->Start();
        for (const auto& line : capture.Bodies())
            EXPECT_EQ(line.find("Si570::Refused"), std::string::npos)
                << "an unprogrammed VCXO is not asked for a frequency: " << line;
    }
    EXPECT_EQ(vcxo.Frequency(), 0.0) << "still unread at Start";
    EXPECT_EQ(rig.model->Vcxo().WrittenBytes(), written) << "nothing written to the VCXO";
    EXPECT_EQ(rig.model->Vcxo().OutputFrequency(), chipAtOpen);
    rig.app->Stop();

    rig.model->Eeprom().SetStuckBusy(false);
    rig.app->Start();
    EXPECT_FALSE(rig.app->DeviceMap().PmcEeprom().ReadFailed());
    EXPECT_EQ(vcxo.StartupFrequencyMHz(), 156.25);
    EXPECT_EQ(rig.app->PllLockText(), " + ");
    EXPECT_TRUE(rig.model->Vcxo().DcoInRange());
    EXPECT_NEAR(rig.model->Vcxo().OutputFrequency() / vcxo.Frequency(), 1.0, 1e-9);
}

// While the VCXO's frequency is unknown nothing changes it: neither a frequency nor raw dividers
// reach the chip, and each refusal is said once.
TEST(MelkTiming, AnUnprogrammedVcxoRefusesEveryChange)
{
    struct Case
    {
        const char* name;
        void (*act)(Melk_Clock::ApplicationIo&);
        const char* line;
    };
    const Case cases[] = {
        {"frequency", [](Melk_Clock::ApplicationIo& a) { a.SetVcxoFrequency(156.25e6f); },
         "Si570: frequency in force unknown, not changed"},
        {"raw settings",
         [](Melk_Clock::ApplicationIo& a) { a.SetVcxoRawSettings(9, 4, 0x2EB851EB8); },
         "Si570: frequency in force unknown, raw settings not written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.model->Eeprom().SetStuckBusy(true);
        rig.app->Open();
        auto& chip = rig.model->Vcxo();
        const double before = chip.OutputFrequency();
        const std::size_t written = chip.WrittenBytes();
        TestSupport::TraceCapture capture;
        c.act(*rig.app);
        EXPECT_EQ(chip.WrittenBytes(), written);
        EXPECT_EQ(chip.OutputFrequency(), before);
        EXPECT_EQ(rig.app->DeviceMap().Vcxo().Frequency(), 0.0);
        const auto lines = capture.Bodies();
        const auto said = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            });
        };
        EXPECT_EQ(said(c.line), 1);
        EXPECT_EQ(said("Si570: "), 1) << "no other line of the VCXO's";
    }
}

namespace {

Sim::II2CSlave& IdromChip(Sim::MelkTimingModel& m)
{
    return m.Eeprom();
}
Sim::II2CSlave& ReferenceChip(Sim::MelkTimingModel& m)
{
    return m.Reference();
}
Sim::II2CSlave& VcxoChip(Sim::MelkTimingModel& m)
{
    return m.Vcxo();
}

// A module whose I2C transfers on one of its buses (the ID-ROM's, the reference oscillator's or
// the VCXO's, the bus that carries the chip at its address) fail one at a time. The ID-ROM's
// reads select their address under an acknowledge poll, which a missing acknowledge only
// delays: its writes are not swept.
template <std::uint8_t Chip, Sim::II2CSlave& (*Slave)(Sim::MelkTimingModel&),
          bool SweepWrites = true>
struct OpenSweepRig : Rig
{
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
    static std::vector<Sim::BusFault> WriteFaults()
    {
        if (!SweepWrites)
            return {};
        return {Sim::BusFault::NoAck};
    }
    Sim::I2CSlaveSet& Slaves()
    {
        for (Sim::BlockModel* block : sim->Models())
            if (auto* bus = dynamic_cast<Sim::I2CBusModel*>(block);
                bus && bus->Slaves().At(Chip) == &Slave(*model))
                return bus->Slaves();
        throw std::logic_error("no bus carries the chip");
    }
    Sim::TransferFaults& Faults() { return Slaves().Faults(); }
    // The register chips' stores; the ID-ROM's writes are none of Open's.
    std::vector<TestSupport::ChipWrite> ChipWrites()
    {
        std::vector<TestSupport::ChipWrite> out;
        if (auto* chip = dynamic_cast<Sim::I2CRegisterSlave*>(Slaves().At(Chip)))
            TestSupport::AddStores(out, *chip);
        return out;
    }
};

// Open, and Start after a healthy Open where Start uses the chip.
template <class SweepRig>
void SweepOpenAndStart(const char* name, void (*agrees)(SweepRig&, bool),
                       const std::vector<std::string>& says, bool withStart = true,
                       decltype(TestSupport::SweepCase<SweepRig>::restores) restores = nullptr)
{
    TestSupport::SweepCase<SweepRig> open;
    open.name = "open";
    open.act = [](SweepRig& r) { r.app->Open(); };
    open.agrees = agrees;
    open.says = says;
    TestSupport::SweepCase<SweepRig> start = open;
    start.name = "start";
    start.before = open.act;
    start.act = [](SweepRig& r) { r.app->Start(); };
    start.restores = restores;
    // An Si570 change undone keeps the frequency in force: the plan's next change to it is
    // made whole, beginning with the DCO frozen or, a small one, with the first divider.
    start.startsAnew = [](const TestSupport::ChipWrite& w) {
        using V = Corvane::Si570Layout;
        return w == TestSupport::ChipWrite{V::FreezeRegister, V::FreezeDcoBit} ||
               w.target == V::FirstImageRegister;
    };
    std::vector<TestSupport::SweepCase<SweepRig>> cases{open};
    if (withStart)
        cases.push_back(start);
    TestSupport::Sweep<SweepRig>(name, cases);
}

using IdromRig =
    OpenSweepRig<std::uint8_t(Corvane::PmcIdromLayout::DeviceCode << 3), IdromChip, false>;
using ReferenceRig = OpenSweepRig<std::uint8_t(L::ReferenceAddressByte >> 1), ReferenceChip>;
using VcxoRig = OpenSweepRig<std::uint8_t(L::VcxoAddressByte >> 1), VcxoChip>;

// A VCXO whose startup frequency was not read claims none; one reset at the recorded frequency
// reports what the chip makes.
void IdromAgrees(IdromRig& r, bool failed)
{
    auto& map = r.app->DeviceMap();
    EXPECT_EQ(map.PmcEeprom().ReadFailed(), failed);
    EXPECT_EQ(map.Vcxo().HasStoredFrequency(), !failed);
    EXPECT_EQ(map.HasOutputConfiguration(), !failed);
    const auto& chip = r.model->Vcxo();
    if (failed) {
        EXPECT_EQ(map.Vcxo().Frequency(), 0.0);
    } else {
        EXPECT_NEAR(chip.OutputFrequency() / map.Vcxo().Frequency(), 1.0, 1e-9);
        EXPECT_TRUE(chip.DcoInRange());
    }
}

// Start records what the module makes once the ID-ROM is read and the plan applied: the PLL at
// its rate, VCO on the chip as planned, and output mux 0 on it; while the ID-ROM stays unread
// the VCXO's frequency is unknown and so is every clock it makes.
void StartAgrees(IdromRig& r, bool failed)
{
    IdromAgrees(r, failed);
    auto& map = r.app->DeviceMap();
    const auto& record = r.app->Record();
    const double pll = failed ? 0.0 : 250.0;
    EXPECT_EQ(map.Clock().ActualRate() / 1e6, pll);
    EXPECT_EQ(record.Pll.ActualRate, pll);
    EXPECT_EQ(record.Pll.Output8Frequency, map.Clock().ActualFrequency(8) / 1e6);
    EXPECT_EQ(record.OutMuxStatus.Inputs[0], pll);
    EXPECT_EQ(record.OutMuxStatus.Outputs[0], pll);
    EXPECT_EQ(map.OutputMux().ActualFrequency(0) / 1e6, pll);
    if (!failed) {
        EXPECT_EQ(r.model->Clock().VcoFrequency(), 1e9);
    }
}

// A temperature not read is none; a setting reported applied is the chip's.
void ReferenceAgrees(ReferenceRig& r, bool failed)
{
    const auto& reference = r.app->DeviceMap().ReferenceOscillator();
    const auto& chip = r.model->Reference();
    EXPECT_EQ(std::isnan(reference.Temperature()) || !reference.Applied(), failed);
    if (reference.Applied()) {
        EXPECT_EQ(chip.OutputEnabled(), reference.Enabled());
        EXPECT_EQ(chip.Tuning(),
                  std::uint32_t(reference.Tuning()) & Corvane::Ds4026::Layout::TuningMask);
    }
}

void VcxoAgrees(VcxoRig& r, bool)
{
    auto& vcxo = r.app->DeviceMap().Vcxo();
    EXPECT_NEAR(r.model->Vcxo().OutputFrequency() / vcxo.Frequency(), 1.0, 1e-9);
    EXPECT_FALSE(r.model->Vcxo().Frozen());
}

} // namespace

// Open reads the ID-ROM and the reference oscillator's temperature, applies the reference's
// tuning and resets the VCXO; Start applies the tuning and the VCXO's frequency again. Each read
// and write failing in turn leaves the module open, takes nothing from the read, reports no
// setting the chip did not take, and says so once.
TEST(MelkTiming, EveryI2CTransferOfOpenAndStartFailingInTurn)
{
    {
        // Start reads an ID-ROM that Open could not.
        TestSupport::SweepCase<IdromRig> open{"open",
                                              nullptr,
                                              [](IdromRig& r) { r.app->Open(); },
                                              IdromAgrees,
                                              {"ID-ROM read not acknowledged"}};
        TestSupport::SweepCase<IdromRig> start = open;
        start.name = "start after an unread open";
        start.agrees = StartAgrees;
        start.before = [](IdromRig& r) {
            r.model->Eeprom().SetStuckBusy(true);
            r.app->Open();
            r.model->Eeprom().SetStuckBusy(false);
        };
        start.act = [](IdromRig& r) { r.app->Start(); };
        TestSupport::Sweep<IdromRig>("Melk, ID-ROM", {open, start});
    }
    SweepOpenAndStart<ReferenceRig>("Melk, reference oscillator", ReferenceAgrees, {"Ds4026::"});
    // A VCXO change the chip did not take writes back the dividers it ran before and lets the
    // DCO run again.
    const auto dividersBefore = [](VcxoRig& r) {
        using V = Corvane::Si570Layout;
        const auto dividers = TestSupport::RegistersHeld(r.model->Vcxo(), 0, V::FirstImageRegister,
                                                         V::ImageRegisters);
        const TestSupport::ChipWrite unfreeze{V::FreezeRegister, 0};
        return [dividers, unfreeze](const TestSupport::ChipWrite& w) {
            return dividers(w) || w == unfreeze;
        };
    };
    SweepOpenAndStart<VcxoRig>("Melk, VCXO", VcxoAgrees,
                               {"Si570::Read failed from reg", "Si570::Write failed to reg"}, true,
                               dividersBefore);
}

// A recorded frequency the Si570 cannot make, outside its range or between its bands, is not
// taken: the VCXO keeps its built-in 10 MHz (which is what such a module's chip starts at), the
// user is told why, and the PLL locks.
TEST(MelkTiming, AnIdromVcxoFrequencyTheChipCannotMakeIsRefused)
{
    const std::string outside = " MHz in the ID-ROM is outside the Si570's 10 to 1415 MHz";
    const std::string gap = " MHz in the ID-ROM lies in a gap between the Si570's frequency bands";
    struct Case
    {
        double mhz;
        const std::string& why;
    };
    const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), outside},
                          {0.0, outside},
                          {-10.0, outside},
                          {5000.0, outside},
                          {1.0, outside},
                          {945.5, gap},
                          {969.9, gap},
                          {1134.1, gap},
                          {1200.0, gap}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        Rig rig;
        rig.model->Eeprom().Load(0, Sim::MelkTimingModel::SeedImage(c.mhz));
        rig.app->Open();
        auto& vcxo = rig.app->DeviceMap().Vcxo();
        EXPECT_EQ(vcxo.StartupFrequencyMHz(), Melk_TimingVcxo::StartupMHz);
        ASSERT_TRUE(vcxo.RefusedFrequency().has_value());
        std::ostringstream line;
        line << "VCXO frequency " << c.mhz << c.why << ": the VCXO starts at 10 MHz";
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
        EXPECT_EQ(rig.texts, std::vector<std::string>{line.str()});
        rig.app->Start();
        EXPECT_EQ(rig.app->PllLockText(), " + ");
        EXPECT_TRUE(rig.model->Vcxo().DcoInRange());
        EXPECT_NEAR(rig.model->Vcxo().OutputFrequency(), 1e9, 1.0);
    }
}

TEST(MelkTiming, EpochSentencesArePostedOnlyWhenReported)
{
    Rig rig;
    rig.app->Open();
    rig.Settle();
    rig.Seconds(1);
    TestSupport::PumpFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(rig.texts.empty());

    rig.app->Record().GpsReport = true;
    rig.Seconds(1);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
    const std::string& text = rig.texts.back();
    EXPECT_EQ(text.rfind("$GPZDA,", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n$GPGGA,"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// A PLL rate above the VCXO's range would be clamped by the plan, a phase-detector rate above
// the reference or either rate that is no rate would leave the PLL without a plan, all without a
// word: Start refuses them for the default with a line.
TEST(MelkTiming, PllRatesThePlanCannotUseTakeTheDefault)
{
    using Melk_Clock::Settings;
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double Settings::*key;
        double value;
        const char* line;
    };
    const Case cases[] = {
        {&Settings::PllFrequency, nan,
         "PllFrequency nan is not a rate above 0 MHz and at most 1415 MHz: 250 used"},
        {&Settings::PllFrequency, -inf,
         "PllFrequency -inf is not a rate above 0 MHz and at most 1415 MHz: 250 used"},
        {&Settings::PllFrequency, 0.0,
         "PllFrequency 0 is not a rate above 0 MHz and at most 1415 MHz: 250 used"},
        {&Settings::PllFrequency, 1e39,
         "PllFrequency 1e+39 is not a rate above 0 MHz and at most 1415 MHz: 250 used"},
        {&Settings::PhaseDetectorFrequency, inf,
         "PhaseDetectorFrequency inf is not a rate above 0 MHz and at most 10 MHz: 0.01 used"},
        {&Settings::PhaseDetectorFrequency, -5.0,
         "PhaseDetectorFrequency -5 is not a rate above 0 MHz and at most 10 MHz: 0.01 used"},
        {&Settings::PhaseDetectorFrequency, 1e39,
         "PhaseDetectorFrequency 1e+39 is not a rate above 0 MHz and at most 10 MHz: 0.01 used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig;
        auto& s = rig.app->Record();
        const double fallback = Settings{}.*c.key;
        s.*c.key = c.value;
        rig.app->Open();
        rig.texts.clear();
        rig.app->Start();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.texts.empty(); }));
        TestSupport::PumpFor(std::chrono::milliseconds(2));
        EXPECT_EQ(rig.texts, std::vector<std::string>{c.line});
        EXPECT_EQ(s.*c.key, fallback);
        EXPECT_EQ(s.Pll.ActualRate, 250.0) << "planned from the defaults";
    }
}
