/*
 * Reaches simulated I2C slaves in two ways: by toggling the pins of I2CBusModel one line change at
 * a time, and by giving commands to I2CMasterCoreModel. For the pins, BitBanger turns starts,
 * stops and bytes into register stores, and BusRig joins it to a register chip and an EEPROM. Each
 * row of the transfer table runs on its own rig and is judged by the acknowledges and bytes seen
 * on the bus, then by the state of the slaves. Time is a manual clock, so an EEPROM write cycle
 * ends only when a test advances it.
 */
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/buses/I2CSlaves.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Sim::I2CEvent;

namespace {

// Pins where a board might put them: word 6 of the window, next to unrelated bits.
const Sim::I2CBusModel::Pins kPins{6, 8, 9, 12, 13};
// Bits 0, 2 and 20 to 23, none of them a pin, so reads can show that the model keeps them.
constexpr std::uint32_t kOtherBits = 0x00F0'0005;

// Drives the bus model's pins directly, one line change per store.
class BitBanger
{
public:
    // Stores both lines high first, so the bus is idle before any start.
    explicit BitBanger(Sim::I2CBusModel& bus) : m_bus(bus) { Drive(); }

    // A start is SDA falling while SCL is high. SDA is raised before SCL because a rise after it
    // would be a stop; this order also makes a repeated start work in mid-transfer.
    void Start()
    {
        Sda(true);
        Scl(true);
        Sda(false);
        Scl(false);
    }
    // SDA goes low while SCL is still low, so that its rise under a high SCL is the stop.
    void Stop()
    {
        Sda(false);
        Scl(true);
        Sda(true);
    }
    // Returns the slave's acknowledge.
    bool Write(std::uint8_t byte)
    {
        // Most significant bit first. SDA changes only while SCL is low, since a change under a
        // high SCL would read as a start or stop.
        for (int bit = 7; bit >= 0; --bit) {
            Sda((byte >> bit) & 1);
            Scl(true);
            Scl(false);
        }
        // Releases SDA for the ninth clock so the slave can pull it low; a low line is the
        // acknowledge and has to be sampled before SCL falls.
        Sda(true);
        Scl(true);
        const bool ack = !SdaIn();
        Scl(false);
        return ack;
    }
    std::uint8_t Read(bool ack)
    {
        // A line held low by the master would hide the slave's bits, so it is released first.
        Sda(true);
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Scl(true);
            byte = static_cast<std::uint8_t>(byte << 1 | (SdaIn() ? 1 : 0));
            Scl(false);
        }
        // A low ninth bit asks for another byte. Leaving it high ends the read, and the slave lets
        // go of SDA so that a stop can follow.
        Sda(!ack);
        Scl(true);
        Scl(false);
        Sda(true);
        return byte;
    }

    bool SdaIn() { return (m_bus.Read(kPins.word) >> kPins.sdaIn) & 1; }
    bool SclIn() { return (m_bus.Read(kPins.word) >> kPins.sclIn) & 1; }

private:
    void Scl(bool on)
    {
        m_scl = on;
        Drive();
    }
    void Sda(bool on)
    {
        m_sda = on;
        Drive();
    }
    // Both lines share one word with other bits, so every store carries the complete state.
    void Drive()
    {
        m_bus.Write(kPins.word, kOtherBits | (m_scl ? 1u << kPins.sclDrive : 0) |
                                    (m_sda ? 1u << kPins.sdaDrive : 0));
    }

    Sim::I2CBusModel& m_bus;
    bool m_scl = true;
    bool m_sda = true;
};

// A register chip at 0x55 in the middle of a 24C16's eight addresses, on a test clock.
class BusRig
{
private:
    // The clock and its scope come before the bus and slaves, so they are built first and
    // destroyed last.
    Corvane::ManualTimeSource m_clock{0};
    Corvane::ScopedTimeSource m_scoped;

public:
    BusRig() : m_scoped(m_clock)
    {
        for (std::uint8_t block = 0; block < 8; ++block)
            bus.Attach(0x50 | block, eeprom);
        // Attached after the EEPROM has taken 0x50 to 0x57, so this chip takes over 0x55.
        bus.Attach(0x55, chip);
        // Each register holds a value derived from its number: 0x20 holds 0xA0, and from 0x80 on
        // the sum wraps to start again at 0.
        for (int i = 0; i < 256; ++i)
            chip.SetRegister(i, static_cast<std::uint8_t>(0x80 + i));
    }

    Sim::I2CBusModel bus{kPins};
    Sim::I2CRegisterSlave chip;
    Sim::I2CEepromSlave eeprom;
    // Declared after `bus`, because its constructor already stores to the pins.
    BitBanger master{bus};
    Corvane::ManualTimeSource& Clock() { return m_clock; }
};

