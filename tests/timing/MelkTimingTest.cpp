#include "tests/timing/MelkRig.h"

#include "clocks/cdce/Cdce18005.h"

#include <gtest/gtest.h>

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
    return (word >> Cdce18005Layout::TypeShift & 0x3F) == Cdce18005Layout::TypeOff;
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
        EXPECT_EQ(word >> Cdce18005Layout::SelectShift & 3, c.code) << c.source;
        EXPECT_EQ(rig.model->Word(L::TriggerControl) & L::ExternalTrigger.Mask(), 0u);
    }
}

TEST(MelkTiming, StatusTimerTextsComeFromTheModule)
{
    Rig rig;
    rig.app->Open();
    EXPECT_EQ(rig.app->RevisionText(), "C");
    EXPECT_FLOAT_EQ(rig.app->LogicTemperature(), 41.5f);
    EXPECT_EQ(rig.app->PllLockText(), " - "); // no rate planned before Start
    EXPECT_EQ(rig.app->ModuleName(), "Melk_Timing");

    rig.Settle();
    EXPECT_EQ(rig.app->GpsSatellites(), 9);
    EXPECT_EQ(rig.app->GpsFixText(), "GPS");
    EXPECT_EQ(rig.app->GpsLatitudeText(), "45\xC2\xB0"
                                          "30.125  N");
    EXPECT_EQ(rig.app->GpsLongitudeText(), "73\xC2\xB0"
                                           "34.5  W");
    const std::string time = rig.app->GpsTimeText();
    ASSERT_EQ(time.size(), 25u);
    EXPECT_EQ(time.back(), '\n');

    const std::int64_t before = rig.app->DeviceMap().Gps().GpsTime();
    rig.Seconds(3);
    EXPECT_EQ(rig.app->DeviceMap().Gps().GpsTime(), before + 3);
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
