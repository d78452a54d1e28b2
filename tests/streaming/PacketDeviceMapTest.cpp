/*
 * Drives a device map on a simulated board and checks what arrives there: credit writes, the start
 * and stop sequence, interrupt enable bits and ring sizes. The fixture opens the map once the
 * board and its packet interface model exist. Tests then switch access recording on around the
 * call of interest and pick the writes to one register out of the log. EventLog does the same for
 * the stream events, which it gathers as names in firing order.
 */
#include "tests/common/SimStreamRig.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using namespace StreamingTest;

namespace {

// The ring size given to the map. IncomingSize and OutgoingSize report it, and the first credit in
// Start is five less.
constexpr std::uint32_t kRing = 0x1000;
constexpr std::uint32_t kInterruptEnable = PacketDeviceMapLayout::InterruptEnable;
constexpr std::uint32_t kCreditQueue = PacketDeviceMapLayout::CreditQueue;

struct DeviceMapTest : ::testing::Test
{
    // The members are built before this body runs, so the board is ready when the map opens.
    DeviceMapTest() { map.OpenWithPlugins(); }

    // Picks the values written to one word of the first region while recording was on. Because
    // repeats are kept, comparing with a one-element list also proves that there was a single
    // write.
    std::vector<std::uint32_t> Writes(std::uint32_t index) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& a : simBoard.Accesses()) {
            if (a.write && a.region == Sim::SimulatedBoard::First && a.index == index)
                values.push_back(a.value);
        }
        return values;
    }
    std::uint32_t Enables() const
    {
        return simBoard.Word(Sim::SimulatedBoard::First, kInterruptEnable);
    }

    // The order of these members matters: the model is attached to simBoard, so the board comes
    // first, and the map comes last so that it is destroyed while the board still exists.
    Sim::DmaMemory dma;
    Sim::SimulatedBoard simBoard{BoardConfig("Device map board")};
    Sim::PacketInterfaceModel& packetInterface = Sim::AttachPacketInterface(simBoard);
    TestDeviceMap map{kRing};
};

// Notes which stream event fired.
struct EventLog
{
    std::vector<std::string> fired;
    // The events are given this object's address, so the log must stay in place for as long as the
    // map may fire them.
    void Bind(PacketDeviceMap& map)
    {
        const std::pair<Tether::EventHandler<Tether::NotifyEvent>*,
                        void (EventLog::*)(Tether::NotifyEvent&)>
            pins[] = {{&map.OnPreconfig, &EventLog::Preconfig},
                      {&map.OnSingleTimeAtStartConfig, &EventLog::SingleTime},
                      {&map.OnConfigure, &EventLog::Configure},
                      {&map.OnBeforeStreamStart, &EventLog::BeforeStart},
                      {&map.OnAfterStreamStart, &EventLog::AfterStart},
                      {&map.OnBeforeStreamStop, &EventLog::BeforeStop},
                      {&map.OnAfterStreamStop, &EventLog::AfterStop}};
        for (const auto& [pin, member] : pins)
            pin->Connect(this, member);
    }
    void Preconfig(Tether::NotifyEvent&) { fired.push_back("preconfig"); }
    void SingleTime(Tether::NotifyEvent&) { fired.push_back("single-time"); }
    void Configure(Tether::NotifyEvent&) { fired.push_back("configure"); }
    void BeforeStart(Tether::NotifyEvent&) { fired.push_back("before-start"); }
    void AfterStart(Tether::NotifyEvent&) { fired.push_back("after-start"); }
    void BeforeStop(Tether::NotifyEvent&) { fired.push_back("before-stop"); }
    void AfterStop(Tether::NotifyEvent&) { fired.push_back("after-stop"); }
    // Hands over the names and empties the log, so each comparison sees just the events since the
    // previous Take.
    std::vector<std::string> Take()
    {
        auto taken = fired;
        fired.clear();
        return taken;
    }
};

} // namespace

TEST_F(DeviceMapTest, EachCreditIsOneWriteOfChannelAndWords)
{
    // Tracing at the level that reads the credit status for its trace words.
    TestSupport::TraceCapture capture(PacketDeviceMap::kRegisterTraceLevel);
    struct Case
    {
        std::uint32_t channel;
        std::uint32_t words;
        std::uint32_t written;
    };
    // The channel sits above bit 27 and the word count below it: channel 1 with 100 words is
    // 0x10000000 | 0x64 = 0x10000064. In the second row bit 28 of the count has to be dropped, or
    // the credit would go to channel 1 instead of 0.
    const Case cases[] = {
        {1, 100, 0x10000064u},
        {0, 0x1FFFFFFFu, 0x0FFFFFFFu}, // the credit keeps its low 28 bits
        {1, 0x0FFFFFFFu, 0x1FFFFFFFu},
    };
    PacketDeviceMap& stream = map;
    for (const auto& c : cases) {
        // Clearing first leaves only this credit in the log. The status reads made at this trace
        // level are recorded too, but Writes skips them.
        simBoard.ClearAccesses();
        simBoard.RecordAccesses(true);
        stream.Credit(c.channel, c.words);
        simBoard.RecordAccesses(false);
        EXPECT_EQ(Writes(kCreditQueue), (std::vector<std::uint32_t>{c.written}));
    }
    // Its diagnostic words: status before, channel, words, status after, low and high halves.
    const auto traces = map.Traces();
    // Must stop the test here, since with fewer than six words the unsigned start index of the
    // loop would wrap round.
    ASSERT_GE(traces.size(), 6u);
    std::vector<std::uint32_t> codes;
    for (std::size_t i = traces.size() - 6; i < traces.size(); ++i)
        codes.push_back(traces[i] >> 24);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{16, 17, 18, 19, 20, 21}));
    // The top byte of a trace word is its code, so it is masked off. The last credit was
    // 0x0FFFFFFF words, which splits into 0xFFFF and 0x0FFF.
    EXPECT_EQ(traces[traces.size() - 2] & 0xFFFFFFu, 0xFFFFu);
    EXPECT_EQ(traces[traces.size() - 1] & 0xFFFFFFu, 0x0FFFu);
}

