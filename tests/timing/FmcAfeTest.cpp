/*
 * Drives the front-end CPLD driver and the common AFE block against simulated hardware and checks
 * the words that arrive there. For the CPLD, calls go from the driver through a serial engine in
 * the register window to a chip model, which keeps a list of its accesses. The AFE block writes
 * its three words straight into a window. Both drivers hold shadows of what they wrote, so many
 * checks compare the driver's idea of a register with the model's content.
 */
#include "timing/fmc/FmcAfe.h"

#include "sim/fmc/FmcAfeModels.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Access = Sim::SerialRegisterChip::Access;
using AfeModel = Sim::FmcAfeCommonModel;

// Member order matters: the time source is installed before the driver exists, and the engine and
// the driver are built on the window and chip declared above them.
struct CpldRig
{
    static constexpr std::uint32_t Status = 0;
    static constexpr std::uint32_t Command = 1;

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{2};
    Sim::BriskoCpldModel cpld;
    Sim::FmcCpldEngineModel& engine{window.Attach<Sim::FmcCpldEngineModel>(cpld, Status, Command)};
    Corvane::IRequires_Nothing nothing;
    Corvane::Brisko_Cpld device{nothing, window.Space(), {Status, Command}};

    // Filters the chip's access list down to writes and keeps their order, so a test can compare
    // the whole sequence.
    std::vector<Access> Writes() const
    {
        std::vector<Access> writes;
        for (const auto& a : cpld.Accesses())
            if (a.write)
                writes.push_back(a);
        return writes;
    }
};

// Follows one control byte through its fields. Reset() leaves 2 in the field at bit 3, which is
// 0x10. Bit 5 adds 0x20, and field 0 takes 9 & 7 = 1, giving 0x31. Bit 6 makes it 0x71, field 3
// going from 2 to 1 makes it 0x69, and clearing bit 5 ends at 0x49. Each setter must leave the
// other fields alone.
TEST(Brisko_Cpld, ResetWritesField3AndFieldsKeepTheShadow)
{
    CpldRig rig;
    rig.device.Reset();
    EXPECT_EQ(rig.cpld.Register(0), 0x10);
    rig.device.SetControlBit5(true);
    EXPECT_EQ(rig.cpld.Register(0), 0x30);
    rig.device.SetControlField0(9);
    EXPECT_EQ(rig.cpld.Register(0), 0x31) << "only the low three bits of 9";
    rig.device.SetControlBit6(true);
    rig.device.SetControlField3(1);
    rig.device.SetControlBit5(false);
    EXPECT_EQ(rig.device.ControlShadow(), 0x49u);
    EXPECT_EQ(rig.Writes(), (std::vector<Access>{{true, 0, 0x10},
                                                 {true, 0, 0x30},
                                                 {true, 0, 0x31},
                                                 {true, 0, 0x71},
                                                 {true, 0, 0x69},
                                                 {true, 0, 0x49}}));
    const auto commands = rig.engine.Commands();
    EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](std::uint32_t c) {
        // Bit 12 of a command word is the read request.
        return (c >> 12 & 1) == 0;
    })) << "writes carry no read request";
}

// Control and register writes with each engine transfer timing out in turn: the shadow is what
// the CPLD holds, and a register write says whether the CPLD took it.
TEST(Brisko_Cpld, EveryEngineTransferTimingOutInTurn)
{
    struct SweepRig : CpldRig
    {
        // A write that times out keeps the engine busy past the driver's wait. (This engine has
        // no read-valid bit, so its reads are not swept here: see the never-ready case below.)
        SweepRig() { engine.SetStallReads(100); }
        static std::vector<Sim::BusFault> ReadFaults() { return {}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
        Sim::TransferFaults& Faults() { return engine.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            for (const auto& a : Writes())
                out.push_back({a.address, a.data});
            return out;
        }
        bool ok = false;
    };
    // The flag for a failed transfer is ignored here, because shadow and chip must agree whether
    // or not the write was taken.
    const auto shadowHeld = [](SweepRig& r, bool) {
        EXPECT_EQ(r.device.ControlShadow(), r.cpld.Register(0));
    };
    const std::vector<std::string> says = {"not taken"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"reset", nullptr, [](SweepRig& r) { r.device.Reset(); }, shadowHeld, says},
        {"control bit", [](SweepRig& r) { r.device.Reset(); },
         [](SweepRig& r) { r.device.SetControlBit5(true); }, shadowHeld, says},
        {"register", nullptr, [](SweepRig& r) { r.ok = r.device.WriteRegister(7, 0x5A); },
         [](SweepRig& r, bool failed) {
             // The return value is checked against the chip itself: register 7 holds 0x5A exactly
             // when the write reported success.
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.cpld.Register(7) == 0x5A, r.ok);
         },
         says},
    };
    TestSupport::Sweep<SweepRig>("FMC front-end CPLD", cases);
}

