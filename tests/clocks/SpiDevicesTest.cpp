/*
 * Drives the SPI device drivers against a simulated serial engine and checks the words they write,
 * the values they return, the time they spend polling and the trace lines they log. A ModelWindow
 * supplies the register words, the engine model attached to it decodes commands into accesses on a
 * simulated chip, and a manual clock installed by ScopedTimeSource counts waits without real
 * delay. Table rows let the same test body run over four engine kinds, and fault sweeps repeat a
 * read, a write or a conversion with its transfers failing. The clock must be installed before a
 * driver is used, and the chip attached before the first transfer that needs it.
 */
#include "clocks/SpiDevices.h"
#include "sim/buses/SerialEngineModel.h"
#include "support/TimeSource.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Engine = Sim::SerialEngineModel;
using Corvane::IAddressingSpace;
using Corvane::SpiDeviceCommon;

// The driver's engine word placed with the command at word 1, ready and read data at word 2
// unless said otherwise.
Engine::Layout Layout(Engine::Layout l)
{
    // These positions must agree with the word indexes handed to the driver constructors, such as
    // the 1 and 2 in Rows(). The field layout inside the words stays as the driver's own Engine
    // constant gives it.
    l.commandWord = 1;
    l.statusWord = 2;
    l.readDataWord = 2;
    return l;
}

struct Row
{
    // Used as the trace scope and to label sweeps. It need not match the name the driver logs: the
    // FmcCpld row builds a device called "Cpld".
    std::string name;
    Engine::Layout layout;
    // Builds the driver over the caller's register space, so the space must outlive the device
    // returned.
    std::function<std::unique_ptr<SpiDeviceCommon>(IAddressingSpace&)> make;
    std::uint32_t writeWord; // Write(0x12, 0x1AB)
    std::uint32_t written;   // what reaches the chip
    std::uint32_t readWord;  // Read(0x34) after it
    std::uint32_t readValue; // register 0x34 holds 0xBEEF
};

// Finds the write interface the device implements, so that one test body serves every row. The
// muxed interface comes last and is cast by reference, so a device with none of the three throws
// std::bad_cast instead of passing unnoticed. Muxed devices are addressed as device 2.
bool WriteThrough(SpiDeviceCommon& device, std::uint32_t address, std::uint32_t data)
{
    if (auto* d = dynamic_cast<Corvane::ISpiDevice*>(&device))
        return d->Write(address, data);
    if (auto* d16 = dynamic_cast<Corvane::ISpiDevice16*>(&device))
        return d16->Write(address, data);
    return dynamic_cast<Corvane::IMuxedSpiDevice&>(device).Write(2, address, data);
}

std::uint32_t ReadThrough(SpiDeviceCommon& device, std::uint32_t address)
{
    if (auto* d = dynamic_cast<Corvane::ISpiDevice*>(&device))
        return d->Read(address);
    if (auto* d16 = dynamic_cast<Corvane::ISpiDevice16*>(&device))
        return d16->Read(address);
    return dynamic_cast<Corvane::IMuxedSpiDevice&>(device).Read(2, address);
}

// Same dispatch as the plain read, but success is returned apart from the data, which lets a test
// tell a failed read from a register that holds the value returned.
bool TryReadThrough(SpiDeviceCommon& device, std::uint32_t address, std::uint32_t& value)
{
    if (auto* d = dynamic_cast<Corvane::ISpiDevice*>(&device))
        return d->TryRead(address, value);
    if (auto* d16 = dynamic_cast<Corvane::ISpiDevice16*>(&device))
        return d16->TryRead(address, value);
    return dynamic_cast<Corvane::IMuxedSpiDevice&>(device).TryRead(2, address, value);
}

