/*
 * Exercises the packet device against a simulated board with a packet interface model: open and
 * close, control word bits, engine start and stop, trace words, plug-ins, raw register access and
 * change of target. The fixture leaves the device closed, so each test chooses when to open it and
 * whether recording starts before or after. Where the order of register writes matters, the whole
 * list of control word writes is compared, so an extra or misplaced write fails. The device's
 * sleeps object lists the waits it asked for. The last test builds the device from a program
 * driver and a simulated system in place of the test device.
 */
#include "tests/common/BoardDouble.h"

#include "device/BoardDeviceDrivers.h"
#include "sim/SimulatedSystem.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using Sim::PacketInterfaceModel;
using Sim::SimulatedBoard;
using StreamingTest::BoardConfig;
using StreamingTest::TestPacketDevice;

namespace {

constexpr std::uint32_t kControl = PacketInterfaceLayout::Control;

struct PacketDeviceTest : ::testing::Test
{
    Sim::DmaMemory dma;
    SimulatedBoard board{BoardConfig("Packet board")};
    PacketInterfaceModel& model = Sim::AttachPacketInterface(board);
    // Declared last, so it is built after the board and its model and destroyed before them.
    TestPacketDevice device;

    // Values written to the control word since recording began.
    std::vector<std::uint32_t> ControlWrites() const
    {
        std::vector<std::uint32_t> writes;
        for (const auto& access : board.Accesses())
            if (access.write && access.region == SimulatedBoard::First && access.index == kControl)
                writes.push_back(access.value);
        return writes;
    }
};

// Plug-in that notes its calls in a shared log.
class NotingPlugin : public IPacketDevicePlugin
{
public:
    NotingPlugin(std::vector<std::string>& log, std::string name) : m_log(log), m_name(name) {}
    void OnOpen() override { m_log.push_back(m_name + " open"); }
    void OnClose() override { m_log.push_back(m_name + " close"); }

private:
    // A reference shared by several plug-ins, which puts their calls in one sequence; the log must
    // exist whenever a plug-in is called.
    std::vector<std::string>& m_log;
    std::string m_name;
};

} // namespace

TEST_F(PacketDeviceTest, ClosedDeviceTouchesNothing)
{
    board.RecordAccesses(true);
    EXPECT_FALSE(device.IsOpen());
    // With no board to ask, the bus questions answer with defaults, 32 bits and 33.3 MHz, and not
    // with zero.
    EXPECT_EQ(device.PciBusWidth(), 32);
    EXPECT_FLOAT_EQ(device.PciBusClockMhz(), 33.3f);
    device.StartPacketEngine();
    device.StopPacketEngine();
    EXPECT_TRUE(board.Accesses().empty());
    EXPECT_EQ(model.Control(), 0u);
}

TEST_F(PacketDeviceTest, OpenEnablesThePacketInterfaceOnce)
{
    // Recording starts before Open here, because the writes made while opening are the ones under
    // test.
    board.RecordAccesses(true);
    device.Open();
    ASSERT_TRUE(device.IsOpen());
    // Bit 1 from construction and bit 3 reach the board with the first writes.
    EXPECT_EQ(model.Control(), 0xAu);
    EXPECT_TRUE(model.InterfaceEnabled());
    const auto writes = ControlWrites();
    // Opening an open device must add no control write, so the list is compared with the copy
    // taken just before.
    device.Open();
    EXPECT_EQ(ControlWrites(), writes);

    EXPECT_EQ(device.PciBusWidth(), 64);
    EXPECT_EQ(device.PciExpressLanes(), 4u);
    EXPECT_TRUE(device.IsPciExpressGen2());
    const std::uint32_t status = device.ReadPciStatus();
    EXPECT_EQ(status, 0x04000001u);
    // ReadPciStatus keeps what it read, so the last status can be asked for again without naming a
    // register.
    EXPECT_EQ(device.LastStatus(), status);

    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.PciSpace().IsNull());
}

