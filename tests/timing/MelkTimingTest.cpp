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
