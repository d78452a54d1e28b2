/*
 * Runs the board drivers against simulated boards and DMA memory, from open to close and through
 * failures in between. An open maps the regions, allocates the bus-master buffers, programs their
 * addresses and sizes into the board and starts the interrupt waiter; a close takes all of this
 * back. The tests check both sides: what the driver reports, and what the board and the DMA memory
 * counted. Spaces bound to a driver follow it, gaining a base at each open and losing it at each
 * close. Later tests cover the abandoned interrupt wait, the choice of target and manager, and the
 * other driver kinds.
 */
#include "device/DeviceDriver.h"
#include "device/BoardDeviceDrivers.h"
#include "device/BusMasterLayout.h"
#include "device/PciInterruptLayout.h"
#include "device/Register.h"
#include "support/OstrelException.h"

#include "tests/common/TraceCapture.h"
#include "tests/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

using namespace CorvaneKernel;
using namespace DeviceTest;
using Corvane::TarvoDeviceDriver;
using Sim::SimulatedBoard;

namespace {

// Uses the IDs the Tarvo driver looks for, so that driver finds the board; the description only
// tells boards apart.
SimulatedBoard::Config TarvoBoard(const std::string& description = "Tarvo-Sorva")
{
    return BoardConfig(description, TarvoDeviceDriver::DeviceId, MakerPciVendorId);
}

class TarvoDriverTest : public ::testing::Test
{
protected:
    // Declared in the fixture, so both outlive the driver that each test creates as a local.
    Sim::DmaMemory dma;
    SimulatedBoard board{TarvoBoard()};
};

// Joins two 32-bit registers into one bus address. The high word is widened before the shift,
// because shifting a 32-bit value by 32 is undefined.
std::uint64_t Bus(const SimulatedBoard& board, std::uint32_t lowIndex, std::uint32_t highIndex)
{
    return (std::uint64_t(board.Word(SimulatedBoard::First, highIndex)) << 32) |
           board.Word(SimulatedBoard::First, lowIndex);
}

} // namespace

TEST_F(TarvoDriverTest, OpenMapsRegionsAllocatesAndProgramsBusMasterRegionsAndStartsTheWaiter)
{
    TarvoDeviceDriver driver;
    // Boards are counted without opening one, while the mapped base stays null until the open.
    EXPECT_EQ(1, driver.DeviceCount());
    EXPECT_EQ(nullptr, driver.MappedBase());
    driver.Open();
    EXPECT_TRUE(driver.IsOpen());
    EXPECT_EQ(board.HostAddress(SimulatedBoard::First), driver.MappedBase());
    EXPECT_EQ(board.HostAddress(SimulatedBoard::Second), driver.SecondRegionBase());
    EXPECT_EQ((std::array<std::uint32_t, 3>{15, 0x19000, 0}), board.InterruptConfig());
    EXPECT_TRUE(driver.Device().InterruptsEnabled());

    // 0x400000 words per region; the default bus addresses put the second above 4 GiB.
    const auto buffers = dma.Buffers();
    ASSERT_EQ(2u, buffers.size());
    // Sizes are set in words and allocated in bytes: 0x400000 * 4 = 0x1000000. The incoming buffer
    // is allocated first.
    EXPECT_EQ(0x1000000u, buffers[0].bytes);
    EXPECT_EQ(0x1000000u, buffers[1].bytes);
    auto& ui = driver.BmManager().UI();
    // One region on each side of the 4 GiB line makes the high address registers matter: one must
    // be zero and the other not.
    EXPECT_LT(ui.IncomingBusAddress(), 1ULL << 32);
    EXPECT_GE(ui.OutgoingBusAddress(), 1ULL << 32);
    EXPECT_EQ(ui.IncomingAddress(), dma.HostAddress(ui.IncomingBusAddress()));
    EXPECT_EQ(ui.OutgoingBusAddress(),
              Bus(board, BusMasterLayout::OutgoingBusLow, BusMasterLayout::OutgoingBusHigh));
    EXPECT_EQ(ui.IncomingBusAddress(),
              Bus(board, BusMasterLayout::IncomingBusLow, BusMasterLayout::IncomingBusHigh));
    EXPECT_EQ(0x400000u, board.Word(SimulatedBoard::First, BusMasterLayout::OutgoingWords));
    EXPECT_EQ(0x400000u, board.Word(SimulatedBoard::First, BusMasterLayout::IncomingWords));
    EXPECT_EQ(0, ui.IncomingOffset(ui.IncomingBusAddress()));
    EXPECT_EQ(0, ui.OutgoingOffset(ui.OutgoingBusAddress()));
    // Offsets count words, so 0x40 bytes into the region are word 0x10.
    EXPECT_EQ(0x10, ui.OutgoingOffset(ui.OutgoingBusAddress() + 0x40));

    driver.Close();
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(driver.Device().InterruptsEnabled());
    EXPECT_TRUE(dma.Buffers().empty());
    EXPECT_EQ(nullptr, driver.MappedBase());
    EXPECT_EQ(nullptr, driver.SecondRegionBase());
    // The manager outlives the close, so this reference is still valid; only its region is gone.
    EXPECT_EQ(nullptr, ui.IncomingAddress());
    EXPECT_EQ(1u, board.Stats().closes);
}

