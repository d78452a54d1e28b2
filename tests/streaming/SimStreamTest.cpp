#include "tests/common/SimStreamRig.h"

#include "device/BoardDeviceDrivers.h"
#include "sim/SimulatedSystem.h"
#include "streaming/AlignedMemoryManager.h"
#include "streaming/OvraHeaderLayout.h"
#include "support/EventSynchronizer.h"
#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace StreamingTest;

namespace {

// The stream's user: takes every announced buffer and checks it.
// Declared before the rig, so that it outlives the stream that calls it.
struct Receiver
{
    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        std::uint64_t seq = 0;
        const std::string fault = CheckPacket(b, &seq);
        std::lock_guard hold(lock);
        if (!fault.empty() && faults.size() < 10)
            faults.push_back(fault);
        if (std::this_thread::get_id() != handlerThread)
            ++otherThread;
        sequences.push_back(seq);
        if (stopAt != 0 && sequences.size() == stopAt)
            e.stream->Stop(); // as an automatic stop at a limit does
    }
    void OnStopped(Tether::NotifyEvent&) { stopped.fetch_add(1); }

    // With synchronisation 2 the handlers run on the calling (GUI) thread.
    void Bind(VitaPacketStream& stream, int synchronisation)
    {
        handlerThread = std::this_thread::get_id();
        stream.OnDataAvailable.Connect(this, &Receiver::OnData);
        stream.OnDataAvailable.SetSynchronization(synchronisation);
        stream.OnStopped.Connect(this, &Receiver::OnStopped);
        stream.OnStopped.SetSynchronization(synchronisation);
    }

    std::size_t Count()
    {
        std::lock_guard hold(lock);
        return sequences.size();
    }
    std::vector<std::uint64_t> Sequences()
    {
        std::lock_guard hold(lock);
        return sequences;
    }

    std::thread::id handlerThread;
    std::mutex lock;
    std::vector<std::uint64_t> sequences;
    std::vector<std::string> faults;
    int otherThread = 0;
    std::size_t stopAt = 0;
    std::atomic<int> stopped{0};
};

// Packet sizes with odd lengths of header, wrap pieces and data.
const std::vector<std::uint32_t> kOddSizes = {5, 37, 129, 1001, 333, 2049, 7, 4, 611};

bool Consecutive(const std::vector<std::uint64_t>& seqs, std::size_t from, std::size_t to)
{
    for (std::size_t i = from + 1; i < to; ++i) {
        if (seqs[i] != seqs[i - 1] + 1)
            return false;
    }
    return true;
}

} // namespace

TEST(SimStream, TenThousandPacketsReachTheGuiThreadWholeAndInOrder)
{
    Receiver user;
    SimStreamRig rig(0x4000);
    user.Bind(*rig.stream, 2);
    Sim::PacketEngineModel::Source source;
    source.sizes = kOddSizes;
    source.packets = 10000;
    source.batch = 5;
    rig.engine.SetSource(source);

    rig.stream->Preconfigure();
    rig.stream->Start();
    ASSERT_TRUE(
        TestSupport::PumpUntil([&] { return user.Count() == 10000; }, std::chrono::seconds(60)));
    const auto seqs = user.Sequences();
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_EQ(user.otherThread, 0);
    EXPECT_EQ(seqs.front(), 0u);
    EXPECT_TRUE(Consecutive(seqs, 0, seqs.size()));
    EXPECT_GT(rig.engine.Stats().ringWraps, 100u);

    // Every word the board wrote came back to it as credit, and never more.
    EXPECT_TRUE(WaitUntil([&] { return rig.engine.Stats().receiveCredit == 0x4000 - 5; }));
    EXPECT_EQ(rig.engine.Stats().creditAboveRing, 0u);
    rig.stream->Stop();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.stopped.load() == 1; }));
}

