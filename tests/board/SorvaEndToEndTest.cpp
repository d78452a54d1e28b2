#include "sim/board/BoardData.h"
#include "sim/board/PacketizerModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/Buffer.h"
#include "streaming/VitaPacketStream.h"
#include "tests/board/SorvaBoardRig.h"
#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <vector>

using namespace Corvane;
using BoardTest::SorvaBoardRig;

namespace {

constexpr std::uint32_t kDataWords = 1024;
constexpr std::uint32_t kStream0 = 0; // peripheral id of stream 0 after the board's reset

// The user of the stream and of the board's alerts; everything arrives on the GUI thread.
struct User
{
    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        // An event that comes after its run's packets were dropped by a stop finds none.
        if (b.HeaderSizeInWords() == 0)
            return;
        const std::span<const std::uint32_t> header(b.HeaderArray().Words(), b.HeaderSizeInWords());
        const std::span<const std::uint32_t> data(b.DataArray().Words(), b.DataSizeInWords());
        const std::string fault = tracker.Check(header, data);
        if (!fault.empty() && firstFault.empty())
            firstFault = fault;
        if (Sim::BoardPacket::Decode(header).id == kStream0 && data.size() == kDataWords)
            ++stream0;
        else
            ++others;
    }
    void OnAlert(AlertSignalEvent& e) { alerts.push_back(e.Data); }

    Sim::BoardPacketTracker tracker;
    std::string firstFault;
    std::uint64_t stream0 = 0;
    std::uint64_t others = 0;
    std::vector<std::uint32_t> alerts;
};

// Packets of stream 0 that one second of the pacing clock `now` brings once the run has begun:
// the test moves the clock on, so what the run sends does not depend on how busy the machine is.
std::uint64_t PacketsInASecond(User& user, Sim::PacketizerModel& packetizer,
                               std::atomic<std::int64_t>& now)
{
    const std::uint64_t first = user.stream0;
    const std::int64_t interval = packetizer.PacketIntervalNs(0);
    EXPECT_GT(interval, 0);
    if (interval <= 0)
        return 0;
    now += 1'000'000'000;
    packetizer.Wake();
    const std::uint64_t due = 1'000'000'000 / static_cast<std::uint64_t>(interval);
    EXPECT_TRUE(TestSupport::PumpUntil([&] { return user.stream0 - first >= due; }));
    // Nothing the clock has not reached yet comes.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    return user.stream0 - first;
}

} // namespace

// Construct, open, reset, stream with the board's events: 10,000 packets of stream 0 checked for
// sequence and content with a software alert arriving in between; then two runs paced by the
// sample clock at two rates, whose packet rates follow the clock.
TEST(SorvaEndToEnd, StreamsCheckedPacketsFollowsTheClockAndDeliversAlerts)
{
    SorvaBoardRig rig;
    Tarvo_Sorva& board = *rig.board;
    Sim::PacketizerModel& packetizer = rig.Block<Sim::PacketizerModel>();
    board.Open();
    board.Reset();

    User user;
    board.Alerts().AlertEvent[TarvoAlertSystem::SoftwareAlert].Connect(&user, &User::OnAlert);
    board.Alerts().SetAlertEnable(TarvoAlertSystem::SoftwareAlert, true);
    ITarvoIoDevice& input = board.InputDevice();
    input.DisableAllChannels();
    input.EnableChannel(0, true);
    input.SetTestMode(false, 0);
    input.TriggerCfg().SetTriggerEnabled(false);
    input.TriggerCfg().SetFramed(false);
    board.OvraPacketizer().SetPacketSize(0, kDataWords);

    auto stream = std::make_unique<VitaPacketStream>();
    stream->ConnectDevice(&board);
    stream->OnDataAvailable.Connect(&user, &User::OnData);
    stream->OnDataAvailable.SetSynchronization(2);

    // As fast as credit allows.
    packetizer.SetUnpaced(true);
    board.ClockIo().SetRate(250e6);
    input.SetDecimation(0);
    stream->Preconfigure();
    stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.stream0 >= 1000; }));
    board.Alerts().SetSoftwareAlertValue(0xA1E7);
    ASSERT_TRUE(
        TestSupport::PumpUntil([&] { return user.stream0 >= 10000; }, std::chrono::seconds(60)));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !user.alerts.empty(); }));
    stream->Stop();
    EXPECT_EQ(user.firstFault, "");
    EXPECT_EQ(user.others, 0u);
    EXPECT_EQ(user.alerts, (std::vector<std::uint32_t>{0xA1E7}));

    // Paced by the sample clock: 2048 samples a packet over a decimation of 1000, on a clock
    // that the test moves on.
    std::atomic<std::int64_t> now{1'000'000'000};
    packetizer.SetClock([&now] { return now.load(); });
    packetizer.SetUnpaced(false);
    input.SetDecimation(1000);
    std::uint64_t rates[2] = {};
    std::int64_t intervals[2] = {};
    const double clocks[2] = {250e6, 500e6};
    for (int run = 0; run < 2; ++run) {
        board.ClockIo().SetRate(clocks[run]);
        user.tracker.Reset(); // the application reset starts the sequence numbers again
        user.stream0 = 0;
        stream->Preconfigure();
        stream->Start();
        EXPECT_EQ(board.ClockIo().ActualRate(), clocks[run]);
        EXPECT_EQ(rig.Block<Sim::BoardAd9516Model>().SampleClock(), clocks[run]);
        intervals[run] = packetizer.PacketIntervalNs(0);
        rates[run] = PacketsInASecond(user, packetizer, now);
        stream->Stop();
    }
    EXPECT_EQ(user.firstFault, "");
    const double expected = 250e6 / 1000 / (2 * kDataWords); // packets per second
    EXPECT_NEAR(double(intervals[0]), 1e9 / expected, 1e9 / expected * 1e-3);
    EXPECT_NEAR(double(intervals[0]) / double(intervals[1]), 2.0, 1e-3);
    EXPECT_EQ(rates[0], static_cast<std::uint64_t>(expected));
    EXPECT_EQ(rates[1], static_cast<std::uint64_t>(2 * expected));

    stream->DisconnectDevice();
    stream.reset();
    board.Close();
}