TEST_F(TarvoDriverTest, BoundSpacesReachTheBoardWhileOpenAndLoseTheirBasesAtClose)
{
    TarvoDeviceDriver driver;
    Corvane::AddressingSpace pci, logic;
    // The window starts at word 256 of the logic space, so its register 3 is word 259 of the
    // second region.
    Corvane::WishboneBusSpace window(logic, 256);
    driver.BindSpace(pci, 0);
    driver.BindSpace(logic, 1);
    // Any word of the first region serves.
    constexpr std::uint32_t kWord = 0x100;
    Corvane::Register control(pci, kWord);
    Corvane::Register status(window, 3);
    board.SetWord(SimulatedBoard::Second, 259, 0x600D);

    // A space without a base swallows writes, so registers can be built and used before the driver
    // opens.
    control.Write(1); // closed: dropped
    driver.Open();
    control.Write(0x11);
    EXPECT_EQ(0x11u, board.Word(SimulatedBoard::First, kWord));
    EXPECT_EQ(0x600Du, status.Read());

    driver.Close();
    control.Write(0x22);
    EXPECT_EQ(0u, status.Read());
    // The later write of 0x22 was dropped, so the board still holds the value written while open.
    EXPECT_EQ(0x11u, board.Word(SimulatedBoard::First, kWord));
    // Shows that the calls after the close did not touch memory that was no longer mapped.
    EXPECT_EQ(0u, board.Stats().staleAccesses);

    driver.Open(); // and back again on reopening
    EXPECT_EQ(0x600Du, status.Read());
}

TEST_F(TarvoDriverTest, InterruptWordsReachTheConsumerThroughTheDriver)
{
    TarvoDeviceDriver driver;
    Corvane::AddressingSpace pci;
    driver.BindSpace(pci);
    driver.Open();
    driver.SetAcknowledgeRegister(pci, CorvaneKernel::PciInterruptLayout::Acknowledge);
    // This counter has no lock; it is read only after Close.
    int acks = 0;
    board.OnWrite(SimulatedBoard::First, CorvaneKernel::PciInterruptLayout::Acknowledge,
                  [&](std::uint32_t) { ++acks; });

    board.PostInterrupts({7, 8});
    std::vector<std::uint32_t> words;
    // The words may arrive in more than one batch, so they gather in a vector outside the polled
    // function until both are there.
    ASSERT_TRUE(WaitUntil([&] {
        driver.InterruptEvent().Wait(10);
        while (driver.PendingInterrupts() > 0)
            words.push_back(driver.NextInterrupt());
        return words.size() == 2;
    }));
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), words);
    driver.Close();
    EXPECT_EQ(2, acks);
    // The history survives the close, with the oldest word at index 0.
    EXPECT_EQ(2, driver.HistoryTotal());
    EXPECT_EQ(8u, driver.History()[1]);
}

TEST_F(TarvoDriverTest, FailedResourceRequestFailsTheOpenAndLeavesNothingOpen)
{
    TarvoDeviceDriver driver;
    Corvane::AddressingSpace pci;
    driver.BindSpace(pci);
    // A complete open and close comes first, so that the driver and the space have held bases
    // which a failed open could wrongly leave behind.
    driver.Open();
    driver.Close();

    board.SetFault(SimulatedBoard::Fault::ResourceRequest, true);
    EXPECT_THROW(driver.Open(), Corvane::OstrelException);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(nullptr, driver.MappedBase());
    EXPECT_TRUE(pci.IsNull());
    EXPECT_TRUE(dma.Buffers().empty());
    // The failed attempt may have opened a handle, so the counts are compared with each other and
    // not with a fixed number.
    EXPECT_EQ(board.Stats().opens, board.Stats().closes);
    EXPECT_FALSE(driver.Device().InterruptsEnabled());
}

