/*
 * Drives the register windows of a simulated sorva board with the board's own drivers and checks
 * that the models behind them agree on clocks, resets, faults, alerts and time stamps. Most tests
 * use SorvaBoardRig, which holds one board under a manual time source and pulls packets from the
 * data path itself. Two tests build a SimulatedSystem instead: one streams through the device
 * driver to a user, the other checks pulses against the system clock. Tests that run the input set
 * the clock and channels first and the run bit last, then compare what the run took up.
 */
#include "board/frontend/FrontEndLayout.h"
#include "board/identity/Identity.h"
#include "board/identity/IdentityLayout.h"
#include "board/map/LogicWindows.h"
#include "board/stream/AlertLayout.h"
#include "board/stream/PacketizerLayout.h"
#include "clocks/Si5338.h"
#include "clocks/ad951x/Ad9516.h"
#include "device/AddressingSpace.h"
#include "device/BoardDeviceDrivers.h"
#include "device/BusMasterLayout.h"
#include "sim/Boards.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/AlertModel.h"
#include "sim/board/BoardData.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"
#include "sim/board/SioPllModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/PacketInterfaceLayout.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/SimStreamRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace Corvane;
using Sim::BoardPacket;
using Sim::SimulatedBoard;

namespace {

constexpr Ad951xRegisterIndexes kPllWords{FrontEndLayout::Ad9516Pll, FrontEndLayout::Ad9516Serial};

// A Tarvo-Sorva board as LUMO_SIM builds it, with or without options, and its two spaces.
struct SorvaBoardRig
{
    explicit SorvaBoardRig(const std::vector<std::string_view>& options = {})
        : board(Build(dma, options))
    {
    }

    // Static because it runs in the initialiser of `board`, when the members after it do not exist
    // yet.
    static std::unique_ptr<SimulatedBoard> Build(Sim::DmaMemory& dma,
                                                 const std::vector<std::string_view>& options)
    {
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        std::vector<const Sim::BoardOption*> chosen;
        for (auto name : options)
            chosen.push_back(kind.FindOption(name));
        return Sim::BuildBoard(kind, dma, 0, chosen);
    }

    template <class Model> Model& Block() { return *board->Find<Model>(); }
    // The first data packets due on the board's data path (the packet engine is not running).
    std::vector<std::vector<std::uint32_t>> Take(std::size_t count)
    {
        std::vector<std::vector<std::uint32_t>> out;
        // NextPacket tells the size of the packet due, and WritePacket then fills a buffer of that
        // size. A size of 0 means nothing is due, so the caller can get fewer packets than it
        // asked for.
        auto path = Block<Sim::PacketizerModel>().DataPath();
        while (out.size() < count) {
            const auto due = path->NextPacket();
            if (due.words == 0)
                break;
            std::vector<std::uint32_t> packet(due.words);
            EXPECT_TRUE(path->WritePacket(due, packet.data(), packet.size(), 0));
            out.push_back(std::move(packet));
        }
        return out;
    }

    // Member order matters: the state folder, its variable and the time source are in place before
    // `board` is built, `dma` is handed to it, and the spaces below take its addresses.
    // Destruction runs the other way, so the board goes before the memory and the folder.
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    Sim::DmaMemory dma;
    std::unique_ptr<SimulatedBoard> board;
    AddressingSpace pci{board->HostAddress(SimulatedBoard::First)};
    AddressingSpace logic{board->HostAddress(SimulatedBoard::Second)};
    WishboneBusSpace w0{logic, LogicWindows::W0}, w3{logic, LogicWindows::W3},
        w5{logic, LogicWindows::W5}, w7{logic, LogicWindows::W7};
};

// Supplies the PLL device that TarvoSioPll asks its surroundings for. The test gets it back
// through sio.Pll() and casts it to Si5338.
struct SioAnswers : IRequires_SioPll
{
    PllTimebaseDevice* CreateSioPll(I2CDeviceN& device) override
    {
        return new Tarvo_Sorva_SioPll(nullptr, &device);
    }
};

struct NoAnswers : IRequires_Nothing
{
};

} // namespace

