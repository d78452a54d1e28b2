/*
 * Drives the I2C master core driver against a simulated core and checks both what the driver
 * returns and the register traffic it causes. The fixture attaches two simulated slaves to the
 * model. A test calls the driver, which writes the model's registers through the window's address
 * space, and the model turns those writes into bus commands for the slaves. Results are then read
 * from the slaves' registers, the model's command list, the window's access record and the
 * captured trace lines. A manual clock counts the waits, so timing can be compared exactly.
 */
#include "clocks/I2CMasterCore.h"
#include "sim/buses/I2CMasterCoreModel.h"
#include "sim/buses/I2CSlaves.h"
#include "support/TimeSource.h"
#include "tests/common/ModelWindow.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Core = Sim::I2CMasterCoreModel;
using Command = Core::Command;

const Core::Layout kLayout{4, 5, 6, 7, 8};
const Corvane::I2C_MasterCore::RegisterIndexes kIndexes{4, 5, 6, 7, 8};

// Acknowledges its address for writes only.
class WriteOnlyChip : public Sim::I2CRegisterSlave
{
public:
    bool Select(std::uint8_t address, bool read) override
    {
        return !read && I2CRegisterSlave::Select(address, read);
    }
};

class I2CMasterCoreTest : public ::testing::Test
{
protected:
    I2CMasterCoreTest()
    {
        // The model takes seven-bit addresses while the driver takes the whole address byte: 0xAA
        // >> 1 = 0x55 and 0xAC >> 1 = 0x56.
        model.Attach(0x55, chip);
        model.Attach(0x56, writeOnly);
        // Registers start one above their own index, so a read of 0x20 must give 0x21 and a read
        // from the wrong place shows; index 255 wraps to 0.
        for (int i = 0; i < 256; ++i)
            chip.SetRegister(i, static_cast<std::uint8_t>(i + 1));
    }

    int Count(const std::string& line) const
    {
        const auto bodies = capture.Bodies();
        return static_cast<int>(std::count(bodies.begin(), bodies.end(), line));
    }
    std::vector<std::uint32_t> CommandCodes() const
    {
        std::vector<std::uint32_t> codes;
        for (const auto& c : model.Commands())
            codes.push_back(c.code);
        return codes;
    }

    Corvane::ManualTimeSource clock{0};
    Corvane::ScopedTimeSource scoped{clock};
    // Must be declared before core: members are built in order, and the driver already logs its
    // wait time while it is constructed.
    TestSupport::TraceCapture capture;
    Sim::I2CRegisterSlave chip;
    WriteOnlyChip writeOnly;
    TestSupport::ModelWindow space{16};
    Core& model = space.Attach<Core>(kLayout);
    Corvane::I2C_MasterCore core{space.Space(), kIndexes, 0xAA};
};

TEST_F(I2CMasterCoreTest, ConstructionWritesNothingAndResetProgramsThePrescaler)
{
    EXPECT_TRUE(space.Accesses().empty());
    EXPECT_EQ(Count("I2C_MasterCore Wait Time Us:  [500]"), 1);
    core.Reset();
    EXPECT_EQ(model.Prescale(), 199u);
    EXPECT_EQ(model.Control() & Core::CoreEnable, 0u);

    core.SetI2CFrequency(400000);
    // 100 MHz / (5 × 400 kHz) - 1 = 49, which fits the low byte and leaves the high byte 0. The
    // wait time falls as the rate rises: 500 us at 100 kHz becomes 125 us at 400 kHz.
    EXPECT_EQ(space.Writes(4).back(), 49u);
    EXPECT_EQ(space.Writes(5).back(), 0u);
    EXPECT_EQ(core.WaitTimeUs(), 125);
    EXPECT_EQ(Count("I2C_MasterCore::SetI2CFrequency() Wait Time Us:  [125]"), 1);

    // Zero would divide by zero; above a fifth of the 100 MHz core clock the prescaler would
    // wrap; far below, it would not fit its 16 bits.
    for (const double hz : {0.0, 25e6, 1e9, 100.0, 1e-300, -1e5}) {
        core.SetI2CFrequency(hz);
        EXPECT_EQ(core.WaitTimeUs(), 125) << hz;
        EXPECT_EQ(model.Prescale(), 49u) << hz;
    }
    core.SetI2CFrequency(20e6);
    EXPECT_EQ(model.Prescale(), 0u) << "a fifth of the core clock is the fastest";
}

TEST_F(I2CMasterCoreTest, RegisterWriteAndReadEnableTheCoreOnce)
{
    core.Write(0x10, 0x77);
    EXPECT_EQ(chip.Register(0x10), 0x77);
    EXPECT_EQ(core.Read(0x10), 0x77);
    EXPECT_EQ(core.Read(0x20), 0x21);
    EXPECT_EQ(space.Writes(6), (std::vector<std::uint32_t>{Core::CoreEnable}));
    EXPECT_EQ(model.Commands()[0], (Command{0x90, 0xAA}));
    // The write takes three commands: address, register, and data with STOP. Each read takes four,
    // because the chip is addressed a second time with the read bit set, 0xAB instead of 0xAA.
    EXPECT_EQ(CommandCodes(), (std::vector<std::uint32_t>{0x90, 0x10, 0x50, 0x90, 0x10, 0x90, 0x68,
                                                          0x90, 0x10, 0x90, 0x68}));
    EXPECT_EQ(model.Commands()[5], (Command{0x90, 0xAB}));

    core.Enable(true);
    core.Enable(true);
    EXPECT_EQ(space.Writes(6).size(), 1u);
    core.Enable(false);
    core.Enable(true);
    // Off and on add two writes to the one made by the first transfer; repeating the current state
    // adds none.
    EXPECT_EQ(space.Writes(6).size(), 3u);
}

