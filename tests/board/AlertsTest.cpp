/*
 * Exercises the alert system without a stream: its register writes go over a recording bus to a
 * simulated alert block, and packets, either built by hand or taken from that block's sink, are
 * passed to Dispatch. Dispatch matches the bits in payload word 0 to alerts, raises the events of
 * the enabled ones and returns whether the packet should go on to the data path. Listener notes
 * the events and the thread they arrive on. Because they arrive on the GUI thread, a test has to
 * pump it, through WaitFor, before it reads the results.
 */
#include "board/stream/Alerts.h"
#include "sim/board/AlertModel.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "support/Thunker.h"
#include "tests/common/EventPump.h"
#include "tests/common/ModelBus.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvane;

namespace {

struct Received
{
    int id;
    std::int64_t timestamp;
    std::uint32_t data;
    bool onGuiThread;
};

// Handlers for every pin, recording on the GUI thread.
class Listener
{
public:
    explicit Listener(TarvoAlertSystem& alerts)
    {
        // The position in this list must equal the template argument, because entry id is
        // connected to pin id and the argument is what On stores as the id.
        m_binders = {&Listener::On<0>, &Listener::On<1>, &Listener::On<2>, &Listener::On<3>,
                     &Listener::On<4>, &Listener::On<5>, &Listener::On<6>, &Listener::On<7>,
                     &Listener::On<8>, &Listener::On<9>, &Listener::On<10>};
        for (std::size_t id = 0; id < m_binders.size(); ++id)
            alerts.AlertEvent[id].Connect(this, m_binders[id]);
    }

    std::vector<Received> Events() const
    {
        // Returns a copy made under the lock, so a test can walk it while On may still be adding
        // events.
        std::lock_guard hold(m_lock);
        return m_events;
    }
    // Returns true once at least count events are there. More may have come, so a test that needs
    // an exact number checks the size afterwards.
    bool WaitFor(std::size_t count)
    {
        return TestSupport::PumpUntil([&] { return Events().size() >= count; });
    }

private:
    template <int Id> void On(AlertSignalEvent& event)
    {
        std::lock_guard hold(m_lock);
        m_events.push_back({Id, event.Timestamp, event.Data, Thunker::OnGuiThread()});
    }

    std::vector<void (Listener::*)(AlertSignalEvent&)> m_binders;
    mutable std::mutex m_lock;
    std::vector<Received> m_events;
};

OvraBuffer Packet(std::uint32_t id, std::vector<std::uint32_t> payload)
{
    OvraBuffer buffer(payload.size());
    // The length in word 0 covers header and payload: three payload words give 3 + HeaderWords.
    buffer.HeaderArray().Words()[0] =
        OvraHeaderLayout::Word0(id, std::uint32_t(payload.size() + OvraHeaderLayout::HeaderWords));
    std::copy(payload.begin(), payload.end(), buffer.Words());
    return buffer;
}

// Builds a full 32-word alert payload: alert bits in word 0, timestamp in word 1. The others hold
// 0x1000 plus their index, so an event's data shows which word it was read from; 0x1005 came from
// word 5.
OvraBuffer AlertPacket(std::uint32_t bits, std::uint32_t timestamp = 0)
{
    std::vector<std::uint32_t> payload(32, 0);
    payload[0] = bits;
    payload[1] = timestamp;
    for (std::uint32_t i = 2; i < 32; ++i)
        payload[i] = 0x1000 + i;
    return Packet(0xFF, payload);
}

struct AlertRig
{
    // Members are built in declaration order: the window needs the bus, and the alert system needs
    // the window. The body then attaches the model, before a test can use the rig.
    AlertRig() { bus.Attach(AlertLayout::Window, Sim::AlertModel::Words, model); }

    Sim::AlertModel model;
    TestSupport::ModelBus bus;
    WishboneBusSpace window{bus.Space(), std::int32_t(AlertLayout::Window)};
    IRequires_Nothing nothing;
    TarvoAlertSystem alerts{nothing, window, {}};
};

} // namespace