TEST(SorvaBoard, Ad9516DecodesTheRateItsDriverProgrammed)
{
    SorvaBoardRig rig;
    Tarvo_Sorva_Pll pll{nullptr, rig.w7, kPllWords};
    pll.SetRate(1e8);
    pll.Initialize();
    EXPECT_TRUE(pll.IsLocked());
    auto& chip = rig.Block<Sim::BoardAd9516Model>();
    auto& packetizer = rig.Block<Sim::PacketizerModel>();
    rig.w7.Write(FrontEndLayout::AdcEnable, 0b11);
    // 6.5e8 is out of the dividers' reach: the driver settles for 7.25e8, and so does the chip.
    for (const double rate : {1e8, 4e8, 6.5e8, 1.6e9}) {
        SCOPED_TRACE(rate);
        pll.SetRate(rate);
        EXPECT_TRUE(pll.IsLocked());
        // Compared with the rate the driver settled on, not the one requested: the chip model
        // works its clock out of the registers written to it.
        EXPECT_EQ(chip.SampleClock(), pll.ActualRate());
        rig.w7.Write(FrontEndLayout::Engine, 1);
        EXPECT_EQ(packetizer.RunSettings().sampleClockHz, pll.ActualRate());
        // 8192 data words: 16384 samples of two channels.
        EXPECT_EQ(packetizer.PacketIntervalNs(0),
                  std::llround(16384 * 1e9 / (2 * pll.ActualRate())));
        // Stopped before the next rate, so that each run takes up its settings anew.
        rig.w7.Write(FrontEndLayout::Engine, 0);
    }
}

TEST(SorvaBoard, Si5338AnswersOnTheSioPllPins)
{
    SorvaBoardRig rig;
    SioAnswers answers;
    TarvoSioPll sio{answers, rig.w0, {}};
    sio.ResolveRequirements();
    sio.Reset();
    auto* pll = dynamic_cast<Si5338*>(sio.Pll());
    ASSERT_NE(pll, nullptr);
    auto& chip = rig.Block<Sim::SioPllModel>().chip;
    EXPECT_TRUE(chip.Locked());
    EXPECT_TRUE(pll->IsPllLocked());
    // Register 50 is equal on both sides: what the driver keeps in its image went over the bus
    // pins into the chip model.
    EXPECT_EQ(chip.Register(50), pll->ImageRegister(50));
    sio.Configure();
    EXPECT_TRUE(pll->IsPllLocked());

    // The word's other bits read back.
    sio.SetBit8(true);
    sio.SetBit9Inverted(true);
    EXPECT_TRUE(sio.Bit8());
    EXPECT_TRUE(sio.Bit9Inverted());
    // 0x300 masks bits 8 and 9. Bit 9 is stored inverted, so setting both through the driver
    // leaves bit 8 high and bit 9 low: 0x100.
    EXPECT_EQ(rig.w0.Read(SioPllLayout::Pins) & 0x300, 0x100u);
}

TEST(SorvaBoard, IdentityAndDigitalIoAnswer)
{
    SorvaBoardRig rig;
    NoAnswers none;
    TarvoInfo info{none, rig.w0, rig.pci, {}, true};
    EXPECT_EQ(info.BoardType(), IdentityLayout::SorvaBoardType);
    EXPECT_EQ(info.PciLogicRevision(), 0x0104u);
    EXPECT_EQ(info.PciLogicFamily(), 1u);

    TarvoDigitalIo dio{none, rig.w5, {}};
    dio.SetConfigLow(0x12345678);
    // Bit 40 lies in the high word: 40 - 32 = 8, and 1 << 8 is 0x100. The low word must stay as
    // written.
    dio.SetConfigBit(40, true);
    EXPECT_EQ(dio.ConfigLow(), 0x12345678u);
    EXPECT_EQ(dio.ConfigHigh(), 0x100u);
    EXPECT_TRUE(dio.ConfigBit(40));
    rig.w5.Write(DigitalIoLayout::DataHigh, 0xA5);
    EXPECT_EQ(rig.w5.Read(DigitalIoLayout::DataHigh), 0xA5u);
}

