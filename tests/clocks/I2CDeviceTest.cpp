/*
 * Drives the I2C master bit by bit against simulated slaves and checks both what the slaves stored
 * and the events they saw. A device toggles RegisterPins, which reach a bus model through its
 * register window, and the model passes the traffic to the attached chips. Time comes from a
 * manual clock, so write cycles and timeouts pass without real waiting. Events pile up across
 * transfers, so a test clears them before comparing a later one.
 */
#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/buses/I2CSlaves.h"
#include "support/TimeSource.h"
#include "tests/clocks/I2CRig.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Sim::I2CEvent;

namespace {

const Sim::I2CBusModel::Pins kPins{2, 0, 1, 4, 5};

using TestSupport::RegisterPins;

// A bit-banged bus with a register chip at 0x55, a 24C16 at 0x50-0x57 and a 24C32-style
// EEPROM (two address bytes, 32-byte pages) at 0x50 of a second bus, on a test clock.
class I2CDeviceTest : public ::testing::Test
{
protected:
    I2CDeviceTest()
    {
        for (std::uint8_t block = 0; block < 8; ++block)
            bus.Attach(0x50 | block, eeprom);
        // The loop above already claimed 0x55 for the EEPROM; attaching the chip afterwards gives
        // it that address, which the tests reach as address byte 0xAA, 0x55 shifted left by one.
        bus.Attach(0x55, chip);
        wideBus.Attach(0x50, wideEeprom);
        // Each register gets a different value, so a read from the wrong one shows; an untouched
        // 0x11 reads 0x4B.
        for (int i = 0; i < 256; ++i)
            chip.SetRegister(i, static_cast<std::uint8_t>(i ^ 0x5A));
    }

    std::vector<I2CEvent> Events() { return bus.Slaves().Events(); }

    Corvane::ManualTimeSource clock{100};
    Corvane::ScopedTimeSource scoped{clock};
    Sim::I2CRegisterSlave chip;
    Sim::I2CEepromSlave eeprom;
    Sim::I2CEepromSlave wideEeprom{{8192, 32, 2, 5'000'000}};
    TestSupport::ModelWindow space{8};
    TestSupport::ModelWindow wideSpace{8};
    Sim::I2CBusModel& bus = space.Attach<Sim::I2CBusModel>(kPins);
    Sim::I2CBusModel& wideBus = wideSpace.Attach<Sim::I2CBusModel>(kPins);
    RegisterPins pins{space.Space(), kPins};
    RegisterPins widePins{wideSpace.Space(), kPins};
};

TEST_F(I2CDeviceTest, RegisterTransfers)
{
    Corvane::I2CDevice device(&pins, 0xAA);
    device.SetFinalNack(true);

    EXPECT_TRUE(device.WriteRegister(0x10, 0xC3));
    EXPECT_EQ(chip.Register(0x10), 0xC3);
    EXPECT_EQ(device.ReadRegister(0x10), 0xC3);
    EXPECT_EQ(device.Read(0x11), 0x11 ^ 0x5A);

    // Registers hold one byte, so these come back as 1, 2 and 3. The fourth register read below
    // isn't written and still holds its seed, 0x79.
    const std::vector<std::uint32_t> values{0x101, 0x202, 0x303};
    EXPECT_TRUE(device.WriteRegisters(0x20, values));
    std::vector<std::uint32_t> back(4, 0xDEAD);
    bus.Slaves().ClearEvents();
    EXPECT_TRUE(device.ReadRegisters(0x20, back));
    EXPECT_EQ(back, (std::vector<std::uint32_t>{1, 2, 3, 0x23 ^ 0x5A}));
    // The register number goes out in a write, then a repeated start turns the bus round with
    // 0xAB. The last byte is not acknowledged, which tells the slave to stop sending.
    const std::vector<I2CEvent> read{{I2CEvent::Start},
                                     {I2CEvent::Address, 0xAA, true},
                                     {I2CEvent::Write, 0x20, true},
                                     {I2CEvent::RepeatedStart},
                                     {I2CEvent::Address, 0xAB, true},
                                     {I2CEvent::Read, 1, true},
                                     {I2CEvent::Read, 2, true},
                                     {I2CEvent::Read, 3, true},
                                     {I2CEvent::Read, 0x23 ^ 0x5A, false},
                                     {I2CEvent::Stop}};
    EXPECT_EQ(Events(), read);
}

TEST_F(I2CDeviceTest, MissingSlaveFailsWritesButStillStops)
{
    Corvane::I2CDevice device(&pins, 0x66);
    EXPECT_FALSE(device.WriteRegister(0x10, 0xC3));
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events().front(), (I2CEvent{I2CEvent::Start}));
    EXPECT_EQ(Events()[1], (I2CEvent{I2CEvent::Address, 0x66, false}));
    EXPECT_EQ(Events().back(), (I2CEvent{I2CEvent::Stop}));