TEST(SimStream, StopWhileDataFlowsThenStartAgain)
{
    Receiver user;
    SimStreamRig rig(0x2000);
    user.Bind(*rig.stream, 2);
    Sim::PacketEngineModel::Source source;
    source.sizes = kOddSizes;
    rig.engine.SetSource(source); // without end

    // First run: stopped from the user's own data handler.
    user.stopAt = 700;
    rig.stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.stopped.load() == 1; }));
    const std::size_t first = user.Count();
    EXPECT_GE(first, 700u);

    // Second run: stopped from outside while packets flow.
    user.stopAt = 0;
    rig.stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Count() >= first + 700; }));
    rig.stream->Stop();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.stopped.load() == 2; }));

    // Third run after the stop completed.
    const std::size_t second = user.Count();
    rig.stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Count() >= second + 700; }));
    rig.stream->Stop();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.stopped.load() == 3; }));

    // What was delivered is whole and in order: each run is one unbroken run of sequence
    // numbers, later runs follow earlier ones (packets left in the ring at a stop are dropped).
    const auto seqs = user.Sequences();
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_TRUE(Consecutive(seqs, 0, first));
    EXPECT_TRUE(Consecutive(seqs, first, second));
    EXPECT_TRUE(Consecutive(seqs, second, seqs.size()));
    EXPECT_GT(seqs[first], seqs[first - 1]);
    EXPECT_GT(seqs[second], seqs[second - 1]);
}

TEST(SimStream, LaggingUserHoldsTheBoardBackAndReleasesItPacketByPacket)
{
    SimStreamRig rig(0x4000);
    Sim::PacketEngineModel::Source source;
    source.sizes = {1000};
    source.packets = 40;
    source.batch = 1;
    rig.engine.SetSource(source);
    rig.stream->Start(); // nobody takes anything

    // 16 packets fit the start credit; the first 9 queued give their words back at once, the
    // rest are parked, so the board stops after 25 with 379 words of credit.
    // A buffer is queued before its count is given back or parked: the counts are waited for.
    ASSERT_TRUE(WaitUntil([&] {
        return rig.stream->ReceiveQueueCount() == 25 && rig.stream->ParkedReceiveCredits() == 16 &&
               rig.engine.Stats().receiveCredit == 0x4000u - 5 - 25 * 1000 + 9 * 1000;
    })) << rig.stream->ReceiveQueueCount()
        << " queued, " << rig.stream->ParkedReceiveCredits() << " parked, credit "
        << rig.engine.Stats().receiveCredit;
    EXPECT_EQ(rig.stream->ParkedReceiveCredits(), 16u);
    EXPECT_EQ(rig.engine.Stats().produced, 25u);
    EXPECT_EQ(rig.engine.Stats().receiveCredit, 0x4000u - 5 - 25 * 1000 + 9 * 1000);

    // Each buffer taken returns one parked count, so the board sends one more packet.
    for (std::uint64_t k = 0; k < 40; ++k) {
        ASSERT_TRUE(WaitUntil([&] { return rig.stream->ReceiveQueueCount() > 0; }));
        OvraBuffer b;
        rig.stream->TakeReceived(b);
        std::uint64_t seq = 0;
        ASSERT_EQ(CheckPacket(b, &seq), "");
        ASSERT_EQ(seq, k);
        if (k < 15) {
            ASSERT_TRUE(WaitUntil([&] { return rig.engine.Stats().produced == 26 + k; }));
        }
    }
    EXPECT_EQ(rig.stream->ParkedReceiveCredits(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return rig.engine.Stats().receiveCredit == 0x4000 - 5; }));
}

