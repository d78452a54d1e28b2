/*
 * Runs a packet stream over a simulated board whose alert block puts its packets into the same
 * engine as the test data, and checks that both kinds reach their own handlers. Received buffers
 * pass through the device map's Accept, where the alert system picks out alerts and lets data go
 * on to the stream's data event. User collects both behind atomics and a mutex, since the test
 * polls while handlers may run on another thread. Alerts are connected and enabled before
 * Configure, and Configure comes before the stream starts.
 */
#include "board/stream/Alerts.h"
#include "sim/board/AlertModel.h"
#include "tests/common/EventPump.h"
#include "tests/common/SimStreamRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Corvane;
using namespace StreamingTest;

namespace {

// A device map that hands every received buffer to the alert system first, as the board's
// map does.
class AlertingDeviceMap : public TestDeviceMap
{
public:
    using TestDeviceMap::TestDeviceMap;
    bool IsAlertPacket(std::uint32_t id) override
    {
        return alerts && id == alerts->AlertStreamId();
    }
    // With no alert system attached, buffers are accepted unseen. Otherwise the answer is
    // Dispatch's: true for a packet meant for the data path, false for an alert it has used up.
    bool Accept(Buffer& buffer) override { return !alerts || alerts->Dispatch(buffer); }
    AlertSystem* alerts = nullptr;
};

struct User
{
    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        std::uint64_t seq = 0;
        if (!CheckPacket(b, &seq).empty())
            ++faults;
        // Counted after the fault check, so a test that has seen packet 3000 here also sees a
        // fault that packet raised.
        ++packets;
    }
    void OnAlert(AlertSignalEvent& e)
    {
        std::lock_guard hold(lock);
        alerts.push_back(e.Data);
    }
    std::size_t Alerts()
    {
        std::lock_guard hold(lock);
        return alerts.size();
    }
    std::atomic<int> packets{0};
    std::atomic<int> faults{0};
    std::mutex lock;
    std::vector<std::uint32_t> alerts;
};

} // namespace

TEST(AlertStream, AlertPacketsTravelWithTheDataAndNeverReachIt)
{
    User user;
    Sim::DmaMemory dma;
    Sim::SimulatedBoard simBoard{BoardConfig("Alerting board")};
    Sim::PacketInterfaceModel& packetInterface = Sim::AttachPacketInterface(simBoard);
    auto& engine = simBoard.Attach(Sim::PacketEngineModel::kWindow,
                                   std::make_unique<Sim::PacketEngineModel>(packetInterface, dma));
    auto& alertBlock =
        simBoard.Attach(Sim::AlertModel::kWindow, std::make_unique<Sim::AlertModel>());
    alertBlock.SetSink([&engine](Sim::AlertModel::Packet p) { engine.SendPacket(std::move(p)); });

    AddressingSpace logic(simBoard.HostAddress(Sim::SimulatedBoard::Second));
    WishboneBusSpace window(logic, std::int32_t(AlertLayout::Window));
    IRequires_Nothing nothing;
    TarvoAlertSystem alerts(nothing, window, {});
    alerts.AlertEvent[TarvoAlertSystem::SoftwareAlert].Connect(&user, &User::OnAlert);
    alerts.SetAlertEnable(TarvoAlertSystem::SoftwareAlert, true);

    AlertingDeviceMap map(0x2000);
    map.alerts = &alerts;
    TestBoard board(map);
    ASSERT_TRUE(board.Open());
    auto stream = std::make_unique<VitaPacketStream>();
    stream->ConnectDevice(&board);
    stream->OnDataAvailable.Connect(&user, &User::OnData);
    stream->OnDataAvailable.SetSynchronization(2);

    Sim::PacketEngineModel::Source source;
    source.sizes = {100, 37};
    source.packets = 3000;
    engine.SetSource(source);
    alerts.Configure();
    stream->Start();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.packets.load() >= 500; }));
    // Waiting for 500 of the 3000 packets first means the alerts are raised after the stream is
    // known to be running.
    for (std::uint32_t v = 1; v <= 5; ++v)
        alerts.SetSoftwareAlertValue(v);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.packets.load() == 3000; }));
    // Alerts have their own event, so the last data packet does not prove that the fifth alert has
    // arrived.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return user.Alerts() == 5; }));
    EXPECT_EQ(user.faults.load(), 0);
    EXPECT_EQ(user.alerts, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // 3000 data packets plus 5 alert packets, all produced by the one engine.
    EXPECT_EQ(engine.Stats().produced, 3005u);
    // The alert packets' words came back as credit like every other packet's.
    EXPECT_TRUE(WaitUntil([&] { return engine.Stats().receiveCredit == 0x2000 - 5; }));

    stream->Stop();
    stream->DisconnectDevice();
    stream.reset();
    board.Close();
}
