/*
 * Checks that thread ids are stable, nonzero and distinct, and that sleeping moves the performance
 * counter.
 */
#include "platform/Os.h"

#include <gtest/gtest.h>
#include <thread>

TEST(Os, ThreadIdsDifferBetweenThreadsAndStayFixed)
{
    const auto mine = Platform::CurrentThreadId();
    EXPECT_EQ(mine, Platform::CurrentThreadId());
    std::uint32_t other = 0;
    std::thread([&] { other = Platform::CurrentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(mine, other);
}

TEST(Os, SleepAdvancesThePerformanceCounterAtLeastThatLong)
{
    const auto start = Platform::PerformanceCounter();
    Platform::SleepMilliseconds(5);
    const auto elapsed = Platform::PerformanceCounter() - start;
    // Frequency is ticks per second, so this is 5 ms in ticks.
    EXPECT_GE(elapsed, 5 * Platform::PerformanceFrequency() / 1000);
}
