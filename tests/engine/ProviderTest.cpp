#include "engine/Provider.h"
#include "board/frontend/FrontEndLayout.h"
#include "engine/GiveUpBounds.h"
#include "engine/ManagerInterfaces.h"
#include "engine/ProviderSettings.h"

#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/PacketEngineModel.h"
#include "sim/board/AlertModel.h"
#include "sim/board/BoardData.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/AlignedMemoryManager.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketInterfaceLayout.h"
#include "streaming/SharedWordArray.h"
#include "support/TimeSource.h"
#include "tests/common/DataFileCheck.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/common/EventPump.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/HandTicks.h"
#include "tests/common/RecordedSleeps.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"
#include "tests/common/WatchingSynchronizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace Corvane;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

// The engine's side of a provider: the message log and the callbacks, as they arrive.
class Manager : public IDrcManagerInterface
{
public:
    void StatusMessage(int board, const std::string& text) override
    {
        lines.push_back("[" + std::to_string(board) + "]-> " + text);
    }
    void StreamStopped(int) override { ++stopped; }
    void StateChanged(int) override { ++stateChanges; }
    void TimerTick(int) override { ++ticks; }
    void RatesChanged(int) override
    {
        ++rates;
        if (onRates)
            onRates();
    }
    void ReservedNotify() override {}
    int ChannelCount(int) override { return 0; }
    int DeviceCount(int) override { return 0; }
    float DecimationFactor(int) override { return 0.0f; }
    int ChannelizerWrapperCount() override { return 0; }
    void PlotData(int, Buffer&, int kind) override { ++plots[kind]; }
    void PacketHeader(int, Buffer& packet) override
    {
        ++headers;
        if (onHeader)
            onHeader(packet);
    }
    std::string SourceName(int) override { return {}; }
    FramedPackets::DdcStream FramedStream(int) override { return framed; }
    // The board's raw samples, as the engine counts them for a board without DDC channels.
    std::uint64_t ExpectedDataCount(int, float seconds) override
    {
        if (!board)
            return 0;
        return static_cast<std::uint64_t>(static_cast<double>(seconds) *
                                          board->Module().ClockRate() *
                                          board->SorvaModule().InputCount());
    }

    bool Has(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    Drc_Provider* board = nullptr;
    std::vector<std::string> lines;
    int stopped = 0;
    int stateChanges = 0;
    int ticks = 0;
    int rates = 0;
    int plots[2] = {};
    int headers = 0;
    // The board's framed DDC stream; no channels: it is not framed.
    FramedPackets::DdcStream framed;
    // Runs on the GUI thread as the provider handles each packet.
    std::function<void(Buffer&)> onHeader;
    std::function<void()> onRates;
};

// One simulated Tarvo-Sorva board with its settings in scratch folders; the start's wait for
// the next whole second runs on a manual clock.
class ProviderRig : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    // Timed sequences run on a manual clock; the wall clock follows it.
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    const std::int64_t clockStart = clock.Peek();
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim;
    Drc_ProviderSettings settings{scratch / "Settings.ini"};
    Manager manager;
    std::unique_ptr<Drc_Provider> provider;
    std::int64_t WallMs() const
    {
        return 1'700'000'000'250 + (clock.Peek() - clockStart) / 1'000'000;
    }

    explicit ProviderRig(const std::vector<std::string>& options = {})
    {
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        std::vector<Sim::ChosenOption> chosen;
        for (const auto& name : options)
            chosen.push_back(kind.Choose(name));
        sim = Sim::BuildChosenBoard(kind, dma, 0, chosen);
        settings.DestinationDirectory = scratch.Path();
        settings.PlotEnable = false;
        settings.SampleRate = 250.0f;
        settings.PacketSize = 1024;
        NewProvider();
    }
    ~ProviderRig() override { provider.reset(); }

    void Pump(const std::function<bool()>& done)
    {
        ASSERT_TRUE(TestSupport::PumpUntil(done)) << ::testing::PrintToString(manager.lines);
    }
    void Unpaced() { sim->Find<Sim::PacketizerModel>()->SetUnpaced(true); }
    void NewProvider()
    {
        provider = std::make_unique<Drc_Provider>(&settings, &manager);
        provider->SetWallClock([this] { return WallMs(); });
        manager.board = provider.get();
    }
    // Data0.bin checked packet by packet for the board's sequence and pattern; its packets, or
    // -1 at the first one that is wrong.
    long CheckedDataPackets(std::size_t packetWords) const
    {
        return TestSupport::CheckedDataPackets(scratch / "Data0.bin", packetWords);
    }
};

TEST_F(ProviderRig, OpenConnectsAndReportsTheBoard)
{
    provider->Open();
    Pump([&] { return manager.Has("PCI Express Lanes: "); });
    EXPECT_TRUE(provider->Connected());
    EXPECT_TRUE(manager.Has("[0]-> Bus master size: 32 MB"));
    EXPECT_TRUE(manager.Has("[0]-> Module Device opened successfully..."));
    EXPECT_TRUE(manager.Has("[0]-> Stream Connected..."));
    EXPECT_TRUE(manager.Has("[0]-> Logic Version: "));
    provider->Close();
    Pump([&] { return manager.Has("Stream Disconnected..."); });
}

// The board opens, then its interface reset fails: the provider reports it, closes the board
// and stays unconnected.
TEST_F(ProviderRig, BoardResetFailureLeavesTheProviderUnconnected)
{
    using Layout = PacketInterfaceLayout;
    sim->OnWrite(Sim::SimulatedBoard::First, Layout::Control, [](std::uint32_t value) {
        if ((value & (1u << Layout::InterfaceEnableBit)) == 0)
            throw std::runtime_error("interface reset refused");
    });
    const auto closesBefore = sim->Stats().closes;
    provider->Open();
    Pump([&] { return manager.Has("interface reset refused"); });
    EXPECT_TRUE(manager.Has("[0]-> Module Device Open Failure:"));
    EXPECT_FALSE(manager.Has("Module Device opened successfully"));
    EXPECT_FALSE(provider->Connected());
    EXPECT_EQ(sim->Stats().closes, closesBefore + 1);
    provider->StartStream();
    Pump([&] { return manager.Has("Stream not connected! -- Open the boards"); });
}

// The incoming bus-master region the board is given for a "BMSize", and the line for a size
// outside 4 to the largest the board's byte count takes. The allocation fails, so no region is
// made.
TEST_F(ProviderRig, BusMasterSizeIsCappedWithALine)
{
    struct Case
    {
        int requested;
        std::uint32_t megabytes;
        const char* line;
    };
    const Case cases[] = {
        {32, 32, nullptr},
        {33, 32, nullptr},
        {4, 4, nullptr},
        {-5, 4, "[0]-> BMSize -5 is out of range; using 4"},
        {0, 4, "[0]-> BMSize 0 is out of range; using 4"},
        {3, 4, "[0]-> BMSize 3 is out of range; using 4"},
        {4095, 4092, "[0]-> BMSize 4095 is out of range; using 4092"},
        {4096, 4092, "[0]-> BMSize 4096 is out of range; using 4092"},
        {100000, 4092, "[0]-> BMSize 100000 is out of range; using 4092"},
    };
    dma.FailAllocations(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        manager.lines.clear();
        settings.BMSize = c.requested;
        provider->Open();
        Pump([&] { return manager.Has("Module Device Open Failure"); });
        EXPECT_EQ(provider->SorvaModule().Board().IncomingBusMasterSize(), c.megabytes << 20);
        EXPECT_EQ(manager.Has("BMSize"), c.line != nullptr);
        if (c.line) {
            EXPECT_EQ(manager.lines.front(), c.line);
        }
    }
}

// The largest packet the region streams, and the next size, which the start refuses: a packet
// beyond the credit the stream gives at its start would never be sent.
TEST_F(ProviderRig, LargestPacketStreamsAndTheNextIsRefused)
{
    settings.BMSize = 4;
    settings.LoggerEnable = false;
    Unpaced();
    provider->Open();
    Pump([&] { return provider->Connected(); });
    const std::uint32_t largest = Tarvo_Sorva_Drc::PacketSizeLimit(4u << 20);
    ASSERT_EQ(largest, 0xFFFF7u);
    ASSERT_EQ(provider->SorvaModule().MaxPacketSize(), largest);
    struct Case
    {
        std::uint32_t requested;
        std::uint32_t streamed;
        const char* line;
    };
    for (const Case& c : {Case{largest, largest, nullptr},
                          Case{largest + 1, 0x60000, "PacketSize 0xffff8 is out of range"}}) {
        SCOPED_TRACE(c.requested);
        manager.lines.clear();
        manager.stopped = 0;
        settings.PacketSize = static_cast<int>(c.requested);
        settings.ExpectedDataAmount = 2 * 3 * std::uint64_t{c.streamed}; // three packets
        provider->StartStream();
        Pump([&] { return manager.stopped == 1; });
        EXPECT_EQ(manager.Has("PacketSize"), c.line != nullptr);
        if (c.line) {
            EXPECT_TRUE(manager.Has(c.line));
        }
        EXPECT_EQ(provider->Module().PacketSize(), c.streamed);
        EXPECT_EQ(provider->SampleWordCount, 3 * std::uint64_t{c.streamed});
    }
}

TEST_F(ProviderRig, StartWithoutOpenSaysSo)
{
    provider->StartStream();
    provider->StopStream();
    Pump([&] { return manager.lines.size() == 2; });
    EXPECT_EQ(manager.lines[0], "[0]-> Stream not connected! -- Open the boards");
}

