/*
 * Checks how events fired on a worker thread reach handlers on the GUI thread, both through pins
 * that only queue and through pins whose sender blocks until its record has run. The test body
 * itself is the GUI thread, so a queued record stays put until PumpUntil or PumpFor runs. The
 * usual pattern is to connect a handler, fire from a std::thread, look at the queue while nothing
 * is pumped, then pump and compare the handler's log. Abort, nested firing, throwing handlers,
 * batches and pin deletion are variations on that path.
 */
#include "support/Dispatcher.h"
#include "support/EventHandler.h"
#include "support/EventSynchronizer.h"
#include "support/OstrelException.h"
#include "tests/common/EventPump.h"
#include "tests/common/Waiting.h"
#include "tests/common/WatchingSynchronizer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct ValueEvent : Tether::Event
{
    explicit ValueEvent(int v = 0) : value(v) {}
    int value;
};

// Entries go in from whichever thread runs the handler, while worker lambdas look them up with
// Has, so each method takes the mutex.
struct Log
{
    void Add(const std::string& entry)
    {
        std::lock_guard hold(lock);
        entries.push_back(entry);
    }
    bool Has(const std::string& entry)
    {
        std::lock_guard hold(lock);
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    // Returns a copy made under the lock, so a caller compares a snapshot that later additions
    // cannot change.
    std::vector<std::string> Entries()
    {
        std::lock_guard hold(lock);
        return entries;
    }
    std::mutex lock;
    std::vector<std::string> entries;
};

struct Handler
{
    void On(ValueEvent& e) { log.Add(std::to_string(e.value)); }
    Log log;
};

// The cast is to a reference, so a pin holding another kind of synchronizer throws std::bad_cast
// here instead of giving a null pointer.
Corvane::Synchronizer& SynchronizerOf(Tether::BaseEventHandler& pin)
{
    return dynamic_cast<Corvane::EventSynchronizer&>(*pin.Synchronizer()).GetSynchronizer();
}

// Polls without running the GUI thread's events, so that posts to it stay queued.
using TestSupport::WaitUntil;

TEST(HandOff, OneDeliveryRunsEveryQueuedPostInOrder)
{
    Handler handler;
    Tether::ThunkedEventHandler<ValueEvent> pin;
    pin.Connect(&handler, &Handler::On);
    // The GUI thread sits in join while the worker fires, so this only finishes because Fire on
    // this pin does not wait. It also fixes the count at 3 before Pending is read.
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            pin.Fire(ValueEvent(i));
    }).join();
    auto& queue = dynamic_cast<Corvane::BasicEventSynchronizer&>(*pin.Synchronizer());
    EXPECT_EQ(3u, queue.Pending());
    EXPECT_TRUE(handler.log.Entries().empty());
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return handler.log.Entries().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), handler.log.Entries());
    EXPECT_EQ(0u, queue.Pending());
}

TEST(HandOff, WaitingSenderReturnsOnlyAfterItsOwnRecordRan)
{
    Handler handler;
    Tether::SynchronizedEventHandler<ValueEvent> pin;
    pin.Connect(&handler, &Handler::On);
    auto& sync = SynchronizerOf(pin);

    // A post from the GUI thread runs inline; it must not leave a completion behind that a
    // later sender could take for its own.
    pin.Fire(ValueEvent(1));
    ASSERT_EQ(std::vector<std::string>{"1"}, handler.log.Entries());

    std::atomic<bool> returned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::thread worker([&] {
        pin.Fire(ValueEvent(2));
        // Looked up before returned is set. Once the GUI thread sees returned, this result is
        // already stored.
        ranBeforeReturn = handler.log.Has("2");
        returned = true;
    });
    // Ends on either outcome. Watching only the synchronizer would turn a sender that wrongly went
    // on into a timeout instead of the clear failure below.
    ASSERT_TRUE(WaitUntil([&] { return returned || !sync.IsIdle(); }));
    EXPECT_FALSE(returned) << "the sender went on before the GUI thread ran its event";
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(HandOff, EverySenderOfOneDeliveryIsReleasedAfterItsRecord)
{
    Handler handler;
    Tether::SynchronizedEventHandler<ValueEvent> pin;
    pin.Connect(&handler, &Handler::On);
    constexpr int senders = 4;
    std::atomic<int> returned{0};
    std::atomic<int> ranBeforeReturn{0};
    std::vector<std::thread> workers;
    // The index is captured by value because the loop changes it while the workers are starting;
    // the rest is shared by reference.
    for (int i = 0; i < senders; ++i)
        workers.emplace_back([&, i] {
            pin.Fire(ValueEvent(i));
            if (handler.log.Has(std::to_string(i)))
                ++ranBeforeReturn;
            ++returned;
        });
    auto& queue = dynamic_cast<Corvane::BasicEventSynchronizer&>(*pin.Synchronizer());
    // Nothing is pumped yet, so all four records pile up and all four senders are blocked at once
    // before the first delivery.
    ASSERT_TRUE(WaitUntil([&] { return queue.Pending() == senders; }));
    EXPECT_EQ(0, returned);
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return returned == senders; }));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(senders, ranBeforeReturn);
}

