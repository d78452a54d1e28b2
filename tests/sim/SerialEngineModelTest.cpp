#include "sim/buses/SerialEngineModel.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/buses/I2CSlaves.h"

#include <gtest/gtest.h>

namespace {

using Engine = Sim::SerialEngineModel;

constexpr std::uint32_t kReady = 1u << 30;
constexpr std::uint32_t kValid = 1u << 31;

// A layout as a clock chip's engine has it: status and read data in one word, the command in
// the next, a lock bit beside ready and valid.
Engine::Layout ClockEngineLayout()
{
    Engine::Layout layout;
    layout.statusWord = 0;
    layout.readDataWord = 0;
    layout.commandWord = 1;
    layout.data = {0, 8};
    layout.address = {8, 10};
    layout.readFlag = 23;
    layout.readData = {8, 8};
    layout.readyBit = 30;
    layout.validBit = 31;
    return layout;
}

TEST(SerialEngineModel, WritesAndReadsReachTheChipAndShowWhenReady)
{
    Engine engine(ClockEngineLayout());
    Sim::SerialRegisterChip chip;
    engine.AttachChip(&chip);
    engine.SetExtraStatus([] { return 1u << 4 | kReady; }); // ready is the engine's own
    engine.SetBusyReads(2);

    engine.Write(1, 0x123 << 8 | 0x5A);
    EXPECT_EQ(chip.Register(0x123), 0x5Au);
    EXPECT_EQ(engine.Read(0), 1u << 4);
    EXPECT_EQ(engine.Read(0), 1u << 4);
    EXPECT_EQ(engine.Read(0), (1u << 4) | kReady) << "a write never raises read-data-valid";

    engine.Write(1, 1u << 23 | 0x123 << 8);
    const std::uint32_t busy = engine.Read(0);
    EXPECT_EQ(busy & (kReady | kValid | 0xFF00), 0u) << "data or flags before completion";
    engine.Read(0);
    const std::uint32_t done = engine.Read(0);
    EXPECT_EQ(done & (kReady | kValid), kReady | kValid);
    EXPECT_EQ((done >> 8) & 0xFF, 0x5Au);
    EXPECT_EQ(engine.Read(1), 1u << 23 | 0x123 << 8) << "the command word reads back";

    const std::vector<Sim::SerialRegisterChip::Access> accesses{{true, 0x123, 0x5A},
                                                                {false, 0x123, 0x5A}};
    EXPECT_EQ(chip.Accesses(), accesses);
    EXPECT_EQ(engine.Commands().size(), 2u);
}

// Under the switch, a command stored while ready is down is lost whole and counted; one stored
// once ready is up again goes through. Without it, a busy engine takes every command.
TEST(SerialEngineModel, CommandFedWhileBusyIsDroppedUnderTheSwitch)
{
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropping" : "taking");
        Engine engine; // command at 0, ready at bit 30 of word 1
        Sim::SerialRegisterChip chip;
        engine.AttachChip(&chip);
        engine.SetBusyReads(1);
        engine.Faults().DropWhileBusy(drop);

        engine.Write(0, 1u << 16 | 0x11);
        engine.Write(0, 2u << 16 | 0x22); // no status read between: still busy
        EXPECT_EQ(chip.Register(2), drop ? 0u : 0x22u);
        EXPECT_EQ(engine.Read(0), drop ? 1u << 16 | 0x11 : 2u << 16 | 0x22)
            << "a dropped command leaves the command word";
        EXPECT_EQ(engine.Faults().Dropped(), drop ? 1u : 0u);
        EXPECT_EQ(engine.Faults().Writes(), drop ? 1u : 2u) << "a dropped word is no transfer";

        EXPECT_EQ(engine.Read(1) & kReady, 0u);
        EXPECT_EQ(engine.Read(1) & kReady, kReady);
        EXPECT_TRUE(engine.Feed(3u << 16 | 0x33));
        EXPECT_EQ(chip.Register(3), 0x33u);

        engine.SetNeverReady(true);
        EXPECT_EQ(engine.Feed(4u << 16 | 0x44), !drop);
        EXPECT_EQ(chip.Register(4), drop ? 0u : 0x44u);
    }
}

