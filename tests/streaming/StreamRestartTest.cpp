// Restarts, device switches and the direct delivery modes of a stream on a simulated board.
#include "tests/common/SimStreamRig.h"

#include "streaming/OvraHeaderLayout.h"
#include "support/EventSynchronizer.h"
#include "support/OstrelException.h"
#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace StreamingTest;

namespace {

// A stream whose delivery mode a test may choose.
class ModeStream : public VitaPacketStream
{
public:
    explicit ModeStream(std::int32_t mode) { SetDeliveryMode(mode); }
    ~ModeStream() override { EndThreads(); }
};

// What is wrong with the packet whose words start at `words`, or empty when it is whole.
std::string CheckRawPacket(const std::vector<std::uint32_t>& words, std::size_t at,
                           std::uint64_t* sequence)
{
    const std::uint32_t* h = words.data() + at;
    const std::uint32_t size = OvraHeaderLayout::Size.Get(h[0]);
    const std::uint64_t seq = (std::uint64_t{h[2]} << 32) | h[1];
    *sequence = seq;
    if (h[3] != ~h[1])
        return "header of the packet at word " + std::to_string(at);
    if (size < 4 || at + size > words.size())
        return "size of packet " + std::to_string(seq);
    for (std::uint32_t i = 0; i + 4 < size; ++i) {
        if (h[4 + i] != Sim::PacketEngineModel::PatternWord(seq, i))
            return "word " + std::to_string(i) + " of packet " + std::to_string(seq);
    }
    return {};
}

std::vector<std::uint32_t> Gather(const RingSegment& segment)
{
    std::vector<std::uint32_t> words(segment.first, segment.first + segment.firstCount);
    if (segment.second != nullptr)
        words.insert(words.end(), segment.second, segment.second + segment.secondCount);
    return words;
}

// Takes every announced buffer and notes its sequence number.
struct Taker
{
    void OnData(VitaPacketStreamDataEvent& e)
    {
        // Set once the last Start has returned: whatever is taken from then on is of that run.
        const std::uint64_t limit = runStart.load();
        OvraBuffer b;
        e.stream->TakeReceived(b);
        std::lock_guard hold(lock);
        if (b.DataSizeInWords() == 0 && b.HeaderSizeInWords() == 0) {
            ++empty;
            return;
        }
        std::uint64_t seq = 0;
        const std::string fault = CheckPacket(b, &seq);
        if (!fault.empty() && faults.empty())
            faults.push_back(fault);
        if (seq < limit)
            ++oldRun;
        ++taken;
    }
    void OnStopped(Tether::NotifyEvent&) { stopped.fetch_add(1); }

    std::size_t Taken()
    {
        std::lock_guard hold(lock);
        return taken;
    }

    std::mutex lock;
    std::size_t taken = 0;
    int empty = 0;
    int oldRun = 0;
    std::vector<std::string> faults;
    std::atomic<std::uint64_t> runStart{0};
    std::atomic<int> stopped{0};
};

} // namespace

// The GUI thread stops and starts while a data event for it is still pending: the pending
// handler's TakeReceived must return, and the new run must stream.
TEST(StreamRestart, StopAndStartOnTheGuiThreadWithADataEventPendingGoesOn)
{
    Taker user;
    SimStreamRig rig(0x2000);
    rig.stream->OnDataAvailable.Connect(&user, &Taker::OnData);
    rig.stream->OnDataAvailable.SetSynchronization(2);
    Sim::PacketEngineModel::Source source;
    source.sizes = {100, 37};
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Taken() >= 50; }));

    auto* sync = dynamic_cast<EventSynchronizer*>(rig.stream->OnDataAvailable.Synchronizer());
    ASSERT_NE(sync, nullptr);
    for (int round = 0; round < 5; ++round) {
        // The receive thread waits in its hand-off to this thread.
        ASSERT_TRUE(WaitUntil([&] { return !sync->GetSynchronizer().IsIdle(); }));
        rig.stream->Stop();
        const std::uint64_t next = rig.engine.NextSequence(); // the board is stopped
        rig.stream->Start();
        user.runStart = next;
        const std::size_t before = user.Taken();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Taken() >= before + 50; }))
            << "round " << round;
    }
    rig.stream->Stop();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !rig.stream->IsStreaming(); }));
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_EQ(user.oldRun, 0);
}