TEST(SorvaBoard, ResetsClearTheDataPathButNotConfigurationOrRings)
{
    using P = PacketizerLayout;
    using Control = PacketInterfaceLayout;
    using BusMaster = CorvaneKernel::BusMasterLayout;
    struct Case
    {
        const char* name;
        std::function<void(SorvaBoardRig&)> reset;
    };
    const Case cases[] = {
        {"application reset",
         [](SorvaBoardRig& rig) {
             // The reset bit is raised and lowered again, so the board is out of reset when
             // packets are read.
             rig.w0.Write(PeripheralsLayout::ResetNLed, 1u << PeripheralsLayout::AppResetBit);
             rig.w0.Write(PeripheralsLayout::ResetNLed, 0);
         }},
        {"packet interface reset",
         [](SorvaBoardRig& rig) {
             rig.pci.Write(Control::Control, 1u << Control::ResetBit);
             rig.pci.Write(Control::Control, 0);
         }},
        {"interface enable",
         [](SorvaBoardRig& rig) {
             // Setting the enable bit resets the data path by itself; no second write follows.
             rig.pci.Write(Control::Control, 1u << Control::InterfaceEnableBit);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SorvaBoardRig rig;
        auto& packetizer = rig.Block<Sim::PacketizerModel>();
        // No PLL is programmed here, so the clock is supplied directly; unpaced, packets are due
        // without time having to pass.
        packetizer.SetSampleClock([] { return 1e8; });
        packetizer.SetUnpaced(true);
        const std::uint32_t stream = P::Id.Put(0x33) | P::Size.Put(68);
        rig.w3.Write(P::FirstPacket, stream);
        rig.w7.Write(FrontEndLayout::AdcEnable, 0b110);
        rig.w7.Write(FrontEndLayout::AdcDecimation, 5);
        rig.pci.Write(BusMaster::IncomingBusLow, 0x1000);
        rig.w7.Write(FrontEndLayout::Engine, 1);
        Sim::BoardPacketTracker tracker;
        // Three packets move the sequence off 0, so the 0 after the reset proves a restart.
        for (const auto& p : rig.Take(3))
            EXPECT_EQ(tracker.Check(p), "");

        c.reset(rig);
        const auto after = rig.Take(1);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(Sim::CheckBoardPacket(after[0]), "");
        EXPECT_EQ(BoardPacket::Decode(after[0]).sequence, 0u);
        EXPECT_EQ(BoardPacket::Decode(after[0]).sampleTime, 0u);
        EXPECT_EQ(BoardPacket::Decode(after[0]).id, 0x33u);
        // The run bit, the stream word, the input settings and the ring address outlast the reset,
        // so data goes on without being set up again.
        EXPECT_TRUE(packetizer.Running());
        EXPECT_EQ(rig.w3.Read(P::FirstPacket), stream);
        EXPECT_EQ(rig.w7.Read(FrontEndLayout::AdcEnable), 0b110u);
        EXPECT_EQ(rig.w7.Read(FrontEndLayout::AdcDecimation), 5u);
        EXPECT_EQ(rig.w7.Read(FrontEndLayout::Engine), 1u);
        EXPECT_EQ(rig.pci.Read(BusMaster::IncomingBusLow), 0x1000u);
    }
}

TEST(SorvaBoard, LogicFaultsLeaveThePciSpaceWorking)
{
    struct Case
    {
        std::string_view option;
        std::uint32_t reads;
    };
    // The option makes loads from the logic region answer all zeros or all ones (0xFFFFFFFF),
    // whatever register they hit.
    for (const Case c : {Case{"zeros", 0u}, Case{"ones", ~0u}}) {
        SCOPED_TRACE(c.option);
        SorvaBoardRig rig({c.option});
        rig.w5.Write(DigitalIoLayout::DataLow, 0x1234);
        for (const std::uint32_t word :
             {LogicWindows::W0 + IdentityLayout::LogicVersion, LogicWindows::W0 + 4u,
              LogicWindows::W5 + DigitalIoLayout::DataLow,
              LogicWindows::W7 + FrontEndLayout::Ad9516Pll})
            EXPECT_EQ(rig.logic.Read(word), c.reads) << word;
        EXPECT_EQ(rig.board->Word(SimulatedBoard::Second, LogicWindows::W5), 0u)
            << "the store went nowhere";

        // The board's driver still finds the board and the packet interface answers.
        TarvoDeviceDriver driver;
        // Boards are found by PCI identity and the control word lies in the first region, neither
        // of which the option touches.
        EXPECT_EQ(driver.DeviceCount(), 1);
        rig.pci.Write(PacketInterfaceLayout::Control,
                      1u << PacketInterfaceLayout::InterfaceEnableBit);
        EXPECT_EQ(rig.pci.Read(PacketInterfaceLayout::Control),
                  1u << PacketInterfaceLayout::InterfaceEnableBit);
    }
}

TEST(SorvaBoard, Ad9516ThatNeverLocksStillClocksTheData)
{
    SorvaBoardRig rig({"nolock"});
    Tarvo_Sorva_Pll pll{nullptr, rig.w7, kPllWords};
    pll.SetRate(4e8);
    pll.Initialize();
    EXPECT_FALSE(pll.IsLocked());
    // The missing lock shows in the status alone: the rate follows from the registers and clocks
    // the packets all the same.
    EXPECT_EQ(rig.Block<Sim::BoardAd9516Model>().SampleClock(), 4e8);
    rig.Block<Sim::PacketizerModel>().SetUnpaced(true);
    rig.w7.Write(FrontEndLayout::AdcEnable, 1);
    rig.w7.Write(FrontEndLayout::Engine, 1);
    EXPECT_EQ(rig.Block<Sim::PacketizerModel>().RunSettings().sampleClockHz, 4e8);
    EXPECT_FALSE(rig.Take(1).empty());
}

// The -0 part answers with its own id, and the driver plans within its VCO range: the rate the
// default part makes comes out otherwise.
TEST(SorvaBoard, Ad9516PartZeroClocksOtherRates)
{
    std::vector<double> clocks;
    for (const auto& options : {std::vector<std::string_view>{}, {"pll0"}}) {
        SorvaBoardRig rig(options);
        Tarvo_Sorva_Pll pll{nullptr, rig.w7, kPllWords};
        pll.SetRate(1.8e9);
        pll.Initialize();
        auto& chip = rig.Block<Sim::BoardAd9516Model>().chip;
        EXPECT_EQ(chip.Register(Ad9516Layout::PartId),
                  options.empty() ? Ad9516Layout::DefaultPartId : Ad9516Layout::PartIds[0]);
        // Kept past the life of each rig, as the two parts are compared after the loop.
        clocks.push_back(rig.Block<Sim::BoardAd9516Model>().SampleClock());
    }
    EXPECT_EQ(clocks[0], 1.8e9);
    EXPECT_NE(clocks[1], 1.8e9);
}

// The ADC set up by its calibration's clock field for a rate above 1800 MHz samples on both
// edges of the AD9516's clock: the packetizer and the DSP firmware take its samples alike.
TEST(SorvaBoard, TheCalibratedAdcModeClocksThePacketizerAndTheDspAlike)
{
    SorvaBoardRig rig;
    Tarvo_Sorva_Pll pll{nullptr, rig.w7, kPllWords};
    pll.SetRate(9e8);
    pll.Initialize();
    const double clock = rig.Block<Sim::BoardAd9516Model>().SampleClock();
    auto& packetizer = rig.Block<Sim::PacketizerModel>();
    auto& dsp = rig.Block<Sim::DspFirmwareModel>();
    rig.w7.Write(FrontEndLayout::AdcEnable, 0b11);
    using A = AdcCalibratorLayout;
    // 1800 is still one edge and 1801 is two, so the limit itself belongs to the lower mode. The
    // last entry returns to 1800 to show that the double rate is dropped again.
    for (const auto& [mhz, edges] : std::vector<std::pair<std::uint32_t, double>>{
             {900, 1}, {1800, 1}, {1801, 2}, {2000, 2}, {1800, 1}}) {
        SCOPED_TRACE(mhz);
        // The clock field is written with the start bit clear, then with it set, so the bit rises
        // in every round even though the round before left it at 1.
        rig.w7.Write(A::Control, A::ClockMhz.Put(mhz));
        rig.w7.Write(A::Control, A::ClockMhz.Put(mhz) | 1u << A::StartBit);
        rig.w7.Write(FrontEndLayout::Engine, 1);
        EXPECT_EQ(packetizer.RunSettings().sampleClockHz, clock * edges);
        EXPECT_EQ(dsp.SampleClockHz(), clock * edges);
        rig.w7.Write(FrontEndLayout::Engine, 0);
    }
}

namespace {

// The stream's user: checks every packet as it arrives.
struct Checker
{
    // Runs as packets arrive, while the test thread polls Count; the lock covers the tracker, the
    // faults and the counter.
    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        // The spans point into `b`, which now holds the packet, and are valid as long as it lives.
        const std::span<const std::uint32_t> header(b.HeaderArray().Words(), b.HeaderSizeInWords());
        const std::span<const std::uint32_t> data(b.DataArray().Words(), b.DataSizeInWords());
        std::lock_guard hold(lock);
        const std::string fault = tracker.Check(header, data);
        // Keeps the first ten faults, so the list stays small in a long run; the count goes on
        // regardless.
        if (!fault.empty() && faults.size() < 10)
            faults.push_back(fault);
        ++count;
    }
    std::uint64_t Count()
    {
        std::lock_guard hold(lock);
        return count;
    }

    std::mutex lock;
    Sim::BoardPacketTracker tracker;
    std::vector<std::string> faults;
    std::uint64_t count = 0;
};

} // namespace

// What a program gets with LUMO_SIM=sorva+fast: the board's own data through its own driver.
TEST(SorvaBoard, TheProgramsBoardStreamsItsDataWhileTheInputEngineRuns)
{
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    Sim::SimulatedSystem system("sorva+fast");
    SimulatedBoard& board = *system.Boards().front();
    AddressingSpace logic{board.HostAddress(SimulatedBoard::Second)};
    WishboneBusSpace w3{logic, LogicWindows::W3}, w7{logic, LogicWindows::W7};
    {
        // The manual clock serves the PLL setup alone. The block ends it before streaming, which
        // runs in real time.
        ManualTimeSource clock;
        ScopedTimeSource useClock{clock};
        Tarvo_Sorva_Pll pll{nullptr, w7, kPllWords};
        pll.SetRate(1e8);
        pll.Initialize();
        ASSERT_TRUE(pll.IsLocked());
    }
    w3.Write(PacketizerLayout::FirstPacket,
             PacketizerLayout::Id.Put(0x11) | PacketizerLayout::Size.Put(1004));
    w7.Write(FrontEndLayout::AdcEnable, 0b1101);

    Checker user;
    auto driver = std::make_unique<TarvoDeviceDriver>();
    driver->SetBusMasterSize(0x8000);
    StreamingTest::TestDeviceMap map(std::move(driver));
    StreamingTest::TestBoard testBoard(map);
    ASSERT_TRUE(testBoard.Open());
    Sim::PacketEngineModel& engine = *system.PacketEngine(0);
    {
        VitaPacketStream stream;
        stream.OnDataAvailable.Connect(&user, &Checker::OnData);
        stream.OnDataAvailable.SetSynchronization(0);
        stream.ConnectDevice(&testBoard);
        stream.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(user.Count(), 0u) << "nothing without the run bit";
        w7.Write(FrontEndLayout::Engine, 1);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return user.Count() >= 3000; }));
        w7.Write(FrontEndLayout::Engine, 0);
        // Everything produced arrives; then nothing more comes.
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return user.Count() == engine.Stats().produced; }));
        // Taken once the user has caught up; had the engine kept producing, the second look 20 ms
        // later would differ.
        const std::uint64_t produced = engine.Stats().produced;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(engine.Stats().produced, produced);
        stream.Stop();
        stream.DisconnectDevice();
    }
    testBoard.Close();
    // GoogleTest evaluates the streamed part on failure alone, so front() is not called on an
    // empty list.
    EXPECT_TRUE(user.faults.empty()) << user.faults.front();
    EXPECT_EQ(user.tracker.Count(0x11), user.Count());
}

