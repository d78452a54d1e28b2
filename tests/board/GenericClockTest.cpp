/*
 * Checks the clock built from a linkage, a VCXO and a PLL, and the clock multiplexer, by the order
 * in which they call their devices. The fakes append a line to one shared log, so a test can
 * compare the order of calls across devices and not just within one. StdClocks answers the
 * requests for devices, ResolveRequirements comes before the steps in each test, and the PLL fake
 * also stores what the clock I/O interface sets.
 */
#include "board/frontend/GenericClock.h"
#include "tests/board/FrontEndRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace {

using Calls = std::vector<std::string>;

// Holds a pointer to the log owned by StdClocks, as the other fakes do, so the log must outlive
// them.
struct Linkage : ITarvo_I2C_uDevice
{
    explicit Linkage(Calls& calls) : calls(&calls) {}
    void Reset() override { calls->push_back("linkage Reset"); }
    ISuppliesI2CDeviceRequirements* I2cDevice() override { return nullptr; }
    void SetControl(bool on) override { calls->push_back(on ? "control on" : "control off"); }
    Calls* calls;
};

struct Vcxo : IStdVcxo
{
    explicit Vcxo(Calls& calls) : calls(&calls) {}
    void Initialize() override { calls->push_back("vcxo Initialize"); }
    void Reapply() override { calls->push_back("vcxo Reapply"); }
    void SetFrequency(double) override {}
    double Frequency() override { return 0; }
    Calls* calls;
};

struct Pll : IStdPll
{
    explicit Pll(Calls& calls) : calls(&calls) {}
    void Initialize() override { calls->push_back("pll Initialize"); }
    void Reapply() override { calls->push_back("pll Reapply"); }
    void Enable(bool on) override { calls->push_back(on ? "pll Enable" : "pll Disable"); }
    void SetRate(double hz) override { rate = hz; }
    double Rate() override { return rate; }
    double ActualRate() override { return rate; }
    ITimebaseRate* AdcView() override { return nullptr; }
    ITimebaseRate* DacView() override { return nullptr; }
    ITimebaseRate* SystemView() override { return nullptr; }
    // References are numbered from 1 in SelectReference but from 0 here: selecting 2 reads back as
    // source 1, and anything else, including the initial 0, reads back as source 0.
    int ReferenceSource() override { return reference == 2 ? 1 : 0; }
    void SetInputFrequency(int input, double hz) override { inputs[input] = hz; }
    double InputFrequency(int input) override { return inputs[input]; }
    void SetAlternateMode(bool on) override { alternate = on; }
    bool AlternateMode() override { return alternate; }
    void SelectReference(int input) override { reference = input; }
    bool PllLocked() override { return true; }
    Calls* calls;
    double rate = 0, inputs[2] = {};
    bool alternate = false;
    int reference = 0;
};

// Each request hands out a new fake tied to the same log. Just the PLL is remembered, so that
// tests can look at the values it was given; pll stays null until StdPll has been called.
struct StdClocks : IRequires_StdClocks, IRequires_ClockMux
{
    ITarvo_I2C_uDevice* StdClockSource() override { return new Linkage(calls); }
    IStdVcxo* StdClockFor(ISuppliesI2CDeviceRequirements*) override { return new Vcxo(calls); }
    IStdPll* StdPll() override { return pll = new Pll(calls); }
    struct Mux : IClockMuxChip
    {
        explicit Mux(Calls& calls) : calls(&calls) {}
        void Initialize() override { calls->push_back("mux Initialize"); }
        void Update() override { calls->push_back("mux Update"); }
        Calls* calls;
    };
    IClockMuxChip* CreateClockMux(int mux) override
    {
        calls.push_back("mux " + std::to_string(mux));
        return new Mux(calls);
    }
    Calls calls;
    Pll* pll = nullptr;
};

// answers is declared first because the clock and the multiplexer are built with it, and so it is
// also destroyed after them.
struct ClockRig : BoardTest::FrontEndRig
{
    StdClocks answers;
    TarvoAFE_Clock clock{answers, w7, {}};
    Tarvo_ClockMux mux{answers, 2};
};

} // namespace

