/*
 * Exercises the clock adapters that put one common clock interface in front of an LMK04820 on
 * different carriers. An adapter gets its chip driver from a supplier in ResolveRequirements(),
 * initialises it in Reset() and brings the requested rate to the chip in Preconfigure(). A
 * simulated chip behind the register window shows what really arrived. The adapter owns the driver
 * it was given, so the counters for created and deleted drivers are part of what is checked.
 */
#include "timing/fmc/FmcClockAdapters.h"

#include "sim/board/PlainRegistersModel.h"
#include "sim/chips/Lmk04820Model.h"
#include "support/TimeSource.h"
#include "tests/timing/FmcRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Corvane::FmcClockPlacement;
using L = Corvane::Lmk04820Layout;

// A carrier's LMK04820 as the boards build it (operating mode 2, sync to the logic): a 20 MHz
// reference on input 0, the converter clock on outputs 0 to 12 with output 8 active.
class CarrierLmk final : public Corvane::Lmk04820
{
public:
    // The counter behind deleted is raised in the destructor, so it must outlive this object.
    CarrierLmk(Corvane::IAddressingSpace& space, const Corvane::FmcClockRecord& record,
               int* deleted)
        : Lmk04820(space, {std::int32_t(record.pllControl), std::int32_t(record.spi)}, 2, 1),
          m_deleted(deleted)
    {
        FeedbackAdjust = true;
        SetAutoApply(false);
        SelectActiveOutput();
    }
    ~CarrierLmk() override { ++*m_deleted; }

    unsigned AdcOutputIndex() override { return 8; }
    unsigned DacOutputIndex() override { return 8; }
    // Sets all 13 outputs alike. The converters both use output 8, so SetDacClock() has nothing
    // left to do.
    void SetAdcClock(double f) override
    {
        for (unsigned o = 0; o < 13; ++o)
            SetOutputFrequency(o, f);
    }
    void SetDacClock(double) override {}
    bool UsesAdcClock() override { return true; }
    // Counts its calls, then restores the whole set-up, since initialising may happen more than
    // once on the same object.
    void OnInit() override
    {
        ++inits;
        FeedbackMux = 0;
        SetOperatingMode(OperatingMode());
        SetInputFrequency(0, 20e6);
        for (unsigned o = 0; o < 13; ++o) {
            SetOutputUsed(o, true);
            SetOutputFormat(o, 1, true, false);
        }
    }
    void OnReapply() override { ++reapplies; }
    double ReferenceFrequency() override { return 20e6; }
    double VcxoFrequency() override { return 100e6; }
    double TargetPdf2Frequency() override { return 100e6; }

    int inits = 0;
    int reapplies = 0;

private:
    int* m_deleted;
};

// Hands out drivers and keeps counts of them. It never deletes one itself: that falls to the
// adapter, and last dangles once the adapter has done so. Declare the supplier before the adapter,
// because the driver's destructor writes to the deleted counter here.
class Supplier final : public Corvane::IRequires_Lmk20FmcClocks
{
public:
    Supplier(Corvane::IAddressingSpace& space, const Corvane::FmcClockRecord& record)
        : m_space(&space), m_record(record)
    {
    }
    Corvane::Lmk04820* CreatePll() override
    {
        ++created;
        last = new CarrierLmk(*m_space, m_record, &deleted);
        return last;
    }
    int created = 0;
    int deleted = 0;
    CarrierLmk* last = nullptr;

private:
    Corvane::IAddressingSpace* m_space;
    Corvane::FmcClockRecord m_record;
};

