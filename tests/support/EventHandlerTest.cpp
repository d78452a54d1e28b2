/*
 * Checks on which thread, and when, an event handler calls its bound function. Type 0 calls it
 * directly on the sender's thread, type 1 queues the call for the GUI thread, and type 2 runs it
 * there while the sender waits; a sender already on the GUI thread gets a direct call in each
 * case. The test's own thread plays the GUI thread, so calls from a worker arrive only while the
 * test pumps events. Recorder notes values and thread ids, and the placement table states the
 * expected outcome for each combination.
 */
#include "support/EventHandler.h"
#include "platform/Os.h"
#include "support/EventSynchronizer.h"
#include "support/ProcessEvents.h"
#include "tests/common/EventPump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ValueEvent : Tether::Event
{
    explicit ValueEvent(int v = 0) : value(v) {}
    int value;
};

// Records every call with the calling thread; a call may change the event it was given.
struct Recorder
{
    // Overwriting the value lets a test see whether the function got the sender's own event or a
    // copy. The lock is needed because this may run on a worker while the test thread polls Calls.
    void On(ValueEvent& e)
    {
        std::lock_guard hold(lock);
        values.push_back(e.value);
        threads.push_back(Platform::CurrentThreadId());
        e.value = -1;
    }
    void Other(ValueEvent& e)
    {
        std::lock_guard hold(lock);
        others.push_back(e.value);
    }
    std::size_t Calls()
    {
        std::lock_guard hold(lock);
        return values.size();
    }

    std::mutex lock;
    std::vector<int> values;
    std::vector<int> others;
    std::vector<std::uint32_t> threads;
};

// Where the bound function runs and whether it ran before Fire returned.
struct PlacementCase
{
    const char* name;
    int type;
    bool bound;
    bool fromWorker;
    bool runs;
    // This and the next field are read only when runs is true.
    bool onGuiThread;
    bool beforeFireReturns;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class HandlerPlacement : public testing::TestWithParam<PlacementCase>
{
};

// Fires one event from the chosen thread, pumps until the call has arrived, then compares count,
// value, time and thread with the table row.
TEST_P(HandlerPlacement, RunsWhereTheTypeSays)
{
    const auto& c = GetParam();
    Recorder recorder;
    Tether::EventHandler<ValueEvent> pin;
    pin.SetSynchronization(c.type);
    if (c.bound)
        pin.Connect(&recorder, &Recorder::On);

    std::atomic<bool> ranBeforeReturn{false};
    auto fire = [&] {
        // The event dies when fire returns. With type 1 from a worker the call comes later, so the
        // 7 checked below can only come from a copy.
        ValueEvent event(7);
        pin.Fire(event);
        ranBeforeReturn = recorder.Calls() == 1;
    };
    std::uint32_t senderThread = Platform::CurrentThreadId();
    if (c.fromWorker) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            fire();
            done = true;
        });
        senderThread = 0;
        // Only a waiting sender needs the GUI thread while it fires.
        if (c.type == 2) {
            // The worker is blocked inside Fire until this thread handles the call, so joining
            // without pumping would deadlock.
            EXPECT_TRUE(TestSupport::PumpUntil([&] { return done.load(); }));
        }
        // For type 1 nothing has been pumped yet, so the queued call cannot have run when the
        // worker read the count. That makes the expected false certain and not a matter of timing.
        worker.join();
    } else {
        fire();
    }
    // When no call is expected, a short pump still gives a wrongly queued one the chance to show
    // up.
    if (c.runs)
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return recorder.Calls() == 1; }));
    else
        TestSupport::PumpFor(std::chrono::milliseconds(20));

    ASSERT_EQ(c.runs ? 1u : 0u, recorder.Calls());
    if (!c.runs)
        return;
    EXPECT_EQ(7, recorder.values[0]);
    EXPECT_EQ(c.beforeFireReturns, ranBeforeReturn.load());
    const auto gui = Platform::CurrentThreadId();
    if (c.onGuiThread)
        EXPECT_EQ(gui, recorder.threads[0]);
    else
        EXPECT_NE(gui, recorder.threads[0]);
    if (!c.fromWorker) {
        EXPECT_EQ(senderThread, recorder.threads[0]);
    }
}

