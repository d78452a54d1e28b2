#include "FakeStreamDevice.h"

#include "streaming/AlignedMemoryManager.h"
#include "streaming/PacketHeaders.h"
#include "streaming/VitaPacketStream.h"
#include "support/EventSynchronizer.h"
#include "tests/common/EventPump.h"
#include "tests/common/Waiting.h"
#include "tests/common/WatchingSynchronizer.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace Corvane;
using StreamingTest::FakeStreamDevice;
using TestSupport::WaitUntil;

namespace {

// A buffer of `data` data words whose words hold `tag`, tag + 1, ...
OvraBuffer Tagged(std::uint32_t tag, std::uint64_t data = 3)
{
    OvraBuffer b(data);
    for (std::uint64_t i = 0; i < data; ++i)
        b.Words()[i] = tag + static_cast<std::uint32_t>(i);
    b.UpdateHeaderSize();
    return b;
}

// What a stream's user sees, from whichever thread its handlers run on.
struct User
{
    explicit User(VitaPacketStream& stream) : stream(stream) {}

    void OnData(VitaPacketStreamDataEvent& e)
    {
        dataEvents.fetch_add(1);
        if (!take)
            return;
        OvraBuffer b;
        e.stream->TakeReceived(b);
        std::size_t count = 0;
        {
            std::lock_guard hold(lock);
            taken.push_back(b);
            count = taken.size();
        }
        if (afterTake)
            afterTake(count);
    }
    void OnRequired(VitaPacketStreamDataEvent&) { Note("required"); }
    void OnStarting(Tether::NotifyEvent&) { Note("starting"); }
    void OnStarted(Tether::NotifyEvent&) { Note("started"); }
    void OnStopped(Tether::NotifyEvent&)
    {
        Note("stopped");
        stopped.fetch_add(1);
    }
    void Note(const std::string& what)
    {
        std::lock_guard hold(lock);
        events.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    std::size_t Taken()
    {
        std::lock_guard hold(lock);
        return taken.size();
    }

    void Bind(int synchronisation)
    {
        stream.OnDataAvailable.Connect(this, &User::OnData);
        stream.OnDataRequired.Connect(this, &User::OnRequired);
        stream.OnStarting.Connect(this, &User::OnStarting);
        stream.OnStarted.Connect(this, &User::OnStarted);
        stream.OnStopped.Connect(this, &User::OnStopped);
        for (auto* pin : {&stream.OnStarting, &stream.OnStarted, &stream.OnStopped})
            pin->SetSynchronization(synchronisation);
        stream.OnDataAvailable.SetSynchronization(synchronisation);
    }

    VitaPacketStream& stream;
    std::atomic<bool> take{true};
    // Runs after each take, in the hand-off, with the count taken so far.
    std::function<void(std::size_t)> afterTake;
    std::atomic<int> dataEvents{0};
    std::atomic<int> stopped{0};
    std::mutex lock;
    std::vector<OvraBuffer> taken;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

struct StreamFixture : ::testing::Test
{
    StreamFixture()
    {
        stream = std::make_unique<VitaPacketStream>();
        user = std::make_unique<User>(*stream);
        stream->ConnectDevice(&device);
    }
    ~StreamFixture() override
    {
        if (stream)
            stream->DisconnectDevice();
        stream.reset(); // before the user whose handlers it calls
    }

    // Hands buffers to the stream as the device's interrupt-service thread does.
    void Deliver(std::vector<OvraBuffer> buffers)
    {
        std::thread isr([&] {
            for (auto& b : buffers)
                stream->Internals()->DeliverBuffer(b);
        });
        isr.join();
    }
    // The same, all in one pass, as the buffers of one status word: one wake for them all.
    void DeliverTogether(const std::vector<OvraBuffer>& buffers)
    {
        std::vector<Buffer> batch(buffers.begin(), buffers.end());
        std::thread isr([&] { stream->Internals()->DeliverBuffers(batch); });
        isr.join();
    }
    // Data-event posts of the user's type-2 pin, counted.
    TestSupport::WatchingSynchronizer& WatchDataPosts()
    {
        stream->OnDataAvailable.SetSynchronizer(&dataPosts);
        return dataPosts;
    }

    FakeStreamDevice device;
    TestSupport::WatchingSynchronizer dataPosts{Tether::CreateSynchronizer(2)};
    std::unique_ptr<VitaPacketStream> stream;
    std::unique_ptr<User> user;
};

std::vector<OvraBuffer> TaggedRun(std::uint32_t count)
{
    std::vector<OvraBuffer> buffers;
    for (std::uint32_t i = 1; i <= count; ++i)
        buffers.push_back(Tagged(i));
    return buffers;
}

std::uint64_t WordsOf(const Buffer& b)
{
    return b.DataSizeInWords() + b.HeaderSizeInWords() + b.TrailerSizeInWords();
}

bool Contains(const std::vector<std::uint32_t>& codes, std::uint32_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The synchroniser of a type-2 pin has a sender waiting in it.
bool SenderWaits(Tether::BaseEventHandler& pin)
{
    auto* sync = dynamic_cast<EventSynchronizer*>(pin.Synchronizer());
    return sync != nullptr && !sync->GetSynchronizer().IsIdle();
}

} // namespace

TEST_F(StreamFixture, StartDrivesTheDeviceInOrderAndPrimesTheTransmitSlots)
{
    user->Bind(0);
    device.Forget();
    stream->Start();
    stream->Start(); // already streaming: nothing

    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"reset-interface", "configure",
                                                        "start-transmit", "start"}));
    std::vector<std::string> expected{"starting"};
    expected.insert(expected.end(), PacketStreamBase::kDefaultCapacity, "required");
    expected.push_back("started");
    EXPECT_EQ(user->events, expected);
    for (auto id : user->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    const auto codes = device.TraceCodes();
    const auto primed = std::find(codes.begin(), codes.end(), 13u);
    ASSERT_NE(primed, codes.end());
    EXPECT_NE(std::find(primed, codes.end(), 192u), codes.end());
    EXPECT_TRUE(stream->IsStreaming());
}

TEST_F(StreamFixture, ReceivedBuffersReachTheUserWholeAndInOrder)
{
    user->Bind(0);
    stream->Start();
    std::vector<OvraBuffer> buffers;
    std::uint64_t words = 0;
    for (std::uint32_t i = 0; i < 300; ++i) {
        buffers.push_back(Tagged(i * 100, 1 + i % 7));
        words += WordsOf(buffers.back());
    }
    // The hand-off of the last take ends a little later.
    user->afterTake = [&](std::size_t count) {
        if (count == buffers.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    device.Forget();
    Deliver(buffers);
    ASSERT_TRUE(WaitUntil([&] { return user->Taken() == buffers.size(); }));

    for (std::size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_EQ(user->taken[i].DataSizeInWords(), buffers[i].DataSizeInWords());
        EXPECT_EQ(user->taken[i].Words()[0], i * 100);
    }
    // The last takes' words reach the board when their hand-off ends, after the takes.
    const auto credited = [&] {
        std::uint64_t sum = 0;
        for (const auto& [channel, n] : device.Credits()) {
            EXPECT_EQ(channel, 1u);
            sum += n;
        }
        return sum;
    };
    EXPECT_TRUE(WaitUntil([&] { return credited() == words; })) << credited() << " of " << words;
    EXPECT_EQ(credited(), words);
}

TEST_F(StreamFixture, RefusedBufferIsCreditedAtOnceAndNeverQueued)
{
    user->Bind(0);
    stream->Start();
    device.Forget();
    device.accept = false;
    Deliver({Tagged(1, 5), Tagged(2, 9)});
    EXPECT_EQ(device.Credits(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 9}, {1, 13}}));
    EXPECT_EQ(stream->ReceiveQueueCount(), 0u);
    EXPECT_EQ(user->dataEvents.load(), 0);
}

TEST_F(StreamFixture, LaggingUserHoldsCreditBackUntilItTakes)
{
    user->Bind(0);
    user->take = false;
    stream->Start();
    device.Forget();
    std::vector<OvraBuffer> buffers;
    for (std::uint32_t i = 0; i < 15; ++i)
        buffers.push_back(Tagged(i, i + 1)); // 5, 6, ... 19 words
    Deliver(buffers);
    ASSERT_TRUE(WaitUntil([&] { return user->dataEvents.load() == 15; }));

    auto credited = [&] {
        std::vector<std::uint32_t> words;
        for (const auto& c : device.Credits())
            words.push_back(c.second);
        return words;
    };
    EXPECT_EQ(credited(), (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(stream->ParkedReceiveCredits(), 6u);

    // Each buffer taken releases one held-back count, oldest first.
    for (std::uint32_t i = 0; i < 15; ++i) {
        OvraBuffer b;
        stream->TakeReceived(b);
        EXPECT_EQ(b.Words()[0], i);
        if (i < 6) {
            EXPECT_EQ(credited().back(), 14 + i);
        }
    }
    EXPECT_EQ(credited().size(), 15u);
    EXPECT_EQ(stream->ParkedReceiveCredits(), 0u);
}

// Buffers that arrive while the GUI thread is busy reach it in one post, and its handler still
// takes them one by one, in order.
TEST_F(StreamFixture, BuffersThatArrivedTogetherReachTheGuiThreadInOnePost)
{
    user->Bind(2);
    auto& posts = WatchDataPosts();
    stream->Start();
    DeliverTogether(TaggedRun(200));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user->Taken() == 200; }));
    // One post, unless the GUI thread's time slice cut it (each part but the last serves 16 or
    // more).
    EXPECT_LE(posts.posts.load(), (200 + 15) / 16);
    EXPECT_EQ(user->dataEvents.load(), 200);
    for (std::size_t i = 0; i < 200; ++i)
        ASSERT_EQ(user->taken[i].Words()[0], i + 1);
}