// Where the board has written up to, counted as the user takes the buffers: packets still in
// the ring and queued count, packets the device keeps for itself (its alerts) do not, so once
// the user has taken every buffer the board wrote, what it took is the mark.
TEST(SimStream, TheWrittenMarkCountsWhatTheUserTakesOfWhatTheBoardWrote)
{
    SimStreamRig rig(0x4000);
    // 37-word packets are the device's own; 1000-word ones the user's.
    rig.map.accept = [](Buffer& b) { return b.DataSizeInWords() + b.HeaderSizeInWords() != 37; };
    rig.engine.SetStall(true);
    rig.stream->Start();
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 0u);

    // Written without an interrupt word: every packet still lies in the ring.
    rig.map.SetStreamInterruptEnables(false);
    Sim::PacketEngineModel::Source source;
    source.sizes = {37, 1000};
    source.packets = 10;
    source.batch = 1;
    rig.engine.SetSource(source);
    rig.engine.SetStall(false);
    ASSERT_TRUE(WaitUntil([&] { return rig.engine.Stats().produced == 10; }));
    EXPECT_EQ(rig.stream->ReceiveQueueCount(), 0u);
    // The device's own packets are told apart only once read: until then they count.
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 5u * 1037);

    // Read and queued, the device's own passed by.
    rig.map.SetStreamInterruptEnables(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.stream->ReceiveQueueCount() == 5; }));
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 5000u);
    for (std::uint64_t k = 0; k < 5; ++k) {
        EXPECT_EQ(rig.stream->ReceivedWordsTaken(), k * 1000);
        OvraBuffer b;
        rig.stream->TakeReceived(b);
        ASSERT_EQ(b.DataSizeInWords(), 1000u - 4);
    }
    EXPECT_EQ(rig.stream->ReceivedWordsTaken(), 5000u);
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 5000u);

    // Round the ring and beyond: the mark keeps counting.
    source.sizes = {1000};
    source.packets = 20;
    rig.engine.SetSource(source);
    for (int k = 0; k < 15; ++k) {
        ASSERT_TRUE(WaitUntil([&] { return rig.stream->ReceiveQueueCount() > 0; }));
        OvraBuffer b;
        rig.stream->TakeReceived(b);
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.stream->ReceiveQueueCount() == 5; }));
    EXPECT_GT(rig.engine.Stats().ringWraps, 0u);
    EXPECT_EQ(rig.stream->ReceivedWordsTaken(), 20000u);
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 25000u);

    // A new run counts from its start.
    Receiver stops;
    rig.stream->OnStopped.Connect(&stops, &Receiver::OnStopped);
    rig.stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return stops.stopped.load() == 1; }));
    rig.stream->Start();
    EXPECT_EQ(rig.stream->ReceivedWordsTaken(), 0u);
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), 0u);
    rig.stream->Stop();
}

// Packets too large for the recycled storages come from the block pool. Prepared for what the
// receive path holds at once, it serves a long run without taking more than the few blocks that
// threads keep in their own caches from the system, whether the user drops each packet at once
// or holds some for a while (unprepared, the run takes a block for each packet held at once).
TEST(SimStream, PreparedPoolServesEveryReceivedBuffer)
{
    constexpr std::uint32_t dataWords = 70000;
    static_assert(dataWords > Buffer::kRecycleLimitWords);
    const std::size_t blockBytes = SharedWordArray::CapacityFor(dataWords) * 4;
    for (const std::uint64_t held : {0u, 12u}) {
        SCOPED_TRACE(held);
        struct User
        {
            explicit User(std::uint64_t held) : held(held) {}
            std::uint64_t held;
            std::vector<OvraBuffer> kept; // the last `held` packets
            std::atomic<std::uint64_t> taken{0};
            int faults = 0;
            void OnData(VitaPacketStreamDataEvent& e)
            {
                OvraBuffer b;
                e.stream->TakeReceived(b);
                std::uint64_t seq = 0;
                if (!CheckPacket(b, &seq).empty() || seq != taken.load())
                    ++faults;
                kept.push_back(std::move(b));
                if (kept.size() > held)
                    kept.erase(kept.begin());
                taken.fetch_add(1);
            }
        } user(held);
        SimStreamRig rig(0x100000);
        rig.stream->OnDataAvailable.Connect(&user, &User::OnData);
        Sim::PacketEngineModel::Source source;
        source.sizes = {dataWords + OvraHeaderLayout::HeaderWords};
        source.packets = 1000;
        rig.engine.SetSource(source);

        // The ring holds 14 packets, the receive queue 10.
        EXPECT_EQ(rig.stream->PrepareReceiveBuffers(dataWords, held), 14 + 10 + held);
        rig.stream->Jobs().Wait();
        const std::uint64_t before = AlignedMemoryManager::BlocksMade(blockBytes);
        rig.stream->Start();
        ASSERT_TRUE(WaitUntil([&] { return user.taken.load() == 1000; }, std::chrono::seconds(60)));
        EXPECT_LT(AlignedMemoryManager::BlocksMade(blockBytes) - before, 8u);
        rig.stream->Stop();
        rig.stream->DisconnectDevice();
        rig.stream.reset(); // before the user it calls
        EXPECT_EQ(user.faults, 0);
    }
}