// Type 5 stands for an unknown type and must behave like type 0. The names become part of the test
// names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EventHandler, HandlerPlacement,
    testing::Values(
        // name, type, bound, from worker, runs, on GUI thread, before Fire returns
        PlacementCase{"UnboundType0", 0, false, true, false, false, false},
        PlacementCase{"UnboundType1", 1, false, true, false, false, false},
        PlacementCase{"UnboundType2", 2, false, false, false, false, false},
        PlacementCase{"Type0OnWorker", 0, true, true, true, false, true},
        PlacementCase{"Type0OnGui", 0, true, false, true, true, true},
        PlacementCase{"Type1OnWorker", 1, true, true, true, true, false},
        PlacementCase{"Type1OnGui", 1, true, false, true, true, true},
        PlacementCase{"Type2OnWorker", 2, true, true, true, true, true},
        PlacementCase{"Type2OnGui", 2, true, false, true, true, true},
        PlacementCase{"OtherTypeIsNone", 5, true, true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler holds one binding at a time: only Other gets the 3, and after Disconnect the 4 reaches
// nobody, so the count stays at 1.
TEST(EventHandler, ConnectAgainReplacesTheBinding)
{
    Recorder recorder;
    Tether::EventHandler<ValueEvent> pin;
    pin.Connect(&recorder, &Recorder::On);
    pin.Connect(&recorder, &Recorder::Other);
    pin.Fire(ValueEvent(3));
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_EQ(std::vector<int>{3}, recorder.others);
    pin.Disconnect();
    EXPECT_FALSE(pin.IsConnected());
    pin.Fire(ValueEvent(4));
    EXPECT_EQ(1u, recorder.others.size());
}

TEST(EventHandler, OnlyAnUnsynchronisedHandlerSeesTheSendersEvent)
{
    Recorder recorder;
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Tether::EventHandler<ValueEvent> pin;
        pin.SetSynchronization(type);
        pin.Connect(&recorder, &Recorder::On);
        ValueEvent event(5);
        pin.Fire(event); // on the GUI thread every type runs before Fire returns
        // Type 0 hands over the sender's event, so the -1 written by On comes back. Types 1 and 2
        // pass a copy even for a direct call, and the sender keeps its 5.
        EXPECT_EQ(type == 0 ? -1 : 5, event.value);
    }
}

TEST(EventHandler, NullOwnerIsConnectedButCallsNothing)
{
    Tether::EventHandler<ValueEvent> pin;
    pin.Connect(static_cast<Recorder*>(nullptr), &Recorder::On);
    // IsConnected reports that a binding exists, not that it has an owner to call. Both the direct
    // and the synchronised path must get past the null owner.
    EXPECT_TRUE(pin.IsConnected());
    pin.Fire(ValueEvent(1));
    pin.SetSynchronization(1);
    pin.Fire(ValueEvent(2));
}

TEST(EventHandler, SetSynchronizationKeepsOrReplacesTheSynchroniser)
{
    Tether::EventHandler<ValueEvent> pin;
    EXPECT_EQ(nullptr, pin.Synchronizer());
    // Without an argument this selects type 1, as the unchanged pointer after
    // SetSynchronization(1) shows. Asking for the current type keeps the object; another type
    // replaces it, and an unknown one leaves none.
    pin.SetSynchronization();
    auto* first = pin.Synchronizer();
    EXPECT_NE(nullptr, dynamic_cast<Corvane::EventThunker*>(first));
    pin.SetSynchronization(1);
    EXPECT_EQ(first, pin.Synchronizer());
    pin.SetSynchronization(2);
    EXPECT_NE(nullptr, dynamic_cast<Corvane::EventSynchronizer*>(pin.Synchronizer()));
    EXPECT_EQ(2, pin.Synchronization());
    pin.SetSynchronization(5);
    EXPECT_EQ(nullptr, pin.Synchronizer());
}

TEST(EventHandler, ClonedBindingAndCreatedSynchroniserDuplicateAPin)
{
    Recorder recorder;
    Tether::ThunkedEventHandler<ValueEvent> pin;
    pin.Connect(&recorder, &Recorder::On);

    Tether::StdEventHandler<ValueEvent> copy;
    // The clone is made for the new handler but still calls the same recorder.
    copy.Connect(pin.Binding()->Clone(&copy));
    // Create gives a new synchroniser of the same kind. The local smart pointer owns it and the
    // handler receives only the raw pointer, so it has to outlive the Fire below.
    auto synchroniser = pin.Synchronizer()->Create();
    EXPECT_NE(nullptr, dynamic_cast<Corvane::EventThunker*>(synchroniser.get()));
    copy.SetSynchronizer(synchroniser.get());
    // Fired on the GUI thread, the thunked call runs at once, so no pumping is needed before the
    // check.
    copy.Fire(ValueEvent(9));
    EXPECT_EQ(std::vector<int>{9}, recorder.values);
}

TEST(ProcessEvents, CarryTheirValuesThroughAHandOff)
{
    struct Sink
    {
        void Status(Corvane::ProcessStatusEvent& e) { text = e.Text(); }
        std::string text;
    } sink;
    Tether::ThunkedEventHandler<Corvane::ProcessStatusEvent> pin;
    pin.Connect(&sink, &Sink::Status);
    // The temporary event and its thread are gone before pumping starts, so the text has to travel
    // inside the copied event. Joining first is possible because a thunked Fire does not wait.
    std::thread([&] { pin.Fire(Corvane::ProcessStatusEvent("Loading...")); }).join();
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return !sink.text.empty(); }));
    EXPECT_EQ("Loading...", sink.text);
}

} // namespace
