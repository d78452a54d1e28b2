/*
 * Checks the bit layout of K7 source selectors, an interrupt source field and an XMC site's I2C
 * wiring. The register tests share a window of zeroed words: they seed a word, call setters, then
 * compare both the getter and the raw word, so a setter that disturbs a neighbouring field is
 * noticed. The last test puts an I2C bus with a register chip behind the pins and repeats a write
 * and a read while acknowledges fail in turn.
 */
#include "timing/k7/K7Peripherals.h"

#include "sim/board/PlainRegistersModel.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"

#include <gtest/gtest.h>

namespace {

struct Rig
{
    // Twelve words cover index 11, the highest one used below.
    TestSupport::ModelWindow window{12};
    Sim::PlainRegistersModel& model{
        window.Attach<Sim::PlainRegistersModel>(std::vector<std::uint32_t>(12, 0))};
    Corvane::IRequires_Nothing nothing;
};

TEST(HarloPeripherals, ResetSelectsTheCsacAndSelectorsWriteTheirBits)
{
    Rig rig;
    Corvane::HarloPeripherals peripherals(rig.nothing, rig.window.Space(), {5, 10, 11});
    // Bit 8 belongs to neither selector. It is set before Reset to show that it survives:
    // selecting B adds bit 4 for 0x110, and changing to A leaves 0x101.
    rig.window.Space().Write(5, 0x100);
    peripherals.Reset();
    auto& selector = peripherals.SourceSelector();
    EXPECT_TRUE(selector.SourceSelectB());
    EXPECT_EQ(rig.window.Space().Read(5), 0x110u);
    selector.SetSourceSelectB(false);
    selector.SetSourceSelectA(true);
    EXPECT_EQ(rig.window.Space().Read(5), 0x101u);
    EXPECT_TRUE(selector.SourceSelectA());
    // The field keeps two bits, so 7 is stored as 3.
    peripherals.SetCustomIntSource(7);
    EXPECT_EQ(peripherals.CustomIntSource(), 3u);
    EXPECT_EQ(rig.window.Space().Read(11), 3u);
}

TEST(K7SourceSelectorIo, FieldsKeepEachOther)
{
    Rig rig;
    Corvane::K7SourceSelectorIo mux(rig.nothing, rig.window.Space(), 2);
    // Source B starts as 3 in the bits from 4 up. Setting A to 5 stores only 1 in the low bits and
    // leaves B alone, giving 0x31.
    rig.window.Space().Write(2, 0x30);
    mux.SetSourceA(5);
    EXPECT_EQ(rig.window.Space().Read(2), 0x31u);
    EXPECT_EQ(mux.SourceB(), 3u);
    // While disabled, a setter changes the value its getter returns but not the register, which
    // stays at 0x31.
    mux.SetEnabled(false);
    mux.SetSourceB(0);
    EXPECT_EQ(mux.SourceB(), 0u);
    EXPECT_EQ(rig.window.Space().Read(2), 0x31u);
}

TEST(Harlo_XmcI2C, PresenceIsActiveLow)
{
    Rig rig;
    Corvane::Harlo_XmcI2C xmc(rig.nothing, rig.window.Space(), {8, 9});
    // The set bit marks one site as empty; the other site's bit is low, which means a module is
    // present.
    rig.window.Space().Write(9, 0x10);
    EXPECT_TRUE(xmc.ModulePresent(false));
    EXPECT_FALSE(xmc.ModulePresent(true));
    EXPECT_NE(&xmc.SiteI2cDevice(false), &xmc.SiteI2cDevice(true));
}

} // namespace

namespace {

// A register write and read through site 0's pins with each bus transfer failing in turn.
TEST(Harlo_XmcI2C, EverySiteTransferFailingInTurn)
{
    using XL = Corvane::XmcI2CLayout;
    struct SweepRig
    {
        // A one-byte register that stops replying reads as 0xFF, which a register may hold: the
        // sweep fails acknowledges only.
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::NoAck}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::NoAck}; }
        // The body runs after all members are built, so the chip can be attached although it is
        // declared after the bus.
        SweepRig()
        {
            window.Board().RecordAccesses(false);
            // The address byte has the read/write bit lowest; the shift leaves the 7-bit address.
            bus.Slaves().Attach(XL::AddressByte >> 1, chip);
            chip.SetRegister(0x12, 0x5A);
        }
        Sim::TransferFaults& Faults() { return bus.Slaves().Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            std::vector<TestSupport::ChipWrite> out;
            TestSupport::AddStores(out, chip);
            return out;
        }
        TestSupport::ModelWindow window{2};
        Sim::I2CBusModel& bus{window.Attach<Sim::I2CBusModel>(
            Sim::I2CBusModel::Pins{0, XL::SclOut, XL::SdaOut, XL::SclIn, XL::SdaIn})};
        Sim::I2CRegisterSlave chip;
        Corvane::IRequires_Nothing nothing;
        Corvane::Harlo_XmcI2C xmc{nothing, window.Space(), {0, 1}};
        std::uint8_t value = 0;
        bool ok = false;
    };
    const std::vector<std::string> says = {"I2CDevice"};
    const std::vector<TestSupport::SweepCase<SweepRig>> cases = {
        {"write a register", nullptr,
         [](SweepRig& r) { r.ok = r.xmc.SiteI2cDevice(false).TryWrite(0x12, 0xA7); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             // The seeded 0x5A must survive a failed write, so a partly sent transfer may not
             // store anything.
             EXPECT_EQ(r.chip.Register(0x12), failed ? 0x5A : 0xA7);
         },
         says},
        {"read a register", nullptr,
         [](SweepRig& r) { r.ok = r.xmc.SiteI2cDevice(false).TryRead(0x12, r.value); },
         [](SweepRig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             // The value starts at 0 and must still be 0 after a failed read.
             EXPECT_EQ(r.value, failed ? 0 : 0x5A);
         },
         says},
    };
    TestSupport::Sweep<SweepRig>("Harlo XMC site I2C", cases);
}

} // namespace