    bus.Slaves().ClearEvents();
    EXPECT_EQ(device.ReadRegister(0x10), 0xFF) << "the released line reads as ones";
    EXPECT_EQ(Events().back(), (I2CEvent{I2CEvent::Stop}));
    std::vector<std::uint32_t> values(2);
    // A single read can't report a missing slave, as 0xFF is also a valid value; the block calls
    // return false.
    EXPECT_FALSE(device.ReadRegisters(0x10, values));
    EXPECT_FALSE(device.WriteRegisters(0x10, values));
}

TEST_F(I2CDeviceTest, ReadRegistersOfNothingTouchesNoPin)
{
    Corvane::I2CDevice device(&pins, 0xAA);
    // Cleared after the device is built, so that an access found below can only come from the
    // empty read.
    space.ClearAccesses();
    EXPECT_FALSE(device.ReadRegisters(0, std::span<std::uint32_t>()));
    EXPECT_TRUE(space.Accesses().empty());
}

TEST_F(I2CDeviceTest, EepromBytesWithLsbFirstAndDeviceCodes)
{
    Corvane::I2CDevice device(&pins, Corvane::I2CDevice::DeviceCodeTag{}, 0xA, false, true);
    EXPECT_EQ(device.AddressByte(), 0xA0);
    // 0x1F3 is offset 0xF3 in 256-byte block 1, at slave address 0x51. 0x83 is 10000011, which
    // reversed is 11000001, or 0xC1.
    device.WriteEepromByte(0x1F3, 0x83); // block 1, LSB first on the wire
    EXPECT_EQ(eeprom.Contents()[0x1F3], 0xC1);
    EXPECT_EQ(eeprom.Busy(), true);
    EXPECT_EQ(device.ReadEepromByte(0x1F3), 0) << "a busy EEPROM does not answer";
    clock.Advance(5'000'000);
    EXPECT_EQ(device.ReadEepromByte(0x1F3), 0x83);
    EXPECT_EQ(device.ReadCurrentEepromByte(0), 0xFF) << "the address ran on to 0x1F4";

    device.SetDeviceCode(0x3); // nothing answers code 3
    EXPECT_EQ(device.ReadEepromByteFrom(0x3, 0x10), 0);
    EXPECT_EQ(device.AddressByte(), 0x30);
    // The device code is the upper four bits of the address byte: 0xA2 gives 0xA, as code 3 gave
    // 0x30.
    device.SetAddressByte(0xA2);
    EXPECT_EQ(device.DeviceCode(), 0xA);
}

TEST_F(I2CDeviceTest, WordsAreSplitAtPageBoundariesAndPolledThroughTheWriteCycle)
{
    Corvane::I2CDevice device(&pins, 0xA0, true, false);
    device.SetFinalNack(true);
    const std::vector<std::uint32_t> words{0x11223344, 0x55667788, 0x99AABBCC,
                                           0xDDEEFF00, 0x01020304, 0x05060708};
    const std::int64_t before = clock.Peek();
    // Word 2 starts at byte 8 of a 16-byte page, so two words fill that page and the other four
    // need a second one.
    ASSERT_TRUE(device.WriteWords(2, words));
    EXPECT_EQ(eeprom.PageWrites(), 2u) << "2 words at 2-3, then 4 at 4-7";
    EXPECT_GE(clock.Peek() - before, 5'000'000) << "the second page waited for the first";
    const auto mem = eeprom.Contents();
    EXPECT_EQ((std::vector<int>{mem[8], mem[9], mem[10], mem[11]}),
              (std::vector<int>{0x11, 0x22, 0x33, 0x44}))
        << "swapped words go out most significant byte first";

    std::vector<std::uint32_t> back(6);
    ASSERT_TRUE(device.ReadWords(2, back));
    EXPECT_EQ(back, words);

    EXPECT_TRUE(device.WriteFullPage(8, words));
    EXPECT_EQ(eeprom.PageWrites(), 3u);
    // Writing nothing succeeds without a page write, whereas ReadRegisters of nothing returns
    // false.
    EXPECT_TRUE(device.WriteWords(0, {}));
    EXPECT_EQ(eeprom.PageWrites(), 3u);
}

TEST_F(I2CDeviceTest, ReadWordsWithoutFinalNackGivesNoNinthClock)
{
    // Counts the clocks of a one-word read. With the final NACK off, the last byte gets its eight
    // data clocks and no acknowledge clock, so the total is one lower; either way the slave sends
    // four bytes and sees a STOP.
    const auto clocksOfRead = [&](bool finalNack) {
        Corvane::I2CDevice device(&pins, 0xA0);
        device.SetFinalNack(finalNack);
        std::vector<std::uint32_t> words(1);
        bus.ClearBits();
        bus.Slaves().ClearEvents();
        bus.RecordBits(true);
        EXPECT_TRUE(device.ReadWords(0, words));
        bus.RecordBits(false);
        const auto events = Events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const I2CEvent& e) { return e.kind == I2CEvent::Read; }),
                  4)
            << "the master asked for a fifth byte";
        EXPECT_EQ(events.back(), (I2CEvent{I2CEvent::Stop}));
        return bus.SampledBits().size();
    };
    EXPECT_EQ(clocksOfRead(true), clocksOfRead(false) + 1);
}