struct Transfer
{
    std::string name;
    // Runs the transfer; returns acknowledges (1/0) and bytes read, in bus order.
    std::function<std::vector<int>(BusRig&)> run;
    std::vector<int> expected;
    std::function<void(BusRig&)> check;
};

// Goes on after a refused byte, so the result has one entry for each byte sent.
std::vector<int> WriteAll(BitBanger& m, std::initializer_list<std::uint8_t> bytes)
{
    std::vector<int> acks;
    for (auto b : bytes)
        acks.push_back(m.Write(b));
    return acks;
}

std::vector<Transfer> Transfers()
{
    return {
        {"register write with auto-increment",
         [](BusRig& t) {
             t.master.Start();
             // 0xAA is address 0x55 shifted left with the write bit 0. The next byte sets the
             // register number, and the two data bytes go to 0x10 and 0x11.
             auto r = WriteAll(t.master, {0xAA, 0x10, 0x5A, 0x5B});
             t.master.Stop();
             return r;
         },
         {1, 1, 1, 1},
         [](BusRig& t) {
             EXPECT_EQ(t.chip.Register(0x10), 0x5A);
             EXPECT_EQ(t.chip.Register(0x11), 0x5B);
             // Untouched, so still 0x80 + 0x12.
             EXPECT_EQ(t.chip.Register(0x12), 0x92);
         }},
        {"register read after repeated start",
         [](BusRig& t) {
             t.master.Start();
             auto r = WriteAll(t.master, {0xAA, 0x20});
             t.master.Start();
             // The same address with the read bit set. The register number written before the
             // repeated start still holds, so reading begins at 0x20.
             r.push_back(t.master.Write(0xAB));
             r.push_back(t.master.Read(true));
             r.push_back(t.master.Read(false));
             t.master.Stop();
             return r;
         },
         {1, 1, 1, 0xA0, 0xA1},
         [](BusRig& t) {
             // For a read, the flag is the master's answer: acknowledged for the first byte,
             // refused for the last.
             const std::vector<I2CEvent> events{{I2CEvent::Start},
                                                {I2CEvent::Address, 0xAA, true},
                                                {I2CEvent::Write, 0x20, true},
                                                {I2CEvent::RepeatedStart},
                                                {I2CEvent::Address, 0xAB, true},
                                                {I2CEvent::Read, 0xA0, true},
                                                {I2CEvent::Read, 0xA1, false},
                                                {I2CEvent::Stop}};
             EXPECT_EQ(t.bus.Slaves().Events(), events);
         }},
        {"absent address is not acknowledged and the bus stays released",
         [](BusRig& t) {
             t.master.Start();
             std::vector<int> r{t.master.Write(0x66)};
             r.push_back(t.master.Read(false)); // nobody drives: all ones
             t.master.Stop();
             return r;
         },
         {0, 0xFF},
         [](BusRig& t) { EXPECT_TRUE(t.master.SdaIn()); }},
        {"EEPROM page write wraps in its page and is busy during the write cycle",
         [](BusRig& t) {
             t.master.Start();
             // block 1, address 0x1E: four bytes, the last two wrap to 0x110 and 0x111
             auto r = WriteAll(t.master, {0xA2, 0x1E, 1, 2, 3, 4});
             // The stop is what commits the page and begins the write cycle, so the address sent
             // next goes unanswered.
             t.master.Stop();
             t.master.Start();
             r.push_back(t.master.Write(0xA2)); // busy: no acknowledge
             t.master.Stop();
             t.Clock().Advance(5'000'000);
             t.master.Start();
             r.push_back(t.master.Write(0xA2));
             // Sets the address back to 0x11E; the two reads then return 1 and 2, the bytes stored
             // before the wrap.
             r.push_back(t.master.Write(0x1E));
             t.master.Start();
             r.push_back(t.master.Write(0xA3));
             r.push_back(t.master.Read(true));
             r.push_back(t.master.Read(false));
             t.master.Stop();
             return r;
         },
         {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 2},
         [](BusRig& t) {
             const auto mem = t.eeprom.Contents();
             EXPECT_EQ(mem[0x110], 3);
             EXPECT_EQ(mem[0x111], 4);
             // The third byte would have landed here had the address run on into the next page.
             EXPECT_EQ(mem[0x120], 0xFF);
             EXPECT_EQ(t.eeprom.PageWrites(), 1u);
         }},
        {"EEPROM write ended by a repeated start stores nothing",
         [](BusRig& t) {
             t.master.Start();
             auto r = WriteAll(t.master, {0xA0, 0x00, 0x77});
             // Without a stop the pending 0x77 is discarded, and the read finds erased memory.
             t.master.Start();
             r.push_back(t.master.Write(0xA1));
             r.push_back(t.master.Read(false));
             t.master.Stop();
             return r;
         },
         {1, 1, 1, 1, 0xFF},
         [](BusRig& t) { EXPECT_EQ(t.eeprom.PageWrites(), 0u); }},
    };
}

