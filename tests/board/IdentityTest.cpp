/*
 * Checks the board's identity words, peripheral control bits, digital I/O configuration and
 * clock-chip link against word-addressed model buses. A test sets raw words or attaches a
 * simulated device, calls the driver under test, and compares either the decoded fields or the
 * bits that ended up on the bus. Tests that reset something install a manual clock first, so that
 * waits run on simulated time. The clock-chip tests go furthest: the driver toggles pin bits, a
 * bus model decodes them as I2C, and a chip model answers.
 */
#include "board/identity/Identity.h"
#include "clocks/Si5338.h"
#include "sim/board/IdentityModel.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/chips/Si5338Model.h"
#include "support/TimeSource.h"
#include "tests/common/ModelBus.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>

using namespace Corvane;
using Sim::IdentityModel;

namespace {

// Puts the identity model at word 0 of the logic bus and leaves the PCI bus as plain memory, sized
// so that the version word is its last one.
struct InfoRig
{
    explicit InfoRig(const IdentityModel::Identity& identity = {}) : model(identity)
    {
        logic.Attach(0, IdentityModel::Words, model);
    }

    // Declared before the bus it is attached to, so that it is destroyed after it.
    IdentityModel model;
    TestSupport::ModelBus logic;
    TestSupport::ModelBus pci{IdentityLayout::PciLogicVersion + 1};
    IRequires_Nothing nothing;
};

// Packs a date with the model's own encoder. Nothing is checked here, so impossible dates such as
// April 31 or hour 24 can be built for the failure cases.
std::uint32_t DateWord(int year, int month, int day, int hour, int minute, int second)
{
    IdentityModel::Identity id;
    id.year = std::uint32_t(year);
    id.month = std::uint32_t(month);
    id.day = std::uint32_t(day);
    id.hour = std::uint32_t(hour);
    id.minute = std::uint32_t(minute);
    id.second = std::uint32_t(second);
    return IdentityModel::DateWord(id);
}

} // namespace

TEST(Identity, VersionFieldsInBothLayouts)
{
    TestSupport::ModelBus logic;
    TestSupport::ModelBus pci{IdentityLayout::PciLogicVersion + 1};
    IRequires_Nothing nothing;
    // With the last constructor argument true, 0x35A21234 splits into chip 3, board type 5, PCB
    // revision 0xA, variant 2 and a 16-bit logic revision 0x1234.
    logic.Word(0) = 0x35A21234;
    logic.Word(3) = 0xAB00000C;
    pci.Word(IdentityLayout::PciLogicVersion) = 0x0007F123;

    TarvoInfo info(nothing, logic.Space(), pci.Space(), {}, true);
    EXPECT_EQ(info.LogicRevision(), 0x1234u);
    EXPECT_EQ(info.HardwareVariant(), 2u);
    EXPECT_EQ(info.PcbRevision(), 0xAu);
    EXPECT_EQ(info.BoardType(), 5u);
    EXPECT_EQ(info.Chip(), 3u);
    EXPECT_EQ(info.ChipB(), 3u);
    EXPECT_EQ(info.HardwareVariantByte(), 0xA2u);
    EXPECT_EQ(info.LogicRevisionB(), 0x1234u);
    EXPECT_EQ(info.BoardTypeB(), 5u);
    EXPECT_EQ(info.LogicSubRevision(), 0xABu);
    EXPECT_EQ(info.LogicSubRevisionLow(), 0xCu);
    EXPECT_EQ(info.PciLogicRevision(), 0xF123u);
    EXPECT_EQ(info.PciLogicFamily(), 7u);
    EXPECT_EQ(info.LogicVersionWord(), 0x35A21234u);

    // Without the last argument the same words split differently: the logic revision is the low 12
    // bits, 0x234, the next digit, 1, is the PCB revision, and the variant is the whole byte 0xA2.
    // The PCI revision shrinks to the single digit 0xF.
    TarvoInfo older(nothing, logic.Space(), pci.Space(), {});
    EXPECT_EQ(older.LogicRevision(), 0x234u);
    EXPECT_EQ(older.HardwareVariant(), 0xA2u);
    EXPECT_EQ(older.PcbRevision(), 1u);
    EXPECT_EQ(older.Chip(), 3u);
    EXPECT_EQ(older.PciLogicRevision(), 0xFu);
}

