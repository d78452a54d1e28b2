/*
 * Runs the clock drivers against simulated clock chips and checks what reaches the chips'
 * registers and outputs. ClockBoard plays both sides: it places the chip models in one window of a
 * simulated board, and it answers the drivers' requests for parts by creating real chip drivers
 * over that same window. Resolving the requirements creates the parts, Reset programs them, and
 * later rate or source changes wait for Preconfigure. The VCXO can be reached through plain I2C
 * pins or through an I2C master core, and the tests cover both.
 */
#include "board/frontend/GenericClock.h"
#include "board/frontend/StdClockAdapters.h"
#include "board/frontend/VcxoLinkages.h"
#include "device/AddressingSpace.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/PlainRegistersModel.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/chips/Cdce18005Model.h"
#include "sim/chips/Cdce72010Model.h"
#include "sim/chips/Si570Model.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Corvane;

namespace {

// Words of the test board's clock window.
constexpr std::uint32_t kClockControl = 3; // record {0, 1, 3}
// These are word offsets within the window, shared by drivers and models. Words 0 to 3 are
// control, 4 the VCXO pins, 6 and 7 the PLL, 8 the mux, 16 to 20 the master core and 21 the core's
// VCXO word; a new block must not overlap them.
constexpr std::uint32_t kVcxoI2c = 4;
constexpr Cdce72010::RegisterIndexes kPll{6, 7};
constexpr std::int32_t kMux = 8;
constexpr I2C_MasterCore::RegisterIndexes kCore{16, 17, 18, 19, 20};
constexpr std::uint32_t kCoreVcxoI2c = 21;
// The seven-bit address. Shifted left by one it becomes 0xAA, the address byte the linkage tests
// expect.
constexpr std::uint8_t kSi570 = 0x55;

// A board's CDCE72010: 10 MHz on both references, the ADC clock on output 0, the Si570 as the
// VCXO the PLL locks.
class BoardPll : public Cdce72010
{
public:
    BoardPll(IAddressingSpace& space, Si570& vcxo) : Cdce72010(space, kPll), m_vcxo(&vcxo)
    {
        for (unsigned i = 0; i < 2; ++i) {
            SetInputFrequency(i, 10e6);
            SetInputEnabled(i, true);
            MapInput(i, i);
        }
        // The tests count on a new rate staying off the chip until Preconfigure, so settings must
        // not be applied as they are made.
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    // Both converters are mapped to output 0, so acting on a DAC rate here would overwrite the
    // ADC's.
    void SetDacClock(double) override {}
    void ApplyDefaults() override
    {
        SelectReference(1);
        for (unsigned o = 0; o < 2; ++o) { // output 0 runs on the divider of output 1
            SetOutputUsed(o, true);
            SetOutputType(o, 8, true);
        }
    }
    void BeforeReapply() override {}
    // The reference divider M follows from this: 10 MHz / 10 kHz is 1000, and a 20 MHz reference
    // gives 2000. The register holds M - 1, hence the 999 and 1999 in the tests.
    double PfdFrequency() override { return 10e3; }
    IVcxoControl& Vcxo() override { return *m_vcxo; }

private:
    // Not owned; the adapter made in ClockBoard::StdClockFor holds the Si570.
    Si570* m_vcxo;
};

// A board's CDCE18005: 100, 50 and 10 MHz in, output n from input n % 3.
class BoardMux : public Cdce18005
{
public:
    // The chip driver is given the address of the register index, which is why kMux is a constant
    // with static storage and not a literal.
    explicit BoardMux(IAddressingSpace& space) : Cdce18005(space, &kMux) {}
    void ApplyDefaults() override
    {
        // The five outputs take inputs 0, 1, 2, 0 and 1, so output 1 carries 50 MHz and output 3
        // carries 100 MHz while undivided.
        for (unsigned o = 0; o < 5; ++o) {
            SetOutputSource(o, o % 3);
            SetOutputType(o, 1, true);
        }
    }
    void BeforeConfigure() override {}
    void EnableHook(const bool&) override {}
    void BeforeUpdate() override
    {
        // These are the driver's own idea of the inputs. The mux test gives the chip model the
        // same three values, and the two must agree for the computed and simulated outputs to
        // match.
        SetInputFrequency(0, 100e6);
        SetInputFrequency(1, 50e6);
        SetInputFrequency(2, 10e6);
    }
};

Sim::SimulatedBoard::Config BoardConfig()
{
    Sim::SimulatedBoard::Config config;
    config.pci = {0x10EE, 0x7E58};
    config.description = "Generic clock test board";
    config.firstRegionBytes = 0x1000;
    config.secondRegionBytes = 0x1000;
    return config;
}

// A board with the generic clock's parts: clock control word, a VCXO I2C word with an Si570 on
// its pins, a CDCE72010 and a CDCE18005 block, and an I2C master core with a second Si570.
// Answers the clock's requirements with the real drivers on the chosen linkage.
struct ClockBoard : IRequires_StdClocks, IRequires_ClockMux
{
    // Base of the window, added by Put for the models and by the bus space for the drivers. Offset
    // 4 is therefore word 0x44 on both sides.
    static constexpr std::uint32_t First = 0x40;
    static constexpr Sim::I2CBusModel::Pins VcxoPins{
        0, VcxoI2CLayout::SclDriveBit, VcxoI2CLayout::SdaDriveBit, VcxoI2CLayout::SclInBit,
        VcxoI2CLayout::SdaInBit};