// A register read the engine never completes gives no value.
TEST(Brisko_Cpld, RegisterReadNotCompletedGivesNoValue)
{
    CpldRig rig;
    // The same register reads back correctly first, so the later -1 comes from the engine and not
    // from the register's content.
    ASSERT_TRUE(rig.device.WriteRegister(7, 0x5A));
    ASSERT_EQ(rig.device.ReadRegister(7), 0x5A);
    rig.engine.SetNeverReady(true);
    // Capturing starts after the good read, so the count below covers the failing read alone.
    TestSupport::TraceCapture capture;
    EXPECT_EQ(rig.device.ReadRegister(7), -1);
    const auto lines = capture.Bodies();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("Spi read of 0x7 failed") != std::string::npos;
                            }),
              1);
}

TEST(Brisko_Cpld, StatusAndRawAccesses)
{
    CpldRig rig;
    rig.cpld.SetStatus(0x02);
    EXPECT_TRUE(rig.device.StatusBit1());
    // 0xFD is the complement of 0x02: all the other bits are set, which shows that they do not
    // leak into the answer.
    rig.cpld.SetStatus(0xFD);
    EXPECT_FALSE(rig.device.StatusBit1());
    // The engine stops answering: the word it last delivered is no status.
    rig.cpld.SetStatus(0x02);
    // This read leaves a word with bit 1 set as the last one delivered. If the driver reused it
    // after the engine stops, the next check would see true.
    EXPECT_TRUE(rig.device.StatusBit1());
    rig.engine.SetNeverReady(true);
    rig.cpld.SetStatus(0x00);
    EXPECT_FALSE(rig.device.StatusBit1());
    rig.engine.SetNeverReady(false);

    // The register is eight bits wide, so 0x1A5 arrives as 0xA5.
    EXPECT_TRUE(rig.device.WriteRegister(7, 0x1A5));
    EXPECT_EQ(rig.cpld.Register(7), 0xA5);
    EXPECT_EQ(rig.device.ReadRegister(7), 0xA5);
}

// Disabling stops Reset(), the control setters and the status read, but not WriteRegister().
TEST(Brisko_Cpld, DisabledKeepsItsShadowAndTransfersOnlyRawAccesses)
{
    CpldRig rig;
    rig.device.Reset();
    rig.device.SetEnabled(false);
    rig.device.Reset();
    rig.device.SetControlBit6(true);
    rig.cpld.SetStatus(0x02);
    EXPECT_FALSE(rig.device.StatusBit1());
    EXPECT_EQ(rig.device.ControlShadow(), 0x10u);
    // The one access is the Reset() made while enabled. The count has to be taken before the raw
    // write below, which adds another.
    EXPECT_EQ(rig.cpld.Accesses().size(), 1u);
    EXPECT_TRUE(rig.device.WriteRegister(3, 4));
    EXPECT_EQ(rig.cpld.Register(3), 4);
}

TEST(Brisko_Cpld, EngineThatNeverGetsReadyIsLoggedAndTheTransferGoesOn)
{
    TestSupport::TraceCapture capture;
    CpldRig rig;
    rig.engine.SetNeverReady(true);
    // There was no Reset() before this, so the shadow starts at 0 and the chip receives just the
    // 3.
    rig.device.SetControlField0(3);
    EXPECT_EQ(rig.cpld.Register(0), 3);
    const auto bodies = capture.Bodies();
    EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(), [](const std::string& b) {
        return b.find("Spi Ready Failure (>5us)") != std::string::npos;
    }));
}

