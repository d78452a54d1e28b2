/*
 * Checks how SimpleInterrupt carries interrupt words from a target to that target's dispatch
 * method on a thread of its own. Two tests script the target in memory: the test thread queues
 * words and sets the event, the scheme's thread takes them out and hands them back, and the test
 * polls the record. The last test posts words through a simulated board instead and compares what
 * the clock double recorded.
 */
#include "streaming/SimpleInterrupt.h"
#include "support/Event.h"

#include "sim/SimulatedSystem.h"
#include "tests/common/Waiting.h"
#include "tests/streaming/ClockBoardDouble.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvane;
using TestSupport::WaitUntil;

namespace {

// A target whose words a test hands over directly.
class ScriptedTarget : public ISimpleInterrupt
{
public:
    // The words are queued before the event is set, so a thread woken by it finds them. Setting it
    // outside the lock keeps that thread from blocking on the mutex at once.
    void Arrive(const std::vector<std::uint32_t>& words)
    {
        {
            std::lock_guard hold(m_lock);
            m_pending.insert(m_pending.end(), words.begin(), words.end());
        }
        m_event.Set();
    }

    Event& InterruptEvent() override { return m_event; }
    std::int64_t PendingInterrupts() override
    {
        std::lock_guard hold(m_lock);
        return static_cast<std::int64_t>(m_pending.size());
    }
    // Needs a pending word, since front() on an empty deque is undefined. Count and removal lock
    // separately, so a count stays good only while a single thread removes words.
    std::uint32_t NextInterrupt() override
    {
        std::lock_guard hold(m_lock);
        const std::uint32_t word = m_pending.front();
        m_pending.pop_front();
        return word;
    }
    void InterruptEnable(bool on) override
    {
        std::lock_guard hold(m_lock);
        m_enables.push_back(on);
    }
    void InterruptDispatch(std::uint32_t word) override
    {
        std::lock_guard hold(m_lock);
        m_dispatched.push_back(word);
    }

    // Returns a copy, so a test can compare it while the scheme's thread goes on appending.
    std::vector<std::uint32_t> Dispatched() const
    {
        std::lock_guard hold(m_lock);
        return m_dispatched;
    }
    std::vector<bool> Enables() const
    {
        std::lock_guard hold(m_lock);
        return m_enables;
    }

private:
    Event m_event{false, false};
    mutable std::mutex m_lock;
    std::deque<std::uint32_t> m_pending;
    std::vector<std::uint32_t> m_dispatched;
    std::vector<bool> m_enables;
};

} // namespace

TEST(SimpleInterrupt, WordsOfOneInterruptAreDispatchedInArrivalOrder)
{
    ScriptedTarget target;
    SimpleInterrupt scheme(target);
    scheme.Start();
    target.Arrive({0xA1, 0xA2, 0xA3});
    ASSERT_TRUE(WaitUntil([&] { return target.Dispatched().size() == 3; }));
    target.Arrive({0xB1});
    // The thread may see these two arrivals together or apart; the expected order is the same.
    target.Arrive({0xB2, 0xB3});
    ASSERT_TRUE(WaitUntil([&] { return target.Dispatched().size() == 6; }));
    EXPECT_EQ(target.Dispatched(),
              (std::vector<std::uint32_t>{0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3}));
    EXPECT_GE(scheme.IsrThread()->HighestPending(), 2);
    scheme.Stop();
}

TEST(SimpleInterrupt, StartAndStopAreIdempotent)
{
    ScriptedTarget target;
    // Declared after the target, so it is destroyed first; this matters because the last Start
    // below has no matching Stop.
    SimpleInterrupt scheme(target);
    scheme.Stop();
    EXPECT_FALSE(scheme.IsStarted());

    scheme.Start();
    auto* thread = scheme.IsrThread();
    scheme.Start();
    EXPECT_EQ(scheme.IsrThread(), thread);
    EXPECT_EQ(thread->Name(), "PacketStream::VirtualIsrThread");
    EXPECT_EQ(thread->Priority(), 4);

    // The start hook leaves enabling to the board.
    ASSERT_TRUE(WaitUntil([&] { return !target.Enables().empty(); }));
    EXPECT_EQ(target.Enables().front(), false);

    scheme.Stop();
    EXPECT_FALSE(scheme.IsStarted());
    for (const bool on : target.Enables())
        EXPECT_FALSE(on);

    // Stopped: arriving words stay with the board.
    target.Arrive({1, 2});
    EXPECT_EQ(target.PendingInterrupts(), 2);
    scheme.Start();
    // No further Arrive follows, so the restarted scheme must find the words already queued.
    ASSERT_TRUE(WaitUntil([&] { return target.Dispatched().size() == 2; }));
}

TEST(SimpleInterrupt, SimulatedClockBoardWordsArriveInOrderOnTheSchemesThread)
{
    Sim::DmaMemory dma;
    Sim::SimulatedBoard board(Sim::SimulatedSystem::BoardConfig("melk"));
    StreamingTest::ClockBoardDouble clock;
    clock.Open();

    std::vector<std::uint32_t> sent;
    std::uint32_t next = 1;
    for (int batch = 1; batch <= 40; ++batch) {
        std::vector<std::uint32_t> words;
        // Batches hold 1 to 7 words: batch 6 gives 7, batch 7 gives 1. The 40 batches number the
        // words 1 to 160 without repeats, so a lost, doubled or swapped word shows.
        for (int i = 0; i < batch % 7 + 1; ++i)
            words.push_back(next++);
        board.PostInterrupts(words);
        sent.insert(sent.end(), words.begin(), words.end());
    }
    // With >=, surplus words end the wait and fail the comparison below instead of timing out.
    ASSERT_TRUE(WaitUntil([&] { return clock.Words().size() >= sent.size(); }));
    EXPECT_EQ(clock.Words(), sent);
    for (const auto& id : clock.Threads())
        ASSERT_NE(id, std::this_thread::get_id());
    clock.Close();
}