// A stop or a disconnect from the handler of any buffer of a hand-off ends it there: the
// buffers after it are neither served nor lost from the queue, and a restart drops them.
TEST_F(StreamFixture, StopInsideAHandOffCutsAtThatBuffer)
{
    struct Cutter
    {
        std::size_t at = 0;
        std::function<void()> cut;
        std::vector<std::uint32_t> tags;
        void OnData(VitaPacketStreamDataEvent& e)
        {
            OvraBuffer b;
            e.stream->TakeReceived(b);
            tags.push_back(b.DataSizeInWords() == 0 ? 0 : b.Words()[0]);
            if (tags.size() == at)
                cut();
        }
    };
    struct Case
    {
        const char* name;
        std::size_t at;
        bool disconnect;
    };
    for (const Case& c :
         {Case{"first", 1, false}, Case{"middle", 17, false}, Case{"last", 50, false},
          Case{"disconnect first", 1, true}, Case{"disconnect middle", 17, true}}) {
        SCOPED_TRACE(c.name);
        Cutter cutter;
        cutter.at = c.at;
        cutter.cut = [&] {
            if (c.disconnect)
                stream->DisconnectDevice();
            else
                stream->Stop();
        };
        stream->OnDataAvailable.Connect(&cutter, &Cutter::OnData);
        stream->OnDataAvailable.SetSynchronization(2);
        stream->OnStopped.Connect(user.get(), &User::OnStopped);
        user->stopped = 0;
        if (!stream->IsConnected())
            stream->ConnectDevice(&device);
        stream->Start();
        DeliverTogether(TaggedRun(50));
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return user->stopped.load() == 1; }));
        TestSupport::PumpFor(std::chrono::milliseconds(20)); // nothing more comes
        std::vector<std::uint32_t> expected(c.at);
        std::iota(expected.begin(), expected.end(), 1u);
        EXPECT_EQ(cutter.tags, expected);
        if (!c.disconnect) {
            EXPECT_EQ(stream->ReceiveQueueCount(), 50 - c.at);
            stream->Start();
            EXPECT_EQ(stream->ReceiveQueueCount(), 0u);
            DeliverTogether({Tagged(99)});
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return cutter.tags.size() == c.at + 1; }));
            EXPECT_EQ(cutter.tags.back(), 99u);
            stream->Stop();
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return user->stopped.load() == 2; }));
        }
    }
}