// Each asked rate is made exactly, or the run takes the nearest rate the board's clock makes
// with one line, or a rate above the board's limit is refused with one line naming it; the rate
// the run goes at is what the clock chip makes (twice its clock above 1800 MHz).
TEST_F(ProviderRig, EachAskedSampleRateIsMadeOrSaidOnce)
{
    struct Case
    {
        float asked;      // MHz
        float made;       // MHz the run goes at
        const char* line; // nullptr: none
    };
    const char* const slowest = "SampleRate %s is not a rate the board's clock makes; using the "
                                "nearest it makes, 7.55208";
    const Case cases[] = {
        {250.0f, 250.0f, nullptr},
        {8.0f, 8.0f, nullptr},
        {9.5f, 9.5f, nullptr},
        {12.3f, 12.3f, nullptr},
        {333.3f, 333.3f, nullptr},
        {1800.0f, 1800.0f, nullptr},
        {3600.0f, 3600.0f, nullptr},
        {1e-7f, 7.552083f, slowest},
        {0.5f, 7.552083f, slowest},
        {1.0f, 7.552083f, slowest},
        {2.0f, 7.552083f, slowest},
        {5.0f, 7.552083f, slowest},
        {7.5f, 7.552083f, slowest},
        {724.9f, 725.0f,
         "SampleRate %s is not a rate the board's clock makes; using the nearest "
         "it makes, 725"},
        {1000.0f, 900.0f,
         "SampleRate %s is not a rate the board's clock makes; using the nearest "
         "it makes, 900"},
        {1000.5f, 900.0f,
         "SampleRate %s is not a rate the board's clock makes; using the nearest "
         "it makes, 900"},
        {2000.0f, 1800.0f,
         "SampleRate %s is not a rate the board's clock makes; using the "
         "nearest it makes, 1800"},
        // Refused for the key's default.
        {3600.5f, 1800.0f, "SampleRate %s is above the limit of 3600; using 1800"},
        {4294.96f, 1800.0f, "SampleRate %s is above the limit of 3600; using 1800"},
    };
    const auto& rule = Drc_ProviderSettings::Rules().SampleRate;
    const auto* chip = sim->Find<Sim::BoardAd9516Model>();
    ASSERT_NE(chip, nullptr);
    Unpaced();
    provider->Open();
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        manager.lines.clear();
        settings.SampleRate = c.asked;
        provider->StartStream();
        Pump([&] { return manager.Has("Stream Mode started"); });
        std::vector<std::string> said;
        for (const auto& line : manager.lines)
            if (line.find("SampleRate ") != std::string::npos)
                said.push_back(line);
        if (c.line) {
            std::string expected = c.line;
            expected.replace(expected.find("%s"), 2, rule.Show(c.asked));
            EXPECT_EQ(said, std::vector<std::string>{"[0]-> " + expected});
        } else {
            EXPECT_TRUE(said.empty()) << said.front();
        }
        // The setting keeps what was asked (a refused rate, the key's default); the run goes at
        // the rate the clock makes, which is the board's own.
        const bool refused = c.asked > 3600.0f;
        EXPECT_NEAR(settings.SampleRate, refused ? 1800.0f : c.asked, 1e-4f);
        EXPECT_NEAR(provider->RateInUse(), c.made, 1e-4);
        const double clockRate = provider->Module().ClockRate();
        EXPECT_NEAR(clockRate / 1e6, c.made, 1e-4);
        const bool doubled = c.made > 1800.0f;
        EXPECT_EQ(clockRate, chip->SampleClock() * (doubled ? 2 : 1));
        provider->StopStream();
        Pump([&] { return manager.stopped == runs + 1; });
        ++runs;
        // The nearest rate said is one the key takes back as said, and asked for, the clock
        // makes it with nothing said.
        const std::string nearest = "nearest it makes, ";
        if (said.size() != 1 || said[0].find(nearest) == std::string::npos)
            continue;
        const std::string text = said[0].substr(said[0].find(nearest) + nearest.size());
        const auto taken = rule.Take(text, 0.0f);
        EXPECT_FALSE(taken.Refused()) << taken.Refusal;
        manager.lines.clear();
        settings.SampleRate = taken.Value;
        provider->StartStream();
        Pump([&] { return manager.Has("Stream Mode started"); });
        EXPECT_FALSE(manager.Has("SampleRate "));
        EXPECT_NEAR(provider->RateInUse(), c.made, 1e-4);
        provider->StopStream();
        Pump([&] { return manager.stopped == runs + 1; });
        ++runs;
    }
}

// Between runs the board's clock takes the clock settings as they change, as its Open did, so
// that the rate in use is the one the next run goes at; while a start, a run or its stop is under
// way they wait for the next start, and a closed board takes none.
TEST_F(ProviderRig, BetweenRunsTheClockFollowsTheClockSettings)
{
    const auto* chip = sim->Find<Sim::BoardAd9516Model>();
    ASSERT_NE(chip, nullptr);
    Unpaced();
    provider->Open();
    struct Step
    {
        const char* change;
        std::function<void()> make;
        bool followed;    // by FollowClockSettings
        double rate;      // in use, MHz
        double chipClock; // the AD9516's sample clock output, MHz; 0: not judged
    };
    const std::vector<Step> steps = {
        {"none", [] {}, false, 250.0, 250.0},
        {"SampleRate 1000", [&] { settings.SampleRate = 1000.0f; }, true, 900.0, 900.0},
        // The external clock: the reference's 10 MHz.
        {"external clock", [&] { settings.SampleClockSource = 0; }, true, 10.0, 0.0},
        {"PLL", [&] { settings.SampleClockSource = 1; }, true, 900.0, 900.0},
        {"start under way",
         [&] {
             provider->StartStream();
             settings.SampleRate = 1800.0f;
         },
         false, 900.0, 900.0},
        // The start took the settings as they stood at its second.
        {"streaming",
         [&] {
             Pump([&] { return manager.Has("Stream Mode started"); });
             settings.SampleRate = 250.0f;
         },
         false, 1800.0, 1800.0},
        {"stop under way", [&] { provider->StopStream(); }, false, 1800.0, 1800.0},
        {"stopped", [&] { Pump([&] { return manager.stopped == 1; }); }, true, 250.0, 250.0},
        {"closed",
         [&] {
             provider->Close();
             settings.SampleRate = 1000.0f;
         },
         false, 250.0, 0.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(provider->FollowClockSettings(), step.followed);
        EXPECT_NEAR(provider->RateInUse(), step.rate, 1e-4);
        if (step.chipClock > 0.0) {
            EXPECT_NEAR(chip->SampleClock() / 1e6, step.chipClock, 1e-4);
        }
    }
    // The settings taken are not taken again.
    provider->Open();
    EXPECT_FALSE(provider->FollowClockSettings());
    EXPECT_NEAR(provider->RateInUse(), 900.0, 1e-4);
}

// The rate a run goes at is the rate its data are taken at: the packetizer and the DSP
// firmware take the ADC's samples at the run's clock rate, and a frame of FrameSize samples is
// that many sample times. The ADC samples on both edges of a clock of half the rate when the
// rate made is above 1800 MHz; a rate asked just above it that the clock makes at 1800 MHz runs
// on one edge.
TEST_F(ProviderRig, TheDataRunAtTheRateTheRunGoesAt)
{
    struct Case
    {
        float asked;    // MHz
        bool bothEdges; // of the AD9516's clock
    };
    const auto* packetizer = sim->Find<Sim::PacketizerModel>();
    const auto* dsp = sim->Find<Sim::DspFirmwareModel>();
    const auto* chip = sim->Find<Sim::BoardAd9516Model>();
    ASSERT_TRUE(packetizer && dsp && chip);
    Unpaced();
    settings.Framed = 1;
    settings.FrameSize = 992; // whole in units of 8 and of 16
    provider->Open();
    int runs = 0;
    for (const Case c :
         {Case{1800.0f, false}, Case{1800.25f, false}, Case{1800.5f, false}, Case{1800.75f, false},
          Case{1801.0f, false}, Case{2000.0f, false}, Case{3600.0f, true}}) {
        SCOPED_TRACE(c.asked);
        manager.lines.clear();
        settings.SampleRate = c.asked;
        provider->StartStream();
        Pump([&] { return manager.Has("Stream Mode started"); });
        const double rate = provider->Module().ClockRate();
        EXPECT_DOUBLE_EQ(provider->RateInUse(), rate / 1e6);
        EXPECT_EQ(rate, chip->SampleClock() * (c.bothEdges ? 2 : 1));
        const auto run = packetizer->RunSettings();
        EXPECT_EQ(run.sampleClockHz, rate);
        EXPECT_EQ(dsp->SampleClockHz(), rate);
        EXPECT_EQ(run.frameTimes, 992u);
        EXPECT_EQ(provider->Module().FrameUnit(), c.bothEdges ? 16u : 8u);
        provider->StopStream();
        Pump([&] { return manager.stopped == runs + 1; });
        ++runs;
    }
}

// The start waits for the next whole second and then for the FFT's held commit, both from
// timers while the GUI thread goes on; the stream starts after the commit.
TEST_F(ProviderRig, StartWaitsForItsSecondAndTheDspCommitWithoutSleeping)
{
    provider->Open();
    TestSupport::RecordedSleeps waits;
    provider->SetWallClock([&] {
        const auto timers = waits.Timers();
        return 1'700'000'000'250 + std::accumulate(timers.begin(), timers.end(), 0);
    });
    auto& dsp = provider->SorvaModule().DspModuleSet();
    bool streamWaited = false;
    manager.onRates = [&] {
        dsp.spectralMultiBuffer.SetFramesPerSecond(10.0f);
        dsp.spectralMultiBuffer.SetDelay(0, 4096);
        dsp.spectral.AfterCommits([&] { streamWaited = provider->Stopped(); });
    };
    provider->StartStream();
    EXPECT_TRUE(provider->Starting());
    EXPECT_EQ(waits.Timers(), std::vector<int>{750});
    Pump([&] { return manager.Has("Stream Mode started"); });
    // Then the stream's start: the packet interface's reset, the Si5338's lock and the ADC
    // calibration wait from timers too, in their order; each step without a wait takes a turn.
    std::vector<int> timed;
    std::ranges::copy_if(waits.Timers(), std::back_inserter(timed), [](int ms) { return ms > 0; });
    EXPECT_EQ(timed, (std::vector<int>{750, 200, 10, 10, 10, 25, 5}));
    EXPECT_TRUE(streamWaited);
    EXPECT_TRUE(manager.Has("Loaded timestamp : 1700000001 "));
    provider->StopStream();
    Pump([&] { return manager.stopped == 1; });
    // Only the board's short settling waits sleep.
    for (const int ms : waits.Taken())
        EXPECT_LT(ms, 100);
    // The stream's threads end before the time source goes.
    provider.reset();
}

// The receive buffers of a run are prepared on the stream's jobs thread while the start waits
// for its second and commits; the stream starts only once they are ready. A Stop or a Close in
// that wait ends the start, and the buffers' late ready event starts nothing; a start after the
// stop waits for its own buffers.
TEST_F(ProviderRig, StreamStartsOnceItsReceiveBuffersAreReady)
{
    enum class Then { Nothing, Stop, Close, StopAndStart };
    Unpaced();
    for (const Then then : {Then::Nothing, Then::Stop, Then::Close, Then::StopAndStart}) {
        SCOPED_TRACE(static_cast<int>(then));
        NewProvider();
        manager.lines.clear();
        manager.stopped = 0;
        provider->Open();
        std::promise<void> release;
        provider->Stream().Jobs().Post([held = release.get_future().share()] { held.wait(); });
        provider->StartStream();
        Pump([&] { return manager.Has("Loaded timestamp : "); });
        TestSupport::PumpFor(std::chrono::milliseconds(50)); // the commits are done
        EXPECT_TRUE(provider->Starting());
        EXPECT_FALSE(provider->Stream().IsStreaming());
        if (then == Then::Stop || then == Then::StopAndStart)
            provider->StopStream();
        if (then == Then::Close)
            provider->Close();
        EXPECT_EQ(provider->Starting(), then == Then::Nothing);
        if (then == Then::StopAndStart) {
            provider->StartStream();
            EXPECT_TRUE(provider->Starting());
        }
        release.set_value();
        if (then == Then::Nothing || then == Then::StopAndStart) {
            Pump([&] { return manager.Has("Stream Mode started"); });
            EXPECT_TRUE(provider->Stream().IsStreaming());
            provider->StopStream();
            Pump([&] { return manager.stopped == 1; });
        } else {
            provider->Stream().Jobs().Wait();
            TestSupport::PumpFor(std::chrono::milliseconds(50));
            EXPECT_FALSE(provider->Starting());
            EXPECT_FALSE(provider->Stream().IsStreaming());
            EXPECT_FALSE(manager.Has("Stream Mode started"));
            EXPECT_TRUE(manager.Has("Stream start cancelled") || then == Then::Close);
        }
        provider->Close();
    }
}

// A Stop or a Close while the stream's start waits for the hardware (the packet interface's
// reset, a turn inside the Si5338's programming, its lock, the ADC calibration) ends the start
// there: no later step runs, nothing streams or is logged, and a new Start streams.
TEST_F(ProviderRig, StopOrCloseInsideTheStreamsStartEndsItThere)
{
    TestSupport::RecordedSleeps waits;
    const auto wallClock = [&] {
        const auto timers = waits.Timers();
        return 1'700'000'000'250 + std::accumulate(timers.begin(), timers.end(), std::int64_t{0});
    };
    // A start taken whole gives each wait its place among the start's timers.
    provider->SetWallClock(wallClock);
    provider->Open();
    provider->StartStream();
    Pump([&] { return manager.Has("Stream Mode started"); });
    provider->StopStream();
    Pump([&] { return manager.stopped == 1; });
    provider->Close();
    const std::vector<int> start = waits.Timers();
    const auto nth = [&](int ms, std::size_t after = 0) {
        return static_cast<std::size_t>(std::find(start.begin() + after, start.end(), ms) -
                                        start.begin());
    };
    const std::size_t reset = nth(10);
    const std::size_t lock = nth(25);
    ASSERT_LT(lock, start.size());
    struct Case
    {
        const char* name;
        std::size_t timer; // index among the start's timers
    };
    const Case cases[] = {{"reset", reset},
                          {"programming", reset + (lock - reset) / 2},
                          {"lock", lock},
                          {"calibration", nth(5, lock)}};
    for (const Case& c : cases)
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (close ? " close" : " stop"));
            ASSERT_LT(c.timer, start.size());
            std::filesystem::remove(scratch / "Data0.bin");
            NewProvider();
            provider->SetWallClock(wallClock);
            manager.lines.clear();
            manager.stopped = 0;
            provider->Open();
            waits.Clear();
            waits.HoldTimer(c.timer + 1);
            provider->StartStream();
            Pump([&] { return waits.Timers().size() == c.timer + 1; });
            TestSupport::PumpFor(std::chrono::milliseconds(20));
            ASSERT_EQ(waits.Timers().size(), c.timer + 1);
            EXPECT_TRUE(provider->Starting());
            if (close)
                provider->Close();
            else
                provider->StopStream();
            TestSupport::PumpFor(std::chrono::milliseconds(50));
            EXPECT_EQ(waits.Timers().size(), c.timer + 1);
            EXPECT_FALSE(provider->Starting());
            EXPECT_TRUE(provider->Stopped());
            EXPECT_FALSE(provider->Stream().IsStreaming());
            EXPECT_EQ(provider->Connected(), !close);
            EXPECT_FALSE(manager.Has("Stream Mode started"));
            EXPECT_EQ(manager.Has("Stream start cancelled"), !close);
            EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.bin"));
            if (close)
                provider->Open();
            provider->StartStream();
            Pump([&] { return provider->SampleWordCount > 0; });
            provider->StopStream();
            Pump([&] { return manager.stopped == 1; });
            EXPECT_GT(CheckedDataPackets(1028), 0);
            provider->Close();
        }
}