    explicit ClockBoard(bool masterCore = false) : useCore(masterCore)
    {
        // The attachments wait for the constructor body because the Si570 models are declared
        // after, and so built after, the buses they hang on.
        bus.Attach(kSi570, si570);
        core.Attach(kSi570, coreSi570);
    }
    template <class Model, class... Args> Model& Put(std::uint32_t at, std::uint32_t n, Args&&... a)
    {
        // The board takes ownership of the model and the reference stays good as long as the board
        // does. The member initialisers below call this, so the board has to be declared before
        // them.
        return board.Attach(Sim::Window{Sim::SimulatedBoard::Second, First + at, n},
                            std::make_unique<Model>(std::forward<Args>(a)...));
    }

    // The caller owns the returned object, as with the other factories here.
    ITarvo_I2C_uDevice* StdClockSource() override
    {
        if (useCore)
            return new Tarvo_MasterCore_I2CLinkage(window, {kCoreVcxoI2c}, kCore);
        return new Tarvo_Std_I2CLinkage(window, {kVcxoI2c});
    }
    IStdVcxo* StdClockFor(ISuppliesI2CDeviceRequirements* device) override
    {
        auto chip = std::make_unique<Si570>(device, 0, 100);
        // Ownership moves into the adapter on the next line; this plain pointer is kept so that
        // StdPll can hand the same VCXO to the PLL.
        vcxo = chip.get();
        return new StdSi570Vcxo(std::move(chip));
    }
    IStdPll* StdPll() override
    {
        // Needs StdClockFor to have run first: vcxo is null until then and is dereferenced here.
        return new StdCdce72010Pll(std::make_unique<BoardPll>(window, *vcxo));
    }
    IClockMuxChip* CreateClockMux(int) override
    {
        return new StdCdce18005Mux(std::make_unique<BoardMux>(window));
    }