TEST(SimStream, CorruptPacketSizesAreDroppedAndStreamingGoesOn)
{
    Receiver user;
    SimStreamRig rig(0x2000);
    user.Bind(*rig.stream, 0);
    Sim::PacketEngineModel::Source source;
    source.sizes = {50, 77};
    source.packets = 600;
    rig.engine.SetSource(source);
    rig.engine.CorruptSize(100, 0);        // no progress
    rig.engine.CorruptSize(200, 2);        // shorter than the header
    rig.engine.CorruptSize(300, 0xFFFFFF); // far beyond the ring
    rig.stream->Start();

    ASSERT_TRUE(WaitUntil([&] { return rig.engine.Stats().produced == 600; }));
    // The queue empties as the user takes the last buffer, a moment before the user records it.
    ASSERT_TRUE(WaitUntil([&] {
        const auto taken = user.Sequences();
        return rig.engine.Stats().receiveCredit == 0x2000 - 5 &&
               rig.stream->ReceiveQueueCount() == 0 && !taken.empty() && taken.back() == 599;
    }));
    const auto seqs = user.Sequences();
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    for (std::uint64_t bad : {100u, 200u, 300u})
        EXPECT_EQ(std::count(seqs.begin(), seqs.end(), bad), 0) << bad;
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
    EXPECT_EQ(seqs.back(), 599u);
    // Every buffer taken: where the board has written up to is what the user took, the words
    // dropped counting in neither.
    EXPECT_EQ(rig.stream->ReceivedWordsWritten(), rig.stream->ReceivedWordsTaken());
    const auto traces = rig.map.Traces();
    EXPECT_GE(std::count_if(traces.begin(), traces.end(),
                            [](std::uint32_t w) {
                                return (w >> 24) == PacketInterruptScheme::kTraceBadSize;
                            }),
              3);
}

TEST(SimStream, BusMasterSizeChangedWhileOpenTakesEffectAtTheNextOpen)
{
    Receiver user;
    SimStreamRig rig(0x1000);
    user.Bind(*rig.stream, 0);
    rig.map.PacketDeviceMap::SetBusMasterSize(0x10000); // after open: the rings stay as allocated
    Sim::PacketEngineModel::Source source;
    source.sizes = {301};
    source.packets = 200;
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return user.Count() == 200; }));
    EXPECT_EQ(rig.engine.Stats().incomingWords, 0x1000u);
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_TRUE(WaitUntil([&] { return rig.engine.Stats().receiveCredit == 0x1000 - 5; }));
    rig.stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return user.stopped.load() == 1; }));

    rig.board.Close();
    rig.board.Open();
    source.packets = 300;
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return user.Count() == 500; }));
    EXPECT_EQ(rig.engine.Stats().incomingWords, 0x10000u);
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_TRUE(WaitUntil([&] { return rig.engine.Stats().receiveCredit == 0x10000 - 5; }));
}

TEST(SimStream, SentBuffersReachTheBoardWithSizesThatCountEveryWord)
{
    SimStreamRig rig(0x1000);
    rig.stream->Start();
    std::vector<std::vector<std::uint32_t>> expected;
    for (std::uint32_t i = 0; i < 30; ++i) {
        // Odd data sizes; some with a trailer word and a header of another length.
        Buffer b(3 + 2 * i, i % 3 == 0 ? 2 : 4, i % 2);
        b.MakeUnique();
        for (std::uint64_t w = 0; w < b.DataSizeInWords(); ++w)
            b.Words()[w] = i * 1000 + static_cast<std::uint32_t>(w);
        b.HeaderArray().MakeUnique();
        std::fill_n(b.HeaderArray().Words(), b.HeaderSizeInWords(), 0u);
        if (b.TrailerSizeInWords() > 0) {
            b.TrailerArray().MakeUnique();
            b.TrailerArray().Words()[0] = 0x7A11E400u + i;
        }
        rig.stream->Send(b);
        std::vector<std::uint32_t> words(b.HeaderArray().Words(), b.HeaderArray().Words() + 4);
        words.insert(words.end(), b.Words(), b.Words() + b.DataSizeInWords());
        if (b.TrailerSizeInWords() > 0)
            words.push_back(b.TrailerArray().Words()[0]);
        expected.push_back(words);
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.engine.Stats().consumed == 30; }));
    const auto sent = rig.engine.Transmitted();
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], expected[i]) << "packet " << i;
        EXPECT_EQ(OvraHeaderLayout::Size.Get(sent[i][0]), sent[i].size());
    }
    EXPECT_TRUE(WaitUntil([&] { return rig.stream->TransmitQueueCount() == 0; }));
}