// Start on a whole second, log every sample packet verbatim, stop at the limit by itself, write
// the descriptor, and report in order.
TEST_F(ProviderRig, StreamsLogsAndStopsAtTheLimit)
{
    Unpaced();
    settings.ExpectedDataAmount = 2 * 1024 * 50; // samples: 50 packets of 1024 words
    provider->Open();
    provider->StartStream();
    // The start waits for the next whole second, loads it, and only then starts the stream.
    EXPECT_TRUE(provider->Starting());
    EXPECT_TRUE(provider->Stopped());
    Pump([&] { return !provider->Starting(); });
    EXPECT_EQ(provider->DataLimit, 1024u * 50);
    Pump([&] { return manager.stopped == 1; });
    EXPECT_TRUE(manager.Has("[0]-> Current time : 1700000000 \n"));
    // Both lines read the clock the start reads.
    EXPECT_TRUE(manager.Has("Current time : 1700000001 \nLoaded timestamp : 1700000001 \nLoaded "
                            "timestamp : 0x6553f101\n"));
    EXPECT_TRUE(manager.Has("[0]-> Stream Mode started"));
    EXPECT_TRUE(manager.Has("[0]-> Actual PLL Frequency: 250000000"));
    EXPECT_TRUE(manager.Has("[0]-> Stream Mode Stopped automatically"));
    EXPECT_TRUE(manager.Has("[0]-> Elasped (S): "));
    EXPECT_TRUE(manager.Has("[0]-> Analog I/O Stopped"));
    EXPECT_EQ(manager.rates, 1);
    EXPECT_GE(provider->SampleWordCount, 1024u * 50);

    const auto file = scratch / "Data0.bin";
    const std::uint64_t logged = provider->Logging().DataWriter().BytesWritten();
    EXPECT_EQ(std::filesystem::file_size(file), logged);
    EXPECT_EQ(logged, 50u * (1024 + 4) * 4);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint32_t> words(logged / 4);
    in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(logged));
    Sim::BoardPacketTracker tracker;
    for (std::size_t at = 0; at < words.size(); at += 1028) {
        const std::span<const std::uint32_t> packet(&words[at], 1028);
        ASSERT_EQ(tracker.Check(packet.first(4), packet.subspan(4)), "") << at;
    }
    const std::string descriptor = [&] {
        std::ifstream tvx(scratch / "Data0.tvx");
        return std::string(std::istreambuf_iterator<char>(tvx), {});
    }();
    EXPECT_NE(descriptor.find("Sample Rate=250000"), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find("Leap=1024"), std::string::npos) << descriptor;
}

// The largest packet of a framed stream.
constexpr std::uint32_t LargestFramed = 0x60000;

// What a framed run sent, read back from its files: the packets' payload words are all what the
// descriptor's Leap says, and within the largest framed packet.
void ExpectFramedFileAsDescribed(const std::string& folder, std::uint32_t packet)
{
    const std::string descriptor = TestSupport::FileText(folder + "/Data0.tvx");
    EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Leap"), static_cast<int>(packet))
        << descriptor;
    EXPECT_LE(packet, LargestFramed);
    const std::string data = folder + "/Data0.bin";
    EXPECT_FALSE(TestSupport::FilePackets(data).empty());
    EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, data), "");
}

// A board that frames its DDC stream sends packets of a frame of every channel, or of one size
// that cuts that frame on whole VITA packets within the largest framed packet, and its
// descriptor says so. A cut into packets under half of the largest is said with a frame size
// that cuts better; a frame that no packet size cuts so refuses the start with that line. The
// PacketSize setting keeps what was typed either way.
TEST_F(ProviderRig, AFramedBoardRunsAndDescribesItsOwnPacketSize)
{
    struct Case
    {
        const char* name;
        FramedPackets::DdcStream framed;
        std::uint32_t packet; // 0: the start is refused
        const char* line;     // nullptr: none
    };
    const Case cases[] = {
        {"not framed", {}, 1024, nullptr},
        {"framed with no frame size", {4, 4104, 0}, 1024, nullptr},
        {"a frame of two channels", {2, 4104, 1016}, 2048, nullptr},
        {"a frame of four channels at two rates", {4, 4104, 1000, false}, 4032, nullptr},
        // 96 VITA packets of 4104 words: 48 in a packet.
        {"a frame above the largest, cut in two", {4, 4104, 24 * 4096}, 48 * 4104, nullptr},
        {"a frame above the largest, cut in VITA packets",
         {1, 4104, 97 * 4096},
         4104,
         "[0]-> Framed DDC stream: frames of 1 channel of 397312 samples (398088 words) cut into "
         "packets of 4104 words, under half of the largest framed packet, 393216; a frame size "
         "of 393216 cuts into packets of 196992 words"},
        {"frames of 300000 samples on eight channels",
         {8, 4104, 300000},
         0,
         "[0]-> Stream start failed: Framed DDC stream: frames of 8 channels of 300000 samples "
         "(2404736 words) go in no packet of at most 393216 words that ends on whole VITA "
         "packets; a frame size of 299513 cuts into packets of 266760 words"},
        {"frames of 1.1M samples on eight channels",
         {8, 4104, 1100000},
         0,
         "[0]-> Stream start failed: Framed DDC stream: frames of 8 channels of 1100000 samples "
         "(8817216 words) go in no packet of at most 393216 words that ends on whole VITA "
         "packets; a frame size of 1100798 cuts into packets of 352944 words"},
        // At two rates the channels' VITA packets go in no set order: only a frame of VITA
        // packets all of one size is cut soundly.
        {"frames of VITA packets of two sizes at two rates",
         {4, 4104, 5000, false},
         0,
         "[0]-> Stream start failed: Framed DDC stream: frames of 4 channels of 5000 samples "
         "(20064 words) go in no packet of at most 393216 words that ends on whole VITA "
         "packets; a frame size of 4096 cuts into packets of 16416 words"},
    };
    Unpaced();
    provider->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.framed = c.framed;
        manager.lines.clear();
        std::filesystem::remove(scratch / "Data0.bin");
        std::filesystem::remove(scratch / "Data0.tvx");
        const int stopped = manager.stopped;
        settings.ExpectedDataAmount = 2 * 4 * std::uint64_t{c.packet}; // four packets
        provider->StartStream();
        if (c.packet == 0) {
            Pump([&] { return manager.Has("Stream start failed"); });
            EXPECT_FALSE(provider->Starting());
            EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.bin"));
        } else {
            Pump([&] { return manager.stopped == stopped + 1; });
            EXPECT_EQ(provider->SorvaModule().PacketSize(), c.packet);
            ExpectFramedFileAsDescribed(scratch.Path(), c.packet);
        }
        EXPECT_EQ(settings.PacketSize, 1024);
        std::vector<std::string> said;
        for (const auto& line : manager.lines)
            if (line.find("Framed DDC stream") != std::string::npos)
                said.push_back(line);
        EXPECT_EQ(said, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    provider->Close();
}

// Raw samples captured framed go in packets of one size that cuts every frame alike, up to
// PacketSize and within the largest framed packet; the board is given that size and the
// descriptor says it. A frame whose cut gives packets under half of what was asked is said with
// the packets it gives and the nearest FrameSize that cuts better.
TEST_F(ProviderRig, RawFramesGoInPacketsOfOneSizeAndAPoorCutIsSaid)
{
    struct Case
    {
        int frameSize; // sample times: words of a frame of both inputs
        int packetSize;
        std::uint32_t packet; // words of each packet
        std::uint32_t board;  // the board's packet size
        const char* line;     // nullptr: none
    };
    const Case cases[] = {
        {1000, 1024, 1000, 1024, nullptr},
        {3000, 1024, 1000, 1000, nullptr},
        {2048, 1024, 1024, 1024, nullptr},
        {8248, 1024, 8, 8,
         "[0]-> FrameSize 8248 cuts each frame into packets of 8 words, under half of PacketSize "
         "0x400; FrameSize 8240 cuts into packets of 824 words"},
        // Frames above the largest framed packet, and a PacketSize above it.
        {0x70000, 0x60000, 0x38000, 0x38000, nullptr},
        {0x80000, 0x80000, 0x40000, 0x40000, nullptr},
    };
    Unpaced();
    settings.SampleRate = 1800.0f;
    settings.Framed = 1;
    provider->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameSize);
        manager.lines.clear();
        std::filesystem::remove(scratch / "Data0.bin");
        const int stopped = manager.stopped;
        settings.FrameSize = c.frameSize;
        settings.PacketSize = c.packetSize;
        settings.ExpectedDataAmount = 2 * 2 * std::uint64_t(c.frameSize); // two frames
        provider->StartStream();
        Pump([&] { return manager.stopped == stopped + 1; });
        EXPECT_EQ(provider->SorvaModule().FrameUnit(), 8u);
        EXPECT_EQ(provider->SorvaModule().PacketSize(), c.board);
        ExpectFramedFileAsDescribed(scratch.Path(), c.packet);
        std::vector<std::string> said;
        for (const auto& line : manager.lines)
            if (line.find("FrameSize") != std::string::npos)
                said.push_back(line);
        EXPECT_EQ(said, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    provider->Close();
}

// The packet that brings the count to the limit is logged whole and none after it, also when
// the writer falls behind and the provider leaves packets in the stream's queue for a while.
TEST_F(ProviderRig, AutomaticStopLogsUpToThePacketThatReachesTheLimit)
{
    struct Case
    {
        const char* name;
        std::uint64_t limitWords;
        bool writerBehind;
        std::uint64_t packets;
    };
    constexpr std::uint64_t packetBytes = (1024 + 4) * 4;
    const Case cases[] = {
        {"on a packet's end", 1024 * 40, false, 40},
        {"inside a packet", 1024 * 40 + 100, false, 41},
        {"writer behind, on a packet's end", 1024 * 40, true, 40},
        {"writer behind, inside a packet", 1024 * 40 + 100, true, 41},
    };
    Unpaced();
    provider->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.lines.clear();
        manager.stopped = 0;
        settings.ExpectedDataAmount = 2 * c.limitWords; // samples
        auto& writer = provider->Logging().Writer();
        writer.SetLimit(c.writerBehind ? 2 * packetBytes
                                       : Corvane::ProviderLogging::DefaultQueueBytes);
        provider->StartStream();
        if (c.writerBehind) {
            std::promise<void> release;
            writer.After([held = release.get_future().share()] { held.wait(); });
            Pump([&] { return manager.Has("Logging cannot keep up"); });
            release.set_value();
        }
        Pump([&] { return manager.stopped == 1; });
        EXPECT_EQ(provider->SampleWordCount, 1024 * c.packets);
        EXPECT_EQ(CheckedDataPackets(1028), static_cast<long>(c.packets));
        EXPECT_EQ(provider->Logging().DataWriter().BytesWritten(), c.packets * packetBytes);
    }
}

