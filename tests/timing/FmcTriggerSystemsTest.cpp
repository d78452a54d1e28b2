/*
 * Runs two trigger systems, Harlo and Quessa, against simulated register models attached to the
 * same register window. Each rig bundles the window, its model and a supplier that hands out frame
 * calculation devices. A test builds the trigger on a rig, usually calls ResolveRequirements to
 * obtain the device, then drives the setters and compares the model's decoded view, the raw words
 * and the logged writes. The rig is declared before the trigger and so outlives it, because the
 * device counts its own deletion in the supplier.
 */
#include "timing/fmc/FmcTriggerSystems.h"

#include "sim/fmc/FmcTriggerModel.h"
#include "tests/common/TraceCapture.h"
#include "tests/timing/FmcRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Corvane::FmcTriggerPlacement;
using L = Corvane::FmcTriggerLayout;

// Reports a fixed granularity and adds one to a counter it does not own when destroyed, so the
// counter must outlive the device.
class Granularity final : public Corvane::IFrameCalcDevice
{
public:
    Granularity(int g, int* deleted) : m_g(g), m_deleted(deleted) {}
    ~Granularity() override { ++*m_deleted; }
    int FrameGranularity() override { return m_g; }

private:
    int m_g;
    int* m_deleted;
};

class Supplier final : public Corvane::IRequires_FrameCalcDevice
{
public:
    // Records each requested direction, so an empty list proves that no device was asked for. The
    // caller has to delete the result. Granularity is read at this moment: a test has to set it
    // before ResolveRequirements.
    Corvane::IFrameCalcDevice* CreateFrameCalcDevice(int direction) override
    {
        directions.push_back(direction);
        return new Granularity(granularity, &deleted);
    }
    int granularity = 1;
    int deleted = 0;
    std::vector<int> directions;
};

// Members are initialised in declaration order, and the model's initialiser uses the window, so
// window has to stay first.
struct HarloRig
{
    TestSupport::ModelWindow window{32};
    Sim::FmcTriggerModel& model{FmcRig::AttachAt<Sim::FmcTriggerModel>(
        window, Sim::FmcTriggerModel::HarloWindow(), Sim::FmcTriggerModel::Harlo())};
    Supplier supplier;
};

struct QuessaRig
{
    TestSupport::ModelWindow window{32};
    Sim::FmcTriggerModel& model{FmcRig::AttachAt<Sim::FmcTriggerModel>(
        window, Sim::FmcTriggerModel::QuessaWindow(), Sim::FmcTriggerModel::Quessa())};
    Supplier supplier;
};

TEST(HarloTriggerSystem, ConfigurationReachesTheLogicAndReadsBack)
{
    HarloRig rig;
    Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                        FmcTriggerPlacement::Harlo);
    EXPECT_TRUE(rig.window.Accesses().empty()) << "construction touched a register";
    trigger.ResolveRequirements();
    EXPECT_EQ(rig.supplier.directions, std::vector<int>{0});

    auto& cfg = trigger.TriggerConfig();
    cfg.SetFramed(true);
    cfg.SetEdgeTrigger(true);
    cfg.SetExternalTrigger(true);
    // 70000 is 0x11170 and needs 17 bits; cut to 16 bits it would come back as 4464.
    cfg.SetFrameSize(70000);
    cfg.SetDecimation(12);
    EXPECT_TRUE(rig.model.Framed());
    EXPECT_TRUE(rig.model.EdgeTrigger());
    EXPECT_TRUE(rig.model.ExternalTrigger());
    EXPECT_EQ(rig.model.FrameCount(), 70000u);
    EXPECT_EQ(rig.model.Decimation(), 12u);
    EXPECT_EQ(cfg.FrameSize(), 70000u);
    EXPECT_EQ(cfg.Decimation(), 12u);
    EXPECT_EQ(cfg.SupportsDecimation(), 1u);

    cfg.SetEdgeTrigger(false);
    EXPECT_FALSE(cfg.EdgeTrigger());
    EXPECT_TRUE(cfg.Framed());
    EXPECT_TRUE(cfg.ExternalTrigger());
    EXPECT_EQ(rig.model.FrameCount(), 70000u) << "a bit write kept the frame count";
}