struct AfeRig
{
    TestSupport::ModelWindow window{3};
    AfeModel& model{window.Attach<AfeModel>()};
    Corvane::IRequires_Nothing nothing;
    Corvane::FmcAFE_Common afe{
        nothing,
        window.Space(),
        {AfeModel::TestControl, AfeModel::SoftwareTrigger, AfeModel::ExtSyncSelect}};
};

// The rig lives across the cases, so each expected word builds on the one before. Trigger 0 is bit
// 0, trigger 1 is bit 16, and 2 switches both together. The case with 3 stores the word unchanged.
TEST(FmcAFE_Common, SoftwareTriggersGoOutInOneStore)
{
    struct Case
    {
        int which;
        bool on;
        std::uint32_t word;
    };
    AfeRig rig;
    for (const Case c : {Case{0, true, 0x1}, Case{1, true, 0x10001}, Case{3, true, 0x10001},
                         Case{0, false, 0x10000}, Case{2, true, 0x10001}, Case{2, false, 0x0}}) {
        rig.window.ClearAccesses();
        rig.afe.SetSoftwareTrigger(c.which, c.on);
        EXPECT_EQ(rig.window.Writes(AfeModel::SoftwareTrigger), std::vector<std::uint32_t>{c.word})
            << c.which << " " << c.on;
        EXPECT_EQ(rig.window.Reads(AfeModel::SoftwareTrigger), 0u) << "the shadow is not read back";
    }
    // Channel 0 rises in the first case and again when 2 switches both on. Channel 1 is still high
    // at that point, so it has risen just once.
    EXPECT_EQ(rig.model.TriggerEdges(0), 2);
    EXPECT_EQ(rig.model.TriggerEdges(1), 1);
}

// A channel's half word holds the enable in bit 0 and an eight-bit pattern from bit 4. 300 is
// 0x12C, cut to 0x2C, so channel 1 gets 0x02C1 in the upper half. Channel 7 does not exist and
// changes nothing. The form without a channel sets both halves, and it keeps the pattern 0x33 even
// with the enable off.
TEST(FmcAFE_Common, TestPatternPerChannel)
{
    AfeRig rig;
    rig.afe.SetTestControl(1, true, 300);
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0x02C10000u);
    rig.afe.SetTestControl(0, true, 0x5A);
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0x02C105A1u);
    rig.afe.SetTestControl(7, false, 0);
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0x02C105A1u);
    rig.afe.SetTestControl(false, 0x33);
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0x03300330u);
}

TEST(FmcAFE_Common, ResetAndConfigureClearTriggersAndPattern)
{
    AfeRig rig;
    rig.afe.SetSoftwareTrigger(2, true);
    rig.afe.SetTestControl(true, 0xFF);
    // Configure() clears the triggers but leaves the pattern, which takes Reset() to clear.
    rig.afe.Configure();
    EXPECT_EQ(rig.model.Word(AfeModel::SoftwareTrigger), 0u);
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0x0FF10FF1u);
    rig.afe.Reset();
    EXPECT_EQ(rig.model.Word(AfeModel::TestControl), 0u);

    rig.afe.SetEnabled(false);
    rig.afe.SetSoftwareTrigger(0, true);
    // Cleared after the setter, so the check covers just Reset() and Configure() on a disabled
    // block.
    rig.window.ClearAccesses();
    rig.afe.Reset();
    rig.afe.Configure();
    EXPECT_TRUE(rig.window.Accesses().empty());
}

TEST(FmcAFE_Common, ExternalSyncSelectTakesOnlyZeroOrOne)
{
    AfeRig rig;
    // Sets a bit outside the select field. It must survive the changes of bit 0, which is why the
    // last check expects 0x80 and not 0.
    rig.window.Space().Write(AfeModel::ExtSyncSelect, 0x80);
    rig.afe.SetExtSyncSelect(1);
    EXPECT_EQ(rig.afe.ExtSyncSelect(), 1);
    rig.window.ClearAccesses();
    rig.afe.SetExtSyncSelect(2);
    EXPECT_TRUE(rig.window.Writes(AfeModel::ExtSyncSelect).empty());
    rig.afe.SetExtSyncSelect(0);
    EXPECT_EQ(rig.model.Word(AfeModel::ExtSyncSelect), 0x80u);
}

} // namespace
