#include "platform/Os.h"
#include "support/EventSynchronizer.h"
#include "support/SingleShotTimer.h"
#include "support/SoftwareTimer.h"
#include "support/StopWatch.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ProcessHold.h"
#include "tests/common/Waiting.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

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

// Each tick comes on the GUI thread, the next a whole interval after the last is fired, the first
// at once or, skipped, an interval late. A loaded machine only delays the ticks, so the intervals
// are judged from below; that the first comes at once is judged with an interval no wait reaches.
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
            if (skip) {
                EXPECT_GE(ticks.times[0] - enabled, milliseconds(interval));
            }
            // The second tick is fired a whole interval after the first; a late delivery of the
            // first (a busy GUI thread) only brings the two closer, so it is judged from enabling.
            EXPECT_GE(ticks.times[1] - enabled, milliseconds((skip ? 2 : 1) * interval));
            EXPECT_EQ(Platform::CurrentThreadId(), ticks.threads[0]);
            EXPECT_EQ(Platform::CurrentThreadId(), ticks.threads[1]);
        }
    }
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "at once, enabled late" : "at once");
        constexpr auto interval = 10 * TestSupport::MustComeWithin;
        Ticks ticks;
        SoftwareTimer timer;
        timer.OnTimer.Connect(&ticks, &Ticks::On);
        timer.SetInterval(static_cast<int>(interval.count()));
        if (late)
            std::this_thread::sleep_for(milliseconds(20));
        timer.SetEnabled(true);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !ticks.times.empty(); }))
            << "no tick before a whole interval";
        timer.SetEnabled(false);
    }
}

// A tick that comes late because the timer's own thread was held (here in a hand-off that waits
// for the GUI thread, which takes no tick for half a second) counts the delay as held time, but
// for a slice and the slack.
TEST(SoftwareTimer, CountsTheTimeItsThreadWasHeld)
{
    constexpr auto hold = milliseconds(500);
    Ticks ticks;
    SoftwareTimer timer;
    timer.OnTimer.Connect(&ticks, &Ticks::On);
    timer.OnTimer.SetSynchronization(2);
    timer.SetInterval(20);
    EXPECT_EQ(timer.HeldNs(), 0);
    timer.SetEnabled(true);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return ticks.times.size() >= 2; }));
    const std::int64_t before = timer.HeldNs();
    std::this_thread::sleep_for(hold);
    const auto seen = ticks.times.size();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return ticks.times.size() >= seen + 2; }));
    timer.SetEnabled(false);
    // Less the interval before the tick that waited, a slice and the slack.
    const auto bound =
        hold - milliseconds(2 * 20 + SoftwareTimer::HoldSliceMs + SoftwareTimer::HoldSlackMs);
    EXPECT_GE(timer.HeldNs() - before, std::chrono::nanoseconds(bound).count());
}

// The whole process stopped while the timer ticks: a reading of its holds taken as the process
// goes on, before the timer's own thread may have run again, counts the stop already, within a
// slice.
TEST(SoftwareTimer, AStoppedProcessIsCountedHeldAsSoonAsItGoesOn)
{
    using std::chrono::nanoseconds;
    constexpr auto hold = milliseconds(600);
    SoftwareTimer timer;
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(milliseconds(50));
    const std::int64_t before = timer.HeldNs();
    TestSupport::ProcessHold stop(0.05, std::chrono::duration<double>(hold).count());
    // Reads as fast as it can until the clock jumps by the stop.
    auto last = Clock::now();
    std::int64_t held = before;
    for (;;) {
        const auto now = Clock::now();
        held = timer.HeldNs();
        if (now - last > hold / 2 || now - last > milliseconds(10'000))
            break;
        last = now;
    }
    const nanoseconds bound =
        hold - milliseconds(SoftwareTimer::HoldSliceMs) - milliseconds(SoftwareTimer::HoldSlackMs);
    EXPECT_GE(held - before, bound.count());
    timer.SetEnabled(false);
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

// The job runs from the event loop after Start has returned; a second Start replaces a job not
// yet run, Stop drops it, and so does the timer's end.
TEST(SingleShotTimer, RunsItsLatestJobFromTheEventLoop)
{
    std::vector<int> ran;
    auto timer = std::make_unique<Corvane::SingleShotTimer>();
    timer->Start(1, [&] { ran.push_back(1); });
    timer->Start(1, [&] { ran.push_back(2); });
    EXPECT_TRUE(timer->Active());
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !ran.empty(); }));
    EXPECT_FALSE(timer->Active());

    timer->Start(1, [&] { ran.push_back(3); });
    timer->Stop();
    timer->Start(1, [&] { ran.push_back(4); });
    timer.reset();
    TestSupport::PumpFor(milliseconds(20));
    EXPECT_EQ(ran, std::vector<int>{2});
}

// On a test clock the delay passes at once and counts as slept; a job may start its timer again.
TEST(SingleShotTimer, TestClockRunsTheDelayAtOnce)
{
    Corvane::ManualTimeSource clock(0);
    const Corvane::ScopedTimeSource use(clock);
    Corvane::SingleShotTimer timer;
    int runs = 0;
    std::function<void()> job = [&] {
        if (++runs < 3)
            timer.Start(60'000, job);
    };
    timer.Start(60'000, job);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return runs == 3; }));
    EXPECT_EQ(clock.SleptNs(), 180'000'000'000);
}

// A thread without an event loop waits the delay in Start and runs the job there.
TEST(SingleShotTimer, WithoutAnEventLoopStartWaitsAndRuns)
{
    Corvane::ManualTimeSource clock(0);
    const Corvane::ScopedTimeSource use(clock);
    bool ran = false;
    std::thread([&] {
        Corvane::SingleShotTimer timer;
        timer.Start(500, [&] { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_FALSE(timer.Active());
    }).join();
    EXPECT_EQ(clock.SleptNs(), 500'000'000);
}

} // namespace
