/*
 * Checks how two packet queues account for credit. The receive queue credits a buffer's words on
 * push while it is below capacity and parks them otherwise, to be released by later pops; the
 * transmit queue credits on pop and may then grant a send slot through its semaphore. QueueFixture
 * joins either queue to a creditor that logs each amount in a vector the test reads.
 */
#include "streaming/PacketStreamQueue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace Corvane;

namespace {

// Records every credit it is given.
class RecordingCreditor : public IPSQueueCreditor
{
public:
    // The vector is borrowed and must outlive the queue that owns this creditor.
    explicit RecordingCreditor(std::vector<std::uint64_t>* credits) : m_credits(credits) {}
    void Credit(std::uint64_t words) override
    {
        // Pushes and pops both give credit, so in the threaded test two threads can arrive here
        // together.
        std::lock_guard hold(m_lock);
        m_credits->push_back(words);
    }

private:
    std::mutex m_lock;
    std::vector<std::uint64_t>* m_credits;
};

// An Ovra-shaped buffer of 4 header words and `data` data words.
Buffer Packet(std::uint64_t data)
{
    return Buffer(data, 4, 0);
}

template <class Queue> struct QueueFixture
{
    // Declared before the queue so that it is built first and destroyed last; the creditor inside
    // the queue points to it.
    std::vector<std::uint64_t> credits;
    Queue queue{std::make_unique<RecordingCreditor>(&credits)};
};

} // namespace

