#include "board/Alerts.h"
#include "board/BoardInfo.h"
#include "board/StreamConfig.h"
#include "board/TarvoFlashRom.h"
#include "board/Thermal.h"
#include "sim/board/SorvaLogicBlocks.h"
#include "streaming/Buffer.h"
#include "support/TimeSource.h"
#include "tests/board/ModelBus.h"
#include "tests/common/EventPump.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Corvane;

namespace {

struct Answers : IRequires_OvraInCount,
                 IRequires_OvraOutCount,
                 IRequires_VitaInCount,
                 IRequires_VitaOutCount,
                 IRequires_Nothing
{
    std::uint32_t OvraInCount() override { return 1; }
    std::uint32_t OvraOutCount() override { return 1; }
    std::uint32_t VitaInCount() override { return 2; }
    std::uint32_t VitaOutCount() override { return 0; }
};

struct Gains : IGainCalibrationDevice
{
    void SetOffset(std::uint32_t, std::int32_t code) override { offsets.push_back(code); }
    void SetGain(std::uint32_t, std::int32_t code) override { gains.push_back(code); }
    std::vector<std::int32_t> offsets, gains;
};

struct Warnings
{
    void On(AlertSignalEvent& event)
    {
        std::lock_guard hold(lock);
        degrees.push_back(event.Data);
    }
    std::size_t Count()
    {
        std::lock_guard hold(lock);
        return degrees.size();
    }
    std::mutex lock;
    std::vector<std::uint32_t> degrees;
};

// The board's logic blocks and the sub-devices over them, on one logic space.
struct SorvaRig
{
    SorvaRig()
    {
        blocks.ForEachWindow([this](const Sim::Window& w, Sim::BlockModel& model) {
            bus.Attach(w.first, w.count, model);
        });
    }
    WishboneBusSpace Window(std::uint32_t offset) { return {bus.Space(), std::int32_t(offset)}; }

    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::SorvaLogicBlocks blocks;
    TestSupport::ModelBus bus;
    TestSupport::ModelBus pci{IdentityLayout::PciLogicVersion + 1};
    WishboneBusSpace w0 = Window(LogicWindows::W0), w2 = Window(LogicWindows::W2),
                     w3 = Window(LogicWindows::W3), w4 = Window(LogicWindows::W4),
                     w6 = Window(LogicWindows::W6), w7 = Window(LogicWindows::W7);
    Answers answers;
    TarvoInfo info{answers, w0, pci.Space(), {}, true};
    TarvoPeripherals peripherals{answers, w0, {}};
    TarvoThermal thermal{answers, w2, {}};
    TarvoPacketizerCfg packetizer{answers, w3, {}};
    TarvoAlertSystem alerts{answers, w4, {}};
    TarvoFlashRom flash{answers, w6, {}};
    TarvoVitaPacketizerCfg vita{answers, w7, {}};
    TarvoDepacketizerCfg depacketizer{answers, w0, {}};
};

} // namespace

TEST(SorvaLogic, ANewBoardIsHealthy)
{
    SorvaRig rig;
    EXPECT_EQ(rig.info.BoardType(), IdentityLayout::SorvaBoardType);
    EXPECT_NE(rig.info.BitstreamDateText(), "BAD Y:M:D");

    rig.flash.Reset();
    TarvoSystemIdromPage page0(&rig.flash, 0);
    TarvoIdromPage page1(&rig.flash, 1), page2(&rig.flash, 2), page3(&rig.flash, 3);
    for (TarvoIdromPage* page : {static_cast<TarvoIdromPage*>(&page0), &page1, &page2, &page3})
        EXPECT_EQ(page->Load(), IdromPageState::Valid) << page->PageNumber();
    Gains gains;
    TarvoCalibrationSection input(&page1, 0, 2, 0x10000, &gains);
    EXPECT_TRUE(input.IsValid());
    input.Apply();
    EXPECT_EQ(gains.offsets, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(gains.gains, (std::vector<std::int32_t>{65536, 65536}));

    rig.thermal.Reset();
    EXPECT_TRUE(rig.thermal.ChipSelected());
    EXPECT_EQ(rig.thermal.Temperature(), 38);
    EXPECT_EQ(rig.thermal.FanSpeed(), 5400000 / ((5400000 / 3000) & ~3));
}

TEST(SorvaLogic, AppResetKeepsTheConfigurationTheHostWrote)
{
    SorvaRig rig;
    int dataPathResets = 0;
    rig.blocks.identity.OnAppReset([&] { ++dataPathResets; });
    rig.packetizer.ResolveRequirements();
    rig.vita.ResolveRequirements();
    rig.packetizer.Reset();
    rig.packetizer.SetPacketSize(0, 1000);
    rig.vita.SetStreamIdHigh(1, 0xBEEF);
    rig.peripherals.AppReset();
    EXPECT_EQ(dataPathResets, 1);
    EXPECT_EQ(rig.packetizer.PacketSize(0), 1000u);
    EXPECT_EQ(rig.vita.StreamIdHigh(1), 0xBEEFu);
}

TEST(SorvaLogic, TemperatureAboveTheSetPointRaisesTheWarningAlert)
{
    SorvaRig rig;
    Warnings warnings;
    rig.alerts.AlertEvent[TarvoAlertSystem::TemperatureWarning].Connect(&warnings, &Warnings::On);
    std::vector<Sim::AlertModel::Packet> packets;
    rig.blocks.alerts.SetSink([&](Sim::AlertModel::Packet p) { packets.push_back(std::move(p)); });
    rig.alerts.SetAlertEnable(TarvoAlertSystem::TemperatureWarning, true);
    rig.alerts.Configure();
    rig.thermal.SetCfg0(70);

    rig.blocks.thermal.SetTemperature(65);
    rig.blocks.thermal.SetTemperature(72);
    rig.blocks.thermal.SetTemperature(75); // still above: no second warning
    ASSERT_EQ(packets.size(), 1u);
    OvraBuffer buffer(packets[0].size() - Sim::AlertModel::HeaderWords);
    std::copy_n(packets[0].begin(), 4, buffer.HeaderArray().Words());
    std::copy(packets[0].begin() + 4, packets[0].end(), buffer.Words());
    EXPECT_FALSE(rig.alerts.Dispatch(buffer));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return warnings.Count() == 1; }));
    EXPECT_EQ(warnings.degrees[0], 72u);
}