TEST(HandOff, AbortReleasesAWaitingSenderWithTheException)
{
    Handler handler;
    Tether::SynchronizedEventHandler<ValueEvent> pin;
    pin.Connect(&handler, &Handler::On);
    auto& sync = SynchronizerOf(pin);

    // A plain string is enough: the worker writes it, and the test reads it only after join.
    std::string caught;
    std::thread worker([&] {
        try {
            pin.Fire(ValueEvent(1));
        } catch (const Corvane::OstrelException& e) {
            caught = e.what();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return !sync.IsIdle(); }));
    // The order matters: join comes next without any pumping, so the abort alone has to release
    // the sender.
    pin.AbortPosts(); // from the GUI thread, which does not run events meanwhile
    worker.join();
    EXPECT_EQ("class Corvane::Synchronizer::BeginSynchronize", caught);
    EXPECT_TRUE(handler.log.Entries().empty());

    // While aborted a sender returns at once; its record waits for the next delivery.
    std::thread([&] { pin.Fire(ValueEvent(2)); }).join();
    EXPECT_TRUE(handler.log.Entries().empty());

    pin.ResumePosts();
    std::atomic<bool> returned{false};
    std::thread again([&] {
        pin.Fire(ValueEvent(3));
        returned = true;
    });
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return returned.load(); }));
    again.join();
    // Record 1 stayed queued although its sender left with the exception. It is therefore
    // delivered ahead of 2, which was queued during the abort, and 3.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), handler.log.Entries());
}

TEST(HandOff, AbortWithNoWaitingSenderDoesNotBlock)
{
    Tether::SynchronizedEventHandler<ValueEvent> pin;
    auto& sync = SynchronizerOf(pin);
    // Nothing was fired, so no sender exists that could answer the abort. An abort that waited for
    // one would hang here.
    sync.Abort(true);
    EXPECT_TRUE(sync.IsAborted());
    sync.Resume();
    EXPECT_FALSE(sync.IsAborted());
}

// Fires its own pin from inside its handler: the inner event runs in a nested drain before the
// outer handler continues.
struct Reentrant
{
    void On(ValueEvent& e)
    {
        log.Add("begin " + std::to_string(e.value));
        // Only value 1 fires again, which ends the recursion after one level: begin 1, begin 2,
        // end 2, end 1.
        if (e.value == 1)
            pin->Fire(ValueEvent(2));
        log.Add("end " + std::to_string(e.value));
    }
    // Must be set before the first event with value 1, since On dereferences it.
    Tether::EventHandler<ValueEvent>* pin = nullptr;
    Log log;
};

TEST(HandOff, HandlerFiringItsOwnPinRunsTheInnerEventNested)
{
    const std::vector<std::string> nested{"begin 1", "begin 2", "end 2", "end 1"};
    // Type 1 queues and type 2 waits, as the case names in the batch test below label them.
    for (int type : {1, 2}) {
        for (bool fromWorker : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (fromWorker ? " worker" : " GUI"));
            Reentrant handler;
            Tether::EventHandler<ValueEvent> pin;
            pin.SetSynchronization(type);
            pin.Connect(&handler, &Reentrant::On);
            handler.pin = &pin;
            if (fromWorker) {
                std::atomic<bool> done{false};
                std::thread worker([&] {
                    pin.Fire(ValueEvent(1));
                    done = true;
                });
                // Both conditions are needed: a queued Fire may return before the handler has run,
                // so done alone does not show that the log is complete.
                EXPECT_TRUE(TestSupport::PumpUntil(
                    [&] { return done && handler.log.Entries().size() == 4; }));
                worker.join();
            } else {
                // No pumping follows, because a fire on the GUI thread runs inline and all four
                // entries exist when it returns.
                pin.Fire(ValueEvent(1));
            }
            EXPECT_EQ(nested, handler.log.Entries());
        }
    }
}

// Value 2 throws before it is logged, so a log of 1 and 3 shows that the record after the failing
// one still ran.
struct Throwing
{
    void On(ValueEvent& e)
    {
        if (e.value == 2)
            throw std::runtime_error("handler failed");
        log.Add(std::to_string(e.value));
    }
    Log log;
};

