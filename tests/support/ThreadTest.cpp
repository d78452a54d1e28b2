/*
 * Exercises worker threads that sleep on a set of waitable objects: how a body starts, wakes up,
 * is terminated and joined, how start-stop threads run their hooks, and how notify threads turn
 * signals into events. Small subclasses record what happens in atomics or under a mutex, and the
 * tests poll these records with WaitUntil before they go on. Later tests have a worker post an
 * event to the GUI thread and wait for it, once with that thread serving events and otherwise with
 * it busy stopping the worker.
 */
#include "support/Thread.h"
#include "support/EventSynchronizer.h"
#include "tests/common/EventPump.h"
#include "tests/common/Waiting.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace Corvane;

namespace {

using TestSupport::WaitUntil;

// Waits on its set until terminated and records every id and hook.
class Worker : public Thread
{
public:
    Worker() : Thread("Worker") {}
    // The thread must have ended before the members below go away, because its body uses them; a
    // base class destructor would run too late. The other helper threads here follow the same
    // rule.
    ~Worker() override { Terminate(true); }

    // One Set must give one wake-up. If the event stayed signalled, the loop in Execute would
    // record id 1 over and over.
    Event work{false, false};
    Event gate{true, true}; // the body waits here before its first wait on the set
    std::atomic<bool> executed{false};
    std::atomic<bool> afterRun{false};
    std::mutex lock;
    std::vector<int> ids;

    // Returns a copy taken under the lock, so a test can inspect it while the worker keeps adding
    // ids.
    std::vector<int> Ids()
    {
        std::lock_guard hold(lock);
        return ids;
    }

protected:
    void RegisterWaits() override
    {
        Thread::RegisterWaits();
        // The id given here is what Wait returns when work is set, hence the 1 expected in the
        // tests.
        AddWaitObject(&work, 1);
    }
    void Execute() override
    {
        executed = true;
        gate.Wait(-1);
        for (;;) {
            const int id = Wait(-1);
            {
                std::lock_guard hold(lock);
                // Stored before the check for the end, so that the terminating wake-up appears in
                // the list too.
                ids.push_back(id);
            }
            if (id == WaitTerminate)
                return;
        }
    }
    void AfterRun() override { afterRun = true; }
};

TEST(Thread, StartedThreadRunsItsBodyUntilTerminated)
{
    Worker worker;
    EXPECT_EQ("Worker", worker.Name());
    EXPECT_FALSE(worker.executed);
    worker.Start();
    worker.work.Set();
    // Terminating before this id is recorded could overtake the work event, and the 1 expected
    // below would be missing.
    ASSERT_TRUE(WaitUntil([&] { return worker.Ids().size() == 1; }));
    EXPECT_TRUE(worker.IsRunning());
    worker.Terminate(true);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.afterRun);
    EXPECT_EQ((std::vector<int>{1, WaitTerminate}), worker.Ids());
    worker.Terminate(true); // a second terminate has nothing left to do
}

TEST(Thread, TerminateWinsOverAnotherWakeUpAtTheSameTime)
{
    Worker worker;
    // Holds the body back until both the work event and the terminate request are pending, so its
    // very first wait finds the two together.
    worker.gate.Reset();
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return worker.executed.load(); }));
    worker.work.Set();
    worker.RequestTerminate();
    // Has to come before the joining Terminate, since a body still held at the gate could never
    // end.
    worker.gate.Set();
    worker.Terminate(true);
    EXPECT_EQ(std::vector<int>{WaitTerminate}, worker.Ids());
}

TEST(Thread, TerminatedBeforeStartNeverRunsItsBody)
{
    Worker worker;
    worker.Terminate(false);
    worker.Start();
    // Joins the OS thread; after that the body can no longer begin, so the two flags are final.
    worker.Terminate(true);
    EXPECT_FALSE(worker.executed);
    EXPECT_FALSE(worker.afterRun);
}

TEST(Thread, DestructorEndsTheOsThreadWhetherStartedOrNot)
{
    {
        Worker never; // its OS thread waits for a start that never comes
    }
    {
        Worker running;
        running.Start();
        running.work.Set();
        ASSERT_TRUE(WaitUntil([&] { return running.Ids().size() == 1; }));
    }
    {
        Worker idle;
        idle.Start(); // destroyed whether or not the body has begun
    }
}

// Ends itself with Terminate(true) once its owner has begun to terminate it.
class SelfEnding : public Thread
{
public:
    SelfEnding() : Thread("SelfEnding") {}
    ~SelfEnding() override { Terminate(true); }
    std::atomic<bool> executing{false};
    // Starts as true, so a false at the end proves that Join was called and refused.
    std::atomic<bool> joinedItself{true};
    std::atomic<bool> ended{false};

protected:
    void Execute() override
    {
        executing = true;
        // Returns once the owner has asked for termination, which is the only thing this thread
        // waits for.
        Wait(-1);
        // Gives the owner time to enter its join first, the order that used to deadlock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        joinedItself = Join();
        Terminate(true);
        ended = true;
    }
};