TEST(PacketDevice, StatusAndLinkWordsAsTheBoardReportsThem)
{
    Sim::DmaMemory dma;
    SimulatedBoard board(BoardConfig("Gen 1 board"));
    // These choices differ from what the fixture's board reports (4 lanes, 64 bits, Gen2), so
    // matching answers show that the device reads them from the board and does not return
    // constants.
    PacketInterfaceModel::Options options;
    options.lanes = 8;
    options.bus64 = false;
    options.clock66 = true;
    options.gen2 = false;
    Sim::AttachPacketInterface(board, options);
    TestPacketDevice device;
    device.Open();
    EXPECT_EQ(device.PciExpressLanes(), 8u);
    EXPECT_EQ(device.PciBusWidth(), 32);
    EXPECT_FLOAT_EQ(device.PciBusClockMhz(), 66.6f);
    EXPECT_FALSE(device.IsPciExpressGen2());
    const std::uint32_t t = device.PacketTimer1();
    EXPECT_NE(device.PacketTimer1(), t); // live
    // 0xFFFFF is the largest 20-bit value, so nothing above those bits may leak into the timer.
    EXPECT_LE(device.PacketTimer2(), 0xFFFFFu);
}

TEST_F(PacketDeviceTest, PulseResetSetsAndClearsBitZero)
{
    device.Open();
    board.RecordAccesses(true);
    device.PulseReset();
    // The control word is 0xA after opening. Setting bit 0 gives 0xB and clearing it gives 0xA
    // again, with bits 1 and 3 kept throughout.
    EXPECT_EQ(ControlWrites(), (std::vector<std::uint32_t>{0xB, 0xA}));
    EXPECT_EQ(model.ResetPulses(), 1u);
    EXPECT_EQ(device.sleeps.Taken(), (std::vector<int>{10, 10}));
}