// The expected words follow from each field layout. Tarvo puts the address at bit 16 above 16 data
// bits, so writing 0x1AB to 0x12 gives 0x001201AB; its read sets bit 28 and leaves the old data
// bits in place, giving 0x103401AB. Std has 8 data bits with the address at bit 8, so 0x1AB is cut
// to 0xAB and 0xBEEF reads back as 0xEF. FmcCpld has the data at bit 16 and the address lowest.
// Tests pick rows by index, so the order matters.
std::vector<Row> Rows()
{
    Engine::Layout cpld = Layout(Corvane::FmcCpldSpiDevice::Engine);
    cpld.statusWord = 2;
    cpld.readDataWord = 1; // read data shares the command word
    return {
        {"Tarvo", Layout(Corvane::TarvoSpiDevice::Engine),
         [](IAddressingSpace& s) {
             return std::make_unique<Corvane::TarvoSpiDevice>("Adc", s, 1, 2);
         },
         0x001201AB, 0x1AB, 0x103401AB, 0xBEEF},
        {"Std", Layout(Corvane::StdSpiDevice::Engine),
         [](IAddressingSpace& s) {
             return std::make_unique<Corvane::StdSpiDevice>("Std", s, 1, 2);
         },
         0x000012AB, 0xAB, 0x008034AB, 0xEF},
        {"FmcCpld", cpld,
         [](IAddressingSpace& s) {
             return std::make_unique<Corvane::FmcCpldSpiDevice>(
                 "Cpld", s, Corvane::FmcCpldSpiDevice::Indexes{2, 1});
         },
         0x00AB0012, 0xAB, 0x00AB1034, 0xEF},
        {"Fmc", Layout(Corvane::TarvoSpiDevice::Engine),
         [](IAddressingSpace& s) {
             return std::make_unique<Corvane::FmcSpiDevice>("Fmc", s, 0, 1, 2);
         },
         0x001201AB, 0x1AB, 0x103401AB, 0xBEEF},
    };
}

// Compares whole command words, so a shifted field, a lost read flag or cleared data bits would
// show up. The write has to come before the read because the expected read word still carries the
// data of that write.
TEST(SpiDevices, CommandWordsBitForBit)
{
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.name);
        Corvane::ManualTimeSource clock(0);
        Corvane::ScopedTimeSource scoped(clock);
        Sim::SerialRegisterChip chip;
        chip.SetRegister(0x34, 0xBEEF);
        TestSupport::ModelWindow space(4);
        Engine& engine = space.Attach<Engine>(row.layout);
        // With two busy reads per command the driver sees one not-ready poll and waits 1000 ns for
        // it, which gives the 2 * 1000 ns checked at the end for one write and one read.
        engine.SetBusyReads(2);
        engine.AttachChip(&chip);
        const auto device = row.make(space.Space());
        // Has to be checked before the first transfer, while an access in the window can still
        // come only from the constructor.
        EXPECT_TRUE(space.Accesses().empty()) << "construction wrote";

        EXPECT_TRUE(WriteThrough(*device, 0x12, 0x1AB));
        EXPECT_EQ(ReadThrough(*device, 0x34), row.readValue);
        EXPECT_EQ(engine.Commands(), (std::vector<std::uint32_t>{row.writeWord, row.readWord}));
        ASSERT_EQ(chip.Accesses().size(), 2u);
        EXPECT_EQ(chip.Accesses()[0].data, row.written);
        EXPECT_EQ(chip.Accesses()[0].address, 0x12u);
        EXPECT_EQ(clock.WaitedNs(), 2 * 1000) << "one not-ready poll after each command";
    }
}

// A read the engine never completes is a failed read on every engine kind, said in one line;
// one it completes gives the chip's register.
TEST(SpiDevices, ReadsTheEngineNeverCompletesFail)
{
    // The engine takes no request at all, or takes the read and never completes its read phase.
    for (const bool takesTheRequest : {false, true}) {
        for (const auto& row : Rows()) {
            SCOPED_TRACE(std::string(row.name) +
                         (takesTheRequest ? ", read phase never ends" : ", never ready"));
            Corvane::ManualTimeSource clock(0);
            Corvane::ScopedTimeSource scoped(clock);
            TestSupport::TraceCapture capture;
            Sim::SerialRegisterChip chip;
            chip.SetRegister(0x34, 0xBEEF);
            TestSupport::ModelWindow space(4);
            Engine& engine = space.Attach<Engine>(row.layout);
            engine.AttachChip(&chip);
            const auto device = row.make(space.Space());

            // The good read comes first to show that the rig works, so the later failure is due to
            // the engine setting. 0x5A5A differs from both register values used here, so an output
            // left alone can be told from one filled with 0xBEEF or 0x1234.
            std::uint32_t value = 0x5A5A;
            EXPECT_TRUE(TryReadThrough(*device, 0x34, value));
            EXPECT_EQ(value, row.readValue);

            // Changing the register separates stale data from new data: a driver that stored
            // either one after the failure would break the check on 0x5A5A.
            chip.SetRegister(0x34, 0x1234);
            if (takesTheRequest)
                engine.SetBusyReads(1000);
            else
                engine.SetNeverReady(true);
            value = 0x5A5A;
            EXPECT_FALSE(TryReadThrough(*device, 0x34, value));
            EXPECT_EQ(value, 0x5A5Au) << "nothing taken from a read that did not complete";
            // The capture covers both reads, so a count of one also shows that the successful read
            // logged no failure.
            const auto lines = capture.Bodies();
            EXPECT_EQ(
                std::count(lines.begin(), lines.end(), device->Name() + " Spi read of 0x34 failed"),
                1);
        }
    }
}