// A trigger the input takes raises the trigger alert, and every alert carries the time stamp
// the board's time-stamp word holds.
TEST(SorvaBoard, TriggersRaiseTheTriggerAlertAndAlertsCarryTheBoardsTimeStamp)
{
    using AL = AlertLayout;
    SorvaBoardRig rig;
    std::mutex lock;
    std::vector<Sim::AlertModel::Packet> sent;
    rig.Block<Sim::AlertModel>().SetSink([&](Sim::AlertModel::Packet p) {
        std::lock_guard hold(lock);
        sent.push_back(std::move(p));
    });
    rig.logic.Write(AL::Window + AL::Enable, (1u << AL::TriggerBit) | (1u << AL::SoftwareBit));
    rig.logic.Write(AL::Window + AL::Control, 1u << AL::AlertsOnBit);
    rig.logic.Write(VitaPacketizerLayout::Window + VitaPacketizerLayout::Timestamp, 1234567);
    rig.w7.Write(FrontEndLayout::AdcTriggerCfg, 1u << FrontEndLayout::TriggerEnableBit);
    Sim::PacketizerModel& packetizer = rig.Block<Sim::PacketizerModel>();
    // The input runs with its trigger enabled, so it takes the software trigger, and the alert
    // goes out with the stamp 1234567.
    packetizer.InputRun(true);
    packetizer.SoftwareTrigger();
    // Changed between the two alerts to show that each one carries the stamp that held when it was
    // raised.
    rig.logic.Write(VitaPacketizerLayout::Window + VitaPacketizerLayout::Timestamp, 1234568);
    rig.logic.Write(AL::Window + AL::SoftwareAlert, 0xA1E7);

    std::lock_guard hold(lock);
    ASSERT_EQ(sent.size(), 2u);
    // Skips the packet header. Word 0 of what follows has one bit per source, and the trigger's
    // data word sits at its bit number plus DataWordOffset.
    const auto word = [](const Sim::AlertModel::Packet& p, std::uint32_t i) {
        return p[Sim::AlertModel::HeaderWords + i];
    };
    EXPECT_EQ(word(sent[0], 0), 1u << AL::TriggerBit);
    EXPECT_EQ(word(sent[0], AL::TimestampWord), 1234567u);
    EXPECT_EQ(word(sent[0], AL::TriggerBit + AL::DataWordOffset), 1u); // the input's trigger
    EXPECT_EQ(word(sent[1], 0), 1u << AL::SoftwareBit);
    EXPECT_EQ(word(sent[1], AL::TimestampWord), 1234568u);
}

