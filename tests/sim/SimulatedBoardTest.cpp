/*
 * Drives a simulated board through the device-control requests a driver would send and checks the
 * answers against what the board object itself reports. Requests go in through an open handle,
 * while faults, interrupt words and counters are set or read on the board. Asking for the
 * resources is also what maps the two regions, so tests that need a mapping make that request
 * first. Waits block their caller, so the blocking ones run on a second thread, and the tests poll
 * until the waiter is in place before they release it.
 */
#include "sim/SimulatedBoard.h"

#include "device/DriverRecords.h"
#include "platform/Mmio.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace CorvaneKernel::Osal;
using Platform::DeviceControl;
using Sim::SimulatedBoard;
using TestSupport::WaitUntil;

namespace {

// Boards built from this share one PCI identity and are told apart by path. The second region's
// bus address lies above 4 GB: cut to 32 bits it would come back as 0xD0000000, the first region's
// address, and fail the comparison.
SimulatedBoard::Config TestConfig()
{
    SimulatedBoard::Config config;
    config.pci = {0x1234, 0x77};
    config.description = "Test board";
    config.firstRegionBus = 0xD0000000;
    config.secondRegionBus = 0x2D0000000ULL;
    return config;
}

class SimulatedBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::uint32_t error = 0;
        handle = Platform::OpenDevice(board.Path(), error);
        ASSERT_NE(Platform::InvalidDeviceHandle, handle);
    }
    void TearDown() override { Platform::CloseDevice(handle); }

    // The checks here are not fatal, so after a failed request the caller still gets the record,
    // which starts zeroed. Tests also call this for its effect alone, the mapping of both regions.
    BoardResources Resources()
    {
        BoardResources r{};
        auto result = DeviceControl(handle, IoctlBoardResources, nullptr, 0, &r, sizeof r);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(sizeof r, result.bytes);
        return r;
    }

    // One record serves as input and output. Each call takes words off the board's queue, so two
    // calls in a row return consecutive parts of the backlog.
    InterruptWords ReadWords()
    {
        InterruptWords words{};
        DeviceControl(handle, IoctlReadInterruptWords, &words, sizeof words, &words, sizeof words);
        return words;
    }

    SimulatedBoard board{TestConfig()};
    Platform::DeviceHandle handle = Platform::InvalidDeviceHandle;
};

} // namespace

TEST_F(SimulatedBoardTest, ResourcesDescribeBothRegionsAndTheirStoresReachTheBoard)
{
    const BoardResources r = Resources();
    EXPECT_EQ(0xD0000000u, r.region[0].busAddress);
    EXPECT_EQ(0x2D0000000u, r.region[1].busAddress);
    EXPECT_EQ(0x80000u, r.region[0].length);
    EXPECT_EQ(0x100000u, r.region[1].length);
    EXPECT_TRUE(board.Mapped(SimulatedBoard::First));

    // The pointers step in 32-bit words, so the offsets below are word indexes: 0x100000 bytes
    // make 0x40000 words, and 0x3FFFF is the last one of the second region.
    auto* first = reinterpret_cast<std::uint32_t*>(r.region[0].mappedAddress);
    auto* second = reinterpret_cast<std::uint32_t*>(r.region[1].mappedAddress);
    std::vector<std::uint32_t> seen;
    // The hook sees each store in order, and the store still reaches the board's memory:
    // afterwards the word holds 8, the later of the two.
    board.OnWrite(SimulatedBoard::First, 0x15400, [&](std::uint32_t v) { seen.push_back(v); });
    std::uint32_t status = 0;
    board.OnRead(SimulatedBoard::Second, 3, [&] { return ++status; });
    // The log starts here: three stores take entries 0 to 2, and two loads take entries 3 and 4.
    board.RecordAccesses(true);

    Platform::Mmio::Write32(first + 0x15400, 7);
    Platform::Mmio::Write32(first + 0x15400, 8);
    Platform::Mmio::Write32(second + 0x3FFFF, 0xFEED);
    EXPECT_EQ(1u, Platform::Mmio::Read32(second + 3));
    EXPECT_EQ(2u, Platform::Mmio::Read32(second + 3));

    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), seen);
    EXPECT_EQ(8u, board.Word(SimulatedBoard::First, 0x15400));
    EXPECT_EQ(0xFEEDu, board.Word(SimulatedBoard::Second, 0x3FFFF));
    const auto accesses = board.Accesses();
    ASSERT_EQ(5u, accesses.size());
    EXPECT_EQ(SimulatedBoard::Second, accesses[2].region);
    EXPECT_EQ(0x3FFFFu, accesses[2].index);
    EXPECT_TRUE(accesses[2].write);
    EXPECT_FALSE(accesses[4].write);
    EXPECT_EQ(2u, accesses[4].value);
    EXPECT_EQ(0u, board.Stats().staleAccesses);
}