// One engine kind of Rows() with its chip; a write that times out holds ready down past the
// driver's wait for it.
template <std::size_t RowIndex> struct EngineRig
{
    // The body runs after the default member initializers, so the device already exists when the
    // stall and the chip are set up. That works because construction makes no bus access. The
    // stall of ReadyPolls + 1 status reads is one more than the driver's wait covers.
    EngineRig()
    {
        chip.SetRegister(0x34, 0xBEEF);
        engine.SetStallReads(SpiDeviceCommon::ReadyPolls + 1);
        engine.AttachChip(&chip);
    }
    static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
    static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
    Sim::TransferFaults& Faults() { return engine.Faults(); }
    // Leaves out the reads the chip also records, keeping the writes in the order they were
    // recorded.
    std::vector<TestSupport::ChipWrite> ChipWrites() const
    {
        std::vector<TestSupport::ChipWrite> out;
        for (const auto& a : chip.Accesses())
            if (a.write)
                out.push_back({a.address, a.data});
        return out;
    }

    // Declaration order matters from here down. The clock precedes the scope that installs it, the
    // row precedes the engine and device built from it, and the space precedes both. Destruction
    // runs in reverse, so the device goes before the space it uses and the chip outlives the
    // engine that points to it.
    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    // A copy is needed, since Rows() returns a temporary vector that is gone at the end of the
    // statement.
    Row row = Rows()[RowIndex];
    Sim::SerialRegisterChip chip;
    TestSupport::ModelWindow space{4};
    Engine& engine = space.Attach<Engine>(row.layout);
    std::unique_ptr<SpiDeviceCommon> device = row.make(space.Space());
    std::uint32_t value = 0x5A5A;
    bool ok = false;
};

// Each engine kind's read and write with its command failing: a read that did not complete is
// said once and gives nothing; a write the engine did not finish is said once.
template <std::size_t RowIndex> void SweepEngine()
{
    using Rig = EngineRig<RowIndex>;
    // A throwaway rig supplies the logged name, which can differ from the row's name. It is
    // destroyed at the end of this statement, so its clock is uninstalled before the sweep builds
    // further rigs.
    const std::string name = Rig{}.device->Name();
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"read",
         nullptr,
         [](Rig& r) { r.ok = TryReadThrough(*r.device, 0x34, r.value); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.value, r.ok ? r.row.readValue : 0x5A5Au)
                 << "nothing taken from a read that did not complete";
         },
         {name + " Spi read of 0x34 failed"}},
        {"write",
         nullptr,
         [](Rig& r) { r.ok = WriteThrough(*r.device, 0x12, 0x1AB); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             // Compares two truth values: the register must hold the written data exactly when
             // Write returned true. A word that arrived although Write reported failure breaks
             // this just as a lost word reported as taken does.
             EXPECT_EQ(r.chip.Register(0x12) == r.row.written, r.ok) << "Write says what was taken";
         },
         {name + " Spi Ready Failure"}},
    };
    TestSupport::Sweep<Rig>(Rows()[RowIndex].name + " SPI engine", cases);
}

TEST(SpiDevices, EveryEngineTransferFailingInTurn)
{
    // The row index is a template argument, so the sweeps below are listed by hand. This stops the
    // test if a row is added without its own sweep.
    ASSERT_EQ(Rows().size(), 4u);
    SweepEngine<0>();
    SweepEngine<1>();
    SweepEngine<2>();
    SweepEngine<3>();
}

