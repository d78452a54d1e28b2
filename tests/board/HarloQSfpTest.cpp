/*
 * Drives the four-cage carrier driver against a simulated model behind a register window, so that
 * driver and model meet only in the words of that window. Every test builds a fresh CarrierRig and
 * calls ResolveRequirements before it uses a cage. It then plugs modules into the model, works a
 * transceiver or its I2C device, and checks what the driver reports or the raw control word.
 */
#include "board/links/HarloQSfp.h"
#include "sim/board/HarloQSfpModel.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using L = HarloQSfpLayout;

namespace {

// The carrier's cages on a window of their own: control t at word 2t, I2C t at word 2t + 1.
struct CarrierRig
{
    // Members are built in this order and destroyed in reverse, so the manual clock is in place
    // before the model and driver exist, and the window outlives the cages working through it.
    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{Sim::HarloQSfpModel::Words};
    Sim::HarloQSfpModel& model = window.Attach<Sim::HarloQSfpModel>();
    IRequires_Nothing nothing;
    Harlo_QSfp cages{nothing, window.Space(), {0, 1, 2, 3, 4, 5, 6, 7}};
};

} // namespace

TEST(HarloQSfp, CagesExistFromResolveOnAndAnOutOfRangeCageIsCageZero)
{
    CarrierRig rig;
    EXPECT_EQ(rig.cages.PortSfp(0), nullptr);
    rig.cages.ResolveRequirements();
    for (int t = 0; t < 4; ++t) {
        IAuroraSfp* sfp = rig.cages.PortSfp(t);
        ASSERT_NE(sfp, nullptr);
        EXPECT_TRUE(sfp->PortFlag());
        EXPECT_EQ(sfp->TransceiverCount(), 1u);
        EXPECT_EQ(sfp->Transceiver(3), sfp->Transceiver(0));
        EXPECT_EQ(sfp->TransceiverI2c(0)->AddressByte(), 0xA0);
        EXPECT_TRUE(sfp->TransceiverI2c(0)->FinalNack());
        for (int other = 0; other < t; ++other)
            EXPECT_NE(sfp, rig.cages.PortSfp(other));
    }
    // Indexes past either end give cage 0, not null.
    EXPECT_EQ(rig.cages.PortSfp(4), rig.cages.PortSfp(0));
    EXPECT_EQ(rig.cages.PortSfp(-1), rig.cages.PortSfp(0));
}

TEST(HarloQSfp, TransceiverLinesOnTheCagesControlWord)
{
    CarrierRig rig;
    rig.cages.ResolveRequirements();
    rig.model.Plug(2, true);
    rig.model.SetInterrupt(2, true);
    IAuroraSfpTransceiver* t = rig.cages.PortSfp(2)->Transceiver(0);

    // Written words from all ones, so that each setter shows the one bit it changes.
    rig.model.Write(4, 0xFFFFFFFF);
    t->SetLowPowerMode(true); // inverted on a carrier cage
    // The mask 0x1011 keeps bits 0, 4 and 12. Low power clears its own bit and leaves the other
    // two at one.
    EXPECT_EQ(rig.model.Written(4), ~(1u << L::LowPowerNBit) & 0x1011u);
    EXPECT_TRUE(t->LowPowerMode());
    t->SetModuleEnabled(true); // bit 0 holds the complement
    t->SetModuleReset(true);
    EXPECT_EQ(rig.model.Written(4) & 0x1011u, 0u);
    EXPECT_TRUE(t->ModuleEnabled());
    EXPECT_TRUE(t->ModuleReset());
    // The line accessor gives the raw level, the opposite of ModuleEnabled.
    EXPECT_FALSE(rig.cages.ModuleEnableLine(2));
    t->SetModuleEnabled(false);
    EXPECT_TRUE(rig.cages.ModuleEnableLine(2));
    EXPECT_TRUE(t->Alarm());
    EXPECT_FALSE(t->ModuleAbsent());
    // Rate select 1 does not take on these cages: it still reads false after being set.
    t->SetRateSelect1(true);
    EXPECT_FALSE(t->RateSelect1());
    EXPECT_FALSE(t->TxFault());

    // Cage 3 is empty and quiet; nothing written to cage 2 reached its words.
    IAuroraSfpTransceiver* empty = rig.cages.PortSfp(3)->Transceiver(0);
    EXPECT_TRUE(empty->ModuleAbsent());
    EXPECT_FALSE(empty->Alarm());
    // Word 6 is cage 3's control word, 2 * 3.
    EXPECT_EQ(rig.window.Writes(6).size(), 0u);
}

TEST(HarloQSfp, ModuleIdReadThroughEachCagesI2CDevice)
{
    CarrierRig rig;
    rig.cages.ResolveRequirements();
    rig.model.Plug(1, true);
    rig.model.Plug(3, true);
    for (int cage : {1, 3}) {
        I2CDeviceN* device = rig.cages.PortSfp(cage)->TransceiverI2c(0);
        EXPECT_EQ(device->ReadRegister(128), Sim::TransceiverCage::QsfpIdentifier);
        std::vector<std::uint32_t> serial(16);
        // The serial number fills sixteen registers, padded with spaces.
        ASSERT_TRUE(device->ReadRegisters(196, serial));
        std::string text;
        for (std::uint32_t byte : serial)
            text += char(byte);
        EXPECT_EQ(text, "SIM-" + std::to_string(cage) + "           ");
    }
    // An empty cage's module does not answer; its lines rest high.
    std::vector<std::uint32_t> one(1);
    EXPECT_FALSE(rig.cages.PortSfp(0)->TransceiverI2c(0)->ReadRegisters(0, one));
    EXPECT_TRUE(rig.cages.SdaIn(0));
    EXPECT_TRUE(rig.cages.SclIn(0));
    // Pulling SDA low must show on cage 0's own line only.
    rig.cages.SetSdaOut(0, false);
    EXPECT_FALSE(rig.cages.SdaIn(0));
    EXPECT_TRUE(rig.cages.SdaIn(1));
}
