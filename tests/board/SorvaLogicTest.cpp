/*
 * Runs the drivers of the Sorva board's logic against a simulated board, with models answering in
 * place of hardware. The rig builds the board, opens its two address regions, cuts the second into
 * windows and sets the sub-device drivers on them. Tests act through a driver and look at a model,
 * or change a model and look at what the driver reports. Time comes from a manual clock, and flash
 * contents live in a scratch folder named by an environment variable, which is set before any
 * board is built.
 */
#include "board/flash/TarvoFlashRom.h"
#include "board/identity/Identity.h"
#include "board/monitor/Thermal.h"
#include "board/stream/Alerts.h"
#include "board/stream/Packetizer.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/board/AlertModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/ThermalModel.h"
#include "streaming/Buffer.h"
#include "support/TimeSource.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Keeps the calibration codes in call order and drops the channel number, so a test compares whole
// vectors.
struct Gains : IGainCalibrationDevice
{
    void SetOffset(std::uint32_t, std::int32_t code) override { offsets.push_back(code); }
    void SetGain(std::uint32_t, std::int32_t code) override { gains.push_back(code); }
    std::vector<std::int32_t> offsets, gains;
};

// Collects the data word of each alert event. The handler and Count take the same lock, so a test
// can poll Count while events are being delivered.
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

// A simulated Tarvo-Sorva board as LUMO_SIM builds it, and the sub-devices over its logic.
struct SorvaRig
{
    SorvaRig() = default;

    static std::unique_ptr<Sim::SimulatedBoard> Build(Sim::DmaMemory& dma)
    {
        return Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, 0);
    }
    WishboneBusSpace Window(std::uint32_t offset) { return {logic, std::int32_t(offset)}; }
    // The result of Find is dereferenced unchecked, so Model has to be one that the sorva board
    // contains.
    template <class Model> Model& Block() { return *board->Find<Model>(); }

    // Members are built in declaration order and destroyed in reverse. The folder, its environment
    // variable and the manual clock therefore come before the board and outlast it, and the board
    // outlasts the address spaces, windows and drivers that reach into it.
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> board = Build(dma);
    AddressingSpace pci{board->HostAddress(Sim::SimulatedBoard::First)};
    AddressingSpace logic{board->HostAddress(Sim::SimulatedBoard::Second)};
    WishboneBusSpace w0 = Window(LogicWindows::W0), w2 = Window(LogicWindows::W2),
                     w3 = Window(LogicWindows::W3), w4 = Window(LogicWindows::W4),
                     w6 = Window(LogicWindows::W6), w7 = Window(LogicWindows::W7);
    Answers answers;
    TarvoInfo info{answers, w0, pci, {}, true};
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
    // The cast gives the braced list a single element type; page0 is of a derived type, and the
    // loop could not deduce a type from mixed pointers.
    for (TarvoIdromPage* page : {static_cast<TarvoIdromPage*>(&page0), &page1, &page2, &page3})
        EXPECT_EQ(page->Load(), IdromPageState::Valid) << page->PageNumber();
    Gains gains;
    // A new board's page holds neutral calibration: two offsets of 0 and two gains of 65536, which
    // is the 0x10000 passed in here.
    TarvoCalibrationSection input(&page1, 0, 2, 0x10000, &gains);
    EXPECT_TRUE(input.IsValid());
    input.Apply();
    EXPECT_EQ(gains.offsets, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(gains.gains, (std::vector<std::int32_t>{65536, 65536}));

    rig.thermal.Reset();
    EXPECT_TRUE(rig.thermal.ChipSelected());
    EXPECT_EQ(rig.thermal.Temperature(), 38);
    // The expected speed repeats the rounding of the divisor, whose two low bits are cleared.
    // 5400000 / 3000 is 1800, already a multiple of 4, so the result is exactly 3000.
    EXPECT_EQ(rig.thermal.FanSpeed(), 5400000 / ((5400000 / 3000) & ~3));
}