// A Stop or a Close from the engine while the provider works through the packets of one
// hand-off (here from its per-packet header callback): the sample packet being handled is the
// last one counted and logged, whole, and the data file holds every one before it in order.
TEST_F(ProviderRig, StopOrCloseAtAnyPacketOfAHandOffLosesNothingTaken)
{
    struct Case
    {
        const char* name;
        std::uint64_t at; // sample packets
        bool close;
    };
    constexpr std::uint64_t packetBytes = (1024 + 4) * 4;
    Unpaced();
    for (const Case& c :
         {Case{"stop at the first", 1, false}, Case{"stop at the 37th", 37, false},
          Case{"close at the first", 1, true}, Case{"close at the 37th", 37, true}}) {
        SCOPED_TRACE(c.name);
        NewProvider();
        manager.stopped = 0;
        provider->Open();
        manager.onHeader = [&](Buffer& packet) {
            using H = OvraHeaderLayout;
            const std::uint32_t tag = H::Id.Get(packet.HeaderArray().Words()[H::SizeWord]);
            const bool samples =
                Drc_Provider::SpectrumKind(tag, provider->SorvaModule().DiscoveredFftCores()) < 0;
            // Counted after this call: this is sample packet `at` when `at - 1` were before.
            if (!samples || provider->SampleWordCount != 1024 * (c.at - 1))
                return;
            if (c.close)
                provider->Close();
            else
                provider->StopStream();
        };
        provider->StartStream();
        Pump([&] { return manager.stopped == 1; });
        manager.onHeader = nullptr;
        EXPECT_EQ(provider->SampleWordCount, 1024 * c.at);
        EXPECT_EQ(CheckedDataPackets(1028), static_cast<long>(c.at));
        EXPECT_EQ(provider->Logging().DataWriter().BytesWritten(), c.at * packetBytes);
        provider->Close();
    }
}

// The automatic stop, a Stop or a Close falling at a sample packet inside a hand-off of many
// packets: the GUI thread is held at the run's first packet until a backlog has come, so the
// hand-offs after it carry many. The packet the stop falls on is the last one handed over,
// counted and logged; the packets before it, over every hand-off, are in the data file in order.
// The stream ends a hand-off whose time slice is spent (early on a loaded machine) and hands the
// rest over in the next: the stop falls in the first hand-off after the held one that reaches its
// packet.
TEST_F(ProviderRig, AnyStopInsideAHandOffEndsAtItsPacketAndKeepsTheOrder)
{
    enum class Way { Limit, Stop, Close };
    struct Case
    {
        const char* name;
        Way way;
        std::uint64_t at; // sample packets of the hand-off the stop falls in, counted from 1
    };
    struct Seen
    {
        int post;
        bool samples;
        std::uint64_t waiting; // packets in the stream's queue as this one was handled
    };
    constexpr std::uint64_t packetBytes = (1024 + 4) * 4;
    constexpr std::uint64_t kBacklog = 40;
    Unpaced();
    for (const Case& c : {Case{"limit at its first sample packet", Way::Limit, 1},
                          Case{"limit at its third sample packet", Way::Limit, 3},
                          Case{"stop at its third sample packet", Way::Stop, 3},
                          Case{"close at its third sample packet", Way::Close, 3}}) {
        SCOPED_TRACE(c.name);
        NewProvider();
        manager.stopped = 0;
        settings.ExpectedDataAmount = 2 * 1024 * 1'000'000; // lowered after the held hand-off
        provider->Open();
        TestSupport::WatchingSynchronizer posts{Tether::CreateSynchronizer(2)};
        auto& engine = *sim->Find<Sim::PacketEngineModel>();
        // Times the board found its room short before this run.
        const std::uint64_t waitsBefore = engine.Stats().waitsForCredit;
        auto& pin = provider->Stream().OnDataAvailable;
        Tether::EventSynchronizerIntf* const own = pin.Synchronizer();
        pin.SetSynchronizer(&posts);
        std::vector<Seen> seen;
        std::uint64_t cutAt = 0; // sample words counted before the packet the stop falls on
        int heldPost = 0;        // the hand-off held at the run's first packet
        int cutPost = 0;         // the hand-off the stop falls in
        manager.onHeader = [&](Buffer& packet) {
            using H = OvraHeaderLayout;
            const std::uint32_t tag = H::Id.Get(packet.HeaderArray().Words()[H::SizeWord]);
            const bool samples =
                Drc_Provider::SpectrumKind(tag, provider->SorvaModule().DiscoveredFftCores()) < 0;
            const int post = posts.posts.load();
            seen.push_back({post, samples, provider->Stream().ReceiveQueueCount()});
            if (seen.size() == 1) {
                heldPost = post;
                // The first hand-off holds no more than what waits now; the next ones take the
                // backlog that comes meanwhile, until the board has sent all the host gave it
                // room for (some 1400 packets: until this hand-off ends the host gives back none
                // of the room of the packets beyond the stream's capacity). A hand-off that came
                // late may hold nearly all of them already: the next ones then take what the
                // board sends as its takes give it room again.
                const std::uint64_t held = seen.back().waiting + kBacklog;
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    return provider->Stream().ReceiveQueueCount() >= held ||
                           engine.Stats().waitsForCredit > waitsBefore;
                }));
                return;
            }
            // A hand-off after the held one opens: the stop falls at its sample packet `at`, or in
            // the next one's when it ends before. Counted after this call.
            if (post != heldPost && post != cutPost) {
                cutPost = post;
                cutAt = provider->SampleWordCount + 1024 * (c.at - 1);
                if (c.way == Way::Limit)
                    provider->DataLimit = cutAt + 1024;
            }
            if (c.way == Way::Limit || !samples || post != cutPost ||
                provider->SampleWordCount != cutAt)
                return;
            if (c.way == Way::Close)
                provider->Close();
            else
                provider->StopStream();
        };
        provider->StartStream();
        Pump([&] { return manager.stopped == 1; });
        TestSupport::PumpFor(std::chrono::milliseconds(20)); // nothing is handed after the stop
        manager.onHeader = nullptr;
        pin.SetSynchronizer(own);

        ASSERT_GE(seen.size(), 2u);
        const Seen& last = seen.back();
        EXPECT_TRUE(last.samples);
        EXPECT_NE(cutPost, heldPost);
        EXPECT_EQ(last.post, cutPost);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [&](const Seen& s) { return s.post == cutPost && s.samples; }),
                  static_cast<long>(c.at));
        EXPECT_GT(last.waiting, 1u); // the hand-off went on past this packet
        const auto samples = static_cast<std::uint64_t>(
            std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.samples; }));
        EXPECT_EQ(samples * 1024, cutAt + 1024);
        EXPECT_EQ(provider->SampleWordCount, samples * 1024);
        EXPECT_EQ(CheckedDataPackets(1028), static_cast<long>(samples));
        EXPECT_EQ(provider->Logging().DataWriter().BytesWritten(), samples * packetBytes);
        provider->Close();
    }
}

// The disk holds the writer up while the board streams: the provider stops taking packets, the
// stream keeps the board's credit back, and whatever comes next (a stop, a close, the
// provider's end) loses nothing the provider took. A stop finishes once the file is closed.
TEST_F(ProviderRig, HeldUpWriterHoldsTheStreamBackAndLosesNothing)
{
    enum class Then { Stop, StopAndClose, Destroy };
    constexpr std::uint64_t packetBytes = (1024 + 4) * 4;
    Unpaced();
    for (const Then then : {Then::Stop, Then::StopAndClose, Then::Destroy}) {
        SCOPED_TRACE(static_cast<int>(then));
        NewProvider();
        manager.lines.clear();
        manager.stopped = 0;
        std::filesystem::remove(scratch / "Data0.tvx");
        provider->Open();
        provider->StartStream();
        auto& writer = provider->Logging().Writer();
        writer.SetLimit(16 * packetBytes);
        std::promise<void> release;
        writer.After([held = release.get_future().share()] { held.wait(); });
        Pump([&] {
            return manager.Has("[0]-> Logging cannot keep up with the board") &&
                   provider->Stream().ParkedReceiveCredits() > 0;
        });
        EXPECT_GE(writer.QueuedBytes(), 16 * packetBytes);
        EXPECT_LT(writer.QueuedBytes(), 17 * packetBytes);
        const std::uint64_t taken = provider->SampleWordCount / 1024;
        EXPECT_EQ(taken, 16u);

        switch (then) {
        case Then::Stop:
            provider->StopStream();
            Pump([&] { return provider->Logging().Stopping(); });
            EXPECT_EQ(manager.stopped, 0);
            EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.tvx"));
            release.set_value();
            Pump([&] { return manager.stopped == 1; });
            EXPECT_TRUE(std::filesystem::exists(scratch / "Data0.tvx"));
            provider->Close();
            break;
        case Then::StopAndClose:
            provider->StopStream();
            provider->Close();
            release.set_value();
            Pump([&] { return manager.stopped == 1; });
            break;
        case Then::Destroy: {
            // The writer goes on once the board has closed, during the provider's end.
            const auto closes = sim->Stats().closes;
            std::thread releaser([&] {
                (void)TestSupport::WaitUntil([&] { return sim->Stats().closes > closes; });
                release.set_value();
            });
            provider.reset();
            releaser.join();
            break;
        }
        }
        EXPECT_EQ(CheckedDataPackets(1028), static_cast<long>(taken));
        if (provider) {
            EXPECT_EQ(provider->Logging().DataWriter().BytesWritten(), taken * packetBytes);
        }
        EXPECT_EQ(std::count_if(manager.lines.begin(), manager.lines.end(),
                                [](const std::string& line) {
                                    return line.find("cannot keep up") != std::string::npos;
                                }),
                  1);
    }
}