TEST(Thread, ThreadEndingItselfWhileItsOwnerJoinsBlocksNeither)
{
    // Held by a plain pointer because the failure path below must leave the object alone: an
    // automatic delete would join the stuck thread and hang the test.
    auto* thread = new SelfEnding;
    thread->Start();
    // Without this wait the termination could arrive before the start and the body would never
    // run.
    ASSERT_TRUE(WaitUntil([&] { return thread->executing.load(); }));
    std::atomic<bool> returned{false};
    std::thread owner([&] {
        thread->Terminate(true);
        returned = true;
    });
    if (!WaitUntil([&] { return returned.load(); })) {
        ADD_FAILURE() << "owner and thread wait for each other";
        owner.detach(); // both are stuck for good: leave them to the end of the process
        return;
    }
    owner.join();
    EXPECT_TRUE(thread->ended);
    EXPECT_FALSE(thread->joinedItself) << "a thread never joins itself";
    EXPECT_FALSE(thread->IsRunning());
    delete thread;
}

class BareThread : public Thread
{
public:
    BareThread() : Thread("Bare") {}
    ~BareThread() override { Terminate(true); }
    // -2 means that the wait has not returned yet.
    std::atomic<int> result{-2};
    Event member{false, false};

protected:
    void Execute() override { result = Wait(-1); }
};

TEST(Thread, UnusableWaitSetReadsAsTerminate)
{
    BareThread thread;
    auto doomed = std::make_unique<Event>(false, false);
    // The event is destroyed while it is still part of the thread's set. The endless wait must
    // then report WaitTerminate, so that a loop such as the one in Worker ends.
    thread.AddWaitObject(doomed.get(), 5);
    thread.Start();
    doomed.reset();
    ASSERT_TRUE(WaitUntil([&] { return thread.result != -2; }));
    EXPECT_EQ(WaitTerminate, thread.result);
}