TEST(Identity, SimulatedBoardIdentifiesAsSorva)
{
    InfoRig rig;
    TarvoInfo info(rig.nothing, rig.logic.Space(), rig.pci.Space(), {}, true);
    EXPECT_EQ(info.BoardType(), IdentityLayout::SorvaBoardType);
    EXPECT_EQ(info.PcbRevision(), 2u);
    EXPECT_EQ(info.LogicSubRevision(), 7u);
    // The date text leaves a one-digit day unpadded, while the timestamp below pads it to two
    // columns with a space.
    EXPECT_EQ(info.BitstreamDateText(), "Dec 1 2026");
    EXPECT_EQ(info.BitstreamTimeText(), "09:30:15");
    EXPECT_EQ(info.BitstreamTimestampText(), "Tue Dec  1 09:30:15 2026");
}

TEST(Identity, BitstreamDates)
{
    struct Case
    {
        std::uint32_t word;
        const char* stamp;
        const char* date;
        const char* time;
        // These follow std::tm: months count from 0 and years from 1900, so March 4 2014 is 4, 2,
        // 114.
        int mday, mon, year;
    };
    // The first three rows are real dates. The next six each have one field out of range,
    // including February 29 in a year that is not a leap year, and the last has three. A single
    // bad field replaces all three texts, so hour 24 spoils the date text too.
    const Case cases[] = {
        {DateWord(2014, 3, 4, 9, 5, 7), "Tue Mar  4 09:05:07 2014", "Mar 4 2014", "09:05:07", 4, 2,
         114},
        {DateWord(2000, 1, 1, 0, 0, 0), "Sat Jan  1 00:00:00 2000", "Jan 1 2000", "00:00:00", 1, 0,
         100},
        {DateWord(2063, 12, 31, 23, 59, 59), "Mon Dec 31 23:59:59 2063", "Dec 31 2063", "23:59:59",
         31, 11, 163},
        {DateWord(2014, 4, 31, 1, 2, 3), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 31, 3, 114},
        {DateWord(2014, 2, 29, 1, 2, 3), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 29, 1, 114},
        {DateWord(2014, 13, 1, 1, 2, 3), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 1, 12, 114},
        {DateWord(2014, 3, 4, 24, 2, 3), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 4, 2, 114},
        {DateWord(2014, 3, 4, 1, 60, 3), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 4, 2, 114},
        {DateWord(2014, 3, 4, 9, 30, 60), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 4, 2, 114},
        {DateWord(2014, 0, 0, 1, 2, 63), "BAD DATE", "BAD Y:M:D", "BAD H:M:S", 0, -1, 114},
    };
    for (const auto& c : cases) {
        TestSupport::ModelBus logic;
        TestSupport::ModelBus pci{16};
        IRequires_Nothing nothing;
        logic.Word(2) = c.word;
        TarvoInfo info(nothing, logic.Space(), pci.Space(), {}, true);
        EXPECT_EQ(info.BitstreamTimestampText(), c.stamp) << c.stamp;
        EXPECT_EQ(info.BitstreamDateText(), c.date);
        EXPECT_EQ(info.BitstreamTimeText(), c.time);
        // The broken-down time is not validated when the flag is true: the raw fields come
        // through, so month 13 gives tm_mon 12 and month 0 gives -1.
        const std::tm tm = info.BitstreamTime();
        EXPECT_EQ(tm.tm_mday, c.mday);
        EXPECT_EQ(tm.tm_mon, c.mon);
        EXPECT_EQ(tm.tm_year, c.year);
    }
}

