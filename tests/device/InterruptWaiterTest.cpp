/*
 * Tests the thread that waits in the device driver for interrupts, reads their words, queues them,
 * hands them to the debug hook and acknowledges them. The fixture opens a device on a simulated
 * board and connects an event, which the consumer side waits on before draining the queue. Several
 * tests aim at the stop: a disable must end the wait whether the waiter is starting, about to
 * block or already blocked, and must lose no words. Calls that could hang run on another thread,
 * so the test can put a limit on them.
 */
#include "device/AddressingSpace.h"
#include "device/OsDevice.h"
#include "device/PciInterruptLayout.h"
#include "support/Event.h"

#include "tests/common/TraceCapture.h"
#include "tests/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace CorvaneKernel;
using namespace CorvaneKernel::Osal;
using namespace DeviceTest;
using Sim::SimulatedBoard;

namespace {

class InterruptWaiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device takes ownership of the hook; the fixture keeps the raw pointer only to read
        // the recorded words.
        device = std::make_unique<OsDevice>(PciDeviceId{TestVendor, TestDevice}, hook);
        device->Open(0);
        device->RegionDescriptor(region, 0);
        // The space needs the mapped address of region 0, which is there only after the open.
        space.SetBase(static_cast<std::uint32_t*>(region.address));
        device->SetInterruptHandler(&event);
    }

    void TearDown() override
    {
        // The event is declared after the device and so is destroyed before it. Stopping the
        // waiter here keeps it from signalling an event that no longer exists.
        device->DisableInterrupts();
        device->Close();
    }

    std::vector<std::uint32_t> Drain()
    {
        std::vector<std::uint32_t> words;
        // The count is checked first because an empty queue returns 0, which could also be a real
        // word.
        while (device->PendingInterrupts() > 0)
            words.push_back(device->NextInterrupt());
        return words;
    }

    // Collects `count` words as a consumer would: wait on the event, then drain.
    std::vector<std::uint32_t> Collect(std::size_t count)
    {
        std::vector<std::uint32_t> words;
        // On a timeout the words gathered so far are returned, so a lost word shows as a failed
        // comparison and not as a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (words.size() < count && std::chrono::steady_clock::now() < end) {
            // The result is ignored and the queue drained either way, so words queued before the
            // wait are found too. More than `count` words may come back.
            event.Wait(100);
            for (auto w : Drain())
                words.push_back(w);
        }
        return words;
    }

    SimulatedBoard board{BoardConfig("Board")};
    RecordingDebugHook* hook = new RecordingDebugHook; // owned by the device
    std::unique_ptr<OsDevice> device;
    MemoryRegion region;
    Corvane::AddressingSpace space;
    Corvane::Event event{false, false};
};

} // namespace

TEST_F(InterruptWaiterTest, WordsOfOneReadAreQueuedRecordedAndAcknowledgedInOrder)
{
    std::vector<std::uint32_t> acks;
    board.OnWrite(SimulatedBoard::First, CorvaneKernel::PciInterruptLayout::Acknowledge,
                  [&](std::uint32_t v) { acks.push_back(v); });
    device->SetAcknowledgeRegister(space, CorvaneKernel::PciInterruptLayout::Acknowledge);
    // Posted before the waiter starts, so that one read can fetch all three.
    board.PostInterrupts({0xA1, 0xA2, 0xA3});
    device->EnableInterrupts();
    EXPECT_TRUE(device->InterruptsEnabled());

    EXPECT_EQ((std::vector<std::uint32_t>{0xA1, 0xA2, 0xA3}), Collect(3));
    // The waiter is stopped before the hook's words and the unlocked acks vector are examined.
    device->DisableInterrupts();
    EXPECT_EQ((std::vector<std::uint32_t>{0xA1, 0xA2, 0xA3}), hook->Words());
    // Each word gets its own acknowledgement, and the value written is 0, not the word.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0}), acks);
    EXPECT_EQ(1u, board.Stats().reads);
}

TEST_F(InterruptWaiterTest, WithoutAcknowledgeRegisterNothingIsWrittenToTheBoard)
{
    board.RecordAccesses(true);
    board.PostInterrupts({1, 2});
    device->EnableInterrupts();
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), Collect(2));
    EXPECT_TRUE(board.Accesses().empty());
}

TEST_F(InterruptWaiterTest, EnablingTwiceStartsOneWaiter)
{
    TestSupport::TraceCapture capture;
    device->EnableInterrupts();
    device->EnableInterrupts();
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    device->DisableInterrupts();
    const auto bodies = capture.Bodies();
    EXPECT_EQ(1u, CountOf(bodies, "enableInterrupt"));
    EXPECT_EQ(1u, CountOf(bodies, "disableInterrupt"));
    // A second waiter would have entered the driver's wait too and raised this count.
    EXPECT_EQ(1u, board.Stats().waits);
}

TEST_F(InterruptWaiterTest, DisableReleasesTheBlockedWaitWithoutReadingWords)
{
    device->EnableInterrupts();
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    device->DisableInterrupts();
    EXPECT_FALSE(device->InterruptsEnabled());
    EXPECT_FALSE(board.WaiterBlocked());
    // The wait ended because of the disable, not an interrupt, so no read may follow it.
    EXPECT_EQ(0u, board.Stats().reads);

    // Disabling a stopped waiter still tells the driver and returns at once.
    device->DisableInterrupts();
    EXPECT_EQ(2u, board.Stats().disables);
}