// Quick restarts while packets flow: no packet of a stopped run reaches the next run, and the
// board never holds credit for more words than its ring.
TEST(StreamRestart, QuickRestartsKeepEachRunsPacketsAndCreditApart)
{
    Taker user;
    SimStreamRig rig(0x1000);
    rig.stream->OnDataAvailable.Connect(&user, &Taker::OnData);
    Sim::PacketEngineModel::Source source;
    source.sizes = {301, 77, 5};
    source.batch = 3;
    rig.engine.SetSource(source);
    rig.stream->Start();
    for (int round = 0; round < 200; ++round) {
        const std::size_t before = user.Taken();
        ASSERT_TRUE(WaitUntil([&] { return user.Taken() >= before + 3; })) << round;
        rig.stream->Stop();
        const std::uint64_t next = rig.engine.NextSequence(); // the board is stopped
        rig.stream->Start();
        user.runStart = next;
    }
    rig.stream->Stop();
    EXPECT_EQ(rig.engine.Stats().creditAboveRing, 0u);
    EXPECT_EQ(user.oldRun, 0);
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
}

TEST(StreamRestart, OnStoppedFiresOncePerStop)
{
    Taker user;
    SimStreamRig rig(0x2000);
    rig.stream->OnDataAvailable.Connect(&user, &Taker::OnData);
    rig.stream->OnStopped.Connect(&user, &Taker::OnStopped);
    Sim::PacketEngineModel::Source source;
    source.sizes = {64};
    rig.engine.SetSource(source);
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        rig.stream->Start();
        rig.stream->Stop();
        rig.stream->Start();
        rig.stream->Stop();
    }
    ASSERT_TRUE(WaitUntil([&] { return user.stopped.load() >= 2 * kRounds; }))
        << user.stopped.load();
    // Nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(user.stopped.load(), 2 * kRounds);
}

// Closing the device or moving it to another board frees the rings the stream's threads read:
// refused while the stream runs, done once it has stopped.
TEST(StreamRestart, DeviceSwitchesWaitForTheStreamToStop)
{
    Taker user;
    SimStreamRig rig(0x2000);
    rig.stream->OnDataAvailable.Connect(&user, &Taker::OnData);
    Sim::PacketEngineModel::Source source;
    source.sizes = {333, 8};
    rig.engine.SetSource(source);

    struct Case
    {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Close", [&] { rig.map.Close(); }},
        {"CloseWithPlugins", [&] { rig.board.Close(); }},
        {"SetTarget", [&] { rig.map.SetTarget(1); }},
    };
    for (const Case& c : cases) {
        rig.stream->Start();
        const std::size_t before = user.Taken();
        ASSERT_TRUE(WaitUntil([&] { return user.Taken() >= before + 100; })) << c.what;
        EXPECT_THROW(c.call(), OstrelException) << c.what;
        EXPECT_TRUE(rig.map.IsOpen()) << c.what;
        // Streaming goes on over the rings it had.
        const std::size_t after = user.Taken();
        EXPECT_TRUE(WaitUntil([&] { return user.Taken() >= after + 100; })) << c.what;
        rig.stream->Stop();
    }
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    rig.board.Close();
    EXPECT_FALSE(rig.map.IsOpen());
}