TEST(Identity, InvalidDateFlagGivesNoonOfTheFirstDayAndTheCurrentTime)
{
    TestSupport::ModelBus logic;
    TestSupport::ModelBus pci{16};
    IRequires_Nothing nothing;
    logic.Word(2) = DateWord(2014, 4, 31, 1, 2, 3);
    TarvoInfo info(nothing, logic.Space(), pci.Space(), {}, false);
    const std::tm tm = info.BitstreamTime();
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_year, 100);
    // Only the year is compared, because the rest of the text depends on when the test runs.
    const std::string year = Poco::DateTimeFormatter::format(Poco::DateTime(), "%Y");
    EXPECT_NE(info.BitstreamDateText().find(year), std::string::npos);
}

TEST(Peripherals, AppResetPulsesOnlyTheResetBit)
{
    TestSupport::TraceCapture capture;
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    InfoRig rig;
    int dataPathResets = 0;
    // Counts the resets as the model sees them, so that one pulse must trigger exactly one.
    rig.model.OnAppReset([&] { ++dataPathResets; });
    WishboneBusSpace window(rig.logic.Space(), 0);
    TarvoPeripherals peripherals(rig.nothing, window, {});
    // A neighbouring bit is set before the reset, to show that the pulse keeps it. Recording
    // starts after this write, so the list holds the reset's writes alone.
    peripherals.SetLedBit2(true);

    rig.logic.Record(true);
    peripherals.AppReset();
    const auto writes = rig.logic.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // Bit 0 is raised and dropped again while the LED bit, value 4, stays on: 5, then 4.
    EXPECT_EQ(writes[0].value, 0x5u);
    EXPECT_EQ(writes[1].value, 0x4u);
    // The pulse must last at least 2 ms, measured as time slept on the manual clock.
    EXPECT_GE(clock.SleptNs(), 2'000'000);
    EXPECT_EQ(dataPathResets, 1);
    EXPECT_TRUE(peripherals.LedBit2());
    EXPECT_FALSE(peripherals.LedBit1());

    peripherals.SetDovuRun(true);
    // 0x14 is the run bit, 0x10, added to the LED bit, 4.
    EXPECT_EQ(rig.model.PeripheralsWord(), 0x14u);
    peripherals.SetNubraRun(false);
    peripherals.SetFmcCarrierRun(true);
    // The messages are looked up one by one, so their order and any others in between do not
    // matter.
    const auto bodies = capture.Bodies();
    for (const char* line :
         {"App Reset Applied", "Dovu Run ON", "Nubra Run OFF", "FMC Carrier Run ON"})
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), line), bodies.end()) << line;
}

TEST(DigitalIo, ConfigBitsSplitOverTwoRegisters)
{
    TestSupport::ModelBus bus;
    WishboneBusSpace window(bus.Space(), std::int32_t(DigitalIoLayout::Window));
    IRequires_Nothing nothing;
    TarvoDigitalIo dio(nothing, window, {});
    dio.SetConfigBit(40, true);
    // Bits 32 to 63 live in the register at offset 3, so bit 40 lands on bit 8 there, and the low
    // register at offset 2 stays zero.
    EXPECT_EQ(bus.Word(DigitalIoLayout::Window + 3), 1u << 8);
    EXPECT_EQ(bus.Word(DigitalIoLayout::Window + 2), 0u);
    bus.Word(DigitalIoLayout::Window + 2) = 0x80000000u;
    EXPECT_TRUE(dio.ConfigBit(31));
    dio.SetConfigBit(64, true); // no such bit
    EXPECT_FALSE(dio.ConfigBit(64));
    dio.DataHigh().SetBit(3, true);
    EXPECT_EQ(bus.Word(DigitalIoLayout::Window + 1), 8u);
    dio.SetConfigLow(0x55);
    EXPECT_EQ(dio.ConfigLow(), 0x55u);
}

