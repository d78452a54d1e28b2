#include "platform/Os.h"
#include "support/EventSynchronizer.h"
#include "support/SoftwareTimer.h"
#include "support/StopWatch.h"
#include "tests/common/EventPump.h"
#include "tests/common/Waiting.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using Corvane::SoftwareTimer;
using Corvane::StopWatch;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

TEST(StopWatch, StopAndElapsedWithoutStartReadZero)
{
    StopWatch watch;
    EXPECT_EQ(0.0, watch.Stop());
    EXPECT_EQ(0.0, watch.Elapsed());
}

TEST(StopWatch, NestedIntervalsStopInnermostFirst)
{
    StopWatch watch;
    watch.Start();
    watch.Delay(1000);
    watch.Start();
    watch.Delay(1000);
    const double inner = watch.Stop();
    const double outer = watch.Stop();
    EXPECT_GE(inner, 0.001);
    EXPECT_GE(outer, inner + 0.001);
    EXPECT_EQ(0.0, watch.Stop());
}

TEST(StopWatch, ElapsedGrowsAndKeepsTheStart)
{
    StopWatch watch;
    watch.Start();
    const double first = watch.Elapsed();
    watch.Delay(200);
    const double second = watch.Elapsed();
    EXPECT_GT(second, first);
    EXPECT_GE(watch.Stop(), second);
}

TEST(StopWatch, DelayWaitsAtLeastItsTime)
{
    StopWatch watch;
    for (int us : {-5, 0, 1000}) {
        SCOPED_TRACE(us);
        const double before = watch.Now();
        watch.Delay(us);
        EXPECT_GE(watch.Now() - before, us / 1e6);
    }
}

TEST(StopWatch, AssignmentKeepsTheOwnStarts)
{
    StopWatch watch;
    StopWatch other;
    other.Start();
    watch.Start();
    watch = other;
    watch.Delay(100);
    EXPECT_GT(watch.Stop(), 0.0);
    EXPECT_EQ(0.0, watch.Stop());
}

struct Ticks
{
    void On(Tether::NotifyEvent&)
    {
        times.push_back(Clock::now());
        threads.push_back(Platform::CurrentThreadId());
        if (disableAt == static_cast<int>(times.size()))
            timer->SetEnabled(false);
    }
    std::vector<Clock::time_point> times;
    std::vector<std::uint32_t> threads;
    SoftwareTimer* timer = nullptr;
    int disableAt = 0;
};

TEST(SoftwareTimer, TicksOnTheGuiThreadEveryInterval)
{
    for (bool skip : {false, true}) {
        // Enabled before the timer thread first looks, or while it polls.
        for (bool late : {false, true}) {
            SCOPED_TRACE(std::string(skip ? "skipping the first tick" : "every tick") +
                         (late ? ", enabled late" : ""));
            constexpr int interval = 200;
            Ticks ticks;
            SoftwareTimer timer(skip);
            timer.OnTimer.Connect(&ticks, &Ticks::On);
            timer.SetInterval(interval);
            EXPECT_EQ(interval, timer.Interval());
            if (late)
                std::this_thread::sleep_for(milliseconds(20));
            const auto enabled = Clock::now();
            timer.SetEnabled(true);
            EXPECT_TRUE(timer.Enabled());
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return ticks.times.size() >= 2; }));
            timer.SetEnabled(false);
            const auto first = ticks.times[0] - enabled;
            if (skip)
                EXPECT_GE(first, milliseconds(interval));
            else
                EXPECT_LT(first, milliseconds(interval));
            // Ticks are timed on the timer thread; delivery may add jitter of its own.
            EXPECT_GE(ticks.times[1] - ticks.times[0], milliseconds(interval / 2));
            EXPECT_EQ(Platform::CurrentThreadId(), ticks.threads[0]);
        }
    }
}

TEST(SoftwareTimer, QueuedTicksAreAllDeliveredAfterDisabling)
{
    Ticks ticks;
    SoftwareTimer timer;
    timer.OnTimer.Connect(&ticks, &Ticks::On);
    timer.SetInterval(2);
    auto& queue = dynamic_cast<Corvane::BasicEventSynchronizer&>(*timer.OnTimer.Synchronizer());
    timer.SetEnabled(true);
    // The GUI thread is busy: ticks pile up.
    TestSupport::WaitUntil([&] { return queue.Pending() >= 3; });
    timer.SetEnabled(false);
    const auto queued = queue.Pending();
    ASSERT_GE(queued, 3u);
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return ticks.times.size() >= queued; }));
    const auto delivered = ticks.times.size();
    TestSupport::PumpFor(milliseconds(50));
    EXPECT_EQ(delivered, ticks.times.size()) << "no tick after disabling";
}

TEST(SoftwareTimer, DisablingInTheTickHandlerStopsTheTicks)
{
    Ticks ticks;
    SoftwareTimer timer;
    ticks.timer = &timer;
    ticks.disableAt = 1;
    timer.OnTimer.Connect(&ticks, &Ticks::On);
    timer.SetInterval(5);
    timer.SetEnabled(true);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !ticks.times.empty(); }));
    const auto seen = ticks.times.size();
    TestSupport::PumpFor(milliseconds(60));
    // A tick may already have been on its way when the handler disabled the timer.
    EXPECT_LE(ticks.times.size(), seen + 1);
    EXPECT_FALSE(timer.Enabled());
}

TEST(SoftwareTimer, DestroyingAnEnabledTimerDeliversNoMoreTicks)
{
    Ticks ticks;
    auto timer = std::make_unique<SoftwareTimer>();
    timer->OnTimer.Connect(&ticks, &Ticks::On);
    timer->SetInterval(1);
    timer->SetEnabled(true);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !ticks.times.empty(); }));
    // Ticks queue up while the GUI thread is busy.
    auto& queue = dynamic_cast<Corvane::BasicEventSynchronizer&>(*timer->OnTimer.Synchronizer());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return queue.Pending() >= 2; }));
    timer.reset();
    const auto seen = ticks.times.size();
    TestSupport::PumpFor(milliseconds(30));
    EXPECT_EQ(seen, ticks.times.size());
}

} // namespace