// Takes inside a hand-off give the words they free back to the board in one group, not one
// register write each.
TEST_F(StreamFixture, TakesInsideAHandOffCreditTheBoardInGroups)
{
    user->Bind(2);
    stream->Start();
    device.Forget();
    const std::vector<OvraBuffer> buffers = TaggedRun(50);
    DeliverTogether(buffers);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user->Taken() == 50; }));
    ASSERT_TRUE(WaitUntil([&] { return stream->ParkedReceiveCredits() == 0; }));
    std::uint64_t credited = 0;
    for (const auto& [channel, words] : device.Credits())
        credited += words;
    EXPECT_EQ(credited, 50 * WordsOf(buffers.front()));
    // The first nine at once as they were queued, the rest at the hand-off's end (or at the end
    // of each part its time slice left).
    EXPECT_LE(device.Credits().size(), 4u);
}

// A hand-off of slow handlers gives the GUI thread's event loop its turn every few
// milliseconds, and every buffer still comes in order.
TEST_F(StreamFixture, LongHandOffLetsTheEventLoopRunBetweenItsParts)
{
    struct Slow
    {
        std::vector<std::uint32_t> tags;
        std::vector<int> ticksSeen;
        int ticks = 0;
        void OnData(VitaPacketStreamDataEvent& e)
        {
            OvraBuffer b;
            e.stream->TakeReceived(b);
            tags.push_back(b.Words()[0]);
            ticksSeen.push_back(ticks);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } slow;
    stream->OnDataAvailable.Connect(&slow, &Slow::OnData);
    stream->OnDataAvailable.SetSynchronization(2);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++slow.ticks; });
    timer.start(0);
    stream->Start();
    DeliverTogether(TaggedRun(40));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return slow.tags.size() == 40; }));
    std::vector<std::uint32_t> expected(40);
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(slow.tags, expected);
    EXPECT_GT(slow.ticksSeen.back(), slow.ticksSeen.front());
}