// Status words the interrupt thread took before a ring reset speak of the old rings: a reset
// drops them.
TEST(StreamRestart, RingResetDropsStatusWordsTakenBefore)
{
    // Custom interrupts whose handler holds the interrupt thread until released.
    struct Listener
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> codes;
        std::vector<int> held{9, 1};
        void OnCustom(PacketStreamCustomInterruptEvent& e)
        {
            std::unique_lock hold(lock);
            codes.push_back(e.code);
            changed.wait_for(hold, TestSupport::MustComeWithin, [&] {
                return std::find(held.begin(), held.end(), e.code) == held.end();
            });
        }
        void Release(int code)
        {
            {
                std::lock_guard hold(lock);
                held.erase(std::find(held.begin(), held.end(), code));
            }
            changed.notify_all();
        }
        std::vector<int> Codes()
        {
            std::lock_guard hold(lock);
            return codes;
        }
    } listener;
    SimStreamRig rig(0x1000);
    rig.stream->OnCustomInterrupt.Connect(&listener, &Listener::OnCustom);
    rig.engine.SetStall(true);
    rig.stream->Start();
    auto custom = [](std::uint32_t code) { return (code << 16) | 0x4u; };

    // While the thread is held by code 9, three more words wait in the driver; it then takes
    // all three at once, decodes code 1 and keeps 2 and 3 in its own queue.
    rig.simBoard.PostInterrupt(custom(9));
    ASSERT_TRUE(WaitUntil([&] { return listener.Codes().size() == 1; }));
    rig.simBoard.PostInterrupts({custom(1), custom(2), custom(3)});
    ASSERT_TRUE(WaitUntil([&] { return rig.map.PacketDeviceImpl::PendingInterrupts() == 3; }));
    listener.Release(9);
    ASSERT_TRUE(WaitUntil([&] { return listener.Codes().size() == 2; }));

    PacketIntScheme::VirtualIsrThread* isr = rig.map.Scheme().IsrThread();
    ASSERT_NE(isr, nullptr);
    EXPECT_EQ(isr->PendingStatusCount(), 3u);

    // The reset of a restart, which ResetRings makes once this decode is done.
    isr->ResetIndexes();
    EXPECT_EQ(isr->PendingStatusCount(), 0u);
    listener.Release(1);

    // A word posted after the reset is decoded; the two taken before it are not.
    rig.simBoard.PostInterrupt(custom(4));
    ASSERT_TRUE(WaitUntil([&] { return listener.Codes().size() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listener.Codes(), (std::vector<int>{9, 1, 4}));
    EXPECT_EQ(isr->PendingStatusCount(), 0u);
}

// Direct packets (mode 2) are read from the ring by the handler: the board may not overwrite a
// packet before its handler has returned.
TEST(StreamRestart, DirectPacketsAreWholeWhileTheirHandlerReadsThem)
{
    struct Reader
    {
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> next{0};
        std::mutex lock;
        std::vector<std::string> faults;
        void OnPacket(PacketStreamDirectPacketDataEvent& e)
        {
            // A slow reader: the board runs ahead meanwhile wherever it has credit.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const std::vector<std::uint32_t> words = Gather(e.segment);
            std::uint64_t seq = 0;
            std::string fault = CheckRawPacket(words, 0, &seq);
            if (fault.empty() && seq != next.load())
                fault = "packet " + std::to_string(seq) + " out of order";
            if (!fault.empty()) {
                std::lock_guard hold(lock);
                faults.push_back(fault);
            }
            next = seq + 1;
            count.fetch_add(1);
        }
    } reader;
    SimStreamRig rig(0x1000);
    rig.stream->DisconnectDevice();
    rig.stream = std::make_unique<ModeStream>(Delivery::Direct);
    rig.stream->OnDirectPacket.Connect(&reader, &Reader::OnPacket);
    rig.stream->ConnectDevice(&rig.board);
    Sim::PacketEngineModel::Source source;
    source.sizes = {301, 77, 1000, 5};
    source.packets = 3000;
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return reader.count.load() == 3000; }));
    std::lock_guard hold(reader.lock);
    EXPECT_TRUE(reader.faults.empty())
        << reader.faults.size() << " faults, first: " << reader.faults.front();
    EXPECT_TRUE(WaitUntil([&] { return rig.engine.Stats().receiveCredit == 0x1000 - 5; }));
}