// Below that level a credit reads no register: its trace words are those it has at hand.
TEST_F(DeviceMapTest, CreditsReadNoStatusWhileRegisterTracingIsOff)
{
    TestSupport::TraceCapture capture(PacketDeviceMap::kRegisterTraceLevel - 1);
    PacketDeviceMap& stream = map;
    simBoard.ClearAccesses();
    simBoard.RecordAccesses(true);
    stream.Credit(1, 100);
    simBoard.RecordAccesses(false);
    for (const auto& a : simBoard.Accesses())
        EXPECT_TRUE(a.write) << "read of word " << std::hex << a.index;
    EXPECT_EQ(Writes(kCreditQueue), (std::vector<std::uint32_t>{0x10000064u}));
    const auto traces = map.Traces();
    ASSERT_GE(traces.size(), 4u);
    std::vector<std::uint32_t> codes;
    for (std::size_t i = traces.size() - 4; i < traces.size(); ++i)
        codes.push_back(traces[i] >> 24);
    // Codes 16 and 19, the status before and after, are missing because they would need a register
    // read.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{17, 18, 20, 21}));
}

TEST_F(DeviceMapTest, StreamEventsFollowTheStartSequence)
{
    EventLog log;
    log.Bind(map);
    PacketDeviceMap& stream = map;

    // The single-time event comes with the first Configure and not with the second; Preconfigure
    // arms it again, so the third Configure fires it once more.
    stream.Configure();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"configure", "single-time"}));
    stream.Configure();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"configure"}));
    stream.Preconfigure();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"preconfig"}));
    stream.Configure();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"configure", "single-time"}));

    simBoard.ClearAccesses();
    simBoard.RecordAccesses(true);
    stream.Start();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"before-start", "after-start"}));
    // One credit on channel 1 for 0x1000 - 5 = 0xFFB words, so the word written is 0x10000FFB.
    EXPECT_EQ(Writes(kCreditQueue), (std::vector<std::uint32_t>{0x10000000u | (kRing - 5)}));
    EXPECT_TRUE(packetInterface.EngineRunning());
    EXPECT_EQ(Enables() & 3u, 3u);

    stream.Stop();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"before-stop", "after-stop"}));
    EXPECT_FALSE(packetInterface.EngineRunning());
    EXPECT_EQ(Enables() & 3u, 3u) << "stopping leaves the stream interrupts enabled";
}

TEST_F(DeviceMapTest, InterruptThreadsOutliveADetachedStream)
{
    VitaPacketStream stream;
    // Attaching starts the interrupt threads and sets enable bit 2, which is separate from the two
    // stream bits set by Start.
    map.AttachStreamInternals(stream.Internals());
    EXPECT_TRUE(map.Scheme().HasThreads());
    EXPECT_EQ(Enables() & 4u, 4u);
    EXPECT_TRUE(map.StreamLink().IsConnected());

    // Detaching breaks the link alone; it takes StopInterrupts to end the threads and clear bit 2.
    // The stream is a local that dies before the map, so the link has to be gone by the end of the
    // test.
    map.AttachStreamInternals(nullptr);
    EXPECT_FALSE(map.StreamLink().IsConnected());
    EXPECT_TRUE(map.Scheme().HasThreads());

    map.StopInterrupts();
    EXPECT_FALSE(map.Scheme().HasThreads());
    EXPECT_EQ(Enables() & 4u, 0u);
}

TEST_F(DeviceMapTest, RingSizesAreThoseAllocatedUntilTheNextOpen)
{
    PacketDeviceMap& stream = map;
    // The map is open, so the request has to wait: the sizes stay 0x1000 until the close, read
    // 0x4000 after it, and the next open keeps that.
    stream.SetBusMasterSize(4 * kRing);
    EXPECT_EQ(stream.IncomingSize(), kRing);
    EXPECT_EQ(stream.OutgoingSize(), kRing);
    map.CloseWithPlugins();
    EXPECT_EQ(stream.IncomingSize(), 4 * kRing);
    map.OpenWithPlugins();
    EXPECT_EQ(stream.IncomingSize(), 4 * kRing);
}
