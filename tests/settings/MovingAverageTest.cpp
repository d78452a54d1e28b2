/*
 * Checks a mean over a fixed number of recent values: plain numbers, differences between
 * successive arguments and times between calls go through the same kind of window, which yields 0
 * until it is full.
 */
#include "settings/MovingAverage.h"

#include <gtest/gtest.h>

using Corvane::MovingAverage;

TEST(MovingAverage, MeanOfTheLastValuesOnceTheWindowIsFull)
{
    MovingAverage average(3);
    EXPECT_EQ(0, average.Add(3));
    EXPECT_EQ(0, average.Add(6));
    // (3 + 6 + 9) / 3 is 6; the next call pushes out the 3, giving (6 + 9 + 12) / 3 = 9.
    EXPECT_EQ(6, average.Add(9));
    EXPECT_EQ(9, average.Add(12));
    EXPECT_EQ(12, average.Add(15));
    average.Reset();
    EXPECT_EQ(0, average.Add(30));
    EXPECT_EQ(0, average.Add(30));
    EXPECT_EQ(30, average.Add(30));
}

TEST(MovingAverage, DeltasAverageTheStepsBetweenArguments)
{
    MovingAverage average(2);
    EXPECT_EQ(0, average.AddDelta(100));  // 100 - 0
    EXPECT_EQ(60, average.AddDelta(120)); // (100 + 20) / 2
    EXPECT_EQ(25, average.AddDelta(150)); // (20 + 30) / 2
}

TEST(MovingAverage, WindowBelowOneAveragesOneValue)
{
    for (int window : {0, -4}) {
        MovingAverage average(window);
        EXPECT_EQ(1, average.Window());
        EXPECT_EQ(7, average.Add(7));
        EXPECT_EQ(2, average.Add(2));
    }
}

TEST(MovingAverage, IntervalsAreMeasuredFromTheFirstCallOnStopwatchTime)
{
    // The first interval runs from stopwatch time 0, so two intervals average to half of now.
    Corvane::StopWatch clock;
    MovingAverage average(2);
    EXPECT_EQ(0, average.AddInterval());
    // The second call happens between these two readings, so they bound the sum of both intervals.
    const double before = clock.Now();
    const double mean = average.AddInterval();
    const double after = clock.Now();
    EXPECT_GE(2 * mean, before);
    EXPECT_LE(2 * mean, after);
}