// A caller that wrote on after a word not taken: the engine, still busy, drops the next word
// and is ready again by the end of its completion wait. Write says the word was not taken, on
// every engine kind and through the muxed engine's write to all devices.
TEST(SpiDevices, AWordFedToABusyEngineIsNotTaken)
{
    // The stall outlasts the failed write's waits (1 + ReadyPolls status reads) and the next
    // write's ready wait (ReadyPolls), and ends with the next status read.
    constexpr int Stall = 2 * SpiDeviceCommon::ReadyPolls + 2;
    // WriteAll exists on the muxed interface, and the reference cast throws for another kind, so
    // this is paired with row 3, the Fmc engine.
    const auto writeAll = [](SpiDeviceCommon& d, std::uint32_t address, std::uint32_t data) {
        return dynamic_cast<Corvane::IMuxedSpiDevice&>(d).WriteAll(address, data);
    };
    struct Case
    {
        std::size_t row;
        std::string name;
        std::function<bool(SpiDeviceCommon&, std::uint32_t, std::uint32_t)> write;
    };
    std::vector<Case> cases;
    for (std::size_t row = 0; row < Rows().size(); ++row)
        cases.push_back({row, Rows()[row].name, WriteThrough});
    cases.push_back({3, "Fmc all", writeAll});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Row row = Rows()[c.row];
        Corvane::ManualTimeSource clock(0);
        Corvane::ScopedTimeSource scoped(clock);
        Sim::SerialRegisterChip chip;
        TestSupport::ModelWindow space(4);
        Engine& engine = space.Attach<Engine>(row.layout);
        engine.AttachChip(&chip);
        engine.SetStallReads(Stall);
        engine.Faults().DropWhileBusy(true);
        const auto device = row.make(space.Space());

        // Three writes follow the stall through. The one to 0x12 times out and leaves the engine
        // busy, the one to 0x13 is dropped, and the one to 0x14 is taken once the stall has ended.
        // Separate addresses, together with the empty access list after the second write, show
        // which word arrived.
        engine.Faults().FailWrite(1, Sim::BusFault::Timeout);
        EXPECT_FALSE(c.write(*device, 0x12, 0x1AB));
        EXPECT_FALSE(c.write(*device, 0x13, 0x1AB)) << "a word fed while busy";
        EXPECT_EQ(engine.Faults().Dropped(), 1u);
        EXPECT_TRUE(chip.Accesses().empty());
        EXPECT_TRUE(c.write(*device, 0x14, 0x1AB)) << "the engine is ready again";
        EXPECT_EQ(chip.Register(0x14), row.written);
    }
}

// Holds one Tarvo engine, its chip and a driver on words 1 and 2, with clock and trace capture in
// place before the driver is built. Word 0 is left free, which the muxed test uses as its select
// word.
class SpiDevicesTest : public ::testing::Test
{
protected:
    SpiDevicesTest() { engine.AttachChip(&chip); }

    // Matches whole lines, so a changed prefix, digit or unit counts as zero matches.
    int Count(const std::string& line) const
    {
        const auto bodies = capture.Bodies();
        return static_cast<int>(std::count(bodies.begin(), bodies.end(), line));
    }

    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    TestSupport::TraceCapture capture;
    Sim::SerialRegisterChip chip;
    TestSupport::ModelWindow space{4};
    Engine& engine = space.Attach<Engine>(Layout(Corvane::TarvoSpiDevice::Engine));
    Corvane::TarvoSpiDevice adc{"Adc", space.Space(), 1, 2};
};

// 0x18000 is cut to 16 bits and must print as 0x8000, not sign-extended to 0xffff8000. The bracket
// shows the command word here, 0x12 << 16 | 0x8000 = 0x128000, while the Std driver prints its
// read register instead.
TEST_F(SpiDevicesTest, WriteTraceShowsUnsignedHexWithoutLeadingZeros)
{
    EXPECT_TRUE(adc.Write(0x12, 0x18000));
    EXPECT_EQ(Count("Adc Spi(0x12, 0x8000) = [0x128000]"), 1);

    TestSupport::ModelWindow space8(4);
    space8.Attach<Engine>(Layout(Corvane::StdSpiDevice::Engine));
    Corvane::StdSpiDevice std8("Std", space8.Space(), 1, 2);
    EXPECT_TRUE(std8.Write(0x12, 0x1AB));
    EXPECT_EQ(Count("Std Spi(0x12, 0xab) = [0x40000000]"), 1) << "status is the read register";
}