    ManualTimeSource clock{100};
    ScopedTimeSource scoped{clock};
    Sim::SimulatedBoard board{BoardConfig()};
    AddressingSpace logic{board.HostAddress(Sim::SimulatedBoard::Second)};
    WishboneBusSpace window{logic, std::int32_t(First)};
    Sim::PlainRegistersModel& control =
        Put<Sim::PlainRegistersModel>(0, 4, std::vector<std::uint32_t>(4, 0));
    Sim::I2CBusModel& bus = Put<Sim::I2CBusModel>(kVcxoI2c, 1, VcxoPins);
    Sim::Si570Model si570;
    // Declared before its block because the block is built with a reference to it; the mux chip
    // and its block follow the same order.
    Sim::Cdce72010Model pllChip;
    Sim::Cdce72010BlockModel& pllBlock =
        Put<Sim::Cdce72010BlockModel>(std::uint32_t(kPll.control), 2, pllChip);
    Sim::Cdce18005Model muxChip;
    Sim::Cdce18005BlockModel& muxBlock = Put<Sim::Cdce18005BlockModel>(kMux, 1, muxChip);
    Sim::I2CMasterCoreModel& core = Put<Sim::I2CMasterCoreModel>(
        kCore.prescaleLow, 5, Sim::I2CMasterCoreModel::Layout{0, 1, 2, 3, 4});
    Sim::Si570Model coreSi570;
    Sim::PlainRegistersModel& coreVcxoWord =
        Put<Sim::PlainRegistersModel>(kCoreVcxoI2c, 1, std::vector<std::uint32_t>(1, 0));
    bool useCore;
    Si570* vcxo = nullptr;
};

bool Near(double a, double b)
{
    // A relative tolerance, so it suits any frequency: around 1 GHz it allows less than 1 Hz. The
    // expected value b must not be zero.
    return std::fabs(a / b - 1.0) < 1e-9;
}

} // namespace

TEST(StdI2CLinkage, PinsAndControlOnTheirBits)
{
    ManualTimeSource clock{100};
    ScopedTimeSource scoped{clock};
    Sim::SimulatedBoard board{BoardConfig()};
    auto& word =
        board.Attach(Sim::Window{Sim::SimulatedBoard::Second, ClockBoard::First, 1},
                     std::make_unique<Sim::PlainRegistersModel>(std::vector<std::uint32_t>{0x0F}));
    AddressingSpace logic{board.HostAddress(Sim::SimulatedBoard::Second)};
    WishboneBusSpace window{logic, std::int32_t(ClockBoard::First)};
    Tarvo_Std_I2CLinkage linkage(window, {0});
    auto* device = dynamic_cast<I2CDeviceN*>(linkage.I2cDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->AddressByte(), 0xAA);
    EXPECT_TRUE(device->FinalNack());
    EXPECT_FALSE(device->Swap() || device->LsbFirst() || device->ClockStretching());

    I2CDeviceIntf* pins = device->Pins();
    struct Step
    {
        void (*act)(I2CDeviceIntf&, Tarvo_Std_I2CLinkage&);
        std::uint32_t word;
    };
    // Each step starts from the word the previous one left, so the order matters. From 0x0F, SDA
    // low clears bit 0 (0x0E), SCL low clears bit 1 (0x0C), control sets bit 7 (0x8C) and SDA high
    // gives 0x8D. Reset must leave that alone, and control off returns 0x0D.
    const Step steps[] = {
        {[](I2CDeviceIntf& p, Tarvo_Std_I2CLinkage&) { p.SetSda(false); }, 0x0E},
        {[](I2CDeviceIntf& p, Tarvo_Std_I2CLinkage&) { p.SetScl(false); }, 0x0C},
        {[](I2CDeviceIntf&, Tarvo_Std_I2CLinkage& l) { l.SetControl(true); }, 0x8C},
        {[](I2CDeviceIntf& p, Tarvo_Std_I2CLinkage&) { p.SetSda(true); }, 0x8D},
        {[](I2CDeviceIntf&, Tarvo_Std_I2CLinkage& l) { l.Reset(); }, 0x8D},
        {[](I2CDeviceIntf&, Tarvo_Std_I2CLinkage& l) { l.SetControl(false); }, 0x0D},
    };
    for (const Step& s : steps) {
        s.act(*pins, linkage);
        EXPECT_EQ(word.Word(0), s.word);
    }
    // Inputs are bits 2 (SDA) and 3 (SCL), whatever the drive bits say.
    for (std::uint32_t w : {0x0u, 0x4u, 0x8u, 0xCu, 0x3u}) {
        // The last value, 0x3, sets both drive bits and no input bit, so both pins must read low;
        // reading back the driven level would fail here.
        word.Write(0, w);
        EXPECT_EQ(pins->Sda(), (w & 4) != 0) << w;
        EXPECT_EQ(pins->Scl(), (w & 8) != 0) << w;
    }
}

TEST(MasterCoreI2CLinkage, ResetGoesThroughTheCoreAndControlIsBitSeven)
{
    ClockBoard rig(true);
    std::unique_ptr<ITarvo_I2C_uDevice> linkage(rig.StdClockSource());
    // The static cast is valid only because the rig was built with masterCore true, which decides
    // the type StdClockSource creates.
    auto& master = static_cast<Tarvo_MasterCore_I2CLinkage&>(*linkage);
    EXPECT_EQ(linkage->I2cDevice(), &master.Core());
    EXPECT_EQ(master.Core().AddressByte(), 0xAA);

    linkage->SetControl(true);
    EXPECT_EQ(rig.coreVcxoWord.Word(0), 0x80u);
    // Sets the enable bit by hand so that the reset has something to clear; otherwise the check
    // below would pass without it.
    rig.core.Write(2, Sim::I2CMasterCoreModel::CoreEnable);
    linkage->Reset();
    EXPECT_EQ(rig.core.Prescale(), 199u);
    EXPECT_EQ(rig.core.Control() & Sim::I2CMasterCoreModel::CoreEnable, 0u);
    EXPECT_EQ(rig.coreVcxoWord.Word(0), 0x80u) << "the core's reset leaves the control line";

    // After the reset the core is disabled, and the first write has to enable it again.
    linkage->I2cDevice()->Write(135, 0x01);
    EXPECT_NE(rig.core.Control() & Sim::I2CMasterCoreModel::CoreEnable, 0u);
    linkage->SetControl(false);
    EXPECT_EQ(rig.coreVcxoWord.Word(0), 0u);
}

TEST(GenericClockOnChips, ResetProgramsTheVcxoAndPllAndTheRateReachesTheChips)
{
    ClockBoard rig;
    TarvoAFE_Clock clock(rig, rig.window, {});
    clock.ResolveRequirements();
    ITarvoClockIo& io = clock.ClockIo();
    // Set before Reset, so the first programming already uses this rate.
    io.SetRate(100e6);
    clock.Reset();

    EXPECT_EQ(rig.bus.Read(0) & 0x80u, 0x80u) << "linkage control on";
    // The VCXO runs at ten times the requested 100 MHz, and the PLL chip divides it down to output
    // 0.
    EXPECT_TRUE(Near(rig.si570.OutputFrequency(), 1e9)) << rig.si570.OutputFrequency();
    EXPECT_EQ(rig.si570.UnfrozenDividerChanges(), 0);
    EXPECT_TRUE(io.PllLocked());
    EXPECT_EQ((rig.pllChip.Register(10) >> 4) & 0x3FFF, 999u);   // M - 1
    // Both dividers are 14-bit fields holding one less than the value: M sits from bit 4, N from
    // bit 18, and 9999 stands for an N of 10000.
    EXPECT_EQ((rig.pllChip.Register(10) >> 18) & 0x3FFF, 9999u); // N - 1
    EXPECT_TRUE(Near(rig.pllChip.OutputFrequency(0), 100e6));
    EXPECT_EQ(io.ActualRate(), 100e6);

    // A new rate waits for the pre-configuration, then reaches both chips.
    io.SetRate(50e6);
    EXPECT_TRUE(Near(rig.pllChip.OutputFrequency(0), 100e6));
    clock.Preconfigure();
    EXPECT_TRUE(Near(rig.pllChip.OutputFrequency(0), 50e6)) << rig.pllChip.OutputFrequency(0);
    EXPECT_EQ(io.Rate(), 50e6);
    EXPECT_EQ(io.AdcTimebase()->Rate(), 50e6);
    EXPECT_TRUE(io.PllLocked());
}

TEST(GenericClockOnChips, SelectionsReachTheChipsRegisters)
{
    ClockBoard rig;
    TarvoAFE_Clock clock(rig, rig.window, {});
    clock.ResolveRequirements();
    ITarvoClockIo& io = clock.ClockIo();
    io.SetRate(100e6);
    clock.Reset();

    io.SetReferenceSource(1);
    io.SetReferenceFrequency(20e6);
    EXPECT_EQ(io.ReferenceFrequency(), 20e6);
    clock.Preconfigure();
    // Bits 6 and 7 hold the selected input as a one-hot value here: source index 1 is stored as 2.
    EXPECT_EQ((rig.pllChip.Register(0) >> 6) & 3, 2u) << "input 2 selected";
    EXPECT_EQ((rig.pllChip.Register(10) >> 4) & 0x3FFF, 1999u) << "M from the 20 MHz reference";
    EXPECT_TRUE(io.ReferenceSource());

    io.SetClockSource(0); // divider mode: alternate on
    clock.Preconfigure();
    // The three bits from 23 up are all set for clock source 0 and all clear for source 1.
    EXPECT_EQ((rig.pllChip.Register(11) >> 23) & 7, 7u);
    EXPECT_FALSE(io.ClockSource());
    io.SetClockSource(1);
    clock.Preconfigure();
    EXPECT_EQ((rig.pllChip.Register(11) >> 23) & 7, 0u);
    EXPECT_TRUE(io.ClockSource());

    // Unlike the sources above, this select and the VCXO control line are written at once, so
    // neither check needs a Preconfigure.
    io.SetExtClockSelect(true);
    EXPECT_EQ(rig.control.Word(kClockControl), 1u);
    clock.SetVcxoControl(false);
    EXPECT_EQ(rig.bus.Read(0) & 0x80u, 0u);
}

TEST(GenericClockOnChips, VcxoFrequencyThroughItsInterfaceOnEitherLinkage)
{
    for (bool masterCore : {false, true}) {
        ClockBoard rig(masterCore);
        TarvoAFE_Clock clock(rig, rig.window, {});
        clock.ResolveRequirements();
        clock.Reset();
        Sim::Si570Model& chip = masterCore ? rig.coreSi570 : rig.si570;
        // The board carries an Si570 on each linkage. Zero strobes on the one not chosen show that
        // the frequency request went down the right path.
        const Sim::Si570Model& other = masterCore ? rig.si570 : rig.coreSi570;
        IStdVcxo* vcxo = clock.RawDevices().Vcxo();
        ASSERT_NE(vcxo, nullptr);
        vcxo->SetFrequency(156.25e6);
        EXPECT_TRUE(Near(chip.OutputFrequency(), 156.25e6)) << masterCore;
        EXPECT_EQ(vcxo->Frequency(), 156.25e6);
        EXPECT_EQ(other.NewFrequencyStrobes(), 0) << masterCore;
        // Applying the settings again must not move the output.
        vcxo->Reapply();
        EXPECT_TRUE(Near(chip.OutputFrequency(), 156.25e6)) << masterCore;
    }
}

TEST(ClockMuxOnChip, InitialiseWritesTheImageAndPreconfigurationUpdatesIt)
{
    ClockBoard rig;
    rig.muxChip.SetInput(0, 100e6);
    rig.muxChip.SetInput(1, 50e6);
    rig.muxChip.SetInput(2, 10e6);
    Tarvo_ClockMux mux(rig, 0);
    mux.ResolveRequirements();
    auto* adapter = dynamic_cast<StdCdce18005Mux*>(mux.Mux());
    ASSERT_NE(adapter, nullptr);
    mux.Reset();
    // The shift drops the low 8 bits of each word, so only the upper 24 are compared with the
    // driver's image.
    for (unsigned reg = 0; reg < 5; ++reg)
        EXPECT_EQ(rig.muxChip.Word(reg) >> 8, adapter->Chip().ImageWord(reg) >> 8) << reg;
    EXPECT_EQ(rig.muxChip.OutputFrequency(1), 50e6);
    EXPECT_EQ(rig.muxChip.OutputFrequency(3), 100e6);

    // Changes only the image in the driver. The chip stays at 50 MHz until Preconfigure writes it,
    // and then gives 50 / 2 = 25 MHz.
    adapter->Chip().SetDivider(1, 2);
    EXPECT_EQ(rig.muxChip.OutputFrequency(1), 50e6);
    mux.Preconfigure();
    EXPECT_EQ(rig.muxChip.OutputFrequency(1), 25e6);
}