TEST(HarloTriggerSystem, FieldWritesKeepTheBitsWithoutAField)
{
    HarloRig rig;
    Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                        FmcTriggerPlacement::Harlo);
    trigger.ResolveRequirements();
    const auto& r = FmcTriggerPlacement::Harlo;
    // The seeds lie outside the fields: the frame count takes the low 24 bits of its word and the
    // factor the low 12 bits. Writing 5 gives 0x1F000005 and writing 7 gives 0xABCDE007, so a
    // setter has to merge its value into what the word already holds.
    rig.window.Space().Write(r.triggerCfg, 0x1F000000);
    rig.window.Space().Write(r.decimation, 0xABCDE000);
    trigger.SetFrameSize(5);
    trigger.SetDecimation(7);
    EXPECT_EQ(rig.window.Space().Read(r.triggerCfg), 0x1F000005u);
    EXPECT_EQ(rig.window.Space().Read(r.decimation), 0xABCDE007u);
}

TEST(HarloTriggerSystem, FrameSizesCountInUnitsOfTheGranularity)
{
    struct Case
    {
        int granularity;
        unsigned written;
        std::uint32_t field;
        unsigned read;
    };
    // The size is divided by the granularity, rounding down, and multiplied again on reading: 1003
    // with granularity 4 stores 250 and reads 1000, while 7 with granularity 8 stores 0.
    // Granularity 0 acts as 1, so 9 stays 9.
    for (const Case c : {Case{1, 1000, 1000, 1000}, Case{4, 1003, 250, 1000}, Case{8, 7, 0, 0},
                         Case{0, 9, 9, 9}}) {
        SCOPED_TRACE(c.granularity);
        HarloRig rig;
        rig.supplier.granularity = c.granularity;
        Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                            FmcTriggerPlacement::Harlo);
        trigger.ResolveRequirements();
        trigger.SetFrameSize(c.written);
        EXPECT_EQ(rig.model.FrameCount(), c.field);
        EXPECT_EQ(trigger.FrameSize(), c.read);
    }
}