TEST(SimStream, CustomInterruptReachesTheStreamsUser)
{
    struct Listener
    {
        std::atomic<int> code{-1};
        void OnCustom(PacketStreamCustomInterruptEvent& e) { code = e.code; }
    } listener;
    SimStreamRig rig(0x1000);
    rig.stream->OnCustomInterrupt.Connect(&listener, &Listener::OnCustom);
    rig.stream->Start();
    rig.simBoard.PostInterrupt(0x00030006u); // transmit credit and custom code 3
    ASSERT_TRUE(WaitUntil([&] { return listener.code.load() == 3; }));
}

TEST(SimStream, DestroyingTheStreamWhileDataFlowsToTheGuiThreadNeverHangs)
{
    Receiver user;
    Receiver next;
    SimStreamRig rig(0x2000);
    user.Bind(*rig.stream, 2);
    Sim::PacketEngineModel::Source source;
    source.sizes = kOddSizes;
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Count() >= 200; }));
    auto* sync = dynamic_cast<EventSynchronizer*>(rig.stream->OnDataAvailable.Synchronizer());
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !sync->GetSynchronizer().IsIdle(); }));
    rig.stream->DisconnectDevice();
    rig.stream.reset();
    EXPECT_TRUE(user.faults.empty());
    // The board goes on with the next stream.
    rig.stream = std::make_unique<VitaPacketStream>();
    next.Bind(*rig.stream, 0);
    rig.stream->ConnectDevice(&rig.board);
    rig.stream->Start();
    EXPECT_TRUE(WaitUntil([&] { return next.Count() >= 100; }));
    EXPECT_TRUE(next.faults.empty());
}

// What a program gets with LUMO_SIM unset: the default board streams through its own driver.
TEST(SimStream, TheProgramsSimulatedBoardStreams)
{
    Receiver user;
    Sim::SimulatedSystem system("");
    ASSERT_NE(system.PacketEngine(0), nullptr);
    Sim::PacketEngineModel::Source source;
    source.sizes = {100, 3};
    source.packets = 500;
    system.PacketEngine(0)->SetSource(source);

    auto driver = std::make_unique<TarvoDeviceDriver>();
    driver->SetBusMasterSize(0x2000);
    TestDeviceMap map(std::move(driver));
    TestBoard board(map);
    board.Open();
    {
        VitaPacketStream stream;
        user.Bind(stream, 0);
        stream.ConnectDevice(&board);
        stream.Start();
        EXPECT_TRUE(WaitUntil([&] { return user.Count() == 500; }));
        stream.DisconnectDevice();
    }
    board.Close();
    const auto seqs = user.Sequences();
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_TRUE(Consecutive(seqs, 0, seqs.size()));
}

TEST(SimStream, StoppingAStalledBoardCompletesAndTheNextStartStreams)
{
    Receiver user;
    SimStreamRig rig(0x2000);
    user.Bind(*rig.stream, 0);
    Sim::PacketEngineModel::Source source;
    source.sizes = kOddSizes;
    rig.engine.SetSource(source);
    rig.stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return user.Count() >= 100; }));
    rig.engine.SetStall(true);
    rig.stream->Stop();
    ASSERT_TRUE(WaitUntil([&] { return user.stopped.load() == 1; }));

    rig.engine.SetStall(false);
    const std::size_t before = user.Count();
    rig.stream->Start();
    ASSERT_TRUE(WaitUntil([&] { return user.Count() >= before + 100; }));
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    const auto seqs = user.Sequences();
    EXPECT_TRUE(Consecutive(seqs, before, seqs.size()));
}