// Packets too large to recycle come from the block pool, which the start fills for what the
// stream and the file writer hold at once: a logged run whose writer is held at its limit for a
// while takes hardly a block from the system, however many packets it streams.
TEST_F(ProviderRig, LoggedRunTakesItsReceiveBuffersFromThePreparedPool)
{
    constexpr std::uint64_t words = 70000;
    static_assert(words > Corvane::Buffer::kRecycleLimitWords);
    constexpr std::uint64_t packets = 400;
    settings.PacketSize = words;
    settings.ExpectedDataAmount = 2 * words * packets; // samples
    Unpaced();
    provider->Open();
    auto& writer = provider->Logging().Writer();
    writer.SetLimit(200 * (words + 4) * 4);
    provider->StartStream();
    Pump([&] { return !provider->Starting(); });
    ASSERT_EQ(provider->Module().PacketSize(), words);
    provider->Stream().Jobs().Wait();
    const std::size_t blockBytes = Corvane::SharedWordArray::CapacityFor(words) * 4;
    const std::uint64_t before = Corvane::AlignedMemoryManager::BlocksMade(blockBytes);
    EXPECT_GT(before, 200u);
    std::promise<void> release;
    writer.After([held = release.get_future().share()] { held.wait(); });
    Pump([&] { return manager.Has("Logging cannot keep up"); });
    release.set_value();
    Pump([&] { return manager.stopped == 1; });
    EXPECT_LT(Corvane::AlignedMemoryManager::BlocksMade(blockBytes) - before, 8u);
    EXPECT_EQ(provider->SampleWordCount, words * packets);
    EXPECT_EQ(CheckedDataPackets(words + 4), static_cast<long>(packets));
}

// Each alert the board raises while streaming reaches the message log as its own line, only
// when its entry in "AlertEnable" is set.
TEST_F(ProviderRig, BoardAlertsReachTheMessageLog)
{
    struct Case
    {
        const char* name;
        std::vector<char> enables; // rollover, software, temperature, overflow, trigger, range
        std::function<void(Drc_Provider&, Sim::AlertModel&)> raise;
        const char* line;
    };
    const std::vector<Case> cases{
        {"software",
         {0, 1, 0, 0, 0, 0},
         [](Drc_Provider& p, Sim::AlertModel&) { p.PostSoftwareAlert(0x5A); },
         "Software alert 0x5a after "},
        {"temperature",
         {0, 0, 1, 0, 0, 0},
         [](Drc_Provider&, Sim::AlertModel& a) { a.TemperatureWarning(87); },
         "Temp warning alert 0x"},
        {"trigger input",
         {0, 0, 0, 0, 1, 0},
         [](Drc_Provider&, Sim::AlertModel& a) { a.Trigger(1); },
         "Type: Input  after "},
        {"trigger both",
         {0, 0, 0, 0, 1, 0},
         [](Drc_Provider&, Sim::AlertModel& a) { a.Trigger(3); },
         "Type: Input and Output  after "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.lines.clear();
        manager.stopped = 0;
        settings.AlertEnable = c.enables;
        provider->Open();
        provider->StartStream();
        Pump([&] { return manager.Has("Analog I/O started"); });
        c.raise(*provider, *sim->Find<Sim::AlertModel>());
        Pump([&] { return manager.Has(c.line); });
        provider->StopStream();
        Pump([&] { return manager.stopped == 1; });
        provider->Close();
    }
}

// An alert whose entry is off stays quiet: the line for the enabled one arrives alone.
TEST_F(ProviderRig, DisabledAlertsStayQuiet)
{
    settings.AlertEnable = {0, 1, 0, 0, 0, 0};
    provider->Open();
    provider->StartStream();
    Pump([&] { return manager.Has("Analog I/O started"); });
    auto& alerts = *sim->Find<Sim::AlertModel>();
    alerts.TemperatureWarning(90);
    alerts.Trigger(2);
    provider->PostSoftwareAlert(0x11);
    Pump([&] { return manager.Has("Software alert 0x11"); });
    EXPECT_FALSE(manager.Has("Temp warning"));
    EXPECT_FALSE(manager.Has("Trigger 0x"));
    EXPECT_TRUE(manager.Has("[0]-> Posting SW alert..."));
    provider->StopStream();
    Pump([&] { return manager.stopped == 1; });
}

// The status timer ticks only while the stream runs: a Close while streaming stops it, and the
// next Open and run tick again.
TEST_F(ProviderRig, CloseWhileStreamingStopsTheStatusTimer)
{
    Unpaced();
    provider->StatusTimer().SetInterval(5);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int before = manager.ticks;
        provider->Open();
        provider->StartStream();
        Pump([&] { return manager.ticks >= before + 3; });
        provider->Close();
        EXPECT_FALSE(provider->StatusTimer().Enabled());
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        const int closed = manager.ticks;
        TestSupport::PumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(manager.ticks, closed);
        Pump([&] { return manager.stopped == round + 1; });
    }
}

// The stream's last step fails after the run began: the start ends as a failed one, the run's
// files are closed and the board stays open and stopped; the next start logs into new files.
TEST_F(ProviderRig, AFailureInTheStreamsLastStepEndsTheRunItBegan)
{
    struct Thrower
    {
        std::atomic<bool> armed{true};
        void OnRequired(VitaPacketStreamDataEvent&)
        {
            if (armed)
                throw std::runtime_error("no transmit slot");
        }
    } thrower;
    Unpaced();
    provider->Open();
    provider->Stream().OnDataRequired.Connect(&thrower, &Thrower::OnRequired);
    provider->Stream().OnDataRequired.SetSynchronization(0);
    provider->StartStream();
    Pump([&] { return manager.Has("Stream start failed: no transmit slot"); });
    EXPECT_FALSE(provider->Starting());
    EXPECT_TRUE(provider->Stopped());
    EXPECT_TRUE(provider->Connected());
    EXPECT_FALSE(provider->Stream().IsStreaming());
    EXPECT_FALSE(manager.Has("Stream Mode started"));
    // The files the run opened are closed, as at a stop.
    Pump([&] { return manager.stopped == 1; });
    EXPECT_FALSE(provider->Logging().DataWriter().IsOpen());
    EXPECT_FALSE(provider->StatusTimer().Enabled());

    thrower.armed = false;
    std::filesystem::remove(scratch / "Data0.bin");
    provider->StartStream();
    Pump([&] { return provider->SampleWordCount >= 1024 * 10; });
    provider->StopStream();
    Pump([&] { return manager.stopped == 2; });
    EXPECT_GT(CheckedDataPackets(1028), 0);
    provider->Close();
    provider->Stream().OnDataRequired.Disconnect();
}

// The data file removed while the stream runs is said at the next status tick, not at the stop.
TEST_F(ProviderRig, RemovedDataFileIsSaidWhileTheStreamRuns)
{
    Unpaced();
    provider->StatusTimer().SetInterval(5);
    provider->Open();
    provider->StartStream();
    // The writer belongs to its thread during the run: the file's size says what it wrote.
    Pump([&] {
        std::error_code error;
        return std::filesystem::file_size(scratch / "Data0.bin", error) > 0 && !error;
    });
    std::filesystem::remove(scratch / "Data0.bin");
    Pump([&] { return manager.Has("Data file removed while logging, logging stopped: "); });
    EXPECT_EQ(manager.stopped, 0);
    EXPECT_TRUE(provider->Stream().IsStreaming());
    provider->StopStream();
    Pump([&] { return manager.stopped == 1; });
    provider->Close();
}

class NoFftBoardRig : public ProviderRig
{
protected:
    NoFftBoardRig() : ProviderRig({"nofft"}) {}
};

// A logged run that logs spectra (Log Plot Data) from a board that sends none, then a second
// logged run alike: each says its spectrum file was not written, and each has its data file,
// whose samples Rx counts.
TEST_F(NoFftBoardRig, EachLoggedRunAfterOneWithoutSpectraLogsItsData)
{
    Unpaced();
    settings.EnableFFTLogging = true;
    provider->Open();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove(scratch / "Data0.bin");
        manager.lines.clear();
        provider->StartStream();
        Pump([&] { return !provider->Starting(); });
        Pump([&] { return provider->SampleWordCount > 1024 * 10; });
        provider->StopStream();
        Pump([&] { return manager.stopped == run; });
        const long packets = CheckedDataPackets(1028);
        EXPECT_GT(packets, 0);
        EXPECT_EQ(provider->Kept.Count(), static_cast<std::uint64_t>(packets) * 1024 * 2);
        EXPECT_TRUE(manager.Has("[0]-> Spectrum file not written: none of this board's FFT "
                                "channels sent spectra in the run"))
            << ::testing::PrintToString(manager.lines);
    }
    provider->Close();
}

// The disk fills while a board streams into its data file, packet by packet and in chunks: the
// file ends on a whole packet, one line says what it kept, and the stream runs on unlogged and
// uncounted: from the line on, Rx's count is the samples the file holds. The file size limit
// stands in for the full disk with SIGXFSZ at its default action, which ends the process unless
// the thread that writes the file takes it as a failed write.
TEST_F(ProviderRig, FullDiskEndsTheDataFileOnAWholePacketAndTheStreamGoesOn)
{
    constexpr std::uint64_t room = 1'000'000;
    constexpr long kept = room / 4112; // packets of 1024 + 4 words
    const std::string path = scratch / "Data0.bin";
    Unpaced();
    provider->Open();
    for (const bool coalesce : {true, false}) {
        SCOPED_TRACE(coalesce ? "coalescing" : "packet by packet");
        settings.LoggerWriteCoalesce = coalesce;
        manager.lines.clear();
        manager.stopped = 0;
        std::filesystem::remove(path);
        {
            const TestSupport::FileSizeLimit limit(room, false);
            provider->StartStream();
            Pump([&] { return manager.Has("Data file write failed, logging stopped: "); });
            EXPECT_EQ(provider->Kept.Count(), static_cast<std::uint64_t>(kept) * 1024 * 2)
                << "two samples a word";
            const auto words = provider->SampleWordCount;
            Pump([&] { return provider->SampleWordCount > words + 1024 * 100; });
            EXPECT_TRUE(provider->Stream().IsStreaming());
            provider->StopStream();
            Pump([&] { return manager.stopped == 1; });
        }
        EXPECT_EQ(CheckedDataPackets(1028), kept);
        EXPECT_EQ(provider->Kept.Count(), static_cast<std::uint64_t>(kept) * 1024 * 2);
        EXPECT_EQ(std::count_if(manager.lines.begin(), manager.lines.end(),
                                [](const std::string& line) {
                                    return line.find("Data file") != std::string::npos;
                                }),
                  1);
        EXPECT_TRUE(manager.Has("[0]-> Data file write failed, logging stopped: " + path +
                                ": File too large; kept " + std::to_string(kept) +
                                " whole packets, " + std::to_string(kept * 4112) + " bytes"))
            << ::testing::PrintToString(manager.lines);
    }
    provider->Close();
}

TEST_F(ProviderRig, DestroyedWhileStreaming)
{
    Unpaced();
    provider->Open();
    provider->StartStream();
    Pump([&] { return provider->SampleWordCount > 0; });
    provider.reset();
}

// A board whose logic reads all zeros or all ones is said once at Open and stays closed: it is
// never called opened, never starts and never reports a clock rate.
class SilentBoardRig : public ProviderRig, public ::testing::WithParamInterface<const char*>
{
protected:
    SilentBoardRig() : ProviderRig({GetParam()}) {}
};

TEST_P(SilentBoardRig, IsSaidAtOpenAndNeverStarts)
{
    provider->Open();
    Pump([&] { return manager.Has("answers nothing"); });
    EXPECT_TRUE(manager.Has("[0]-> Module Device not opened: its logic answers nothing"));
    EXPECT_FALSE(manager.Has("opened successfully"));
    EXPECT_FALSE(provider->Connected());
    EXPECT_FALSE(provider->Module().IsOpen());
    EXPECT_TRUE(provider->Module().AnswersNothing());
    provider->StartStream();
    Pump([&] {
        return manager.Has("The board's logic answers nothing: it takes no part in streaming");
    });
    EXPECT_FALSE(provider->Starting());
    EXPECT_FALSE(manager.Has("PLL Frequency"));
    EXPECT_FALSE(manager.Has("Stream not connected"));
}

INSTANTIATE_TEST_SUITE_P(LogicFaults, SilentBoardRig, ::testing::Values("zeros", "ones"));