// The buffers a run left in the queue are dropped by the stream's jobs, not by the Start that
// empties the queue: after a far lagging run they are millions.
TEST_F(StreamFixture, StartLeavesTheLastRunsBuffersToTheStreamsJobs)
{
    user->Bind(0);
    user->take = false;
    stream->Start();
    const std::vector<OvraBuffer> buffers = TaggedRun(5);
    Deliver(buffers);
    ASSERT_TRUE(WaitUntil([&] { return stream->ReceiveQueueCount() == 5; }));
    stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return user->stopped.load() == 1; }));
    // The queue shares each buffer's words with the copy kept here.
    ASSERT_EQ(buffers.front().DataArray().ReferenceCount(), 2);

    std::promise<void> release;
    stream->Jobs().Post([held = release.get_future().share()] { held.wait(); });
    stream->Start();
    EXPECT_EQ(stream->ReceiveQueueCount(), 0u);
    EXPECT_EQ(buffers.front().DataArray().ReferenceCount(), 2);
    release.set_value();
    stream->Jobs().Wait();
    EXPECT_EQ(buffers.front().DataArray().ReferenceCount(), 1);
}

// Preparing the pool for a run makes and writes its blocks on the stream's jobs thread: the
// caller (the GUI thread at a Start) returns at once.
TEST_F(StreamFixture, PreparedBuffersAreMadeByTheStreamsJobs)
{
    constexpr std::uint64_t dataWords = 200000; // blocks of 1 MiB, used by no other test
    const std::size_t blockBytes = SharedWordArray::CapacityFor(dataWords) * 4;
    std::promise<void> release;
    stream->Jobs().Post([held = release.get_future().share()] { held.wait(); });
    const std::uint64_t before = AlignedMemoryManager::BlocksMade(blockBytes);
    // The ring holds no such packet; the queue's capacity and the 3 held.
    EXPECT_EQ(stream->PrepareReceiveBuffers(dataWords, 3), 13u);
    EXPECT_EQ(AlignedMemoryManager::BlocksMade(blockBytes), before);
    release.set_value();
    stream->Jobs().Wait();
    EXPECT_EQ(AlignedMemoryManager::BlocksMade(blockBytes), before + 13);
}

TEST(PacketStream, TakeReportsADeepQueueAbove256)
{
    for (std::uint32_t depth : {256u, 257u}) {
        FakeStreamDevice device;
        VitaPacketStream stream;
        stream.ConnectDevice(&device);
        stream.Start();
        std::vector<OvraBuffer> buffers(depth, Tagged(7));
        std::thread isr([&] {
            for (auto& b : buffers)
                stream.Internals()->DeliverBuffer(b);
        });
        isr.join();
        ASSERT_TRUE(WaitUntil([&] { return stream.ReceiveQueueCount() == depth; }));
        device.Forget();
        OvraBuffer b;
        stream.TakeReceived(b);
        EXPECT_EQ(Contains(device.TraceCodes(), 136), depth > 256) << depth;
        stream.DisconnectDevice();
    }
}