TEST(GenericClock, DisabledAsOnTheDrivenBoardItHasNoDevicesAndDoesNothing)
{
    ClockRig rig;
    rig.clock.SetEnabled(false);
    rig.Record();
    // While disabled, this clock asks for no devices at all, so its PLL stays null. The Ad9516
    // clock differs: it creates its chip whatever the flag.
    rig.clock.ResolveRequirements();
    rig.clock.Reset();
    rig.clock.Preconfigure();
    EXPECT_TRUE(rig.answers.calls.empty());
    EXPECT_EQ(rig.clock.Pll(), nullptr);
    EXPECT_EQ(rig.clock.RawDevices().Vcxo(), nullptr);
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(GenericClock, ClockIoWithoutAPllAnswersZeroAndChangesNothing)
{
    ClockRig rig;
    rig.clock.SetEnabled(false);
    rig.clock.ResolveRequirements();
    rig.Record();
    ITarvoClockIo& io = rig.clock.ClockIo();
    // With no PLL the setters have nowhere to store a value, so each one must return without
    // effect and without touching the logic.
    io.SetRate(1e9);
    io.SetClockSource(0);
    io.SetReferenceSource(1);
    io.SetReferenceFrequency(10e6);
    EXPECT_EQ(io.Rate(), 0.0);
    EXPECT_EQ(io.ActualRate(), 0.0);
    EXPECT_EQ(io.ReferenceFrequency(), 0.0);
    EXPECT_EQ(io.AdcTimebase(), nullptr);
    EXPECT_EQ(io.DacTimebase(), nullptr);
    EXPECT_EQ(io.SystemTimebase(), nullptr);
    EXPECT_FALSE(io.PllLocked());
    // Without a PLL the clock source reads true, even after SetClockSource(0) above.
    EXPECT_TRUE(io.ClockSource());
    EXPECT_TRUE(rig.answers.calls.empty());
    EXPECT_TRUE(rig.Writes().empty());
}

TEST(GenericClock, StepsRunTheLinkageVcxoAndPllInOrder)
{
    ClockRig rig;
    rig.clock.ResolveRequirements();
    rig.clock.Reset();
    rig.clock.Preconfigure();
    rig.clock.SetVcxoControl(false);
    // The linkage's control is switched on before the VCXO is initialised, and the PLL is enabled
    // before it is initialised. Reapplying follows once both are initialised, VCXO first again.
    // The last entry comes from SetVcxoControl(false).
    EXPECT_EQ(rig.answers.calls,
              (Calls{"linkage Reset", "control on", "vcxo Initialize", "pll Enable",
                     "pll Initialize", "vcxo Reapply", "pll Reapply", "control off"}));
    EXPECT_EQ(rig.clock.RawDevices().Pll(), rig.clock.Pll());
}

TEST(GenericClock, ClockIoSelections)
{
    ClockRig rig;
    rig.clock.ResolveRequirements();
    ITarvoClockIo& io = rig.clock.ClockIo();
    io.SetClockSource(1);
    EXPECT_TRUE(io.ClockSource());
    // The PLL holds the selection inverted: source 0 turns its alternate mode on, and ClockSource
    // then reads false.
    io.SetClockSource(0);
    EXPECT_TRUE(rig.answers.pll->alternate);
    EXPECT_FALSE(io.ClockSource());
    // Source 1 becomes PLL reference 2, while its frequency is stored under index 1. A source out
    // of range, such as 5, falls back to reference 1, which reads as source 0.
    io.SetReferenceSource(1);
    EXPECT_EQ(rig.answers.pll->reference, 2);
    EXPECT_TRUE(io.ReferenceSource());
    io.SetReferenceFrequency(10e6);
    EXPECT_EQ(rig.answers.pll->inputs[1], 10e6);
    io.SetReferenceSource(5);
    EXPECT_EQ(rig.answers.pll->reference, 1);
    EXPECT_FALSE(io.ReferenceSource());
    io.SetRate(2.5e9); // no doubling on this clock
    EXPECT_EQ(rig.answers.pll->rate, 2.5e9);
    // This selection is bit 0 of a logic register in window 7, not a setting of the PLL.
    io.SetExtClockSelect(true);
    EXPECT_EQ(rig.Word(BoardTest::FrontEndRig::W7(FrontEndLayout::ClockControl)), 1u);
    EXPECT_TRUE(io.ExtClockSelect());
}

TEST(ClockMux, InitialisedAtResetUpdatedAtPreconfiguration)
{
    ClockRig rig;
    rig.mux.ResolveRequirements();
    rig.mux.Reset();
    rig.mux.Preconfigure();
    // Configure adds no entry to the log, and the second Reset and Preconfigure add none because
    // the multiplexer is disabled by then.
    rig.mux.Configure();
    rig.mux.SetEnabled(false);
    rig.mux.Reset();
    rig.mux.Preconfigure();
    EXPECT_EQ(rig.answers.calls, (Calls{"mux 2", "mux Initialize", "mux Update"}));
    EXPECT_NE(rig.mux.Mux(), nullptr);
}