TEST_F(ProviderRig, SoundBoardIsNotTakenForASilentOne)
{
    provider->Open();
    EXPECT_TRUE(provider->Connected());
    EXPECT_FALSE(provider->Module().AnswersNothing());
    provider->Close();
}

// The watch of a running board judges at status ticks on the host's clock: the provider's own
// timer is unwired, and every tick is one that `Tick` gives, a second of the host's time after
// the last, however long the test takes. Its bound is the program's, not the one the test
// programs give every other run.
class DataWatchRig : public ProviderRig
{
protected:
    std::optional<ScopedGiveUpBounds> bounds{std::in_place, GiveUpBounds{}};
    TestSupport::HandTicks ticks{*provider};
    void Tick() { ticks(); }
    void Stall(bool on) { sim->Find<Sim::PacketEngineModel>()->SetStall(on); }
    long Count(const std::string& text) const
    {
        return std::count_if(
            manager.lines.begin(), manager.lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    void StartRun()
    {
        provider->Open();
        provider->StartStream();
        Pump([&] { return !provider->Starting(); });
        ASSERT_TRUE(provider->Stream().IsStreaming());
    }
};

// A board that sends nothing from its start is given up a whole bound (the floor: 5 ticks of
// 1 s) after the trigger's delayed release, with one line that counts from the release; a long
// delay is said once. A release on the first tick leaves nothing to wait for.
TEST_F(DataWatchRig, BoardSilentFromItsStartIsGivenUpAfterItsTriggerRelease)
{
    struct Case
    {
        int triggerDelay;
        int ticks; // the tick that gives the board up
        bool waitLine;
        const char* from;
    };
    for (const Case c :
         {Case{0, 5, false, "start"}, Case{1, 5, false, "start"},
          Case{2, 7, false, "trigger release"}, Case{10, 15, true, "trigger release"}}) {
        SCOPED_TRACE(c.triggerDelay);
        manager.lines.clear();
        manager.stopped = 0;
        settings.TriggerDelay = c.triggerDelay;
        Stall(true);
        StartRun();
        for (int i = 1; i < c.ticks; ++i) {
            Tick();
            ASSERT_FALSE(provider->Stopped()) << "tick " << i;
        }
        Tick();
        EXPECT_TRUE(provider->Stopped());
        EXPECT_EQ(Count(std::string("[0]-> The board sent no data within 5 s of its ") + c.from +
                        ": its stream stops"),
                  1)
            << ::testing::PrintToString(manager.lines);
        EXPECT_EQ(Count("its stream stops"), 1);
        EXPECT_EQ(Count("the board waits for its delayed trigger release"), c.waitLine ? 1 : 0);
        Pump([&] { return manager.stopped == 1; });
        Stall(false);
        provider->Close();
    }
}

// A board that stops sending in mid-run is given up by the same bound, its file ending on the
// last whole packet; ticks while the data flow never give it up.
TEST_F(DataWatchRig, BoardThatStopsSendingMidRunIsGivenUpWithAWholeFile)
{
    Unpaced();
    settings.TriggerDelay = 0;
    StartRun();
    // Each tick follows a packet that reached the host after the tick before it, however long a
    // loaded machine kept the board from sending, so the last one sees data.
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t seen = provider->Stream().ReceiveArrivals().buffers;
        Pump([&] { return provider->Stream().ReceiveArrivals().buffers > seen; });
        Tick();
    }
    ASSERT_FALSE(provider->Stopped());
    Stall(true);
    // Packets already handed over still come in, however long a loaded machine takes to hand
    // them over; the bound counts from the last of them. The ticks go on between the events
    // until the board is given up.
    int ticks = 0;
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        Tick();
        ++ticks;
        return provider->Stopped();
    }));
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(Count("[0]-> The board stopped sending: no data for 5 s, its stream stops"), 1)
        << ::testing::PrintToString(manager.lines);
    Pump([&] { return manager.stopped == 1; });
    const auto size = std::filesystem::file_size(scratch / "Data0.bin");
    EXPECT_EQ(size % 4112, 0u);
    EXPECT_GT(CheckedDataPackets(1028), 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(CheckedDataPackets(1028)) * 4112, size);
    Stall(false);
    provider->Close();
}

// A host held once (6 s) mid-run leaves that time out of one tick only: a board that stops
// sending after the hold is given up a bound after its last data, as without the hold.
TEST_F(DataWatchRig, BoardThatStopsSendingAfterAHeldHostIsGivenUp)
{
    Unpaced();
    settings.TriggerDelay = 0;
    StartRun();
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t seen = provider->Stream().ReceiveArrivals().buffers;
        Pump([&] { return provider->Stream().ReceiveArrivals().buffers > seen; });
        if (i == 1)
            ticks.Hold(std::chrono::seconds(6));
        Tick();
    }
    ASSERT_FALSE(provider->Stopped());
    Stall(true);
    // The packets already handed over come in between the ticks; a tick that saw none of them
    // starts the count of 5 s.
    int ticked = 0;
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        Tick();
        ++ticked;
        return provider->Stopped() || ticked >= 200;
    }));
    ASSERT_TRUE(provider->Stopped()) << ticked << " ticks";
    EXPECT_EQ(Count("[0]-> The board stopped sending: no data for 5 s, its stream stops"), 1)
        << ::testing::PrintToString(manager.lines);
    Pump([&] { return manager.stopped == 1; });
    Stall(false);
    provider->Close();
}

// A board that waits for a trigger, or the pulse of its timed start, is never given up: one line
// says what it waits for, and Stop ends the run as ever. In External trigger mode and with the
// external PPS the simulated board itself holds its data, and a trigger or pulse given later
// brings a whole file. In External mode the board waits for its trigger input, also while the
// delayed release that enables the input is still to come.
TEST_F(DataWatchRig, BoardWaitingForATriggerIsNeverGivenUp)
{
    using Input = Sim::PacketizerModel::TriggerInput;
    struct Case
    {
        int externalTrigger;
        int framed;
        bool externalPps;
        // Ticks to the release; what the board sends before it counts too. Negative: none comes.
        int triggerDelay;
        const char* waits;
        // What ends the wait; without it the board is stalled and the run stopped.
        std::function<void(Sim::PacketizerModel&)> deliver;
        // The input's trigger armed once the run started, as a console arms it.
        bool armed = false;
    };
    const Case cases[] = {
        // The release comes after the line, on the 10th tick.
        {1, 0, false, 10, "an external trigger",
         [](Sim::PacketizerModel& p) { p.ExternalTrigger(Input::FrontPanel); }},
        {0, 1, false, 2, "a trigger of its framed capture", nullptr, true},
        {0, 0, true, 2, "the external PPS that times its start",
         [](Sim::PacketizerModel& p) { p.PpsPulse(); }},
        {0, 0, false, 1000, "its delayed trigger release", nullptr},
        {0, 0, false, -1, "a software trigger", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waits);
        manager.lines.clear();
        manager.stopped = 0;
        settings.TriggerDelay = c.triggerDelay;
        settings.ExternalTrigger = c.externalTrigger;
        settings.Framed = c.framed;
        settings.ExternalPps = c.externalPps;
        settings.ExpectedDataAmount = 2 * 1024 * 40; // samples: 40 packets
        Stall(!c.deliver);
        StartRun();
        if (c.armed)
            provider->TriggerEnable(true);
        for (int i = 0; i < 100; ++i) {
            TestSupport::PumpFor(std::chrono::milliseconds(1));
            Tick();
        }
        EXPECT_FALSE(provider->Stopped());
        EXPECT_EQ(provider->SampleWordCount, 0u);
        EXPECT_EQ(Count(std::string("[0]-> No data for 5 s: the board waits for ") + c.waits), 1)
            << ::testing::PrintToString(manager.lines);
        EXPECT_EQ(Count("its stream stops"), 0);
        if (c.deliver) {
            c.deliver(*sim->Find<Sim::PacketizerModel>());
            Pump([&] { return manager.stopped == 1; });
            EXPECT_EQ(Count("[0]-> Stream Mode Stopped automatically"), 1);
            EXPECT_EQ(provider->SampleWordCount, 1024u * 40);
            EXPECT_EQ(CheckedDataPackets(1028), 40);
        } else {
            provider->StopStream();
            Pump([&] { return manager.stopped == 1; });
        }
        Stall(false);
        provider->Close();
    }
}

// What a run waits for is what it was started with: a field edited in mid-run, as every button
// that saves the window's fields writes it, changes no verdict either way.
TEST_F(DataWatchRig, FieldsEditedInMidRunChangeNoVerdict)
{
    struct Case
    {
        const char* name;
        std::function<void(Drc_ProviderSettings&, bool started)> set;
        bool stall;    // the board sends nothing of itself
        int givenUpAt; // the tick that gives it up; 0: never
        const char* line;
        bool armed = false; // the input's trigger armed once the run started
    };
    const Case cases[] = {
        {"External PPS unticked", [](auto& s, bool started) { s.ExternalPps = !started; }, false, 0,
         "[0]-> No data for 5 s: the board waits for the external PPS that times its start"},
        {"Software trigger chosen",
         [](auto& s, bool started) { s.ExternalTrigger = started ? 0 : 1; }, false, 0,
         "[0]-> No data for 5 s: the board waits for an external trigger"},
        {"framed capture off", [](auto& s, bool started) { s.Framed = started ? 0 : 1; }, true, 0,
         "[0]-> No data for 5 s: the board waits for a trigger of its framed capture", true},
        {"External PPS ticked", [](auto& s, bool started) { s.ExternalPps = started; }, true, 5,
         "[0]-> The board sent no data within 5 s of its start: its stream stops"},
        {"External trigger chosen",
         [](auto& s, bool started) { s.ExternalTrigger = started ? 1 : 0; }, true, 5,
         "[0]-> The board sent no data within 5 s of its start: its stream stops"},
        {"framed capture on", [](auto& s, bool started) { s.Framed = started ? 1 : 0; }, true, 5,
         "[0]-> The board sent no data within 5 s of its start: its stream stops", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.lines.clear();
        manager.stopped = 0;
        settings.TriggerDelay = 0;
        settings.ExternalTrigger = 0;
        settings.Framed = 0;
        settings.ExternalPps = false;
        c.set(settings, false);
        Stall(c.stall);
        StartRun();
        if (c.armed)
            provider->TriggerEnable(true);
        Tick();
        Tick();
        c.set(settings, true);
        int tick = 2;
        while (!provider->Stopped() && tick < 30) {
            Tick();
            ++tick;
        }
        EXPECT_EQ(provider->Stopped() ? tick : 0, c.givenUpAt);
        EXPECT_EQ(Count(c.line), 1) << ::testing::PrintToString(manager.lines);
        EXPECT_EQ(Count("its stream stops") + Count("the board waits for"), 1) << "one verdict";
        if (!provider->Stopped())
            provider->StopStream();
        Pump([&] { return manager.stopped == 1; });
        Stall(false);
        provider->Close();
    }
}

// A raw framed capture runs its frames free unless its trigger is armed. Free, a board that falls
// silent (its input engine turned off, as a console turns it off) is given up once the bound,
// 5 ticks, passed without data, with its line. Armed (as a console arms it), each frame waits for
// a trigger: the board is never given up, one line says what it waits for, and a trigger brings
// one frame.
TEST_F(DataWatchRig, ASilentRawFramedBoardIsGivenUpUnlessItsFramesWaitForATrigger)
{
    struct Case
    {
        const char* name;
        bool armed;
        const char* line;
    };
    const Case cases[] = {
        {"frames running free", false,
         "[0]-> The board stopped sending: no data for 5 s, its stream stops"},
        {"trigger armed", true,
         "[0]-> No data for 5 s: the board waits for a trigger of its framed capture"},
    };
    auto& packetizer = *sim->Find<Sim::PacketizerModel>();
    auto& engine = *sim->Find<Sim::PacketEngineModel>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.lines.clear();
        manager.stopped = 0;
        const std::uint64_t producedBefore = engine.Stats().produced;
        settings.Framed = 1;
        settings.FrameSize = 1024; // 1024 words of two inputs: a packet a frame
        settings.TriggerDelay = 0;
        settings.LoggerEnable = false;
        StartRun();
        Tick(); // the release
        // A packet reaches the host after the release's tick, so that the tick below sees data
        // however much of the board's sending a loaded machine let reach the host before it.
        const std::uint64_t seen = provider->Stream().ReceiveArrivals().buffers;
        Pump([&] { return provider->Stream().ReceiveArrivals().buffers > seen; });
        if (c.armed)
            provider->TriggerEnable(true);
        else
            provider->SorvaModule().LogicWrite(
                static_cast<int>(FrontEndLayout::Window + FrontEndLayout::Engine), 0);
        // Every packet the board sent, on any of its streams, has reached the host, and the frames
        // are taken, before the ticks are counted, so that none comes in between them however
        // late a loaded machine hands it over; the first tick sees the data since the release's
        // tick, the ones after it none.
        Pump([&] {
            const Sim::PacketEngineModel::Statistics stats = engine.Stats();
            return stats.writesInFlight == 0 &&
                   provider->Stream().ReceiveArrivals().buffers ==
                       stats.produced - producedBefore &&
                   provider->SampleWordCount == 1024 * packetizer.Sent(0);
        });
        Tick();
        int idle = 0;
        while (!provider->Stopped() && idle < 100) {
            TestSupport::PumpFor(std::chrono::milliseconds(1));
            Tick();
            ++idle;
        }
        EXPECT_EQ(provider->Stopped(), !c.armed);
        // Given up at the bound, or past it waiting on.
        EXPECT_TRUE(c.armed ? idle >= 5 : idle == 5) << idle;
        EXPECT_EQ(Count(c.line), 1) << ::testing::PrintToString(manager.lines);
        EXPECT_EQ(Count("its stream stops") + Count("the board waits for"), 1) << "one verdict";
        if (c.armed) {
            // Every frame the board sent has been taken; a rising software trigger sends one.
            const std::uint64_t sent = packetizer.Sent(0);
            const std::uint64_t words = provider->SampleWordCount;
            EXPECT_EQ(words, 1024 * sent);
            provider->SoftwareTrigger(false);
            provider->SoftwareTrigger(true);
            Pump([&] { return provider->SampleWordCount == words + 1024; });
            EXPECT_EQ(packetizer.Sent(0), sent + 1);
        }
        if (!provider->Stopped())
            provider->StopStream();
        Pump([&] { return manager.stopped == 1; });
        provider->Close();
    }
}

