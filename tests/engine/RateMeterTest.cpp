#include "engine/RateMeter.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Corvane::RateMeter;

constexpr std::int64_t Ms = 1'000'000;

// Feeds `seconds` of a flow that hands over `perHandOff` packets of `bytes` at once every
// `periodMs`, with a status tick every second, and returns the last tick's reading.
double Feed(RateMeter& meter, Corvane::ManualTimeSource& clock, double seconds, int periodMs,
            int perHandOff, double bytes)
{
    double rate = 0;
    std::int64_t sinceTick = 0;
    for (std::int64_t t = 0; t < static_cast<std::int64_t>(seconds * 1000); t += periodMs) {
        for (int i = 0; i < perHandOff; ++i)
            meter.Add(bytes);
        clock.Advance(periodMs * Ms);
        sinceTick += periodMs;
        if (sinceTick >= 1000) {
            rate = meter.Tick();
            sinceTick = 0;
        }
    }
    return rate;
}

TEST(RateMeter, ReadsTheFlowsPaceHoweverItsPacketsAreHandedOver)
{
    struct Case
    {
        const char* name;
        int periodMs;
        int perHandOff;
        double bytes;
        double mbPerSecond;
    };
    const Case cases[] = {
        {"one packet every 10 ms", 10, 1, 1e6, 100.0},
        // Forty packets handed over together every 40 ms: between them no time passes.
        {"hand-offs of 40 packets", 40, 40, 1e5, 100.0},
        {"hand-offs of 500 small packets", 5, 500, 4096, 409.6},
        {"one packet every 500 ms", 500, 1, 1e6, 2.0},
    };
    for (const Case& c : cases) {
        Corvane::ManualTimeSource clock{1};
        Corvane::ScopedTimeSource scoped{clock};
        RateMeter meter;
        const double rate = Feed(meter, clock, 5.0, c.periodMs, c.perHandOff, c.bytes);
        EXPECT_NEAR(c.mbPerSecond, rate, c.mbPerSecond * 0.15) << c.name;
    }
}

// A flow that stops reads 0 at the first tick that no packet reached, and its pace again at the
// first tick after it resumes.
TEST(RateMeter, ATickThatNoPacketReachedReadsZero)
{
    Corvane::ManualTimeSource clock{1};
    Corvane::ScopedTimeSource scoped{clock};
    RateMeter meter;
    EXPECT_NEAR(100.0, Feed(meter, clock, 2.0, 10, 1, 1e6), 15.0);
    // The last packets, early in their tick: it reads them over its whole span.
    meter.Add(5e7);
    clock.Advance(1000 * Ms);
    EXPECT_NEAR(50.0, meter.Tick(), 0.1);
    for (int tick = 0; tick < 3; ++tick) {
        clock.Advance(1000 * Ms);
        EXPECT_EQ(0.0, meter.Tick()) << tick;
    }
    EXPECT_NEAR(20.0, Feed(meter, clock, 1.0, 10, 1, 2e5), 3.0);
}

TEST(RateMeter, AResetForgetsTheLastRunAndThePauseAfterIt)
{
    Corvane::ManualTimeSource clock{1};
    Corvane::ScopedTimeSource scoped{clock};
    RateMeter meter;
    EXPECT_NEAR(100.0, Feed(meter, clock, 2.0, 10, 1, 1e6), 15.0);
    // Packets of the last run that no tick took, then a minute between the runs.
    meter.Add(1e9);
    clock.Advance(60'000 * Ms);
    meter.Reset();
    // A tick of a new pace, holding neither the minute nor the last run's bytes.
    EXPECT_NEAR(50.0, Feed(meter, clock, 1.0, 10, 1, 5e5), 7.5);
}

} // namespace