namespace {

// Creates the board's Si5338 driver on the link's I2C device.
struct SioPllSupplier : IRequires_SioPll
{
    PllTimebaseDevice* CreateSioPll(I2CDeviceN& device) override
    {
        // Remembered so that a test can tell which device was passed in; it stays null if the
        // supplier was never asked.
        given = &device;
        // The supplier keeps no pointer to the new driver, so its lifetime is up to the caller.
        return new Tarvo_Sorva_SioPll(nullptr, &device);
    }
    I2CDeviceN* given = nullptr;
};

} // namespace

TEST(SioPll, PinsAndControlBits)
{
    TestSupport::ModelBus bus;
    SioPllSupplier supplier;
    TarvoSioPll pll(supplier, bus.Space(), {});
    EXPECT_EQ(pll.Pll(), nullptr);
    bus.Word(SioPllLayout::Pins) = 1u << 9;
    // Bit 9 starts at one and setting it to true clears it, because the pin holds the complement.
    pll.SetBit9Inverted(true);
    EXPECT_EQ(bus.Word(SioPllLayout::Pins) & (1u << 9), 0u);
    EXPECT_TRUE(pll.Bit9Inverted());
    pll.SetBit8(true);
    EXPECT_TRUE(pll.Bit8());

    pll.Pins().SetScl(true);
    pll.Pins().SetSda(true);
    EXPECT_EQ(bus.Word(SioPllLayout::Pins) & 3u, 3u);
    // Drive and sense are separate bits. Only the SDA sense bit is raised, so SCL still reads low
    // although its drive bit is one.
    bus.Word(SioPllLayout::Pins) |= 1u << SioPllLayout::SdaInBit;
    EXPECT_TRUE(pll.Pins().Sda());
    EXPECT_FALSE(pll.Pins().Scl());
    EXPECT_EQ(pll.Device().AddressByte(), 0xE0);
    EXPECT_TRUE(pll.Device().FinalNack());
    EXPECT_FALSE(pll.Device().ClockStretching());
    EXPECT_FALSE(pll.Device().Swap());
    EXPECT_FALSE(pll.Device().LsbFirst());

    SioPllSupplier unused;
    TarvoSioPll disabled(unused, bus.Space(), {});
    // Disabling has to come before resolving: the supplier is then never asked for a driver, and
    // Reset runs without one.
    disabled.SetEnabled(false);
    disabled.ResolveRequirements();
    disabled.Reset();
    EXPECT_EQ(disabled.Pll(), nullptr);
    EXPECT_EQ(unused.given, nullptr);
}

TEST(SioPll, ResetProgramsTheBoardsSi5338OverItsPins)
{
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    // Tells the bus model which bits of the word drive the two lines and which ones report their
    // level.
    Sim::I2CBusModel::Pins pins;
    pins.word = 0;
    pins.sclDrive = SioPllLayout::SclDriveBit;
    pins.sdaDrive = SioPllLayout::SdaDriveBit;
    pins.sclIn = SioPllLayout::SclInBit;
    pins.sdaIn = SioPllLayout::SdaInBit;
    Sim::I2CBusModel link(pins);
    Sim::Si5338Model chip;
    // The bus model takes the 7-bit address, so the shift drops the read/write bit of the address
    // byte.
    link.Attach(SioPllLayout::AddressByte >> 1, chip);
    TestSupport::ModelBus bus;
    // Both drive bits are high before the link is attached, so the model starts from an idle bus.
    bus.Word(SioPllLayout::Pins) = 3; // lines released
    bus.Attach(SioPllLayout::Pins, 1, link);

    SioPllSupplier supplier;
    TarvoSioPll pll(supplier, bus.Space(), {});
    pll.ResolveRequirements();
    ASSERT_EQ(supplier.given, &pll.Device());
    ASSERT_NE(pll.Pll(), nullptr);
    pll.Reset();
    EXPECT_TRUE(chip.Locked());
    EXPECT_EQ(chip.SoftResets(), 1);
    // The remaining life-cycle steps must leave the chip locked.
    pll.Preconfigure();
    pll.Configure();
    pll.AfterStreamStop();
    EXPECT_TRUE(chip.Locked());
}