TEST(Alerts, EveryAlertTravelsFromTheBoardToItsPinOnTheGuiThread)
{
    AlertRig rig;
    Listener listener(rig.alerts);
    std::mutex packetsLock;
    std::vector<std::vector<std::uint32_t>> packets;
    rig.model.SetSink([&](Sim::AlertModel::Packet p) {
        std::lock_guard hold(packetsLock);
        packets.push_back(std::move(p));
    });
    for (int id = 0; id < IUsesTarvoAlerts::AlertCount; ++id)
        rig.alerts.SetAlertEnable(id, true);
    rig.alerts.Configure();
    // The top bit is set on purpose for the check below: taken as a signed 32-bit number,
    // 0x80000000 is -2147483648, and the event's 64-bit timestamp must carry that sign.
    rig.model.SetTimestamp(0x80000000u);

    rig.model.Rollover();
    rig.alerts.SetSoftwareAlertValue(0xC0FFEE);
    rig.model.TemperatureWarning(85);
    rig.model.Trigger(3);
    for (int id : {3, 4, 5, 6, 8, 9, 10})
        rig.alerts.ForceAlert(id);

    // The interrupt thread decodes them.
    std::atomic<int> kept{0};
    std::thread interrupts([&] {
        std::vector<std::vector<std::uint32_t>> taken;
        {
            std::lock_guard hold(packetsLock);
            // Takes the whole list at once and decodes it with the lock released. The list is
            // taken a single time, so the alerts must all have been raised before this thread
            // starts.
            taken.swap(packets);
        }
        for (const auto& words : taken) {
            // The sink delivers header and payload in one run of words. The first four are the
            // header and are copied apart, so the buffer is sized for the rest.
            OvraBuffer buffer(words.size() - 4);
            std::copy_n(words.begin(), 4, buffer.HeaderArray().Words());
            std::copy(words.begin() + 4, words.end(), buffer.Words());
            if (rig.alerts.Dispatch(buffer))
                ++kept;
        }
    });
    interrupts.join();
    ASSERT_TRUE(listener.WaitFor(11));
    EXPECT_EQ(kept, 0);

    struct Expected
    {
        int id;
        std::uint32_t data;
    };
    // In the order raised: rollover, software, temperature and trigger with their own data, then
    // the seven forced alerts with data 0. The rollover's 1 is its count since Configure.
    const Expected expected[] = {{0, 1}, {1, 0xC0FFEE}, {2, 85}, {7, 3}, {3, 0}, {4, 0},
                                 {5, 0}, {6, 0},        {8, 0},  {9, 0}, {10, 0}};
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].id, expected[i].id) << i;
        EXPECT_EQ(events[i].data, expected[i].data) << i;
        EXPECT_EQ(events[i].timestamp, -2147483648LL) << i;
        EXPECT_TRUE(events[i].onGuiThread) << i;
    }
}

TEST(Alerts, ConfigureWritesTheEnablesAndResetsTheRollover)
{
    AlertRig rig;
    rig.alerts.SetAlertEnable(2, true);
    rig.alerts.SetAlertEnable(7, true);
    rig.alerts.SetAlertEnable(99, true); // no such alert
    rig.bus.Record(true);
    rig.alerts.Configure();
    // Enable bits do not follow the alert ids: alert 2 sits at bit 3 and alert 7 at bit 24. Id 99
    // leaves no bit behind.
    EXPECT_EQ(rig.model.Read(AlertLayout::Enable), (1u << 3) | (1u << 24));
    EXPECT_EQ(rig.model.Read(AlertLayout::Control), 1u);
    EXPECT_EQ(rig.model.RolloverResets(), 1u);
    // Control bit 1 pulsed, then bit 0 set, then one read-modify-write per alert.
    const auto writes = rig.bus.Writes();
    // Three control writes and one for each of the 11 alerts, although just two of them are
    // enabled.
    ASSERT_EQ(writes.size(), 3u + 11u);
    EXPECT_EQ(writes[0].value, 2u);
    EXPECT_EQ(writes[1].value, 0u);
    EXPECT_EQ(writes[2].value, 1u);

    AlertRig disabled;
    disabled.alerts.SetEnabled(false);
    disabled.bus.Record(true);
    disabled.alerts.Configure();
    // Checks accesses and not just writes: a disabled alert system does not even read the bus.
    EXPECT_TRUE(disabled.bus.Accesses().empty());
}

TEST(Alerts, DispatchOrderForwardingAndUnknownBits)
{
    AlertRig rig;
    Listener listener(rig.alerts);
    rig.alerts.SetAlertEnable(TarvoAlertSystem::SoftwareAlert, true);
    rig.alerts.SetAlertEnable(TarvoAlertSystem::Trigger, true);

    OvraBuffer data = Packet(0x41, {1, 2, 3});
    EXPECT_TRUE(rig.alerts.Dispatch(data));

    // Bits 1 and 24 in one packet raise two events, lower bit first, with data from payload words
    // 5 and 28.
    OvraBuffer both = AlertPacket((1u << 1) | (1u << 24));
    EXPECT_FALSE(rig.alerts.Dispatch(both));
    ASSERT_TRUE(listener.WaitFor(2));
    auto events = listener.Events();
    EXPECT_EQ(events[0].id, 1);
    EXPECT_EQ(events[0].data, 0x1005u);
    EXPECT_EQ(events[1].id, 7);
    EXPECT_EQ(events[1].data, 0x1000u + 28);

    rig.alerts.SetAlertForward(TarvoAlertSystem::Trigger, true);
    // Forwarding set for one of the packet's two alerts is enough to let the packet through; its
    // events are raised as before.
    EXPECT_TRUE(rig.alerts.Dispatch(both));

    // Bit 2 belongs to no alert and bit 3 to one that is not enabled. Neither raises an event, yet
    // both packets are still withheld from the data path.
    OvraBuffer unknown = AlertPacket(1u << 2);
    EXPECT_FALSE(rig.alerts.Dispatch(unknown));
    OvraBuffer disabledOnly = AlertPacket(1u << 3);
    EXPECT_FALSE(rig.alerts.Dispatch(disabledOnly));
    ASSERT_TRUE(listener.WaitFor(4));
    // Four events are two from each pass of the double alert. Pumping on gives a surplus event
    // time to show up, which WaitFor would not notice.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(listener.Events().size(), 4u);
}

