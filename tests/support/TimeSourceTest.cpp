/*
 * Checks that sleeps, delays and stopwatch readings go through the time source in force, which a
 * scope object replaces until its block ends. Waits on a manual source only move its own clock, so
 * long delays cost no real time and can be compared exactly.
 */
#include "support/TimeSource.h"
#include "support/OsHelpers.h"
#include "support/StopWatch.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Corvane;

TEST(TimeSource, ManualSourceRunsLongWaitsAtOnceAndMeasuresThem)
{
    ManualTimeSource manual(0);
    const auto started = std::chrono::steady_clock::now();
    {
        ScopedTimeSource scope(manual);
        StopWatch watch;
        watch.Start();
        SleepMs(20'000);
        DelayMicroseconds(1500);
        watch.Delay(500);
        EXPECT_DOUBLE_EQ(watch.Stop(), 20.002);
    }
    // Only the 20 s of SleepMs count as slept; the waited total adds 1.5 ms and 0.5 ms of delays.
    EXPECT_EQ(manual.SleptNs(), 20'000'000'000);
    EXPECT_EQ(manual.WaitedNs(), 20'002'000'000);
    // A real sleep alone would take the 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(TimeSource, PollingForADeadlineEndsOnTheManualSource)
{
    ManualTimeSource manual(250'000);
    ScopedTimeSource scope(manual);
    StopWatch watch;
    watch.Start();
    int polls = 0;
    // At 250 µs a reading, 1 ms is reached on the fourth; rounding may allow one more poll.
    while (watch.Elapsed() < 0.001)
        ++polls;
    EXPECT_GE(polls, 3);
    EXPECT_LE(polls, 4);
}

TEST(TimeSource, ScopeRestoresThePreviousSource)
{
    ITimeSource& system = TimeSource();
    ManualTimeSource outer;
    ManualTimeSource inner;
    {
        ScopedTimeSource a(outer);
        {
            ScopedTimeSource b(inner);
            EXPECT_EQ(&TimeSource(), &inner);
        }
        EXPECT_EQ(&TimeSource(), &outer);
    }
    EXPECT_EQ(&TimeSource(), &system);
    const std::int64_t before = system.NowNs();
    system.DelayUs(200);
    EXPECT_GE(system.NowNs() - before, 200'000);
}