TEST_F(StreamFixture, StoppedFiresOnceTheDeviceHasNoStatusPending)
{
    user->Bind(0);
    stream->Start();
    device.Forget();
    device.pendingStatus = 3;
    stream->Stop();
    EXPECT_FALSE(stream->IsStreaming());
    EXPECT_EQ(device.Calls(), (std::vector<std::string>{"stop"}));
    // The stoppage thread polls while the device still holds status words.
    ASSERT_TRUE(WaitUntil([&] {
        const auto t = device.Traces();
        return std::find(t.begin(), t.end(), std::make_pair(227u, 6)) != t.end();
    }));
    EXPECT_EQ(user->stopped.load(), 0);
    device.pendingStatus = 0;
    ASSERT_TRUE(WaitUntil([&] { return user->stopped.load() == 1; }));

    // Not streaming: a second Stop records and signals nothing.
    device.Forget();
    stream->Stop();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(device.Traces().empty());
}

TEST_F(StreamFixture, RestartDropsWhatTheLastRunLeft)
{
    user->Bind(0);
    user->take = false;
    stream->Start();
    Deliver({Tagged(1), Tagged(2), Tagged(3)});
    ASSERT_TRUE(WaitUntil([&] { return user->dataEvents.load() == 3; }));
    OvraBuffer out = Tagged(9);
    stream->Send(out);
    stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return user->stopped.load() == 1; }));

    stream->Start();
    EXPECT_EQ(stream->ReceiveQueueCount(), 0u);
    EXPECT_EQ(stream->TransmitQueueCount(), 0u);
    EXPECT_EQ(stream->ParkedReceiveCredits(), 0u);
    user->take = true;
    Deliver({Tagged(40)});
    ASSERT_TRUE(WaitUntil([&] { return user->Taken() == 1; }));
    EXPECT_EQ(user->taken[0].Words()[0], 40u);
}

TEST_F(StreamFixture, SendGivesEveryBufferAFourWordHeaderWithItsSize)
{
    stream->Start();
    device.Forget();

    Buffer two(5, 2, 1); // two header words and a trailer word
    two.HeaderArray().Words()[0] = 0xAA000000u;
    two.HeaderArray().Words()[1] = 0xBBBBu;
    stream->Send(two);
    OvraBuffer four = Tagged(0, 6);
    stream->SendWithPeripheralId(0x141, four);

    ASSERT_EQ(stream->TransmitQueueCount(), 2u);
    Buffer first = stream->PeekTransmit();
    ASSERT_EQ(first.HeaderSizeInWords(), 4u);
    const std::uint32_t* h = first.HeaderArray().Words();
    EXPECT_EQ(h[0], 0xAA000000u | (4 + 5 + 1));
    EXPECT_EQ(h[1], 0xBBBBu);
    EXPECT_EQ(h[2], 0u);
    EXPECT_EQ(h[3], 0u);
    stream->PopTransmit();
    Buffer second = stream->PeekTransmit();
    EXPECT_EQ(OvraHeaderDatagram(second).PeripheralId(), 0x41u);
    EXPECT_EQ(OvraHeaderDatagram(second).PacketSize(), 10u);
    stream->PopTransmit();

    const auto calls = device.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notify-transmit"), 2);
    EXPECT_EQ(device.Credits(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 10}, {0, 10}}));

    device.Forget();
    EXPECT_EQ(stream->PeekTransmit().DataSizeInWords(), 0u);
    // (The transmit thread's loop traces its own steps meanwhile.)
    const auto codes = device.TraceCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 240u), 1);
}

TEST_F(StreamFixture, ConnectingElsewhereDetachesTheFirstBoard)
{
    FakeStreamDevice other;
    EXPECT_FALSE(stream->ConnectDevice(nullptr));
    EXPECT_TRUE(stream->ConnectDevice(&other));
    EXPECT_EQ(device.attached.load(), nullptr);
    EXPECT_EQ(other.attached.load(), static_cast<IVitaPacketStreamManager*>(stream.get()));

    stream->Start();
    other.Forget();
    stream->DisconnectDevice();
    EXPECT_FALSE(stream->IsStreaming());
    EXPECT_EQ(other.Calls(), (std::vector<std::string>{"stop", "detach"}));
    EXPECT_FALSE(stream->IsConnected());
}

