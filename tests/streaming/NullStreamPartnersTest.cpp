/*
 * Checks the null objects that stand in for unconnected stream partners: a call logs one message
 * naming the kind of object and gives a neutral answer. The main test runs a table of NullCall
 * entries, each under its own trace capture, so that the messages of one call can be counted
 * alone. The other tests cover the trace level at which the messages appear, null objects reached
 * through other null objects, and the buffer manager, which is handed out without a message.
 */
#include "streaming/NullStreamPartners.h"

#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

// These are compared with the logged text as whole strings, so they must match it to the letter,
// the trailing space included.
const std::string kDevice = "INVALID CALL to unconnected StreamDeviceInternals...: ";
const std::string kInternals = "INVALID CALL to unconnected StreamManagerInternals...: ";
const std::string kManager = "INVALID CALL to unconnected StreamManager...: ";
const std::string kVitaManager = "INVALID CALL to unconnected VITA StreamManager...: ";
const std::string kVitaDevice = "INVALID CALL to unconnected VITA Stream Devicve...: ";

// One row of the table. The name only labels a failure, so it may repeat where two kinds of object
// offer the same call.
struct NullCall
{
    std::string name;
    std::function<bool()> call; // runs the call, true when its result is the neutral one
    std::string message;
};

} // namespace

TEST(NullStreamPartners, EveryCallReportsOnceAndAnswersNeutrally)
{
    SafePacketStreamDeviceInternalsImpl device;
    SafePacketStreamManagerInternalsImpl internals;
    SafePacketStreamManagerImpl manager;
    SafeVitaPacketStreamManagerImpl vitaManager;
    SafeVitaPacketStreamDeviceImpl vitaDevice;
    // Three words long, so that a null object which emptied or resized the buffer it was handed
    // would show in the size check at the end.
    Buffer buffer(3);
    OvraBuffer ovra(3);
    RingSegment segment;
    // Fits a call without a result into the bool form of the table: it runs f and reports true,
    // which leaves the message check to decide. f is copied, but the lambdas passed in refer to
    // the locals above, so the table must not outlive them.
    auto none = [](auto f) {
        return [f] {
            f();
            return true;
        };
    };

    // Neutral depends on the kind of answer: false for questions, 0 for counts and sizes, but a
    // non-null pointer for Internals and DeviceInternals, so that a caller can go on through the
    // result without a null check.
    const std::vector<NullCall> calls = {
        {"Configure", none([&] { device.Configure(); }), kDevice},
        {"StartTransmit", none([&] { device.StartTransmit(); }), kDevice},
        {"Preconfigure", none([&] { device.Preconfigure(); }), kDevice},
        {"Start", none([&] { device.Start(); }), kDevice},
        {"Stop", none([&] { device.Stop(); }), kDevice},
        {"Credit", none([&] { device.Credit(1, 100); }), kDevice},
        {"NotifyTransmit", none([&] { device.NotifyTransmit(); }), kDevice},
        {"IsAlertPacket", [&] { return !device.IsAlertPacket(3); }, kDevice},
        {"Accept", [&] { return !device.Accept(buffer); }, kDevice},
        {"ResetPacketInterface", none([&] { device.ResetPacketInterface(); }), kDevice},
        {"Trace", none([&] { device.Trace(1, 2); }), kDevice},
        {"PendingStatusCount", [&] { return device.PendingStatusCount() == 0; }, kDevice},
        {"SetBusMasterSize", none([&] { device.SetBusMasterSize(64); }), kDevice},
        {"IncomingSize", [&] { return device.IncomingSize() == 0; }, kDevice},
        {"OutgoingSize", [&] { return device.OutgoingSize() == 0; }, kDevice},

        {"DeliverDirectPacket", none([&] { internals.DeliverDirectPacket(segment); }), kInternals},
        {"DeliverDirectAlert", none([&] { internals.DeliverDirectAlert(segment); }), kInternals},
        {"DeliverBuffer", none([&] { internals.DeliverBuffer(buffer); }), kInternals},
        {"DeliverDirectData", none([&] { internals.DeliverDirectData({}); }), kInternals},
        {"DeliverDirectImage", none([&] { internals.DeliverDirectImage({}); }), kInternals},
        {"PeekTransmit",
         [&] {
             Buffer b = internals.PeekTransmit();
             // The empty answer still has a two-word header and no trailer; null data words show
             // that it carries no packet.
             return b.Words() == nullptr && b.HeaderSizeInWords() == 2 &&
                    b.TrailerSizeInWords() == 0;
         },
         kInternals},
        {"PopTransmit", none([&] { internals.PopTransmit(); }), kInternals},
        {"TransmitQueueCount", [&] { return internals.TransmitQueueCount() == 0; }, kInternals},
        {"ReceiveQueueCount", [&] { return internals.ReceiveQueueCount() == 0; }, kInternals},
        {"DeliveryMode", [&] { return internals.DeliveryMode() == 0; }, kInternals},
        {"IsStreaming", [&] { return !internals.IsStreaming(); }, kInternals},
        {"ReleaseTransmitSlots", none([&] { internals.ReleaseTransmitSlots(2); }), kInternals},
        {"RaiseCustomInterrupt", none([&] { internals.RaiseCustomInterrupt(3); }), kInternals},

        {"SendWithPeripheralId", none([&] { manager.SendWithPeripheralId(1, ovra); }), kManager},
        {"Send", none([&] { manager.Send(buffer); }), kManager},
        {"TakeReceived", none([&] { manager.TakeReceived(buffer); }), kManager},
        {"ConnectDevice", [&] { return !manager.ConnectDevice(nullptr); }, kManager},
        {"DisconnectDevice", none([&] { manager.DisconnectDevice(); }), kManager},
        {"IsStreaming", [&] { return !manager.IsStreaming(); }, kManager},
        {"Internals", [&] { return manager.Internals() != nullptr; }, kManager},

        {"SendWithPeripheralId", none([&] { vitaManager.SendWithPeripheralId(1, ovra); }),
         kVitaManager},
        {"Send", none([&] { vitaManager.Send(buffer); }), kVitaManager},
        {"TakeReceived", none([&] { vitaManager.TakeReceived(buffer); }), kVitaManager},
        {"ConnectDevice", [&] { return !vitaManager.ConnectDevice(nullptr); }, kVitaManager},
        {"DisconnectDevice", none([&] { vitaManager.DisconnectDevice(); }), kVitaManager},
        {"IsStreaming", [&] { return !vitaManager.IsStreaming(); }, kVitaManager},
        {"Internals", [&] { return vitaManager.Internals() != nullptr; }, kVitaManager},

        {"AttachStreamManager", none([&] { vitaDevice.AttachStreamManager(&vitaManager); }),
         kVitaDevice},
        {"Reset", none([&] { vitaDevice.Reset(); }), kVitaDevice},
        {"DeviceInternals", [&] { return vitaDevice.DeviceInternals() != nullptr; }, kVitaDevice},
        {"Trace", none([&] { vitaDevice.Trace(31, 5); }), kVitaDevice},
    };

    for (const NullCall& c : calls) {
        // A new capture for each row makes the list hold this call's messages alone, so a call
        // that logs twice or stays silent fails just as one with the wrong text does.
        TestSupport::TraceCapture capture(5);
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(capture.Bodies(), std::vector<std::string>{c.message}) << c.name;
    }
    // The buffer handed in was left alone.
    EXPECT_EQ(buffer.SizeInWords(), 3u);
}