// A write that timed out is a command of the engine's but never reached the chip: the record
// of delivered writes, which sweeps compare in order, leaves it out.
TEST(SerialEngineModel, AWriteThatTimedOutIsNoDeliveredWrite)
{
    Engine engine(ClockEngineLayout());
    Sim::SerialRegisterChip chip;
    engine.AttachChip(&chip);
    engine.Faults().FailWrite(2, Sim::BusFault::Timeout);
    for (const std::uint32_t word :
         {0x001u << 8 | 0x11, 0x002u << 8 | 0x22, 1u << 23 | 0x001 << 8, 0x003u << 8 | 0x33})
        engine.Write(1, word);
    EXPECT_EQ(chip.Register(2), 0u);
    EXPECT_EQ(engine.Commands().size(), 4u);
    EXPECT_EQ(engine.Delivered(),
              (std::vector<std::uint32_t>{0x001u << 8 | 0x11, 0x003u << 8 | 0x33}))
        << "only writes, and only those the chip took";
}

TEST(SerialEngineModel, NeverReadyFaultKeepsFlagsDownAndOldData)
{
    Engine engine; // ready at 30, read data at bits 0-15 of the status word
    Sim::SerialRegisterChip chip;
    chip.SetRegister(3, 0xBEEF);
    engine.AttachChip(&chip);
    EXPECT_TRUE(engine.Read(1) & kReady) << "an idle engine is ready";

    engine.SetNeverReady(true);
    engine.Write(0, 1u << 28 | 3u << 16);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(engine.Read(1), 0u);
    engine.SetNeverReady(false);
    EXPECT_EQ(engine.Read(1), kReady | 0xBEEF);
}

TEST(SerialEngineModel, ExchangeModeReturnsThePreviousReplyAndTakesTheNewWord)
{
    Engine::Layout layout;
    layout.address = {};
    layout.readFlag = -1;
    layout.exchange = true;
    layout.readData = {0, 24};
    Engine engine(layout);

    // A converter: each load answers the result of the setting loaded before.
    struct Converter : Sim::ISerialChip
    {
        std::uint32_t setting = 0;
        void WriteRegister(std::uint32_t, std::uint32_t data) override { setting = data; }
        std::uint32_t ReadRegister(std::uint32_t) override { return setting * 0x10 + 1; }
    } converter;
    engine.AttachChip(&converter);

    engine.Write(0, 0xB000);
    EXPECT_EQ(engine.Read(1) & 0xFFFFFF, 1u);
    engine.Write(0, 0xB000);
    EXPECT_EQ(engine.Read(1) & 0xFFFFFF, 0xB0001u);
}

} // namespace

TEST(SerialEngineModel, BusHistoriesKeepOnlyTheMostRecentEvents)
{
    // A board that streams for hours sends its clock chips thousands of commands; the test
    // record must not grow with them.
    constexpr std::size_t capacity = Sim::RecentHistory<std::uint32_t>::DefaultCapacity;
    constexpr std::uint32_t total = capacity * 3 + 7;
    Engine engine(ClockEngineLayout());
    Sim::SerialRegisterChip chip;
    engine.AttachChip(&chip);
    Sim::I2CMasterCoreModel core;
    Sim::I2CRegisterSlave slave;
    core.Attach(0x55, slave);
    const Sim::I2CMasterCoreModel::Layout l;
    core.Write(l.control, Sim::I2CMasterCoreModel::CoreEnable);
    for (std::uint32_t i = 0; i < total; ++i) {
        engine.Write(1, (i & 0x3FF) << 8 | (i & 0xFF));
        core.Write(l.data, 0xAA);
        core.Write(l.command, Sim::I2CMasterCoreModel::StartBit |
                                  Sim::I2CMasterCoreModel::WriteBit |
                                  Sim::I2CMasterCoreModel::StopBit);
    }
    const auto commands = engine.Commands();
    ASSERT_EQ(commands.size(), capacity);
    EXPECT_EQ(commands.back(), ((total - 1) & 0x3FF) << 8 | ((total - 1) & 0xFF));
    EXPECT_EQ(commands.front(), ((total - capacity) & 0x3FF) << 8 | ((total - capacity) & 0xFF));
    const auto accesses = chip.Accesses();
    ASSERT_EQ(accesses.size(), capacity);
    EXPECT_EQ(accesses.back().address, (total - 1) & 0x3FF);
    EXPECT_EQ(core.Commands().size(), capacity);
    const auto events = core.Slaves().Events();
    ASSERT_EQ(events.size(), capacity);
    EXPECT_EQ(events.back().kind, Sim::I2CEvent::Stop);
}