TEST(PacketStream, WithoutADeviceTheWholeSequenceRunsAndStops)
{
    VitaPacketStream stream;
    User user(stream);
    user.Bind(0);
    stream.Start();
    EXPECT_TRUE(stream.IsStreaming());
    stream.Stop();
    EXPECT_TRUE(WaitUntil([&] { return user.stopped.load() == 1; }));
    stream.DisconnectDevice();
    EXPECT_FALSE(stream.IsConnected());
}

TEST(PacketStream, DestroyedWhileConnectedDetachesFromItsBoard)
{
    FakeStreamDevice device;
    {
        VitaPacketStream stream;
        stream.ConnectDevice(&device);
        stream.Start();
    }
    EXPECT_EQ(device.attached.load(), nullptr);
}

TEST(PacketStream, ParserModeHandsOutWholeVitaPackets)
{
    FakeStreamDevice device;
    VitaPacketStream stream;
    stream.SetMode(2);
    stream.Parser().OnImageAvailable.Connect(&stream, &VitaPacketStream::QueueParsedImage);
    std::mutex lock;
    std::vector<std::uint32_t> firstPayloadWords;
    struct Taker
    {
        VitaPacketStream* stream;
        std::mutex* lock;
        std::vector<std::uint32_t>* seen;
        void OnVita(VitaPacketStreamDataEvent&)
        {
            VitaBuffer packet;
            stream->TakeReceivedVita(packet);
            std::lock_guard hold(*lock);
            seen->push_back(packet.DataSizeInWords() > 0 ? packet.Words()[0] : 0);
        }
    } taker{&stream, &lock, &firstPayloadWords};
    stream.OnVitaDataAvailable.Connect(&taker, &Taker::OnVita);
    stream.ConnectDevice(&device);
    stream.Start();

    // 40 VITA packets of 20 words back to back, cut into buffers of 13 words.
    std::vector<std::uint32_t> words;
    for (std::uint32_t p = 0; p < 40; ++p) {
        std::vector<std::uint32_t> packet(20, 0);
        packet[0] = 0x1C000000u | 20;
        packet[7] = 1000 + p;
        words.insert(words.end(), packet.begin(), packet.end());
    }
    std::vector<OvraBuffer> buffers;
    for (std::size_t at = 0; at < words.size(); at += 13) {
        const std::size_t n = std::min<std::size_t>(13, words.size() - at);
        OvraBuffer b(n);
        std::copy(words.begin() + at, words.begin() + at + n, b.Words());
        buffers.push_back(b);
    }
    std::thread isr([&] {
        for (auto& b : buffers)
            stream.Internals()->DeliverBuffer(b);
    });
    isr.join();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard hold(lock);
        return firstPayloadWords.size() == 40;
    }));
    for (std::uint32_t p = 0; p < 40; ++p)
        EXPECT_EQ(firstPayloadWords[p], 1000 + p);
    stream.DisconnectDevice();
}

// The GUI thread must never wait for a thread that waits for the GUI thread.
TEST_F(StreamFixture, DestroyedWhileTheReceiveThreadWaitsForTheGuiThread)
{
    user->Bind(2);
    stream->Start();
    Deliver({Tagged(1)});
    ASSERT_TRUE(WaitUntil([&] { return SenderWaits(stream->OnDataAvailable); }));
    stream->DisconnectDevice();
    stream.reset(); // no events pumped: the receive thread is still waiting
    EXPECT_EQ(user->Taken(), 0u);
}

TEST_F(StreamFixture, StoppedFromTheGuiThreadWhileDataWaitsForIt)
{
    user->Bind(2);
    stream->Start();
    Deliver({Tagged(1), Tagged(2)});
    ASSERT_TRUE(WaitUntil([&] { return SenderWaits(stream->OnDataAvailable); }));
    stream->Stop();
    // The handler then runs on the GUI thread, and the stop completes behind it.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user->stopped.load() == 1; }));
    EXPECT_GE(user->Taken(), 1u);
    for (std::size_t i = 0; i < user->taken.size(); ++i)
        EXPECT_EQ(user->taken[i].Words()[0], i + 1);
}

TEST_F(StreamFixture, DestroyedWhileTheStoppedEventWaitsForTheGuiThread)
{
    user->Bind(2);
    stream->Start();
    stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return SenderWaits(stream->OnStopped); }));
    stream->DisconnectDevice();
    stream.reset();
    EXPECT_EQ(user->stopped.load(), 0);
}