TEST(NullStreamPartners, SilentBelowTheirLevel)
{
    // One level lower than the other tests use. The neutral answers must stay the same, and only
    // the messages disappear.
    TestSupport::TraceCapture capture(4);
    SafeVitaPacketStreamDeviceImpl device;
    device.DeviceInternals()->Configure();
    EXPECT_EQ(device.DeviceInternals()->IncomingSize(), 0u);
    EXPECT_TRUE(capture.Lines().empty());
}

// Calls through a returned null object report in the inner object's words.
TEST(NullStreamPartners, NestedNullObjectsReportTheirOwnKind)
{
    TestSupport::TraceCapture capture(5);
    SafeVitaPacketStreamDeviceImpl device;
    device.DeviceInternals()->Configure();
    SafeVitaPacketStreamManagerImpl manager;
    EXPECT_FALSE(manager.Internals()->IsStreaming());
    // Two statements give four messages, because fetching the inner object is itself a reported
    // call: DeviceInternals, Configure, Internals, IsStreaming, in that order.
    EXPECT_EQ(capture.Bodies(),
              (std::vector<std::string>{kVitaDevice, kDevice, kVitaManager, kInternals}));
}

TEST(NullStreamPartners, BufferManagerIsTheirOwnAndUnreported)
{
    TestSupport::TraceCapture capture(5);
    SafePacketStreamManagerInternalsImpl internals;
    // Asking twice must give the same pointer, so the manager is not made anew for each call, and
    // the test does not free it. Its header size of 2 matches the empty buffer PeekTransmit
    // returns.
    IOvraniaBufferManager* first = internals.BufferManager();
    EXPECT_EQ(internals.BufferManager(), first);
    EXPECT_EQ(first->HeaderSizeInWords(), 2u);
    EXPECT_TRUE(capture.Lines().empty());
}
