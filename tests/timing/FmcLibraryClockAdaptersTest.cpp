/*
 * Runs three FMC clock adapters against simulated PLL chips and compares what their clock I/O
 * reports with what the chips put out. An adapter asks its supplier for PLL drivers in
 * ResolveRequirements; Reset and Preconfigure then program the chips through the window of a
 * LibraryRig. Sources and rates go in through ClockIo(), and the results are read from the driver,
 * the chip model or the module's control word. The suppliers count their creations, so a test can
 * also show that a disabled adapter asked for nothing.
 */
#include "timing/fmc/FmcLibraryClockAdapters.h"

#include "sim/board/PlainRegistersModel.h"
#include "sim/chips/Ad9510Model.h"
#include "sim/chips/Cdce62005Model.h"
#include "sim/chips/Lmk04800Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModuleLmk04800.h"
#include "tests/timing/FmcRig.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A front end's CDCE62005: 10 MHz on its three inputs, the converter clock on output 0.
class FrontEndCdce final : public Corvane::Cdce62005
{
public:
    explicit FrontEndCdce(Corvane::IAddressingSpace& space) : Cdce62005(space, {0, 1})
    {
        for (unsigned i = 0; i < 3; ++i) {
            SetInputFrequency(i, 10e6);
            SetInputEnabled(i, true);
            MapInput(i, i);
        }
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    // Only the ADC side sets output 0, so a DAC rate request changes nothing here.
    void SetDacClock(double) override {}
    void OnInit() override
    {
        SetOutputUsed(0, true);
        SetOutputFormat(0, 8, true);
    }
    void OnReapply() override {}
    double TargetPfdFrequency() override { return 1e6; }
};

// One AD9510 of a dual clock: 100 MHz reference, the converter clock on output 0.
class DuoAd9510 final : public Corvane::Ad9510_Tb
{
public:
    // Both chips of a pair are reached through the same two engine words; `chip` alone tells them
    // apart, 0 for the primary and 1 for the secondary.
    DuoAd9510(Corvane::IAddressingSpace& space, std::int32_t chip) : Ad9510_Tb(space, {0, 1}, chip)
    {
        SetInputFrequency(0, 1e8);
        SetInputFrequency(1, 2e9);
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    void SetDacClock(double) override {}
    // 100 kHz divides the 100 MHz reference by a whole 1000, and the rates used below are whole
    // multiples of it: 62.5 MHz is 625 times, 50 MHz 500 times.
    double PfdFrequency() override { return 1e5; }
    void ConfigureOutputs() override { SetOutputUsed(0, true); }
    void BeforeReapply() override {}
};

struct LmkSupplier final : Corvane::IRequires_LmkFmcClocks
{
    Corvane::Lmk04800* CreatePll() override
    {
        ++created;
        return new TestSupport::ModuleLmk04800(*space);
    }
    // Has no initial value and is dereferenced by CreatePll, so a test must set it before
    // ResolveRequirements. The same holds for the other two suppliers.
    Corvane::IAddressingSpace* space;
    int created = 0;
};

struct AfeSupplier final : Corvane::IRequires_AfeFmcClocks
{
    Corvane::Cdce62005* CreatePll() override
    {
        ++created;
        return new FrontEndCdce(*space);
    }
    Corvane::IAddressingSpace* space;
    int created = 0;
};

struct DuoSupplier final : Corvane::IRequires_Ad9510DuoFmcClocks
{
    Corvane::Ad9510_Tb* CreatePrimary() override
    {
        ++created;
        return primary = new DuoAd9510(*space, 0);
    }
    Corvane::SerialPllTimebaseDevice* CreateSecondary() override
    {
        ++created;
        return new DuoAd9510(*space, 1);
    }
    Corvane::IAddressingSpace* space;
    int created = 0;
    // A second pointer to the object handed out, kept so a test can ask the primary directly; null
    // until CreatePrimary runs.
    DuoAd9510* primary = nullptr;
};

// A chip's engine at words 0 and 1 and the module's clock control word at 5.
template <class Block> struct LibraryRig
{
    // The arguments go on to the block model, which works on the test's chips, so the tests
    // declare their chips before the rig and they outlive it. `block` is initialised in
    // declaration order, after the window it attaches to.
    template <class... Args>
    explicit LibraryRig(Args&&... args) : block(window.Attach<Block>(std::forward<Args>(args)...))
    {
    }

    Corvane::ManualTimeSource clock{1000};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::ModelWindow window{8};
    Block& block;
    Sim::PlainRegistersModel& control{FmcRig::AttachAt<Sim::PlainRegistersModel>(
        window, Sim::Window{Sim::SimulatedBoard::Second, 5, 1}, std::vector<std::uint32_t>{0})};
};

// The word indexes must match LibraryRig's layout: engine at 0 and 1, clock control at 5.
const Corvane::FmcClockRecord kRecord{0, 1, 5, 0};

TEST(FmcLMK_Clock, BringsTheChipUpAndPlansItsRate)
{
    Sim::Lmk04800Model chip;
    LibraryRig<Sim::Lmk04800BlockModel> rig(chip);
    LmkSupplier supplier;
    supplier.space = &rig.window.Space();
    Corvane::FmcLMK_Clock adapter(supplier, rig.window.Space(), kRecord);
    adapter.ResolveRequirements();
    ASSERT_EQ(supplier.created, 1);
    EXPECT_EQ(adapter.RawDevices().Pll(), adapter.Pll());
    auto& io = adapter.ClockIo();
    io.SetRate(122.88e6);
    adapter.Reset();
    EXPECT_TRUE(adapter.Pll()->Enabled());
    EXPECT_TRUE(io.PllLocked());
    // The plan may miss 122.88 MHz slightly, hence the 1 kHz tolerance. The next check is exact,
    // because the reported rate has to be the one the chip makes, not the one requested.
    EXPECT_NEAR(io.ActualRate(), 122.88e6, 1e3);
    EXPECT_EQ(chip.OutputFrequency(0), io.ActualRate());
    // Rate() is the request and follows at once; the chip's output is checked after Preconfigure
    // has programmed it.
    io.SystemRate().SetRate(100e6);
    EXPECT_EQ(io.Rate(), 100e6);
    adapter.Preconfigure();
    EXPECT_EQ(chip.OutputFrequency(0), 100e6);
    EXPECT_EQ(io.ActualRate(), 100e6);
}

TEST(FmcLMK_Clock, SourcesAndTheClockControlBit)
{
    Sim::Lmk04800Model chip;
    LibraryRig<Sim::Lmk04800BlockModel> rig(chip);
    LmkSupplier supplier;
    supplier.space = &rig.window.Space();
    Corvane::FmcLMK_Clock adapter(supplier, rig.window.Space(), kRecord);
    adapter.ResolveRequirements();
    auto& io = adapter.ClockIo();
    auto* pll = adapter.Pll();

    // Sources and PLL inputs are numbered differently: source 2 is input 0 and source 0 is input
    // 1. Reading back has to undo the mapping.
    io.SetReferenceClockSource(2);
    EXPECT_EQ(pll->SelectedReference(), 0);
    EXPECT_EQ(io.ReferenceClockSource(), 2);
    io.SetReferenceClockSource(0);
    EXPECT_EQ(pll->SelectedReference(), 1);
    EXPECT_EQ(io.ReferenceClockSource(), 0);

    // Source 0 is the external clock. It turns frequency mode off and changes the operating mode
    // in the top five bits of word 11, while the reference stays at input 1 from the step before.
    io.SetSampleClockSource(0);
    EXPECT_EQ(pll->ExternalClockFlag, 1);
    EXPECT_FALSE(pll->FrequencyMode());
    EXPECT_EQ(pll->ImageWord(11) >> 27, 16u) << "operating mode 16";
    EXPECT_EQ(pll->SelectedReference(), 1) << "no input chosen for the external clock";
    EXPECT_EQ(io.SampleClockSource(), 0);
    io.SetSampleClockSource(1);
    EXPECT_EQ(io.SampleClockSource(), 1);
    EXPECT_EQ(pll->ImageWord(11) >> 27, 0u);

    // A 5 must end up as a single 1 in the control word and read back as 1.
    io.SetExtClockSrcSelection(5);
    EXPECT_EQ(rig.control.Word(0), 1u);
    EXPECT_EQ(io.ExtClockSrcSelection(), 1) << "the bit itself, not its inverse";
}

TEST(FmcAFE_Clock, ReferenceCodesAndLock)
{
    struct Case
    {
        int source;
        int code;
        int readBack;
    };
    Sim::Cdce62005Model chip;
    LibraryRig<Sim::Cdce62005BlockModel> rig(chip);
    AfeSupplier supplier;
    supplier.space = &rig.window.Space();
    Corvane::FmcAFE_Clock adapter(supplier);
    adapter.ResolveRequirements();
    auto& io = adapter.ClockIo();
    // Sources 0, 1 and 2 become codes 1, 2 and 4. Source 5 gets the code of source 1, so it reads
    // back as 1 and not as 5.
    for (const Case c : {Case{0, 1, 0}, Case{2, 4, 2}, Case{5, 2, 1}, Case{1, 2, 1}}) {
        io.SetReferenceClockSource(c.source);
        EXPECT_EQ(adapter.Pll()->ReferenceSelect, c.code) << c.source;
        EXPECT_EQ(io.ReferenceClockSource(), c.readBack) << c.source;
    }
    io.SetReferenceClockSource(0);
    // This adapter has no external clock selection: the request is dropped, reads back 0 and
    // leaves the control word alone.
    io.SetExtClockSrcSelection(1);
    EXPECT_EQ(io.ExtClockSrcSelection(), 0);
    EXPECT_EQ(rig.control.Word(0), 0u);

    // Source 3 also means the external clock and reads back as 0. The test returns to source 1
    // before the bring-up below.
    io.SetSampleClockSource(3);
    EXPECT_EQ(adapter.Pll()->ExternalClock, 1);
    EXPECT_EQ(io.SampleClockSource(), 0);
    io.SetSampleClockSource(1);
    EXPECT_EQ(io.SampleClockSource(), 1);

    io.SetRate(250e6);
    adapter.Reset();
    EXPECT_TRUE(io.PllLocked());
    EXPECT_EQ(chip.OutputFrequency(0), 250e6);
    EXPECT_EQ(io.ReferenceRate(), 10e6);
}

TEST(FmcAd9510Duo_Clock, WrapperGetsItsChipsAndSwitchesModes)
{
    Sim::Ad9510Model chip0;
    Sim::Ad9510Model chip1;
    LibraryRig<Sim::Ad9510BlockModel> rig(chip0, &chip1);
    DuoSupplier supplier;
    supplier.space = &rig.window.Space();
    Corvane::FmcAd9510Duo_Clock adapter(supplier);
    // The wrapper exists from construction on and is only filled with chips by
    // ResolveRequirements, unlike the other two adapters, whose Pll() is null until then.
    EXPECT_FALSE(adapter.Pll()->HasChips());
    EXPECT_FALSE(adapter.Pll()->AutoApply());
    adapter.ResolveRequirements();
    ASSERT_EQ(supplier.created, 2);
    EXPECT_TRUE(adapter.Pll()->HasChips());
    EXPECT_EQ(adapter.RawDevices().Pll(), adapter.Pll());

    auto& io = adapter.ClockIo();
    io.SetClockSource(1);
    EXPECT_EQ(adapter.Pll()->ClockMode(), 1);
    EXPECT_TRUE(io.ClockSource());
    io.SetClockSource(0);
    EXPECT_EQ(adapter.Pll()->ClockMode(), 0) << "the direct clock";
    EXPECT_FALSE(io.ClockSource());

    io.SetExtClockSelect(true);
    EXPECT_EQ(adapter.ExternalClockSelect(), 1);
    EXPECT_TRUE(io.ExtClockSelect());
    io.SetExtClockSelect(false);
    EXPECT_FALSE(io.ExtClockSelect());

    // The choice is checked on the primary itself, since that is the chip taking the outside
    // reference. With source 1 chosen, the frequency set next belongs to input 1.
    io.SetReferenceSource(1);
    EXPECT_EQ(supplier.primary->ReferenceSource(), 1);
    EXPECT_TRUE(io.ReferenceSource());
    io.SetReferenceFrequency(2e9);
    EXPECT_EQ(adapter.Pll()->InputFrequency(1), 2e9);
    EXPECT_EQ(io.ReferenceFrequency(), 2e9);
    io.SetReferenceSource(0);
    EXPECT_FALSE(io.ReferenceSource());
}

// A pair at 62.5 MHz whose primary does not take one write of a re-application or a rate change:
// the rate the clock I/O shows (what the board module shows) and its views read 0 Hz, not the
// secondary's last rate; with every write taken they read what the secondary makes.
TEST(FmcAd9510Duo_Clock, APrimaryLeftUnprogrammedShowsNoRate)
{
    struct Case
    {
        const char* name;
        std::size_t failedWrite; // 0: none
        // A plain function pointer: the lambdas below convert to it only as long as they capture
        // nothing.
        void (*act)(Corvane::FmcAd9510Duo_Clock&);
    };
    const auto preconfigure = [](Corvane::FmcAd9510Duo_Clock& a) { a.Preconfigure(); };
    const auto rate = [](Corvane::FmcAd9510Duo_Clock& a) {
        a.ClockIo().AdcTimebase()->SetRate(50e6);
    };
    const Case cases[] = {
        {"re-applied", 0, preconfigure},
        {"re-applied, write 5", 5, preconfigure},
        {"re-applied, write 12", 12, preconfigure},
        {"rate 50 MHz", 0, rate},
        {"rate 50 MHz, write 2", 2, rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Ad9510Model chip0;
        Sim::Ad9510Model chip1;
        LibraryRig<Sim::Ad9510BlockModel> rig(chip0, &chip1);
        // One read more than the driver's ReadyPolls, so an injected timeout outlasts its polling.
        rig.block.Engine().SetStallReads(Corvane::Ad9510_Tb::ReadyPolls + 1);
        DuoSupplier supplier;
        supplier.space = &rig.window.Space();
        Corvane::FmcAd9510Duo_Clock adapter(supplier);
        adapter.ResolveRequirements();
        auto& io = adapter.ClockIo();
        io.SetClockSource(1);
        io.SetReferenceFrequency(1e8);
        adapter.Reset();
        io.SetRate(62.5e6);
        adapter.Preconfigure();
        // The faults need a working start: a view that kept its old value would now show 62.5 MHz
        // instead of 0.
        ASSERT_DOUBLE_EQ(io.ActualRate(), 62.5e6);

        // Armed after the bring-up, so that the fault hits a write of the action under test.
        if (c.failedWrite != 0)
            rig.block.Engine().Faults().FailWrite(c.failedWrite, Sim::BusFault::Timeout);
        c.act(adapter);
        // The two chip models are not wired together, so the primary's output is carried to the
        // secondary's reference by hand, after the action and before the secondary's output is
        // read.
        chip1.SetReference(chip0.OutputFrequency(0));
        const double made = c.failedWrite != 0 ? 0.0 : chip1.OutputFrequency(0);
        // Without this, a chip making 0 Hz and a view showing 0 Hz would pass as agreement.
        if (c.failedWrite == 0) {
            EXPECT_GT(made, 0.0);
        }
        EXPECT_EQ(io.ActualRate(), made);
        for (Corvane::ITimebaseRate* view :
             {io.SystemTimebase(), io.AdcTimebase(), io.DacTimebase()})
            EXPECT_EQ(view->ActualRate(), made);
    }
}

TEST(FmcLibraryClockAdapters, DisabledAdaptersObtainNothing)
{
    Sim::Ad9510Model chip0;
    LibraryRig<Sim::Ad9510BlockModel> rig(chip0);
    LmkSupplier lmk;
    AfeSupplier afe;
    DuoSupplier duo;
    // Set although no creation is expected: an adapter that did ask would then fail the count
    // below instead of using an unset pointer.
    lmk.space = afe.space = duo.space = &rig.window.Space();
    Corvane::FmcLMK_Clock a(lmk, rig.window.Space(), kRecord);
    Corvane::FmcAFE_Clock b(afe);
    Corvane::FmcAd9510Duo_Clock c(duo);
    for (Corvane::ITarvoSubDevice* d : std::vector<Corvane::ITarvoSubDevice*>{&a, &b, &c}) {
        // Disabling has to come before ResolveRequirements, the step that would create the PLLs.
        d->SetEnabled(false);
        d->ResolveRequirements();
        d->Reset();
        d->Preconfigure();
    }
    EXPECT_EQ(lmk.created + afe.created + duo.created, 0);
    EXPECT_EQ(a.Pll(), nullptr);
    EXPECT_EQ(b.Pll(), nullptr);
    EXPECT_FALSE(c.Pll()->HasChips());
    // The clock I/O must still answer with no PLL behind it: 0 Hz and not locked.
    EXPECT_EQ(a.ClockIo().Rate(), 0.0);
    EXPECT_FALSE(b.ClockIo().PllLocked());
    EXPECT_FALSE(c.ClockIo().PllLocked());
}

} // namespace