TEST(StreamQueue, ReceiveCreditsAtOnceBelowCapacityAndParksBeyond)
{
    QueueFixture<RecvPSQueue> f;
    // Twelve buffers of distinct sizes: words 5, 6, ... 16.
    for (std::uint64_t i = 1; i <= 12; ++i) {
        Buffer b = Packet(i);
        f.queue.Push(b);
    }
    // The push that brings the count to 10 already parks: nine buffers are credited, and the words
    // 14, 15 and 16 wait.
    EXPECT_EQ(f.credits, (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(f.queue.ParkedCount(), 3u);
    // Each push counts on the semaphore, whether its credit was given or parked.
    EXPECT_EQ(f.queue.Semaphore()->Count(), 12u);

    // Each pop releases one parked count, oldest first; then nothing more.
    f.credits.clear();
    for (int i = 0; i < 4; ++i)
        f.queue.Pop();
    // The fourth pop finds nothing parked and credits nothing.
    EXPECT_EQ(f.credits, (std::vector<std::uint64_t>{14, 15, 16}));
    EXPECT_EQ(f.queue.Count(), 8u);
}

TEST(StreamQueue, ReceiveQueueSharesStorageWithThePushedBuffer)
{
    QueueFixture<RecvPSQueue> f;
    Buffer b = Packet(3);
    b.MakeUnique();
    b.Words()[0] = 0xABCD;
    f.queue.Push(b);
    Buffer front = f.queue.Front();
    // Equal addresses show that neither Push nor Front copied the words.
    EXPECT_EQ(front.Words(), b.Words());
    EXPECT_EQ(front.Words()[0], 0xABCDu);
}

TEST(StreamQueue, ClearDropsBuffersAndParkedCreditWithoutCrediting)
{
    QueueFixture<RecvPSQueue> f;
    for (int i = 0; i < 12; ++i) {
        Buffer b = Packet(1);
        f.queue.Push(b);
    }
    // Forgets the credits given by the pushes, so that anything logged from here on would come
    // from Clear.
    f.credits.clear();
    f.queue.Clear();
    EXPECT_TRUE(f.credits.empty());
    EXPECT_EQ(f.queue.Count(), 0u);
    EXPECT_EQ(f.queue.ParkedCount(), 0u);
    EXPECT_EQ(f.queue.Semaphore()->Count(), 0u);

    // A fresh start credits at once again.
    Buffer b = Packet(2);
    f.queue.Push(b);
    EXPECT_EQ(f.credits, (std::vector<std::uint64_t>{6}));
}

TEST(StreamQueue, SmallerCapacityParksEarlier)
{
    QueueFixture<RecvPSQueue> f;
    f.queue.SetCapacity(2);
    for (int i = 0; i < 3; ++i) {
        Buffer b = Packet(1);
        f.queue.Push(b);
    }
    // With capacity 2 the second push already reaches the limit, so only the first is credited.
    EXPECT_EQ(f.credits.size(), 1u);
    EXPECT_EQ(f.queue.ParkedCount(), 2u);
}

TEST(StreamQueue, TransmitPopCreditsAndGrantsASlotOnlyBelowCapacity)
{
    struct Case
    {
        int queuedBefore;
        std::uint32_t pendingSlots;
        bool stopped;
        std::uint32_t slotsAfter;
    };
    const Case cases[] = {
        {10, 0, false, 1}, // leaves 9 queued, 0 pending: one slot
        {10, 1, false, 1}, // leaves 9 queued, 1 pending: none more
        {5, 4, false, 5},  // 4 + 4 < 10: one more
        {10, 0, true, 0},  // stopped: none
    };
    for (const auto& c : cases) {
        QueueFixture<XmitPSQueue> f;
        for (int i = 0; i < c.queuedBefore; ++i) {
            Buffer b = Packet(6);
            f.queue.Push(b);
        }
        EXPECT_TRUE(f.credits.empty()) << "a transmit push credits nothing";
        // A transmit push leaves the semaphore alone, so this sets the number of slots granted but
        // not yet used.
        f.queue.Semaphore()->Release(c.pendingSlots);
        f.queue.SetStopped(c.stopped);
        f.queue.Pop();
        // The popped buffer's 6 + 4 words are credited even when the queue is stopped; stopping
        // only withholds the slot.
        EXPECT_EQ(f.credits, (std::vector<std::uint64_t>{10}));
        EXPECT_EQ(f.queue.Semaphore()->Count(), c.slotsAfter)
            << c.queuedBefore << " queued, " << c.pendingSlots << " pending";
    }
}

TEST(StreamQueue, ReleaseSlotsTestsTheCapacityOnce)
{
    struct Case
    {
        int queued;
        std::uint32_t pending;
        std::int32_t n;
        std::uint32_t slotsAfter;
    };
    const Case cases[] = {
        {8, 1, 3, 4}, // 9 of 10: all three granted
        {9, 1, 3, 1}, // 10 of 10: none
        {0, 0, 2, 2},
    };
    for (const auto& c : cases) {
        QueueFixture<XmitPSQueue> f;
        for (int i = 0; i < c.queued; ++i) {
            Buffer b = Packet(1);
            f.queue.Push(b);
        }
        f.queue.Semaphore()->Release(c.pending);
        // The test is made before granting, not per slot: 8 queued + 1 pending is below 10, so all
        // 3 are added although the sum then becomes 12.
        f.queue.ReleaseSlots(c.n);
        EXPECT_EQ(f.queue.Semaphore()->Count(), c.slotsAfter);
    }
}

TEST(StreamQueue, EveryReceivedWordIsCreditedOnceAcrossThreads)
{
    QueueFixture<RecvPSQueue> f;
    constexpr int kBuffers = 5000;
    std::uint64_t pushed = 0;
    for (int i = 0; i < kBuffers; ++i)
        pushed += 4 + (i % 17);

    std::thread producer([&] {
        for (int i = 0; i < kBuffers; ++i) {
            Buffer b = Packet(i % 17);
            f.queue.Push(b);
        }
    });
    for (int i = 0; i < kBuffers; ++i) {
        // One count per pushed buffer means that a successful wait guarantees a buffer to pop.
        ASSERT_TRUE(f.queue.Semaphore()->Wait(10000));
        f.queue.Pop();
    }
    // The credits are read below without the creditor's lock, so the producer must have finished.
    producer.join();

    EXPECT_EQ(f.queue.Count(), 0u);
    EXPECT_EQ(f.queue.ParkedCount(), 0u);
    // Only the sum is fixed; which credits are parked, and their order, depends on how the threads
    // interleave.
    EXPECT_EQ(std::accumulate(f.credits.begin(), f.credits.end(), std::uint64_t{0}), pushed);
}