// A board's window 0 with the LMK04820 behind its engine at words 6 and 7 and the clock
// control word at 5.
struct ClockRig
{
    explicit ClockRig(const Corvane::FmcClockRecord& r) : record(r) {}

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    // Has to stay ahead of block and supplier, whose initialisers read it.
    Corvane::FmcClockRecord record;
    TestSupport::ModelWindow window{16};
    Sim::Lmk04820Model chip;
    Sim::Lmk04820BlockModel& block{FmcRig::AttachAt<Sim::Lmk04820BlockModel>(
        window, Sim::Window{Sim::SimulatedBoard::Second, record.pllControl, 2}, chip)};
    // Placed at the Quessa offset whichever record the rig is given. The word starts as 0x100, so
    // a test can see that bit 8 survives a change of bit 0.
    Sim::PlainRegistersModel& control{FmcRig::AttachAt<Sim::PlainRegistersModel>(
        window, Sim::Window{Sim::SimulatedBoard::Second, FmcClockPlacement::Quessa.clockControl, 1},
        std::vector<std::uint32_t>{0x100})};
    Supplier supplier{window.Space(), record};
};

TEST(HarloLMK20_Clock, BringsTheChipUpAndPlansItsRate)
{
    ClockRig rig(FmcClockPlacement::Harlo);
    Corvane::HarloLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Harlo);
    EXPECT_TRUE(rig.window.Accesses().empty()) << "construction touched a register";
    adapter.ResolveRequirements();
    ASSERT_EQ(rig.supplier.created, 1);
    EXPECT_EQ(adapter.Pll(), rig.supplier.last);
    EXPECT_EQ(adapter.RawDevices().Pll(), rig.supplier.last);

    adapter.Reset();
    EXPECT_TRUE(rig.supplier.last->Enabled());
    EXPECT_EQ(rig.chip.Register(L::ChipEnable) & 1, 1);
    // This check fixes the total. A change that drops one of the two initialisations, or adds a
    // third, will fail here.
    EXPECT_EQ(rig.supplier.last->inits, 2) << "enable initialises, then Reset initialises";

    auto& io = adapter.ClockIo();
    io.SystemRate().SetRate(1e9);
    EXPECT_EQ(io.Rate(), 1e9);
    // The rate was only requested so far. The chip's output is checked after this call, which
    // plans and applies it.
    adapter.Preconfigure();
    EXPECT_EQ(rig.chip.OutputFrequency(8), 1e9);
    EXPECT_EQ(io.ActualRate(), 1e9);
    EXPECT_EQ(io.AdcRate().ActualRate(), 1e9);
    EXPECT_EQ(&io.DacRate(), &rig.supplier.last->DacView());
    EXPECT_TRUE(io.PllLocked());
    // The lock state is asked of the chip each time, so it changes without any call on the
    // adapter.
    rig.chip.SetNeverLock(true);
    EXPECT_FALSE(io.PllLocked());
}

// Sources 1 and 2 select the inputs of the same number, and the others tried here, 5 and 0, select
// input 0. Reading back derives the source from the input, which is why 5 comes back as 0.
TEST(HarloLMK20_Clock, ReferenceSourcesMapOntoTheChipInputs)
{
    struct Case
    {
        int source;
        std::int32_t input;
        int readBack;
    };
    ClockRig rig(FmcClockPlacement::Harlo);
    Corvane::HarloLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Harlo);
    adapter.ResolveRequirements();
    auto& io = adapter.ClockIo();
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{5, 0, 0}, Case{0, 0, 0}}) {
        io.SetReferenceClockSource(c.source);
        EXPECT_EQ(rig.supplier.last->SelectedReference(), c.input) << c.source;
        EXPECT_EQ(io.ReferenceClockSource(), c.readBack) << c.source;
    }
    io.SetReferenceClockSource(2);
    // The rate belongs to the reference selected at the time, here input 2.
    io.SetReferenceRate(10e6);
    EXPECT_EQ(rig.supplier.last->InputFrequency(2), 10e6);
    EXPECT_EQ(io.ReferenceRate(), 10e6);
}