TEST_F(TarvoDriverTest, FailedOutgoingAllocationFreesTheIncomingRegion)
{
    TarvoDeviceDriver driver;
    // Lets one allocation succeed, so the incoming region exists when the outgoing one fails.
    dma.FailAfter(1);
    try {
        driver.Open();
        FAIL() << "open succeeded";
    } catch (const Corvane::OstrelException& e) {
        EXPECT_STREQ("MD: MemDriver BM allocate failed.", e.what());
    }
    EXPECT_FALSE(driver.IsOpen());
    // Only the successful allocation is counted, and exactly one free answers it.
    EXPECT_EQ(1u, dma.Allocations());
    EXPECT_EQ(1u, dma.Frees());
    EXPECT_EQ(board.Stats().opens, board.Stats().closes);
}

TEST_F(TarvoDriverTest, SizesTakeEffectAtTheNextOpen)
{
    TarvoDeviceDriver driver;
    driver.SetIncomingSize(0x1000);
    driver.SetOutgoingSize(0x2000);
    driver.Open();
    const auto buffers = dma.Buffers();
    ASSERT_EQ(2u, buffers.size());
    // 0x1000 words are 0x4000 bytes; the registers below hold the word counts unchanged.
    EXPECT_EQ(0x4000u, buffers[0].bytes);
    EXPECT_EQ(0x8000u, buffers[1].bytes);
    EXPECT_EQ(0x1000u, board.Word(SimulatedBoard::First, BusMasterLayout::IncomingWords));
    EXPECT_EQ(0x2000u, board.Word(SimulatedBoard::First, BusMasterLayout::OutgoingWords));
}

// A driver that never ends the interrupt wait on its disable request: the close waits a bounded
// time, says so, and closes the handle, which ends the wait; a reopen gets a working waiter.
TEST_F(TarvoDriverTest, CloseGivesUpOnAWaitTheDriverDoesNotEnd)
{
    TarvoDeviceDriver driver;
    TestSupport::TraceCapture capture;
    driver.Open();
    // The wait must already be blocked in the driver, otherwise the close would have nothing to
    // give up on.
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    board.SetFault(SimulatedBoard::Fault::DisableIgnored, true);
    const auto begin = std::chrono::steady_clock::now();
    driver.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, TestSupport::MustComeWithin);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(driver.Device().InterruptsEnabled());
    EXPECT_EQ(board.Stats().opens, board.Stats().closes);
    // Taking the flag also clears it, so the second call returns false.
    EXPECT_TRUE(driver.Device().TakeAbandonedWait());
    EXPECT_FALSE(driver.Device().TakeAbandonedWait());
    // The message is built from the same constant the device waits by, so changing the bound does
    // not break the test.
    EXPECT_EQ(1u,
              CountOf(capture.Bodies(), "The driver did not end the interrupt wait within " +
                                            std::to_string(Osal::OsDevice::InterruptWaitBoundMs) +
                                            " ms; the handle's close ends it"));

    board.SetFault(SimulatedBoard::Fault::DisableIgnored, false);
    driver.Open();
    board.PostInterrupts({5});
    EXPECT_TRUE(WaitUntil([&] {
        driver.InterruptEvent().Wait(10);
        return driver.PendingInterrupts() > 0;
    }));
    driver.Close();
    // A close whose wait ended in time leaves the flag unset.
    EXPECT_FALSE(driver.Device().TakeAbandonedWait());
}