TEST(Alerts, RolloverCountRestartsAfterReset)
{
    AlertRig rig;
    Listener listener(rig.alerts);
    rig.alerts.SetAlertEnable(TarvoAlertSystem::TimestampRollover, true);
    rig.alerts.Configure();
    for (int i = 0; i < 3; ++i) {
        // The rollover's data is a count kept by the alert system. It is not read from the packet,
        // whose filler words would show up as 0x1000 and above.
        OvraBuffer p = AlertPacket(1u);
        (void)rig.alerts.Dispatch(p);
    }
    rig.alerts.ResetTimestampRollover();
    OvraBuffer p = AlertPacket(1u);
    (void)rig.alerts.Dispatch(p);
    ASSERT_TRUE(listener.WaitFor(4));
    const auto events = listener.Events();
    EXPECT_EQ(events[0].data, 1u);
    EXPECT_EQ(events[1].data, 2u);
    EXPECT_EQ(events[2].data, 3u);
    EXPECT_EQ(events[3].data, 1u);
}

TEST(Alerts, ShortPacketsNeverReadPastTheirPayload)
{
    TestSupport::TraceCapture capture;
    AlertRig rig;
    Listener listener(rig.alerts);
    rig.alerts.SetAlertEnable(TarvoAlertSystem::SoftwareAlert, true);
    rig.alerts.SetAlertEnable(TarvoAlertSystem::Trigger, true);

    // Six payload words: the software alert's data (word 5) is there, the trigger's (28) not.
    OvraBuffer shortPacket = Packet(0xFF, {(1u << 1) | (1u << 24), 77, 0, 0, 0, 0x55});
    EXPECT_FALSE(rig.alerts.Dispatch(shortPacket));
    // With a single payload word there is no timestamp; the alert is still raised, with timestamp
    // 0.
    OvraBuffer noTimestamp = Packet(0xFF, {1u << 1});
    EXPECT_FALSE(rig.alerts.Dispatch(noTimestamp));
    // No payload means no alert bits, so no event, but the id still marks it as an alert packet
    // and it is withheld.
    OvraBuffer empty = Packet(0xFF, {});
    EXPECT_FALSE(rig.alerts.Dispatch(empty));
    // Without a header there is no id to compare, so the buffer counts as data and is let through.
    Buffer headerless(0, 0, 0);
    EXPECT_TRUE(rig.alerts.Dispatch(headerless));

    ASSERT_TRUE(listener.WaitFor(3));
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].data, 0x55u);
    EXPECT_EQ(events[0].timestamp, 77);
    EXPECT_EQ(events[1].id, 7);
    // A missing data word does not suppress the alert: it is raised with data 0 and the gap is
    // logged.
    EXPECT_EQ(events[1].data, 0u);
    EXPECT_EQ(events[2].timestamp, 0);
    const auto bodies = capture.Bodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                        "Alert 7 without its data word: packet of 6 payload words"),
              bodies.end());
}

TEST(Alerts, FlagsChangeWhileTheInterruptThreadDispatches)
{
    AlertRig rig;
    rig.alerts.SetAlertEnable(TarvoAlertSystem::SoftwareAlert, true);
    std::atomic<bool> stop{false};
    std::thread interrupts([&] {
        while (!stop) {
            // Carries the bits of the two alerts whose flags the loop below flips. Over six turns
            // the loop goes through all four combinations of enable and forward.
            OvraBuffer p = AlertPacket((1u << 1) | (1u << 3));
            (void)rig.alerts.Dispatch(p);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        rig.alerts.SetAlertEnable(TarvoAlertSystem::TemperatureWarning, i % 2 == 0);
        rig.alerts.SetAlertForward(TarvoAlertSystem::SoftwareAlert, i % 3 == 0);
    }
    stop = true;
    interrupts.join();
    // Pumps after the join and while the rig still exists, so events left for the GUI thread can
    // run before the alert system is destroyed.
    TestSupport::PumpFor(std::chrono::milliseconds(10));
}