TEST_F(SimulatedBoardTest, AccessesAfterTheMappingConnectionClosedCountAsStale)
{
    auto* first = reinterpret_cast<std::uint32_t*>(Resources().region[0].mappedAddress);
    Platform::Mmio::Write32(first, 1);
    // The pointer outlives the mapping. The store of 1 came before the close and is not counted;
    // the store and the load after it make the 2 stale accesses.
    Platform::CloseDevice(handle);
    EXPECT_FALSE(board.Mapped(SimulatedBoard::First));
    EXPECT_FALSE(board.Mapped(SimulatedBoard::Second));
    Platform::Mmio::Write32(first, 2);
    Platform::Mmio::Read32(first);
    EXPECT_EQ(2u, board.Stats().staleAccesses);
}

TEST_F(SimulatedBoardTest, ResourceFaultFailsAndLeavesTheAnswerUntouched)
{
    board.SetFault(SimulatedBoard::Fault::ResourceRequest, true);
    BoardResources r;
    std::memset(&r, 0xAB, sizeof r);
    const auto result = DeviceControl(handle, IoctlBoardResources, nullptr, 0, &r, sizeof r);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(0xABABABABABABABABu, r.region[0].mappedAddress);
    EXPECT_FALSE(board.Mapped(SimulatedBoard::First));
}

TEST_F(SimulatedBoardTest, WaitBlocksUntilAWordIsPostedAndReadsReturnAtMost128Words)
{
    auto wait = std::async(std::launch::async, [&] {
        return DeviceControl(handle, IoctlWaitInterrupt, nullptr, 0, nullptr, 0).ok;
    });
    // Without this, the words could be posted before the wait begins, and the test would show
    // nothing about blocking.
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    EXPECT_EQ(std::future_status::timeout, wait.wait_for(std::chrono::milliseconds(20)));

    // 200 words from 0x1000 to 0x10C7: the first read takes 128, up to 0x107F, the second the
    // other 72, and a third finds none and returns a count of 0 without blocking.
    std::vector<std::uint32_t> posted(200);
    for (std::uint32_t i = 0; i < posted.size(); ++i)
        posted[i] = 0x1000 + i;
    board.PostInterrupts(posted);
    EXPECT_TRUE(wait.get());

    InterruptWords words = ReadWords();
    ASSERT_EQ(128u, words.count);
    EXPECT_EQ(0x1000u, words.words[0]);
    EXPECT_EQ(0x107Fu, words.words[127]);
    words = ReadWords();
    ASSERT_EQ(72u, words.count);
    EXPECT_EQ(0x10C7u, words.words[71]);
    EXPECT_EQ(0u, ReadWords().count);
}