// A driver that ends the wait given up at the close only after the next open: that open starts
// no waiter beside the old one and does not wait for it; its waiter starts on the old one's end
// and takes the words that came meanwhile.
TEST_F(TarvoDriverTest, OpenWhileTheLastWaitHasNotEndedStartsTheWaiterOnceItEnds)
{
    TarvoDeviceDriver driver;
    driver.Open();
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    // With this fault even the closing of the handle does not end the wait, unlike in the test
    // above.
    board.SetFault(SimulatedBoard::Fault::WaitHeld, true);
    driver.Close();
    EXPECT_TRUE(driver.Device().TakeAbandonedWait());
    EXPECT_TRUE(board.WaiterBlocked());

    driver.Open();
    EXPECT_TRUE(driver.Device().WaiterDeferred());
    // Interrupts count as enabled although the new waiter has not started yet.
    EXPECT_TRUE(driver.Device().InterruptsEnabled());
    board.PostInterrupts({5});
    // The word stays with the board: the old waiter is still held and no other one is running to
    // fetch it.
    EXPECT_EQ(driver.PendingInterrupts(), 0);
    // Lets the old wait end, which is what starts the deferred waiter.
    board.SetFault(SimulatedBoard::Fault::WaitHeld, false);
    EXPECT_TRUE(WaitUntil([&] {
        driver.InterruptEvent().Wait(10);
        return driver.PendingInterrupts() > 0;
    }));
    EXPECT_FALSE(driver.Device().WaiterDeferred());
    // The word posted during the gap is delivered, not lost.
    EXPECT_EQ(driver.NextInterrupt(), 5u);
    driver.Close();
    EXPECT_FALSE(driver.Device().TakeAbandonedWait());
    EXPECT_FALSE(driver.Device().InterruptsEnabled());
}

TEST_F(TarvoDriverTest, SecondOpenSendsTheConfigurationAgainAndKeepsOneWaiter)
{
    TarvoDeviceDriver driver;
    TestSupport::TraceCapture capture;
    driver.Open();
    driver.Open();
    // The configuration goes out twice, but the handle is opened once and the trace shows one
    // waiter start.
    EXPECT_EQ(2u, board.Stats().interruptConfigs);
    EXPECT_EQ(1u, board.Stats().opens);
    EXPECT_EQ(1u, CountOf(capture.Bodies(), "enableInterrupt"));
}

TEST_F(TarvoDriverTest, SetTargetReopensOnTheNewBoard)
{
    // Has the same IDs as the fixture's board, so the driver counts both. It is declared before
    // the driver in order to outlive it.
    SimulatedBoard other(TarvoBoard("Second Tarvo"));
    TarvoDeviceDriver driver;
    EXPECT_EQ(2, driver.DeviceCount());
    driver.SetTarget(0); // the current one: nothing happens
    EXPECT_EQ(0u, board.Stats().opens);
    driver.Open();
    // On an open driver a change of target closes the old board and opens the new one within this
    // call.
    driver.SetTarget(1);
    EXPECT_TRUE(driver.IsOpen());
    EXPECT_EQ(1, driver.Target());
    EXPECT_EQ(1u, board.Stats().closes);
    EXPECT_EQ(other.HostAddress(SimulatedBoard::First), driver.MappedBase());
    driver.Close();
    driver.SetTarget(0); // closed: only remembered
    EXPECT_FALSE(driver.IsOpen());
    // Still the single open from before the switch: choosing board 0 again while closed did not
    // open it.
    EXPECT_EQ(1u, board.Stats().opens);
}

TEST_F(TarvoDriverTest, DestroyingAnOpenDriverReleasesEverything)
{
    {
        // The inner scope destroys the driver without a Close, so the destructor has to do the
        // releasing.
        TarvoDeviceDriver driver;
        driver.Open();
    }
    EXPECT_TRUE(dma.Buffers().empty());
    EXPECT_EQ(1u, board.Stats().closes);
    // No thread may still be waiting in the board once the driver is gone.
    EXPECT_FALSE(board.WaiterBlocked());
}

TEST_F(TarvoDriverTest, ManagerKindsAreSwitchedOnlyWhenTheyChange)
{
    TarvoDeviceDriver driver;
    // The address identifies the manager object: asking for the kind already in use must not
    // replace it. It is not used after the real switch below.
    auto* standard = &driver.BmManager();
    driver.UseStandardBmManager();
    EXPECT_EQ(standard, &driver.BmManager());
    driver.UseScatterGatherBmManager();
    EXPECT_EQ(PacketBusMasterDeviceDriver::ScatterGatherManager, driver.BmManagerKind());
    EXPECT_NE(nullptr, dynamic_cast<ScatterGatherPacketBmManager*>(&driver.BmManager()));
    // Without pages and a page size the scatter-gather manager refuses the open.
    EXPECT_THROW(driver.Open(), Corvane::OstrelException);
    EXPECT_FALSE(driver.IsOpen());
}