// The program's board with an external PPS (LUMO_SIM=sorva+pps), its models on the clocks they
// take by themselves: the pulses fall on the whole seconds of UTC (the system clock), not of
// the steady clock that paces the data, so a second written for the next pulse is taken at one.
TEST(SorvaBoard, TheProgramsPpsPulsesOnTheWholeSecondsOfUtc)
{
    using V = VitaPacketizerLayout;
    using namespace std::chrono;
    constexpr std::int64_t second = 1'000'000'000;
    constexpr std::int64_t bound = 5'000'000;
    // How far `ns` lies from a whole second.
    const auto offSecond = [](std::int64_t ns) {
        // The remainder takes the sign of `ns`, so a second is added to bring it into 0 to
        // 999999999: -1 becomes 999999999, and the distance is 1. For 1999000000 the distance is
        // 1000000, or 1 ms.
        const std::int64_t within = (ns % second + second) % second;
        return std::min(within, second - within);
    };
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    Sim::SimulatedSystem system("sorva+pps");
    SimulatedBoard& board = *system.Boards().front();
    AddressingSpace logic{board.HostAddress(SimulatedBoard::Second)};
    logic.Write(V::Window + V::TimestampControl,
                1u << V::TimestampEnableBit | 1u << V::ExternalPpsBit | V::Tsi.Put(1));
    // The value is held until a pulse takes it; loadedNs has no value before that, so the wait
    // below can last up to about a second.
    logic.Write(V::Window + V::Timestamp, 1'700'000'000);
    Sim::PacketizerModel& packetizer = *board.Find<Sim::PacketizerModel>();
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return packetizer.Timestamps().loadedNs.has_value(); }));
    const Sim::PacketizerModel::TimestampUnit unit = packetizer.Timestamps();
    // The two clocks are read right after each other, so their difference is the offset between
    // them, off by no more than the time between the reads.
    const std::int64_t steady =
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    const std::int64_t utc =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(unit.seconds, 1'700'000'000u);
    // With an offset this near to a whole second, pulses on the steady clock's seconds would pass
    // as well. With an offset of 0.3 s, say, they would miss by 300 ms and fail.
    if (offSecond(utc - steady) < 2 * bound)
        GTEST_SKIP() << "the steady clock's whole seconds fall within " << offSecond(utc - steady)
                     << " ns of UTC's here: no pulse tells them apart";
    // UTC of the pulse that took the second.
    const std::int64_t pulse = *unit.loadedNs + (utc - steady);
    EXPECT_LT(offSecond(pulse), bound) << pulse;
}