TEST(HandOff, ThrowingHandlerDoesNotStopTheOthersNorItsSender)
{
    Throwing handler;
    Tether::ThunkedEventHandler<ValueEvent> queued;
    queued.Connect(&handler, &Throwing::On);
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            queued.Fire(ValueEvent(i));
    }).join();
    // Waits for two entries, not three, since the throwing record never logs.
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return handler.log.Entries().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), handler.log.Entries());

    Tether::SynchronizedEventHandler<ValueEvent> waited;
    waited.Connect(&handler, &Throwing::On);
    std::atomic<bool> returned{false};
    // If the exception skipped the sender's completion, returned would stay false and the pump
    // would time out.
    std::thread worker([&] {
        waited.Fire(ValueEvent(2));
        returned = true;
    });
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return returned.load(); }));
    worker.join();

    // On the GUI thread the exception reaches the sender.
    EXPECT_THROW(waited.Fire(ValueEvent(2)), std::runtime_error);
}

// Runs the pin's function `count` times in a row and notes the thread it ran on.
class CountedBatch : public Tether::EventBatch
{
public:
    // Keeps references to the caller's counter and thread id, so both must outlive the batch.
    CountedBatch(int count, std::atomic<int>& runs, std::thread::id& thread)
        : m_count(count), m_runs(runs), m_thread(thread)
    {
    }
    void Run(Tether::BaseEventHandler& pin, Tether::Event& event) override
    {
        // Stored before the first atomic increment, so a thread that has seen the count may also
        // read this plain id.
        m_thread = std::this_thread::get_id();
        for (int i = 0; i < m_count; ++i) {
            // Calls Execute directly instead of firing, so the items need no posts of their own.
            pin.Execute(event);
            ++m_runs;
        }
    }

private:
    int m_count;
    std::atomic<int>& m_runs;
    std::thread::id& m_thread;
};

// A batch fired from a worker is one post: the GUI thread runs every item while the sender waits
// once. Without a synchroniser, or unbound, it runs on the sender, so what it counts holds.
TEST(HandOff, BatchRunsEveryItemInOnePost)
{
    // The onGui and calls fields are expectations. In the unbound case the batch still counts five
    // runs, but no handler is connected, so calls is 0.
    struct Case
    {
        const char* name;
        int type;
        bool bound;
        bool onGui;
        int calls;
    };
    const Case cases[] = {
        {"waiting", 2, true, true, 5},
        {"queued", 1, true, true, 5},
        {"none", 0, true, false, 5},
        {"unbound", 2, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handler handler;
        Tether::EventHandler<ValueEvent> pin;
        pin.SetSynchronization(c.type);
        if (c.bound)
            pin.Connect(&handler, &Handler::On);
        // Wraps a synchronizer of the same type and counts the posts passing through. Type 0 keeps
        // the pin without it, so its count stays 0.
        TestSupport::WatchingSynchronizer watcher(Tether::CreateSynchronizer(c.type));
        if (c.type != 0)
            pin.SetSynchronizer(&watcher);
        std::atomic<int> runs{0};
        std::thread::id ranOn;
        std::atomic<bool> returned{false};
        // Starts at -1 so that a value never stored differs from a return with no items run.
        std::atomic<int> runsAtReturn{-1};
        std::thread worker([&] {
            ValueEvent event(7);
            pin.FireBatch(event, std::make_unique<CountedBatch>(5, runs, ranOn));
            runsAtReturn = runs.load();
            returned = true;
        });
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return returned && runs == 5; }));
        // Taken before join, because a joined std::thread reports the default id and the
        // comparison below would lose its meaning.
        const std::thread::id workerId = worker.get_id();
        worker.join();
        EXPECT_EQ(handler.log.Entries(), std::vector<std::string>(c.calls, "7"));
        EXPECT_EQ(ranOn == workerId, !c.onGui);
        EXPECT_EQ(watcher.posts, c.onGui ? 1 : 0);
        // Only the waiting sender is promised a finished batch run by another thread; a queued one
        // may return before the first item.
        if (c.type == 2 && c.bound) {
            EXPECT_EQ(runsAtReturn, 5);
        }
    }
}

TEST(HandOff, DeletedPinDiscardsItsQueuedRecords)
{
    Handler handler;
    auto pin = std::make_unique<Tether::ThunkedEventHandler<ValueEvent>>();
    pin->Connect(&handler, &Handler::On);
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            pin->Fire(ValueEvent(i));
    }).join();
    pin.reset();
    // Pumping for a fixed time gives a surviving record the chance to run, which waiting on a
    // condition could not do for an event that must not happen.
    TestSupport::PumpFor(milliseconds(20));
    EXPECT_TRUE(handler.log.Entries().empty());
}

TEST(HandOff, DispatcherIsNamedForTheMetaObjectSystem)
{
    Tether::ThunkedEventHandler<ValueEvent> pin;
    // moc stores the class name with its namespace, so renaming or moving the class changes this
    // text.
    EXPECT_STREQ("Corvane::Dispatcher", Corvane::Dispatcher::staticMetaObject.className());
}

} // namespace