TEST_F(I2CDeviceTest, StuckBusyEepromGivesUpAfterOneSecond)
{
    Corvane::I2CDevice device(&pins, 0xA0);
    eeprom.SetStuckBusy(true);
    const std::int64_t before = clock.Peek();
    EXPECT_FALSE(device.PollAcknowledge(0));
    const std::int64_t waited = clock.Peek() - before;
    EXPECT_GE(waited, 1'000'000'000);
    EXPECT_LT(waited, 1'010'000'000);
    std::vector<std::uint32_t> words(2);
    EXPECT_FALSE(device.WriteWords(0, words));
    EXPECT_FALSE(device.ReadWords(0, words));
    EXPECT_NE(Events().back(), (I2CEvent{I2CEvent::Stop})) << "failed polls send no STOP";
}

TEST_F(I2CDeviceTest, SixteenBitAddressesAndThirtyTwoBytePages)
{
    Corvane::I2CDevice16 device(&widePins, 0xA0);
    EXPECT_TRUE(device.FinalNack());
    EXPECT_EQ(device.PageWords(), 8);
    std::vector<std::uint32_t> words(10);
    // All four bytes of a word are equal, so byte order plays no part; the first word is 1 in each
    // byte.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = 0x01010101u * static_cast<std::uint32_t>(i + 1);
    // 0x1010 lies 16 bytes into a 32-byte page, which leaves room for four words; the other six
    // fit in the next page.
    ASSERT_TRUE(device.WriteWords(0x404, words)); // byte 0x1010: 4 words, then 6
    EXPECT_EQ(wideEeprom.PageWrites(), 2u);
    EXPECT_EQ(wideEeprom.Contents()[0x1010], 1);
    std::vector<std::uint32_t> back(10);
    ASSERT_TRUE(device.ReadWords(0x404, back));
    EXPECT_EQ(back, words);

    wideBus.Slaves().ClearEvents();
    EXPECT_TRUE(device.WriteRegister(0x1234, 0x56));
    const auto events = wideBus.Slaves().Events();
    ASSERT_GE(events.size(), 4u);
    // Events 0 and 1 are the START and the address byte; the 16-bit register number follows, high
    // byte first.
    EXPECT_EQ(events[2], (I2CEvent{I2CEvent::Write, 0x12, true}));
    EXPECT_EQ(events[3], (I2CEvent{I2CEvent::Write, 0x34, true}));
}

TEST_F(I2CDeviceTest, NineBitFramesGoOutWithoutStart)
{
    Corvane::I2CDevice device(&pins, 0xAA);
    bus.RecordBits(true);
    device.WriteBitAndByte(1, 0xA5);
    device.WriteBitAndByte(0, 0x3C);
    // Each frame is the lone bit and then the byte, most significant bit first: 1 with 10100101,
    // then 0 with 00111100. No acknowledge clock comes between.
    const std::vector<bool> bits{1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(bus.SampledBits(), bits);
}

TEST_F(I2CDeviceTest, AssignmentKeepsPinsAndPageSize)
{
    Corvane::I2CDevice16 wide(&widePins, 0xA4, true, true);
    Corvane::I2CDevice narrow(&pins, 0xAA);
    // Assignment takes over the address and flags but leaves narrow on its own pins; the copy
    // below takes the pins too. Neither carries over the 32-byte page of I2CDevice16, as both
    // targets are plain I2CDevice objects with 16.
    narrow = wide;
    EXPECT_EQ(narrow.Pins(), &pins);
    EXPECT_EQ(narrow.PageSize(), 16);
    EXPECT_EQ(narrow.AddressByte(), 0xA4);
    EXPECT_EQ(narrow.DeviceCode(), 0xA);
    EXPECT_TRUE(narrow.Swap() && narrow.LsbFirst() && narrow.FinalNack());

    const Corvane::I2CDevice copy(wide);
    EXPECT_EQ(copy.Pins(), &widePins);
    EXPECT_EQ(copy.PageSize(), 16);
}

TEST(I2CDeviceClockStretch, WaitForAStuckClockIsBoundedAndLogged)
{
    struct StuckClock : Corvane::I2CDeviceIntf
    {
        void SetScl(bool) override {}
        bool Scl() override { return false; }
        void SetSda(bool) override {}
        bool Sda() override { return true; }
    } pins;
    Corvane::ManualTimeSource clock(0);
    Corvane::ScopedTimeSource scoped(clock);
    TestSupport::TraceCapture capture;
    Corvane::I2CDevice device(&pins, 0xAA);
    device.SetClockStretching(true);
    device.Start();
    // The total of 1'012'000 ns has room for one full 1 ms wait, so Start gives up on the clock
    // once and still goes through its delays.
    EXPECT_EQ(clock.WaitedNs(), 1'000'000 + 4 * 3'000);
    const auto bodies = capture.Bodies();
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "I2CDevice clock stretch timeout (>1ms)"),
              1);
}

} // namespace