TEST(I2CBusModel, TransferTable)
{
    for (const auto& transfer : Transfers()) {
        SCOPED_TRACE(transfer.name);
        // A new rig for each row keeps memory, clock and events from carrying over.
        BusRig fixture;
        EXPECT_EQ(transfer.run(fixture), transfer.expected);
        if (transfer.check)
            transfer.check(fixture);
    }
}

TEST(I2CBusModel, InputBitsFollowTheLinesAndOtherBitsReadBack)
{
    Sim::I2CBusModel bus{kPins};
    // Raises SCL alone; with no slave attached, each input simply follows its own drive bit.
    bus.Write(kPins.word, kOtherBits | 1u << kPins.sclDrive);
    EXPECT_EQ(bus.Read(kPins.word), kOtherBits | 1u << kPins.sclDrive | 1u << kPins.sclIn);
    bus.Write(kPins.word, kOtherBits | 1u << kPins.sdaDrive);
    EXPECT_EQ(bus.Read(kPins.word), kOtherBits | 1u << kPins.sdaDrive | 1u << kPins.sdaIn);
    EXPECT_EQ(bus.Read(kPins.word + 1), 0u);
}

TEST(I2CBusModel, StuckBusyEepromNeverAnswers)
{
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource scoped(clock);
    Sim::I2CBusModel bus{kPins};
    Sim::I2CEepromSlave eeprom;
    bus.Attach(0x50, eeprom);
    BitBanger master(bus);
    eeprom.SetStuckBusy(true);
    // Far beyond the advance that ends a write cycle in the table, so the refusal below does not
    // come from elapsed time.
    clock.Advance(10'000'000'000);
    master.Start();
    EXPECT_FALSE(master.Write(0xA0));
    eeprom.SetStuckBusy(false);
    master.Start();
    EXPECT_TRUE(master.Write(0xA0));
}

TEST(I2CMasterCoreModel, RunsCommandsAgainstSlavesOnlyWhileEnabled)
{
    using Core = Sim::I2CMasterCoreModel;
    Core core;
    Sim::I2CRegisterSlave chip;
    chip.SetRegister(7, 0x3C);
    core.Attach(0x55, chip);
    const Core::Layout l;

    core.Write(l.data, 0xAA);
    core.Write(l.command, Core::StartBit | Core::WriteBit);
    EXPECT_TRUE(core.Slaves().Events().empty()) << "disabled core ran a command";

    core.Write(l.control, Core::CoreEnable);
    // The next two reads of the command word report a transfer in progress, and the third shows
    // the outcome.
    core.SetBusyReads(2);
    core.Write(l.command, Core::StartBit | Core::WriteBit);
    EXPECT_TRUE(core.Read(l.command) & Core::TransferInProgress);
    EXPECT_TRUE(core.Read(l.command) & Core::TransferInProgress);
    const auto status = core.Read(l.command);
    EXPECT_EQ(status & (Core::TransferInProgress | Core::NoAck), 0u);
    // No stop was commanded, so the bus is still held.
    EXPECT_TRUE(status & Core::BusBusy);
    core.SetBusyReads(0);

    // Selects register 7, then turns round with a repeated start to read it. The final command
    // refuses the byte and stops, which frees the bus.
    core.Write(l.data, 7);
    core.Write(l.command, Core::WriteBit);
    core.Write(l.data, 0xAB);
    core.Write(l.command, Core::StartBit | Core::WriteBit);
    core.Write(l.command, Core::ReadBit | Core::NackBit | Core::StopBit);
    EXPECT_EQ(core.Read(l.data), 0x3Cu);
    EXPECT_EQ(core.Read(l.command) & (Core::NoAck | Core::BusBusy), 0u);

    core.Write(l.data, 0x20); // nobody at 0x10
    core.Write(l.command, Core::StartBit | Core::WriteBit);
    EXPECT_TRUE(core.Read(l.command) & Core::NoAck);

    core.SetArbitrationLost(true);
    core.Write(l.command, Core::StartBit | Core::WriteBit);
    EXPECT_TRUE(core.Read(l.command) & Core::ArbitrationLost);

    core.SetTransferStuck(true);
    // No new command is given: the switch alone keeps the status in progress.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(core.Read(l.command) & Core::TransferInProgress);
}

} // namespace