// A count past the 24-bit field and a decimation past the 12-bit one are clamped with a line,
// not cut to their low bits (4096 would otherwise read as 0, decimation off).
TEST(HarloTriggerSystem, OutOfRangeValuesAreClampedWithALine)
{
    TestSupport::TraceCapture capture;
    HarloRig rig;
    Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                        FmcTriggerPlacement::Harlo);
    trigger.ResolveRequirements();
    trigger.SetDecimation(4096);
    EXPECT_EQ(rig.model.Decimation(), 4095u);
    trigger.SetFrameSize((1u << 24) + 5);
    EXPECT_EQ(rig.model.FrameCount(), 0xFFFFFFu);
    EXPECT_EQ(trigger.FrameSize(), 0xFFFFFFu);
    // The largest values that fit mark the edge: they must pass without a line, which keeps the
    // final count of "does not fit" at 2.
    trigger.SetDecimation(4095);
    trigger.SetFrameSize(0xFFFFFF);

    const auto bodies = capture.Bodies();
    const auto count = [&](const std::string& text) {
        return std::count_if(bodies.begin(), bodies.end(), [&](const std::string& b) {
            return b.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(count("SetDecimation: factor 4096 does not fit the field; clamped to 4095"), 1);
    EXPECT_EQ(count("SetFrameSize: frame count 16777221 does not fit the field; clamped to "
                    "16777215"),
              1);
    EXPECT_EQ(count("does not fit"), 2) << "values that fit give no line";
}

TEST(HarloTriggerSystem, SoftwareBitsRunAndPpsPulse)
{
    HarloRig rig;
    Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                        FmcTriggerPlacement::Harlo);
    const auto word = FmcTriggerPlacement::Harlo.softwareTrigger;
    trigger.SetSoftwareTrigger(true);
    trigger.SetRun(true);
    rig.window.ClearAccesses();
    trigger.PulsePpsArm();
    // With trigger and run set the word holds 0x3; the pulse adds bit 0x4 and then removes it.
    // Both writes carry the other two bits, otherwise arming would stop the run or drop the
    // trigger.
    EXPECT_EQ(rig.window.Writes(word), (std::vector<std::uint32_t>{0x7, 0x3}));
    EXPECT_EQ(rig.model.PpsArmPulses(), 1);
    EXPECT_TRUE(rig.model.Running());
    EXPECT_TRUE(rig.model.SoftwareTrigger());

    trigger.Reset();
    EXPECT_FALSE(rig.model.SoftwareTrigger());
    EXPECT_TRUE(rig.model.Running()) << "reset clears only the software trigger";
    trigger.SetSoftwareTrigger(true);
    rig.window.ClearAccesses();
    trigger.Configure();
    EXPECT_TRUE(rig.model.SoftwareTrigger()) << "a start's configure step leaves the trigger";
    EXPECT_EQ(rig.window.Writes(word), std::vector<std::uint32_t>{});
    // The two edges are the first set and the set after Reset; the PPS pulse and Configure add
    // none.
    EXPECT_EQ(rig.model.SoftwareTriggerEdges(), 2);
}

TEST(HarloTriggerSystem, DisabledSkipsLifeCycleWorkButSettersStillWrite)
{
    HarloRig rig;
    {
        Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                            FmcTriggerPlacement::Harlo);
        // Disabling comes before ResolveRequirements, so no device is requested and none is
        // deleted at the end of the scope. Reset then leaves the software trigger set, whereas on
        // an enabled trigger it clears it.
        trigger.SetEnabled(false);
        trigger.ResolveRequirements();
        EXPECT_EQ(trigger.FrameCalcDevice(), nullptr);
        trigger.SetSoftwareTrigger(true);
        trigger.Reset();
        trigger.Configure();
        EXPECT_TRUE(rig.model.SoftwareTrigger());
        trigger.SetFrameSize(12);
        EXPECT_EQ(trigger.FrameSize(), 12u) << "no device: granularity 1";
    }
    EXPECT_TRUE(rig.supplier.directions.empty());
    EXPECT_EQ(rig.supplier.deleted, 0);
}

TEST(HarloTriggerSystem, OwnsTheFrameCalculationDevice)
{
    HarloRig rig;
    {
        Corvane::HarloTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                            FmcTriggerPlacement::Harlo);
        trigger.ResolveRequirements();
        EXPECT_EQ(rig.supplier.deleted, 0);
    }
    EXPECT_EQ(rig.supplier.deleted, 1);
}

// Records the order of the virtual setters a reset calls.
class TracingQuessaTrigger final : public Corvane::QuessaTriggerSystem
{
public:
    using QuessaTriggerSystem::QuessaTriggerSystem;
    // Both overrides log before forwarding to the base class, so the list shows the order of entry
    // and the registers still change.
    void SetSoftwareTrigger(bool on) override
    {
        calls.push_back(on ? "trigger on" : "trigger off");
        QuessaTriggerSystem::SetSoftwareTrigger(on);
    }
    void SetRun(bool on) override
    {
        calls.push_back(on ? "run on" : "run off");
        QuessaTriggerSystem::SetRun(on);
    }
    std::vector<std::string> calls;
};