TEST(DeviceDriver, InterruptHistoryKeepsTheLast1000Words)
{
    // Recording needs neither a board nor an open driver.
    Corvane::Melk_TimingDeviceDriver driver;
    // Starting at 1, word i goes to slot (i - 1) % 1000, so word 1001 overwrites word 1 in slot 0.
    for (std::uint32_t i = 1; i <= 1001; ++i)
        driver.RecordInterrupt(i);
    EXPECT_TRUE(driver.HistoryWrapped());
    // The next word would replace slot 1, which now holds the oldest entry. The total keeps
    // counting past the capacity.
    EXPECT_EQ(1, driver.HistoryNextIndex());
    EXPECT_EQ(1001, driver.HistoryTotal());
    EXPECT_EQ(1001u, driver.History()[0]);
    // The last slot was written just before the wrap and still holds word 1000.
    EXPECT_EQ(1000u, driver.History()[999]);
}

TEST(DeviceDriver, EachDriverKindFindsOnlyItsOwnBoards)
{
    // Three boards of one vendor with different device IDs are present at once, so a driver that
    // ignored the device ID would count too many.
    SimulatedBoard tarvo(TarvoBoard());
    SimulatedBoard melk(BoardConfig("MelkTiming", 0x30, MakerPciVendorId));
    SimulatedBoard harlo(BoardConfig("Harlo Board", 0x71, MakerPciVendorId));
    Corvane::Melk_TimingDeviceDriver melkDriver;
    Corvane::HarloDeviceDriver harloDriver;
    EXPECT_EQ(1, melkDriver.DeviceCount());
    EXPECT_EQ(std::vector<std::string>{"MelkTiming"}, melkDriver.DeviceDescriptions());
    EXPECT_EQ(1, harloDriver.DeviceCount());

    harloDriver.Open();
    EXPECT_EQ(harlo.HostAddress(SimulatedBoard::Second), harloDriver.SecondRegionBase());
    EXPECT_EQ((std::array<std::uint32_t, 3>{1, 0x19000, 0}), harlo.InterruptConfig());
    melkDriver.Open();
    EXPECT_EQ(melk.HostAddress(SimulatedBoard::First), melkDriver.MappedBase());
    EXPECT_EQ((std::array<std::uint32_t, 3>{1, 0x19000, 0}), melk.InterruptConfig());
}

TEST(DeviceDriver, ReportErrorNamesTheBoard)
{
    Corvane::Melk_TimingDeviceDriver driver;
    try {
        driver.ReportError("Lost lock");
        FAIL();
    } catch (const Corvane::OstrelException& e) {
        // The IDs appear in decimal: device 0x30 reads 48. The driver was never opened, so the
        // text does not depend on a board.
        EXPECT_EQ("[" + std::to_string(MakerPciVendorId) + ", 48, 0] Lost lock",
                  std::string(e.what()));
    }
}

TEST(DeviceDriver, DualPortDriverMapsTwoRegionsWithoutInterruptsOrDma)
{
    SimulatedBoard board(BoardConfig("Dual port"));
    DualPortDeviceDriver driver({TestVendor, TestDevice}, 0, 1);
    driver.Open();
    EXPECT_EQ(board.HostAddress(SimulatedBoard::First), driver.MappedBase());
    EXPECT_EQ(board.HostAddress(SimulatedBoard::Second), driver.SecondRegionBase());
    // An open driver of this kind has sent no interrupt configuration and runs no waiter.
    EXPECT_FALSE(driver.Device().InterruptsEnabled());
    EXPECT_EQ(0u, board.Stats().interruptConfigs);
}

TEST(DeviceDriver, SimpleBusMasterDriverAllocatesItsOwnRegions)
{
    Sim::DmaMemory dma;
    SimulatedBoard board(BoardConfig("Ti"));
    TiCpuDeviceDriver driver({TestVendor, TestDevice}, 0x19000, 1);
    // One size in words serves both regions, 0x100 * 4 = 0x400 bytes each; it has to be set before
    // the open that allocates them.
    driver.SetBusMasterSize(0x100);
    driver.Open();
    EXPECT_EQ(2u, dma.Buffers().size());
    EXPECT_EQ(driver.IncomingAddress(), dma.HostAddress(driver.IncomingBusAddress()));
    EXPECT_EQ(0x400u, driver.Region(1).size);
    EXPECT_EQ(board.HostAddress(SimulatedBoard::Second), driver.SecondRegionBase());
    // The two values given to the constructor arrive as the second and third configuration words.
    EXPECT_EQ((std::array<std::uint32_t, 3>{1, 0x19000, 1}), board.InterruptConfig());
    driver.Close();
    EXPECT_TRUE(dma.Buffers().empty());
}
