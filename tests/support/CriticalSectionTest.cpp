/*
 * Checks a recursive lock and the event pump the other tests rely on. IsLocked tells whether a
 * different thread holds the lock, so the first test has to ask from a second thread as well.
 */
#include "support/CriticalSection.h"
#include "tests/common/EventPump.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using Corvane::CriticalSection;

TEST(CriticalSection, IsLockedReadsFalseForTheHolderAndTrueForOthers)
{
    CriticalSection cs;
    EXPECT_FALSE(cs.IsLocked());
    cs.Lock();
    cs.Lock(); // recursive
    EXPECT_FALSE(cs.IsLocked());
    bool seenByOther = false;
    // The join orders the write to the plain bool before the read below.
    std::thread([&] { seenByOther = cs.IsLocked(); }).join();
    EXPECT_TRUE(seenByOther);
    cs.Unlock();
    std::thread([&] { seenByOther = cs.IsLocked(); }).join();
    EXPECT_TRUE(seenByOther) << "one level is still held";
    cs.Unlock();
    std::thread([&] { seenByOther = cs.IsLocked(); }).join();
    EXPECT_FALSE(seenByOther);
}

TEST(CriticalSection, SerialisesWriters)
{
    CriticalSection cs;
    // Deliberately not atomic: if two writers overlapped, increments could be lost and the total
    // fall below 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Corvane::CriticalSectionLock hold(cs);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(40000, counter);
}

TEST(EventPump, RunsQueuedWorkOfTheGuiThread)
{
    bool ran = false;
    // The timer fires only while events are processed, so ran stays false until PumpUntil runs.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return ran; }));
}