TEST_F(SimulatedBoardTest, DisableReleasesABlockedWaitAndIsLatchedWhenItComesFirst)
{
    auto wait = std::async(std::launch::async, [&] {
        return DeviceControl(handle, IoctlWaitInterrupt, nullptr, 0, nullptr, 0).ok;
    });
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    DeviceControl(handle, IoctlDisableInterrupts, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(wait.get());

    // A disable before the wait releases it at once, and only once.
    DeviceControl(handle, IoctlDisableInterrupts, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(DeviceControl(handle, IoctlWaitInterrupt, nullptr, 0, nullptr, 0).ok);
    // The wait above has used up the latched disable, so this one has to block until a word
    // arrives.
    auto second = std::async(std::launch::async, [&] {
        return DeviceControl(handle, IoctlWaitInterrupt, nullptr, 0, nullptr, 0).ok;
    });
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    board.PostInterrupt(1);
    EXPECT_TRUE(second.get());
}

// Each handle's disable releases its own waiter only: a waiter on another handle of the board,
// or on another board, neither takes it nor is released by it, and a board's words reach only
// the waiters of that board.
TEST_F(SimulatedBoardTest, DisablesAndWordsStayWithTheirHandleAndBoard)
{
    SimulatedBoard other(TestConfig());
    std::uint32_t error = 0;
    auto second = Platform::OpenDevice(board.Path(), error);
    auto elsewhere = Platform::OpenDevice(other.Path(), error);
    ASSERT_NE(Platform::InvalidDeviceHandle, second);
    ASSERT_NE(Platform::InvalidDeviceHandle, elsewhere);
    const auto waitOn = [](Platform::DeviceHandle h) {
        return std::async(std::launch::async, [h] {
            return DeviceControl(h, IoctlWaitInterrupt, nullptr, 0, nullptr, 0).ok;
        });
    };
    // The bounded wait comes first because get() would hang on a waiter that was not released.
    const auto released = [](std::future<bool>& wait) {
        return wait.wait_for(TestSupport::MustComeWithin) == std::future_status::ready &&
               wait.get();
    };
    const auto blocked = [](std::future<bool>& wait) {
        return wait.wait_for(std::chrono::milliseconds(30)) == std::future_status::timeout;
    };
    for (int round = 0; round < 20; ++round) {
        auto mine = waitOn(handle);
        auto theirs = waitOn(second);
        auto otherBoard = waitOn(elsewhere);
        // The counter adds up waits as they begin, over all rounds: 2 after round 0, 4 after round
        // 1. WaiterBlocked does not tell whether both handles wait.
        ASSERT_TRUE(WaitUntil([&] { return board.Stats().waits == 2u * (round + 1); }));
        ASSERT_TRUE(WaitUntil([&] { return other.WaiterBlocked(); }));
        DeviceControl(handle, IoctlDisableInterrupts, nullptr, 0, nullptr, 0);
        bool apart = released(mine) && blocked(theirs) && blocked(otherBoard);
        board.PostInterrupt(7);
        apart = apart && released(theirs) && blocked(otherBoard);
        // Word 7 was posted but not read; it must be gone before the next round's waits begin.
        DeviceControl(handle, IoctlClearInterruptQueue, nullptr, 0, nullptr, 0);
        DeviceControl(elsewhere, IoctlDisableInterrupts, nullptr, 0, nullptr, 0);
        apart = apart && released(otherBoard);
        // Futures from std::async wait for their thread when destroyed, so the handles are closed
        // before the return.
        if (!apart) {
            // Closing the handles releases whatever still waits.
            ADD_FAILURE() << "a wait crossed handles or boards in round " << round;
            Platform::CloseDevice(second);
            Platform::CloseDevice(elsewhere);
            return;
        }
    }
    Platform::CloseDevice(second);
    Platform::CloseDevice(elsewhere);
}

TEST_F(SimulatedBoardTest, ClosingTheHandleReleasesABlockedWait)
{
    // Unlike a disable, a close ends the wait as a failure, with OperationAborted, so the whole
    // result is kept here and not just `ok`.
    auto wait = std::async(std::launch::async, [&] {
        return DeviceControl(handle, IoctlWaitInterrupt, nullptr, 0, nullptr, 0);
    });
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    Platform::CloseDevice(handle);
    const auto result = wait.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(Platform::DeviceError::OperationAborted, result.error);
}

TEST_F(SimulatedBoardTest, OversizedCountFaultReportsTheWholeBacklog)
{
    board.SetFault(SimulatedBoard::Fault::OversizedWordCount, true);
    board.PostInterrupts(std::vector<std::uint32_t>(150, 9));
    // The read still takes 128 words and leaves 150 - 128 = 22 queued. A loop that runs to `count`
    // would leave the array.
    const InterruptWords words = ReadWords();
    EXPECT_EQ(150u, words.count); // only 128 of them are in the record
    EXPECT_EQ(22u, board.PendingInterruptWords());
}

TEST_F(SimulatedBoardTest, ConfigurationClearQueryAndUnmap)
{
    InterruptConfig config{{15, 0x19000, 0}};
    InterruptConfig echo{};
    EXPECT_TRUE(
        DeviceControl(handle, IoctlInterruptConfig, &config, sizeof config, &echo, sizeof echo).ok);
    EXPECT_EQ((std::array<std::uint32_t, 3>{15, 0x19000, 0}), board.InterruptConfig());
    EXPECT_EQ(0x19000u, echo.value[1]);

    board.PostInterrupts({1, 2, 3});
    DeviceControl(handle, IoctlClearInterruptQueue, nullptr, 0, nullptr, 0);
    EXPECT_EQ(0u, board.PendingInterruptWords());

    board.SetQueryWord(0xC0FFEE);
    std::uint32_t word = 0;
    EXPECT_TRUE(DeviceControl(handle, IoctlQueryWord, &word, 4, &word, 4).ok);
    EXPECT_EQ(0xC0FFEEu, word);

    // Called to map both regions; the unmap request then drops the first and leaves the second
    // mapped.
    Resources();
    DeviceControl(handle, IoctlUnmapRegion, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(board.Mapped(SimulatedBoard::First));
    EXPECT_TRUE(board.Mapped(SimulatedBoard::Second));
    EXPECT_EQ(1u, board.Stats().unmaps);

    EXPECT_EQ(Platform::DeviceError::InvalidFunction,
              DeviceControl(handle, 0x222040, nullptr, 0, nullptr, 0).error);
}

TEST(SimulatedBoard, NoDeviceFaultFailsTheOpen)
{
    SimulatedBoard board(TestConfig());
    board.SetFault(SimulatedBoard::Fault::NoDevice, true);
    std::uint32_t error = 0;
    EXPECT_EQ(Platform::InvalidDeviceHandle, Platform::OpenDevice(board.Path(), error));
    EXPECT_NE(0u, error);
}

TEST(SimulatedBoard, BoardsAreFoundByTheirPciIdentity)
{
    SimulatedBoard a(TestConfig());
    auto otherConfig = TestConfig();
    otherConfig.pci.device = 0x78;
    SimulatedBoard other(otherConfig);
    // Index 1 has to be this board: the one with device id 0x78 was built between the two but is
    // filtered out, so 0 is `a`, 1 is `b` and 2 does not exist.
    SimulatedBoard b(TestConfig());

    Platform::DeviceInterfaceSet set(BoardInterfaceClass, {0x1234, 0x77});
    std::uint32_t required = 0;
    char path[64];
    ASSERT_EQ(0u, set.InterfacePath(1, path, sizeof path, &required));
    EXPECT_EQ(b.Path(), path);
    EXPECT_FALSE(set.EnumerateInterface(2));
}