TEST_F(I2CMasterCoreTest, MissingAcknowledgesAreLoggedAndStopTheTransfer)
{
    core.SetAddressByte(0xA0); // nobody
    core.Write(0x10, 1);
    EXPECT_EQ(Count("I2C_MasterCore::Reg() no ACK 1"), 1);
    // The address step got no answer, so the register and data steps were not sent.
    EXPECT_EQ(CommandCodes(), (std::vector<std::uint32_t>{0x90}));
    EXPECT_EQ(core.Read(0x10), 0);
    EXPECT_EQ(Count("I2C_MasterCore::Reg() no ACK 4"), 1);
    std::vector<std::uint32_t> bytes(3);
    EXPECT_FALSE(core.MultiRegR(0, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(core.MultiRegW(0, {1, 2}));
    EXPECT_EQ(Count("I2C_MasterCore::MultiRegW() no ACK 1"), 1);

    core.SetAddressByte(0xAC); // acknowledges writes, not reads
    EXPECT_EQ(core.Read(0x10), 0);
    EXPECT_EQ(Count("I2C_MasterCore::Reg() no ACK 6"), 1);
    // The failed read above emptied the buffer, and its size is the number of bytes to read, so it
    // has to be filled again.
    bytes.assign(3, 0);
    EXPECT_FALSE(core.MultiRegR(0, bytes));
    EXPECT_EQ(Count("I2C_MasterCore::MultiRegR() no ACK 6"), 1);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(I2CMasterCoreTest, MultiByteTransfers)
{
    model.ClearCommands();
    // An entry is 32 bits wide but goes out as one byte: 0x1AB is sent as 0xAB.
    EXPECT_TRUE(core.MultiRegW(0x30, {0x1AB}));
    EXPECT_EQ(model.Commands().back(), (Command{0x50, 0xAB})) << "one entry goes with STOP";
    EXPECT_TRUE(core.MultiRegW(0x40, {9, 8, 7}));
    EXPECT_EQ(chip.Register(0x42), 7);

    std::vector<std::uint32_t> bytes(3);
    EXPECT_TRUE(core.MultiRegR(0x40, bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint32_t>{9, 8, 7}));
    EXPECT_FALSE(core.MultiRegW(0x40, {}));
    std::vector<std::uint32_t> none;
    EXPECT_FALSE(core.MultiRegR(0x40, none));
}

TEST_F(I2CMasterCoreTest, ReadFailureKeepsTheBytesReadBeforeIt)
{
    struct Case
    {
        int goodBytes;
        std::vector<std::uint32_t> kept;
        std::string line;
    };
    // Five bytes are requested from 0x50, which holds 0x51 upward. The number in brackets is the
    // index of the byte that failed, equal to the count of good bytes before it. The fifth byte
    // has its own message, so four good bytes lead to the Last Byte line.
    const Case cases[] = {
        {0, {}, "I2C_MasterCore::MultiRegR() no ACK 7, Byte [0]"},
        {3, {0x51, 0x52, 0x53}, "I2C_MasterCore::MultiRegR() no ACK 7, Byte [3]"},
        {4, {0x51, 0x52, 0x53, 0x54}, "I2C_MasterCore::MultiRegR() no ACK 7, Last Byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goodBytes);
        model.SetReadFailureAfter(c.goodBytes);
        std::vector<std::uint32_t> bytes(5, 0xEE);
        EXPECT_FALSE(core.MultiRegR(0x50, bytes));
        EXPECT_EQ(bytes, c.kept);
        EXPECT_EQ(Count(c.line), 1);
    }
}

TEST_F(I2CMasterCoreTest, TransferThatNeverEndsIsBoundedAndLogged)
{
    model.SetBusyReads(3);
    EXPECT_EQ(core.Read(0x01), 0x02);
    EXPECT_EQ(Count("I2C_MasterCore TIP retries failed"), 0);
    EXPECT_EQ(clock.WaitedNs(), 4 * 3 * 500'000) << "three pauses for each of four steps";

    model.SetTransferStuck(true);
    space.ClearAccesses();
    const std::int64_t before = clock.WaitedNs();
    core.Write(0x10, 0x99);
    EXPECT_EQ(Count("I2C_MasterCore TIP retries failed"), 1);
    EXPECT_EQ(Count("I2C_MasterCore::Reg() no ACK 1"), 1);
    EXPECT_EQ(space.Reads(8), 11u) << "11 polls of the address step";
    // The first poll has no pause before it, so 11 polls take 10 pauses of 500 us, 5 ms in all.
    EXPECT_EQ(clock.WaitedNs() - before, 10 * 500'000);
    EXPECT_NE(chip.Register(0x10), 0x99) << "a transfer that never ended is not taken as done";
}

} // namespace