TEST(Thread, PriorityLevelsMapToOsPriorities)
{
    struct Case
    {
        int level;
        int os;
    };
    BareThread thread;
    EXPECT_EQ(2, thread.Priority());
    EXPECT_EQ(0, thread.OsPriority());
    // Levels 0 to 4 map to the level minus 2. Others, such as 7 and -1, run at the normal OS
    // priority 0, yet Priority still returns the level that was set.
    for (auto c :
         {Case{0, -2}, Case{1, -1}, Case{2, 0}, Case{3, 1}, Case{4, 2}, Case{7, 0}, Case{-1, 0}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        thread.SetPriority(c.level);
        EXPECT_EQ(c.level, thread.Priority());
        EXPECT_EQ(c.os, thread.OsPriority());
    }
}

// A start-stop thread that records its hooks and the stop reports.
class Looper : public BasicSSThread
{
public:
    Looper() : BasicSSThread("Looper") {}
    ~Looper() override { Terminate(true); }

    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> iterations{0};
    std::atomic<bool> idledBeforeFirstStart{false};
    std::mutex lock;
    std::vector<std::pair<int, int>> reports;

    // Strings the values of the 208 reports together in order, so 1, 2, 3, 4, 5, 0 reads "123450"
    // and a whole stop sequence compares as one text.
    std::string StopReports()
    {
        std::lock_guard hold(lock);
        std::ostringstream out;
        for (auto [code, value] : reports)
            if (code == 208)
                out << value;
        return out.str();
    }

protected:
    void OnStarted() override { ++started; }
    void OnStopped() override { ++stopped; }
    void Dispatch(int) override { ++iterations; }
    void TraceState(int code, int value) override
    {
        std::lock_guard hold(lock);
        // A (211, 1) report counts as idling; it matters only while OnStarted has not run yet.
        if (code == 211 && value == 1 && started == 0)
            idledBeforeFirstStart = true;
        reports.emplace_back(code, value);
    }
};

// Script: S start, P start processing, p stop processing, W wait idle, R wait until processing
// has begun.
struct LoopCase
{
    const char* name;
    const char* script;
    int started;
    int stopped;
    bool idledBeforeFirstStart;
    const char* stopReports; // values of the (208, v) reports in order
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartStopRules : public testing::TestWithParam<LoopCase>
{
};

TEST_P(StartStopRules, FollowScript)
{
    const auto& c = GetParam();
    Looper looper;
    // Counts the P steps, so that R waits for the run just requested: in the second run of TwoRuns
    // it waits for started to reach 2, not for the 1 left from the first.
    int requested = 0;
    for (const char* op = c.script; *op; ++op) {
        switch (*op) {
        case 'S':
            looper.Start();
            break;
        case 'P':
            looper.StartProcessing();
            ++requested;
            break;
        case 'p':
            looper.StopProcessing();
            break;
        case 'W':
            looper.WaitIdle();
            break;
        case 'R':
            ASSERT_TRUE(WaitUntil([&] { return looper.started == requested; }));
            break;
        case ' ':
            break;
        default:
            FAIL() << "bad op";
        }
    }
    // The scripts end in W, so the thread is idle and the counters stand still when they are read.
    EXPECT_EQ(c.started, looper.started);
    EXPECT_EQ(c.stopped, looper.stopped);
    EXPECT_EQ(c.idledBeforeFirstStart, looper.idledBeforeFirstStart);
    EXPECT_EQ(c.stopReports, looper.StopReports());
}

// A request made before the start skips the first idle phase. A stop sent to an idle thread runs
// no hook and reports only "10", while a stop during processing reports "123450", once per run.
// The names become part of the test names and may therefore hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    StartStopThread, StartStopRules,
    testing::Values(LoopCase{"ProcessingRequestedBeforeStartSkipsIdle", "P S R p W", 1, 1, false,
                             "123450"},
                    LoopCase{"StartedThreadIdlesFirst", "S W P R p W", 1, 1, true, "123450"},
                    LoopCase{"StopWhileIdleOnlyReports", "S W p W", 0, 0, true, "10"},
                    LoopCase{"TwoRuns", "S W P R p W P R p W", 2, 2, true, "123450123450"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartStopThread, QuickStartAndStopRunEachHookAtMostOnce)
{
    // The stop may overtake the start, giving no hook at all, or come after it, giving one of
    // each. Both are valid, so only the balance is checked, over several rounds to meet different
    // timings.
    for (int round = 0; round < 20; ++round) {
        Looper looper;
        looper.Start();
        looper.WaitIdle();
        looper.StartProcessing();
        looper.StopProcessing();
        // OnStopped must have finished before the two counters are compared.
        looper.WaitIdle();
        EXPECT_LE(looper.started, 1);
        EXPECT_EQ(looper.started, looper.stopped);
    }
}

TEST(StartStopThread, TerminateWhileProcessingEndsTheLoop)
{
    Looper looper;
    looper.Start();
    looper.StartProcessing();
    ASSERT_TRUE(WaitUntil([&] { return looper.started == 1; }));
    looper.Terminate(true);
    EXPECT_FALSE(looper.IsRunning());
    looper.WaitIdle(); // an ended loop leaves nobody waiting
}

TEST(StartStopThread, TerminatedBeforeItsBodyBeganLeavesNobodyWaiting)
{
    Looper looper;
    looper.Terminate(true);
    // This thread was never started, so no loop will announce idle or stopped; both waits must
    // return on their own.
    looper.WaitIdle();
    looper.WaitStopped();
    EXPECT_EQ(0, looper.started);
}

struct Counter
{
    void On(Tether::Event&) { ++count; }
    // Atomic because a handler may run on the worker thread while the test polls the count.
    std::atomic<int> count{0};
};

TEST(NotifyThread, EverySemaphoreNotifyGivesOneEventAndEventNotifiesMayMerge)
{
    // The counters are declared before their threads and so are destroyed after them; a late event
    // still finds its handler.
    Counter onSem;
    NotifySemThread sem("Sem");
    sem.OnNotify.Connect(&onSem, &Counter::On);
    sem.Start();
    sem.StartProcessing();

    Counter onEvent;
    NotifyThread event("Event");
    event.OnNotify.Connect(&onEvent, &Counter::On);
    event.Start();
    event.StartProcessing();

    // A semaphore counts its signals, so ten notifies give ten events. An event only remembers
    // that it was set, so notifies arriving before the thread wakes merge, and any number from 1
    // to 10 is correct.
    for (int i = 0; i < 10; ++i) {
        sem.Notify();
        event.Notify();
    }
    // Wait for all ten before stopping, since a stop could otherwise leave signals unhandled. The
    // check after the stop then shows that no extra event followed.
    ASSERT_TRUE(WaitUntil([&] { return onSem.count == 10; }));
    ASSERT_TRUE(WaitUntil([&] { return onEvent.count >= 1; }));
    sem.StopProcessing();
    sem.WaitIdle();
    event.StopProcessing();
    event.WaitIdle();
    EXPECT_EQ(10, onSem.count);
    EXPECT_LE(onEvent.count, 10);
}

TEST(NotifyThread, GivenNotificationObjectIsUsedAndKept)
{
    // Lives outside the inner block because the thread only borrows it. Releasing it directly,
    // without Notify, must give events as well: a count of 3 gives three.
    Semaphore shared(0, 100);
    Counter counter;
    {
        NotifySemThread thread(&shared, "Shared");
        thread.OnNotify.Connect(&counter, &Counter::On);
        thread.Start();
        thread.StartProcessing();
        shared.Release(3);
        ASSERT_TRUE(WaitUntil([&] { return counter.count == 3; }));
    }
    EXPECT_TRUE(shared.Release(1)); // still alive and unlinked from the gone thread
}

// A worker that fires a waiting pin of its own in every pass.
class Poster : public BasicSSThread
{
public:
    Poster() : BasicSSThread("Poster")
    {
        // With this setting Fire does not return before the GUI thread has run the handler or the
        // post is aborted.
        OnData.SetSynchronization(2);
        // Lets termination release a blocked post. Otherwise the GUI thread would join a worker
        // that is itself waiting for the GUI thread.
        AbortOnTerminate(OnData);
    }
    ~Poster() override { Terminate(true); }

    Tether::EventHandler<Tether::Event> OnData;
    Event data{false, false};

protected:
    void RegisterWaits() override
    {
        BasicSSThread::RegisterWaits();
        AddWaitObject(&data, 1);
    }
    void Dispatch(int) override
    {
        Tether::Event event;
        // Without a GUI thread serving events, the worker stays blocked here.
        OnData.Fire(event);
    }
};

// Stopping a worker from the GUI thread while it waits in a post to the GUI thread.
struct StopCase
{
    const char* name;
    bool notifyThread; // else a thread with a pin of its own
    bool byDestructor; // else Terminate(true)
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopWhilePosting : public testing::TestWithParam<StopCase>
{
};

TEST_P(StopWhilePosting, DoesNotDeadlock)
{
    const auto& c = GetParam();
    Counter handled;
    // Holds either kind of thread, so the stop below is the same code for both. Being declared
    // after the counter, it is destroyed first.
    std::unique_ptr<Thread> owner;
    Tether::BaseEventHandler* pin = nullptr;
    std::function<void()> wake;
    if (c.notifyThread) {
        auto thread = std::make_unique<NotifyThread>("Notifier");
        thread->OnNotify.SetSynchronization(2);
        thread->OnNotify.Connect(&handled, &Counter::On);
        thread->Start();
        thread->StartProcessing();
        pin = &thread->OnNotify;
        // Captures the plain pointer because the unique_ptr is moved away in the next statement;
        // the object itself stays where it is.
        wake = [t = thread.get()] { t->Notify(); };
        owner = std::move(thread);
    } else {
        auto thread = std::make_unique<Poster>();
        thread->OnData.Connect(&handled, &Counter::On);
        thread->Start();
        thread->StartProcessing();
        pin = &thread->OnData;
        wake = [t = thread.get()] { t->data.Set(); };
        owner = std::move(thread);
    }
    // Belongs to the thread's pin, so it may be used only while the owner exists. The destructor
    // case does not touch it after the reset.
    auto& sync = dynamic_cast<EventSynchronizer&>(*pin->Synchronizer()).GetSynchronizer();
    wake();
    // The GUI thread runs no events from here on: the worker stays blocked in its post.
    ASSERT_TRUE(WaitUntil([&] { return !sync.IsIdle(); }));

    if (c.byDestructor) {
        owner.reset();
    } else {
        owner->Terminate(true);
        EXPECT_FALSE(owner->IsRunning());
        EXPECT_FALSE(sync.IsAborted()) << "the pin works again once the thread has ended";
        owner.reset();
    }
    // The post was given up, not delivered late: no event loop ran here, so the handler must not
    // have been called.
    EXPECT_EQ(0, handled.count);
}

// Covers both kinds of thread with both ways of stopping.
INSTANTIATE_TEST_SUITE_P(Thread, StopWhilePosting,
                         testing::Values(StopCase{"NotifyThreadTerminated", true, false},
                                         StopCase{"NotifyThreadDestroyed", true, true},
                                         StopCase{"OwnPinTerminated", false, false},
                                         StopCase{"OwnPinDestroyed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Thread, WaitingPostOfARunningThreadStillCompletes)
{
    Counter handled;
    NotifyThread thread("Notifier");
    thread.OnNotify.SetSynchronization(2);
    thread.OnNotify.Connect(&handled, &Counter::On);
    thread.Start();
    thread.StartProcessing();
    thread.Notify();
    // Serves GUI events while waiting; a plain WaitUntil would leave the worker blocked in its
    // post and the count at 0.
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return handled.count == 1; }));
    thread.StopProcessing();
    // The stop handshake needs no GUI help here: the post has completed.
    thread.WaitIdle();
}

} // namespace