// A slow rate with large packets: the bound is four packet periods at the board's own rate,
// above the 5 s floor. The external clock divided down to 1 MHz: two inputs send a million
// words a second, so a packet of 0x200000 words takes 2.1 s, and four of them 8.4 s: 9 ticks.
TEST_F(DataWatchRig, TheBoundFollowsThePacketTimeAboveItsFloor)
{
    settings.SampleClockSource = 0;
    settings.SampleRate = 1.0f;
    settings.PacketSize = 0x200000;
    settings.LoggerEnable = false;
    settings.TriggerDelay = 0;
    Stall(true);
    StartRun();
    ASSERT_EQ(provider->Module().ClockRate(), 1e6);
    for (int i = 1; i < 9; ++i) {
        Tick();
        ASSERT_FALSE(provider->Stopped()) << "tick " << i;
    }
    Tick();
    EXPECT_TRUE(provider->Stopped());
    EXPECT_EQ(Count("[0]-> The board sent no data within 9 s of its start: its stream stops"), 1)
        << ::testing::PrintToString(manager.lines);
    Pump([&] { return manager.stopped == 1; });
    Stall(false);
    provider->Close();
}

// Every other run of the test programs is given up only at the shared wait bound, so that a
// loaded machine's slow first packet never ends a test's run: a board silent well past the
// program's floor streams on.
TEST_F(DataWatchRig, ARunOfTheTestsIsGivenUpOnlyAtTheSharedBound)
{
    bounds.reset();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::seconds>(TestSupport::MustComeWithin);
    ASSERT_GT(ticks.count(), 2 * NoDataWatch::FloorSeconds);
    settings.TriggerDelay = 0;
    Stall(true);
    StartRun();
    for (int i = 1; i < ticks.count(); ++i) {
        Tick();
        ASSERT_FALSE(provider->Stopped()) << "tick " << i;
    }
    Tick();
    EXPECT_TRUE(provider->Stopped());
    EXPECT_EQ(Count("[0]-> The board sent no data within " + std::to_string(ticks.count()) +
                    " s of its start: its stream stops"),
              1)
        << ::testing::PrintToString(manager.lines);
    Pump([&] { return manager.stopped == 1; });
    Stall(false);
    provider->Close();
}

// After a busy spell of the GUI thread (7 s, the bound 5 s) the status ticks of the spell come late
// and together; the watch judges the first of them by the host's clock and by what reached the
// host: a board silent through the spell is given up at once, while one whose packets reached
// the host during the spell and wait for the window to take them, or one the host held back
// (its packets wait beyond the queue's capacity, so the board ran out of room before the spell
// and sent nothing in it), is not. The board's clock stands still but where the test moves it.
TEST_F(DataWatchRig, TheFirstTickAfterABusySpellJudgesWhatReachedTheHost)
{
    enum class Spell { Silent, PacketsWait, HeldBack };
    struct Case
    {
        const char* name;
        Spell spell;
        bool givenUp;
    };
    const Case cases[] = {
        {"silent through the spell", Spell::Silent, true},
        {"packets reached the host in the spell", Spell::PacketsWait, false},
        {"the host held the board back through the spell", Spell::HeldBack, false},
    };
    std::atomic<std::int64_t> boardNs{0};
    auto& packetizer = *sim->Find<Sim::PacketizerModel>();
    auto& engine = *sim->Find<Sim::PacketEngineModel>();
    packetizer.SetClock([&] { return boardNs.load(); });
    sim->Find<Sim::DspFirmwareModel>()->SetClock([&] { return boardNs.load(); });
    settings.TriggerDelay = 0;
    settings.LoggerEnable = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.lines.clear();
        manager.stopped = 0;
        StartRun();
        auto& stream = provider->Stream();
        const std::uint64_t producedBefore = engine.Stats().produced;
        const std::int64_t interval = packetizer.PacketIntervalNs(0);
        ASSERT_GT(interval, 0);
        // The board sends `packets` more packets; the window takes none of them.
        const auto send = [&](std::int64_t packets) {
            boardNs += packets * interval;
            packetizer.Wake();
        };
        Tick();
        if (c.spell == Spell::HeldBack) {
            // Far more than the queue and the board's ring hold: the board fills the queue, the
            // host parks the room of the rest, and the board stops for want of room once its
            // ring is full and every packet it wrote has reached the host.
            send(100'000);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return stream.ParkedReceiveCredits() > 0; }));
            // From here on no room goes back: once the board, woken, finds too little, it is
            // held back for good.
            const std::uint64_t waits = engine.Stats().waitsForCredit;
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                packetizer.Wake();
                const auto stats = engine.Stats();
                return stats.waitsForCredit > waits &&
                       stream.ReceiveArrivals().buffers == stats.produced - producedBefore;
            }));
        }
        Tick();
        ASSERT_FALSE(provider->Stopped());
        if (c.spell == Spell::PacketsWait) {
            send(3);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return stream.ReceiveQueueCount() >= 3; }));
            ASSERT_EQ(stream.ParkedReceiveCredits(), 0u);
        }
        ticks.Pass(std::chrono::seconds(7));
        Tick();
        EXPECT_EQ(provider->Stopped(), c.givenUp) << ::testing::PrintToString(manager.lines);
        EXPECT_EQ(Count("its stream stops"), c.givenUp ? 1 : 0);
        if (c.givenUp) {
            EXPECT_EQ(Count("[0]-> The board sent no data within 5 s of its start: its stream "
                            "stops"),
                      1);
        }
        if (!provider->Stopped())
            provider->StopStream();
        Pump([&] { return manager.stopped == 1; });
        provider->Close();
    }
}

// A board given a PPS at every whole second (the sim option "pps"): a run that follows the
// external PPS gets its data from the next pulse on, whole.
class PpsBoardRig : public ProviderRig
{
protected:
    PpsBoardRig() : ProviderRig({"pps"}) {}
};

TEST_F(PpsBoardRig, ARunFollowingTheExternalPpsStartsAtThePulse)
{
    settings.ExternalPps = true;
    settings.ExpectedDataAmount = 2 * 1024 * 40; // samples: 40 packets
    provider->Open();
    provider->StartStream();
    Pump([&] { return manager.stopped == 1; });
    EXPECT_TRUE(manager.Has("[0]-> Stream Mode Stopped automatically"));
    EXPECT_EQ(CheckedDataPackets(1028), 40);
    provider->Close();
}