TEST_F(InterruptWaiterTest, QueueKeepsWordsAcrossDisableUntilCleared)
{
    board.PostInterrupts({1, 2, 3, 4, 5});
    device->EnableInterrupts();
    // All five must be queued before the disable, or the later count would depend on timing.
    ASSERT_TRUE(WaitUntil([&] { return device->PendingInterrupts() == 5; }));
    device->DisableInterrupts();
    device->EnableInterrupts();
    // Neither stopping nor starting the waiter empties the queue.
    EXPECT_EQ(5, device->PendingInterrupts());
    device->ClearInterruptQueue();
    EXPECT_EQ(0, device->PendingInterrupts());
    // Clearing also reaches the board, not just the device's own queue.
    EXPECT_EQ(1u, board.Stats().clears);
    EXPECT_EQ(0u, device->NextInterrupt()); // an empty queue gives 0
}

TEST_F(InterruptWaiterTest, CountAbove128IsClampedAndNoWordIsLostOrInvented)
{
    // Makes the board report more words than the limit of 128 for one read.
    board.SetFault(SimulatedBoard::Fault::OversizedWordCount, true);
    // 300 words need at least three reads of up to 128, for example 128, 128 and 44. The values
    // are all distinct, so a lost, repeated or made-up word shows in the comparison.
    std::vector<std::uint32_t> posted(300);
    for (std::uint32_t i = 0; i < posted.size(); ++i)
        posted[i] = 0x10000 + i;
    board.PostInterrupts(posted);
    TestSupport::TraceCapture capture;
    device->EnableInterrupts();
    EXPECT_EQ(posted, Collect(posted.size()));
    device->DisableInterrupts();
    EXPECT_EQ(posted, hook->Words());
    EXPECT_TRUE(Contains(capture.Bodies(), "Interrupt word count 300 clamped to 128"));
}

TEST_F(InterruptWaiterTest, DisableThatArrivesJustBeforeTheWaitIsNotMissed)
{
    // Hold the waiter after it checked its stop flag and before the driver looks for a
    // disable, until the disable request has arrived.
    std::atomic<bool> held{false};
    // Called on the waiter's thread, which is why the flag it sets is atomic.
    board.OnWaitEntry([&] {
        held = true;
        WaitUntil([&] { return board.Stats().disables > 0; });
    });
    device->EnableInterrupts();
    // The disable is issued only once the waiter sits in the gap being tested.
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    auto disabled = std::async(std::launch::async, [&] { device->DisableInterrupts(); });
    ASSERT_EQ(std::future_status::ready, disabled.wait_for(std::chrono::seconds(10)));
    EXPECT_FALSE(device->InterruptsEnabled());
    // The callback refers to `held`, a local of this test, while the board lives on until the
    // fixture is destroyed, so it is removed here.
    board.OnWaitEntry(nullptr);
}

TEST_F(InterruptWaiterTest, DisableRacingWithTheWaitNeverHangs)
{
    // A fixed seed repeats the same sequence of pauses in every run; only the thread timing
    // varies.
    std::mt19937 random(7);
    std::uint32_t next = 0;
    std::vector<std::uint32_t> posted;
    for (int round = 0; round < 300; ++round) {
        device->EnableInterrupts();
        // Every third round posts a word, 100 in all with the values 0 to 99, so words and
        // disables overlap in many ways.
        if (round % 3 == 0) {
            posted.push_back(next);
            board.PostInterrupt(next++);
        }
        // Disable at once, while the waiter starts, or while it blocks in the driver.
        const int pause = static_cast<int>(random() % 3);
        if (pause == 1)
            std::this_thread::yield();
        else if (pause == 2)
            WaitUntil([&] { return board.WaiterBlocked(); }, std::chrono::milliseconds(50));

        // Run on another thread so that a hang is noticed after ten seconds and reported with its
        // round.
        auto disabled = std::async(std::launch::async, [&] { device->DisableInterrupts(); });
        ASSERT_EQ(std::future_status::ready, disabled.wait_for(std::chrono::seconds(10)))
            << "disable hung in round " << round;
        EXPECT_FALSE(device->InterruptsEnabled());
    }
    // Every posted word arrives exactly once, in order.
    device->EnableInterrupts();
    // Takes what earlier rounds left in the queue; Collect then waits only for the remainder and
    // returns at once if that is zero.
    std::vector<std::uint32_t> collected = Drain();
    const auto rest = Collect(posted.size() - collected.size());
    collected.insert(collected.end(), rest.begin(), rest.end());
    EXPECT_EQ(posted, collected);
}

TEST(InterruptWaiter, DestroyingADeviceWithARunningWaiterEnds)
{
    SimulatedBoard board(BoardConfig("Board"));
    // Created after the board, and reset below while the board still exists. There is no
    // DisableInterrupts or Close, so the destructor must stop the blocked waiter itself.
    auto device =
        std::make_unique<OsDevice>(PciDeviceId{TestVendor, TestDevice}, new RecordingDebugHook);
    device->Open(0);
    device->EnableInterrupts();
    ASSERT_TRUE(WaitUntil([&] { return board.WaiterBlocked(); }));
    auto destroyed = std::async(std::launch::async, [&] { device.reset(); });
    EXPECT_EQ(std::future_status::ready, destroyed.wait_for(std::chrono::seconds(10)));
}