TEST_F(PacketDeviceTest, ResetPacketInterfaceCyclesTheEnableAndForgets)
{
    device.Open();
    device.StartPacketEngine();
    device.Trace(5, 1);
    const auto clearsBefore = board.Stats().clears;
    // Forgets any waits from opening and starting, so the three checked below belong to the reset.
    device.sleeps.Clear();
    board.RecordAccesses(true);

    device.ResetPacketInterface();
    // Engine stopped, then bit 3 cleared and set again.
    EXPECT_EQ(ControlWrites(), (std::vector<std::uint32_t>{0xA, 0x2, 0xA}));
    EXPECT_EQ(model.InterfaceResets(), 1u);
    EXPECT_FALSE(model.EngineRunning());
    EXPECT_EQ(device.sleeps.Taken(), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(board.Stats().clears, clearsBefore + 1);
    EXPECT_TRUE(device.TraceWords().empty());
}

TEST_F(PacketDeviceTest, StopWaitsForTheBoardsAcknowledgeOnlyWhenAsked)
{
    // Without waiting, a stop is one write that drops bit 4. With waiting, bit 11 goes up first
    // (0x81A), bit 4 drops (0x80A), and bit 11 drops last (0xA). If the board does not
    // acknowledge, the device gives up after 49 sleeps and still makes the final write, so a
    // silent board cannot hang a stop.
    const struct
    {
        bool waitOnStop, boardAcknowledges;
        std::size_t sleeps;
        std::vector<std::uint32_t> writes;
    } cases[] = {
        {false, true, 0, {0xA}},
        {true, true, 0, {0x81A, 0x80A, 0xA}},
        {true, false, 49, {0x81A, 0x80A, 0xA}},
    };
    device.Open();
    for (const auto& c : cases) {
        device.StartPacketEngine();
        EXPECT_TRUE(model.EngineRunning());
        device.SetWaitOnStop(c.waitOnStop);
        model.SetAcknowledgeStop(c.boardAcknowledges);
        device.sleeps.Clear();
        // Removes earlier accesses from the log, which leaves the writes of the stop alone.
        board.ClearAccesses();
        board.RecordAccesses(true);
        device.StopPacketEngine();
        board.RecordAccesses(false);
        EXPECT_EQ(ControlWrites(), c.writes);
        // This builds c.sleeps entries of 10 each; a count of 0 gives an empty list and so demands
        // that the device did not sleep.
        EXPECT_EQ(device.sleeps.Taken(), std::vector<int>(c.sleeps, 10));
        EXPECT_FALSE(model.EngineRunning());
        EXPECT_EQ(model.Control() & (1u << 11), 0u);
    }
}

TEST_F(PacketDeviceTest, ControlSwitchesChangeTheirOwnBits)
{
    device.Open();
    // The steps build on each other, starting from 0xA. Mode fills bits 6 and 7, so mode 3 adds
    // 0xC0 and gives 0xCA; later, mode 1 must also clear bit 7, which takes 0x6E8 to 0x668. The
    // bit 5 switch is inverted: true leaves the bit clear and false sets it.
    const struct
    {
        const char* name;
        std::function<void()> change;
        std::uint32_t control;
    } steps[] = {
        {"mode 3", [&] { device.SetPciControlMode(3); }, 0xCA},
        {"bit 5 low", [&] { device.SetPciControlBit5Low(true); }, 0xCA},
        {"bit 5 high", [&] { device.SetPciControlBit5Low(false); }, 0xEA},
        {"bit 9", [&] { device.SetPciControlBit9(true); }, 0x2EA},
        {"bit 10", [&] { device.SetPciControlBit10(true); }, 0x6EA},
        {"bit 1 off", [&] { device.SetPciControlBit1(false); }, 0x6E8},
        {"mode 1", [&] { device.SetPciControlMode(1); }, 0x668},
        {"bit 9 off", [&] { device.SetPciControlBit9(false); }, 0x468},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(model.Control(), step.control) << step.name;
    }
    EXPECT_EQ(device.PciControlMode(), 1u);
    EXPECT_FALSE(device.PciControlBit1());
}

TEST_F(PacketDeviceTest, TraceWordsKeepCodeAndLowValueBitsAndRestartWhenFull)
{
    // The code fills the top byte and the value keeps its low 24 bits: 31 is 0x1F and 0x12345678
    // is cut to 0x345678. The device is still closed, so tracing does not need a board.
    device.Trace(31, 0x12345678);
    device.Trace(0xFF, -1);
    EXPECT_EQ(device.TraceWords(), (std::vector<std::uint32_t>{0x1F345678, 0xFFFFFFFF}));

    // Starts at 2 because two words are already held, which brings the list exactly to its limit.
    for (std::size_t i = 2; i < BasicPacketDeviceImpl::kTraceLimit; ++i)
        device.Trace(1, static_cast<std::int32_t>(i));
    EXPECT_EQ(device.TraceWords().size(), BasicPacketDeviceImpl::kTraceLimit);
    // The word that finds the list full empties it first, so this one is left alone at the front.
    device.Trace(2, 7);
    EXPECT_EQ(device.TraceWords(), (std::vector<std::uint32_t>{0x02000007}));

    // Driver debug notes land there as well.
    device.Driver().NotifyDebug(3, 9);
    EXPECT_EQ(device.TraceWords().back(), 0x03000009u);
}

TEST_F(PacketDeviceTest, PluginsRunBoardFirstOnOpenAndLastOnClose)
{
    std::vector<std::string> log;
    // The stream plug-in is set first on purpose: the expected order comes from the places the
    // plug-ins hold, not from the order in which they were set.
    device.SetPlugin(IPacketDevice::kStreamPlugin, std::make_unique<NotingPlugin>(log, "stream"));
    device.SetPlugin(IPacketDevice::kBoardPlugin, std::make_unique<NotingPlugin>(log, "board"));
    StreamingTest::BoardDouble boardObject(device);

    EXPECT_TRUE(boardObject.Open());
    // A second Open returns false and a second Close does nothing, and the log proves that neither
    // runs the plug-ins again.
    EXPECT_FALSE(boardObject.Open());
    boardObject.Close();
    boardObject.Close();
    EXPECT_EQ(log, (std::vector<std::string>{"board open", "stream open", "stream close",
                                             "board close"}));
    EXPECT_FALSE(device.IsOpen());

    // An empty place is skipped.
    log.clear();
    // Passing null empties the place, and the board plug-in must still run on its own.
    device.SetPlugin(IPacketDevice::kStreamPlugin, nullptr);
    boardObject.Open();
    boardObject.Close();
    EXPECT_EQ(log, (std::vector<std::string>{"board open", "board close"}));
}

TEST_F(PacketDeviceTest, BoardAnswersTheStreamsResetAndTrace)
{
    device.Open();
    StreamingTest::BoardDouble boardObject(device);
    // Bit 24 of the value lies above the 24 bits kept, so 0x1000005 arrives as 5 under code 0x1F.
    boardObject.Trace(31, 0x1000005);
    EXPECT_EQ(device.TraceWords(), (std::vector<std::uint32_t>{0x1F000005}));
    boardObject.Reset();
    EXPECT_EQ(model.InterfaceResets(), 1u);
    EXPECT_TRUE(device.TraceWords().empty());
}

TEST_F(PacketDeviceTest, RawAccessorsReachBothRegionsWhileOpen)
{
    device.Open();
    device.PciWrite(0x100, 0x1234);
    EXPECT_EQ(board.Word(SimulatedBoard::First, 0x100), 0x1234u);
    // The last word of the second region, which has 0x100000 bytes and therefore 0x40000 words.
    board.SetWord(SimulatedBoard::Second, 0x3FFFF, 0xBEEF);
    EXPECT_EQ(device.LogicRead(0x3FFFF), 0xBEEFu);
    device.LogicWrite(7, 0x77);
    EXPECT_EQ(board.Word(SimulatedBoard::Second, 7), 0x77u);
    EXPECT_EQ(device.PciRead(0x100), 0x1234u);
}

// The console can hand these any index: outside the region, or while closed, nothing is
// touched, a read gives 0 and a line says why.
TEST_F(PacketDeviceTest, RawAccessorsRefuseIndexesOutsideTheRegion)
{
    {
        TestSupport::TraceCapture capture(5);
        EXPECT_EQ(device.PciRead(0x10), 0u); // closed
        EXPECT_EQ(capture.Bodies().size(), 1u);
    }
    device.Open();
    board.RecordAccesses(true);
    TestSupport::TraceCapture capture(5);
    // Indexes count 32-bit words, so the byte sizes are divided by four: 0x20000 and 0x40000
    // words. Used as indexes, these are the first ones past the end.
    const std::uint32_t pciWords = 0x80000 / 4, logicWords = 0x100000 / 4;
    EXPECT_EQ(device.PciRead(pciWords), 0u);
    device.PciWrite(0xFFFFFFFF, 1);
    EXPECT_EQ(device.LogicRead(logicWords), 0u);
    device.LogicWrite(logicWords + 5, 1);
    EXPECT_TRUE(board.Accesses().empty());
    const auto bodies = capture.Bodies();
    // One line for each refusal, in call order; the check must stop the test if lines are missing,
    // as the entries are indexed below.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_NE(bodies[0].find("PciRead refused"), std::string::npos);
    EXPECT_NE(bodies[1].find("PciWrite refused"), std::string::npos);
    EXPECT_NE(bodies[3].find("LogicWrite refused"), std::string::npos);
}

TEST_F(PacketDeviceTest, ScatterGatherSwitchFollowsTheManager)
{
    // Done while closed: the switch changes the driver's manager and bit 8 of the control word the
    // device holds, without a board.
    device.SetScatterGather(true);
    EXPECT_EQ(device.Driver().BmManagerKind(),
              CorvaneKernel::PacketBusMasterDeviceDriver::ScatterGatherManager);
    EXPECT_TRUE(device.PciControl().TestBit(8));
    device.SetScatterGather(false);
    EXPECT_EQ(device.Driver().BmManagerKind(),
              CorvaneKernel::PacketBusMasterDeviceDriver::StandardManager);
    device.Open();
    // Opening sends the held control word to the board, so bit 8, switched off again above, must
    // be clear there too.
    EXPECT_EQ(model.Control() & 0x100u, 0u);
}

TEST(PacketDevice, SetTargetMovesAnOpenDeviceToTheOtherBoard)
{
    Sim::DmaMemory dma;
    SimulatedBoard first(BoardConfig("First packet board"));
    SimulatedBoard second(BoardConfig("Second packet board"));
    Sim::AttachPacketInterface(first);
    PacketInterfaceModel& secondModel = Sim::AttachPacketInterface(second);
    TestPacketDevice device;
    EXPECT_EQ(device.DeviceCount(), 2);
    device.Open();
    // Changing the target of an open device leaves it open, now on the second board, with no Close
    // or Open by the caller.
    device.SetTarget(1);
    EXPECT_EQ(device.Target(), 1);
    ASSERT_TRUE(device.IsOpen());
    // The new board gets its control word and takes the raw accesses.
    EXPECT_TRUE(secondModel.InterfaceEnabled());
    device.LogicWrite(3, 0x33);
    EXPECT_EQ(second.Word(SimulatedBoard::Second, 3), 0x33u);
    // The same index on the first board stays 0, which shows that the write moved and was not made
    // on both.
    EXPECT_EQ(first.Word(SimulatedBoard::Second, 3), 0u);
}

TEST(PciLogicVersion, FieldsOfTheVersionWord)
{
    // The hex digits all differ, so a wrong shift shows at once. Field0 takes 16 bits, Field16 and
    // Field20 four each and Field24 eight. Field28 takes three bits from bit 28, so 0xD loses bit
    // 31 and reads 0x5.
    std::uint32_t word = 0xDCBA9876;
    AddressingSpace space(&word);
    IUsesPciLogicVersionInfo info;
    // Before Init there is no register to read and the word is 0.
    EXPECT_EQ(info.PciLogicVersionWord(), 0u);
    info.Init(space, 0);
    EXPECT_EQ(info.PciLogicVersionWord(), 0xDCBA9876u);
    EXPECT_EQ(info.PciLogicField0(), 0x9876u);
    EXPECT_EQ(info.PciLogicField16(), 0xAu);
    EXPECT_EQ(info.PciLogicField20(), 0xBu);
    EXPECT_EQ(info.PciLogicField24(), 0xDCu);
    EXPECT_EQ(info.PciLogicField28(), 0x5u);
}

// What a program gets with LUMO_SIM unset: the driven board's own driver finds the board and
// the packet interface answers.
TEST(PacketDevice, OpensTheProgramsSimulatedBoard)
{
    // Of the two entries, only the first has a packet interface, so index 1 answers null.
    Sim::SimulatedSystem system("sorva:1, melk:1");
    ASSERT_NE(system.PacketInterface(0), nullptr);
    EXPECT_EQ(system.PacketInterface(1), nullptr);
    auto driver = std::make_unique<TarvoDeviceDriver>();
    // The size is set before the driver is moved, since the device owns it afterwards and the
    // local pointer is null.
    driver->SetBusMasterSize(0x1000);
    PacketDeviceImpl device(std::move(driver), BasicPacketDeviceImpl::kStandardRegisters);
    device.Open();
    ASSERT_TRUE(device.IsOpen());
    EXPECT_TRUE(system.PacketInterface(0)->InterfaceEnabled());
    EXPECT_TRUE(device.IsPciExpressGen2());
    EXPECT_EQ(device.PciExpressLanes(), 4u);
    device.StartPacketEngine();
    EXPECT_TRUE(system.PacketInterface(0)->EngineRunning());
}