// Image delivery (mode 1): quarter-ring images whose words the user returns as credit; the
// images together hold every packet whole and in order.
TEST(StreamRestart, ImagesCarryEveryPacketInOrder)
{
    struct Collector
    {
        std::mutex lock;
        std::vector<std::uint32_t> words;
        std::atomic<int> images{0};
        void OnImage(PacketStreamDirectDataEvent& e)
        {
            {
                std::lock_guard hold(lock);
                for (const PacketImageSegment& piece : e.image.segments)
                    words.insert(words.end(), piece.words, piece.words + piece.count);
            }
            e.stream->ReturnReceiveCredit(static_cast<std::uint32_t>(e.image.Words()));
            images.fetch_add(1);
        }
    } collector;
    constexpr std::uint32_t kRing = 0x1000;
    SimStreamRig rig(kRing);
    rig.stream->DisconnectDevice();
    rig.stream = std::make_unique<ModeStream>(Delivery::Image);
    rig.stream->OnDirectData.Connect(&collector, &Collector::OnImage);
    rig.stream->ConnectDevice(&rig.board);
    Sim::PacketEngineModel::Source source;
    source.sizes = {301, 77, 5, 40};
    rig.engine.SetSource(source);
    rig.stream->Start();
    // Each image is a quarter of the ring; 200 images pass the ring 50 times.
    ASSERT_TRUE(WaitUntil([&] { return collector.images.load() >= 200; }));
    rig.stream->Stop();

    std::lock_guard hold(collector.lock);
    const std::vector<std::uint32_t>& words = collector.words;
    ASSERT_GE(words.size(), 200u * kRing / 4);
    std::size_t at = 0;
    std::uint64_t expected = 0;
    int packets = 0;
    while (at + OvraHeaderLayout::HeaderWords <= words.size() &&
           at + OvraHeaderLayout::Size.Get(words[at]) <= words.size()) {
        std::uint64_t seq = 0;
        const std::string fault = CheckRawPacket(words, at, &seq);
        ASSERT_EQ(fault, "") << "packet " << packets;
        ASSERT_EQ(seq, expected);
        ++expected;
        ++packets;
        at += OvraHeaderLayout::Size.Get(words[at]);
    }
    EXPECT_GT(packets, 1000);
    EXPECT_EQ(rig.engine.Stats().creditAboveRing, 0u);
}

// A direct or image handler that waits on the thread disconnecting the stream (as a hand-off
// to the GUI thread would): the disconnect returns, the handler then finishes, and the
// stream's destruction waits for it.
TEST(StreamRestart, HandlerThatWaitsOnTheDisconnectingThreadDoesNotDeadlock)
{
    struct Waiter
    {
        std::mutex lock;
        std::condition_variable wake;
        bool released = false; // set by the disconnecting thread once its disconnect returned
        std::atomic<bool> entered{false};
        std::atomic<bool> timedOut{false};
        std::atomic<int> finished{0};
        void Wait()
        {
            entered = true;
            std::unique_lock hold(lock);
            if (!wake.wait_for(hold, TestSupport::MustComeWithin, [this] { return released; })) {
                timedOut = true; // the disconnect waited for this handler
                return;
            }
            finished.fetch_add(1);
        }
        void Release()
        {
            {
                std::lock_guard hold(lock);
                released = true;
            }
            wake.notify_all();
        }
        void OnPacket(PacketStreamDirectPacketDataEvent&) { Wait(); }
        void OnImage(PacketStreamDirectDataEvent& e)
        {
            Wait();
            e.stream->ReturnReceiveCredit(static_cast<std::uint32_t>(e.image.Words()));
        }
    };
    for (const std::int32_t mode : {Delivery::Direct, Delivery::Image}) {
        SCOPED_TRACE(mode);
        Waiter waiter;
        SimStreamRig rig(0x1000);
        rig.stream->DisconnectDevice();
        rig.stream = std::make_unique<ModeStream>(mode);
        rig.stream->OnDirectPacket.Connect(&waiter, &Waiter::OnPacket);
        rig.stream->OnDirectData.Connect(&waiter, &Waiter::OnImage);
        rig.stream->ConnectDevice(&rig.board);
        Sim::PacketEngineModel::Source source;
        source.sizes = {64};
        rig.engine.SetSource(source);
        rig.stream->Start();
        ASSERT_TRUE(WaitUntil([&] { return waiter.entered.load(); }));
        rig.stream->DisconnectDevice();
        waiter.Release();
        rig.stream->WaitForHandlers();
        rig.stream.reset();
        EXPECT_FALSE(waiter.timedOut.load());
        EXPECT_GE(waiter.finished.load(), 1);
    }
}