// An engine that never shows busy is not an error. The driver reads ready once, polls five times
// at 1 us for the not-ready phase, gives up on it silently and reads ready again: 1 + 5 + 1 = 7
// status reads.
TEST_F(SpiDevicesTest, AlwaysReadyEngineCostsFivePolls)
{
    EXPECT_TRUE(adc.Write(0x01, 0x0203));
    EXPECT_EQ(space.Reads(2), 7u) << "ready, five not-ready polls, ready";
    EXPECT_EQ(clock.WaitedNs(), 5 * 1000);
    EXPECT_EQ(Count("Adc Spi Ready Failure (>5us)"), 0);
}

// The two log lines come from the ready waits before and after the command, 5 us each. The command
// is still sent in between, but Write returns false. The read adds two more lines, making four,
// and returns 0 although the register was set to 0x1234.
TEST_F(SpiDevicesTest, NeverReadyEngineIsLoggedTwiceAndTheAccessGoesAhead)
{
    engine.SetNeverReady(true);
    chip.SetRegister(5, 0x1234);
    EXPECT_FALSE(adc.Write(0x05, 0x00FF)) << "a word never seen taken";
    EXPECT_EQ(Count("Adc Spi Ready Failure (>5us)"), 2);
    EXPECT_EQ(space.Writes(1), (std::vector<std::uint32_t>{0x000500FF}));
    EXPECT_EQ(Count("Adc Spi(0x5, 0xff) = [0x500ff]"), 1);
    EXPECT_EQ(clock.WaitedNs(), (5 + 5) * 1000) << "the not-ready wait ends at once";

    EXPECT_EQ(adc.Read(0x05), 0u) << "the read register never received the data";
    EXPECT_EQ(Count("Adc Spi Ready Failure (>5us)"), 4);
}

TEST_F(SpiDevicesTest, MuxedEngineSelectsDevicesAndWritesAll)
{
    // The last argument is the select mask that WriteAll puts in word 0. A single device n is
    // selected by 1 << n: device 3 gives 0x8, and device 31 gives 0x80000000, the top bit of the
    // word.
    Corvane::FmcSpiDevice fmc("Fmc", space.Space(), 0, 1, 2, 0x0F);
    EXPECT_TRUE(fmc.Write(3, 0x10, 0x22));
    EXPECT_EQ(space.Writes(0), (std::vector<std::uint32_t>{0x8}));
    EXPECT_TRUE(fmc.WriteAll(0x11, 0x33));
    EXPECT_EQ(space.Writes(0).back(), 0x0Fu);
    EXPECT_EQ(Count("Fmc SpiAll(0x11, 0x33) = [0x110033]"), 1);
    EXPECT_EQ(chip.Register(0x11), 0x33u);
    chip.SetRegister(0x12, 0x4455);
    EXPECT_EQ(fmc.Read(31, 0x12), 0x4455u);
    EXPECT_EQ(space.Writes(0).back(), 0x80000000u);
}

// Describes an exchange engine: one 16-bit word goes out and a 24-bit reply comes back in the same
// transfer. There is no address field and no read flag, and the reply shares word 1 with the
// status.
Engine::Layout Ltc2494EngineLayout()
{
    Engine::Layout layout;
    layout.commandWord = 0;
    layout.statusWord = 1;
    layout.readDataWord = 1;
    layout.address = {};
    layout.data = {0, 16};
    layout.readFlag = -1;
    layout.exchange = true;
    layout.readData = {0, 24};
    return layout;
}

// Each load answers the conversion of the setting loaded before it.
struct Converter : Sim::ISerialChip
{
    std::uint32_t setting = 0;
    std::vector<std::uint32_t> loads;
    void WriteRegister(std::uint32_t, std::uint32_t data) override
    {
        setting = data;
        loads.push_back(data);
    }
    // The marker bit 0x800000 makes a reply differ from the bare setting. Starting from setting 0,
    // the first load of 0xB123 answers 0x800000 and the second answers 0x80B123, because the
    // engine takes the reply before the new setting is stored.
    std::uint32_t ReadRegister(std::uint32_t) override { return 0x800000 | setting; }
};