TEST(HarloLMK20_Clock, SyncModeAndSampleClockSource)
{
    ClockRig rig(FmcClockPlacement::Harlo);
    Corvane::HarloLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Harlo);
    adapter.ResolveRequirements();
    auto& io = adapter.ClockIo();
    auto* pll = rig.supplier.last;

    io.SetLowLatencySync(true);
    EXPECT_EQ(pll->SyncRouting(), 2);
    EXPECT_TRUE(io.LowLatencySync());
    io.SetLowLatencySync(false);
    EXPECT_EQ(pll->SyncRouting(), 1) << "off is sync to the logic, not unused";
    EXPECT_FALSE(io.LowLatencySync());

    // Input 2 is selected first so that the move to input 1 by the external sample clock becomes
    // visible. The same start is used again below, where the internal clock must leave it alone.
    io.SetReferenceClockSource(2);
    io.SetSampleClockSource(0);
    EXPECT_EQ(pll->SelectedReference(), 1) << "the external clock comes in on input 1";
    EXPECT_EQ(pll->ExternalClockModeFlag, 1);
    EXPECT_FALSE(pll->FrequencyMode());
    EXPECT_EQ(io.SampleClockSource(), 0);

    io.SetReferenceClockSource(2);
    io.SetSampleClockSource(1);
    EXPECT_EQ(pll->SelectedReference(), 2) << "the internal clock keeps the reference";
    EXPECT_EQ(pll->ExternalClockModeFlag, 0);
    EXPECT_TRUE(pll->FrequencyMode());
    EXPECT_EQ(io.SampleClockSource(), 1);
}

TEST(HarloLMK20_Clock, ReplacingThePllDeletesTheOldOneAndIgnoresNull)
{
    ClockRig rig(FmcClockPlacement::Harlo);
    int replacedDeleted = 0;
    {
        Corvane::HarloLMK20_Clock adapter(rig.supplier, rig.window.Space(),
                                          FmcClockPlacement::Harlo);
        adapter.ResolveRequirements();
        // A null replacement is ignored and the present driver stays in use.
        adapter.RawDevices().ReplacePll(nullptr);
        EXPECT_EQ(adapter.Pll(), rig.supplier.last);
        auto* other =
            new CarrierLmk(rig.window.Space(), FmcClockPlacement::Harlo, &replacedDeleted);
        adapter.RawDevices().ReplacePll(other);
        // The old driver is gone at once, so supplier.last must not be used from here on.
        EXPECT_EQ(rig.supplier.deleted, 1);
        EXPECT_EQ(adapter.Pll(), other);
    }
    // The end of the scope destroys the adapter and the replacement with it. The counter sits
    // outside the scope so it can still be read.
    EXPECT_EQ(replacedDeleted, 1);
}

// A disabled adapter has no driver, yet its clock interface must still take calls: rates are
// dropped, Rate() gives 0 and the lock reads false.
TEST(HarloLMK20_Clock, DisabledAdapterObtainsAndDeletesNothing)
{
    ClockRig rig(FmcClockPlacement::Harlo);
    {
        Corvane::HarloLMK20_Clock adapter(rig.supplier, rig.window.Space(),
                                          FmcClockPlacement::Harlo);
        adapter.SetEnabled(false);
        adapter.ResolveRequirements();
        adapter.Reset();
        adapter.Preconfigure();
        EXPECT_EQ(adapter.Pll(), nullptr);
        auto& io = adapter.ClockIo();
        io.SetRate(1e9);
        io.SystemRate().SetRate(1e9);
        EXPECT_EQ(io.Rate(), 0.0);
        EXPECT_FALSE(io.PllLocked());
    }
    EXPECT_EQ(rig.supplier.created, 0);
    EXPECT_EQ(rig.supplier.deleted, 0);
    EXPECT_TRUE(rig.window.Accesses().empty());
}