TEST(SorvaLogic, AppResetKeepsTheConfigurationTheHostWrote)
{
    SorvaRig rig;
    int dataPathResets = 0;
    rig.Block<Sim::IdentityModel>().OnAppReset([&] { ++dataPathResets; });
    rig.packetizer.ResolveRequirements();
    rig.vita.ResolveRequirements();
    // This reset comes before the packet size is written, so AppReset is the only reset the
    // written values have to survive.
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
    rig.Block<Sim::AlertModel>().SetSink(
        [&](Sim::AlertModel::Packet p) { packets.push_back(std::move(p)); });
    rig.alerts.SetAlertEnable(TarvoAlertSystem::TemperatureWarning, true);
    rig.alerts.Configure();
    // The set point is 70, so 65 stays below it, 72 crosses it and sends the one packet, and 75
    // adds nothing because the temperature has not fallen back in between.
    rig.thermal.SetCfg0(70);

    rig.Block<Sim::ThermalModel>().SetTemperature(65);
    rig.Block<Sim::ThermalModel>().SetTemperature(72);
    rig.Block<Sim::ThermalModel>().SetTemperature(75); // still above: no second warning
    ASSERT_EQ(packets.size(), 1u);
    // The buffer is sized for the payload only. The copies below split the packet at word 4, which
    // has to agree with HeaderWords for the payload to fit.
    OvraBuffer buffer(packets[0].size() - Sim::AlertModel::HeaderWords);
    std::copy_n(packets[0].begin(), 4, buffer.HeaderArray().Words());
    std::copy(packets[0].begin() + 4, packets[0].end(), buffer.Words());
    // A false result does not mean the alert was lost: the handler still gets it, and the pump
    // below waits for that. The event carries 72, the reading that crossed the set point.
    EXPECT_FALSE(rig.alerts.Dispatch(buffer));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return warnings.Count() == 1; }));
    EXPECT_EQ(warnings.degrees[0], 72u);
}

TEST(SorvaLogic, EachBoardKeepsItsFlashInTheStateFolder)
{
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder("LUMO_SIM_STATE", state.Path());
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    Sim::DmaMemory dma;
    IRequires_Nothing nothing;
    const auto& kind = *Sim::FindBoardKind("sorva");

    // Each call builds a fresh board and destroys it on return, so anything a later call finds
    // must have come through the state folder. The board number picks the file, as in
    // sorva-0.flash.
    const auto withFlash = [&](std::size_t number, const std::function<void(TarvoFlashRom&)>& use) {
        auto board = Sim::BuildBoard(kind, dma, number);
        AddressingSpace logic(board->HostAddress(Sim::SimulatedBoard::Second));
        WishboneBusSpace window(logic, std::int32_t(LogicWindows::W6));
        TarvoFlashRom flash(nothing, window, {});
        use(flash);
    };
    withFlash(0, [](TarvoFlashRom& flash) {
        flash.Reset();
        TarvoIdromPage page(&flash, 3);
        page.Clear();
        page.SetInt(7, 0x600D);
        // A failed ASSERT here leaves only the lambda, not the test, so the checks below would
        // still run.
        ASSERT_TRUE(page.Store());
    });
    EXPECT_TRUE(std::filesystem::exists(state / "sorva-0.flash"));
    withFlash(0, [](TarvoFlashRom& flash) {
        TarvoIdromPage page(&flash, 3);
        EXPECT_EQ(page.Load(), IdromPageState::Valid);
        EXPECT_EQ(page.Int(7), 0x600D);
    });
    // Board 1 shares the folder but not the contents: its page 3 is valid too, yet word 7 reads 0
    // rather than the 0x600D stored for board 0.
    withFlash(1, [](TarvoFlashRom& flash) {
        TarvoIdromPage page(&flash, 3);
        EXPECT_EQ(page.Load(), IdromPageState::Valid);
        EXPECT_EQ(page.Int(7), 0);
    });
    EXPECT_FALSE(std::filesystem::exists(state / "sorva-1.flash")); // unchanged: not written
}