TEST(LTC2494SpiDevice, ConversionLoadsTheWordTwiceAndReturnsTheSecondResult)
{
    TestSupport::ModelWindow space(2);
    Engine& engine = space.Attach<Engine>(Ltc2494EngineLayout());
    engine.SetBusyReads(2);
    Converter converter;
    engine.AttachChip(&converter);
    Corvane::ManualTimeSource clock(0);
    Corvane::ScopedTimeSource scoped(clock);
    TestSupport::TraceCapture capture;
    Corvane::LTC2494SpiDevice ltc(space.Space(), {0, 1}, "Ltc");

    EXPECT_EQ(ltc.ReadConversion(0xB123), 0x80B123u);
    EXPECT_EQ(converter.loads, (std::vector<std::uint32_t>{0xB123, 0xB123}));
    const auto bodies = capture.Bodies();
    // The whole trace is compared, so an extra line such as a ready failure would also fail. Bit
    // 30 is set in each read register value; the bits below it go from 0 to 800000 and then to
    // 80b123 as the two replies arrive.
    const std::vector<std::string> expected{
        "************LTC2494 Spi Operation************",
        "-- Initial Spi Read register 40000000 Spi Address register 0",
        "-- After loading the address Spi Read register 40800000 Spi Address register b123",
        "-- Final Spi Read register 4080b123 Spi Address register b123"};
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(clock.SleptNs(), 2 * 10'000'000) << "one sleep in each load's ready wait";

    // Both loads now run out their wait, 20 sleeps of 10 ms each, yet one failure line is expected
    // for the whole conversion. Sleep time adds up from the first conversion, so the total is 20
    // ms + 400 ms.
    engine.SetNeverReady(true);
    ltc.ReadConversion(0xB123);
    const auto after = capture.Bodies();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Ltc Spi Ready Failure (>200ms)"), 1);
    EXPECT_EQ(clock.SleptNs(), 2 * 10'000'000 + 2 * 20 * 10'000'000) << "200 ms for each load";
}

// A conversion with each load's reply and setting failing in turn: a load the engine did not
// finish is said once and gives no result; a result given is the conversion of the word asked.
TEST(LTC2494SpiDevice, EveryLoadFailingInTurn)
{
    struct Rig
    {
        Rig()
        {
            engine.SetStallReads(Corvane::ILTC2494SpiDevice::ReadyPolls + 2);
            engine.AttachChip(&converter);
        }
        static std::vector<Sim::BusFault> ReadFaults() { return {Sim::BusFault::Timeout}; }
        static std::vector<Sim::BusFault> WriteFaults() { return {Sim::BusFault::Timeout}; }
        Sim::TransferFaults& Faults() { return engine.Faults(); }
        std::vector<TestSupport::ChipWrite> ChipWrites() const
        {
            // The converter has no address, so 0 stands in for it and the loaded words alone tell
            // the writes apart.
            std::vector<TestSupport::ChipWrite> out;
            for (const std::uint32_t load : converter.loads)
                out.push_back({0, load});
            return out;
        }

        Corvane::ManualTimeSource clock{0};
        Corvane::ScopedTimeSource scoped{clock};
        TestSupport::ModelWindow space{2};
        Engine& engine = space.Attach<Engine>(Ltc2494EngineLayout());
        Converter converter;
        Corvane::LTC2494SpiDevice ltc{space.Space(), {0, 1}, "Ltc"};
        std::uint32_t value = 0x5A5A;
        bool ok = false;
    };
    // The setting starts at 0xA000 so that a wrong result can be recognised: taking the first
    // load's reply, or converting after a lost setting, would give 0x80A000 instead of 0x80B123.
    // On failure the output must keep 0x5A5A.
    const std::vector<TestSupport::SweepCase<Rig>> cases = {
        {"conversion",
         [](Rig& r) { r.converter.setting = 0xA000; },
         [](Rig& r) { r.ok = r.ltc.TryReadConversion(0xB123, r.value); },
         [](Rig& r, bool failed) {
             EXPECT_EQ(r.ok, !failed);
             EXPECT_EQ(r.value, r.ok ? 0x80B123u : 0x5A5Au);
         },
         {"Ltc Spi Ready Failure (>200ms)"}},
    };
    TestSupport::Sweep<Rig>("LTC2494", cases);
}

} // namespace