TEST(QuessaTriggerSystem, ResetClearsRunBeforeTheSoftwareTrigger)
{
    QuessaRig rig;
    TracingQuessaTrigger trigger(rig.supplier, rig.window.Space(), FmcTriggerPlacement::Quessa);
    trigger.SetRun(true);
    trigger.SetSoftwareTrigger(true);
    trigger.calls.clear();
    rig.window.ClearAccesses();
    trigger.Reset();
    EXPECT_EQ(trigger.calls, (std::vector<std::string>{"run off", "trigger off"}));
    // Run is bit 0x2 and the software trigger bit 0x1 here: from 0x3, clearing run first gives
    // 0x1, then 0x0. The opposite order would write 0x2 first.
    EXPECT_EQ(rig.window.Writes(FmcTriggerPlacement::Quessa.softwareTrigger),
              (std::vector<std::uint32_t>{0x1, 0x0}));
    trigger.SetSoftwareTrigger(true);
    trigger.calls.clear();
    rig.window.ClearAccesses();
    trigger.Configure();
    EXPECT_EQ(trigger.calls, std::vector<std::string>{}) << "a start's configure step leaves it";
    EXPECT_EQ(rig.window.Writes(FmcTriggerPlacement::Quessa.softwareTrigger),
              std::vector<std::uint32_t>{});
}

TEST(QuessaTriggerSystem, ExternalSourceSelectionTakesOnlyZeroOrOne)
{
    QuessaRig rig;
    Corvane::QuessaTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                         FmcTriggerPlacement::Quessa);
    auto& cfg = trigger.TriggerConfig();
    const auto word = FmcTriggerPlacement::Quessa.extSyncSelect;
    // The seeded 0xF0 shows that the selection changes just the lowest bit: 1 gives 0xF1 and 0
    // gives 0xF0 again.
    rig.window.Space().Write(word, 0xF0);
    cfg.SetExtTriggerSrcSelection(1);
    EXPECT_EQ(rig.window.Space().Read(word), 0xF1u);
    EXPECT_EQ(cfg.ExtTriggerSrcSelection(), 1);
    rig.window.ClearAccesses();
    // Both values are dropped before any write; masking 2 to its low bit would have selected 0.
    cfg.SetExtTriggerSrcSelection(2);
    cfg.SetExtTriggerSrcSelection(-1);
    EXPECT_TRUE(rig.window.Writes(word).empty());
    EXPECT_EQ(cfg.ExtTriggerSrcSelection(), 1);
    cfg.SetExtTriggerSrcSelection(0);
    EXPECT_FALSE(rig.model.ExtTriggerSelect());
    EXPECT_EQ(rig.window.Space().Read(word), 0xF0u);
}

TEST(QuessaTriggerSystem, ConfigurationUsesItsOwnWordsAndLeavesTheSerDesWord)
{
    QuessaRig rig;
    Corvane::QuessaTriggerSystem trigger(rig.supplier, rig.window.Space(),
                                         FmcTriggerPlacement::Quessa);
    trigger.ResolveRequirements();
    auto& cfg = trigger.TriggerConfig();
    cfg.SetFramed(true);
    cfg.SetExternalTrigger(true);
    cfg.SetFrameSize(4096);
    cfg.SetDecimation(8);
    // Both steps run after the setters, so the checks below also prove that neither disturbs the
    // configuration.
    trigger.Reset();
    trigger.Configure();
    EXPECT_TRUE(rig.model.Framed());
    EXPECT_TRUE(rig.model.ExternalTrigger());
    EXPECT_FALSE(rig.model.EdgeTrigger());
    EXPECT_EQ(rig.model.FrameCount(), 4096u);
    EXPECT_EQ(rig.model.Decimation(), 8u);
    EXPECT_TRUE(rig.window.Writes(FmcTriggerPlacement::Quessa.serDesControl).empty());

    auto& serDes = trigger.SerDesControl();
    // The override is bit 0x800 and the data field starts at bit 16, so 0x0707 and the override
    // combine to 0x07070800; writing the data leaves the override set.
    serDes.Control(L::P2sOverride).Set();
    serDes.data.Write(0x0707);
    EXPECT_EQ(rig.window.Space().Read(FmcTriggerPlacement::Quessa.serDesControl), 0x07070800u);
}

} // namespace