// Setting 1 turns bit 0 on, and the getter returns the opposite of that bit, so 0x101 reads as 0
// and 0x100 as 1. The value -3 sets the bit just as 1 does. No driver is needed, so the
// requirements are left unresolved.
TEST(QuessaLMK20_Clock, ExternalClockSelectionIsTheInverseOfControlBit0)
{
    ClockRig rig(FmcClockPlacement::Quessa);
    Corvane::QuessaLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Quessa);
    auto& io = adapter.ClockIo();
    io.SetExtClockSrcSelection(1);
    EXPECT_EQ(rig.control.Word(0), 0x101u);
    EXPECT_EQ(io.ExtClockSrcSelection(), 0);
    io.SetExtClockSrcSelection(0);
    EXPECT_EQ(rig.control.Word(0), 0x100u);
    EXPECT_EQ(io.ExtClockSrcSelection(), 1);
    io.SetExtClockSrcSelection(-3);
    EXPECT_EQ(rig.control.Word(0), 0x101u);
}

// The numbering differs from the Harlo adapter: source 0 is input 1, source 2 is input 2, and the
// others tried, 7 and 1, fall to input 0. Input 0 reads back as 1, so 7 comes back as 1.
TEST(QuessaLMK20_Clock, ReferenceSourcesMapOntoTheChipInputs)
{
    struct Case
    {
        int source;
        std::int32_t input;
        int readBack;
    };
    ClockRig rig(FmcClockPlacement::Quessa);
    Corvane::QuessaLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Quessa);
    adapter.ResolveRequirements();
    auto& io = adapter.ClockIo();
    for (const Case c : {Case{0, 1, 0}, Case{7, 0, 1}, Case{2, 2, 2}, Case{1, 0, 1}}) {
        io.SetReferenceClockSource(c.source);
        EXPECT_EQ(rig.supplier.last->SelectedReference(), c.input) << c.source;
        EXPECT_EQ(io.ReferenceClockSource(), c.readBack) << c.source;
    }
}

TEST(QuessaLMK20_Clock, SerDesCalibrationFlagFollowsTheOutputSync)
{
    ClockRig rig(FmcClockPlacement::Quessa);
    Corvane::QuessaLMK20_Clock adapter(rig.supplier, rig.window.Space(), FmcClockPlacement::Quessa);
    EXPECT_FALSE(adapter.ClockIo().SerDesCalibrationOk()) << "no chip yet";
    adapter.ResolveRequirements();
    // Having a driver is not enough: the flag turns true only after Reset().
    EXPECT_FALSE(adapter.ClockIo().SerDesCalibrationOk());
    adapter.Reset();
    EXPECT_TRUE(adapter.ClockIo().SerDesCalibrationOk());
    adapter.ClockIo().SetRate(500e6);
    adapter.Preconfigure();
    EXPECT_EQ(rig.chip.OutputFrequency(8), 500e6);
    EXPECT_TRUE(adapter.ClockIo().PllLocked());
    // The count runs over Reset() and Preconfigure() together.
    EXPECT_EQ(rig.supplier.last->reapplies, 2);
}

// This adapter uses the driver's own map from logical sources to inputs. Source 0 is mapped to
// input 2, which is enabled, and source 1 to input 0, which is not. Asking for source 1 therefore
// leaves input 2 selected.
TEST(FmcLMK20_Clock, LogicalSourcesTakeOnlyEnabledInputs)
{
    ClockRig rig(FmcClockPlacement::Harlo);
    Corvane::FmcLMK20_Clock adapter(rig.supplier);
    adapter.ResolveRequirements();
    auto* pll = rig.supplier.last;
    pll->MapInput(2, 0);
    pll->MapInput(0, 1);
    pll->SetInputEnabled(2, true);
    pll->SetInputEnabled(0, false);
    auto& io = adapter.ClockIo();
    io.SetReferenceClockSource(0);
    EXPECT_EQ(pll->SelectedReference(), 2);
    EXPECT_EQ(io.ReferenceClockSource(), 0);
    io.SetReferenceClockSource(1);
    EXPECT_EQ(pll->SelectedReference(), 2) << "input 0 is not enabled";
    // There is no control word behind this adapter, so the selection is accepted without effect
    // and reads 0.
    io.SetExtClockSrcSelection(1);
    EXPECT_EQ(io.ExtClockSrcSelection(), 0);
}

} // namespace