// The bound in whole ticks: what the run's settings ask before a packet, then four packet periods,
// at least the floor.
TEST(NoDataWatch, BoundFollowsThePacketTimeAboveTheFloor)
{
    struct Case
    {
        double packetSeconds;
        int tickMs;
        double floor;
        unsigned ticks;
        double asked = 0.0; // seconds the run's settings ask before a packet
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double five = NoDataWatch::FloorSeconds;
    for (const Case c : {Case{0.0, 1000, five, 5},
                         Case{1e-6, 1000, five, 5},
                         Case{-1.0, 1000, five, 5},
                         Case{inf, 1000, five, 5},
                         Case{nan, 1000, five, 5},
                         Case{2.0, 1000, five, 8},
                         Case{2.1, 1000, five, 9},
                         Case{0.0, 250, five, 20},
                         Case{0.0, 0, five, 5000},
                         Case{1e12, 1000, five, NoDataWatch::MaxTicks},
                         Case{0.0, 1000, 60.0, 60},
                         Case{2.1, 1000, 60.0, 60},
                         Case{20.0, 1000, 60.0, 80},
                         Case{0.0, 100, 60.0, 600},
                         Case{0.0, 1000, five, 15, 9.11},
                         Case{2.1, 1000, five, 18, 9.0},
                         Case{0.0, 1000, 60.0, 70, 9.11},
                         Case{0.0, 1000, five, 5, nan},
                         Case{0.0, 1000, five, 5, inf},
                         Case{0.0, 1000, five, 5, -9.0},
                         Case{0.0, 1000, five, NoDataWatch::MaxTicks, 1e12}}) {
        SCOPED_TRACE(::testing::Message() << c.packetSeconds << " s, " << c.tickMs << " ms, floor "
                                          << c.floor << " s, asked " << c.asked << " s");
        EXPECT_EQ(NoDataWatch::BoundTicks(c.packetSeconds, c.tickMs, c.floor, c.asked), c.ticks);
    }
}

// Ticks a second apart, a bound of 3 s. Data reset the silence and the wait line; the tick that
// ends a wait is not silent, so a release gives a whole bound after it. The verdict names what
// the silence counts from.
TEST(NoDataWatch, VerdictsTickByTick)
{
    using V = NoDataWatch::Verdict;
    using Since = NoDataWatch::Since;
    constexpr std::int64_t second = 1'000'000'000;
    NoDataWatch watch;
    EXPECT_EQ(watch.Tick(10 * second, 0, false, false), V::None); // not started
    // received, waiting, verdict
    using Steps = std::vector<std::tuple<std::uint64_t, bool, V>>;
    struct Case
    {
        const char* name;
        Steps steps;
        Since since;
        bool hadData;
    };
    const Case cases[] = {
        {"silent from the start",
         {{0, false, V::None}, {0, false, V::None}, {0, false, V::GiveUp}},
         Since::Start,
         false},
        {"silent after data",
         {{0, false, V::None},
          {1, false, V::None},
          {1, false, V::None},
          {1, false, V::None},
          {1, false, V::GiveUp}},
         Since::Data,
         true},
        {"waits, data, waits, released",
         {{0, false, V::None},
          {0, false, V::None},
          {1, false, V::None},
          {1, false, V::None},
          {1, true, V::None},
          {1, true, V::Waits},
          {1, true, V::None},
          {1, true, V::None},
          {2, true, V::None},
          {2, true, V::None},
          {2, true, V::None},
          {2, true, V::None}, // said once a run
          {2, false, V::None},
          {2, false, V::None},
          {2, false, V::None},
          {2, false, V::GiveUp},
          {2, false, V::None}},
         Since::Release,
         true},
        {"released after a wait from the start",
         {{0, true, V::None},
          {0, true, V::None},
          {0, false, V::None},
          {0, false, V::None},
          {0, false, V::None},
          {0, false, V::GiveUp}},
         Since::Release,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watch.Start(3 * second, 0, second);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto [received, waiting, verdict] = c.steps[i];
            const auto at = static_cast<std::int64_t>(i + 1) * second;
            EXPECT_EQ(watch.Tick(at, received, false, waiting), verdict) << "step " << i;
        }
        EXPECT_FALSE(watch.Running());
        EXPECT_EQ(watch.SilentSince(), c.since);
        EXPECT_EQ(watch.HadData(), c.hadData);
    }
}

// The watch reads the host's time at each tick, not the count of ticks: after a busy spell of
// the GUI thread (7 s, the bound 5 s) its ticks come late and together. While packets kept
// reaching the host, or the host held the board back (its packets waited for the spell's end,
// as the room the takes give back shows), none of them gives a verdict; a board that sent
// nothing through the spell is given up at once, a silent one still at its bound, and one that
// waits for a trigger is said to wait.
TEST(NoDataWatch, TicksAfterABusySpellCountTheHostsTime)
{
    using V = NoDataWatch::Verdict;
    constexpr std::int64_t ms = 1'000'000;
    struct Step
    {
        std::int64_t atMs;
        std::uint64_t received;
        bool heldBack;
        V verdict;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool waiting = false;
    };
    // Ticks at 1 and 2 s saw data; the spell holds the ticks of 3 to 9 s until 9.5 s, when they
    // come within microseconds, the first seeing `received` and `heldBack`; then `after`.
    const auto burst = [](std::uint64_t received, bool heldBack, std::vector<Step> after) {
        std::vector<Step> steps{{1000, 1, false, V::None}, {2000, 2, false, V::None}};
        for (int k = 0; k < 7; ++k)
            steps.push_back({9500 + k, received, k == 0 && heldBack, V::None});
        steps.insert(steps.end(), after.begin(), after.end());
        return steps;
    };
    const Case cases[] = {
        {"packets arrived during the spell", burst(3, false, {})},
        {"the host held the board back through the spell", burst(2, true, {})},
        {"sending on after the spell", burst(3, false,
                                             {{10506, 4, false, V::None},
                                              {11506, 4, true, V::None},
                                              {12506, 5, false, V::None},
                                              {13506, 5, true, V::None},
                                              {14506, 5, true, V::None},
                                              {15506, 6, false, V::None}})},
        {"silent after the spell's data", burst(3, false,
                                                {{10506, 3, false, V::None},
                                                 {13506, 3, false, V::None},
                                                 {14499, 3, false, V::None},
                                                 {14500, 3, false, V::GiveUp}})},
        {"nothing through the spell",
         {{1000, 1, false, V::None}, {2000, 2, false, V::None}, {9500, 2, false, V::GiveUp}}},
        {"silent from the start through the spell",
         {{1000, 0, false, V::None}, {2000, 0, false, V::None}, {9500, 0, false, V::GiveUp}}},
        {"waits through the spell",
         {{1000, 0, false, V::None}, {9500, 0, false, V::Waits}, {9501, 0, false, V::None}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoDataWatch watch;
        watch.Start(5000 * ms, 0, 1000 * ms);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(watch.Tick(step.atMs * ms, step.received, step.heldBack, c.waiting),
                      step.verdict)
                << "step " << i << " at " << step.atMs << " ms";
            if (step.verdict == V::GiveUp)
                break;
        }
    }
}

// The host itself held (its process stopped 6.5 s; the bound 5 s, ticks a second apart): the
// first tick after the hold gives no verdict and leaves the held time out of the board's
// silence, so a board whose packets come in after the hold sends on, while one silent since
// counts the host's own time only and is given up a bound of it after its last data; one silent
// from before the hold, its bound past with the hold, at the tick after. A hold no longer than a
// tick is judged as any late tick.
TEST(NoDataWatch, AHeldHostIsNoSilenceOfTheBoard)
{
    using V = NoDataWatch::Verdict;
    constexpr std::int64_t ms = 1'000'000;
    struct Step
    {
        std::int64_t atMs;
        std::uint64_t received;
        std::int64_t heldMs; // of the host since the last tick
        V verdict;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"packets queued through the hold come in after it",
         {{1000, 1, 0, V::None},
          {2000, 2, 0, V::None},
          {9500, 2, 6500, V::None},
          {10500, 3, 0, V::None},
          {11500, 4, 0, V::None}}},
        {"silent since the hold",
         {{1000, 1, 0, V::None},
          {2000, 2, 0, V::None},
          {9500, 2, 6500, V::None},
          {10500, 2, 0, V::None},
          {13499, 2, 0, V::None},
          {13500, 2, 0, V::GiveUp}}},
        {"silent from before the hold",
         {{1000, 1, 0, V::None},
          {2000, 1, 0, V::None},
          {5000, 1, 0, V::None},
          {12000, 1, 6500, V::None},
          {13000, 1, 0, V::GiveUp}}},
        {"silent from the start through the hold",
         {{1000, 0, 0, V::None},
          {8500, 0, 6500, V::None},
          {11499, 0, 0, V::None},
          {11500, 0, 0, V::GiveUp}}},
        {"held for a tick",
         {{1000, 1, 0, V::None}, {2000, 2, 0, V::None}, {7000, 2, 1000, V::GiveUp}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoDataWatch watch;
        watch.Start(5000 * ms, 0, 1000 * ms);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(watch.Tick(step.atMs * ms, step.received, false, false, step.heldMs * ms),
                      step.verdict)
                << "step " << i << " at " << step.atMs << " ms";
        }
        EXPECT_EQ(watch.Running(), c.steps.back().verdict != V::GiveUp);
    }
}

TEST(BoardModuleTexts, AlertLines)
{
    AlertSignalEvent e;
    e.Timestamp = 1234;
    e.Data = 6;
    EXPECT_EQ(Tarvo_Sorva_Drc::AlertText(TarvoAlertSystem::Trigger, e),
              "Trigger 0x6 Type: Output  after 1234 master clocks");
    e.Data = 1;
    EXPECT_EQ(Tarvo_Sorva_Drc::AlertText(TarvoAlertSystem::InputOverrange, e),
              "Input overrange 0x 1 after 1234 master clocks");
    e.Data = 0xA1E7;
    EXPECT_EQ(Tarvo_Sorva_Drc::AlertText(TarvoAlertSystem::SoftwareAlert, e),
              "Software alert 0xa1e7 after 1234 master clocks");
    EXPECT_EQ(Tarvo_Sorva_Drc::AlertText(TarvoAlertSystem::TemperatureWarning, e),
              "Temp warning alert 0xa1e7 after 1234 master clocks");
}

TEST(BoardModuleTexts, NamesAndNumbers)
{
    EXPECT_EQ(Tarvo_Sorva_Drc::BoardTypeTextOf(3, 1), "Tarvo-Sorva.RevB.LX240T");
    EXPECT_EQ(Tarvo_Sorva_Drc::BoardTypeTextOf(5, 2), "Tarvo-Cedar.RevC.SX315T");
    EXPECT_EQ(Tarvo_Sorva_Drc::BoardNameOf(9), "Unknown");
    EXPECT_EQ(Tarvo_Sorva_Drc::ChipNameOf(0), "LX5550T");
    EXPECT_EQ(Tarvo_Sorva_Drc::BoardTypeTextOf(3, 0), "Tarvo-Sorva.RevA.LX550T");
    EXPECT_EQ(Tarvo_Sorva_Drc::FamilyNameOf(3), "K7");
    EXPECT_EQ(Tarvo_Sorva_Drc::PllFrequencyText(1.8e9), "Actual PLL Frequency: 1.8e+09");
    EXPECT_EQ(Tarvo_Sorva_Drc::PllFrequencyText(250e6), "Actual PLL Frequency: 250000000");
    const std::pair<int, int> sizes[] = {{0, 4},       {7, 4},       {10, 8},
                                         {32, 32},     {33, 32},     {-5, 4},
                                         {4095, 4092}, {4096, 4092}, {100000, 4092}};
    for (const auto& [requested, megabytes] : sizes)
        EXPECT_EQ(Tarvo_Sorva_Drc::BusMasterMegabytes(requested), megabytes) << requested;
}

} // namespace

TEST(ProviderTags, EveryFftCoreSendsSpectraAndAuxiliaryRecords)
{
    struct Case
    {
        std::uint32_t tag;
        unsigned cores;
        int kind;
    };
    for (const Case& c : {Case{0x10, 2, -1}, Case{0x40, 0, 0}, Case{0x41, 0, 1}, Case{0x42, 0, -1},
                          Case{0x42, 2, 0}, Case{0x43, 2, 1}, Case{0x44, 2, -1}, Case{0x47, 4, 1},
                          Case{0x3F, 4, -1}})
        EXPECT_EQ(Corvane::Drc_Provider::SpectrumKind(c.tag, c.cores), c.kind)
            << std::hex << c.tag << " " << c.cores;
}

// The plain AD9516 and the -0 part.
class ClockPartRig : public ProviderRig, public ::testing::WithParamInterface<const char*>
{
protected:
    ClockPartRig()
        : ProviderRig(*GetParam() ? std::vector<std::string>{GetParam()}
                                  : std::vector<std::string>{})
    {
    }
};

// Whatever rate is asked, the clock runs in the mode of the rate it makes: on both edges of a
// chip clock of half that rate, with 16-sample frame units, exactly when the rate made is above
// 1800 MHz; closely around 1800 MHz, and across the board's range.
TEST_P(ClockPartRig, EveryAskedRateRunsInTheModeOfTheRateMade)
{
    provider->Open();
    const auto* chip = sim->Find<Sim::BoardAd9516Model>();
    ASSERT_NE(chip, nullptr);
    int wrong = 0;
    for (double asked = 1.0; asked <= 3600.0; asked += asked > 1750 && asked < 1850 ? 0.25 : 7.3) {
        settings.SampleRate = static_cast<float>(asked);
        provider->SorvaModule().SetUpClocks();
        const double made = provider->Module().ClockRate();
        const bool bothEdges = made > 1.8e9;
        const unsigned unit = provider->Module().FrameUnit();
        if ((unit != (bothEdges ? 16u : 8u) || made != chip->SampleClock() * (bothEdges ? 2 : 1)) &&
            wrong++ < 10)
            ADD_FAILURE() << "asked " << asked << " MHz: made " << made << " Hz, unit " << unit
                          << ", chip clock " << chip->SampleClock() << " Hz";
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, ClockPartRig, ::testing::Values("", "pll0"));
