#include "engine/LumoDspManager.h"
#include "board/stream/PacketizerLayout.h"
#include "engine/GiveUpBounds.h"
#include "tests/engine/RecordingWindow.h"

#include "console/FiclIo.h"
#include "device/OsDevice.h"
#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannelMath.h"
#include "dsp/ThresholdFile.h"
#include "settings/MappedDataSet.h"
#include "settings/Sample.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/PacketEngineModel.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/FrontEndModel.h"
#include "sim/board/IdentityModel.h"
#include "sim/board/PacketizerModel.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"
#include "tests/common/DataFileCheck.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/common/EventPump.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/HandTicks.h"
#include "tests/common/ProcessHold.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/VitaFileCheck.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <thread>

namespace {

using namespace Corvane;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;

using Window = TestSupport::RecordingWindow;

// `boards` simulated Tarvo-Sorva boards, settings in a scratch folder, waits on a manual clock.
class EngineRig : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    ManualTimeSource clock;
    ScopedTimeSource useClock{clock};
    const std::int64_t clockStart = clock.Peek();
    Sim::DmaMemory dma;
    std::vector<std::unique_ptr<Sim::SimulatedBoard>> sims;
    Window window;
    static constexpr std::uint64_t PacketBytes = (1024 + 4) * 4;

    // The providers' wall clock follows the test clock, so a start's whole second comes at once.
    std::int64_t WallMs() const
    {
        return 1'700'000'000'250 + (clock.Peek() - clockStart) / 1'000'000;
    }
    void Boards(int count)
    {
        for (int i = 0; i < count; ++i)
            sims.push_back(Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, i, {}));
        for (auto& sim : sims)
            sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    }
    // The next Tarvo-Sorva board, with the options named ("clkin=200" with its value), paced.
    void Board(const std::vector<std::string>& options)
    {
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        std::vector<Sim::ChosenOption> chosen;
        for (const auto& option : options)
            chosen.push_back(kind.Choose(option));
        sims.push_back(Sim::BuildChosenBoard(kind, dma, sims.size(), chosen));
    }
    void ManagerFile(const std::string& text)
    {
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream(scratch / "config/lumo/Settings_Manager.ini") << text;
    }
    std::string Descriptor() const
    {
        std::ifstream in(scratch / "Data0.tvx");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Index of the first message holding `text`, or the message count.
    std::size_t MessageAt(const std::string& text) const
    {
        std::size_t i = 0;
        while (i < window.messages.size() && window.messages[i].find(text) == std::string::npos)
            ++i;
        return i;
    }
    std::unique_ptr<LumoDspManager> Engine()
    {
        auto engine = std::make_unique<LumoDspManager>(&window, &window);
        engine->Init();
        for (unsigned i = 0; i < engine->ProviderCount(); ++i)
            engine->Provider(i)->SetWallClock([this] { return WallMs(); });
        Settle(*engine);
        return engine;
    }
    // The rig's settings, again after Configure has loaded "Settings.ini".
    void Settle(LumoDspManager& engine)
    {
        engine.ProviderSettings().DestinationDirectory = scratch.Path();
        engine.ProviderSettings().PlotEnable = false;
        engine.ProviderSettings().SampleRate = 250.0f;
        engine.ProviderSettings().PacketSize = 1024;
    }
    void Configure(LumoDspManager& engine)
    {
        engine.Configure();
        Settle(engine);
    }
    // Configured, stopped by hand and logging no spectra.
    void ConfigureStoppedByHand(LumoDspManager& engine)
    {
        Configure(engine);
        engine.ProviderSettings().AutoStop = false;
        engine.ProviderSettings().EnableFFTLogging = false;
    }
    // Board 1 sends its DDC channels 4-7 with the filter `file`; board 0 its raw samples.
    static void BoardOneSendsItsUpperChannels(LumoDspManager& engine, const std::string& file)
    {
        auto& ddc = engine.DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().File = file;
            channel.DdcInfo().Enable = channel.BoardIndex() == 1 && channel.CoreIndex() >= 4;
        }
    }
    void Pump(const std::function<bool()>& done)
    {
        ASSERT_TRUE(TestSupport::PumpUntil(done, TestSupport::MustComeWithin));
    }
    // The boards' clock was moved on to `at`: wakes every board's packet engines and runs the
    // events until each board's firmware has sent what fell due by then and `taken` holds (what
    // it sent has come), or `over` holds; however late a loaded machine runs the boards' threads,
    // what the test judges next has all the board owes by `at`.
    void CatchUp(
        std::int64_t at, const std::function<bool()>& taken,
        const std::function<bool()>& over = [] { return false; })
    {
        for (auto& sim : sims) {
            sim->Find<Sim::PacketizerModel>()->Wake();
            if (auto* dsp = sim->Find<Sim::DspFirmwareModel>())
                dsp->Wake();
        }
        // The marks first: what a board sent by `at` is counted once it has looked at `at`.
        Pump([&] {
            if (over())
                return true;
            for (auto& sim : sims)
                if (auto* dsp = sim->Find<Sim::DspFirmwareModel>(); dsp && dsp->SentUpTo() < at)
                    return false;
            return taken();
        });
    }
    // A board on the test's clock whose DDC core 0 alone sends frames of `frame` samples after
    // `delay`, at 25 MHz and the decimation of `filter`, with no FFT; opened and configured. No
    // status tick: the host's time is the board's, and only the test moves it.
    std::unique_ptr<LumoDspManager> HostArmedFramedBoard(const std::string& filter,
                                                         std::uint32_t frame, std::uint32_t delay)
    {
        Board({"nofft"});
        sims[0]->Find<Sim::PacketizerModel>()->SetClock([this] { return clock.Peek(); });
        sims[0]->Find<Sim::DspFirmwareModel>()->SetClock([this] { return clock.Peek(); });
        auto engine = Engine();
        engine->Provider(0)->StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        engine->ProviderSettings().SampleRate = 25.0f;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().Enable = channel.CoreIndex() == 0;
            channel.DdcInfo().File = filter;
        }
        ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, frame, delay, false, false});
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        framedSentBefore = 0;
        return engine;
    }
    // Moves the test's clock, and board 0's packet engines with it, on by `ns`: every packet
    // board 0 sent by then reaches the host (`taken` counts those of the run), or `over` holds.
    // Past `due` a frame's packet is owed: `taken` grows.
    void StepFramedClock(
        std::int64_t ns, std::int64_t due, const std::uint64_t& taken,
        const std::function<bool()>& over = [] { return false; })
    {
        clock.Advance(ns);
        const bool owed = clock.Peek() > due;
        const std::uint64_t before = taken;
        const auto& dsp = *sims[0]->Find<Sim::DspFirmwareModel>();
        CatchUp(
            clock.Peek(),
            [&] {
                return taken == dsp.DdcPacketsSent(0) - framedSentBefore &&
                       (!owed || taken > before);
            },
            over);
    }
    // Streams board 0 of HostArmedFramedBoard, each frame re-armed by the host as its packet
    // comes: after packet n (1 on) the host holds the board's clock on by holds[n] seconds first.
    // Steps the clock by `stepSeconds` until `over` holds; each frame and its delay take `cycle`
    // seconds. The host goes on re-arming until onPacket is reset.
    void StreamHostArmed(LumoDspManager& engine, const std::map<std::uint64_t, double>& holds,
                         double cycle, double stepSeconds, const std::function<bool()>& over)
    {
        // A frame falls due on the board's clock its delay and its samples after its arm: the
        // steps never move that clock past it (and a microsecond) before the host has taken its
        // packet.
        const auto cycleNs = static_cast<std::int64_t>(1e9 * cycle) + 1'000;
        armDue = std::numeric_limits<std::int64_t>::max();
        armsTaken = 0;
        window.onPacket = [this, &engine, holds, cycleNs](int board, Buffer&) {
            ++armsTaken;
            if (const auto hold = holds.find(armsTaken); hold != holds.end())
                clock.Advance(std::llround(hold->second * 1e9));
            engine.RearmFrames(static_cast<unsigned>(board));
            armDue = clock.Peek() + cycleNs;
        };
        framedSentBefore = sims[0]->Find<Sim::DspFirmwareModel>()->DdcPacketsSent(0);
        engine.StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        armDue = clock.Peek() + cycleNs;
        for (int n = 0; !over() && n < 20'000; ++n)
            StepFramedClock(std::llround(stepSeconds * 1e9), armDue, armsTaken, over);
    }
    std::int64_t armDue = 0;     // StreamHostArmed: when the next frame's packet is owed
    std::uint64_t armsTaken = 0; // its packets taken
    // Board 0's framed packets sent before the run StepFramedClock steps.
    std::uint64_t framedSentBefore = 0;
    // "<number> s" or "<number> ms" after `key` in `line`, in seconds.
    static double SecondsAfter(const std::string& line, const std::string& key)
    {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no \"" << key << "\" in " << line;
            return 0.0;
        }
        std::size_t end = 0;
        const double value = std::stod(line.substr(at + key.size()), &end);
        return line.compare(at + key.size() + end, 3, " ms") == 0 ? value / 1e3 : value;
    }
    // Streams until the writer, held by `release` from the start, holds the stream back with a
    // queue of 16 packets; the packets taken.
    std::uint64_t StreamIntoAHeldWriter(LumoDspManager& engine, std::promise<void>& release)
    {
        Drc_Provider& provider = *engine.Provider(0);
        provider.Logging().Writer().SetLimit(16 * PacketBytes);
        // Held before the start: a first hand-off may bring as many packets as the limit.
        provider.Logging().Writer().After([held = release.get_future().share()] { held.wait(); });
        engine.StartStream();
        Pump([&] {
            return window.Has("[0]-> Logging cannot keep up") &&
                   provider.Stream().ParkedReceiveCredits() > 0;
        });
        return provider.SampleWordCount / 1024;
    }
    // "Settings_Manager.ini" with one entry per flag: target i, enabled by flag i.
    void TargetsFile(const std::vector<int>& targets, const std::vector<int>& enabled)
    {
        std::string text = "DRC_Count=" + std::to_string(targets.size()) + "\n[DRC_Targets]\n";
        text += "ArraySize=" + std::to_string(targets.size()) + "\n";
        for (std::size_t i = 0; i < targets.size(); ++i)
            text += "Target" + std::to_string(i) + "=" + std::to_string(targets[i]) + "\n";
        text += "[DRC_Targets_Enabled]\nArraySize=" + std::to_string(enabled.size()) + "\n";
        for (std::size_t i = 0; i < enabled.size(); ++i)
            text += "Target_Enabled" + std::to_string(i) + "=" + std::to_string(enabled[i]) + "\n";
        ManagerFile(text);
    }
    // What the window's Start sets: the count of `seconds`, which each board counts anew at
    // its start.
    void Limit(LumoDspManager& engine, float seconds)
    {
        auto& settings = engine.ProviderSettings();
        settings.ExpectedDataAmount = engine.ExpectedDataCount(seconds);
        settings.ExpectedDataSeconds = seconds;
    }
    // Every board sends its DDC channel 0 alone, decimating by `decimation`.
    void DdcZeroOnly(LumoDspManager& engine, unsigned decimation)
    {
        const std::string filter = scratch / ("by" + std::to_string(decimation) + ".ini");
        std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
        auto& ddc = engine.DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().Enable = channel.CoreIndex() == 0;
            channel.DdcInfo().File = filter;
        }
    }
    std::string DataFile(unsigned board) const
    {
        return scratch / ("Data" + std::to_string(board) + ".bin");
    }
    std::size_t Count(const std::string& text) const
    {
        return static_cast<std::size_t>(
            std::count_if(window.messages.begin(), window.messages.end(),
                          [&](const std::string& m) { return m.find(text) != std::string::npos; }));
    }
    // The spectra of a spectrum file (its peak records aside), their data words and their bins.
    struct SpectraInFile
    {
        std::uint64_t spectra = 0;
        std::uint64_t words = 0;
        std::uint64_t bins = 0;
    };
    static SpectraInFile SpectraIn(const std::string& path)
    {
        using S = DspLayout::Spectral;
        using H = OvraHeaderLayout;
        SpectraInFile in;
        for (const auto& packet : TestSupport::FilePackets(path)) {
            const std::uint32_t tag = H::Id.Get(packet[H::SizeWord]);
            EXPECT_GE(tag, S::SpectrumTag(0)) << path;
            if (tag < S::SpectrumTag(0) || (tag - S::SpectrumTag(0)) % 2 != 0)
                continue;
            const std::uint64_t words = packet.size() - H::HeaderWords;
            ++in.spectra;
            in.words += words;
            in.bins += words - std::min<std::uint64_t>(words, S::SpectrumHeaderWords);
        }
        return in;
    }
};

TEST_F(EngineRig, InitFindsTheBoardsAndDisablesThoseBeyondTheLists)
{
    Boards(2);
    ManagerFile("DRC_Count=1\n[DRC_Targets]\nArraySize=1\nTarget0=0\n[DRC_Targets_Enabled]\n"
                "ArraySize=1\nTarget_Enabled0=1\n");
    auto engine = Engine();
    auto& settings = engine->ManagerSettings();
    EXPECT_EQ(settings.DRC_Count, 2u);
    // The new entry names the board found: a second target 0 would open board 0 twice.
    EXPECT_EQ(settings.DRC_Targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(settings.DRC_Targets_Enabled, (std::vector<int>{1, 0}));
    ASSERT_EQ(engine->ProviderCount(), 2u);
    EXPECT_FALSE(engine->Provider(1)->Enabled());
    EXPECT_EQ(engine->Provider(1)->Target(), 1);
    std::vector<std::string> names;
    engine->FiclSystemNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Module[0]", "Module[1]"}));
    engine->ModuleNames(names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"Module:0", "Module:1"}));
    engine->ModuleNames(names, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Module:0"}));
    EXPECT_EQ(engine->ProviderSettings().SampleRate, 250.0f);

    engine->Open();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("[0]-> Stream Connected..."); }));
    EXPECT_TRUE(engine->IsBoardOpen(0));
    EXPECT_FALSE(engine->IsBoardOpen(1));
    EXPECT_EQ(engine->BoardTypeText(1), "N/A");
    EXPECT_EQ(engine->BoardTypeText(7), "N/A");
    EXPECT_NE(engine->BoardTypeText(0), "N/A");
    const std::pair<std::string, std::string> none{"N/A", "N/A"};
    EXPECT_EQ(engine->ProjectInfo(0),
              std::make_pair(std::string("01_002_003"), std::string("v4.1.0.0")));
    EXPECT_EQ(engine->ProjectInfo(1), none);
    EXPECT_EQ(engine->ProjectInfo(7), none);
    EXPECT_FALSE(window.Has("[1]->"));
    engine->Close();
    EXPECT_EQ(engine->ProjectInfo(0), none);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
}

TEST_F(EngineRig, NoBoardRunsTheHooksOnly)
{
    auto engine = Engine();
    EXPECT_EQ(engine->ManagerSettings().DRC_Count, 0u);
    engine->Open();
    engine->StartStream();
    engine->StopStream();
    engine->Close();
    EXPECT_EQ(window.calls.size(), 8u);
    EXPECT_EQ(window.messages,
              (std::vector<std::string>{"Open: no board was found; nothing to open",
                                        "Start: no board was found; nothing to start"}));
}

// An Open with no module ticked opens nothing and says so once; ticked, the module opens.
TEST_F(EngineRig, OpenWithNoModuleTickedSaysSo)
{
    Boards(2);
    TargetsFile({0, 1}, {0, 0});
    auto engine = Engine();
    engine->Open();
    EXPECT_EQ(Count("Open: no module is ticked; nothing to open"), 1u);
    EXPECT_FALSE(engine->IsBoardOpen(0));
    EXPECT_FALSE(engine->IsBoardOpen(1));
    engine->ManagerSettings().DRC_Targets_Enabled = {0, 1};
    engine->Open();
    EXPECT_EQ(Count("nothing to open"), 1u);
    EXPECT_TRUE(engine->IsBoardOpen(1));
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

TEST_F(EngineRig, OtherClockModuleNamesGiveTheMelkWrapper)
{
    ManagerFile("Clock_Module_Enabled=1\nClock_Module_Type=Harlo\n");
    // The Melk wrapper keeps its settings file in the working folder.
    TestSupport::WorkingFolder here(scratch.Path());
    auto engine = Engine();
    ASSERT_EQ(engine->Clocks().Count(), 1u);
}

TEST_F(EngineRig, ConsolesReachTheirBoards)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    window.output.clear();
    engine->LogicRead(0, "0");
    engine->LogicRead(5, "0"); // no such console
    ASSERT_FALSE(window.output.empty());
    EXPECT_NE(window.output.front().find("l@ x."), std::string::npos) << window.output.front();
    engine->Close();
}

// Close while streaming, right after a stop and right after the automatic stop: the stop
// finishes (its descriptor from the open board, its messages) before the board closes;
// destruction after that writes both settings files.
TEST_F(EngineRig, CloseFinishesAStopBeforeTheBoardCloses)
{
    struct Case
    {
        const char* name;
        std::function<void(LumoDspManager&)> beforeClose;
    };
    const Case cases[] = {
        {"streaming", [](LumoDspManager&) {}},
        {"right after stop", [](LumoDspManager& e) { e.StopStream(); }},
        {"right after the automatic stop",
         [](LumoDspManager& e) {
             e.Provider(0)->DataLimit = e.Provider(0)->SampleWordCount + 1;
             ASSERT_TRUE(TestSupport::PumpUntil([&] { return e.Provider(0)->Stopped(); }));
         }},
    };
    Boards(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        std::filesystem::remove(scratch / "Data0.tvx");
        auto engine = Engine();
        engine->Open();
        engine->StartStream();
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return engine->Provider(0)->SampleWordCount > 10000; }));
        c.beforeClose(*engine);
        engine->Close();
        ASSERT_TRUE(
            TestSupport::PumpUntil([&] { return engine->State() == AcquisitionState::Closed; }));
        const std::size_t stopped = MessageAt("[0]-> Analog I/O Stopped");
        EXPECT_LT(stopped, MessageAt("[0]-> Stream Disconnected...")) << stopped;
        EXPECT_NE(Descriptor().find("Seam Size=4096"), std::string::npos) << Descriptor();
        engine.reset();
        EXPECT_TRUE(std::filesystem::exists(scratch / "config/lumo/Settings.ini"));
        EXPECT_TRUE(std::filesystem::exists(scratch / "config/lumo/Settings_Manager.ini"));
    }
}

// A run of `seconds` counts what the board sends: with no DDC channel on (the default), the raw
// samples of its two inputs. A duration or a rate their rules refuse is refused with a line
// naming it, and its default counts; only a duration of 0 means no limit.
TEST_F(EngineRig, ExpectedDataCountCountsWhatTheBoardSends)
{
    struct Case
    {
        float seconds;
        bool bypass;
        bool channel0; // DDC channel 0 on
        std::uint64_t samples;
        const char* line;
        float rate = 250.0f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint64_t perSecond = 2 * 250'000'000ull; // two inputs at 250 MHz
    const Case cases[] = {
        {0.5f, false, false, perSecond / 2, nullptr},
        {0.5f, true, false, perSecond / 2, nullptr},
        {0.5f, true, true, perSecond / 4, nullptr}, // the one channel at the sample rate
        {0.0f, false, false, 0, nullptr},
        {1e-12f, false, false, 1, nullptr}, // less than a sample: still a limit
        {-1.0f, false, false, perSecond, "SamplingDuration -1 is out of range; using 1"},
        {nan, false, false, perSecond, "SamplingDuration nan is not a number; using 1"},
        {inf, true, true, perSecond / 2, "SamplingDuration inf is not a number; using 1"},
        {1e12f, false, false, perSecond, "SamplingDuration 1e+12 is out of range; using 1"},
        // The rate is what is wrong, not the duration.
        {0.5f, false, false, 2 * 900'000'000ull,
         "SampleRate 1e+20 is above the limit of 3600; using 1800", 1e20f},
    };
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        window.messages.clear();
        engine->ProviderSettings().SampleRate = c.rate;
        engine->DdcChannels().SetBypassDdc(c.bypass ? 1 : 0);
        engine->DdcChannels().Wrapper(0).DdcInfo().Enable = c.channel0;
        EXPECT_EQ(engine->ExpectedDataCount(c.seconds), c.samples);
        const std::vector<std::string> lines =
            c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(window.messages, lines);
    }
    engine->Close();
}

// A filter file's refused factor reaches the window's message log, once for as long as the file
// stays as it is; a threshold file's problem likewise.
TEST_F(EngineRig, DspFileProblemsReachTheMessageLogOnce)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    const auto said = [&](const std::string& text) {
        return std::count_if(window.messages.begin(), window.messages.end(),
                             [&](const std::string& m) { return m.find(text) != m.npos; });
    };
    const std::string filter = scratch / "filter.ini";
    auto& channel = engine->DdcChannels().Wrapper(0);
    channel.DdcInfo().File = filter;
    channel.DdcInfo().Enable = true;
    for (const char* factor : {"nan", "0.5"}) {
        SCOPED_TRACE(factor);
        std::ofstream(filter, std::ios::trunc) << "DecimationFactor=" << factor << "\n";
        window.messages.clear();
        for (int run = 0; run < 3; ++run)
            (void)engine->ExpectedDataCount(1.0f);
        EXPECT_EQ(said("DDC[0][0]: " + filter + ": DecimationFactor=" + factor), 1);
        EXPECT_EQ(channel.DecimationFactor(), 1.0f);
    }

    auto& fft = engine->FftChannels();
    ASSERT_GT(fft.Count(), 0);
    fft.Channel(0).Settings().ThresholdFile = scratch / "missing.ini";
    window.messages.clear();
    fft.ApplyAll();
    fft.ApplyAll();
    EXPECT_EQ(said("FFT [0][0]: " + scratch / "missing.ini" + ": file not found"), 1);
    engine->Close();
}

// A start says, once for each FFT channel of each starting board whose source runs faster than
// the FFT takes, why it sends no spectra: at the rate of that board's own clock, a DDC source at
// its channel's output rate, with advice that fits: a filter file for a channel without one, a
// filter that decimates enough for one whose filter decimates too little.
TEST_F(EngineRig, ACoreWithoutInputIsSaidOnceForItsBoardAtItsRate)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::string>> options; // of each board
        float rate;                                    // MHz asked
        int decimation;                                // of each DDC channel's filter; 0: none
        std::vector<std::string> lines;
    };
    const std::string filterFile = "give DDC[0] a filter file or choose another source";
    const Case cases[] = {
        {"two boards without filters",
         {{}, {}},
         1800.0f,
         0,
         {"FFT [0][0] sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT "
          "takes; " +
              filterFile,
          "FFT [1][0] sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT "
          "takes; " +
              filterFile}},
        {"boards whose clocks make unlike rates",
         {{"pll0"}, {}},
         2000.0f,
         0,
         {"FFT [0][0] sends no spectra: its source DDC[0] runs at 1966.67 MHz, faster than the "
          "FFT takes; " +
              filterFile,
          "FFT [1][0] sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT "
          "takes; " +
              filterFile}},
        {"a filter that decimates too little",
         {{}},
         3600.0f,
         2,
         {"FFT [0][0] sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT "
          "takes; give DDC[0] a filter that decimates by at least 4 or choose another source"}},
    };
    const std::string filter = scratch / "filter.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boards = static_cast<unsigned>(c.options.size());
        sims.clear();
        std::vector<int> targets;
        for (unsigned b = 0; b < boards; ++b)
            targets.push_back(static_cast<int>(b));
        TargetsFile(targets, std::vector<int>(boards, 1));
        for (const auto& options : c.options)
            Board(options);
        std::ofstream(filter, std::ios::trunc) << "DecimationFactor=" << c.decimation << "\n";
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        engine->ProviderSettings().SampleRate = c.rate;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().File = c.decimation > 0 ? filter : std::string();
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == boards; });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == boards; });
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        std::string log;
        for (const auto& m : window.messages)
            log += m + "\n";
        EXPECT_EQ(Count("sends no spectra"), c.lines.size()) << log;
        for (const auto& line : c.lines)
            EXPECT_EQ(Count(line), 1u) << line << "\n" << log;
    }
}

// With the default settings a run logs the data of its duration and stops by itself.
TEST_F(EngineRig, DefaultRunStopsAfterItsDuration)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    Limit(*engine, 0.001f); // 500000 samples
    engine->StartStream();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Analog I/O Stopped"); }));
    EXPECT_TRUE(window.Has("[0]-> Stream Mode Stopped automatically"));
    // 250000 words in packets of 1024, the last one whole.
    EXPECT_EQ(std::filesystem::file_size(scratch / "Data0.bin"), 245u * (1024 + 4) * 4);
    engine->Close();
}

// Each start writes the board's achieved clock rate in Hz to the DSP common module, up to the
// board's 3.6 GHz.
TEST_F(EngineRig, StartWritesTheClockRateToTheDspCommonModule)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    auto& module = engine->Provider(0)->SorvaModule();
    for (const float mhz : {250.0f, 3600.0f}) {
        SCOPED_TRACE(mhz);
        window.messages.clear();
        engine->ProviderSettings().SampleRate = mhz;
        engine->StartStream();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Stream Mode started"); }));
        EXPECT_EQ(module.ClockRate(), mhz * 1e6);
        EXPECT_EQ(module.DspModuleSet().common.ClockRate(), static_cast<std::uint32_t>(mhz * 1e6));
        engine->StopStream();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Analog I/O Stopped"); }));
    }
    engine->Close();
}

// The descriptor of a run with DDC channels 0 and 4 (two channelizer groups of four) on: the
// channel count, device count, significant bits and polarity follow the board's DDC module.
// Without a DDC channel the board sends its two inputs' samples.
// The descriptor's bits and limits are those of the samples its file's words carry: raw ADC
// samples and a bypassed DDC channel's real ones in the ADC's bits (12, or 8 where the logic's
// revision says so, whose 16-bit halves the bits say as 16 for a reader to take them whole), a
// DDC channel's I/Q parts in the DDC module's sample width. A bypassed file's words hold the
// input's tones (70 MHz at half scale) in those bits.
TEST_F(EngineRig, DescriptorTakesTheDdcValuesFromTheBoard)
{
    using L = Corvane::DspLayout;
    using D = L::Ddc;
    struct Case
    {
        const char* name;
        std::uint32_t config;
        std::vector<int> enabled; // DDC channels
        std::vector<std::string> lines;
        bool bypass = false;
        std::uint32_t revision = Sim::IdentityModel::Identity{}.revision;
    };
    const Case cases[] = {
        // Two streams of two groups, each stream's I and Q.
        {"16-bit samples",
         L::SampleWidthCode.Put(0),
         {0, 4},
         {"Number of Channels=4", "Number of Devices=2", "Significant Bits=16", "Data Polarity=1",
          "Dc Offset=0", "Lower Limit=-32768", "Upper Limit=32768"}},
        {"8-bit samples, bits 4 and 7",
         L::SampleWidthCode.Put(1) | (1u << L::ConfigBit4) | (1u << L::ConfigBit7),
         {0, 4},
         {"Number of Channels=4", "Number of Devices=1", "Significant Bits=8", "Data Polarity=0",
          "Dc Offset=-750", "Lower Limit=-128", "Upper Limit=128"}},
        {"raw samples, bit 7",
         L::SampleWidthCode.Put(0) | (1u << L::ConfigBit7),
         {},
         {"Number of Channels=2", "Number of Devices=2", "Significant Bits=12", "Lower Limit=-2048",
          "Upper Limit=2048"}},
        {"bypassed",
         L::SampleWidthCode.Put(0),
         {0, 1, 2, 3},
         {"Number of Channels=4", "Number of Devices=4", "Significant Bits=12", "Lower Limit=-2048",
          "Upper Limit=2048"},
         true},
        // Its samples in 16-bit halves: read as such.
        {"bypassed, 8-bit DDC parts, an 8-bit ADC",
         L::SampleWidthCode.Put(1),
         {0},
         {"Number of Channels=1", "Number of Devices=1", "Significant Bits=16", "Lower Limit=-128",
          "Upper Limit=128"},
         true,
         0x0201},
    };
    Boards(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* firmware = sims[0]->Find<Sim::DspFirmwareModel>();
        auto profile = firmware->CurrentProfile();
        profile.ddcConfig = c.config;
        firmware->SetProfile(profile);
        Sim::IdentityModel::Identity identity;
        identity.revision = c.revision;
        sims[0]->Find<Sim::IdentityModel>()->SetIdentity(identity);
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        // The engine before saved its channels' enables.
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().Enable =
                std::find(c.enabled.begin(), c.enabled.end(), i) != c.enabled.end();
        ddc.SetBypassDdc(c.bypass ? 1 : 0);
        engine->StartStream();
        Pump([&] {
            return window.Has("Stream Mode started") && engine->Provider(0)->SampleWordCount > 0;
        });
        engine->StopStream();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Analog I/O Stopped"); }));
        const std::string descriptor = Descriptor();
        for (const auto& line : c.lines)
            EXPECT_NE(descriptor.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                              << descriptor;
        engine->Close();
        if (!c.bypass)
            continue;
        // Each word two real samples, one in each half, within the limits; the tones reach more
        // than a quarter of them.
        const int upper = TestSupport::DescriptorValue(descriptor, "Upper Limit");
        int peak = 0;
        for (const auto& packet : TestSupport::FilePackets(DataFile(0))) {
            const std::uint32_t* vita = packet.data() + OvraHeaderLayout::HeaderWords;
            const auto words = packet.size() - OvraHeaderLayout::HeaderWords;
            for (std::size_t at = 0; at + D::VitaHeaderWords < words;) {
                const std::uint32_t size = vita[at] & 0xFFFFu;
                ASSERT_GT(size, D::VitaHeaderWords + D::VitaTrailerWords);
                for (std::size_t w = at + D::VitaHeaderWords; w < at + size - D::VitaTrailerWords;
                     ++w) {
                    for (const std::uint32_t half : {vita[w] & 0xFFFFu, vita[w] >> 16}) {
                        const int sample = static_cast<std::int16_t>(half);
                        ASSERT_GE(sample, -upper) << "word " << w;
                        ASSERT_LT(sample, upper) << "word " << w;
                        peak = std::max(peak, std::abs(sample));
                    }
                }
                at += size;
            }
        }
        EXPECT_GT(peak, upper / 4);
    }
}

// Every kind of run writes each board's descriptor from what that board's data file holds, read
// back packet by packet against it (TestSupport::DescriptorMismatch: each packet's payload words
// are Leap, Seam Size in bytes, the largest power-of-two FFT a packet holds is FFT Points), and
// the channels and devices of the samples: the raw inputs' slots, or the DDC channels' streams of
// I/Q pairs in channelizer groups of four. Raw framed packets are each one frame of every input,
// of 8- and 16-sample units, or, of a frame longer than PacketSize, one of the packets of one size
// that cut it alike. Two boards unlike each other describe each its own packets. Records
// edited while a run streams change nothing of its descriptor: the board runs what it started
// with. The spectrum file holds whole spectra, each of the bins its header gives, and the count
// of bins received is theirs.
TEST_F(EngineRig, EveryKindOfRunDescribesItsFileAsItsPacketsAre)
{
    using L = Corvane::DspLayout;
    using S = L::Spectral;
    using TestSupport::DescriptorValue;
    enum class Kind { Raw, RawFramed, Ddc, FramedDdc, Spectra };
    // A raw framed run: the first board's frame unit, FrameSize and PacketSize asked, and the
    // words of every packet of each board, which frames in its own units.
    struct RawFrame
    {
        unsigned unit = 0;
        int size = 1000;
        int packet = 1024;
        std::vector<int> leaps = {};
    };
    struct Case
    {
        const char* name;
        std::vector<Kind> boards;
        std::vector<std::vector<std::string>> options = {}; // of each board; none by default
        float rate = 25.0f;                                 // MHz
        RawFrame frame = {};
        // Edits of the records once every board has sent, as the window's cells and lists make
        // them: the board follows them at its next start.
        std::function<void(LumoDspManager&)> midRun = {};
    };
    const auto enableChannel0 = [](LumoDspManager& e) {
        e.DdcChannels().Wrapper(0).DdcInfo().Enable = true;
    };
    const auto disableAll = [](LumoDspManager& e) {
        for (int i = 0; i < e.DdcChannels().Count(); ++i)
            e.DdcChannels().Wrapper(i).DdcInfo().Enable = false;
    };
    const auto unframe = [](LumoDspManager& e) {
        e.DdcChannels().SetBoardFrameMode(0, Lumo::DdcFrameMode{});
    };
    const std::vector<std::string> noDdc{"noddc"};
    const std::vector<std::string> pll0NoDdc{"pll0", "noddc"};
    const std::vector<Kind> rawFramed{Kind::RawFramed};
    const Case cases[] = {
        {"raw samples", {Kind::Raw}},
        {"DDC channels", {Kind::Ddc}},
        {"framed DDC", {Kind::FramedDdc}},
        {"raw samples and spectra", {Kind::Spectra}},
        {"raw framed, 8-sample units", rawFramed, {noDdc}, 1800.0f, {8, 1000, 1024, {1000}}},
        {"raw framed, 16-sample units", rawFramed, {pll0NoDdc}, 2000.0f, {16, 1000, 1024, {992}}},
        {"raw framed beside raw framed",
         {Kind::RawFramed, Kind::RawFramed},
         {pll0NoDdc, noDdc},
         2000.0f,
         {16, 1000, 1024, {992, 1000}}},
        {"raw framed, 3 packets and a bit", rawFramed, {noDdc}, 1800.0f, {8, 3000, 1024, {1000}}},
        {"raw framed, 2 packets a frame", rawFramed, {noDdc}, 1800.0f, {8, 2048, 1024, {1024}}},
        {"raw framed, 4 packets a frame", rawFramed, {pll0NoDdc}, 2000.0f, {16, 3008, 1024, {752}}},
        {"raw beside DDC", {Kind::Raw, Kind::Ddc}},
        {"framed DDC beside unframed DDC", {Kind::FramedDdc, Kind::Ddc}},
        {"raw, a channel switched on mid-run", {Kind::Raw}, {}, 25.0f, {}, enableChannel0},
        {"DDC, every channel switched off mid-run", {Kind::Ddc}, {}, 25.0f, {}, disableAll},
        {"framed DDC, unframed mid-run", {Kind::FramedDdc}, {}, 25.0f, {}, unframe},
    };
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=4\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boards = static_cast<unsigned>(c.boards.size());
        sims.clear();
        std::vector<int> targets;
        for (unsigned b = 0; b < boards; ++b)
            targets.push_back(static_cast<int>(b));
        TargetsFile(targets, std::vector<int>(boards, 1));
        for (unsigned b = 0; b < boards; ++b)
            Board(b < c.options.size() ? c.options[b] : std::vector<std::string>{});
        const auto isDdc = [&](unsigned b) {
            return c.boards[b] == Kind::Ddc || c.boards[b] == Kind::FramedDdc;
        };
        const bool framed = c.boards.front() == Kind::RawFramed;
        for (unsigned b = 0; b < boards; ++b)
            std::filesystem::remove(scratch / ("Data" + std::to_string(b) + ".tvx"));
        // A run without FFT logging leaves the last run's spectrum file alone.
        std::filesystem::remove(scratch / "share/lumo/FFTData0.bin");
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = c.rate;
        settings.AutoStop = false;
        settings.Framed = framed ? 1 : 0;
        settings.FrameSize = c.frame.size;
        settings.PacketSize = c.frame.packet;
        settings.EnableFFTLogging = c.boards.front() == Kind::Spectra;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const auto b = static_cast<unsigned>(channel.BoardIndex());
            channel.DdcInfo().File = filter;
            // Channelizer group 0 of each board.
            channel.DdcInfo().Enable = isDdc(b) && channel.CoreIndex() < 4;
        }
        for (unsigned b = 0; b < boards; ++b)
            // Framed: the board re-arms each frame after the last.
            ddc.SetBoardFrameMode(static_cast<int>(b),
                                  c.boards[b] == Kind::FramedDdc
                                      ? Lumo::DdcFrameMode{1, 4096, 8, false, 1}
                                      : Lumo::DdcFrameMode{});
        for (int i = 0; i < engine->FftChannels().Count(); ++i) {
            auto& fft = engine->FftChannels().Channel(i).Settings();
            fft.Enable = c.boards.front() == Kind::Spectra;
            fft.Fps = 500.0f;
        }
        engine->StartStream();
        const auto sent = [&](std::uint64_t words) {
            for (unsigned b = 0; b < boards; ++b) {
                const Drc_Provider& p = *engine->Provider(b);
                if (p.SampleWordCount < words ||
                    (c.boards[b] == Kind::Spectra && p.SpectrumFrames[0] < 3))
                    return false;
            }
            return true;
        };
        if (c.midRun) {
            Pump([&] { return sent(1); });
            c.midRun(*engine);
        }
        // Past a framed board's third frame of each channel (4 x 4096 sample words).
        Pump([&] { return sent(3 * 4 * 4096 + 1); });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == boards; });
        if (c.frame.unit != 0) {
            EXPECT_EQ(engine->Provider(0)->SorvaModule().FrameUnit(), c.frame.unit);
        }
        // Each board's FrameSize in its own whole units.
        std::vector<std::size_t> frameSizes;
        for (unsigned b = 0; b < boards; ++b) {
            const auto unit = static_cast<int>(engine->Provider(b)->SorvaModule().FrameUnit());
            frameSizes.push_back(static_cast<std::size_t>(c.frame.size / unit * unit));
        }
        const std::uint64_t bins = engine->Provider(0)->SpectrumBinCount;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        engine.reset();

        for (unsigned b = 0; b < boards; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            const std::string descriptor =
                TestSupport::FileText(scratch / ("Data" + std::to_string(b) + ".tvx"));
            EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(b)), "") << descriptor;
            const int leap = DescriptorValue(descriptor, "Leap");
            const int channels = DescriptorValue(descriptor, "Number of Channels");
            const int devices = DescriptorValue(descriptor, "Number of Devices");
            const auto packets = TestSupport::FilePackets(DataFile(b));
            ASSERT_FALSE(packets.empty());
            if (c.boards[b] == Kind::FramedDdc) {
                EXPECT_GE(packets.size(), 3u) << "the framed stream went past its first frame";
            }
            std::set<std::uint32_t> seen;    // raw: the channel enables; DDC: the stream ids
            std::vector<std::size_t> frames; // raw framed: the words of each frame
            for (std::size_t n = 0; n < packets.size(); ++n) {
                const auto& packet = packets[n];
                if (isDdc(b)) {
                    // Whole VITA packets: one, or a framed stream's frame of each channel.
                    const std::uint32_t* vita = packet.data() + OvraHeaderLayout::HeaderWords;
                    const auto words = packet.size() - OvraHeaderLayout::HeaderWords;
                    std::size_t at = 0;
                    while (at < words) {
                        const std::uint32_t size = vita[at] & 0xFFFFu;
                        ASSERT_GT(size, 1u) << n << " at " << at;
                        seen.insert(vita[at + 1]);
                        at += size;
                    }
                    EXPECT_EQ(at, words) << n;
                } else {
                    ASSERT_EQ(Sim::CheckBoardPacket(packet), "") << n;
                    const auto decoded = Sim::BoardPacket::Decode(packet);
                    seen.insert(decoded.channels);
                    if (decoded.frameStart || frames.empty())
                        frames.push_back(0);
                    frames.back() += packet.size() - OvraHeaderLayout::HeaderWords;
                }
            }
            // The comment names what the file holds: each DDC channel with its input, or the
            // raw inputs.
            const auto commentAt = descriptor.find("\nCommentLine0=");
            ASSERT_NE(commentAt, std::string::npos) << descriptor;
            const std::string comment = descriptor.substr(
                commentAt + 14, descriptor.find('\n', commentAt + 1) - commentAt - 14);
            if (isDdc(b)) {
                EXPECT_EQ(seen.size(), 4u);
                EXPECT_EQ(std::size_t(channels), 2 * seen.size()) << descriptor;
                EXPECT_EQ(std::size_t(devices) * 4, seen.size()) << descriptor;
                for (unsigned core = 0; core < 4; ++core)
                    EXPECT_NE(comment.find("DDC" + std::to_string(core) + "<= ADC"),
                              std::string::npos)
                        << comment;
            } else {
                ASSERT_EQ(seen.size(), 1u);
                const int inputs = std::popcount(*seen.begin());
                EXPECT_EQ(channels, inputs) << descriptor;
                EXPECT_EQ(devices, inputs) << descriptor;
                std::string named;
                for (unsigned input = 0; input < 32; ++input)
                    if ((*seen.begin() >> input) & 1u)
                        named += " ADC" + std::to_string(input) + ", ";
                EXPECT_EQ(comment, named) << descriptor;
                // A framed capture's packets: a frame of every input, 2 samples a word, or
                // a part of one; the file ends on a whole frame, wherever the stop came.
                if (framed) {
                    EXPECT_EQ(leap, c.frame.leaps.at(b)) << descriptor;
                    ASSERT_GE(frames.size(), 2u);
                    for (std::size_t f = 0; f < frames.size(); ++f)
                        EXPECT_EQ(frames[f], frameSizes[b] * std::size_t(inputs) / 2)
                            << "frame " << f;
                }
            }
        }

        const auto spectra = TestSupport::FilePackets(scratch / "share/lumo/FFTData0.bin");
        EXPECT_EQ(spectra.empty(), c.boards.front() != Kind::Spectra) << spectra.size();
        std::uint64_t spectrumBins = 0;
        for (std::size_t n = 0; n < spectra.size(); ++n) {
            const auto& packet = spectra[n];
            const std::uint32_t tag = OvraHeaderLayout::Id.Get(packet[0]);
            const std::uint32_t* payload = packet.data() + OvraHeaderLayout::HeaderWords;
            if (tag == S::SpectrumTag(0)) {
                ASSERT_EQ(packet.size(), OvraHeaderLayout::HeaderWords + S::SpectrumPayload) << n;
                EXPECT_EQ(payload[2], S::SpectrumPayload - S::SpectrumHeaderWords) << n;
                spectrumBins += payload[2];
            } else {
                ASSERT_EQ(tag, S::SpectrumTag(0) + 1) << n;
                ASSERT_EQ(packet.size(), OvraHeaderLayout::HeaderWords + S::AuxiliaryPayload) << n;
            }
        }
        // FFT Rx counts the bins of the spectra received.
        if (c.boards.front() == Kind::Spectra) {
            EXPECT_EQ(bins, spectrumBins);
        }
    }
}

// A stop that comes inside a frame, by Stop or by Close, leaves the file ending on the last
// whole frame, however long a frame is: raw frames of a few packets, of more than 64 packets
// (1031 packets of 8 words, 200 of 1000) and of more bytes than half the writer's queue (24
// packets of 0x60000 words, 37.7 MB), and a DDC channel's frames of 1,052,672 samples at
// decimation 16 (257 VITA packets, each a packet). Each run stops in the middle of its third
// frame: the file holds the first two, whole, and ends on a whole VITA packet. The samples the
// run kept (the status table's Rx) are those the file holds.
TEST_F(EngineRig, AStopInsideAFrameLeavesTheFileOnWholeFrames)
{
    using D = DspLayout::Ddc;
    struct Case
    {
        const char* name;
        bool close;              // by Close, else by Stop
        bool ddc;                // a framed DDC channel, else raw framed samples
        int frameSize;           // raw: FrameSize; DDC: the channel's frame in samples
        int packetSize;          // raw: PacketSize
        std::uint64_t packets;   // of a frame
        std::uint64_t words = 0; // raw: data words of a frame
    };
    const Case cases[] = {
        {"raw, 3 packets a frame, Stop", false, false, 3000, 1000, 3, 3000},
        {"raw, 3 packets a frame, Close", true, false, 3000, 1000, 3, 3000},
        {"raw, 1031 packets a frame, Stop", false, false, 8248, 1030, 1031, 8248},
        {"raw, 200 packets a frame, Close", true, false, 200000, 1000, 200, 200000},
        {"raw, 37.7 MB a frame, Stop", false, false, 24 * 0x60000, 0x60000, 24, 24 * 0x60000},
        {"DDC, 257 packets a frame, Stop", false, true, 1052672, 0, 257},
        {"DDC, 257 packets a frame, Close", true, true, 1052672, 0, 257},
    };
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by16) << "DecimationFactor=16\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        Board({c.ddc ? "fast" : "noddc"});
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.AutoStop = false;
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        if (c.ddc) {
            auto& ddc = engine->DdcChannels();
            for (int i = 0; i < ddc.Count(); ++i) {
                ddc.Wrapper(i).DdcInfo().File = by16;
                ddc.Wrapper(i).DdcInfo().Enable = ddc.Wrapper(i).CoreIndex() == 0;
            }
            // Re-armed by the board, frame after frame.
            ddc.SetBoardFrameMode(
                0, Lumo::DdcFrameMode{1, static_cast<std::uint32_t>(c.frameSize), 0, false, 1});
        } else {
            settings.SampleRate = 1800.0f;
            settings.Framed = 1;
            settings.FrameSize = c.frameSize;
            settings.PacketSize = c.packetSize;
        }
        // The stop comes half-way through the third frame's packets.
        const std::uint64_t stopAt = 2 * c.packets + c.packets / 2;
        std::uint64_t packets = 0;
        window.onPacket = [&](int, Buffer& packet) {
            if (Drc_Provider::SpectrumCore(packet) < 0 && ++packets == stopAt) {
                if (c.close)
                    engine->Close();
                else
                    engine->StopStream();
            }
        };
        engine->StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        EXPECT_EQ(packets, stopAt);
        const std::uint64_t kept = engine->Provider(0)->Kept.Count();
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        engine.reset();
        const auto file = TestSupport::FilePackets(DataFile(0));
        if (!c.ddc) {
            std::vector<std::uint64_t> words; // of each frame in the file
            for (const auto& packet : file) {
                if (Sim::BoardPacket::Decode(packet).frameStart || words.empty())
                    words.push_back(0);
                words.back() += packet.size() - OvraHeaderLayout::HeaderWords;
            }
            EXPECT_EQ(words, std::vector<std::uint64_t>(2, c.words));
            EXPECT_EQ(kept, 2 * 2 * c.words) << "two samples a word";
            continue;
        }
        std::uint64_t samples = 0;
        for (std::size_t n = 0; n < file.size(); ++n) {
            const std::uint32_t* vita = file[n].data() + OvraHeaderLayout::HeaderWords;
            const auto words = file[n].size() - OvraHeaderLayout::HeaderWords;
            std::size_t at = 0;
            while (at < words) {
                const std::uint32_t size = vita[at] & 0xFFFFu;
                ASSERT_GT(size, D::VitaHeaderWords + D::VitaTrailerWords) << n;
                samples += size - D::VitaHeaderWords - D::VitaTrailerWords;
                at += size;
            }
            ASSERT_EQ(at, words) << "packet " << n << " ends inside a VITA packet";
        }
        EXPECT_EQ(file.size(), 2 * c.packets);
        EXPECT_EQ(samples, 2u * static_cast<std::uint64_t>(c.frameSize));
        EXPECT_EQ(kept, 2 * samples) << "an I/Q pair a word";
        EXPECT_EQ(TestSupport::DescriptorMismatch(Descriptor(), DataFile(0)), "") << Descriptor();
    }
}

// What a run's file holds of each channel: the sample index of its first sample, one past its
// last, and the samples it holds (a framed channel's in frames of a size; a raw board is one
// channel of sample times).
struct ChannelSpan
{
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint64_t samples = 0;
};

// How a file's VITA packets tell each channel's sample index: by their time stamps in the
// board's timestamp mode (TsfMode) at the clock and the channel's decimation, or, with none, by
// the count of the channel's samples, framed the frames and the frame delays the scheduler puts
// before each.
struct Stamping
{
    int tsf = 1;
    double clockHz = 0;
    std::vector<unsigned> decimations;
    std::uint64_t frame = 0;
    std::uint64_t delay = 0;
    Corvane::SampleFormat format = Corvane::SampleFormat::Ddc(16, true);
};

// The DDC channels' spans in a file of VITA packets carried whole by its Ovra packets.
std::map<unsigned, ChannelSpan> DdcSpans(const std::vector<std::vector<std::uint32_t>>& packets,
                                         const Stamping& stamping = {})
{
    using D = Corvane::DspLayout::Ddc;
    std::map<unsigned, ChannelSpan> spans;
    std::map<unsigned, std::pair<std::uint32_t, std::uint64_t>> origins; // first stamps
    const auto index = [&](const std::uint32_t* vita, unsigned channel) -> std::uint64_t {
        const std::uint64_t fraction =
            std::uint64_t{vita[D::VitaFractionalStamp]} << 32 | vita[D::VitaFractionalStamp + 1];
        const std::uint32_t seconds = vita[D::VitaIntegerStamp];
        if (stamping.tsf == 1)
            return fraction;
        const auto [origin, added] = origins.try_emplace(channel, seconds, fraction);
        const auto [originSeconds, originFraction] = origin->second;
        const double decimation = stamping.decimations.at(channel);
        const ChannelSpan* span = added ? nullptr : &spans[channel];
        if (stamping.tsf == 2)
            return static_cast<std::uint64_t>(std::llround(
                (static_cast<double>(seconds - originSeconds) +
                 static_cast<double>(static_cast<std::int64_t>(fraction - originFraction)) *
                     1e-12) *
                stamping.clockHz / decimation));
        if (stamping.tsf == 3)
            return static_cast<std::uint64_t>(
                std::llround(static_cast<double>(fraction - originFraction) / decimation));
        const std::uint64_t samples = span ? span->samples : 0;
        if (stamping.frame == 0)
            return samples;
        return samples / stamping.frame * (stamping.frame + stamping.delay) +
               samples % stamping.frame;
    };
    for (std::size_t n = 0; n < packets.size(); ++n) {
        const std::uint32_t* vita = packets[n].data() + OvraHeaderLayout::HeaderWords;
        const auto words = packets[n].size() - OvraHeaderLayout::HeaderWords;
        std::size_t at = 0;
        while (at + D::VitaHeaderWords < words) {
            const std::uint32_t size = vita[at] & 0xFFFFu;
            if (size <= D::VitaHeaderWords + D::VitaTrailerWords)
                break;
            const unsigned channel = D::StreamIdLow.Get(vita[at + 1]) - D::FirstStream;
            EXPECT_EQ(D::VitaTsf.Get(vita[at]), static_cast<std::uint32_t>(stamping.tsf))
                << "the timestamp mode the board was loaded with";
            const std::uint64_t first = index(vita + at, channel);
            // The payload less the pad bytes its trailer gives.
            const auto samples = static_cast<std::uint32_t>(stamping.format.Times(
                std::uint64_t{size - D::VitaHeaderWords - D::VitaTrailerWords} * 4 -
                Corvane::VitaTrailerLayout::Pad(vita[at + size - 1])));
            auto [span, added] = spans.try_emplace(channel);
            if (added)
                span->second.first = first;
            span->second.end = first + samples;
            span->second.samples += samples;
            at += size;
        }
        EXPECT_EQ(at, words) << "packet " << n << " does not end on a whole VITA packet";
    }
    return spans;
}

// A duration-limited run stops by itself on each board's own clock, whatever its packets: raw or
// DDC, framed or not, at any decimation, on one board or several. Each channel holds its
// samples from its first to the duration's end and at most one packet (framed: one frame) past
// it, so every channel of a board ends at the same time within that; the file ends on whole
// packets and frames. A board whose channels run at different decimations logs nothing here:
// what its provider kept of each channel stands for its file. So under every timestamp mode:
// the VITA packets carry the sample count, the real time, a free-running count of sample clocks
// or nothing, and a framed channel's frames, far apart, last the duration of the board's clock,
// never that of their samples' count (without stamps, counted from the frame size and delay of
// the framer's scheduler, said in a line), also where the host stalls and takes a burst of
// frames at once.
TEST_F(EngineRig, ADurationLimitedRunLastsItsDurationOnEachBoardsClock)
{
    enum class Kind { Raw, RawFramed, Ddc, FramedDdc };
    struct Case
    {
        const char* name;
        Kind kind;
        std::vector<unsigned> decimations; // of DDC channels 0.. of each board
        float seconds;
        unsigned boards = 1;
        float rate = 25.0f; // MHz
        std::uint32_t frame = 0;
        // Once the boards send, the fields the run's limit came from are edited and a status
        // tick comes: the run keeps the duration it started with.
        bool edited = false;
        int tsf = 1;             // the timestamp mode (TsfMode)
        std::uint32_t delay = 8; // the frame delay
        // Once the boards send, the host takes nothing while their clock and its own go on by
        // this much.
        float stall = 0.0f;
    };
    const Case cases[] = {
        {"raw", Kind::Raw, {}, 0.02f},
        {"DDC at 16384, its fields edited mid-run",
         Kind::Ddc,
         {16384, 16384},
         6.0f,
         1,
         25.0f,
         0,
         true},
        {"raw framed, 3 packets a frame", Kind::RawFramed, {}, 0.000512f, 1, 1800.0f, 3000},
        {"DDC at 4", Kind::Ddc, {4, 4, 4, 4}, 0.02f},
        {"DDC at 16384", Kind::Ddc, {16384, 16384}, 6.0f},
        {"framed DDC at 4, 3 VITA packets a frame",
         Kind::FramedDdc,
         {4, 4, 4, 4},
         0.01f,
         1,
         25.0f,
         10000},
        {"framed DDC at 16384",
         Kind::FramedDdc,
         {16384, 16384, 16384, 16384},
         3.0f,
         1,
         25.0f,
         1000},
        {"DDC at 256 and 16384 on one board", Kind::Ddc, {256, 16384, 16384}, 3.0f},
        {"framed DDC at 256 and 16384 on one board",
         Kind::FramedDdc,
         {256, 16384},
         3.0f,
         1,
         25.0f,
         1000},
        {"DDC at 4 on two boards", Kind::Ddc, {4, 4}, 0.01f, 2},
        {"raw on four boards", Kind::Raw, {}, 0.005f, 4},
        {"framed DDC at 16384 on four boards", Kind::FramedDdc, {16384}, 2.0f, 4, 25.0f, 1000},
        // Frames of 262,144 samples of two channels go in two packets each: the last ends whole.
        {"framed DDC at 4, frames of 262,144 samples",
         Kind::FramedDdc,
         {4, 4},
         0.1f,
         1,
         25.0f,
         262144},
        {"DDC at 4, no time stamps", Kind::Ddc, {4, 4}, 0.02f, 1, 25.0f, 0, false, 0},
        {"DDC at 4, real-time stamps", Kind::Ddc, {4, 4}, 0.02f, 1, 25.0f, 0, false, 2},
        {"DDC at 4, free-running counts", Kind::Ddc, {4, 4}, 0.02f, 1, 25.0f, 0, false, 3},
        {"framed DDC at 256, a frame every 5000 samples, sample counts",
         Kind::FramedDdc,
         {256, 256},
         0.3f,
         1,
         25.0f,
         1000,
         false,
         1,
         4000},
        {"framed DDC at 256, a frame every 5000 samples, real-time stamps",
         Kind::FramedDdc,
         {256, 256},
         0.3f,
         1,
         25.0f,
         1000,
         false,
         2,
         4000},
        {"framed DDC at 256, a frame every 5000 samples, free-running counts",
         Kind::FramedDdc,
         {256, 256},
         0.3f,
         1,
         25.0f,
         1000,
         false,
         3,
         4000},
        {"framed DDC at 256, a frame every 5000 samples, no time stamps",
         Kind::FramedDdc,
         {256, 256},
         0.3f,
         1,
         25.0f,
         1000,
         false,
         0,
         4000},
        {"framed DDC at 256, frames of 16384 by the scheduler, no time stamps, the host stalled",
         Kind::FramedDdc,
         {256},
         1.0f,
         1,
         25.0f,
         16384,
         false,
         0,
         4000,
         0.4f},
        {"framed DDC at 16384 on two boards, real-time stamps",
         Kind::FramedDdc,
         {16384, 16384},
         3.0f,
         2,
         25.0f,
         1000,
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool raw = c.kind == Kind::Raw || c.kind == Kind::RawFramed;
        const bool framed = c.kind == Kind::RawFramed || c.kind == Kind::FramedDdc;
        const bool mixed =
            std::set<unsigned>(c.decimations.begin(), c.decimations.end()).size() > 1;
        sims.clear();
        std::vector<int> targets;
        for (unsigned b = 0; b < c.boards; ++b)
            targets.push_back(static_cast<int>(b));
        TargetsFile(targets, std::vector<int>(c.boards, 1));
        std::atomic<std::int64_t> boardClock{0};
        for (unsigned b = 0; b < c.boards; ++b) {
            Board(raw ? std::vector<std::string>{"noddc"} : std::vector<std::string>{});
            sims[b]->Find<Sim::PacketizerModel>()->SetClock([&] { return boardClock.load(); });
            if (auto* dsp = sims[b]->Find<Sim::DspFirmwareModel>())
                dsp->SetClock([&] { return boardClock.load(); });
        }
        for (unsigned b = 0; b < c.boards; ++b)
            std::filesystem::remove(DataFile(b));
        window.messages.clear();
        auto engine = Engine();
        // No status tick: the board's clock is the test's.
        for (unsigned b = 0; b < c.boards; ++b)
            engine->Provider(b)->StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = c.rate;
        settings.AutoStop = true;
        settings.LoggerEnable = !mixed;
        settings.Framed = c.kind == Kind::RawFramed ? 1 : 0;
        settings.FrameSize = static_cast<int>(c.frame);
        settings.TsfMode = c.tsf;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const unsigned core = channel.CoreIndex();
            channel.DdcInfo().Enable = !raw && core < c.decimations.size();
            if (!channel.DdcInfo().Enable)
                continue;
            const std::string filter =
                scratch / ("filter" + std::to_string(c.decimations[core]) + ".ini");
            std::ofstream(filter) << "DecimationFactor=" << c.decimations[core] << "\n";
            channel.DdcInfo().File = filter;
        }
        for (unsigned b = 0; b < c.boards; ++b)
            ddc.SetBoardFrameMode(static_cast<int>(b),
                                  c.kind == Kind::FramedDdc
                                      ? Lumo::DdcFrameMode{1, c.frame, c.delay, false, 1}
                                      : Lumo::DdcFrameMode{});
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, c.seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == c.boards; });
        // The boards' time goes on in steps until each has stopped by itself.
        const auto step = static_cast<std::int64_t>(c.seconds * 1e9 / 200);
        bool edited = false;
        bool stalled = false;
        Pump([&] {
            if (c.edited && !edited && engine->Provider(0)->SampleWordCount > 0) {
                edited = true;
                settings.SamplingDuration = 3 * c.seconds;
                settings.ExpectedDataSeconds = 3 * c.seconds;
                settings.ExpectedDataAmount *= 3;
                for (unsigned b = 0; b < c.boards; ++b) {
                    Tether::NotifyEvent tick;
                    engine->Provider(b)->OnTimer(tick);
                }
            }
            std::int64_t moved = step;
            if (c.stall > 0.0f && !stalled && engine->Provider(0)->SampleWordCount > 0) {
                stalled = true;
                moved = static_cast<std::int64_t>(c.stall * 1e9);
            }
            boardClock += moved;
            // The host's clock goes on with the board's.
            clock.Advance(moved);
            for (auto& sim : sims) {
                sim->Find<Sim::PacketizerModel>()->Wake();
                if (auto* dsp = sim->Find<Sim::DspFirmwareModel>())
                    dsp->Wake();
            }
            return Count("Stream Mode Stopped automatically") == c.boards;
        });
        Pump([&] { return Count("Analog I/O Stopped") == c.boards; });
        EXPECT_EQ(Count("is counted on the board's clock, each frame starting frame size"),
                  c.tsf == 0 && framed && !raw ? c.boards : 0);

        for (unsigned b = 0; b < c.boards; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            Drc_Provider& provider = *engine->Provider(b);
            const double clockHz = provider.Module().ClockRate();
            // Samples of one channel at `decimation` from its first sample to the duration's end,
            // and what a packet or frame past it may add.
            const auto check = [&](const ChannelSpan& span, double decimation, double past) {
                const double duration = c.seconds * clockHz / decimation;
                const double held = static_cast<double>(span.end - span.first);
                // A frame that starts after the end leaves the frame delay before it.
                const double gap = framed && !raw ? c.delay : 0;
                EXPECT_GE(held, std::ceil(duration) - gap);
                EXPECT_LT(held, duration + past);
                if (framed) {
                    EXPECT_EQ(span.samples % c.frame, 0u) << "a frame cut";
                }
            };
            if (mixed) {
                const RunDuration& kept = provider.Duration();
                ASSERT_EQ(kept.Channels(), c.decimations.size());
                for (std::size_t i = 0; i < kept.Channels(); ++i) {
                    SCOPED_TRACE("DDC" + std::to_string(i));
                    const RunDuration::Span span = kept.ChannelSpan(i);
                    EXPECT_TRUE(span.done);
                    check({span.first, span.end, framed ? c.frame : 0}, c.decimations[i],
                          framed ? c.frame : 4096.0);
                }
                continue;
            }
            const auto packets = TestSupport::FilePackets(DataFile(b));
            ASSERT_FALSE(packets.empty());
            if (raw) {
                std::uint64_t words = 0;
                for (const auto& packet : packets) {
                    ASSERT_EQ(Sim::CheckBoardPacket(packet), "");
                    words += packet.size() - OvraHeaderLayout::HeaderWords;
                }
                const unsigned inputs =
                    std::popcount(Sim::BoardPacket::Decode(packets.front()).channels);
                const std::uint64_t times = words * 2 / inputs;
                const double packetTimes = 1024.0 * 2 / inputs;
                check({0, times, times}, 1.0, framed ? settings.FrameSize : packetTimes);
                continue;
            }
            // Whole packets (framed: frames) of samples, none of their VITA words counted.
            EXPECT_EQ(provider.SampleWordCount % (framed ? c.frame : 4096), 0u)
                << provider.SampleWordCount;
            const auto spans =
                DdcSpans(packets, {c.tsf, clockHz, c.decimations, framed ? c.frame : 0, c.delay});
            ASSERT_EQ(spans.size(), c.decimations.size());
            for (const auto& [channel, span] : spans) {
                SCOPED_TRACE("DDC" + std::to_string(channel));
                check(span, c.decimations[channel], framed ? c.frame : 4096.0);
            }
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A run stopped by its duration says how long it ran as the board's time its file spans (its
// longest channel's), not the host's, which stands still here; the status table's count of the
// run's samples is what the file kept, each word counted with the samples it holds: two raw
// samples or I/Q halves, or a bypassed channel's two input samples. A DDC packet at decimation 256
// spans 41.9 ms, longer than the 20 ms run. Where its file takes no more packets at half the
// duration, full (packet by packet into room for 20,000 bytes) or renamed, the run goes on to its
// duration, and each says what the file kept; so does a second run whose
// file fills at 90,000 bytes (close to 1 ms of its board's time), the first run's time aside, one
// removed or replaced while a hard link holds it (also when found only as the stop closes it),
// and one cut inside a packet (`truncate -s`), which keeps the packets before the cut. A file
// removed with no other link, or written over in place, keeps nothing: the count and the time
// say 0, and the time is said after the line of the loss.
TEST_F(EngineRig, ARunStoppedByItsDurationSaysTheBoardsTimeAndCountsWhatItKept)
{
    // How the file stops taking packets at half the duration.
    enum class Cut {
        None,
        FullDisk,
        Removed, // a hard link holds it
        Replaced,
        Renamed,
        RemovedAtStop,
        Unlinked, // removed, no other link
        Shortened,
        Truncated,
    };
    struct Case
    {
        const char* name;
        bool raw;
        bool bypass;
        float seconds;
        unsigned wordSamples;
        bool iqOff = false; // the DDC module's I/Q output
        Cut cut = Cut::None;
        bool secondRun = false; // after a whole run of the same engine
        rlim_t fullBytes = 20'000;
    };
    const Case cases[] = {
        {"raw", true, false, 0.002f, 2},
        {"DDC at 256", false, false, 0.02f, 2},
        {"DDC bypassed", false, true, 0.002f, 2},
        // A word of the module's DDC output would hold two sample times; a bypassed one holds two
        // of the input's samples.
        {"DDC bypassed, I/Q output off", false, true, 0.002f, 2, true},
        {"raw, its file full", true, false, 0.002f, 2, false, Cut::FullDisk},
        {"DDC bypassed, its file removed", false, true, 0.002f, 2, false, Cut::Removed},
        {"DDC bypassed, its file replaced", false, true, 0.002f, 2, false, Cut::Replaced},
        {"raw, its file renamed", true, false, 0.002f, 2, false, Cut::Renamed},
        {"raw, its file removed, found at the stop", true, false, 0.002f, 2, false,
         Cut::RemovedAtStop},
        {"raw, its file removed, no other link", true, false, 0.002f, 2, false, Cut::Unlinked},
        {"DDC bypassed, its file written over", false, true, 0.002f, 2, false, Cut::Shortened},
        {"raw, its file cut inside a packet", true, false, 0.002f, 2, false, Cut::Truncated},
        {"DDC bypassed, its file full in a second run", false, true, 0.002f, 2, false,
         Cut::FullDisk, true, 90'000},
    };
    const std::string kept = scratch / "kept.bin";
    const std::string filter = scratch / "filter256.ini";
    std::ofstream(filter) << "DecimationFactor=256\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        std::atomic<std::int64_t> boardClock{0};
        Board(c.raw ? std::vector<std::string>{"noddc"} : std::vector<std::string>{});
        sims[0]->Find<Sim::PacketizerModel>()->SetClock([&] { return boardClock.load(); });
        if (auto* dsp = sims[0]->Find<Sim::DspFirmwareModel>()) {
            dsp->SetClock([&] { return boardClock.load(); });
            auto profile = dsp->CurrentProfile();
            profile.ddcConfig |= c.iqOff ? 1u << DspLayout::ConfigIqOffBit : 0u;
            dsp->SetProfile(profile);
        }
        std::filesystem::remove(DataFile(0));
        std::filesystem::remove(kept);
        window.messages.clear();
        auto engine = Engine();
        engine->Provider(0)->StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.LoggerWriteCoalesce = false;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            ddc.Wrapper(i).DdcInfo().File = filter;
            ddc.Wrapper(i).DdcInfo().Enable = !c.raw && ddc.Wrapper(i).CoreIndex() < 2;
        }
        ddc.SetBypassDdc(c.bypass ? 1 : 0);
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, c.seconds);
        Drc_Provider& provider = *engine->Provider(0);
        // Only the board's clock goes on, in steps of 1/200 of the duration.
        int steps = 0;
        const auto step = [&] {
            ++steps;
            boardClock += static_cast<std::int64_t>(c.seconds * 1e9 / 200);
            sims[0]->Find<Sim::PacketizerModel>()->Wake();
            if (auto* dsp = sims[0]->Find<Sim::DspFirmwareModel>())
                dsp->Wake();
        };
        if (c.secondRun) {
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == 1; });
            Pump([&] {
                step();
                return Count("Stream Mode Stopped automatically") == 1;
            });
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
            window.messages.clear();
        }
        {
            std::optional<TestSupport::FileSizeLimit> full;
            if (c.cut == Cut::FullDisk)
                full.emplace(c.fullBytes);
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == 1; });
            steps = 0;
            if (c.cut != Cut::None) {
                Pump([&] {
                    step();
                    return steps == 100;
                });
                if (c.cut != Cut::FullDisk) {
                    Pump([&] {
                        std::error_code error;
                        return std::filesystem::file_size(DataFile(0), error) > 0 && !error;
                    });
                    // Between two writes: nothing reaches the writer while this thread cuts.
                    provider.Logging().Writer().Drain();
                    if (c.cut == Cut::Renamed) {
                        std::filesystem::rename(DataFile(0), kept);
                    } else if (c.cut == Cut::Shortened) {
                        std::ofstream(DataFile(0)) << "text";
                    } else if (c.cut == Cut::Truncated) {
                        std::filesystem::resize_file(
                            DataFile(0), std::filesystem::file_size(DataFile(0)) / 2 + 3);
                    } else if (c.cut == Cut::Unlinked) {
                        std::filesystem::remove(DataFile(0));
                    } else {
                        std::filesystem::create_hard_link(DataFile(0), kept);
                        std::filesystem::remove(DataFile(0));
                    }
                    if (c.cut == Cut::Replaced)
                        std::ofstream{DataFile(0)};
                    // Without a status tick the stop's close finds it.
                    if (c.cut != Cut::RemovedAtStop)
                        provider.Logging().CheckFiles();
                }
                if (c.cut != Cut::RemovedAtStop)
                    Pump([&] { return Count("[0]-> Data file ") == 1; });
            }
            Pump([&] {
                step();
                return Count("Stream Mode Stopped automatically") == 1;
            });
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
        }
        const double clockHz = provider.Module().ClockRate();

        if (c.cut == Cut::Unlinked || c.cut == Cut::Shortened) {
            EXPECT_EQ(provider.Kept.Count(), 0u);
            const std::size_t lost = MessageAt("[0]-> Data file ");
            const std::size_t at = MessageAt("[0]-> Elasped (S): ");
            ASSERT_LT(at, window.messages.size());
            EXPECT_LT(lost, at) << "the time said before the loss";
            const std::string& line = window.messages[at];
            EXPECT_EQ(std::stod(line.substr(line.find(": ") + 2)), 0.0) << line;
            engine->Close();
            Pump([&] { return engine->State() == AcquisitionState::Closed; });
            continue;
        }
        // Where a name still leads to the file.
        const bool gone = c.cut == Cut::Renamed || c.cut == Cut::Removed ||
                          c.cut == Cut::Replaced || c.cut == Cut::RemovedAtStop;
        const auto packets = TestSupport::FilePackets(gone ? kept : DataFile(0));
        ASSERT_FALSE(packets.empty());
        std::uint64_t words = 0; // of samples in the file
        double spans = 0.0;      // the board's seconds of the longest channel
        if (c.raw) {
            for (const auto& packet : packets)
                words += packet.size() - OvraHeaderLayout::HeaderWords;
            const unsigned inputs =
                std::popcount(Sim::BoardPacket::Decode(packets.front()).channels);
            spans = static_cast<double>(words * 2 / inputs) / clockHz;
        } else {
            const unsigned decimation = c.bypass ? 1 : 256;
            const SampleFormat format =
                c.bypass ? SampleFormat::Bypassed(12) : SampleFormat::Ddc(16, true);
            const std::uint32_t perWord = format.TimesPerWord();
            const auto spansKept =
                DdcSpans(packets, {1, clockHz, {decimation, decimation}, 0, 0, format});
            // A file cut early may hold one channel's packets only.
            if (c.cut == Cut::None) {
                ASSERT_EQ(spansKept.size(), 2u);
            }
            for (const auto& [channel, span] : spansKept) {
                words += span.samples / perWord;
                spans = std::max(spans,
                                 static_cast<double>(span.end - span.first) * decimation / clockHz);
            }
        }
        EXPECT_EQ(provider.Kept.Count(), words * c.wordSamples);
        if (c.cut == Cut::None || c.cut == Cut::RemovedAtStop) {
            // The file, linked elsewhere, took the whole run before the stop found it.
            EXPECT_GE(spans, c.seconds);
        } else {
            // What the board sent by half the duration, short of the duration.
            EXPECT_LT(spans, c.seconds);
        }
        if (c.secondRun) {
            EXPECT_GT(spans, 0.0005) << "a span the line's digits tell from none";
        }
        const std::size_t at = MessageAt("[0]-> Elasped (S): ");
        ASSERT_LT(at, window.messages.size());
        const std::string& line = window.messages[at];
        const double said = std::stod(line.substr(line.find(": ") + 2));
        EXPECT_NEAR(said, spans, 0.0005) << line;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A bypassed run's file holds a stream of its input's samples for each enabled channel, however
// many share a channelizer group: its descriptor counts them as its channels and devices, so the
// file read by it spans the run's duration at the input's rate, as each stream does.
TEST_F(EngineRig, ABypassedRunsDescriptorCountsEachStreamItsFileHolds)
{
    using TestSupport::DescriptorValue;
    struct Case
    {
        const char* name;
        std::vector<int> enabled; // of groups 0-3 and 4-7
    };
    const Case cases[] = {
        {"four channels of one group", {0, 1, 2, 3}},
        {"two channels of one group", {1, 3}},
        {"channels of two groups", {0, 1, 5}},
    };
    constexpr float seconds = 0.002f;
    Boards(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        std::filesystem::remove(DataFile(0));
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().Enable =
                std::find(c.enabled.begin(), c.enabled.end(), i) != c.enabled.end();
        ddc.SetBypassDdc(1);
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, seconds);
        engine->StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u);
        const double clockHz = engine->Provider(0)->Module().ClockRate();
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });

        const std::string descriptor = Descriptor();
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(0)), "") << descriptor;
        Stamping stamping;
        stamping.format = SampleFormat::Bypassed(12);
        const auto spans = DdcSpans(TestSupport::FilePackets(DataFile(0)), stamping);
        ASSERT_EQ(spans.size(), c.enabled.size());
        const int streams = static_cast<int>(spans.size());
        EXPECT_EQ(DescriptorValue(descriptor, "Number of Channels"), streams) << descriptor;
        EXPECT_EQ(DescriptorValue(descriptor, "Number of Devices"), streams) << descriptor;
        const auto rateAt = descriptor.find("\nSample Rate=");
        ASSERT_NE(rateAt, std::string::npos) << descriptor;
        const double hz = std::stod(descriptor.substr(rateAt + 13)) * 1000.0;
        EXPECT_NEAR(hz, clockHz, 1.0) << descriptor;
        // Each stream spans the duration, to the end of the VITA packet that reaches it; read by
        // the descriptor, so does the file.
        const double packet = 4096 * 2 / hz;
        std::uint64_t samples = 0;
        for (const auto& [channel, span] : spans) {
            SCOPED_TRACE("DDC" + std::to_string(channel));
            EXPECT_NE(std::find(c.enabled.begin(), c.enabled.end(), static_cast<int>(channel)),
                      c.enabled.end());
            EXPECT_EQ(span.samples, span.end - span.first);
            EXPECT_GE(static_cast<double>(span.samples) / hz, seconds);
            EXPECT_LT(static_cast<double>(span.samples) / hz, seconds + packet);
            samples += span.samples;
        }
        const double read = static_cast<double>(samples) / streams / hz;
        EXPECT_GE(read, seconds);
        EXPECT_LT(read, seconds + packet);
    }
}

// A data set over a file's bytes as they lie, the whole file its image: what a reader that lays
// the file out by its descriptor reads.
class FileBytesDataSet final : public Corvane::EventStreamDataSet
{
public:
    explicit FileBytesDataSet(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    using DataSet::ImageSize;
    std::uint64_t ImageSize() const override { return m_bytes.size(); }

protected:
    bool ImageOpen() override { return true; }
    void ImageClose() override {}
    void SetPosition(std::uint64_t offset) override { m_at = offset; }
    void ImageSize(std::uint64_t) override {}
    void FlushImage() override {}
    void Skip(std::uint64_t bytes) override { m_at += bytes; }
    void ReadRaw(Corvane::Sample& part) override
    {
        const auto bytes = static_cast<std::uint64_t>(ElementBytes());
        if (m_at + bytes > m_bytes.size())
            return;
        std::uint8_t element[4] = {};
        std::memcpy(element, m_bytes.data() + m_at, bytes);
        SwapElementBytes(element);
        std::uint32_t raw = 0;
        for (std::uint64_t i = 0; i < bytes; ++i)
            raw |= std::uint32_t{element[i]} << (8 * i);
        part.SetRaw(raw);
        part.SetType(DataType());
        m_at += bytes;
    }
    void WriteRaw(Corvane::Sample&) override {}

private:
    std::vector<char> m_bytes;
    std::uint64_t m_at = 0;
};

// Every kind of DDC file, read back as its descriptor lays it out (a frame: Number of Channels
// values of the descriptor's element size), spans the run's duration at the descriptor's Sample
// Rate, and each of its VITA packets, read by the descriptor's element layout with the file's
// streams' share of its channels, holds the simulated input's tone: as I/Q pairs turned by the
// channel's tuning, or, bypassed, the input's own samples. So for groups with channels off (a
// disabled channel sends nothing), two groups, one to three bypassed channels, framed streams
// and two boards unlike each other.
TEST_F(EngineRig, EveryKindOfDdcFileReadsBackThroughItsDescriptorAsItRan)
{
    using D = DspLayout::Ddc;
    using TestSupport::DescriptorValue;
    struct Setup
    {
        std::vector<int> enabled; // cores of the board
        bool framed = false;
        float decimation = 16.0f;
    };
    struct Case
    {
        const char* name;
        std::vector<Setup> boards;
        bool bypass = false;
        float seconds = 0.02f;
    };
    const Case cases[] = {
        {"one channel of a group", {{{0}}}},
        {"two channels of a group", {{{0, 1}}}},
        {"one channel of each of two groups", {{{0, 4}}}},
        {"two channels of each of two groups", {{{0, 1, 4, 5}}}},
        {"a whole group", {{{4, 5, 6, 7}}}},
        {"framed, three channels of two groups", {{{1, 2, 6}, true}}},
        {"two unlike boards", {{{0}}, {{1, 4, 5}, true, 32.0f}}},
        {"bypassed, one channel", {{{0}}}, true, 0.002f},
        {"bypassed, two channels", {{{0, 1}}}, true, 0.002f},
        {"bypassed, three channels of two groups", {{{0, 1, 5}}}, true, 0.002f},
        {"bypassed, framed", {{{2, 3}, true}}, true, 0.002f},
        {"bypassed, two unlike boards", {{{0}}, {{1, 4, 5}, true}}, true, 0.002f},
    };
    constexpr double toneHz = 5e6;
    constexpr double toneAmplitude = 0.5;
    constexpr double tuneHz = 4.9e6;
    constexpr std::uint32_t frameSamples = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boards = static_cast<unsigned>(c.boards.size());
        sims.clear();
        TargetsFile(boards == 1 ? std::vector<int>{0} : std::vector<int>{0, 1},
                    std::vector<int>(boards, 1));
        Boards(static_cast<int>(boards));
        for (auto& sim : sims)
            for (unsigned input = 0; input < Sim::DspFirmwareModel::Inputs; ++input)
                sim->Find<Sim::DspFirmwareModel>()->SetSignal(input, {{toneHz, toneAmplitude}});
        window.messages.clear();
        for (unsigned b = 0; b < boards; ++b)
            std::filesystem::remove(DataFile(b));
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        auto& ddc = engine->DdcChannels();
        for (unsigned b = 0; b < boards; ++b) {
            const Setup& setup = c.boards[b];
            const std::string filter =
                scratch / ("by" + std::to_string(static_cast<int>(setup.decimation)) + ".ini");
            std::ofstream(filter) << "DecimationFactor=" << setup.decimation << "\n";
            for (int i = 0; i < ddc.Count(); ++i) {
                auto& channel = ddc.Wrapper(i);
                if (channel.BoardIndex() != static_cast<int>(b))
                    continue;
                channel.DdcInfo().File = filter;
                channel.DdcInfo().Frequency = static_cast<float>(tuneHz / 1e6);
                channel.DdcInfo().Enable =
                    std::find(setup.enabled.begin(), setup.enabled.end(),
                              static_cast<int>(channel.CoreIndex())) != setup.enabled.end();
            }
            ddc.SetBoardFrameMode(static_cast<int>(b),
                                  setup.framed ? Lumo::DdcFrameMode{1, frameSamples, 0, false, 1}
                                               : Lumo::DdcFrameMode{});
        }
        ddc.SetBypassDdc(c.bypass ? 1 : 0);
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, c.seconds);
        engine->StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == boards; });
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), boards);
        std::vector<double> clocks;
        for (unsigned b = 0; b < boards; ++b)
            clocks.push_back(engine->Provider(b)->Module().ClockRate());
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });

        for (unsigned b = 0; b < boards; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            const Setup& setup = c.boards[b];
            const double decimation = c.bypass ? 1.0 : setup.decimation;
            const double hz = clocks[b] / decimation;
            const std::string descriptor = scratch / ("Data" + std::to_string(b) + ".tvx");
            const std::string text = TestSupport::FileText(descriptor);
            FileBytesDataSet file(DataFile(b));
            file.ReadDescriptor(descriptor);
            file.SetOpen(true);
            ASSERT_TRUE(file.IsOpen());
            EXPECT_NEAR(file.SampleRate() * 1000.0, hz, hz * 1e-6) << text;

            // The VITA packets: each one's channel, first sample and payload's place in the file.
            struct Vita
            {
                unsigned channel;
                std::uint64_t first;
                std::uint64_t byte;
                std::uint32_t words;
            };
            std::vector<Vita> vitas;
            std::uint64_t at = 0; // bytes
            for (const auto& packet : TestSupport::FilePackets(DataFile(b))) {
                for (std::size_t w = OvraHeaderLayout::HeaderWords; w < packet.size();) {
                    const std::uint32_t size = packet[w] & 0xFFFFu;
                    ASSERT_GT(size, D::VitaHeaderWords + D::VitaTrailerWords);
                    vitas.push_back({D::StreamIdLow.Get(packet[w + 1]) - D::FirstStream,
                                     std::uint64_t{packet[w + D::VitaFractionalStamp]} << 32 |
                                         packet[w + D::VitaFractionalStamp + 1],
                                     at + (w + D::VitaHeaderWords) * 4,
                                     size - D::VitaHeaderWords - D::VitaTrailerWords});
                    w += size;
                }
                at += packet.size() * 4;
            }
            std::set<unsigned> streams;
            for (const Vita& v : vitas)
                streams.insert(v.channel);
            EXPECT_EQ(streams, std::set<unsigned>(setup.enabled.begin(), setup.enabled.end()));
            ASSERT_FALSE(streams.empty());

            // The whole file as a reader lays it out spans the duration, and at most a packet
            // (or frame) of each stream more.
            const std::uint32_t perWord = c.bypass ? 2 : 1;
            const double packetSeconds =
                (setup.framed ? frameSamples : vitas.front().words * perWord) / hz;
            const double span = static_cast<double>(file.SampleCount()) / hz;
            EXPECT_GE(span, c.seconds) << text;
            EXPECT_LT(span, (c.seconds + packetSeconds) * 1.01) << text;

            // Each stream's share of a frame's values: its I and Q, or one bypassed sample.
            const int channels = DescriptorValue(text, "Number of Channels");
            ASSERT_EQ(channels % static_cast<int>(streams.size()), 0) << text;
            const int values = channels / static_cast<int>(streams.size());
            ASSERT_EQ(values, c.bypass ? 1 : 2) << text;
            auto* dsp = sims[b]->Find<Sim::DspFirmwareModel>();
            const auto top = static_cast<double>(c.bypass ? 2047 : 32767);
            for (std::size_t n = 0; n < vitas.size() && n < 8 * streams.size(); ++n) {
                const Vita& v = vitas[n];
                const double nco =
                    dsp->Committed(DspLayout::DdcFamily, v.channel, 0, D::TunerFrequency) /
                    4294967296.0 * clocks[b];
                // Bypassed, the input's own samples: real and untuned.
                const double step = 2 * std::numbers::pi * (c.bypass ? toneHz : toneHz - nco) / hz;
                file.SetChannels(values);
                file.SetHeaderBytes(static_cast<int>(v.byte));
                for (std::uint32_t m = 0; m < v.words * perWord; m += 37) {
                    const double phase = step * static_cast<double>(v.first + m);
                    const double expected[2] = {toneAmplitude * std::cos(phase) * top,
                                                toneAmplitude * std::sin(phase) * top};
                    for (int part = 0; part < values; ++part) {
                        file.SetCurrentChannel(part);
                        const int read = file.ReadSampleAt(m).AsInt();
                        ASSERT_NEAR(read, expected[part], 2.0)
                            << "DDC" << v.channel << " sample " << v.first + m << " part " << part;
                    }
                }
                file.SetHeaderBytes(0);
            }
        }
    }
}

// Two boards log spectra, but only the FFT channel of the row selected runs (the window puts
// every other channel's trigger mode to Disable): the board whose FFT channels send nothing gets
// no spectrum file, its last one stays as it was, and one line says why; the other board's file
// holds its spectra. Either board may be the one without.
TEST_F(EngineRig, ABoardWhoseFftChannelsSendNothingGetsNoSpectrumFile)
{
    using S = DspLayout::Spectral;
    TargetsFile({0, 1}, {1, 1});
    Boards(2);
    for (const unsigned quiet : {1u, 0u}) {
        SCOPED_TRACE("quiet board " + std::to_string(quiet));
        const unsigned runs = 1 - quiet;
        const auto spectrumFile = [&](unsigned b) {
            return scratch / ("share/lumo/FFTData" + std::to_string(b) + ".bin");
        };
        std::filesystem::create_directories(scratch / "share/lumo");
        std::filesystem::remove(spectrumFile(runs));
        std::ofstream(spectrumFile(quiet)) << "an earlier run's";
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.EnableFFTLogging = true;
        settings.AutoStop = false;
        settings.SampleRate = 25.0f;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            ddc.Wrapper(i).DdcInfo().Enable = ddc.Wrapper(i).CoreIndex() == 0;
        auto& ffts = engine->FftChannels();
        for (int i = 0; i < ffts.Count(); ++i) {
            auto& fft = ffts.Channel(i);
            fft.Settings().Enable = true;
            fft.Settings().Fps = 10.0f;
            const bool selected =
                fft.BoardIndex() == static_cast<int>(runs) && fft.CoreIndex() == 0;
            fft.Settings().TriggerMode =
                static_cast<int>(selected ? S::TriggerContinuous : S::TriggerDisabled);
        }
        engine->StartStream();
        Pump([&] { return engine->Provider(runs)->SpectrumFrames[0] >= 3; });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 2; });
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });

        EXPECT_EQ(TestSupport::FileText(spectrumFile(quiet)), "an earlier run's");
        EXPECT_EQ(engine->Provider(quiet)->SpectrumBinCount, 0u);
        const auto spectra = TestSupport::FilePackets(spectrumFile(runs));
        EXPECT_GE(spectra.size(), 3u);
        EXPECT_EQ(Count("Spectrum file not written"), 1u)
            << ::testing::PrintToString(window.messages);
        EXPECT_EQ(Count("[" + std::to_string(quiet) +
                        "]-> Spectrum file not written: none of this board's FFT channels "
                        "sent spectra in the run; " +
                        spectrumFile(quiet) + " stays as it was"),
                  1u)
            << ::testing::PrintToString(window.messages);
    }
}

// An FFT channel that starts sending during a logged run (its row selected, which runs it
// Continuous and every other channel Disable) has every spectrum its board received in the
// board's spectrum file, from the first, and FFT Rx counts the bins the file holds; a board
// whose FFT channels send nothing through the run keeps its earlier file byte for byte. Two
// boards unlike each other (one FFT core or two, decimations, frame rates), either board turned
// on, or the selection moving from one board to the other.
TEST_F(EngineRig, SpectraOfAnFftTurnedOnMidRunAreAllInItsBoardsFileAndFftRx)
{
    using S = DspLayout::Spectral;
    struct Case
    {
        const char* name;
        int atStart; // the board whose FFT row is selected at the start, -1 none
        int midRun;  // the board whose FFT row is selected during the run
    };
    const Case cases[] = {
        {"board 1 turned on, board 0 silent", -1, 1},
        {"board 0 turned on, board 1 silent", -1, 0},
        {"the selection moves from board 0 to board 1", 0, 1},
    };
    TargetsFile({0, 1}, {1, 1});
    Board({});
    Board({"fft2"});
    for (auto& sim : sims)
        sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    // The selected row of each board: board 1's second core.
    const auto selectedCore = [](int board) { return board == 1 ? 1 : 0; };
    const auto spectrumFile = [&](int b) {
        return scratch / ("share/lumo/FFTData" + std::to_string(b) + ".bin");
    };
    for (const std::string filter : {"by16", "by64"})
        std::ofstream(scratch / (filter + ".ini"))
            << "DecimationFactor=" << filter.substr(2) << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(scratch / "share/lumo");
        for (const int b : {0, 1})
            std::ofstream(spectrumFile(b)) << "an earlier run's, board " << b;
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.LoggerEnable = true;
        settings.EnableFFTLogging = true;
        settings.AutoStop = false;
        settings.ContinuousLogging = true;
        settings.SampleRate = 25.0f;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().Enable = channel.CoreIndex() == 0;
            channel.DdcInfo().File =
                scratch / (channel.BoardIndex() == 0 ? "by16.ini" : "by64.ini");
        }
        auto& ffts = engine->FftChannels();
        const auto row = [&](int board) {
            for (int i = 0; i < ffts.Count(); ++i)
                if (ffts.Channel(i).BoardIndex() == board &&
                    ffts.Channel(i).CoreIndex() == selectedCore(board))
                    return i;
            return -1;
        };
        ASSERT_GE(row(1), 0);
        for (int i = 0; i < ffts.Count(); ++i) {
            auto& fft = ffts.Channel(i);
            fft.Settings().Enable = true;
            fft.Settings().Fps = fft.BoardIndex() == 0 ? 10.0f : 20.0f;
            fft.Settings().TriggerMode =
                static_cast<int>(i == row(c.atStart) ? S::TriggerContinuous : S::TriggerDisabled);
        }
        engine->StartStream();
        Pump([&] { return engine->State() == AcquisitionState::Streaming; });
        if (c.atStart >= 0)
            Pump([&] {
                return engine->Provider(static_cast<unsigned>(c.atStart))
                           ->SpectrumFrames[static_cast<std::size_t>(selectedCore(c.atStart))] >= 2;
            });
        // The row selected: its channel runs Continuous, every other one Disable.
        for (int i = 0; i < ffts.Count(); ++i) {
            const int mode =
                static_cast<int>(i == row(c.midRun) ? S::TriggerContinuous : S::TriggerDisabled);
            if (ffts.Channel(i).Settings().TriggerMode == mode)
                continue;
            ffts.Cached().TriggerMode = mode;
            ffts.ApplyTriggerMode(i);
        }
        Drc_Provider& turned = *engine->Provider(static_cast<unsigned>(c.midRun));
        Pump([&] {
            return turned.SpectrumFrames[static_cast<std::size_t>(selectedCore(c.midRun))] >= 3;
        });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 2; });

        for (const int b : {0, 1}) {
            SCOPED_TRACE("board " + std::to_string(b));
            const Drc_Provider& provider = *engine->Provider(static_cast<unsigned>(b));
            if (b != c.midRun && b != c.atStart) {
                EXPECT_EQ(TestSupport::FileText(spectrumFile(b)),
                          "an earlier run's, board " + std::to_string(b));
                EXPECT_EQ(provider.SpectrumWordCount, 0u);
                EXPECT_EQ(provider.SpectrumBinCount, 0u);
                continue;
            }
            // Every spectrum received in the file, from the first.
            const SpectraInFile file = SpectraIn(spectrumFile(b));
            EXPECT_GE(file.spectra, b == c.midRun ? 3u : 2u);
            EXPECT_EQ(file.words, provider.SpectrumWordCount);
            EXPECT_EQ(provider.SpectrumBinCount, file.bins);
        }
        EXPECT_EQ(Count("Spectrum file not written"), c.atStart < 0 ? 1u : 0u)
            << ::testing::PrintToString(window.messages);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// Log Plot Data is taken at the start: unticked during a run that logs spectra, the run's spectra
// all go on to its spectrum file, and FFT Rx counts the bins it holds; ticked during a run that
// started without it, the run logs none, its earlier spectrum file stays as it was, and FFT Rx
// counts the bins received.
TEST_F(EngineRig, LogPlotDataChangedMidRunTakesEffectAtTheNextStart)
{
    const std::string spectrumFile = scratch / "share/lumo/FFTData0.bin";
    Board({"noddc"});
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "unticked mid-run" : "ticked mid-run");
        std::filesystem::create_directories(scratch / "share/lumo");
        std::ofstream(spectrumFile) << "an earlier run's";
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.EnableFFTLogging = atStart;
        settings.AutoStop = false;
        settings.SampleRate = 25.0f;
        for (int i = 0; i < engine->FftChannels().Count(); ++i) {
            auto& fft = engine->FftChannels().Channel(i).Settings();
            fft.Enable = true;
            fft.Fps = 500.0f;
        }
        const Drc_Provider& provider = *engine->Provider(0);
        engine->StartStream();
        Pump([&] { return provider.SpectrumFrames[0] >= 2; });
        settings.EnableFFTLogging = !atStart;
        const std::uint64_t frames = provider.SpectrumFrames[0];
        const std::uint64_t bins = provider.SpectrumBinCount;
        Pump([&] { return provider.SpectrumFrames[0] >= frames + 3; });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        if (atStart) {
            const SpectraInFile file = SpectraIn(spectrumFile);
            EXPECT_GE(file.spectra, frames + 3);
            EXPECT_EQ(file.words, provider.SpectrumWordCount);
            EXPECT_EQ(provider.SpectrumBinCount, file.bins);
        } else {
            EXPECT_EQ(TestSupport::FileText(spectrumFile), "an earlier run's");
            EXPECT_GT(provider.SpectrumBinCount, bins);
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A logged run of every sample width, framed or not, is counted, placed and described as its
// file holds it, the file read by its descriptor and the packet format alone: each VITA packet's
// samples are its payload less the pad bytes its trailer gives, in values of the bytes
// "Significant Bits" gives (sign-extended from them), I/Q pairs where "Number of Channels" counts
// each stream twice. The board's DDC module gives the width and the I/Q output (its
// configuration word), or the channels bypass it (the ADC's 12 bits, two to a word). Two
// channels at decimation 16 (bypassed, the input's rate), the run stopped by its duration,
// stamped with the sample count or not at all: Rx is the file's samples; each channel's span
// on the board's clock, which Elapsed says, is the file's, framed every frame of the frame size,
// one after the other (the framer's scheduler), and with it its frames placed unstamped; the
// trailer's pad count is that of the last word of every frame's last VITA packet (an odd frame
// of 16-bit samples, a 4n + 1 frame of 8-bit ones) and 0 in every other packet; the values
// carry the input's tone at half scale within the descriptor's limits.
TEST_F(EngineRig, ARunOfEverySampleWidthIsCountedPlacedAndDescribedAsItsFileHoldsIt)
{
    using L = DspLayout;
    using TestSupport::DescriptorValue;
    struct Case
    {
        const char* name;
        std::uint32_t code; // the configuration word's sample width
        bool iq;
        bool bypass;
        std::uint32_t frame; // 0: unframed
        int tsf;
        // What the file's words carry: the samples' bits and the bytes each takes.
        int bits;
        unsigned bytes;
    };
    const Case cases[] = {
        {"16-bit I/Q, frames of 1000", 0, true, false, 1000, 1, 16, 2},
        {"16-bit I/Q, frames of 1001", 0, true, false, 1001, 1, 16, 2},
        {"8-bit I/Q, frames of 1001", 1, true, false, 1001, 1, 8, 1},
        {"24-bit I/Q, frames of 1000, unstamped", 2, true, false, 1000, 0, 24, 4},
        {"32-bit I/Q, frames of 1001", 3, true, false, 1001, 1, 32, 4},
        {"16-bit real, frames of 1001", 0, false, false, 1001, 1, 16, 2},
        {"8-bit real, frames of 1001, unstamped", 1, false, false, 1001, 0, 8, 1},
        {"24-bit real, unframed", 2, false, false, 0, 1, 24, 4},
        {"32-bit I/Q, unframed", 3, true, false, 0, 1, 32, 4},
        {"bypassed, frames of 1001", 0, true, true, 1001, 1, 12, 2},
        {"bypassed, frames of 1001, unstamped", 0, true, true, 1001, 0, 12, 2},
        {"bypassed, frames of 1000", 0, true, true, 1000, 1, 12, 2},
        {"bypassed, unframed", 0, true, true, 0, 1, 12, 2},
    };
    Boards(1);
    const std::string filter = scratch / "by16.ini";
    std::ofstream(filter) << "DecimationFactor=16\n";
    auto* dsp = sims[0]->Find<Sim::DspFirmwareModel>();
    // Within the band of the decimated channels, and of the ADC's.
    dsp->SetSignal(0, {{0.2e6, 0.5}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = dsp->CurrentProfile();
        profile.ddcConfig = L::SampleWidthCode.Put(c.code) | (c.iq ? 0u : 1u << L::ConfigIqOffBit);
        dsp->SetProfile(profile);
        window.messages.clear();
        std::filesystem::remove(DataFile(0));
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.TsfMode = c.tsf;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().File = filter;
            channel.DdcInfo().Frequency = 0.0f;
            channel.DdcInfo().Enable = channel.CoreIndex() == 2 || channel.CoreIndex() == 3;
        }
        ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{c.frame != 0 ? 1u : 0u, c.frame, 0, false, 1});
        ddc.SetBypassDdc(c.bypass ? 1 : 0);
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, c.bypass ? 0.004f : 0.05f);
        engine->StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        ASSERT_EQ(Count("Stream Mode Stopped automatically"), 1u)
            << ::testing::PrintToString(window.messages);
        Drc_Provider& provider = *engine->Provider(0);
        const double clockHz = provider.Module().ClockRate();
        const double decimation = c.bypass ? 1.0 : 16.0;

        // The file by its descriptor and the packet format alone: values of the bytes its
        // Significant Bits give, a sample time of each of the two streams as many of them as
        // Number of Channels gives it.
        const std::string descriptor = Descriptor();
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(0)), "") << descriptor;
        std::string problem;
        const auto vita = TestSupport::VitaPackets(TestSupport::FilePackets(DataFile(0)), &problem);
        ASSERT_EQ(problem, "");
        std::set<unsigned> cores;
        for (const auto& p : vita)
            cores.insert(p.core);
        ASSERT_EQ(cores, (std::set<unsigned>{2, 3}));
        const int bits = DescriptorValue(descriptor, "Significant Bits");
        const auto bytes = static_cast<unsigned>(
            Corvane::Sample(0, Corvane::SampleType::Integer).BytesPerElement(bits));
        const auto perTime =
            static_cast<unsigned>(DescriptorValue(descriptor, "Number of Channels")) / 2;
        EXPECT_EQ(bits, c.bits) << descriptor;
        EXPECT_EQ(bytes, c.bytes) << descriptor;
        EXPECT_EQ(perTime, c.iq && !c.bypass ? 2u : 1u) << descriptor;
        const unsigned timeBytes = bytes * perTime;
        const std::int64_t lower = DescriptorValue(descriptor, "Lower Limit");
        const std::int64_t upper = DescriptorValue(descriptor, "Upper Limit");
        // The largest value of the samples' bits.
        const double peak = std::ldexp(1.0, c.bits - 1) - 1.0;

        // What the file holds of a channel.
        struct Held
        {
            std::uint64_t first = 0;
            std::uint64_t end = 0; // one past the last sample time
            std::uint64_t inFrame = 0;
            std::uint64_t frames = 0;
            std::int64_t peak = 0; // of the values
        };
        std::map<unsigned, Held> held;
        std::uint64_t samples = 0;
        for (const auto& p : vita) {
            SCOPED_TRACE("a VITA packet of core " + std::to_string(p.core) + " in file packet " +
                         std::to_string(p.packet));
            EXPECT_EQ(p.packet, p.lastPacket) << "a file packet ends on whole VITA packets";
            const std::uint64_t times = p.PayloadBytes() / timeBytes;
            samples += p.PayloadBytes() / bytes;
            auto [at, added] = held.try_emplace(p.core);
            Held& k = at->second;
            // Stamped, a packet follows on from the last; unstamped, its times are counted.
            const std::uint64_t first = c.tsf == 1 ? p.fractionalStamp : k.end;
            if (added)
                k.first = first;
            else
                EXPECT_EQ(first, k.end) << "each VITA packet after the last";
            k.end = first + times;
            if (c.frame != 0) {
                k.inFrame += times;
                ASSERT_LE(k.inFrame, c.frame) << "a frame holds its frame size";
                const bool ends = k.inFrame == c.frame;
                // The bytes of its last word past the frame's last sample.
                const std::uint64_t empty = p.payload.size() * 4 - times * timeBytes;
                EXPECT_EQ(p.pad, ends ? empty : 0u);
                if (ends) {
                    k.inFrame = 0;
                    ++k.frames;
                }
            } else {
                EXPECT_EQ(p.pad, 0u);
            }
            // Every value of the payload, read as the descriptor lays them out.
            for (std::uint64_t v = 0; v < p.PayloadBytes() / bytes; ++v) {
                const std::int64_t value = p.Value(v * bytes, bytes, static_cast<unsigned>(bits));
                ASSERT_GE(value, lower);
                ASSERT_LT(value, upper);
                k.peak = std::max(k.peak, value < 0 ? -value : value);
            }
        }
        EXPECT_EQ(provider.Kept.Count(), samples);
        for (std::size_t i = 0; i < 2; ++i) {
            const Held& k = held[static_cast<unsigned>(2 + i)];
            const RunDuration::Span span = provider.Duration().ChannelSpan(i);
            EXPECT_EQ(span.end - span.first, k.end - k.first) << "channel " << i;
            if (c.frame != 0) {
                EXPECT_EQ(k.inFrame, 0u) << "whole frames";
                EXPECT_GE(k.frames, 40u);
                EXPECT_EQ(k.end - k.first, k.frames * c.frame) << "frame after frame";
            }
            EXPECT_NEAR(static_cast<double>(k.peak), 0.5 * peak, 0.02 * peak)
                << "the tone at half scale";
            const std::size_t said = MessageAt("[0]-> Elasped (S): ");
            ASSERT_LT(said, window.messages.size());
            const std::string& line = window.messages[said];
            EXPECT_NEAR(std::stod(line.substr(line.find(": ") + 2)),
                        static_cast<double>(k.end - k.first) * decimation / clockHz, 0.0005)
                << line;
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A run of a duration, Auto Stop off, that logs continuously or logs nothing, counts every sample
// past its duration: Rx (the samples kept) is what its file holds, or every sample received,
// three durations and more, not the duration's.
TEST_F(EngineRig, ARunWithoutAutoStopCountsEverySampleItLogsOrReceives)
{
    using D = DspLayout::Ddc;
    Board({});
    const std::string filter = scratch / "filter256.ini";
    std::ofstream(filter) << "DecimationFactor=256\n";
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.SampleRate = 25.0f;
    settings.AutoStop = false;
    auto& ddc = engine->DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        ddc.Wrapper(i).DdcInfo().File = filter;
        ddc.Wrapper(i).DdcInfo().Enable = ddc.Wrapper(i).CoreIndex() < 2;
    }
    for (int i = 0; i < engine->FftChannels().Count(); ++i)
        engine->FftChannels().Channel(i).Settings().Enable = false;
    const float seconds = 0.02f;
    // I/Q pairs of the two channels in the duration, one a word.
    const auto durationWords = static_cast<std::uint64_t>(2 * seconds * 25e6 / 256);
    Drc_Provider& provider = *engine->Provider(0);
    for (const bool logs : {true, false}) {
        SCOPED_TRACE(logs ? "logged continuously" : "not logged");
        window.messages.clear();
        std::filesystem::remove(DataFile(0));
        settings.LoggerEnable = logs;
        settings.ContinuousLogging = logs;
        Limit(*engine, seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        Pump([&] { return provider.SampleWordCount > 3 * durationWords; });
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        EXPECT_GT(provider.Kept.Count(), 6 * durationWords);
        if (!logs) {
            EXPECT_EQ(provider.Kept.Count(), 2 * provider.SampleWordCount);
            EXPECT_FALSE(std::filesystem::exists(DataFile(0)));
            continue;
        }
        std::uint64_t words = 0; // of samples in the file
        for (const auto& packet : TestSupport::FilePackets(DataFile(0))) {
            const std::uint32_t* vita = packet.data() + OvraHeaderLayout::HeaderWords;
            const auto size = packet.size() - OvraHeaderLayout::HeaderWords;
            for (std::size_t at = 0; at < size;) {
                const std::uint32_t vitaWords = vita[at] & 0xFFFFu;
                ASSERT_GT(vitaWords, D::VitaHeaderWords + D::VitaTrailerWords);
                words += vitaWords - D::VitaHeaderWords - D::VitaTrailerWords;
                at += vitaWords;
            }
        }
        EXPECT_GT(words, 3 * durationWords);
        EXPECT_EQ(provider.Kept.Count(), 2 * words);
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// Two runs of each kind on one board, each until Stop: in the first its files stop taking packets
// mid-run, limited to 1,000,000 bytes as on a full disk, or removed (a hard link keeps what they
// hold, so they are still whole), replaced by a text (a hard link keeps them too), renamed, their
// folder removed (a link outside keeping them), or removed with no other link; the second runs
// free. From the line that says so on, Rx (the samples kept) and FFT Rx (the spectra's bins)
// count what its files hold while the stream goes on (nothing where no name leads to them), also
// where the data file kept nothing of a frame longer than its room, and once the run ends as
// well; a data file gone from its path gets no descriptor, and what was put there stays; the
// second run counts its own files alone.
TEST_F(EngineRig, RxAndFftRxCountWhatTheRunsFilesHoldHoweverTheirLoggingStops)
{
    using D = DspLayout::Ddc;
    using S = DspLayout::Spectral;
    enum class Kind { Raw, RawFramed, Ddc, Spectra };
    enum class Ending {
        FullDisk,
        FilesRemoved,
        FolderRemoved,
        FilesReplaced,
        FilesRenamed,
        FilesUnlinked, // removed, no other link
    };
    struct Case
    {
        const char* name;
        Kind kind;
        std::vector<std::string> options;
        Ending ending = Ending::FullDisk;
        int frameSize = 3000; // raw framed
    };
    const Case cases[] = {
        {"raw samples", Kind::Raw, {"noddc"}},
        {"raw framed, 3 packets and a bit a frame", Kind::RawFramed, {"noddc"}},
        {"DDC channels", Kind::Ddc, {"fast"}},
        {"raw samples and spectra", Kind::Spectra, {"noddc"}},
        {"DDC channels, file removed", Kind::Ddc, {"fast"}, Ending::FilesRemoved},
        {"raw samples and spectra, files removed", Kind::Spectra, {"noddc"}, Ending::FilesRemoved},
        {"raw framed, folder removed", Kind::RawFramed, {"noddc"}, Ending::FolderRemoved},
        {"DDC channels, file replaced", Kind::Ddc, {"fast"}, Ending::FilesReplaced},
        {"raw samples and spectra, files replaced",
         Kind::Spectra,
         {"noddc"},
         Ending::FilesReplaced},
        {"raw samples and spectra, files renamed", Kind::Spectra, {"noddc"}, Ending::FilesRenamed},
        {"DDC channels, file removed, no other link", Kind::Ddc, {"fast"}, Ending::FilesUnlinked},
        {"raw samples and spectra, files removed, no other link",
         Kind::Spectra,
         {"noddc"},
         Ending::FilesUnlinked},
        {"raw framed, a frame longer than the room",
         Kind::RawFramed,
         {"noddc"},
         Ending::FullDisk,
         600'000},
    };
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=4\n";
    const std::string spectrumFile = scratch / "share/lumo/FFTData0.bin";
    const std::string folder = scratch / "out";
    const std::string dataFile = folder + "/Data0.bin";
    const std::string descriptor = folder + "/Data0.tvx";
    // Hard links that keep what a removed file holds, and the names a renamed one takes.
    const std::string keptData = scratch / "kept-Data0.bin";
    const std::string keptSpectra = scratch / "kept-FFTData0.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool spectra = c.kind == Kind::Spectra;
        sims.clear();
        Board(c.options);
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.DestinationDirectory = folder;
        settings.SampleRate = c.kind == Kind::RawFramed ? 1800.0f : 25.0f;
        settings.AutoStop = false;
        settings.ContinuousLogging = true;
        settings.Framed = c.kind == Kind::RawFramed ? 1 : 0;
        settings.FrameSize = c.frameSize;
        settings.EnableFFTLogging = spectra;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            ddc.Wrapper(i).DdcInfo().File = filter;
            ddc.Wrapper(i).DdcInfo().Enable = c.kind == Kind::Ddc && ddc.Wrapper(i).CoreIndex() < 4;
        }
        for (int i = 0; i < engine->FftChannels().Count(); ++i) {
            auto& fft = engine->FftChannels().Channel(i).Settings();
            fft.Enable = spectra;
            fft.Fps = 500.0f;
        }
        Drc_Provider& provider = *engine->Provider(0);
        // The samples and bins the files hold.
        const auto held = [&](const std::string& data, const std::string& spectrum) {
            std::uint64_t samples = 0;
            for (const auto& packet : TestSupport::FilePackets(data)) {
                const std::uint32_t* words = packet.data() + OvraHeaderLayout::HeaderWords;
                const auto size = packet.size() - OvraHeaderLayout::HeaderWords;
                if (c.kind != Kind::Ddc) {
                    samples += 2 * size; // two raw samples a word
                    continue;
                }
                for (std::size_t at = 0; at < size;) {
                    const std::uint32_t vita = words[at] & 0xFFFFu;
                    if (vita <= D::VitaHeaderWords + D::VitaTrailerWords) {
                        ADD_FAILURE() << "a VITA packet of " << vita << " words";
                        break;
                    }
                    samples += 2 * (vita - D::VitaHeaderWords - D::VitaTrailerWords); // I/Q
                    at += vita;
                }
            }
            std::uint64_t bins = 0;
            for (const auto& packet : TestSupport::FilePackets(spectrum))
                if (OvraHeaderLayout::Id.Get(packet[0]) == S::SpectrumTag(0))
                    bins += packet.size() - OvraHeaderLayout::HeaderWords - S::SpectrumHeaderWords;
            return std::pair{samples, bins};
        };
        for (const bool cut : {true, false}) {
            SCOPED_TRACE(cut ? "first run, its logging stopped" : "second run");
            window.messages.clear();
            std::filesystem::create_directories(folder);
            std::filesystem::remove(keptData);
            std::filesystem::remove(keptSpectra);
            std::filesystem::remove(descriptor);
            const bool removed = cut && c.ending != Ending::FullDisk;
            const bool replaced = cut && c.ending == Ending::FilesReplaced;
            // A file no name leads to keeps nothing; one a link holds is still whole.
            const bool gone = cut && c.ending == Ending::FilesUnlinked;
            std::filesystem::remove(scratch / "kept-Data0.tvx");
            {
                std::optional<TestSupport::FileSizeLimit> limit;
                if (cut && c.ending == Ending::FullDisk)
                    limit.emplace(1'000'000);
                engine->StartStream();
                // The counters start over as the stream runs.
                Pump([&] { return engine->State() == AcquisitionState::Streaming; });
                if (cut) {
                    const std::vector<std::string> files =
                        spectra ? std::vector<std::string>{"Data", "Spectrum"}
                                : std::vector<std::string>{"Data"};
                    if (removed) {
                        // Once both files hold something.
                        Pump([&] {
                            std::error_code error;
                            return std::filesystem::file_size(dataFile, error) > 0 &&
                                   (!spectra ||
                                    std::filesystem::file_size(spectrumFile, error) > 0);
                        });
                        if (c.ending == Ending::FilesRenamed) {
                            std::filesystem::rename(dataFile, keptData);
                            if (spectra)
                                std::filesystem::rename(spectrumFile, keptSpectra);
                        } else if (c.ending != Ending::FilesUnlinked) {
                            std::filesystem::create_hard_link(dataFile, keptData);
                            if (spectra)
                                std::filesystem::create_hard_link(spectrumFile, keptSpectra);
                        }
                        if (c.ending == Ending::FolderRemoved)
                            std::filesystem::remove_all(folder);
                        else if (c.ending != Ending::FilesRenamed)
                            std::filesystem::remove(dataFile);
                        if (spectra && c.ending != Ending::FilesRenamed)
                            std::filesystem::remove(spectrumFile);
                        if (replaced) {
                            std::ofstream(dataFile) << "a text";
                            if (spectra)
                                std::ofstream(spectrumFile) << "a text";
                        }
                    }
                    const std::string said = !removed ? " file write failed, logging stopped"
                                             : replaced
                                                 ? " file replaced while logging, logging stopped"
                                             : c.ending == Ending::FilesRenamed
                                                 ? " file renamed while logging, logging stopped"
                                                 : " file removed while logging, logging stopped";
                    for (const std::string& file : files)
                        Pump([&] { return Count("[0]-> " + file + said) == 1; });
                    // The stream goes on, uncounted.
                    const std::uint64_t kept = provider.Kept.Count();
                    const std::uint64_t bins = provider.SpectrumBinCount;
                    const std::uint64_t words = provider.SampleWordCount;
                    const std::uint64_t spectrumWords = provider.SpectrumWordCount;
                    Pump([&] {
                        return provider.SampleWordCount > words + 100'000 &&
                               provider.SpectrumWordCount >=
                                   spectrumWords + (spectra ? 3 * S::SpectrumPayload : 0);
                    });
                    EXPECT_EQ(provider.Kept.Count(), kept);
                    if (spectra) {
                        EXPECT_EQ(provider.SpectrumBinCount, bins);
                    }
                    // The files took their last packets: what they hold now is final.
                    const auto [fileSamples, fileBins] =
                        held(removed ? keptData : dataFile,
                             removed && spectra ? keptSpectra : spectrumFile);
                    EXPECT_EQ(provider.Kept.Count(), gone ? 0 : fileSamples);
                    if (spectra) {
                        EXPECT_EQ(provider.SpectrumBinCount, gone ? 0 : fileBins);
                    }
                } else {
                    // A whole frame at least.
                    Pump([&] {
                        return provider.SampleWordCount > 300'000 + 2u * c.frameSize &&
                               (!spectra || provider.SpectrumWordCount > 3 * S::SpectrumPayload);
                    });
                }
                engine->StopStream();
                Pump([&] { return Count("Analog I/O Stopped") == 1; });
            }
            const auto [samples, bins] = held(removed ? keptData : dataFile,
                                              removed && spectra ? keptSpectra : spectrumFile);
            // Nothing to read where no name leads to the files.
            EXPECT_EQ(samples == 0, gone || (cut && c.frameSize == 600'000))
                << "a frame longer than the room";
            EXPECT_EQ(provider.Kept.Count(), gone ? 0 : samples);
            // Unlogged, the spectra are counted as received.
            if (spectra) {
                EXPECT_EQ(bins > 0, !gone);
                EXPECT_EQ(provider.SpectrumBinCount, gone ? 0 : bins);
            }
            if (cut && c.ending == Ending::FullDisk) {
                EXPECT_LT(std::filesystem::file_size(dataFile), 1'000'000u);
            }
            // What was put at the paths stays; a file the run lost has no descriptor.
            if (replaced) {
                EXPECT_EQ(TestSupport::FileText(dataFile), "a text");
                if (spectra) {
                    EXPECT_EQ(TestSupport::FileText(spectrumFile), "a text");
                }
            }
            // A file that kept nothing has none to read either.
            EXPECT_EQ(std::filesystem::exists(descriptor), !removed && samples > 0);
            // A renamed one has its descriptor beside it.
            EXPECT_EQ(std::filesystem::exists(scratch / "kept-Data0.tvx"),
                      cut && c.ending == Ending::FilesRenamed);
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A logged run whose file cannot be created keeps nothing of it, and its count says so however
// long the stream runs: the data file's folder is a file (said at the start; the spectra go to
// their own file and are counted), or the spectrum file's name is a folder (said at the first
// spectrum; the data file logs and is counted).
TEST_F(EngineRig, AFileThatCannotBeCreatedIsCountedAsKeepingNothing)
{
    using S = DspLayout::Spectral;
    struct Case
    {
        const char* name;
        bool dataFails;
    };
    const Case cases[] = {{"data folder a file", true}, {"spectrum file a folder", false}};
    const std::string notAFolder = scratch / "not-a-folder";
    std::ofstream(notAFolder) << "a file";
    const std::string spectrumFile = scratch / "share/lumo/FFTData0.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        Board({"noddc"});
        std::filesystem::remove_all(spectrumFile);
        if (!c.dataFails)
            std::filesystem::create_directories(spectrumFile);
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.DestinationDirectory = c.dataFails ? notAFolder : scratch / "out";
        settings.SampleRate = 25.0f;
        settings.LoggerEnable = true;
        settings.AutoStop = false;
        settings.ContinuousLogging = true;
        settings.EnableFFTLogging = true;
        for (int i = 0; i < engine->FftChannels().Count(); ++i) {
            auto& fft = engine->FftChannels().Channel(i).Settings();
            fft.Enable = true;
            fft.Fps = 500.0f;
        }
        std::filesystem::create_directories(scratch / "out");
        Drc_Provider& provider = *engine->Provider(0);
        engine->StartStream();
        Pump([&] {
            return Count("[0]-> LOGGING FAILED !!! ") == 1 && provider.SampleWordCount > 100'000 &&
                   provider.SpectrumWordCount > 3 * S::SpectrumPayload;
        });
        if (c.dataFails) {
            EXPECT_EQ(provider.Kept.Count(), 0u);
            EXPECT_GT(provider.SpectrumBinCount, 0u);
        } else {
            EXPECT_GT(provider.Kept.Count(), 0u);
            EXPECT_EQ(provider.SpectrumBinCount, 0u);
        }
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        EXPECT_EQ(Count("[0]-> LOGGING FAILED !!! "), 1u)
            << ::testing::PrintToString(window.messages);
        if (c.dataFails) {
            EXPECT_EQ(provider.Kept.Count(), 0u);
            EXPECT_EQ(provider.SpectrumBinCount, SpectraIn(spectrumFile).bins);
        } else {
            EXPECT_EQ(provider.Kept.Count(),
                      2 * (std::filesystem::file_size(scratch / "out/Data0.bin") / 4 -
                           TestSupport::FilePackets(scratch / "out/Data0.bin").size() *
                               OvraHeaderLayout::HeaderWords));
            EXPECT_EQ(provider.SpectrumBinCount, 0u);
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// The Elapsed line of a run stopped by its duration is its longest channel's span: two channels
// that decimate unlike each other (Data Logging off), by 256 and 1024 at 25 MHz, each hold a run of
// 20 ms to the end of their first VITA packet, 41.9 and 167.8 ms; either channel first.
TEST_F(EngineRig, ARunsElapsedTimeIsItsLongestChannelsSpan)
{
    using D = Corvane::DspLayout::Ddc;
    const std::string slow = scratch / "filter1024.ini";
    const std::string fast = scratch / "filter256.ini";
    std::ofstream(slow) << "DecimationFactor=1024\n";
    std::ofstream(fast) << "DecimationFactor=256\n";
    for (const bool slowFirst : {false, true}) {
        SCOPED_TRACE(slowFirst ? "decimations 1024, 256" : "decimations 256, 1024");
        sims.clear();
        std::atomic<std::int64_t> boardClock{0};
        Board({"nofft"});
        auto& packetizer = *sims[0]->Find<Sim::PacketizerModel>();
        auto& dsp = *sims[0]->Find<Sim::DspFirmwareModel>();
        packetizer.SetClock([&] { return boardClock.load(); });
        dsp.SetClock([&] { return boardClock.load(); });
        window.messages.clear();
        auto engine = Engine();
        engine->Provider(0)->StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.LoggerEnable = false;
        std::map<unsigned, double> decimations; // of each sending core
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const unsigned core = channel.CoreIndex();
            channel.DdcInfo().Enable = core < 2;
            channel.DdcInfo().File = (core == 0) == slowFirst ? slow : fast;
            if (core < 2)
                decimations[core] = (core == 0) == slowFirst ? 1024.0 : 256.0;
        }
        // The first VITA packet of each channel the board sent: its samples' span.
        std::map<unsigned, double> firstSpans;
        window.onPacket = [&](int, Buffer& packet) {
            const std::uint32_t* vita = packet.DataArray().Words();
            const std::uint64_t words = packet.DataSizeInWords();
            for (std::uint64_t at = 0; at + D::VitaHeaderWords < words;) {
                const std::uint32_t size = vita[at] & 0xFFFFu;
                if (size <= D::VitaHeaderWords + D::VitaTrailerWords)
                    break;
                const unsigned core = D::StreamIdLow.Get(vita[at + 1]) - D::FirstStream;
                const double samples = size - D::VitaHeaderWords - D::VitaTrailerWords;
                firstSpans.try_emplace(core, samples * decimations.at(core) / 25e6);
                at += size;
            }
        };
        Limit(*engine, 0.02f);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        Pump([&] {
            boardClock += 1'000'000;
            packetizer.Wake();
            dsp.Wake();
            return Count("Stream Mode Stopped automatically") == 1;
        });
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        ASSERT_EQ(firstSpans.size(), 2u);
        EXPECT_GT(firstSpans.at(slowFirst ? 0 : 1), firstSpans.at(slowFirst ? 1 : 0));
        const std::size_t at = MessageAt("[0]-> Elasped (S): ");
        ASSERT_LT(at, window.messages.size());
        const std::string& line = window.messages[at];
        EXPECT_NEAR(std::stod(line.substr(line.find(": ") + 2)),
                    std::max(firstSpans.at(0), firstSpans.at(1)), 0.0006)
            << line;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A framed DDC run whose frame delay keeps the board silent longer than the no-data watch's
// bound (the program's own, on a status tick given at each second of the board's time once the
// provider has taken what the board sent) is not given up: before each frame the watch waits
// what the run's settings ask, the frame delay and the frame at the channel's decimation, and
// then its bound. The run stops by its duration, counted from its first sample, once its last
// frame is in: the next frame could start no earlier than its frame delay after that frame's
// end, past the duration. Its file holds the frames before, and no packet of the next frame is
// waited for. Its frames are re-armed by the host at each packet, as the window does without the
// framer's schedule, or by that schedule; with time stamps or none.
TEST_F(EngineRig, AFrameDelayLongerThanTheNoDataWatchsBoundIsWaitedFor)
{
    struct Case
    {
        const char* name;
        bool scheduler;
        std::uint32_t delay; // samples
        float seconds;
        std::uint64_t frames; // in the file, each in one packet
        int tsf = 1;
    };
    // At 1.8 GHz a channel decimating by 16384 takes 109,863 samples a second.
    const Case cases[] = {
        {"scheduler off, 9.1 s before each frame, 3 s", false, 1'000'000, 3.0f, 1},
        {"scheduler on, 6.4 s before each frame, 1 s", true, 700'000, 1.0f, 1},
        {"scheduler on, 6.4 s before each frame, 15 s", true, 700'000, 15.0f, 3},
        {"no stamps, scheduler off, 9.1 s before each frame, 0.3 s", false, 1'000'000, 0.3f, 1, 0},
        {"no stamps, scheduler on, 9.1 s before each frame, 0.3 s", true, 1'000'000, 0.3f, 1, 0},
        {"no stamps, scheduler on, 6.4 s before each frame, 15 s", true, 700'000, 15.0f, 3, 0},
    };
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    constexpr unsigned decimation = 16384;
    constexpr std::uint32_t frame = 1000;
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        std::atomic<std::int64_t> boardClock{0};
        // Without spectra, which would come every 18 us of the board's time.
        Board({"nofft"});
        auto& packetizer = *sims[0]->Find<Sim::PacketizerModel>();
        auto& dsp = *sims[0]->Find<Sim::DspFirmwareModel>();
        packetizer.SetClock([&] { return boardClock.load(); });
        dsp.SetClock([&] { return boardClock.load(); });
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = Engine();
        Drc_Provider& provider = *engine->Provider(0);
        TestSupport::HandTicks tick{provider};
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 1800.0f;
        settings.AutoStop = true;
        settings.LoggerEnable = true;
        settings.TsfMode = c.tsf;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().Enable = channel.CoreIndex() == 0;
            channel.DdcInfo().File = filter;
        }
        ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, frame, c.delay, false, c.scheduler});
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        std::uint64_t taken = 0; // packets of the board the provider took
        window.onPacket = [&](int board, Buffer&) {
            ++taken;
            if (!c.scheduler)
                engine->RearmFrames(static_cast<unsigned>(board));
        };
        Limit(*engine, c.seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        ASSERT_EQ(provider.Module().ClockRate(), 1.8e9);
        // The board's time goes on in steps, a status tick at each of its seconds.
        constexpr std::int64_t secondNs = 1'000'000'000;
        for (std::int64_t at = secondNs / 20; !provider.Stopped() && at <= 60 * secondNs;
             at += secondNs / 20) {
            boardClock = at;
            // What the board sent by its time has come before a tick judges its silence.
            CatchUp(
                at, [&] { return taken == dsp.DdcPacketsSent(0); },
                [&] { return provider.Stopped(); });
            if (at % secondNs == 0)
                tick();
        }
        ASSERT_TRUE(provider.Stopped());
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        EXPECT_EQ(Count("its stream stops"), 0u) << ::testing::PrintToString(window.messages);
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u);
        const RunDuration::Span span = provider.Duration().ChannelSpan(0);
        EXPECT_TRUE(span.done);
        const auto spans = DdcSpans(TestSupport::FilePackets(DataFile(0)),
                                    {c.tsf, 1.8e9, {decimation}, frame, c.delay});
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans.at(0).samples, c.frames * frame);
        if (c.tsf != 0) {
            EXPECT_GE(spans.at(0).first, c.delay) << "the first frame waits its delay";
        }
        EXPECT_EQ(taken, c.frames) << "the run stops once its last frame is in";
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// Frames without stamps that the host re-arms at each packet, as the window does, are placed from
// the capture's start, however long after the stream's start a trigger or the external PPS comes:
// a run of 0.3 s keeps its six frames (frames of 1000 samples after a delay of 4000, decimation
// 256 at 25 MHz: a frame every 51.2 ms). The board's clock is the host's, moved on by the test in
// steps of 0.5 ms; a host held 0.3 s at each packet before it re-arms, its packets handed over as
// they came, keeps one frame, the next starting past the duration, and one line says that no
// frame was armed from its end to the run's end, longer than a frame and its delay; frames that
// carry their sample counts alike. Re-armed on time, nothing is said.
TEST_F(EngineRig, HostArmedFramesArePlacedFromTheCapturesStart)
{
    enum class Start { AtOnce, Trigger, Pps };
    struct Case
    {
        const char* name;
        Start start;
        double after;         // seconds from the stream's start to the trigger or pulse
        double rearmLate;     // seconds the host takes before it re-arms after a packet
        std::uint64_t frames; // in the file
        int tsf = 0;
    };
    const Case cases[] = {
        {"at once", Start::AtOnce, 0.0, 0.0, 6},
        {"external trigger after 0.1 s", Start::Trigger, 0.1, 0.0, 6},
        {"external trigger after 1 s", Start::Trigger, 1.0, 0.0, 6},
        {"the external PPS after 0.6 s", Start::Pps, 0.6, 0.0, 6},
        {"at once, re-armed 0.3 s late", Start::AtOnce, 0.0, 0.3, 1},
        {"external trigger after 0.1 s, re-armed 0.3 s late", Start::Trigger, 0.1, 0.3, 1},
        {"at once, sample counts", Start::AtOnce, 0.0, 0.0, 6, 1},
        {"at once, sample counts, re-armed 0.3 s late", Start::AtOnce, 0.0, 0.3, 1, 1},
    };
    constexpr unsigned decimation = 256;
    constexpr std::uint32_t frame = 1000;
    constexpr std::uint32_t delay = 4000;
    constexpr float seconds = 0.3f;
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = HostArmedFramedBoard(filter, frame, delay);
        Drc_Provider& provider = *engine->Provider(0);
        auto& packetizer = *sims[0]->Find<Sim::PacketizerModel>();
        auto& settings = engine->ProviderSettings();
        settings.AutoStop = true;
        settings.LoggerEnable = true;
        settings.TsfMode = c.tsf;
        settings.ExternalTrigger = c.start == Start::Trigger ? 1 : 0;
        settings.ExternalPps = c.start == Start::Pps;
        // A frame falls due on the board's clock its delay and its samples after its arm: the
        // test's steps never move that clock past it (and a microsecond) before the host has
        // taken its packet.
        const auto cycleNs =
            static_cast<std::int64_t>(1e9 * (frame + delay) * decimation / 25e6) + 1'000;
        std::int64_t due = std::numeric_limits<std::int64_t>::max();
        std::uint64_t taken = 0;
        window.onPacket = [&](int board, Buffer&) {
            ++taken;
            clock.Advance(std::llround(c.rearmLate * 1e9));
            engine->RearmFrames(static_cast<unsigned>(board));
            due = clock.Peek() + cycleNs;
        };
        Limit(*engine, seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        ASSERT_EQ(provider.Module().ClockRate(), 25e6);
        const auto step = [&](std::int64_t ns) {
            StepFramedClock(ns, due, taken, [&] { return provider.Stopped(); });
        };
        if (c.start == Start::AtOnce) {
            // The capture began with the stream, before it said so.
            due = clock.Peek() + cycleNs;
        } else {
            step(std::llround(c.after * 1e9));
            EXPECT_EQ(taken, 0u) << "nothing before the capture starts";
            if (c.start == Start::Trigger)
                packetizer.ExternalTrigger(Sim::PacketizerModel::TriggerInput::FrontPanel);
            else
                packetizer.PpsPulse();
            due = clock.Peek() + cycleNs;
        }
        for (int n = 0; !provider.Stopped() && n < 20'000; ++n)
            step(500'000);
        ASSERT_TRUE(provider.Stopped());
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u);
        const auto spans = DdcSpans(TestSupport::FilePackets(DataFile(0)),
                                    {c.tsf, 25e6, {decimation}, frame, delay});
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans.at(0).samples, c.frames * frame);
        // The host's hold from the first frame's end, which a step may make late, up to the
        // run's end.
        const std::size_t missed = MessageAt("[0]-> Frames missed: no frame was armed for ");
        if (c.rearmLate > 0.0) {
            ASSERT_LT(missed, window.messages.size()) << ::testing::PrintToString(window.messages);
            EXPECT_EQ(Count("Frames missed: "), 1u);
            EXPECT_EQ(Count("Frames missed in the run: "), 1u);
            const std::string& line = window.messages[missed];
            const double ms = std::stod(line.substr(line.find(" for ") + 5));
            const double toTheEnd = (seconds - 1.0 * frame * decimation / 25e6) * 1e3;
            EXPECT_GE(ms, toTheEnd - 0.51) << line;
            EXPECT_LE(ms, toTheEnd + 0.01) << line;
            EXPECT_NE(line.find(" ms of the board's time, where a frame and its delay take 51.200 "
                                "ms: the host re-armed the frames late"),
                      std::string::npos)
                << line;
        } else {
            EXPECT_EQ(Count("Frames missed"), 0u) << ::testing::PrintToString(window.messages);
        }
        const std::size_t at = MessageAt("[0]-> Elasped (S): ");
        ASSERT_LT(at, window.messages.size());
        const double said =
            std::stod(window.messages[at].substr(window.messages[at].find(": ") + 2));
        // Each frame after the first starts its delay after the host took the last one's packet,
        // a step late at most.
        const double frameSeconds = 1.0 * frame * decimation / 25e6;
        const double cycle = 1.0 * (frame + delay) * decimation / 25e6;
        const double least = frameSeconds + static_cast<double>(c.frames - 1) * cycle;
        EXPECT_GE(said, least - 0.0015) << window.messages[at];
        EXPECT_LE(said, least + static_cast<double>(c.frames) * 0.0006) << window.messages[at];
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// Frames the host re-arms late (frames of 1000 samples after a delay of 4000, decimation 256 at
// 25 MHz: 51.2 ms a frame and its delay) are said with their size, run by run. A host that holds
// its re-arm 0.1 s after one frame and 2 s after a later one (a held window) says the first gap at
// once, and at the run's end the board's time with no frame armed in all, the longest gap and the
// frames lost of those its time held; a run re-armed on time says nothing; a third run, late again,
// says its own first gap and its own sum. The board's clock is the host's, moved on by the test in
// steps of 0.5 ms: each gap is the host's hold, a step late at most, give or take a sample (10 us)
// and the line's last digit.
TEST_F(EngineRig, FramesLostToLateRearmsAreSaidWithTheirSizeEachRun)
{
    struct Run
    {
        const char* name;
        std::map<std::uint64_t, double> holds; // seconds before the re-arm after packet n (1 on)
    };
    const Run runs[] = {
        {"late", {{2, 0.1}, {5, 2.0}}},
        {"on time", {}},
        {"late again", {{3, 0.2}, {4, 1.5}}},
    };
    constexpr unsigned decimation = 256;
    constexpr std::uint32_t frame = 1000;
    constexpr std::uint32_t delay = 4000;
    constexpr std::uint64_t packets = 8; // a frame each
    constexpr double cycle = 1.0 * (frame + delay) * decimation / 25e6;
    constexpr double stepSeconds = 0.0005;
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
    auto engine = HostArmedFramedBoard(filter, frame, delay);
    auto& settings = engine->ProviderSettings();
    settings.AutoStop = false;
    settings.LoggerEnable = false;
    settings.TsfMode = 1;
    Limit(*engine, 0.0f);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        window.messages.clear();
        const std::uint64_t& taken = armsTaken;
        StreamHostArmed(*engine, run.holds, cycle, stepSeconds, [&] { return taken >= packets; });
        ASSERT_GE(taken, packets);
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        if (run.holds.empty()) {
            EXPECT_EQ(Count("Frames missed"), 0u) << ::testing::PrintToString(window.messages);
            continue;
        }
        double held = 0.0;
        double longest = 0.0;
        for (const auto& [n, hold] : run.holds) {
            held += hold;
            longest = std::max(longest, hold);
        }
        // Each re-arm a step late at most, and the sample and the digit a line rounds to.
        constexpr double rounding = 0.001;
        const double slack = static_cast<double>(taken) * stepSeconds + rounding;
        ASSERT_EQ(Count("[0]-> Frames missed: "), 1u) << ::testing::PrintToString(window.messages);
        const std::string& first = window.messages[MessageAt("[0]-> Frames missed: ")];
        const double firstGap = SecondsAfter(first, "no frame was armed for ");
        EXPECT_GE(firstGap, run.holds.begin()->second - rounding) << first;
        EXPECT_LE(firstGap, run.holds.begin()->second + stepSeconds + rounding) << first;
        ASSERT_EQ(Count("[0]-> Frames missed in the run: "), 1u)
            << ::testing::PrintToString(window.messages);
        const std::size_t at = MessageAt("[0]-> Frames missed in the run: ");
        EXPECT_LT(at, MessageAt("[0]-> Analog I/O Stopped")) << "said as the run ends";
        const std::string& line = window.messages[at];
        const double idle = SecondsAfter(line, "no frame was armed for ");
        EXPECT_GE(idle, held - rounding) << line;
        EXPECT_LE(idle, held + slack) << line;
        const double gap = SecondsAfter(line, "the longest gap ");
        EXPECT_GE(gap, longest - rounding) << line;
        EXPECT_LE(gap, longest + stepSeconds + rounding) << line;
        EXPECT_NEAR(SecondsAfter(line, "where a frame and its delay take "), cycle, 1e-6) << line;
        // Without a duration the run's time runs to its last frame's end: each whole frame and
        // delay the board sat unarmed held a frame it did not take.
        const std::size_t lostAt = line.find(": ", line.find("delay take ")) + 2;
        const std::uint64_t lost = std::stoull(line.substr(lostAt));
        EXPECT_EQ(lost, static_cast<std::uint64_t>(idle / cycle)) << line;
        const std::size_t heldAt = line.find(" late re-arms, of the ");
        ASSERT_NE(heldAt, std::string::npos) << line;
        EXPECT_EQ(std::stoull(line.substr(heldAt + 22)), taken + lost) << line;
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// The frames a run lost to the host's late re-arms are the frames its time on the board's clock
// holds, less those it kept: a run of a duration, its duration (each frame that starts within it
// is kept); one without, stopped by hand, from its first frame's start to its last one's end.
// Frames of 1000 samples after a delay of 4000, decimation 256 at 25 MHz, carrying their sample
// counts: a frame and its delay take 51.2 ms, 0.5 s holds 10 frames, 0.3 s 6. The host holds its
// re-arm after some packets: within the run, past its end (the run then holds its frames up to
// its end, whether it stops there or streams on), without a duration, and twice 23 ms, under a
// frame and its delay in all, which pushes a 0.3 s run's last frame past its end. The line says
// the frames lost and held, which add up with the frames the file keeps, and the time unarmed
// and the longest gap within the run's time; the first long gap is said within it too.
TEST_F(EngineRig, FramesMissedAreThoseTheRunsBoardTimeHoldsLessThoseItKept)
{
    struct Case
    {
        const char* name;
        float seconds; // the duration; 0: none
        bool autoStop;
        std::map<std::uint64_t, double> holds; // seconds before the re-arm after packet n
        std::uint64_t kept;                    // frames in the file
        double idle;                           // the time unarmed said, its steps' lateness aside
        double longest;
        std::uint64_t stopAfter = 0; // packets, stopped by hand; 0: by its duration
    };
    // The last frame kept ends 3 frames and 2 delays (112.64 ms) after the first one's start.
    const double toTheEnd = 0.5 - 0.11264;
    const Case cases[] = {
        {"on time", 0.5f, true, {}, 10, 0.0, 0.0},
        {"a hold within the run", 0.5f, true, {{3, 0.2}}, 6, 0.2, 0.2},
        {"a hold past the run's end", 0.5f, true, {{3, 1.0}}, 3, toTheEnd, toTheEnd},
        {"a hold past the run's end, streaming on",
         0.5f,
         false,
         {{3, 1.0}, {8, 0.5}},
         3,
         toTheEnd,
         toTheEnd,
         12},
        {"no duration", 0.0f, false, {{3, 0.2}}, 10, 0.2, 0.2, 10},
        {"under a frame and its delay in all",
         0.3f,
         true,
         {{2, 0.023}, {4, 0.023}},
         5,
         0.046,
         0.023},
    };
    constexpr unsigned decimation = 256;
    constexpr std::uint32_t frame = 1000;
    constexpr std::uint32_t delay = 4000;
    constexpr double secondsPerSample = decimation / 25e6;
    constexpr double cycle = (frame + delay) * secondsPerSample;
    constexpr double stepSeconds = 0.0005;
    // The line's last digit, and a sample.
    constexpr double rounding = 0.00002;
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
    const auto number = [](const std::string& line, const std::string& key) -> std::uint64_t {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no \"" << key << "\" in " << line;
            return 0;
        }
        return std::stoull(line.substr(at + key.size()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = HostArmedFramedBoard(filter, frame, delay);
        Drc_Provider& provider = *engine->Provider(0);
        auto& settings = engine->ProviderSettings();
        settings.AutoStop = c.autoStop;
        settings.LoggerEnable = true;
        // Without a duration the file keeps every frame; with one, those of its duration.
        settings.ContinuousLogging = c.seconds == 0.0f;
        settings.TsfMode = 1;
        Limit(*engine, c.seconds);
        const std::uint64_t& taken = armsTaken;
        const auto over = [&] {
            return c.stopAfter != 0 ? taken >= c.stopAfter : provider.Stopped();
        };
        StreamHostArmed(*engine, c.holds, cycle, stepSeconds, over);
        ASSERT_TRUE(over());
        if (c.stopAfter != 0)
            engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;

        const auto spans =
            DdcSpans(TestSupport::FilePackets(DataFile(0)), {1, 25e6, {decimation}, frame, delay});
        ASSERT_EQ(spans.size(), 1u);
        const ChannelSpan& span = spans.at(0);
        const std::uint64_t kept = span.samples / frame;
        EXPECT_EQ(kept, c.kept);
        // The run's time on the board's clock and the frames it holds, a frame and its delay
        // after the last from the first one's start.
        const bool timed = c.seconds > 0.0f;
        const double runSeconds =
            timed ? static_cast<double>(c.seconds)
                  : static_cast<double>(span.end - span.first) * secondsPerSample;
        const auto held = static_cast<std::uint64_t>(
            timed ? std::ceil(runSeconds / cycle)
                  : std::floor((runSeconds - frame * secondsPerSample) / cycle + 1e-9) + 1);
        const std::size_t at = MessageAt("[0]-> Frames missed in the run: ");
        if (kept == held) {
            EXPECT_EQ(Count("Frames missed"), 0u) << ::testing::PrintToString(window.messages);
            engine->Close();
            Pump([&] { return engine->State() == AcquisitionState::Closed; });
            continue;
        }
        ASSERT_LT(at, window.messages.size()) << ::testing::PrintToString(window.messages);
        EXPECT_EQ(Count("Frames missed in the run: "), 1u);
        const std::string& line = window.messages[at];
        const std::size_t lostAt = line.find(": ", line.find("delay take ")) + 2;
        const std::uint64_t lost = std::stoull(line.substr(lostAt));
        EXPECT_EQ(lost + kept, held) << line;
        EXPECT_EQ(number(line, " late re-arms, of the "), held) << line;
        EXPECT_NEAR(SecondsAfter(line, " that its "), runSeconds, rounding) << line;
        EXPECT_NE(line.find(lost == 1 ? " frame lost to the host's late re-arms, of the "
                                      : " frames lost to the host's late re-arms, of the "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(" on the board's clock hold"), std::string::npos) << line;
        EXPECT_NEAR(SecondsAfter(line, "where a frame and its delay take "), cycle, 1e-6) << line;
        // Each re-arm a step late at most.
        const double idle = SecondsAfter(line, "no frame was armed for ");
        EXPECT_GE(idle, c.idle - rounding) << line;
        EXPECT_LE(idle, c.idle + static_cast<double>(taken) * stepSeconds + rounding) << line;
        EXPECT_LE(idle, runSeconds) << line;
        // A gap up to the run's end begins as late as the re-arms before it.
        const double longest = SecondsAfter(line, "the longest gap ");
        EXPECT_GE(longest, c.longest - static_cast<double>(taken) * stepSeconds - rounding) << line;
        EXPECT_LE(longest, c.longest + stepSeconds + rounding) << line;
        // The first gap longer than a frame and its delay, within the run's time too.
        if (c.longest > cycle) {
            ASSERT_EQ(Count("[0]-> Frames missed: "), 1u)
                << ::testing::PrintToString(window.messages);
            const std::string& first = window.messages[MessageAt("[0]-> Frames missed: ")];
            EXPECT_NEAR(SecondsAfter(first, "no frame was armed for "), longest, rounding) << first;
        } else {
            EXPECT_EQ(Count("[0]-> Frames missed: "), 0u)
                << ::testing::PrintToString(window.messages);
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// The board's real-time clock runs from the second the start loaded: a capture that starts later,
// held for an external trigger, is stamped with the time it started (UTC seconds and the
// picoseconds of that second, TsfMode 2), not with the loaded second itself. Following the
// external PPS, the board takes the loaded second at the pulse that releases the capture: it is
// stamped with that second's start.
TEST_F(EngineRig, ALateCaptureIsStampedWithTheTimeItStarted)
{
    using D = Corvane::DspLayout::Ddc;
    enum class Start { Trigger, Pps };
    struct Case
    {
        const char* name;
        Start start;
        std::int64_t afterNs; // from the stream's start to the trigger or pulse
    };
    const Case cases[] = {
        {"external trigger after 1.3 s", Start::Trigger, 1'300'000'000},
        {"the external PPS after 0.6 s", Start::Pps, 600'000'000},
    };
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=16\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        Board({"nofft"});
        auto& packetizer = *sims[0]->Find<Sim::PacketizerModel>();
        auto& dsp = *sims[0]->Find<Sim::DspFirmwareModel>();
        packetizer.SetClock([&] { return clock.Peek(); });
        dsp.SetClock([&] { return clock.Peek(); });
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = Engine();
        Drc_Provider& provider = *engine->Provider(0);
        provider.StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.LoggerEnable = true;
        settings.Utc = true;
        settings.TsfMode = 2;
        settings.ExternalTrigger = c.start == Start::Trigger ? 1 : 0;
        settings.ExternalPps = c.start == Start::Pps;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            ddc.Wrapper(i).DdcInfo().Enable = ddc.Wrapper(i).CoreIndex() == 0;
            ddc.Wrapper(i).DdcInfo().File = filter;
        }
        Limit(*engine, 0.001f);
        const std::int64_t before = clock.Peek();
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        // The load came between the two.
        const std::int64_t started = clock.Peek();
        const std::size_t at = MessageAt("Loaded timestamp : ");
        ASSERT_LT(at, window.messages.size());
        const std::string& line = window.messages[at];
        const auto loaded = static_cast<std::uint32_t>(
            std::stoul(line.substr(line.find("Loaded timestamp : ") + 19)));
        std::uint64_t taken = 0; // packets of the board the provider took
        window.onPacket = [&](int, Buffer&) { ++taken; };
        // What the board sent by the time set has come before the test looks.
        const auto step = [&](std::int64_t ns) {
            clock.Advance(ns);
            CatchUp(
                clock.Peek(), [&] { return taken == dsp.DdcPacketsSent(0); },
                [&] { return provider.Stopped(); });
        };
        step(c.afterNs);
        EXPECT_EQ(provider.SampleWordCount, 0u) << "nothing before the capture starts";
        if (c.start == Start::Trigger)
            packetizer.ExternalTrigger(Sim::PacketizerModel::TriggerInput::FrontPanel);
        else
            packetizer.PpsPulse();
        for (int n = 0; !provider.Stopped() && n < 20'000; ++n)
            step(500'000);
        ASSERT_TRUE(provider.Stopped());
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        window.onPacket = nullptr;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });

        const auto packets = TestSupport::FilePackets(DataFile(0));
        ASSERT_FALSE(packets.empty());
        const std::uint32_t* vita = packets.front().data() + OvraHeaderLayout::HeaderWords;
        EXPECT_EQ(D::VitaTsf.Get(vita[0]), 2u);
        const std::uint64_t picoseconds =
            std::uint64_t{vita[D::VitaFractionalStamp]} << 32 | vita[D::VitaFractionalStamp + 1];
        ASSERT_LT(picoseconds, 1'000'000'000'000u);
        const double stamped = static_cast<double>(vita[D::VitaIntegerStamp] - loaded) +
                               static_cast<double>(picoseconds) * 1e-12;
        // The board's seconds from the load to the capture's first sample.
        const bool atPulse = c.start == Start::Pps;
        EXPECT_GE(stamped, atPulse ? 0.0 : static_cast<double>(c.afterNs) * 1e-9 - 1e-9)
            << vita[D::VitaIntegerStamp] << " + " << picoseconds << " ps, loaded " << loaded;
        EXPECT_LE(stamped,
                  atPulse ? 0.0 : static_cast<double>(c.afterNs + started - before) * 1e-9 + 1e-9)
            << vita[D::VitaIntegerStamp] << " + " << picoseconds << " ps, loaded " << loaded;
    }
}

// A framed DDC run without time stamps says how its duration is timed, by the framer's scheduler
// (frame size + frame delay) or by the host's re-arms (frame delay), when it has a duration: it
// stops at it or logs only its samples. A run that neither stops at its duration nor logs only its
// samples, or whose duration is 0, has none and says nothing of it.
TEST_F(EngineRig, OnlyARunOfADurationSaysHowItsFramesAreTimed)
{
    struct Case
    {
        const char* name;
        float seconds;
        bool autoStop;
        bool logs;
        bool continuous;
        bool said;
    };
    const Case cases[] = {
        {"stops at its duration", 0.3f, true, true, false, true},
        {"logs its duration's samples", 0.3f, false, true, false, true},
        {"stops at its duration, logs all", 0.3f, true, true, true, true},
        {"logs all, no stop", 0.3f, false, true, true, false},
        {"logs nothing, no stop", 0.3f, false, false, false, false},
        {"a duration of 0", 0.0f, true, true, false, false},
    };
    const std::string prefix = "[0]-> The framed DDC packets carry no fractional time stamps "
                               "(TsfMode 0): the run's duration ";
    const std::string lines[] = {
        prefix + "is timed from the host's re-arms of the frames (the start and each frame "
                 "re-enable), each frame starting frame delay 4000 samples after its re-arm or "
                 "the last frame's end",
        prefix + "is counted on the board's clock, each frame starting frame size 1000 + frame "
                 "delay 4000 samples after the last one (the framer's scheduler re-arms them)",
    };
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=256\n";
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& ddc = engine->DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        channel.DdcInfo().Enable = channel.CoreIndex() == 0;
        channel.DdcInfo().File = filter;
    }
    for (int i = 0; i < engine->FftChannels().Count(); ++i)
        engine->FftChannels().Channel(i).Settings().Enable = false;
    auto& settings = engine->ProviderSettings();
    settings.TsfMode = 0;
    for (const bool scheduler : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheduler ? ", scheduler" : ", host re-arms"));
            ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, 1000, 4000, false, scheduler});
            settings.AutoStop = c.autoStop;
            settings.LoggerEnable = c.logs;
            settings.ContinuousLogging = c.continuous;
            Limit(*engine, c.seconds);
            window.messages.clear();
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == 1; });
            engine->StopStream();
            Pump([&] { return engine->State() == AcquisitionState::Open; });
            const std::string& line = lines[scheduler ? 1 : 0];
            EXPECT_EQ(Count(line), c.said ? 1u : 0u) << ::testing::PrintToString(window.messages);
            EXPECT_EQ(Count(prefix), Count(line));
        }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// Two boards of one run, one framing its DDC channel and one not, on a board clock the test
// moves itself, held back by writers that take nothing: both say that logging cannot keep up,
// and once the writers go on each file holds the samples of the board's time the clock moved
// on, the framed board and the unframed alike, each sample once.
TEST_F(EngineRig, BoardsHeldBackByTheirLoggingLogTheirOwnTimeFramedOrNot)
{
    using D = Corvane::DspLayout::Ddc;
    constexpr unsigned boards = 2;
    constexpr double decimation = 16;
    constexpr std::int64_t boardNs = 100'000'000; // the time the boards' clock moves on
    TargetsFile({0, 1}, {1, 1});
    std::atomic<std::int64_t> boardClock{0};
    for (unsigned b = 0; b < boards; ++b) {
        Board({});
        sims[b]->Find<Sim::DspFirmwareModel>()->SetClock([&] { return boardClock.load(); });
        sims[b]->Find<Sim::PacketizerModel>()->SetClock([&] { return boardClock.load(); });
    }
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
    auto engine = Engine();
    // No status tick: the no-data watch would give up a board while its writer holds it.
    for (unsigned b = 0; b < boards; ++b)
        engine->Provider(b)->StatusTimer().OnTimer.Disconnect();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.AutoStop = false;
    settings.LoggerEnable = true;
    auto& ddc = engine->DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        channel.DdcInfo().File = filter;
        channel.DdcInfo().Enable = channel.CoreIndex() == 0;
    }
    ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, 4096, 0, false, 1}); // re-armed by the board
    ddc.SetBoardFrameMode(1, Lumo::DdcFrameMode{});
    for (int i = 0; i < engine->FftChannels().Count(); ++i)
        engine->FftChannels().Channel(i).Settings().Enable = false;
    std::promise<void> release[boards];
    for (unsigned b = 0; b < boards; ++b) {
        auto& writer = engine->Provider(b)->Logging().Writer();
        writer.SetLimit(16 * (D::DefaultPacketWords + OvraHeaderLayout::HeaderWords) * 4);
        writer.After([held = release[b].get_future().share()] { held.wait(); });
    }
    engine->StartStream();
    Pump([&] { return Count("Stream Mode started") == boards; });
    boardClock = boardNs;
    for (auto& sim : sims)
        sim->Find<Sim::DspFirmwareModel>()->Wake();
    Pump([&] {
        return window.Has("[0]-> Logging cannot keep up") &&
               window.Has("[1]-> Logging cannot keep up");
    });
    for (auto& held : release)
        held.set_value();
    // The samples of the board's time, I/Q pairs of one word each.
    const auto samplesOfTheClock = [&](unsigned b) {
        return static_cast<double>(boardNs) * 1e-9 * engine->Provider(b)->Module().ClockRate() /
               decimation;
    };
    // Every whole VITA packet (the framed board's frame) of the board's time has been taken,
    // however late a loaded machine hands the last ones over: the Stop below cuts none of them.
    constexpr std::uint64_t packetSamples =
        D::DefaultPacketWords - D::VitaHeaderWords - D::VitaTrailerWords;
    Pump([&] {
        for (unsigned b = 0; b < boards; ++b) {
            const auto whole = static_cast<std::uint64_t>(samplesOfTheClock(b)) / packetSamples;
            if (engine->Provider(b)->SampleWordCount < whole * packetSamples)
                return false;
        }
        return true;
    });
    engine->StopStream();
    Pump([&] { return Count("Analog I/O Stopped") == boards; });
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });

    double seconds[boards] = {};
    for (unsigned b = 0; b < boards; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        std::uint64_t samples = 0;
        std::uint64_t next = 0;
        for (const auto& packet : TestSupport::FilePackets(DataFile(b))) {
            const std::uint32_t* vita = packet.data() + OvraHeaderLayout::HeaderWords;
            const auto words = packet.size() - OvraHeaderLayout::HeaderWords;
            for (std::size_t at = 0; at < words;) {
                const std::uint32_t size = vita[at] & 0xFFFFu;
                ASSERT_GT(size, D::VitaHeaderWords + D::VitaTrailerWords);
                const std::uint64_t first = std::uint64_t{vita[at + 5]} << 32 | vita[at + 6];
                if (samples > 0) {
                    ASSERT_EQ(first, next) << "a sample lost or repeated";
                }
                next = first + size - D::VitaHeaderWords - D::VitaTrailerWords;
                samples += size - D::VitaHeaderWords - D::VitaTrailerWords;
                at += size;
            }
        }
        const double clock = samplesOfTheClock(b);
        EXPECT_GE(static_cast<double>(samples), 0.98 * clock);
        EXPECT_LE(static_cast<double>(samples), clock + 4096) << "more than the clock made";
        seconds[b] = static_cast<double>(samples) / clock * 1e-9 * boardNs;
    }
    EXPECT_NEAR(seconds[0], seconds[1], 0.02 * seconds[0]);
}

// A framed DDC stream goes in packets of the one size its descriptor says, within the largest
// framed packet and each of whole VITA packets, frame after frame: a frame of every channel when
// it fits, else parts of one that end on VITA packets' ends, also where each channel's last, short
// VITA packet ends a packet with the others'. A frame that no such size cuts refuses the board's
// start with one line, also a frame that fits of channels at several rates whose VITA packets
// differ in size (they go in the order they are taken, so a packet of a frame's size may end
// inside one); logged, channels at several rates are refused for their file. In External trigger
// mode the trigger input the refused start's configuration enabled is off again.
TEST_F(EngineRig, FramedDdcPacketsStayWithinTheLargestOnWholeVitaPackets)
{
    using D = DspLayout::Ddc;
    struct Case
    {
        const char* name;
        int channels;
        std::uint32_t frame;           // samples of each channel
        std::uint32_t packet;          // payload words; 0: the start is refused
        unsigned firstDecimation = 64; // of channel 0; the others decimate by 64
        const char* refusal = "";
        bool logs = true;
    };
    const Case cases[] = {
        {"a frame of four channels", 4, 4096, 4 * 4104},
        {"frames above the largest, cut in two", 4, 24 * 4096, 48 * 4104},
        {"frames whose last VITA packets end a packet together", 4, 38 * 4096 + 1018, 51 * 4104},
        {"frames of 300000 samples on eight channels", 8, 300000, 0, 64,
         "[0]-> Stream start failed: Framed DDC stream: frames of 8 channels of 300000 samples "
         "(2404736 words) go in no packet of at most 393216 words that ends on whole VITA "
         "packets; a frame size of 299513 cuts into packets of 266760 words"},
        {"frames of two rates in VITA packets of two sizes", 2, 5000, 0, 16,
         "[0]-> Stream start failed: Framed DDC stream: frames of 2 channels of 5000 samples "
         "(10032 words) go in no packet of at most 393216 words that ends on whole VITA "
         "packets; a frame size of 4096 cuts into packets of 8208 words",
         false},
        {"frames of two rates, logged", 2, 4096, 0, 16,
         "[0]-> Stream not started: its channels differ in decimation"},
    };
    Boards(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DataFile(0));
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.AutoStop = false;
        settings.ExternalTrigger = c.packet == 0 ? 1 : 0;
        settings.LoggerEnable = c.logs;
        auto& ddc = engine->DdcChannels();
        ASSERT_GE(ddc.CountOnBoard(0), c.channels);
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const unsigned decimation = channel.CoreIndex() == 0 ? c.firstDecimation : 64;
            const std::string filter = scratch / ("filter" + std::to_string(decimation) + ".ini");
            std::ofstream(filter) << "DecimationFactor=" << decimation << "\n";
            channel.DdcInfo().File = filter;
            channel.DdcInfo().Enable = static_cast<int>(channel.CoreIndex()) < c.channels;
        }
        // Re-armed by the board, frame after frame.
        ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, c.frame, 0, false, 1});
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        engine->StartStream();
        const std::uint64_t frameWords =
            Lumo::FramedStreamBytes(static_cast<std::uint32_t>(c.channels), 4104, c.frame);
        if (c.packet == 0) {
            Pump([&] {
                return Count("Stream start failed") + Count("Stream not started") +
                           Count("Stream Mode started") >
                       0;
            });
            EXPECT_EQ(Count(c.refusal), 1u);
            EXPECT_FALSE(engine->Provider(0)->Starting());
            const auto* frontEnd = sims[0]->Find<Sim::FrontEndModel>();
            EXPECT_FALSE(frontEnd->Word(FrontEndLayout::AdcTriggerCfg) >>
                             FrontEndLayout::TriggerEnableBit &
                         1u)
                << "the trigger input is left on";
            if (engine->Provider(0)->Stream().IsStreaming()) {
                engine->StopStream();
                Pump([&] { return Count("Analog I/O Stopped") == 1; });
            }
        } else {
            Pump([&] { return engine->Provider(0)->SampleWordCount >= 3 * frameWords; });
            engine->StopStream();
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
            EXPECT_EQ(engine->Provider(0)->SorvaModule().PacketSize(), c.packet);
        }
        EXPECT_EQ(Count("Framed DDC stream"),
                  std::string(c.refusal).find("Framed DDC stream") != std::string::npos ? 1u : 0u);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        engine.reset();
        if (c.packet == 0) {
            EXPECT_FALSE(std::filesystem::exists(DataFile(0)));
            continue;
        }
        const std::string descriptor = Descriptor();
        EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Leap"), static_cast<int>(c.packet));
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(0)), "") << descriptor;
        const auto packets = TestSupport::FilePackets(DataFile(0));
        ASSERT_GE(packets.size() * c.packet, 3 * frameWords);
        std::map<std::uint32_t, std::uint64_t> samples; // of each stream id
        for (std::size_t n = 0; n < packets.size(); ++n) {
            const auto& packet = packets[n];
            EXPECT_LE(packet.size() - OvraHeaderLayout::HeaderWords, 0x60000u) << n;
            const std::uint32_t* vita = packet.data() + OvraHeaderLayout::HeaderWords;
            const auto words = packet.size() - OvraHeaderLayout::HeaderWords;
            std::size_t at = 0;
            while (at < words) {
                const std::uint32_t size = vita[at] & 0xFFFFu;
                ASSERT_GT(size, D::VitaHeaderWords + D::VitaTrailerWords) << n << " at " << at;
                samples[vita[at + 1]] += size - D::VitaHeaderWords - D::VitaTrailerWords;
                at += size;
            }
            ASSERT_EQ(at, words) << "packet " << n << " ends inside a VITA packet";
            // Packets go frame after frame: the packets up to a frame's end hold whole frames.
            if ((n + 1) * c.packet % frameWords == 0) {
                for (const auto& [id, count] : samples)
                    EXPECT_EQ(count, (n + 1) * c.packet / frameWords * c.frame) << id;
            }
        }
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(c.channels));
    }
}

// A start asked of a board that streams, in External trigger mode, whose new framing no packet
// size cuts fails with its line and ends the run under way as a refused start does: the
// configuration disarmed that run's trigger input, which stays off with the board stopped.
TEST_F(EngineRig, AFailedStartOfAStreamingBoardEndsItsRun)
{
    Boards(1);
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=64\n";
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.AutoStop = false;
    settings.ExternalTrigger = 1;
    auto& ddc = engine->DdcChannels();
    ASSERT_EQ(ddc.CountOnBoard(0), 8);
    for (int i = 0; i < ddc.Count(); ++i) {
        ddc.Wrapper(i).DdcInfo().File = filter;
        ddc.Wrapper(i).DdcInfo().Enable = true;
    }
    ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, 4096, 0, false, 1});
    for (int i = 0; i < engine->FftChannels().Count(); ++i)
        engine->FftChannels().Channel(i).Settings().Enable = false;
    Drc_Provider& provider = *engine->Provider(0);
    engine->StartStream();
    Pump([&] { return Count("Stream Mode started") == 1; });
    ASSERT_TRUE(provider.Stream().IsStreaming());
    ddc.SetBoardFrameMode(0, Lumo::DdcFrameMode{1, 300000, 0, false, 1});
    engine->StartStream();
    Pump([&] { return Count("[0]-> Stream start failed: Framed DDC stream") == 1; });
    EXPECT_FALSE(provider.Starting());
    EXPECT_TRUE(provider.Stopped());
    if (provider.Stopped()) {
        Pump([&] { return !provider.StopUnderWay() && Count("Analog I/O Stopped") == 1; });
        EXPECT_FALSE(provider.Stream().IsStreaming());
    }
    const auto* frontEnd = sims[0]->Find<Sim::FrontEndModel>();
    EXPECT_FALSE(frontEnd->Word(FrontEndLayout::AdcTriggerCfg) >> FrontEndLayout::TriggerEnableBit &
                 1u);
    engine->StopStream();
    Pump([&] { return engine->State() == AcquisitionState::Open; });
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// A data file's descriptor holds one sample rate: the engine's StartStream refuses a logged board
// whose sending DDC channels decimate unlike each other, with one line naming them and their
// decimations, and starts the other board, whose file is described at its channels' rate.
// Unlogged, the board starts; asked to start again, logged, while it streams, its run ends.
TEST_F(EngineRig, ALoggedBoardOfUnlikeDecimationsIsNotStarted)
{
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    const std::string by4 = scratch / "by4.ini";
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by4) << "DecimationFactor=4\n";
    std::ofstream(by16) << "DecimationFactor=16\n";
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.SampleRate = 25.0f;
    settings.AutoStop = false;
    // Board 0 sends channels 0-3, channel 2 by 16 and the others by 4; board 1 sends channels
    // 4-7 by 16, its others, off, by 4.
    auto& ddc = engine->DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        const bool first = channel.BoardIndex() == 0;
        const unsigned core = channel.CoreIndex();
        channel.DdcInfo().File = (first ? core == 2 : core >= 4) ? by16 : by4;
        channel.DdcInfo().Enable = first ? core < 4 : core >= 4;
    }
    const std::string refusal = "[0]-> Stream not started: its channels differ in decimation "
                                "(DDC[0][0], DDC[0][1], DDC[0][3] by 4; DDC[0][2] by 16)";
    const auto sentNothing = [&](unsigned board) {
        auto* firmware = sims[board]->Find<Sim::DspFirmwareModel>();
        for (unsigned c = 0; c < 8; ++c)
            if (firmware->DdcPacketsSent(c) != 0)
                return false;
        return sims[board]->Find<Sim::PacketizerModel>()->Sent(0) == 0;
    };

    engine->StartStream();
    Pump([&] {
        return engine->State() == AcquisitionState::Streaming &&
               engine->Provider(1)->SampleWordCount > 16'000 && window.Has(refusal);
    });
    EXPECT_EQ(Count(refusal), 1u);
    EXPECT_EQ(Count("[0]-> Stream not started"), 1u);
    EXPECT_FALSE(window.Has("[0]-> Stream Mode started"));
    EXPECT_TRUE(engine->Provider(0)->Stopped());
    EXPECT_FALSE(engine->Provider(0)->Starting());
    EXPECT_TRUE(sentNothing(0));
    engine->StopStream();
    Pump([&] { return engine->State() == AcquisitionState::Open; });
    EXPECT_FALSE(std::filesystem::exists(DataFile(0)));
    std::ifstream in(scratch / "Data1.tvx");
    const std::string descriptor{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(1)), "");
    const auto rate = descriptor.find("\nSample Rate=");
    ASSERT_NE(rate, std::string::npos) << descriptor;
    EXPECT_FLOAT_EQ(
        std::stof(descriptor.substr(rate + 13)),
        static_cast<float>(sims[1]->Find<Sim::DspFirmwareModel>()->DdcOutputRate(4) / 1000.0));

    window.messages.clear();
    settings.LoggerEnable = false;
    engine->StartStream();
    Pump([&] {
        return engine->Provider(0)->SampleWordCount > 16'000 &&
               engine->Provider(1)->SampleWordCount > 16'000;
    });
    EXPECT_FALSE(window.Has("Stream not started"));
    settings.LoggerEnable = true;
    engine->StartStream();
    Pump([&] {
        return window.Has("[0]-> Analog I/O Stopped") && !engine->Provider(0)->StopUnderWay() &&
               engine->State() == AcquisitionState::Streaming;
    });
    EXPECT_EQ(Count(refusal), 1u);
    EXPECT_TRUE(engine->Provider(0)->Stopped());
    EXPECT_FALSE(engine->Provider(0)->ShapeFixed());
    EXPECT_FALSE(engine->Provider(1)->Stopped());
    engine->StopStream();
    Pump([&] { return engine->State() == AcquisitionState::Open; });
    EXPECT_FALSE(std::filesystem::exists(DataFile(0)));
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_FALSE(window.Has("Error"));
}

// A run that logs nothing touches no file of an earlier run: after a logged run, an unlogged one,
// Plot Enable on or off, on one board or on two unlike boards (one raw, one DDC whose channels
// decimate unlike each other in the unlogged run), leaves each board's data file and descriptor
// as they were, their bytes and times, and makes no file of its own.
TEST_F(EngineRig, ARunWithoutLoggingLeavesTheLastRunsFilesAsTheyWere)
{
    struct Case
    {
        const char* name;
        int boards;
        bool plot;
    };
    const Case cases[] = {
        {"one board", 1, false},
        {"one board, Plot Enable on", 1, true},
        {"two unlike boards", 2, false},
        {"two unlike boards, Plot Enable on", 2, true},
    };
    Boards(2);
    const std::string by4 = scratch / "by4.ini";
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by4) << "DecimationFactor=4\n";
    std::ofstream(by16) << "DecimationFactor=16\n";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetsFile({0, 1}, {1, c.boards == 2 ? 1 : 0});
        for (int b = 0; b < 2; ++b) {
            std::filesystem::remove(DataFile(b));
            std::filesystem::remove(scratch / ("Data" + std::to_string(b) + ".tvx"));
        }
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        ConfigureStoppedByHand(*engine);
        auto& settings = engine->ProviderSettings();
        // Board 1 sends its channels 4-7, by 16 in the logged run.
        BoardOneSendsItsUpperChannels(*engine, by16);
        const auto run = [&] {
            const std::size_t started = Count("Stream Mode started");
            engine->StartStream();
            Pump([&] {
                if (Count("Stream Mode started") < started + c.boards)
                    return false;
                for (int b = 0; b < c.boards; ++b)
                    if (engine->Provider(b)->SampleWordCount < 20'000)
                        return false;
                return true;
            });
            engine->StopStream();
            Pump([&] { return engine->State() == AcquisitionState::Open; });
        };
        settings.LoggerEnable = true;
        run();
        struct Kept
        {
            std::string path;
            std::string bytes;
        };
        std::vector<Kept> kept;
        for (int b = 0; b < c.boards; ++b)
            for (const char* extension : {".bin", ".tvx"}) {
                const std::string path = scratch / ("Data" + std::to_string(b) + extension);
                ASSERT_GT(std::filesystem::file_size(path), 0u) << path;
                std::filesystem::last_write_time(path, old);
                kept.push_back({path, TestSupport::FileText(path)});
            }

        // The unlogged run: board 1's channels now decimate unlike each other.
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i)
            if (ddc.Wrapper(i).CoreIndex() == 6)
                ddc.Wrapper(i).DdcInfo().File = by4;
        settings.LoggerEnable = false;
        settings.PlotEnable = c.plot;
        run();
        EXPECT_EQ(Count("Stream Mode started"), 2u * c.boards);
        for (const Kept& k : kept) {
            EXPECT_TRUE(TestSupport::FileText(k.path) == k.bytes) << k.path << " was rewritten";
            EXPECT_EQ(std::filesystem::last_write_time(k.path), old) << k.path;
        }
        if (c.boards == 1) {
            EXPECT_FALSE(std::filesystem::exists(DataFile(1)));
            EXPECT_FALSE(std::filesystem::exists(scratch / "Data1.tvx"));
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// On two unlike boards (board 0 raw, board 1 DDC by 16) a first run writes both files and their
// descriptors; in the second, board 1's data file is removed, removed and touched, removed and
// written, renamed or written over in place mid-run. The start of the second run took the first
// run's descriptors with the files it made anew; board 1's status tick says the loss with what
// its file kept, its count is what the file holds (nothing unless renamed), and its stop leaves no
// descriptor at its path (a renamed file has its own beside it), while board 0 logs on, is
// described and counts its file.
TEST_F(EngineRig, ALostFileOfOneBoardLeavesNoDescriptorAndTheOtherBoardLogsOn)
{
    enum class Loss { Removed, Touched, Written, Renamed, WrittenOver };
    const std::pair<const char*, Loss> cases[] = {
        {"rm", Loss::Removed}, {"rm, touch", Loss::Touched},  {"rm, write", Loss::Written},
        {"mv", Loss::Renamed}, {"echo >", Loss::WrittenOver},
    };
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    const std::string by16 = scratch / "by16.ini";
    std::ofstream(by16) << "DecimationFactor=16\n";
    const std::string moved = scratch / "moved.bin";
    const auto descriptor = [&](int b) { return scratch / ("Data" + std::to_string(b) + ".tvx"); };
    for (const auto& [name, loss] : cases) {
        SCOPED_TRACE(name);
        for (const std::string& file :
             {DataFile(0), DataFile(1), descriptor(0), descriptor(1), moved, scratch / "moved.tvx"})
            std::filesystem::remove(file);
        window.messages.clear();
        auto engine = Engine();
        for (int b = 0; b < 2; ++b)
            engine->Provider(b)->StatusTimer().SetInterval(20);
        engine->Open();
        ConfigureStoppedByHand(*engine);
        BoardOneSendsItsUpperChannels(*engine, by16);
        const auto run = [&](const std::function<void()>& during) {
            const std::size_t started = Count("Stream Mode started");
            engine->StartStream();
            Pump([&] {
                std::error_code error;
                return Count("Stream Mode started") == started + 2 &&
                       engine->Provider(0)->SampleWordCount > 20'000 &&
                       engine->Provider(1)->SampleWordCount > 20'000 &&
                       std::filesystem::file_size(DataFile(1), error) > 0 && !error;
            });
            during();
            engine->StopStream();
            Pump([&] { return engine->State() == AcquisitionState::Open; });
        };
        run([] {});
        ASSERT_TRUE(std::filesystem::exists(descriptor(0)));
        ASSERT_TRUE(std::filesystem::exists(descriptor(1)));
        window.messages.clear();
        run([&] {
            for (int b = 0; b < 2; ++b)
                EXPECT_FALSE(std::filesystem::exists(descriptor(b))) << "an earlier run's";
            switch (loss) {
            case Loss::Renamed:
                std::filesystem::rename(DataFile(1), moved);
                break;
            case Loss::WrittenOver:
                std::ofstream(DataFile(1)) << "text";
                break;
            default:
                std::filesystem::remove(DataFile(1));
                if (loss != Loss::Removed)
                    std::ofstream(DataFile(1)) << (loss == Loss::Written ? "a text" : "");
            }
            Pump([&] { return Count("[1]-> Data file ") == 1; });
            const std::uint64_t words = engine->Provider(0)->SampleWordCount;
            Pump([&] { return engine->Provider(0)->SampleWordCount > words + 20'000; });
        });
        const Drc_Provider& lost = *engine->Provider(1);
        if (loss == Loss::Renamed) {
            EXPECT_GT(lost.Kept.Count(), 0u);
            EXPECT_EQ(TestSupport::DescriptorMismatch(TestSupport::FileText(scratch / "moved.tvx"),
                                                      moved),
                      "");
        } else {
            EXPECT_EQ(lost.Kept.Count(), 0u);
            EXPECT_EQ(Count("[1]-> Plot descriptor not written: the data file " + DataFile(1)), 1u);
        }
        EXPECT_FALSE(std::filesystem::exists(descriptor(1)));
        EXPECT_EQ(Count("[1]-> Data file "), 1u);
        EXPECT_EQ(Count("kept nothing of the run's"), loss == Loss::Renamed ? 0u : 1u);
        // Board 0 kept its run whole.
        EXPECT_EQ(Count("[0]-> Data file "), 0u);
        EXPECT_EQ(
            TestSupport::DescriptorMismatch(TestSupport::FileText(descriptor(0)), DataFile(0)), "");
        EXPECT_GT(engine->Provider(0)->Kept.Count(), 0u);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// With the DDC bypassed (Output Data Format 1) every channel sends at the input's rate, whatever
// its filter: a logged run of filters at 16 and 64 starts, unframed or framed, where the same run
// decimating is refused (framed, its frames end in VITA packets of another size than the others,
// which channels at two rates send in no order a packet cut can follow). Bypassed, a frame of
// 5000 samples fits one VITA packet (two samples a word), one of 10001 ends in a shorter one: the
// run goes at one rate, so each channel's short packet ends a packet with the other's and the
// file reads back through its descriptor.
TEST_F(EngineRig, ABypassedLoggedRunOfUnlikeFiltersStarts)
{
    struct Case
    {
        std::uint32_t frame; // samples of each channel; 0: unframed
        int bypass;
        const char* refused; // the line, or none
    };
    const Case cases[] = {
        {0, 1, nullptr},
        {0, 0,
         "[0]-> Stream not started: its channels differ in decimation (DDC[0][0] by 16; DDC[0][1] "
         "by 64)"},
        {5000, 1, nullptr},
        {5000, 0, "words that ends on whole VITA packets"},
        {10001, 1, nullptr},
        {10001, 0, "words that ends on whole VITA packets"},
    };
    Boards(1);
    const std::string by16 = scratch / "by16.ini";
    const std::string by64 = scratch / "by64.ini";
    std::ofstream(by16) << "DecimationFactor=16\n";
    std::ofstream(by64) << "DecimationFactor=64\n";
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.AutoStop = false;
    auto& ddc = engine->DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        channel.DdcInfo().File = channel.CoreIndex() == 1 ? by64 : by16;
        channel.DdcInfo().Enable = channel.CoreIndex() < 2;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frames of " << c.frame << ", "
                                          << (c.bypass == 1 ? "bypassed" : "decimating"));
        window.messages.clear();
        ddc.SetBypassDdc(c.bypass);
        ddc.SetBoardFrameMode(0,
                              Lumo::DdcFrameMode{c.frame != 0 ? 1u : 0u,
                                                 c.frame != 0 ? c.frame : 5000, 0, false, false});
        ASSERT_TRUE(settings.LoggerEnable);
        engine->StartStream();
        Pump([&] {
            return window.Has("[0]-> Stream not started") ||
                   window.Has("[0]-> Stream start failed") ||
                   (window.Has("[0]-> Stream Mode started") &&
                    engine->Provider(0)->SampleWordCount > 0);
        });
        EXPECT_EQ(Count("[0]-> Stream Mode started"), c.refused ? 0u : 1u)
            << ::testing::PrintToString(window.messages);
        EXPECT_EQ(Count("[0]-> Stream not started") + Count("[0]-> Stream start failed"),
                  c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(Count(c.refused), 1u) << ::testing::PrintToString(window.messages);
        } else {
            EXPECT_TRUE(engine->Provider(0)->Run().ddc.bypass);
        }
        engine->StopStream();
        Pump([&] { return engine->State() == AcquisitionState::Open; });
        EXPECT_EQ(std::filesystem::exists(DataFile(0)), !c.refused);
        if (!c.refused) {
            EXPECT_EQ(TestSupport::DescriptorMismatch(Descriptor(), DataFile(0)), "");
        }
        std::filesystem::remove(DataFile(0));
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// A packet size or sample rate no stream runs with is replaced by its default at the start,
// with a line, and the board runs with the default. The runs log nothing, so no start fills the
// writer's pool of buffers, which takes long under the sanitizers.
TEST_F(EngineRig, StartReplacesImpossiblePacketSizesAndRates)
{
    struct Case
    {
        const char* name;
        std::function<void(Drc_ProviderSettings&)> set;
        const char* line;
        const char* runs; // message showing the board runs with the default, or none
    };
    const Case cases[] = {
        {"packet size -1", [](auto& s) { s.PacketSize = -1; },
         "[0]-> PacketSize 0xffffffff is out of range; using 0x60000", nullptr},
        {"packet size 0", [](auto& s) { s.PacketSize = 0; },
         "[0]-> PacketSize 0x0 is out of range; using 0x60000", nullptr},
        // The 32 MiB bus-master region holds 0x800000 words; the start credits all but five,
        // and four of those a packet takes are its header.
        {"packet beyond the start's credit", [](auto& s) { s.PacketSize = 0x7FFFF8; },
         "[0]-> PacketSize 0x7ffff8 is out of range; using 0x60000", nullptr},
        {"packet beyond the bus-master region", [](auto& s) { s.PacketSize = 8388605; },
         "[0]-> PacketSize 0x7ffffd is out of range; using 0x60000", nullptr},
        {"rate nan", [](auto& s) { s.SampleRate = std::numeric_limits<float>::quiet_NaN(); },
         "[0]-> SampleRate nan is not a number; using 1800", "Actual PLL Frequency: 1.8e+09"},
        {"rate 0", [](auto& s) { s.SampleRate = 0.0f; },
         "[0]-> SampleRate 0 is out of range; using 1800", "Actual PLL Frequency: 1.8e+09"},
        {"rate -250", [](auto& s) { s.SampleRate = -250.0f; },
         "[0]-> SampleRate -250 is out of range; using 1800", "Actual PLL Frequency: 1.8e+09"},
    };
    Boards(1);
    auto engine = Engine();
    engine->Open();
    auto& module = engine->Provider(0)->SorvaModule();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        auto& settings = engine->ProviderSettings();
        settings.PacketSize = 1024;
        settings.SampleRate = 250.0f;
        settings.LoggerEnable = false;
        c.set(settings);
        engine->StartStream();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Stream Mode started"); }));
        EXPECT_LT(MessageAt(c.line), MessageAt("Stream Mode started"));
        if (c.runs) {
            EXPECT_TRUE(window.Has(c.runs));
        } else {
            EXPECT_EQ(module.PacketSize(), 393216u);
        }
        engine->StopStream();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return window.Has("Analog I/O Stopped"); }));
    }
    engine->Close();
}

// The DUC tone generators run against the DAC-side rate over the first DUC channel's
// interpolation factor, not its decimation factor.
TEST_F(EngineRig, DucToneGeneratorsDivideByTheInterpolationFactor)
{
    Boards(1);
    auto* firmware = sims[0]->Find<Sim::DspFirmwareModel>();
    auto profile = firmware->CurrentProfile();
    profile.duc = true;
    profile.toneGenerators = 2;
    firmware->SetProfile(profile);
    const std::string filter = scratch / "duc.ini";
    std::ofstream(filter) << "DecimationFactor=2\nInterpolationFactor=8\n";

    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& set = engine->Provider(0)->SorvaModule().DspModuleSet();
    Lumo::DucChannelInfo info{};
    info.File = filter;
    engine->DucChannels().Add(std::make_unique<Lumo::DucChannelWrapper>(
        set.duc, "Module[0]", 0, info, &engine->DucChannels(), 0));
    ASSERT_EQ(engine->ToneGenerators().Count(), 2);
    const float tone = 1e-7f; // MHz
    engine->ToneGenerators().Generator(1)->Settings().freq1 = tone;
    engine->UpdateRates(0);

    const double dac = engine->DacClockRate(0) / 1e6;
    const auto word = [&](double rate) {
        return static_cast<std::uint32_t>(
            static_cast<std::int64_t>(static_cast<double>(tone) * 4294967296.0 / rate));
    };
    ASSERT_NE(word(dac / 8.0), word(dac / 2.0));
    EXPECT_EQ(firmware->Pending(Corvane::DspLayout::CommonFamily, 0, 1,
                                Corvane::DspLayout::Common::ToneFrequency1),
              word(dac / 8.0));
    engine->Close();
}

// The engine goes while its writer is held up: no event runs meanwhile, and the writer still
// writes every packet taken before the engine is gone.
TEST_F(EngineRig, DestroyedWhileStreamingWritesWhatWasTaken)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    std::promise<void> release;
    const std::uint64_t taken = StreamIntoAHeldWriter(*engine, release);
    const auto closes = sims[0]->Stats().closes;
    std::thread releaser([&] {
        (void)TestSupport::WaitUntil([&] { return sims[0]->Stats().closes > closes; });
        release.set_value();
    });
    engine.reset();
    releaser.join();
    EXPECT_EQ(TestSupport::CheckedDataPackets(scratch / "Data0.bin", 1028),
              static_cast<long>(taken));
}

// Stop and Start through the engine with no event between them, while the writer is held up:
// the Start returns at once and waits for the stop, whose files are closed first; the new run
// logs into a file of its own from its own start.
TEST_F(EngineRig, StartRightAfterStopWaitsForTheStopAndKeepsTheRunsApart)
{
    Boards(1);
    auto engine = Engine();
    engine->ProviderSettings().EnableDateTimeLogging = true;
    engine->Open();
    Drc_Provider& provider = *engine->Provider(0);
    std::promise<void> release;
    const std::uint64_t first = StreamIntoAHeldWriter(*engine, release);
    engine->StopStream();
    engine->StartStream();
    EXPECT_EQ(engine->State(), AcquisitionState::Starting);
    EXPECT_TRUE(provider.StopUnderWay());
    TestSupport::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(engine->State(), AcquisitionState::Starting);
    EXPECT_EQ(Count("Stream Mode started"), 1u);
    release.set_value();
    Pump([&] { return provider.StoppedEvents() == 1 && provider.SampleWordCount > 50 * 1024; });
    EXPECT_EQ(engine->State(), AcquisitionState::Streaming);
    engine->StopStream();
    const std::uint64_t second = provider.SampleWordCount / 1024;
    Pump([&] { return provider.StoppedEvents() == 2; });
    engine->Close();
    EXPECT_EQ(engine->State(), AcquisitionState::Closed);

    // The second run starts after the first one's stop has finished.
    EXPECT_EQ(Count("[0]-> Analog I/O Stopped"), 2u);
    const auto stopped = window.messages.begin() +
                         static_cast<std::ptrdiff_t>(MessageAt("[0]-> Analog I/O Stopped"));
    EXPECT_EQ(std::count(window.messages.begin(), stopped, "[0]-> Stream Mode started"), 1);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
        if (entry.path().filename().string().rfind("Data0_", 0) == 0 &&
            entry.path().extension() == ".bin")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(TestSupport::CheckedDataPackets(files[0], 1028), static_cast<long>(first));
    EXPECT_EQ(TestSupport::CheckedDataPackets(files[1], 1028), static_cast<long>(second));
}

// A Start at once after a Stop, on real time with paced boards and logging on, one board and two
// set up unlike each other: each run takes data, also the first Start after the Open, which makes
// the receive buffers. How soon is the benchmark's to measure: a loaded machine may take seconds.
class RestartRig : public ::testing::TestWithParam<int>
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    Sim::DmaMemory dma;
    std::vector<std::unique_ptr<Sim::SimulatedBoard>> sims;
    Window window;
};

TEST_P(RestartRig, StartAtOnceAfterAStopTakesDataInEachRun)
{
    const int boards = GetParam();
    std::string targets = "DRC_Count=" + std::to_string(boards) +
                          "\n[DRC_Targets]\nArraySize=" + std::to_string(boards) + "\n";
    std::string enabled = "[DRC_Targets_Enabled]\nArraySize=" + std::to_string(boards) + "\n";
    for (int i = 0; i < boards; ++i) {
        sims.push_back(Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma, i, {}));
        targets += "Target" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        enabled += "Target_Enabled" + std::to_string(i) + "=1\n";
    }
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream(scratch / "config/lumo/Settings_Manager.ini") << targets << enabled;
    LumoDspManager engine(&window, &window);
    engine.Init();
    ASSERT_EQ(engine.ProviderCount(), static_cast<unsigned>(boards));
    // The next whole second is always 1 ms away.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < boards; ++i)
        engine.Provider(i)->SetWallClock([start] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                           .count() *
                       1000 +
                   999;
        });
    engine.ProviderSettings().DestinationDirectory = scratch.Path();
    engine.ProviderSettings().PlotEnable = false;
    engine.ProviderSettings().LoggerEnable = true;
    engine.Open();
    ASSERT_EQ(engine.State(), AcquisitionState::Open);
    if (boards > 1)
        sims[1]->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    const auto allTookData = [&] {
        for (int i = 0; i < boards; ++i)
            if (engine.Provider(i)->SampleWordCount == 0)
                return false;
        return true;
    };
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run > 1)
            engine.StopStream();
        engine.StartStream();
        EXPECT_TRUE(TestSupport::PumpUntil([&] {
            return engine.State() == AcquisitionState::Streaming && allTookData();
        })) << ::testing::PrintToString(window.messages);
    }
    engine.StopStream();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return engine.State() == AcquisitionState::Open; },
                                       TestSupport::MustComeWithin));
    for (int i = 0; i < boards; ++i)
        EXPECT_EQ(std::count(window.messages.begin(), window.messages.end(),
                             "[" + std::to_string(i) + "]-> Stream Mode started"),
                  3);
    engine.Close();
}

INSTANTIATE_TEST_SUITE_P(Boards, RestartRig, ::testing::Values(1, 2));

// Close while the writer of a stop is held up far beyond the bound for a board that never
// reports its stop: the close waits for the files without holding the event loop, says how much
// is left, and closes the board only after the stop has finished.
TEST_F(EngineRig, CloseWaitsForTheWriterHoweverLongItTakes)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Drc_Provider& provider = *engine->Provider(0);
    std::promise<void> release;
    const std::uint64_t taken = StreamIntoAHeldWriter(*engine, release);
    engine->StopStream();
    Pump([&] { return !provider.StopUnreported(); });
    window.calls.clear();
    engine->Close();
    EXPECT_EQ(engine->State(), AcquisitionState::Closing);
    // Timers run at once on the test clock: a bound on the writer would have ended the wait.
    TestSupport::PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(engine->IsBoardOpen(0));
    EXPECT_EQ(engine->State(), AcquisitionState::Closing);
    EXPECT_TRUE(window.Has("[0]-> Close waits for the logging: "));
    EXPECT_TRUE(window.Has(" MB remain to be written"));
    release.set_value();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_LT(MessageAt("[0]-> Analog I/O Stopped"), MessageAt("[0]-> Stream Disconnected..."));
    EXPECT_FALSE(window.Has("did not report its stop"));
    EXPECT_NE(Descriptor().find("Seam Size=4096"), std::string::npos) << Descriptor();
    EXPECT_EQ(TestSupport::CheckedDataPackets(scratch / "Data0.bin", 1028),
              static_cast<long>(taken));
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"BeforeClose", "StreamStopped 0", "AfterClose"}));
}

// A hand-off that never reaches the GUI thread: its sender waits until the hand-off is aborted
// at the stream's end. On the stream's stopped event it makes a board that never reports its
// stop.
class NeverDelivered final : public Tether::EventSynchronizerIntf
{
public:
    bool Post(std::unique_ptr<Tether::PostedEvent>) override
    {
        std::unique_lock hold(m_lock);
        ++m_posts;
        m_aborted.wait(hold, [this] { return m_abort; });
        throw Corvane::OstrelException("hand-off aborted");
    }
    // Senders held so far.
    int Posts()
    {
        std::lock_guard hold(m_lock);
        return m_posts;
    }
    std::unique_ptr<EventSynchronizerIntf> Create() const override
    {
        return std::make_unique<NeverDelivered>();
    }
    void Drain(Tether::Event&) override {}
    void Enqueue(std::unique_ptr<Tether::PostedEvent>, Corvane::ThunkerIntf*) override {}
    void Abort() override
    {
        {
            std::lock_guard hold(m_lock);
            m_abort = true;
        }
        m_aborted.notify_all();
    }
    void Resume() override
    {
        std::lock_guard hold(m_lock);
        m_abort = false;
    }

private:
    std::mutex m_lock; // guards m_abort and m_posts
    std::condition_variable m_aborted;
    bool m_abort = false;
    int m_posts = 0;
};

// A board whose stop is never reported: after the bound the close goes on without it, with the
// descriptor of the open board, and the late report changes nothing. The bound is the program's,
// or the shared wait bound the test programs give every other close.
TEST_F(EngineRig, CloseGivesUpOnABoardThatNeverReportsItsStop)
{
    struct Case
    {
        const char* name;
        bool programs;
        std::chrono::seconds bound;
    };
    const Case cases[] = {
        {"the program's bound", true, std::chrono::seconds(3)},
        {"the tests' bound", false,
         std::chrono::duration_cast<std::chrono::seconds>(TestSupport::MustComeWithin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedGiveUpBounds> bounds;
        if (c.programs)
            bounds.emplace(GiveUpBounds{});
        window.messages.clear();
        sims.clear();
        NeverDelivered never;
        Boards(1);
        auto engine = Engine();
        engine->Open();
        Drc_Provider& provider = *engine->Provider(0);
        engine->StartStream();
        Pump([&] { return provider.SampleWordCount > 10 * 1024; });
        // Wired while the stream's stop thread is idle: it fires only after a stop.
        provider.Stream().OnStopped.SetSynchronizer(&never);
        const std::int64_t waited = clock.WaitedNs();
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        // The test clock moves on by a timer's delay and fires it at once.
        EXPECT_GE(clock.WaitedNs() - waited, std::chrono::nanoseconds(c.bound).count());
        // The stream's stopped event waits in its hand-off until the stream ends.
        Pump([&] { return never.Posts() == 1; });
        EXPECT_EQ(Count("[0]-> The board did not report its stop within " +
                        std::to_string(c.bound.count()) + " s: it closes without it"),
                  1u)
            << ::testing::PrintToString(window.messages);
        EXPECT_LT(MessageAt("[0]-> Analog I/O Stopped"), MessageAt("[0]-> Stream Disconnected..."));
        EXPECT_NE(Descriptor().find("Seam Size=4096"), std::string::npos) << Descriptor();
        Tether::NotifyEvent late;
        provider.OnIoStopped(late);
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(Count("Analog I/O Stopped"), 1u);
        EXPECT_EQ(engine->State(), AcquisitionState::Closed);
    }
}

// Every enabled board streams from its own simulated board into its own file, every packet
// there in order, and stops by itself at its limit, round after round; then rounds stopped by
// Stop log every packet taken, and Close closes every board. A disabled board in between is
// left alone.
TEST_F(EngineRig, EveryEnabledBoardStreamsLogsAndStopsByItself)
{
    struct Case
    {
        const char* name;
        std::vector<int> enabled;
    };
    const Case cases[] = {
        {"two boards", {1, 1}},
        {"four boards", {1, 1, 1, 1}},
        {"the middle one of three disabled", {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<unsigned>(c.enabled.size());
        sims.clear();
        Boards(static_cast<int>(n));
        std::vector<int> targets(n);
        for (unsigned i = 0; i < n; ++i)
            targets[i] = static_cast<int>(i);
        TargetsFile(targets, c.enabled);
        const auto streaming =
            static_cast<std::size_t>(std::count(c.enabled.begin(), c.enabled.end(), 1));
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        // 500000 samples: 245 whole packets of 1024 words.
        Limit(*engine, 0.001f);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            window.messages.clear();
            engine->StartStream();
            Pump([&] { return Count("Analog I/O Stopped") == streaming; });
            for (unsigned i = 0; i < n; ++i) {
                SCOPED_TRACE(i);
                const std::string board = std::string("[").append(std::to_string(i)).append("]-> ");
                if (!c.enabled[i]) {
                    EXPECT_FALSE(window.Has(board)) << board;
                    EXPECT_FALSE(std::filesystem::exists(DataFile(i)));
                    EXPECT_EQ(sims[i]->Stats().opens, 0u);
                    continue;
                }
                EXPECT_TRUE(window.Has(board + "Stream Mode Stopped automatically"));
                EXPECT_EQ(TestSupport::CheckedDataPackets(DataFile(i), 1028), 245);
                EXPECT_GT(sims[i]->Find<Sim::PacketizerModel>()->Sent(0), 0u);
            }
        }
        // Runs without a limit, stopped by Stop.
        settings.ExpectedDataAmount = 0;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            window.messages.clear();
            engine->StartStream();
            Pump([&] {
                bool all = true;
                for (unsigned i = 0; i < n; ++i)
                    all =
                        all && (!c.enabled[i] || engine->Provider(i)->SampleWordCount > 100 * 1024);
                return all;
            });
            engine->StopStream();
            Pump([&] { return engine->State() == AcquisitionState::Open; });
            for (unsigned i = 0; i < n; ++i) {
                if (c.enabled[i]) {
                    EXPECT_EQ(TestSupport::CheckedDataPackets(DataFile(i), 1028),
                              static_cast<long>(engine->Provider(i)->SampleWordCount / 1024))
                        << i;
                }
            }
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        EXPECT_EQ(Count("Stream Disconnected..."), streaming);
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_FALSE(engine->IsBoardOpen(i));
            EXPECT_EQ(sims[i]->Stats().opens, sims[i]->Stats().closes) << i;
        }
        EXPECT_FALSE(window.Has("Error")) << c.name;
        engine.reset();
        std::filesystem::remove_all(scratch / "config");
        for (unsigned i = 0; i < n; ++i)
            std::filesystem::remove(DataFile(i));
    }
}

// Two entries naming the same board, as a second module ticked with the first one's target: the
// board opens once, for the first, which streams and stops by itself; the second is refused with
// a line, and Close never waits for it.
TEST_F(EngineRig, ABoardIsNeverOpenedForTwoTargets)
{
    Boards(2);
    TargetsFile({0, 0}, {1, 1});
    auto engine = Engine();
    engine->Open();
    EXPECT_TRUE(window.Has(
        "[1]-> Target 0 is open as Module:0 already: not opened twice (give this module a "
        "target of its own)"));
    EXPECT_TRUE(engine->IsBoardOpen(0));
    EXPECT_FALSE(engine->IsBoardOpen(1));
    EXPECT_EQ(sims[0]->Stats().opens, 1u);
    EXPECT_EQ(sims[1]->Stats().opens, 0u);
    Configure(*engine);
    Limit(*engine, 0.001f);
    engine->StartStream();
    Pump([&] { return window.Has("[0]-> Analog I/O Stopped"); });
    EXPECT_TRUE(window.Has("[0]-> Stream Mode Stopped automatically"));
    EXPECT_EQ(TestSupport::CheckedDataPackets(DataFile(0), 1028), 245);
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_EQ(sims[0]->Stats().closes, 1u);
}

// After a session with four boards the enable list keeps four entries; with one board found
// the expected count is that board's alone, not a quarter of it.
TEST_F(EngineRig, ExpectedCountIgnoresEntriesOfBoardsNoLongerFound)
{
    Boards(1);
    TargetsFile({0, 1, 2, 3}, {1, 1, 1, 1});
    auto engine = Engine();
    ASSERT_EQ(engine->ProviderCount(), 1u);
    EXPECT_EQ(engine->ManagerSettings().DRC_Targets_Enabled.size(), 4u);
    engine->Open();
    Configure(*engine);
    auto& ddc = engine->DdcChannels();
    ddc.SetBypassDdc(0);
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=4\n";
    ddc.Wrapper(0).DdcInfo().File = filter;
    ddc.Wrapper(0).DdcInfo().Enable = true;
    auto& module = engine->Provider(0)->SorvaModule();
    const double factor = (module.IsIQEnabled() ? 2.0 : 1.0) / (module.SampleWidth() == 8 ? 2 : 1);
    // 250 MHz over 4, for one second.
    EXPECT_EQ(engine->ExpectedDataCount(1.0f), static_cast<std::uint64_t>(62'500'000 * factor));
    engine->Close();
}

// Each board stops at its own duration: its limit counts the rate its clock makes (a rate it
// cannot make gives way to that one with one line, and the setting shows it), its own DDC
// channels and its own sample format, whatever else the target table holds.
TEST_F(EngineRig, EachBoardStopsAtItsOwnDuration)
{
    // Raw: the two inputs' samples; Ddc: the first DDC channel of each open board with a
    // decimation of 4, sending I/Q pairs of 16 bits; Bypass: that channel at the clock's rate.
    enum class Mode { Raw, Ddc, Bypass };
    struct Case
    {
        const char* name;
        std::vector<int> targets; // one enabled entry per board
        float rate;               // MHz asked for
        Mode mode;
        std::vector<std::uint64_t> words; // each entry's limit; 0: the entry does not open
        float made;                       // MHz the board's clock makes
    };
    // Counts of 1 ms: 2 inputs at 250 MHz are 500,000 samples, 250,000 words. Rates below the
    // slowest the clock makes (its VCO minimum through both largest dividers) take that one.
    const float slowest = static_cast<float>(1450.0 / 192);
    constexpr std::uint64_t slowestWords = 7'552;
    const Case cases[] = {
        {"one board at a rate its clock makes", {0}, 250.0f, Mode::Raw, {250'000}, 250.0f},
        {"one board at 1 MHz", {0}, 1.0f, Mode::Raw, {slowestWords}, slowest},
        {"one board at 1e-7 MHz", {0}, 1e-7f, Mode::Raw, {slowestWords}, slowest},
        {"two boards", {0, 1}, 250.0f, Mode::Raw, {250'000, 250'000}, 250.0f},
        {"two boards at 1 MHz", {0, 1}, 1.0f, Mode::Raw, {slowestWords, slowestWords}, slowest},
        {"two boards, DDC", {0, 1}, 250.0f, Mode::Ddc, {62'500, 62'500}, 250.0f},
        {"an entry naming a missing board", {0, 5}, 250.0f, Mode::Ddc, {62'500, 0}, 250.0f},
        {"the first entry naming a missing board", {5, 0}, 250.0f, Mode::Ddc, {0, 62'500}, 250.0f},
        {"a refused duplicate", {0, 0}, 250.0f, Mode::Ddc, {62'500, 0}, 250.0f},
        {"BypassDDC, one board", {0}, 250.0f, Mode::Bypass, {125'000}, 250.0f},
        {"BypassDDC, two boards", {0, 1}, 250.0f, Mode::Bypass, {125'000, 125'000}, 250.0f},
    };
    // The larger of the packets the board sends here: raw ones of 1024 words, DDC ones of 4104.
    constexpr std::uint64_t packetWords = 4104;
    const std::string filter = scratch / "filter.ini";
    std::ofstream(filter) << "DecimationFactor=4\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<unsigned>(c.targets.size());
        sims.clear();
        Boards(static_cast<int>(n));
        TargetsFile(c.targets, std::vector<int>(n, 1));
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& ddc = engine->DdcChannels();
        ddc.SetBypassDdc(c.mode == Mode::Bypass ? 1 : 0);
        for (unsigned b = 0; b < n && c.mode != Mode::Raw; ++b) {
            for (int i = 0; i < ddc.Count(); ++i) {
                if (ddc.Wrapper(i).BoardIndex() != static_cast<int>(b))
                    continue;
                ddc.Wrapper(i).DdcInfo().File = filter;
                ddc.Wrapper(i).DdcInfo().Enable = true;
                break;
            }
        }
        engine->ProviderSettings().SampleRate = c.rate;
        Limit(*engine, 0.001f);
        engine->StartStream();
        const auto streaming = static_cast<std::size_t>(
            std::count_if(c.words.begin(), c.words.end(), [](auto w) { return w > 0; }));
        Pump([&] { return Count("Analog I/O Stopped") == streaming; });
        for (unsigned b = 0; b < n; ++b) {
            SCOPED_TRACE(b);
            Drc_Provider& provider = *engine->Provider(b);
            if (c.words[b] == 0) {
                EXPECT_FALSE(engine->IsBoardOpen(b));
                continue;
            }
            const std::string board = std::string("[").append(std::to_string(b)).append("]-> ");
            EXPECT_TRUE(window.Has(board + "Stream Mode Stopped automatically"));
            EXPECT_EQ(provider.DataLimit, c.words[b]);
            // The board stops once it has sent its duration: the count's words, a bypassed
            // channel's samples at the clock's rate two to a word as the I/Q pairs of a DDC
            // channel one to a word.
            const std::uint64_t held = c.words[b];
            EXPECT_GE(provider.SampleWordCount, held);
            EXPECT_LT(provider.SampleWordCount, held + packetWords);
            EXPECT_FLOAT_EQ(static_cast<float>(engine->BoardSampleRate(static_cast<int>(b))),
                            c.made);
        }
        // The setting keeps what was asked; each board that runs elsewhere says so.
        EXPECT_EQ(engine->ProviderSettings().SampleRate, c.rate);
        const std::size_t lines = c.made == c.rate ? 0 : streaming;
        EXPECT_EQ(Count("is not a rate the board's clock makes; using the nearest it makes, " +
                        Drc_ProviderSettings::Rules().SampleRate.Show(
                            Drc_ProviderSettings::Rules().SampleRate.Kept(c.made))),
                  lines);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        engine.reset();
        std::filesystem::remove_all(scratch / "config");
    }
}

// A board's start hands the rates to its own DSP cores only: the other board, which may be
// streaming, keeps its cores as they are.
TEST_F(EngineRig, RatesReachOnlyTheStartingBoardsCores)
{
    using L = Corvane::DspLayout;
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    // In frame mode with a tuning schedule the rates restart the board's schedule too.
    auto& ddc = engine->DdcChannels();
    for (int board : {0, 1})
        ddc.SetBoardFrameMode(board, {.en = true});
    std::ofstream(scratch / "schedule.ini") << "DdcCount=1\n[Ddc0]\nArraySize=1\nF0=10\n";
    ddc.SetScheduleFreqsFile(scratch / "schedule.ini");
    const int families[] = {L::DdcFamily, L::SpectralFamily, L::CommonFamily};
    const auto commits = [&](std::size_t board) {
        std::vector<std::uint64_t> counts;
        for (int family : families)
            counts.push_back(sims[board]->Find<Sim::DspFirmwareModel>()->Commits(family));
        return counts;
    };
    for (unsigned board : {0u, 1u}) {
        SCOPED_TRACE(board);
        const auto mine = commits(board);
        const auto other = commits(1 - board);
        engine->UpdateRates(board);
        // The spectral module commits once its hold ends, from a timer.
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        const auto after = commits(board);
        for (std::size_t f = 0; f < after.size(); ++f)
            EXPECT_GT(after[f], mine[f]) << families[f];
        EXPECT_EQ(commits(1 - board), other);
    }
    engine->Close();
}

// A frame mode or a DDC filter changed between Open and Start reaches the FFT's frame
// decimation at the start, each board's from its own: board 0 frames its DDC stream (4096
// points a frame instead of 32768), board 1's FFT takes its DDC[0], whose filter decimates by 4
// instead of 16. 10 frames per second at 250 MHz.
TEST_F(EngineRig, StartFeedsEachFftChannelWhatChangedSinceOpen)
{
    using S = Corvane::DspLayout::Spectral;
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& ddc = engine->DdcChannels();
    auto& fft = engine->FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    const auto write = [&](const char* name, int factor) {
        std::ofstream(scratch / name) << "DecimationFactor=" << factor << "\n";
        return scratch / name;
    };
    auto& ddcOfBoard1 = ddc.Wrapper(ddc.IndexOnBoard(1, 0));
    ddcOfBoard1.DdcInfo().File = write("by16.ini", 16);
    for (int i = 0; i < fft.Count(); ++i) {
        auto& channel = fft.Channel(i);
        channel.Settings().Fps = 10.0f;
        // Board 0 on its first ADC input, board 1 on its DDC[0], as the FFT page sets them.
        channel.Settings().Source = channel.BoardIndex() == 0 ? ddc.CountOnBoard(0) : 0;
        engine->FeedFftChannel(channel);
    }
    // Between Open and Start.
    ddc.SetBoardFrameMode(0, {.mode = 1, .sz = 4096});
    ddcOfBoard1.DdcInfo().File = write("by4.ini", 4);

    Limit(*engine, 0.001f);
    engine->StartStream();
    Pump([&] { return Count("Stream Mode started") == 2; });
    const std::uint32_t expected[] = {
        6103, // 250e6 / 4096 / 10 - 1
        190,  // 250e6 / 4 / 32768 / 10 - 1
    };
    for (int i = 0; i < fft.Count(); ++i) {
        const auto& channel = fft.Channel(i);
        const auto board = static_cast<std::size_t>(channel.BoardIndex());
        SCOPED_TRACE(board);
        const auto* dsp = sims[board]->Find<Sim::DspFirmwareModel>();
        EXPECT_EQ(S::FrameDecimationField.Get(dsp->Committed(
                      DspLayout::SpectralFamily, static_cast<unsigned>(channel.CoreIndex()), 0,
                      S::FrameDecimation)),
                  expected[board]);
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// An FFT fed by a DDC channel takes what the channel sends as the board's run started: bypassed,
// the input's samples at the input's rate (1800 MHz, which the FFT takes as 225 MHz), else the
// channel's decimated output (by 64: 28.125 MHz). Board 0 starts bypassed and board 1 not; each
// keeps its own feed, frame decimation and spectra a second while the setting changes after,
// and takes the setting again between runs. 10 frames per second.
TEST_F(EngineRig, AnFftFedByADdcChannelTakesWhatTheChannelSendsAsItsRunStarted)
{
    using S = Corvane::DspLayout::Spectral;
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.SampleRate = 1800.0f;
    settings.AutoStop = false;
    settings.LoggerEnable = false;
    auto& ddc = engine->DdcChannels();
    auto& fft = engine->FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    std::ofstream(scratch / "by64.ini") << "DecimationFactor=64\n";
    for (int board : {0, 1})
        ddc.Wrapper(ddc.IndexOnBoard(board, 0)).DdcInfo().File = scratch / "by64.ini";
    for (int i = 0; i < fft.Count(); ++i) {
        fft.Channel(i).Settings().Source = 0; // DDC[0] of its board
        fft.Channel(i).Settings().Fps = 10.0f;
    }
    for (unsigned board : {0u, 1u}) {
        ddc.SetBypassDdc(board == 0 ? 1 : 0);
        engine->Provider(board)->StartStream();
        Pump([&] {
            return Count(std::string("[") + std::to_string(board) + "]-> Stream Mode started") == 1;
        });
    }
    struct Feed
    {
        bool bypassed;
        int decimation;
        double inputHz;      // what the core takes
        std::uint32_t frame; // frames dropped between two spectra
    };
    const Feed bypassed{true, 1, 225e6, 686};       // 225e6 / 32768 / 10 - 1
    const Feed decimating{false, 64, 28.125e6, 85}; // 28.125e6 / 32768 / 10 - 1
    const auto check = [&](int i, const Feed& want) {
        auto& channel = fft.Channel(i);
        const auto board = static_cast<std::size_t>(channel.BoardIndex());
        const auto core = static_cast<unsigned>(channel.CoreIndex());
        SCOPED_TRACE(::testing::Message() << "board " << board);
        auto& spectral =
            engine->Provider(static_cast<unsigned>(board))->SorvaModule().DspModuleSet().spectral;
        Pump([&] { return !spectral.CommitsHeld(); });
        EXPECT_EQ(channel.SourceFeed(), (FftChannelMath::DdcFeed{want.decimation, want.bypassed}));
        EXPECT_EQ(channel.FftInputRate(), want.inputHz);
        auto& dsp = *sims[board]->Find<Sim::DspFirmwareModel>();
        const std::uint32_t frame = S::FrameDecimationField.Get(
            dsp.Committed(DspLayout::SpectralFamily, core, 0, S::FrameDecimation));
        EXPECT_EQ(frame, want.frame);
        // The spectra's header says the rate the core takes; at it, the frames asked.
        const std::vector<std::uint32_t> spectrum = dsp.SpectrumPayload(core);
        ASSERT_GE(spectrum.size(), S::SpectrumHeaderWords + S::Bins);
        EXPECT_EQ(spectrum[3], static_cast<std::uint32_t>(want.inputHz));
        EXPECT_NEAR(want.inputHz / S::Points / (frame + 1.0), 10.0, 0.1);
        if (want.bypassed) {
            // The 70 MHz tone of the input, untuned.
            const auto* bins = spectrum.data() + S::SpectrumHeaderWords;
            const auto peak = std::max_element(bins, bins + S::Bins) - bins;
            EXPECT_NEAR(static_cast<double>(peak) * want.inputHz / S::Points, 70e6,
                        2 * want.inputHz / S::Points);
        }
    };
    for (int i = 0; i < fft.Count(); ++i)
        check(i, fft.Channel(i).BoardIndex() == 0 ? bypassed : decimating);
    // The other choice while both stream, fed again as the window feeds a channel it shows.
    for (const int setting : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "BypassDDC " << setting << " while streaming");
        ddc.SetBypassDdc(setting);
        for (int i = 0; i < fft.Count(); ++i) {
            engine->FeedFftChannel(fft.Channel(i));
            fft.Channel(i).Apply();
            fft.Commit(fft.Channel(i).BoardIndex());
        }
        for (int i = 0; i < fft.Count(); ++i)
            check(i, fft.Channel(i).BoardIndex() == 0 ? bypassed : decimating);
    }
    engine->StopStream();
    Pump([&] { return Count("Analog I/O Stopped") == 2; });
    // Between runs the setting's.
    ddc.SetBypassDdc(1);
    for (int i = 0; i < fft.Count(); ++i) {
        engine->FeedFftChannel(fft.Channel(i));
        EXPECT_EQ(fft.Channel(i).SourceFeed(), (FftChannelMath::DdcFeed{1, true}));
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// The value "Settings.ini" holds for `key` once `settings` are written to it; NaN without one.
float SavedValue(Drc_ProviderSettings& settings, const std::string& key)
{
    settings.Save();
    EXPECT_TRUE(settings.Protocol().Save());
    const std::string text = TestSupport::FileText(settings.Protocol().Path());
    const auto at = text.find("\n" + key + "=");
    return at == std::string::npos ? std::nanf("") : std::stof(text.substr(at + key.size() + 2));
}

// Every start computes its FFT's frame rate from the rate asked, 10 a second, whatever the last
// run gave way to: framed, the core makes other rates of its input than unframed, and the next
// unframed run programs the frame decimation of 10 again. The record and the file keep 10.
TEST_F(EngineRig, EachStartComputesTheFrameRateFromTheRateAskedAndKeepsIt)
{
    using S = Corvane::DspLayout::Spectral;
    Boards(1);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.LoggerEnable = false;
    settings.AutoStop = false;
    auto& ddc = engine->DdcChannels();
    auto& fft = engine->FftChannels();
    ASSERT_GE(fft.Count(), 1);
    std::ofstream(scratch / "by64.ini") << "DecimationFactor=64\n";
    ddc.Wrapper(ddc.IndexOnBoard(0, 0)).DdcInfo().File = scratch / "by64.ini";
    FftChannelWrapper& channel = fft.Channel(0);
    channel.Settings().Source = 0; // DDC[0][0]
    channel.Settings().Fps = 10.0f;
    struct Run
    {
        float rate;          // MHz
        std::uint32_t frame; // frame size; 0: unframed
        std::uint32_t decimation;
        float runs; // frames a second
    };
    // 28.125 MHz (27.34375 at 1750) in frames of 32768 points, or 524288 framed.
    const Run runs[] = {{1800.0f, 0, 85, 9.98031f},
                        {1800.0f, 524288, 4, 10.7288f},
                        {1800.0f, 0, 85, 9.98031f},
                        {1750.0f, 0, 82, 10.0538f},
                        {1800.0f, 0, 85, 9.98031f}};
    auto& spectral = engine->Provider(0)->SorvaModule().DspModuleSet().spectral;
    const auto* dsp = sims[0]->Find<Sim::DspFirmwareModel>();
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << run.rate << " MHz, frame " << run.frame);
        settings.SampleRate = run.rate;
        ddc.SetBoardFrameMode(0, {.mode = run.frame != 0 ? 1u : 0u, .sz = run.frame});
        window.messages.clear();
        engine->StartStream();
        Pump([&] { return window.Has("Stream Mode started"); });
        Pump([&] { return !spectral.CommitsHeld(); });
        EXPECT_EQ(S::FrameDecimationField.Get(dsp->Committed(
                      DspLayout::SpectralFamily, static_cast<unsigned>(channel.CoreIndex()), 0,
                      S::FrameDecimation)),
                  run.decimation);
        EXPECT_FLOAT_EQ(channel.FpsInUse(), run.runs);
        EXPECT_EQ(channel.Settings().Fps, 10.0f);
        // The rate it runs is said against the rate asked.
        EXPECT_EQ(Count("FFT [0][0]-FftChannel.Fps 10 is not a rate the core makes"), 1u);
        engine->StopStream();
        Pump([&] { return window.Has("Analog I/O Stopped"); });
    }
    EXPECT_EQ(SavedValue(settings, "FFT [0][0]-FftChannel.Fps"), 10.0f);
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// A start on the external clock (10 MHz where 1800 was asked) runs every tune outside its band
// as the tune its word gives, and each FFT at the fastest rate it makes, each said once; the
// records and "Settings.ini" keep the tunes and rates asked, which the next start on the internal
// clock runs again without a line. Two boards tuned and decimating unlike each other.
TEST_F(EngineRig, AnExternalClocksStartLeavesTheTunesAndRatesAskedForTheNextStart)
{
    using S = Corvane::DspLayout::Spectral;
    using D = Corvane::DspLayout::Ddc;
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.LoggerEnable = false;
    settings.AutoStop = false;
    settings.SampleRate = 1800.0f;
    auto& ddc = engine->DdcChannels();
    auto& fft = engine->FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    struct Board
    {
        int decimation; // of DDC[b][0], which feeds the board's FFT
        float tunes[3]; // of DDC[b][0..2]
        float asked;    // frames a second, a rate the core makes at 1800 MHz
        float runs[3];  // the tunes in use on the external clock
        float fpsOnExt; // the fastest rate the core makes there
    };
    const Board boards[] = {{64, {70.0f, 71.0f, 72.0f}, 9.98031f, {0.0f, 1.0f, 2.0f}, 4.76837f},
                            {16, {75.5f, 76.0f, 77.0f}, 381.47f, {5.5f, 6.0f, 7.0f}, 19.0735f}};
    for (int b = 0; b < 2; ++b) {
        const Board& board = boards[b];
        const std::string file = scratch / ("by" + std::to_string(board.decimation) + ".ini");
        std::ofstream(file) << "DecimationFactor=" << board.decimation << "\n";
        for (int i = 0; i < 3; ++i)
            ddc.Wrapper(ddc.IndexOnBoard(b, i)).DdcInfo().Frequency = board.tunes[i];
        ddc.Wrapper(ddc.IndexOnBoard(b, 0)).DdcInfo().File = file;
        fft.Channel(b).Settings().Source = 0; // DDC[b][0]
        fft.Channel(b).Settings().Fps = board.asked;
    }
    const auto settled = [&] {
        for (unsigned b = 0; b < 2; ++b) {
            auto& spectral = engine->Provider(b)->SorvaModule().DspModuleSet().spectral;
            Pump([&] { return !spectral.CommitsHeld(); });
        }
    };
    for (const int clockSource : {1, 0, 1}) {
        const bool external = clockSource == 0;
        SCOPED_TRACE(::testing::Message() << "clock source " << clockSource);
        settings.SampleClockSource = clockSource;
        window.messages.clear();
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 2; });
        settled();
        const double rate = external ? 10.0 : 1800.0;
        // Every DDC channel of the boards tunes 70 MHz or more.
        EXPECT_EQ(Count("-Channel.Frequency "),
                  external ? static_cast<std::size_t>(ddc.Count()) : 0u)
            << ::testing::PrintToString(window.messages);
        EXPECT_EQ(Count("-FftChannel.Fps "), external ? 2u : 0u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE(::testing::Message() << "board " << b);
            const Board& board = boards[b];
            ASSERT_DOUBLE_EQ(engine->Provider(static_cast<unsigned>(b))->RateInUse(), rate);
            const auto* dsp = sims[static_cast<std::size_t>(b)]->Find<Sim::DspFirmwareModel>();
            for (int i = 0; i < 3; ++i) {
                auto& tuned = ddc.Wrapper(ddc.IndexOnBoard(b, i));
                const float runs = external ? board.runs[i] : board.tunes[i];
                EXPECT_EQ(tuned.TuneInUse(), runs) << i;
                EXPECT_EQ(tuned.DdcInfo().Frequency, board.tunes[i]) << i;
                EXPECT_EQ(dsp->Committed(DspLayout::DdcFamily, static_cast<unsigned>(i), 0,
                                         D::TunerFrequency),
                          Corvane::FrequencyWord(runs / rate))
                    << i;
            }
            FftChannelWrapper& channel = fft.Channel(b);
            EXPECT_FLOAT_EQ(channel.FpsInUse(), external ? board.fpsOnExt : board.asked);
            EXPECT_EQ(channel.Settings().Fps, board.asked);
            const double input = rate * 1e6 / board.decimation;
            EXPECT_EQ(S::FrameDecimationField.Get(dsp->Committed(
                          DspLayout::SpectralFamily, static_cast<unsigned>(channel.CoreIndex()), 0,
                          S::FrameDecimation)),
                      FftChannelMath::FrameDecimation(board.asked, input, {}));
        }
        engine->StopStream();
        Pump([&] { return Count("Analog I/O Stopped") == 2; });
        for (int b = 0; b < 2; ++b) {
            const std::string name = "[" + std::to_string(b) + "][";
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(
                    SavedValue(settings, "DDC" + name + std::to_string(i) + "]-Channel.Frequency"),
                    boards[b].tunes[i])
                    << b << ", " << i;
            EXPECT_EQ(SavedValue(settings, "FFT " + name + "0]-FftChannel.Fps"), boards[b].asked)
                << b;
        }
        EXPECT_EQ(SavedValue(settings, "SampleRate"), 1800.0f);
    }
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}

// Long steps of boards starting together take turns of the event loop: the first runs at once,
// each later one in a turn of its own, in the order asked, also when asked from a step.
TEST_F(EngineRig, StartStepsOfSeveralBoardsTakeTurns)
{
    auto engine = Engine();
    std::vector<std::string> order;
    engine->InTurn([&] {
        order.push_back("a");
        engine->InTurn([&] { order.push_back("c"); });
    });
    engine->InTurn([&] { order.push_back("b"); });
    EXPECT_EQ(order, std::vector<std::string>{"a"});
    // One turn brings one step.
    QCoreApplication::processEvents();
    EXPECT_LE(order.size(), 2u);
    Pump([&] { return order.size() == 3; });
    // "c" was asked for (from "a") before "b".
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b"}));
    // Once the turns are over, a step runs at once again.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    engine->InTurn([&] { order.push_back("d"); });
    EXPECT_EQ(order.back(), "d");
}

// A board unticked in the target table while it streams still stops, writes its files and
// closes with the others: Close leaves no board open behind it.
TEST_F(EngineRig, ABoardDisabledWhileOpenStillStopsAndCloses)
{
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    engine->StartStream();
    Pump([&] { return engine->State() == AcquisitionState::Streaming; });
    engine->ManagerSettings().DRC_Targets_Enabled[1] = 0;
    engine->Provider(1)->SetEnabled(false);
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string board = std::string("[").append(std::to_string(i)).append("]-> ");
        EXPECT_LT(MessageAt(board + "Analog I/O Stopped"),
                  MessageAt(board + "Stream Disconnected..."));
        EXPECT_LT(MessageAt(board + "Stream Disconnected..."), window.messages.size()) << i;
        EXPECT_EQ(sims[i]->Stats().opens, sims[i]->Stats().closes) << i;
    }
}

// A board whose driver never ends its interrupt wait at the disable holds Close no longer than
// the wait's bound: it is given up with a line and its handle closed, the other board, still
// streaming, closes as usual, and both open and stream again afterwards.
TEST_F(EngineRig, ABoardWhoseDriverKeepsItsInterruptWaitIsGivenUpAtClose)
{
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    engine->StartStream();
    Pump([&] { return engine->State() == AcquisitionState::Streaming; });
    // Board 0 sends nothing more once stopped. Its waiter, blocked under the fault, is then
    // held until its handle closes: no word of the board ends that wait.
    engine->Provider(0)->StopStream();
    Pump([&] { return !engine->Provider(0)->StopUnderWay(); });
    sims[0]->SetFault(Sim::SimulatedBoard::Fault::DisableIgnored, true);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sims[0]->WaiterBlocked(); }));
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    const std::string line = "The board's interrupt wait did not end within " +
                             std::to_string(CorvaneKernel::Osal::OsDevice::InterruptWaitBoundMs) +
                             " ms of its disable: it closes without it";
    EXPECT_EQ(Count("[0]-> " + line), 1u);
    EXPECT_EQ(Count(line), 1u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_FALSE(engine->IsBoardOpen(i)) << i;
        EXPECT_EQ(sims[i]->Stats().opens, sims[i]->Stats().closes) << i;
    }

    sims[0]->SetFault(Sim::SimulatedBoard::Fault::DisableIgnored, false);
    window.messages.clear();
    engine->Open();
    Limit(*engine, 0.001f);
    engine->StartStream();
    Pump([&] { return Count("Analog I/O Stopped") == 2; });
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(TestSupport::CheckedDataPackets(DataFile(i), 1028), 245) << i;
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_EQ(Count(line), 0u);
}

// A driver that ends the wait given up at Close only after the board has opened again: the
// open says so, and the board's interrupts come once that wait has ended; a start made
// meanwhile streams then and stops at its limit.
TEST_F(EngineRig, AnOpenWhileTheLastWaitHasNotEndedGetsItsWaiterOnceItEnds)
{
    Boards(1);
    auto engine = Engine();
    engine->Open();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sims[0]->WaiterBlocked(); }));
    sims[0]->SetFault(Sim::SimulatedBoard::Fault::WaitHeld, true);
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_TRUE(window.Has("[0]-> The board's interrupt wait did not end within"));

    window.messages.clear();
    engine->Open();
    EXPECT_EQ(Count("[0]-> The board's last interrupt wait has not ended: its interrupts follow "
                    "once it has"),
              1u);
    Limit(*engine, 0.001f);
    engine->StartStream();
    Pump([&] { return window.Has("[0]-> Stream Mode started"); });
    EXPECT_EQ(engine->Provider(0)->SampleWordCount, 0u);
    sims[0]->SetFault(Sim::SimulatedBoard::Fault::WaitHeld, false);
    Pump([&] { return window.Has("[0]-> Analog I/O Stopped"); });
    EXPECT_TRUE(window.Has("[0]-> Stream Mode Stopped automatically"));
    EXPECT_EQ(TestSupport::CheckedDataPackets(DataFile(0), 1028), 245);
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    EXPECT_EQ(sims[0]->Stats().opens, sims[0]->Stats().closes);
}

} // namespace

// Used without the window, the engine still hands every refusal of the settings files it loads
// (its own, the clock module's) to its message interface, once each.
TEST_F(EngineRig, SettingsFileRefusalsReachTheEnginesOwnInterface)
{
    Boards(1);
    ManagerFile("Clock_Module_Enabled=1\nClock_Module_Type=harlo\nDebugVerbosity=abc\n");
    std::ofstream(scratch / "config/lumo/Settings.ini") << "BMSize=100000\nUtc=yes\n";
    std::ofstream(scratch / "config/lumo/HarloClockSettings0.ini") << "FrameSize=abc\n";
    auto engine = std::make_unique<LumoDspManager>(&window, nullptr);
    engine->Init();
    ASSERT_EQ(engine->Clocks().Count(), 1u);
    engine->Open();
    engine->Configure();
    for (const char* line :
         {"Settings_Manager.ini: DebugVerbosity abc ", "Settings.ini: BMSize 100000 ",
          "Settings.ini: Utc yes ", "HarloClockSettings0.ini: FrameSize abc "})
        EXPECT_EQ(Count(line), 1u) << line;
    EXPECT_TRUE(window.Has("[0]-> Bus master size: 32 MB"));
    EXPECT_EQ(engine->ManagerSettings().DebugVerbosity, 5);
    EXPECT_TRUE(engine->ProviderSettings().Utc);
    engine->Close();
}

// A settings file the engine cannot read is said in its message log, window or no window, once.
TEST_F(EngineRig, AnUnreadableSettingsFileIsSaidToTheEnginesInterface)
{
    std::filesystem::create_directories(scratch / "config/lumo/Settings.ini");
    std::filesystem::create_directories(scratch / "config/lumo/Settings_Manager.ini");
    {
        auto engine = std::make_unique<LumoDspManager>(&window, nullptr);
        engine->Init();
        EXPECT_EQ(Count("Settings file cannot be read: it is a folder (file " +
                        (scratch / "config/lumo/Settings.ini") + ")"),
                  1u);
        EXPECT_EQ(Count("Settings file cannot be read: it is a folder (file " +
                        (scratch / "config/lumo/Settings_Manager.ini") + ")"),
                  1u);
    }
    std::filesystem::remove(scratch / "config/lumo/Settings.ini");
    std::filesystem::remove(scratch / "config/lumo/Settings_Manager.ini");
}

// The board counts frames in units of 8 or 16 samples, as fast as its clock runs: a framed size
// that is no whole number of a board's units gives way, on that board alone, to the whole number
// below it (one unit at least: 0 frames one unit too), with one line of that board at each
// start; an unframed start says nothing of its frame size. The setting keeps
// what was asked, so no board's cut reaches another. Boards unlike in clock part at 1850 MHz, in
// both orders: the -0 part makes 1850 (16-sample units), the -4 part 1800 (8-sample units).
TEST_F(EngineRig, EachBoardFramesAtItsOwnWholeNumberOfFrameUnits)
{
    struct Setup
    {
        const char* name;
        std::vector<std::vector<std::string>> boards; // the options of each
        float rate;
    };
    const Setup setups[] = {
        {"one board", {{}}, 250.0f},
        {"-4 part, then -0", {{}, {"pll0"}}, 1850.0f},
        {"-0 part, then -4", {{"pll0"}, {}}, 1850.0f},
    };
    const std::string ini = scratch / "config/lumo/Settings.ini";
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        const auto boards = setup.boards.size();
        sims.clear();
        std::filesystem::remove(ini);
        for (const auto& options : setup.boards) {
            Board(options);
            sims.back()->Find<Sim::PacketizerModel>()->SetUnpaced(true);
        }
        TargetsFile(boards == 1 ? std::vector<int>{0} : std::vector<int>{0, 1},
                    std::vector<int>(boards, 1));
        auto engine = Engine();
        engine->Open();
        auto& settings = engine->ProviderSettings();
        settings.Framed = 1;
        settings.SampleRate = setup.rate;
        const auto run = [&] {
            window.messages.clear();
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == boards; });
            engine->StopStream();
            Pump([&] { return Count("Analog I/O Stopped") == boards; });
        };
        std::vector<unsigned> units;
        // 3000: a frame longer than PacketSize, cut into packets of one size.
        for (const int size : {1001, 5, 3000, 1024, 0, 1000}) {
            SCOPED_TRACE(size);
            settings.FrameSize = size;
            for (const int start : {1, 2}) {
                SCOPED_TRACE("start " + std::to_string(start));
                run();
                EXPECT_EQ(settings.FrameSize, size) << "the setting keeps what was asked";
                units.clear();
                for (unsigned b = 0; b < boards; ++b) {
                    SCOPED_TRACE("board " + std::to_string(b));
                    Drc_Provider& provider = *engine->Provider(b);
                    const unsigned unit = provider.Module().FrameUnit();
                    ASSERT_TRUE(unit == 8 || unit == 16) << unit;
                    units.push_back(unit);
                    const auto whole =
                        static_cast<unsigned>(std::max(size / static_cast<int>(unit), 1)) * unit;
                    const std::string prefix =
                        std::string("[").append(std::to_string(b)).append("]-> FrameSize ");
                    EXPECT_EQ(Count(prefix), whole == static_cast<unsigned>(size) ? 0u : 1u);
                    const std::string line =
                        size == 0
                            ? prefix + "0 frames nothing; using one of the board's " +
                                  std::to_string(unit) + "-sample frame units, " +
                                  std::to_string(unit)
                            : prefix + std::to_string(size) +
                                  " is not a whole number of the board's " + std::to_string(unit) +
                                  "-sample frame units; using " + std::to_string(whole);
                    EXPECT_EQ(Count(line), whole == static_cast<unsigned>(size) ? 0u : 1u);
                    EXPECT_EQ(
                        FrontEndLayout::FrameSize.Get(sims[b]->Find<Sim::FrontEndModel>()->Word(
                            FrontEndLayout::AdcTriggerCfg)) *
                            unit,
                        whole);
                    // The run's duration and its descriptor count this board's frames.
                    EXPECT_EQ(provider.Run().frameSize, whole);
                    EXPECT_EQ(provider.Run().duration.frameSamples, whole);
                    const std::uint64_t frameWords = provider.SorvaModule().FrameWords(whole);
                    EXPECT_EQ(provider.Run().inputs.PacketPayloadWords,
                              frameWords <= 1024
                                  ? frameWords
                                  : provider.SorvaModule().FramedPacketWords(whole, 1024));
                }
            }
        }
        if (boards == 2) {
            EXPECT_NE(units[0], units[1]) << "the boards count frames in unlike units";
        }
        // Unframed, the size frames nothing: no line, whatever it is.
        settings.Framed = 0;
        for (const int size : {1001, 5, 0}) {
            SCOPED_TRACE("unframed " + std::to_string(size));
            settings.FrameSize = size;
            run();
            EXPECT_EQ(Count("FrameSize "), 0u);
        }
        settings.FrameSize = 1000;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        engine.reset();
        EXPECT_NE(TestSupport::FileText(ini).find("\nFrameSize=1000\n"), std::string::npos);
    }
}

// A threshold file takes long to parse: each board's FFT channels have theirs parsed on its jobs
// thread once the settings are known, at the first Open's Configure and at every later Open, so
// that a start's apply finds them parsed. Each board's channel names a file of its own.
TEST_F(EngineRig, ThresholdFilesAreParsedAheadOfTheStart)
{
    Boards(2);
    TargetsFile({0, 1}, {1, 1});
    const std::string files[] = {scratch / "thresholds0.ini", scratch / "thresholds1.ini"};
    const auto write = [&](const std::string& file, int value) {
        std::ofstream(file, std::ios::trunc)
            << "[Coeffs]\nArraySize=2\nThreshold0=" << value << "\nThreshold1=7\n";
    };
    std::filesystem::create_directories(scratch / "config/lumo");
    std::ofstream settings(scratch / "config/lumo/Settings.ini");
    for (int board = 0; board < 2; ++board) {
        write(files[board], board);
        settings << "FFT [" << board << "][0]-FftChannel.ThresholdFile=" << files[board] << "\n";
    }
    settings.close();
    auto engine = Engine();
    const auto readAhead = [&] {
        for (unsigned board = 0; board < 2; ++board)
            engine->Provider(board)->Stream().Jobs().Wait();
        return Lumo::ThresholdTable::IsCached(files[0]) && Lumo::ThresholdTable::IsCached(files[1]);
    };
    engine->Open();
    EXPECT_FALSE(readAhead()) << "no channel before the first Configure";
    Configure(*engine);
    ASSERT_EQ(engine->FftChannels().Count(), 2);
    EXPECT_TRUE(readAhead());

    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
    write(files[1], 5);
    EXPECT_FALSE(readAhead());
    engine->Open();
    EXPECT_TRUE(readAhead());
    engine->Close();
}

namespace {

// The data words of each frame of a data file of raw samples, frames told apart by the flag
// of their first packet; every packet checked for the board's sequence and pattern.
std::vector<std::uint64_t> FrameWords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint32_t> words;
    std::uint32_t word = 0;
    while (in.read(reinterpret_cast<char*>(&word), 4))
        words.push_back(word);
    Sim::BoardPacketTracker tracker;
    std::vector<std::uint64_t> frames;
    for (std::size_t at = 0; at < words.size();) {
        const std::uint32_t size = Sim::BoardPacket::Size.Get(words[at]);
        if (size <= Sim::BoardPacket::HeaderWords || at + size > words.size()) {
            ADD_FAILURE() << "a packet cut short at word " << at;
            break;
        }
        const std::span<const std::uint32_t> packet(words.data() + at, size);
        const std::string fault = tracker.Check(packet.first(4), packet.subspan(4));
        EXPECT_TRUE(fault.empty()) << fault;
        if (Sim::BoardPacket::Decode(packet).frameStart || frames.empty())
            frames.push_back(0);
        frames.back() += size - Sim::BoardPacket::HeaderWords;
        at += size;
    }
    return frames;
}

} // namespace

// Everything a run derives from its sample rate follows the rate the board's clock makes, not
// the rate asked: the ADC's mode (both edges above 1800 MHz), the frame unit (16 samples on both
// edges, else 8) and so the frame size it frames at, the descriptor's Sample Rate and the samples a
// duration counts. Framed raw samples hold FrameSize samples of each input at every unit. The
// plain AD9516 makes 1800 MHz of 1800.5 and of 2000 asked, the -0 part 1966.67 MHz of 2000.
TEST_F(EngineRig, EverythingARunDerivesFromItsRateFollowsTheRateTheClockMakes)
{
    struct Case
    {
        const char* option; // of the board, or none
        float asked;        // MHz
        double made;        // MHz
        int unit;           // samples
    };
    const Case cases[] = {{nullptr, 1700.0f, 1700.0, 8},  {nullptr, 1800.0f, 1800.0, 8},
                          {nullptr, 1800.5f, 1800.0, 8},  {nullptr, 2000.0f, 1800.0, 8},
                          {nullptr, 3600.0f, 3600.0, 16}, {"pll0", 2000.0f, 1966.6667, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.option ? c.option : "plain") << ", " << c.asked);
        sims.clear();
        const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
        std::vector<const Sim::BoardOption*> options;
        if (c.option)
            options.push_back(kind.FindOption(c.option));
        sims.push_back(Sim::BuildBoard(kind, dma, 0, options));
        sims[0]->Find<Sim::PacketizerModel>()->SetUnpaced(true);
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = c.asked;
        settings.Framed = 1;
        settings.FrameSize = 1000;
        settings.PacketSize = 256;
        settings.LoggerEnable = true;
        settings.ExpectedDataSeconds = 0;
        const int whole = 1000 / c.unit * c.unit;
        // 20 frames of every input the board sends.
        auto& frontEnd = *sims[0]->Find<Sim::FrontEndModel>();
        engine->StartStream();
        Pump([&] { return window.Has("Stream Mode started"); });
        const auto inputs = static_cast<std::uint64_t>(std::popcount(
            FrontEndLayout::ChannelEnables.Get(frontEnd.Word(FrontEndLayout::AdcEnable))));
        ASSERT_GT(inputs, 0u);
        EXPECT_EQ(window.Has("FrameSize 1000 is not a whole number"), whole != 1000);
        Drc_Provider& provider = *engine->Provider(0);
        EXPECT_NEAR(provider.RateInUse(), c.made, 1e-4);
        EXPECT_EQ(provider.SorvaModule().FrameUnit(), static_cast<unsigned>(c.unit));
        // The board's data come at the rate made.
        EXPECT_NEAR(sims[0]->Find<Sim::PacketizerModel>()->RunSettings().sampleClockHz,
                    c.made * 1e6, 1e-6 * c.made * 1e6);
        // The ADC takes its mode from the clock field of its calibration start.
        const auto& adc = *sims[0]->Find<Sim::AdcCalibratorModel>();
        EXPECT_EQ(adc.ClockMultiplier(), c.unit == 16 ? 2u : 1u);
        EXPECT_EQ(adc.StartedClockMhz() > 1800, c.unit == 16);
        // What a duration counts at the start, as the board limits its run.
        const double perSecond = c.made * 1e6 * static_cast<double>(inputs);
        EXPECT_NEAR(static_cast<double>(engine->ExpectedDataCount(1.0f, 0)), perSecond,
                    1e-6 * perSecond);
        const std::uint64_t frameWords = static_cast<std::uint64_t>(whole) * inputs / 2;
        engine->StopStream();
        Pump([&] { return window.Has("Analog I/O Stopped"); });
        window.messages.clear();
        settings.ExpectedDataAmount = 20 * frameWords * 2;
        engine->StartStream();
        Pump([&] { return window.Has("Stream Mode Stopped automatically"); });
        Pump([&] { return window.Has("Analog I/O Stopped"); });
        EXPECT_EQ(settings.FrameSize, 1000) << "the setting keeps what was asked";
        EXPECT_EQ(provider.Run().frameSize, static_cast<std::uint64_t>(whole));
        const auto frames = FrameWords(DataFile(0));
        ASSERT_GE(frames.size(), 20u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i], frameWords) << "frame " << i;
        const std::string descriptor = TestSupport::FileText(scratch / "Data0.tvx");
        const auto at = descriptor.find("\nSample Rate=");
        ASSERT_NE(at, std::string::npos) << descriptor;
        EXPECT_NEAR(std::stod(descriptor.substr(at + 13)), c.made * 1e3, 1e-6 * c.made * 1e3)
            << descriptor;
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A board waiting for the trigger of its framed capture (armed once its run started, as a console
// arms it) says so once a run: not again when it falls silent again after some data (the frame
// its trigger release let go), nor at a Stop right after, on one board and on two; the next run
// says it anew. The status ticks are given by hand.
TEST_F(EngineRig, AWaitingBoardSaysSoOnceARun)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    const std::string waits =
        "No data for 5 s: the board waits for a trigger of its framed capture";
    for (const unsigned boards : {1u, 2u}) {
        SCOPED_TRACE(boards);
        sims.clear();
        Boards(static_cast<int>(boards));
        std::vector<int> targets;
        for (unsigned b = 0; b < boards; ++b)
            targets.push_back(static_cast<int>(b));
        TargetsFile(targets, std::vector<int>(boards, 1));
        window.messages.clear();
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.Framed = 1;
        settings.FrameSize = 1024;
        settings.AutoStop = false;
        settings.ExpectedDataSeconds = 0;
        const auto stall = [&](bool on) {
            for (auto& sim : sims)
                sim->Find<Sim::PacketEngineModel>()->SetStall(on);
        };
        std::vector<TestSupport::HandTicks> boardTicks;
        for (unsigned b = 0; b < boards; ++b)
            boardTicks.emplace_back(*engine->Provider(b));
        const auto ticks = [&](int count) {
            for (int i = 0; i < count; ++i)
                for (auto& tick : boardTicks)
                    tick();
        };
        const auto said = [&](std::size_t times) {
            for (unsigned b = 0; b < boards; ++b) {
                std::string line = "[";
                line += std::to_string(b);
                line += "]-> ";
                line += waits;
                EXPECT_EQ(Count(line), times) << ::testing::PrintToString(window.messages);
            }
        };
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            stall(true);
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == boards * run; });
            for (unsigned b = 0; b < boards; ++b)
                engine->Provider(b)->TriggerEnable(true);
            ticks(6);
            said(run);
            if (run == 1) {
                // Some data, then silence again: the bound passes twice more.
                std::vector<std::uint64_t> before;
                for (unsigned b = 0; b < boards; ++b)
                    before.push_back(engine->Provider(b)->SampleWordCount);
                stall(false);
                Pump([&] {
                    for (unsigned b = 0; b < boards; ++b)
                        if (engine->Provider(b)->SampleWordCount == before[b])
                            return false;
                    return true;
                });
                stall(true);
                ticks(1);
                TestSupport::PumpFor(std::chrono::milliseconds(20));
                ticks(12);
                said(run);
            }
            engine->StopStream();
            ticks(6);
            Pump([&] { return Count("Analog I/O Stopped") == boards * run; });
            said(run);
        }
        for (unsigned b = 0; b < boards; ++b)
            EXPECT_FALSE(engine->Provider(b)->StatusTimer().Enabled());
        stall(false);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// A DDC board silent from its start is given up at the bound its own packets set (the program's
// bound, ticks given by hand): four periods of the packets it receives, at least 5 s, after what
// its run asks before a packet. Unframed, each channel sends VITA packets of 4104 words of its
// own, whatever the PacketSize: at 1.8 GHz by 16384 one takes 37 ms, so the floor holds; at
// 1 MHz by 1024 4.2 s, so 17 ticks, a slower channel beside it changing nothing. Framed, a
// bypassed channel sends at the input's rate whatever its filter, so its frame delay of
// 1,000,000 samples takes 0.6 ms, not the 9.1 s it takes decimating by 16384. A framed packet
// holds a frame of the channels it frames, not a channel's VITA packet of 4104 words: at 1 MHz
// by 4096 a frame of 1000 samples takes 4.1 s, so four frames after the first, 21 ticks, where
// the 4104 words would take 72. A 32-bit I/Q sample time takes two words: at 100 MHz by 32768
// the packets of its frames of 1000 come four times as fast as 16-bit halves would, 6 ticks (the
// floor); at 25 MHz, frames of 1000 on cores 2 and 3 go in packets of 4016 words, 1.3 s each,
// so 7 ticks, where counting a sample time as one word would take 12.
TEST_F(EngineRig, ASilentDdcBoardIsGivenUpAtTheBoundOfItsOwnPackets)
{
    struct Case
    {
        const char* name;
        float rate;                        // MHz
        std::vector<unsigned> decimations; // of cores 0, 1, ...: 0 sends nothing
        bool framed;
        bool bypass;
        int ticks;                       // the tick that gives the board up
        std::uint32_t delay = 1'000'000; // framed: samples before each frame
        std::uint32_t widthCode = 0;     // of the DDC's samples: 16-bit, or 3, 32-bit
    };
    const Case cases[] = {
        {"unframed, 1.8 GHz by 16384", 1800.0f, {16384}, false, false, 5},
        {"unframed, 1 MHz by 1024 and 4096", 1.0f, {1024, 4096}, false, false, 17},
        {"framed, delay 1,000,000, by 16384", 1800.0f, {16384}, true, false, 15},
        {"framed, delay 1,000,000, bypassed", 1800.0f, {16384}, true, true, 6},
        {"framed, no delay, 1 MHz by 4096", 1.0f, {4096}, true, false, 21, 0},
        {"framed 32-bit I/Q, no delay, 100 MHz by 32768", 100.0f, {32768}, true, false, 6, 0, 3},
        {"framed 32-bit I/Q, no delay, 25 MHz by 32768 on cores 2 and 3",
         25.0f,
         {0, 0, 32768, 32768},
         true,
         false,
         7,
         0,
         3},
    };
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        Board({"nofft"});
        sims[0]->Find<Sim::PacketEngineModel>()->SetStall(true);
        auto* dsp = sims[0]->Find<Sim::DspFirmwareModel>();
        auto profile = dsp->CurrentProfile();
        profile.ddcConfig = DspLayout::SampleWidthCode.Put(c.widthCode);
        dsp->SetProfile(profile);
        window.messages.clear();
        auto engine = Engine();
        Drc_Provider& provider = *engine->Provider(0);
        TestSupport::HandTicks ticks{provider};
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        // Below what the AD9516's dividers make, the external clock divided down.
        settings.SampleClockSource = c.rate < 10.0f ? 0 : 1;
        settings.SampleRate = c.rate;
        settings.PacketSize = 393216;
        settings.LoggerEnable = false;
        settings.TriggerDelay = 0;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const unsigned core = channel.CoreIndex();
            channel.DdcInfo().Enable = core < c.decimations.size() && c.decimations[core] != 0;
            if (!channel.DdcInfo().Enable)
                continue;
            const std::string filter = scratch / ("by" + std::to_string(core) + ".ini");
            std::ofstream(filter) << "DecimationFactor=" << c.decimations[core] << "\n";
            channel.DdcInfo().File = filter;
        }
        ddc.SetBypassDdc(c.bypass ? 1 : 0);
        ddc.SetBoardFrameMode(0,
                              Lumo::DdcFrameMode{c.framed ? 1u : 0u, 1000, c.delay, false, false});
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        ASSERT_EQ(provider.Module().ClockRate(), c.rate * 1e6);
        int tick = 0;
        while (!provider.Stopped() && tick < 100) {
            ticks();
            ++tick;
        }
        EXPECT_EQ(tick, c.ticks);
        EXPECT_EQ(Count("[0]-> The board sent no data within " + std::to_string(c.ticks) +
                        " s of its start: its stream stops"),
                  1u)
            << ::testing::PrintToString(window.messages);
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        sims[0]->Find<Sim::PacketEngineModel>()->SetStall(false);
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// The whole program held (stopped) 6 to 9 s a second into a 10 s logged run of four boards, each
// sending its DDC channel 0: the boards' time goes on meanwhile, and what they sent in it reaches
// the host only after the first status tick that follows the hold. No board is given up, and
// every file spans the run's duration on its board's clock. The ticks (a second of the host's
// time apart, each after the boards' packets of the second before it came in) and the hold are
// given by hand; the program's bound of 5 s is in force.
TEST_F(EngineRig, AHeldHostGivesUpNoBoard)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    constexpr unsigned boards = 4;
    constexpr float seconds = 10.0f;
    constexpr unsigned decimation = 1024;
    TargetsFile({0, 1, 2, 3}, {1, 1, 1, 1});
    for (const double hold : {6.0, 7.5, 9.0}) {
        SCOPED_TRACE(::testing::Message() << "held " << hold << " s");
        sims.clear();
        window.messages.clear();
        std::atomic<std::int64_t> boardClock{0};
        for (unsigned b = 0; b < boards; ++b) {
            Board({"nofft"});
            sims[b]->Find<Sim::PacketizerModel>()->SetClock([&] { return boardClock.load(); });
            sims[b]->Find<Sim::DspFirmwareModel>()->SetClock([&] { return boardClock.load(); });
            std::filesystem::remove(DataFile(b));
        }
        auto engine = Engine();
        std::vector<TestSupport::HandTicks> ticks;
        for (unsigned b = 0; b < boards; ++b)
            ticks.emplace_back(*engine->Provider(b));
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.TriggerDelay = 0;
        settings.TsfMode = 1;
        DdcZeroOnly(*engine, decimation);
        Limit(*engine, seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == boards; });
        const auto arrived = [&] {
            std::vector<std::uint64_t> counts;
            for (unsigned b = 0; b < boards; ++b)
                counts.push_back(engine->Provider(b)->Stream().ReceiveArrivals().buffers);
            return counts;
        };
        const auto stall = [&](bool on) {
            for (auto& sim : sims)
                sim->Find<Sim::PacketEngineModel>()->SetStall(on);
        };
        // The boards' time goes on by `ns`; with `tick`, once each running board's packets of it
        // came in, every board is ticked.
        const auto pass = [&](std::int64_t ns, bool tick) {
            const std::vector<std::uint64_t> before = arrived();
            boardClock += ns;
            for (auto& sim : sims) {
                sim->Find<Sim::PacketizerModel>()->Wake();
                sim->Find<Sim::DspFirmwareModel>()->Wake();
            }
            if (!tick)
                return;
            Pump([&] {
                const std::vector<std::uint64_t> now = arrived();
                for (unsigned b = 0; b < boards; ++b)
                    if (!engine->Provider(b)->Stopped() && now[b] == before[b])
                        return false;
                return true;
            });
            for (auto& tick : ticks)
                tick();
        };
        constexpr std::int64_t second = 1'000'000'000;
        pass(second, true);
        stall(true);
        pass(std::llround(hold * 1e9), false);
        for (auto& tick : ticks) {
            tick.Hold(std::chrono::nanoseconds(std::llround(hold * 1e9)));
            tick();
        }
        for (unsigned b = 0; b < boards; ++b)
            EXPECT_FALSE(engine->Provider(b)->Stopped()) << "board " << b;
        stall(false);
        for (int n = 0; n < 20 && Count("Stream Mode Stopped automatically") < boards; ++n)
            pass(second, true);
        Pump([&] { return Count("Analog I/O Stopped") == boards; });
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), boards);
        EXPECT_EQ(Count("its stream stops"), 0u) << ::testing::PrintToString(window.messages);
        const double clockHz = engine->Provider(0)->Module().ClockRate();
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        const double duration = seconds * clockHz / decimation;
        for (unsigned b = 0; b < boards; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            const auto spans =
                DdcSpans(TestSupport::FilePackets(DataFile(b)), {1, clockHz, {decimation}});
            ASSERT_EQ(spans.size(), 1u);
            const ChannelSpan& span = spans.at(0);
            EXPECT_GE(static_cast<double>(span.end - span.first), std::ceil(duration));
            EXPECT_LT(static_cast<double>(span.end - span.first), duration + 4096);
        }
    }
}

// A board on its external clock runs at what its clock input carries, divided: with 200 MHz
// there, as given, and 50 MHz asked, the run's data come at 50 MHz, as its file read by its
// descriptor shows (the real-time stamps of its VITA packets, at the descriptor's rate, count
// the samples they hold). With no clock at the input the board sends nothing, and the no-data
// line names the input. The rate in use is the one given in both: nothing on the board tells
// them apart.
TEST_F(EngineRig, AnExternalClockRunsAtTheRateItsInputMakes)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    constexpr unsigned decimation = 256;
    constexpr float seconds = 0.1f;
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        bool clock;
    };
    const Case cases[] = {
        {"200 MHz at the clock input", {"nofft", "clkin=200"}, true},
        {"nothing at the clock input", {"nofft"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        window.messages.clear();
        std::filesystem::remove(DataFile(0));
        std::filesystem::remove(scratch / "Data0.tvx");
        Board(c.options);
        auto engine = Engine();
        Drc_Provider& provider = *engine->Provider(0);
        TestSupport::HandTicks ticks{provider};
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleClockSource = 0;
        settings.ReferenceRate = 200.0f;
        settings.SampleRate = 50.0f;
        settings.AutoStop = true;
        settings.TriggerDelay = 0;
        settings.TsfMode = 2;
        DdcZeroOnly(*engine, decimation);
        Limit(*engine, seconds);
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        EXPECT_EQ(provider.RateInUse(), 50.0);
        EXPECT_EQ(provider.ClockInputGiven(), 200.0);
        if (c.clock) {
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
            EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u);
        } else {
            for (int n = 0; n < 5; ++n)
                ticks();
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
            EXPECT_EQ(Count("[0]-> The board sent no data within 5 s of its start: its stream "
                            "stops. Its clock comes from its clock input, given as 200 MHz: with "
                            "no clock there it sends nothing"),
                      1u)
                << ::testing::PrintToString(window.messages);
        }
        EXPECT_EQ(Count("PLL has not locked"), 0u) << "the PLL is off on the external clock";
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        if (!c.clock) {
            EXPECT_FALSE(std::filesystem::exists(DataFile(0)) &&
                         std::filesystem::file_size(DataFile(0)) > 0);
            continue;
        }
        const std::string descriptor = Descriptor();
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(0)), "") << descriptor;
        const auto rateAt = descriptor.find("\nSample Rate=");
        ASSERT_NE(rateAt, std::string::npos) << descriptor;
        const double clockHz = std::stod(descriptor.substr(rateAt + 13)) * 1000.0 * decimation;
        EXPECT_NEAR(clockHz, 50e6, 1.0) << descriptor;
        const auto spans =
            DdcSpans(TestSupport::FilePackets(DataFile(0)), {2, clockHz, {decimation}});
        ASSERT_EQ(spans.size(), 1u);
        const ChannelSpan& span = spans.at(0);
        // Each packet's stamp lies within a sample of where the samples before it put it.
        EXPECT_NEAR(static_cast<double>(span.end - span.first), static_cast<double>(span.samples),
                    static_cast<double>(span.samples) / 4096 + 1);
        const double duration = seconds * clockHz / decimation;
        EXPECT_GE(static_cast<double>(span.samples), std::ceil(duration));
        EXPECT_LT(static_cast<double>(span.samples), duration + 4096);
    }
}

// A board whose PLL has not locked says so at its run's start, once, naming what its clock was
// set up from: a wrong reference, or a chip that never locks. A locked PLL says nothing.
TEST_F(EngineRig, ARunWhosePllHasNotLockedSaysSo)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        float reference;
        const char* line; // none when locked
    };
    const Case cases[] = {
        {"locked", {}, 10.0f, nullptr},
        {"a reference of 20 MHz given for 10",
         {},
         20.0f,
         "[0]-> The board's PLL has not locked: its clock was set up to make 250 MHz from the "
         "Int reference given as 20 MHz, and may run at another rate"},
        {"a chip that never locks",
         {"nolock"},
         10.0f,
         "[0]-> The board's PLL has not locked: its clock was set up to make 250 MHz from the "
         "Int reference given as 10 MHz, and may run at another rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        window.messages.clear();
        Board(c.options);
        auto engine = Engine();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleClockSource = 1;
        settings.ReferenceClockSource = 1;
        settings.ReferenceRate = c.reference;
        settings.LoggerEnable = false;
        Limit(*engine, 0.001f);
        engine->StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        EXPECT_EQ(engine->Provider(0)->PllLocked(), c.line == nullptr);
        EXPECT_EQ(Count("PLL has not locked"), c.line ? 1u : 0u)
            << ::testing::PrintToString(window.messages);
        if (c.line) {
            EXPECT_EQ(Count(c.line), 1u) << ::testing::PrintToString(window.messages);
            EXPECT_GT(MessageAt(c.line), MessageAt("[0]-> Stream Mode started"));
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
    }
}

// Runs on the boards' own clocks: the simulated board's time is the machine's, and so are the
// provider's host clock and status timer, as in the program (the rig's manual clock only lets the
// start's waits pass at once). Board 0 has 100 MHz at its clock input and is set up to make
// 25 MHz from the frequency given for its clock input (Ext) or for its PLL's reference (Int, its
// own 10 MHz); its DDC channel 0 alone sends, by 64 unless set up otherwise, logged, and the run
// stops at its duration.
class RateRig : public EngineRig
{
protected:
    struct Setup
    {
        int clockSource = 0; // 0: the clock input (Ext), 1: the PLL (Int)
        float reference = 100.0f;
        int tsf = 1;
        float seconds = 1.0f;
        unsigned decimation = 64;
        int ringMegabytes = 32; // the board's incoming ring (BMSize)
    };
    static constexpr double VitaSamples = 4096; // of a VITA packet of channel 0
    const std::string said = "[0]-> The board's samples come ";

    static std::int64_t SteadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::unique_ptr<LumoDspManager> RateBoard(const Setup& setup)
    {
        sims.clear();
        window.messages.clear();
        std::filesystem::remove(DataFile(0));
        std::filesystem::remove(scratch / "Data0.tvx");
        Board({"nofft", "clkin=100"});
        auto engine = Engine();
        engine->Provider(0)->SetHostClock([] { return SteadyNs(); });
        engine->ProviderSettings().BMSize = setup.ringMegabytes;
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleClockSource = setup.clockSource;
        settings.ReferenceClockSource = 1;
        settings.ReferenceRate = setup.reference;
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.TriggerDelay = 0;
        settings.ExternalTrigger = 0;
        settings.TsfMode = setup.tsf;
        DdcZeroOnly(*engine, setup.decimation);
        engine->DdcChannels().SetBoardFrameMode(0, Lumo::DdcFrameMode{});
        Limit(*engine, setup.seconds);
        return engine;
    }
    void RunToItsEnd(LumoDspManager& engine)
    {
        engine.StartStream();
        Pump([&] { return Count("Analog I/O Stopped") == 1; });
        engine.Close();
        Pump([&] { return engine.State() == AcquisitionState::Closed; });
    }
    std::string Messages() const { return ::testing::PrintToString(window.messages); }
    // No line, end line or descriptor says the rate is another.
    void NothingSaid()
    {
        EXPECT_EQ(Count("samples come"), 0u) << Messages();
        EXPECT_EQ(Count("samples came"), 0u) << Messages();
        EXPECT_EQ(Descriptor().find("Samples came"), std::string::npos) << Descriptor();
    }
    // The seconds the run's end line gives.
    double ElapsedSaid() const
    {
        const std::string key = "[0]-> Elasped (S): ";
        const std::size_t at = MessageAt(key);
        if (at == window.messages.size()) {
            ADD_FAILURE() << "no end line";
            return 0.0;
        }
        return std::stod(window.messages[at].substr(key.size()));
    }
    // The descriptor's sample rate in Hz.
    double DescriptorRate() const
    {
        const std::string descriptor = Descriptor();
        const auto at = descriptor.find("\nSample Rate=");
        if (at == std::string::npos) {
            ADD_FAILURE() << descriptor;
            return 0.0;
        }
        return std::stod(descriptor.substr(at + 13)) * 1000.0;
    }
    // A file of real-time stamps read at its descriptor's rate spans what its stamps say, within
    // 0.1%; the run lasts `seconds` by them, to the end of the VITA packet that reaches it; its
    // end line says the seconds its samples take at that rate. The rate: `setHz` times `ratio`.
    void FileHoldsItsDurationByItsStamps(double seconds, double setHz, double ratio)
    {
        const std::string descriptor = Descriptor();
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, DataFile(0)), "") << descriptor;
        const double rate = DescriptorRate();
        EXPECT_NEAR(rate, setHz * ratio, setHz * ratio * 1e-3) << descriptor;
        const auto spans = DdcSpans(TestSupport::FilePackets(DataFile(0)), {2, rate * 64, {64}});
        ASSERT_EQ(spans.size(), 1u);
        const ChannelSpan& span = spans.at(0);
        const auto samples = static_cast<double>(span.samples);
        const auto stamped = static_cast<double>(span.end - span.first);
        EXPECT_NEAR(stamped, samples, samples * 1e-3 + 1) << descriptor;
        EXPECT_GE(stamped / rate, seconds - 1e-6);
        EXPECT_LE(stamped / rate, seconds + VitaSamples / rate + 1e-6);
        EXPECT_NEAR(ElapsedSaid(), samples / rate, 0.0006) << Messages();
    }
};

// A board whose samples come at another rate than its clock settings give (a clock at its clock
// input unlike the Reference Freq given for it, or an internal reference unlike the one given)
// says so once found, again in its end line and in its descriptor's comments, however short its
// run: from its real-time stamps (TsfMode 2) over any two VITA packets, as they show it; else,
// faster, from the host's clock, as what came by a packet's arrival outran the set rate since
// the run bit. Nothing where they agree. The stamps prove the rate: the descriptor gives it, so
// its file read at it spans what they say, and the run lasts its duration by them, its end line
// equal to its file.
TEST_F(RateRig, AClockAtAnotherRateThanSetUpIsSaidHoweverShortItsRun)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    struct Case
    {
        const char* name;
        Setup setup;
        double setHz; // a sample's rate by the settings
        double ratio; // of the data's rate to the set one
        const char* text;
    };
    const Case cases[] = {
        // 50 ms of the host's time, over before a tick: judged at its end.
        {"Ext 10, TsfMode 1, 0.5 s", {0, 10.0f, 1, 0.5f}, 156'250.0, 10.0, "faster than "},
        {"Ext 10, TsfMode 0, 2 s", {0, 10.0f, 0, 2.0f}, 156'250.0, 10.0, "faster than "},
        {"Ext 10, TsfMode 3, 0.3 s", {0, 10.0f, 3, 0.3f}, 156'250.0, 10.0, "faster than "},
        {"Ext 50, TsfMode 2, 0.05 s",
         {0, 50.0f, 2, 0.05f},
         390'625.0,
         2.0,
         "at about 781 kHz, twice the 390.625 kHz its clock settings give (Ext, Reference Freq "
         "50 MHz), by its time stamps"},
        {"Ext 10, TsfMode 2, 1 s",
         {0, 10.0f, 2, 1.0f},
         156'250.0,
         10.0,
         "at about 1.56 MHz, 10 times the 156.25 kHz its clock settings give (Ext, Reference Freq "
         "10 MHz), by its time stamps"},
        {"Int 11, TsfMode 2, 0.3 s",
         {1, 11.0f, 2, 0.3f},
         390'625.0,
         10.0 / 11.0,
         "at about 355 kHz, 0.909 times the 390.625 kHz its clock settings give (Int, Reference "
         "Freq 11 MHz), by its time stamps"},
        {"Ext 200, TsfMode 2, 0.5 s",
         {0, 200.0f, 2, 0.5f},
         390'625.0,
         0.5,
         "at about 195 kHz, half of the 390.625 kHz its clock settings give (Ext, Reference Freq "
         "200 MHz), by its time stamps"},
        // Its first packet, longer than the run, ends before the second's stamp tells the rate.
        {"Int 50, TsfMode 2, 0.05 s",
         {1, 50.0f, 2, 0.05f},
         390'625.0,
         0.2,
         "at about 78.1 kHz, 1/5 of the 390.625 kHz its clock settings give (Int, Reference Freq "
         "50 MHz), by its time stamps"},
        {"Ext 100, TsfMode 1, 0.3 s", {0, 100.0f, 1, 0.3f}, 390'625.0, 1.0, nullptr},
        {"Ext 100, TsfMode 0, 0.02 s", {0, 100.0f, 0, 0.02f}, 390'625.0, 1.0, nullptr},
        {"Int 10, TsfMode 2, 0.3 s", {1, 10.0f, 2, 0.3f}, 390'625.0, 1.0, nullptr},
        {"Int 10, TsfMode 2, 0.02 s", {1, 10.0f, 2, 0.02f}, 390'625.0, 1.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = RateBoard(c.setup);
        Drc_Provider& provider = *engine->Provider(0);
        RunToItsEnd(*engine);
        if (c.setup.tsf == 2)
            FileHoldsItsDurationByItsStamps(c.setup.seconds, c.setHz, c.ratio);
        if (!c.text) {
            NothingSaid();
            continue;
        }
        // Once as found, and in the end line; the descriptor too.
        EXPECT_EQ(Count(said), 1u) << Messages();
        EXPECT_EQ(Count(said + c.text), 1u) << Messages();
        EXPECT_EQ(Count("; its samples came " + std::string(c.text)), 1u) << Messages();
        EXPECT_LT(MessageAt(said), MessageAt("[0]-> Elasped (S): "));
        EXPECT_NE(Descriptor().find("=Samples came " + std::string(c.text)), std::string::npos)
            << Descriptor();
        const SampleRateCheck& check = provider.RateCheck();
        EXPECT_EQ(check.ByStamps(), c.setup.tsf == 2);
        // The stamps give the rate as it is; the host's clock the least it can be.
        if (c.setup.tsf == 2) {
            EXPECT_NEAR(check.Ratio(), c.ratio, c.ratio * 1e-3);
        } else {
            EXPECT_TRUE(check.Ratio() > SampleRateCheck::Tolerance && check.Ratio() <= c.ratio)
                << check.Ratio();
        }
    }
}

// A board slower than its clock settings give is said on every timestamp mode: by its stamps
// where they carry the time within the second, else by the host's clock, from the first packet's
// arrival to a status tick or the run's end.
TEST_F(RateRig, AClockSlowerThanSetUpIsSaidOnEveryTimestampMode)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    struct Case
    {
        const char* name;
        Setup setup;
        double ratio;
    };
    const Case cases[] = {
        {"Ext 200, TsfMode 1, 1 s", {0, 200.0f, 1, 1.0f}, 0.5},
        // Over before its first tick with data: judged at its end.
        {"Ext 200, TsfMode 1, 0.4 s", {0, 200.0f, 1, 0.4f}, 0.5},
        {"Ext 200, TsfMode 3, 1 s", {0, 200.0f, 3, 1.0f}, 0.5},
        {"Int 20, TsfMode 0, 1 s", {1, 20.0f, 0, 1.0f}, 0.5},
        {"Int 50, TsfMode 1, 0.3 s", {1, 50.0f, 1, 0.3f}, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = RateBoard(c.setup);
        Drc_Provider& provider = *engine->Provider(0);
        RunToItsEnd(*engine);
        EXPECT_EQ(Count(said), 1u) << Messages();
        EXPECT_EQ(Count(said + "slower than "), 1u) << Messages();
        EXPECT_EQ(Count("; its samples came slower than "), 1u) << Messages();
        EXPECT_NE(Descriptor().find("=Samples came slower than "), std::string::npos)
            << Descriptor();
        // The most it can be; the descriptor keeps the set rate, which its samples count.
        const SampleRateCheck& check = provider.RateCheck();
        EXPECT_FALSE(check.ByStamps());
        EXPECT_TRUE(check.Ratio() < 1.0 / SampleRateCheck::Tolerance && check.Ratio() >= c.ratio)
            << check.Ratio();
        EXPECT_NEAR(DescriptorRate(), 390'625.0, 1e-3);
    }
}

// A sound board is never said to run at another rate, however the host goes or whatever it waits
// for: a writer too slow for its data holds it back, its frames wait their delays (framed runs
// are not judged by the host's clock, nor by stamps with gaps between frames), its trigger comes
// late, or its trigger input, closed and opened again while it runs (External mode), holds it
// until the next trigger.
TEST_F(RateRig, ASoundBoardHeldBackIsNotSaidToRunAtAnotherRate)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    enum class How { SlowWriter, Framed, LateTrigger, TriggerInput };
    struct Case
    {
        const char* name;
        How how;
        int tsf;
    };
    const Case cases[] = {
        {"a slow writer", How::SlowWriter, 1},
        {"framed, TsfMode 1", How::Framed, 1},
        {"framed, TsfMode 2", How::Framed, 2},
        {"released two ticks after its start", How::LateTrigger, 1},
        {"held by its trigger input for a second", How::TriggerInput, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // By 16, a VITA packet of 2.6 ms.
        const bool slowWriter = c.how == How::SlowWriter;
        auto engine = RateBoard({0, 100.0f, c.tsf, 1.0f, slowWriter ? 16u : 64u, 4});
        Drc_Provider& provider = *engine->Provider(0);
        if (slowWriter) {
            // 10 ms a packet: the writer's queue holds back the stream, which holds back the
            // board once its incoming ring of 4 MB is full.
            provider.Logging().Writer().SetLimit(8 * (4104 + 4) * 4);
            window.onPacket = [&provider](int, Buffer&) {
                provider.Logging().Writer().After(
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
            };
        }
        if (c.how == How::Framed)
            engine->DdcChannels().SetBoardFrameMode(0,
                                                    Lumo::DdcFrameMode{1, 1000, 100'000, false, 1});
        if (c.how == How::LateTrigger)
            engine->ProviderSettings().TriggerDelay = 2;
        if (c.how != How::TriggerInput) {
            RunToItsEnd(*engine);
        } else {
            engine->ProviderSettings().ExternalTrigger = 1;
            auto& packetizer = *sims[0]->Find<Sim::PacketizerModel>();
            const auto trigger = [&] {
                packetizer.ExternalTrigger(Sim::PacketizerModel::TriggerInput::FrontPanel);
            };
            engine->StartStream();
            Pump([&] { return Count("Stream Mode started") == 1; });
            trigger();
            TestSupport::PumpFor(std::chrono::milliseconds(300));
            provider.TriggerEnable(false);
            provider.TriggerEnable(true);
            const std::uint64_t words = provider.SampleWordCount;
            TestSupport::PumpFor(std::chrono::milliseconds(1200));
            EXPECT_LE(provider.SampleWordCount, words + 8192) << "its input held it";
            trigger();
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
            engine->Close();
            Pump([&] { return engine->State() == AcquisitionState::Closed; });
        }
        window.onPacket = nullptr;
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u) << Messages();
        if (slowWriter) {
            EXPECT_GT(provider.Stream().ReceiveArrivals().roomReturns, 0u);
        }
        NothingSaid();
    }
}

// The whole program held 2 s (stopped, as a user stops it) while a sound board sends, early in
// its run or where its duration ends, so that its stop comes as the hold ends: the board's time
// goes on meanwhile, and the host holds are left out of what the run judges; nothing is said.
TEST_F(RateRig, AHeldProgramSaysNoSoundBoardRunsAtAnotherRate)
{
    const ScopedGiveUpBounds programs{GiveUpBounds{}};
    for (const double after : {0.1, 1.3}) {
        SCOPED_TRACE(::testing::Message() << "held " << after << " s after its start");
        auto engine = RateBoard({0, 100.0f, 1, 1.5f});
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == 1; });
        {
            TestSupport::ProcessHold hold(after, 2.0);
            Pump([&] { return Count("Analog I/O Stopped") == 1; });
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        EXPECT_EQ(Count("Stream Mode Stopped automatically"), 1u) << Messages();
        NothingSaid();
    }
}

// A board given a PPS at every whole second whose data come from DDC channels only: a run
// following the external PPS gets its data from the next pulse on.
TEST_F(EngineRig, ThePpsReleasesARunOfDdcChannels)
{
    const Sim::BoardKind& kind = *Sim::FindBoardKind("sorva");
    const std::vector<const Sim::BoardOption*> pps{kind.FindOption("pps")};
    sims.push_back(Sim::BuildBoard(kind, dma, 0, pps));
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    auto& settings = engine->ProviderSettings();
    settings.ExternalPps = true;
    settings.LoggerEnable = true;
    auto& ddc = engine->DdcChannels();
    ASSERT_GE(ddc.Count(), 4);
    for (int i = 0; i < 4; ++i)
        ddc.Wrapper(i).DdcInfo().Enable = true;
    Limit(*engine, 0.001f);
    engine->StartStream();
    Pump([&] { return window.Has("Stream Mode Stopped automatically"); });
    Pump([&] { return window.Has("Analog I/O Stopped"); });
    auto& dsp = *sims[0]->Find<Sim::DspFirmwareModel>();
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_GT(dsp.DdcPacketsSent(c), 0u) << c;
    EXPECT_GT(std::filesystem::file_size(DataFile(0)), 0u);
    engine->Close();
}

// Boards set up unlike each other (board 0 with an FFT core, the others without, DDC core 0 by 16,
// 64, ...) on the test's clock, following the external PPS, whose pulses keep to a UTC that the
// host's wall clock leads by `hostAheadNs`, stamping UTC seconds and the picoseconds of each
// (TsfMode 2) in a logged run of 0.01 s.
class PulseRig : public EngineRig
{
protected:
    // What each board's run began with.
    struct BoardStart
    {
        std::int64_t captured = 0; // its capture's start, on the test's clock
        std::int64_t utc = 0;      // UTC of the pulses at that time, ns
        // Its first packet's stamp, ns: its second, and its time within it where the timestamp
        // mode gives that (`within`: the real time, TsfMode 2, or the sample clocks since the
        // load, 3).
        std::int64_t stamp = 0;
        bool within = false;
        double sampleNs = 0.0;
        // The stamp where its mode gives the time within the second, else `utc` in whole seconds
        // (the stamp's second).
        std::int64_t Truth() const { return within ? utc : utc / 1'000'000'000 * 1'000'000'000; }
    };
    // UTC of the boards' pulses at `clockNs` on the test's clock.
    std::int64_t Utc(std::int64_t clockNs, std::int64_t hostAheadNs) const
    {
        // As WallMs, to the nanosecond.
        return 1'700'000'000'250'000'000 + (clockNs - clockStart) - hostAheadNs;
    }
    // Called at each step of the boards' time, before it moves on; reset at each run.
    std::function<void()> onStep;
    // A framed run's time from a capture's start to the end of its first packet (its frame delay
    // and frame); reset at each run.
    std::int64_t firstPacketNs = 0;
    // Called as the host takes each packet of a board's samples, before the provider does;
    // reset at each run.
    std::function<void(int)> onSamples;
    // Runs `boards` boards once; `setUp` is given the engine before the start.
    std::vector<BoardStart> RunOnPulse(unsigned boards, std::int64_t hostAheadNs,
                                       const std::function<void(LumoDspManager&)>& setUp)
    {
        using D = Corvane::DspLayout::Ddc;
        sims.clear();
        onStep = nullptr;
        firstPacketNs = 0;
        onSamples = nullptr;
        std::vector<int> targets;
        for (unsigned b = 0; b < boards; ++b) {
            Board(b == 0 ? std::vector<std::string>{"pps"}
                         : std::vector<std::string>{"pps", "nofft"});
            std::ofstream(scratch / ("filter" + std::to_string(b) + ".ini"))
                << "DecimationFactor=" << (16u << (2 * b)) << "\n";
            std::filesystem::remove(DataFile(b));
            targets.push_back(static_cast<int>(b));
        }
        TargetsFile(targets, std::vector<int>(boards, 1));
        for (auto& sim : sims) {
            auto& packetizer = *sim->Find<Sim::PacketizerModel>();
            packetizer.SetClock([this] { return clock.Peek(); });
            packetizer.SetUtcClock([this, hostAheadNs] { return Utc(clock.Peek(), hostAheadNs); });
            sim->Find<Sim::DspFirmwareModel>()->SetClock([this] { return clock.Peek(); });
        }
        window.messages.clear();
        auto engine = Engine();
        for (unsigned b = 0; b < boards; ++b)
            engine->Provider(b)->StatusTimer().OnTimer.Disconnect();
        engine->Open();
        Configure(*engine);
        auto& settings = engine->ProviderSettings();
        settings.SampleRate = 25.0f;
        settings.AutoStop = true;
        settings.LoggerEnable = true;
        settings.Utc = true;
        settings.TsfMode = 2;
        settings.ExternalPps = true;
        auto& ddc = engine->DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            channel.DdcInfo().Enable = channel.CoreIndex() == 0;
            channel.DdcInfo().File =
                scratch / ("filter" + std::to_string(channel.BoardIndex()) + ".ini");
        }
        for (int i = 0; i < engine->FftChannels().Count(); ++i)
            engine->FftChannels().Channel(i).Settings().Enable = false;
        Limit(*engine, 0.01f);
        setUp(*engine);
        const int tsf = settings.TsfMode;
        // Each board's capture began when it sent the first packet of its run.
        std::vector<std::optional<std::int64_t>> captured(boards);
        // The board's time each first packet takes to fill, once the run streams.
        std::vector<std::int64_t> fillNs(boards);
        // The words of samples the host took of each board's capture (the spectra the board
        // sends meanwhile say nothing of it), and whether it took a packet once the first was due.
        std::vector<std::uint64_t> taken(boards);
        std::vector<bool> dueTaken(boards);
        window.onPacket = [&](int b, Buffer& packet) {
            const auto capture = sims[b]->Find<Sim::PacketizerModel>()->CaptureState();
            if (!captured[b] && capture.on)
                captured[b] = capture.sinceNs;
            const bool samples =
                packet.HeaderSizeInWords() > 0 &&
                OvraHeaderLayout::Id.Get(packet.HeaderArray().Words()[OvraHeaderLayout::SizeWord]) <
                    Corvane::DspLayout::Spectral::SpectrumTag(0);
            if (samples && capture.on)
                taken[b] += packet.DataSizeInWords();
            if (samples && capture.on && fillNs[b] > 0 &&
                clock.Peek() >= capture.sinceNs + fillNs[b])
                dueTaken[b] = true;
            if (samples && onSamples)
                onSamples(b);
        };
        engine->StartStream();
        Pump([&] { return Count("Stream Mode started") == boards; });
        window.onRates = nullptr;
        // The board's time each first packet takes to fill: the samples of a VITA packet (one a
        // payload word) at its channel's rate.
        for (unsigned b = 0; b < boards; ++b)
            fillNs[b] =
                std::max<std::int64_t>(std::llround((engine->DdcPacketWords(static_cast<int>(b)) -
                                                     D::VitaHeaderWords - D::VitaTrailerWords) *
                                                    double(16u << (2 * b)) / 25e6 * 1e9),
                                       firstPacketNs);
        // The boards' time goes on in steps, but for packets due: the host takes each VITA packet
        // an unframed board made, by its own time, and a framed board's first, before the next
        // step, as the host's time its arrival tells, however long the rig's threads take to
        // bring it; after the test held it, it catches up at once.
        Pump([&] {
            bool owed = false;
            for (unsigned b = 0; b < boards; ++b) {
                const auto capture = sims[b]->Find<Sim::PacketizerModel>()->CaptureState();
                if (!capture.on || engine->Provider(b)->Stopped())
                    continue;
                // Its DDC channel 0 alone sends.
                if (firstPacketNs > 0)
                    owed = owed || (!dueTaken[b] &&
                                    clock.Peek() >= capture.sinceNs + fillNs[b] + 1'000'000);
                else
                    owed = owed ||
                           taken[b] < sims[b]->Find<Sim::DspFirmwareModel>()->DdcPacketsMade(0) *
                                          engine->DdcPacketWords(static_cast<int>(b));
            }
            if (onStep)
                onStep();
            if (!owed)
                clock.Advance(1'000'000);
            for (auto& sim : sims) {
                sim->Find<Sim::PacketizerModel>()->Wake();
                sim->Find<Sim::DspFirmwareModel>()->Wake();
            }
            return Count("Stream Mode Stopped automatically") == boards;
        });
        window.onPacket = nullptr;
        Pump([&] { return Count("Analog I/O Stopped") == boards; });
        std::vector<BoardStart> starts(boards);
        const std::vector<std::pair<std::int64_t, std::int64_t>> loaded = LoadedSeconds();
        for (unsigned b = 0; b < boards; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            const double clockHz = engine->Provider(b)->Module().ClockRate();
            starts[b].sampleNs = 1e9 / clockHz;
            EXPECT_TRUE(captured[b]);
            starts[b].captured = captured[b].value_or(0);
            starts[b].utc = Utc(starts[b].captured, hostAheadNs);
            const auto packets = TestSupport::FilePackets(DataFile(b));
            if (packets.empty()) {
                ADD_FAILURE() << "no packet";
                continue;
            }
            const std::uint32_t* vita = packets.front().data() + OvraHeaderLayout::HeaderWords;
            EXPECT_EQ(D::VitaTsi.Get(vita[0]), 1u);
            EXPECT_EQ(D::VitaTsf.Get(vita[0]), static_cast<std::uint32_t>(tsf));
            const std::uint64_t fraction = std::uint64_t{vita[D::VitaFractionalStamp]} << 32 |
                                           vita[D::VitaFractionalStamp + 1];
            const std::int64_t second = std::int64_t{vita[D::VitaIntegerStamp]} * 1'000'000'000;
            starts[b].within = tsf == 2 || tsf == 3;
            starts[b].stamp = second;
            if (tsf == 2) {
                EXPECT_LT(fraction, 1'000'000'000'000u);
                starts[b].stamp += static_cast<std::int64_t>(fraction / 1000);
            } else if (tsf == 3 && b < loaded.size()) {
                starts[b].stamp = loaded[b].second * 1'000'000'000 +
                                  std::llround(static_cast<double>(fraction) / clockHz * 1e9);
            }
        }
        engine->Close();
        Pump([&] { return engine->State() == AcquisitionState::Closed; });
        return starts;
    }
    // Each "Loaded timestamp" line's second, and the host's second its "Current time" line
    // gives beside it.
    std::vector<std::pair<std::int64_t, std::int64_t>> LoadedSeconds() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> loaded;
        const std::string now = "Current time : ";
        const std::string second = "\nLoaded timestamp : ";
        for (const std::string& m : window.messages)
            if (const std::size_t at = m.find(second); at != std::string::npos) {
                const std::size_t current = m.find(now);
                loaded.emplace_back(
                    current == std::string::npos ? -1 : std::stoll(m.substr(current + now.size())),
                    std::stoll(m.substr(at + second.size())));
            }
        return loaded;
    }
    // The run's lines of the pulses its boards started on and of their stamps are those that
    // begin with `expected`, each once, and no other: a line a test did not expect fails it.
    void ExpectPulseLines(std::vector<std::string> expected) const
    {
        std::vector<std::string> said;
        for (const std::string& m : window.messages)
            for (const char* key : {"started on the pulse of", "The board's stamps are",
                                    "The host's clock is", "The run cannot tell"})
                if (m.find(key) != std::string::npos) {
                    said.push_back(m);
                    break;
                }
        std::vector<std::string> unsaid;
        for (const std::string& prefix : expected) {
            const auto line = std::find_if(said.begin(), said.end(), [&](const std::string& m) {
                return m.compare(0, prefix.size(), prefix) == 0;
            });
            if (line == said.end())
                unsaid.push_back(prefix);
            else
                said.erase(line);
        }
        EXPECT_TRUE(unsaid.empty()) << "unsaid: " << ::testing::PrintToString(unsaid);
        EXPECT_TRUE(said.empty()) << "said: " << ::testing::PrintToString(said);
    }
};

// A run following the external PPS stamps the true second of the pulse that releases it, with
// the host's clock off the pulses by up to several hundred ms either way: the board is armed
// at the host's mid-second for the next pulse, whichever side of it the pulse falls. A pulse
// that falls too near that mid-second to tell its second is said, with the host's offset.
TEST_F(PulseRig, AStartOnThePulseStampsItsTrueSecondWhereverTheHostsClockLies)
{
    struct Case
    {
        std::int64_t aheadMs; // the host's clock leads UTC of the pulses by this
        bool doubt;           // too near half a second: said
    };
    const Case cases[] = {{0, false},   {30, false},   {300, false}, {400, false},
                          {-30, false}, {-300, false}, {480, true},  {-480, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("host ahead " + std::to_string(c.aheadMs) + " ms");
        const std::vector<BoardStart> starts =
            RunOnPulse(1, c.aheadMs * 1'000'000, [](LumoDspManager&) {});
        ASSERT_EQ(starts.size(), 1u);
        const BoardStart& start = starts[0];
        // The capture began at a pulse, stamped with that pulse's true time.
        EXPECT_LE(std::llabs(start.utc % 1'000'000'000), 1) << start.utc;
        EXPECT_LE(std::llabs(start.stamp - start.utc), start.sampleNs)
            << start.stamp << " against " << start.utc;
        // The board took the second that follows the host's second at its arming.
        for (const auto& [now, loaded] : LoadedSeconds())
            EXPECT_EQ(loaded, now + 1);
        EXPECT_EQ(Count("Current time : "), 2u);
        // Said with the offset, to the milliseconds of the packet's way to the host.
        const std::string said = "[0]-> The host's clock is ";
        ExpectPulseLines(c.doubt ? std::vector<std::string>{said} : std::vector<std::string>{});
        if (c.doubt && Count(said) == 1) {
            const std::string& line = window.messages[MessageAt(said)];
            EXPECT_LE(std::llabs(std::stoll(line.substr(said.size())) - std::llabs(c.aheadMs)), 5)
                << line;
            EXPECT_NE(line.find(c.aheadMs >= 0 ? " ms ahead of the PPS" : " ms behind the PPS"),
                      std::string::npos)
                << line;
        }
    }
}

// Boards started together are armed for one pulse, however long each one's configuration or
// the host's turns between their start steps take: one pulse releases them all and loads one
// second into each. Where the host is held between two boards' run bits, the later board starts
// on a later pulse, stamps its own time right, and says so.
TEST_F(PulseRig, BoardsStartedTogetherStartOnOnePulseOrSayWhichDidNot)
{
    enum class Hold { None, Configuration, TurnAfterRunBit, BetweenRunBits };
    struct Case
    {
        const char* name;
        Hold hold;
        unsigned board = 0; // whose configuration
        bool apart = false; // board 1 starts a pulse after board 0
        int tsf = 2;
        std::int64_t aheadMs = 0; // the host's clock ahead of the pulses
        std::int64_t held = 1'200'000'000;
    };
    const Case cases[] = {
        {"each configured in its turn", Hold::None},
        {"board 0's configuration outlasting a pulse", Hold::Configuration, 0},
        {"board 1's configuration outlasting a pulse", Hold::Configuration, 1},
        {"the turn after the first run bit held over a pulse", Hold::TurnAfterRunBit},
        {"the same, stamped with the sample count", Hold::TurnAfterRunBit, 0, false, 1},
        {"the turn after the first run bit held 6 s", Hold::TurnAfterRunBit, 0, false, 2, 0,
         6'000'000'000},
        {"the host held over a pulse right after the first run bit", Hold::BetweenRunBits, 0, true},
        // Board 1's packets, placed by their samples' count from the pulse it started on, say the
        // doubt; board 0's, which came only after the hold, cannot say more than its load.
        {"the same, stamped with the sample count, the host's clock 480 ms ahead",
         Hold::BetweenRunBits, 0, true, 1, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool runBit = false;
        const std::vector<BoardStart> starts =
            RunOnPulse(2, c.aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                engine.ProviderSettings().TsfMode = c.tsf;
                if (c.hold == Hold::None)
                    return;
                if (c.hold == Hold::Configuration) {
                    window.onRates = [this, &c](int board) {
                        if (board == static_cast<int>(c.board))
                            clock.Advance(c.held);
                    };
                    return;
                }
                for (auto& sim : sims) {
                    auto* packetizer = sim->Find<Sim::PacketizerModel>();
                    sim->Find<Sim::FrontEndModel>()->OnInputRun([&, packetizer](bool run) {
                        packetizer->InputRun(run);
                        if (!run || std::exchange(runBit, true))
                            return;
                        if (c.hold == Hold::BetweenRunBits)
                            clock.Advance(c.held);
                        else
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(), [&] { clock.Advance(c.held); },
                                Qt::QueuedConnection);
                    });
                }
            });
        ASSERT_EQ(starts.size(), 2u);
        for (unsigned b = 0; b < 2; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            EXPECT_LE(std::llabs(starts[b].utc % 1'000'000'000), 1) << starts[b].utc;
            EXPECT_LE(std::llabs(starts[b].stamp - starts[b].Truth()), starts[b].sampleNs)
                << starts[b].stamp << " against " << starts[b].utc;
        }
        const std::int64_t first = starts[0].utc / 1'000'000'000;
        EXPECT_EQ(starts[1].captured - starts[0].captured, c.apart ? 1'000'000'000 : 0);
        const std::vector<std::pair<std::int64_t, std::int64_t>> loaded = LoadedSeconds();
        ASSERT_EQ(loaded.size(), 2u);
        for (const auto& [now, second] : loaded)
            EXPECT_EQ(second, first);
        // Held over the pulse, the host takes the first packets late, however long: no stamp is
        // said off, whatever the timestamp mode.
        std::vector<std::string> lines;
        if (c.apart)
            lines.push_back("[1]-> The board started on the pulse of second " +
                            std::to_string(first + 1) + ", not on that of second " +
                            std::to_string(first) + " that it was armed for");
        if (c.aheadMs != 0)
            lines.push_back("[1]-> The host's clock is 48");
        ExpectPulseLines(lines);
    }
}

// A run held for its External trigger as well as the pulse starts at whichever comes last. A
// trigger 3.5 s after the pulse starts the capture at the trigger, stamped with its time, and
// says nothing of the start, whatever the timestamp mode; nor does one on a whole second (a
// trigger made from the pulses), which the host's time of its run bit shows to be no late run
// bit. A trigger that came before the pulse a run bit 1.2 s late missed (the host held after the
// load) leaves the capture to the next pulse, which is said, the host's time of its run bit
// proving it late, by the real-time stamps or the sample clocks since the load; stamps without
// time in the second cannot tell it from a trigger. Its stamps are judged as any run's: the
// host's clock 480 ms ahead says the doubt.
TEST_F(PulseRig, ATriggeredRunIsJudgedByWhatReleasedIt)
{
    using Input = Sim::PacketizerModel::TriggerInput;
    using V = Corvane::VitaPacketizerLayout;
    constexpr std::int64_t second = 1'000'000'000;
    struct Case
    {
        const char* name;
        int tsfMode;
        std::int64_t aheadMs;
        std::int64_t runBitLateNs; // the host held after the load, before its run bit
        // The trigger this long after the run bit; 0: none before the run bit's pulse (at the
        // run bit); -1: on the third whole second after the run bit.
        std::int64_t triggerNs;
        bool late;  // the run bit missed its pulse: said
        bool doubt; // said
    };
    const Case cases[] = {
        {"a trigger 3.5 s after the run bit", 2, 0, 0, 3'500'000'000, false, false},
        {"a trigger 3.25 s after the run bit, no time in the second", 1, 0, 0, 3'250'000'000, false,
         false},
        {"a trigger on a whole second", 2, 0, 0, -1, false, false},
        {"a trigger on a whole second, stamped in sample clocks", 3, 0, 0, -1, false, false},
        {"a trigger 3.5 s after the run bit, the host's clock 480 ms ahead", 2, 480, 0,
         3'500'000'000, false, true},
        {"a trigger before a pulse that the run bit came 1.2 s late for", 2, 0, 1'200'000'000, 0,
         true, false},
        {"the same, stamped in sample clocks", 3, 0, 1'200'000'000, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::int64_t> triggerAt;
        bool held = false;
        const std::vector<BoardStart> starts =
            RunOnPulse(1, c.aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                engine.ProviderSettings().ExternalTrigger = 1;
                engine.ProviderSettings().TriggerDelay = 0;
                engine.ProviderSettings().TsfMode = c.tsfMode;
                Sim::SimulatedBoard& board = *sims[0];
                auto* packetizer = board.Find<Sim::PacketizerModel>();
                // The first read of the host's clock after the load, for its line.
                engine.Provider(0)->SetWallClock([this, &board, &held, &c] {
                    if (!held && c.runBitLateNs > 0 &&
                        board.Word(Sim::SimulatedBoard::Second, V::Window + V::Timestamp) != 0) {
                        held = true;
                        clock.Advance(c.runBitLateNs);
                    }
                    return WallMs();
                });
                board.Find<Sim::FrontEndModel>()->OnInputRun([&, packetizer](bool run) {
                    packetizer->InputRun(run);
                    if (!run)
                        return;
                    triggerAt = clock.Peek() + c.triggerNs;
                    if (c.triggerNs < 0) {
                        const std::int64_t utc = Utc(clock.Peek(), c.aheadMs * 1'000'000);
                        triggerAt = clock.Peek() + (utc / second + 3) * second - utc;
                    }
                });
                // At its time, before the step that would pass it.
                onStep = [&, packetizer] {
                    if (!triggerAt || clock.Peek() + 1'000'000 < *triggerAt)
                        return;
                    clock.Advance(std::max<std::int64_t>(*triggerAt - clock.Peek(), 0));
                    triggerAt.reset();
                    packetizer->ExternalTrigger(Input::FrontPanel);
                };
            });
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(held, c.runBitLateNs > 0);
        const BoardStart& start = starts[0];
        EXPECT_LE(std::llabs(start.stamp - start.Truth()), start.sampleNs)
            << start.stamp << " against " << start.utc;
        const std::vector<std::pair<std::int64_t, std::int64_t>> loaded = LoadedSeconds();
        ASSERT_EQ(loaded.size(), 1u);
        const std::int64_t armed = loaded[0].second;
        if (c.late)
            EXPECT_EQ(start.utc, (armed + 1) * second);
        else if (c.triggerNs < 0)
            EXPECT_EQ(start.utc, (armed + 2) * second);
        else
            EXPECT_GE(start.utc / second, armed + 2) << start.utc;
        std::vector<std::string> lines;
        if (c.late)
            lines.push_back("[0]-> The board started on the pulse of second " +
                            std::to_string(armed + 1) + ", not on that of second " +
                            std::to_string(armed) + " that it was armed for");
        const std::string doubt = "[0]-> The host's clock is ";
        if (c.doubt)
            lines.push_back(doubt + "48");
        ExpectPulseLines(lines);
        if (c.doubt && Count(doubt) == 1) {
            const std::string& line = window.messages[MessageAt(doubt)];
            EXPECT_NEAR(SecondsAfter(line, doubt), 0.480, 0.005) << line;
            EXPECT_NE(line.find(" ms ahead of the PPS by the stamps of its packets, or "),
                      std::string::npos)
                << line;
            EXPECT_NE(line.find(" ms behind it with the stamps a second early"), std::string::npos)
                << line;
        }
    }
}

// The boards' arming turn may come late in the host's second: here the process is held from
// its x.500 to x.575. A host's clock 480 ms behind the pulses then puts the load after the
// pulse it was meant for, and the board stamps a second early: said with the host's offset and
// the stamps' second, beside the reading the host's clock cannot tell it from. 300 ms behind,
// the stamps are right and nothing is said; 480 ms ahead, the stamps are right and the doubt is
// said, with its figures.
TEST_F(PulseRig, AnArmingLateInTheSecondSaysTheStampsItCannotVouchFor)
{
    struct Case
    {
        std::int64_t aheadMs;
        bool early;        // the stamps a second early
        bool doubt;        // said
        const char* first; // what the line says of the first reading
    };
    const Case cases[] = {
        {-480, true, true,
         " ms behind the PPS by the stamps of its packets, the stamps a second early, or "},
        {-300, false, false, ""},
        {480, false, true, " ms ahead of the PPS by the stamps of its packets, or "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host ahead " + std::to_string(c.aheadMs) + " ms");
        bool held = false;
        const std::vector<BoardStart> starts =
            RunOnPulse(1, c.aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                Drc_Provider& board = *engine.Provider(0);
                board.SetWallClock([this, &board, &held] {
                    const std::int64_t ms = WallMs();
                    if (held || !board.AwaitsPulse() || ms % 1000 < Drc_Provider::ArmMs ||
                        ms % 1000 >= 575)
                        return ms;
                    held = true;
                    clock.Advance((575 - ms % 1000) * 1'000'000);
                    return WallMs();
                });
            });
        ASSERT_TRUE(held);
        ASSERT_EQ(starts.size(), 1u);
        const BoardStart& start = starts[0];
        EXPECT_LE(std::llabs(start.utc % 1'000'000'000), 1) << start.utc;
        EXPECT_LE(std::llabs(start.stamp - start.utc + (c.early ? 1'000'000'000 : 0)),
                  start.sampleNs)
            << start.stamp << " against " << start.utc;
        const std::string said = "[0]-> The host's clock is ";
        ExpectPulseLines(c.doubt ? std::vector<std::string>{said} : std::vector<std::string>{});
        if (!c.doubt || Count(said) != 1)
            continue;
        const std::string& line = window.messages[MessageAt(said)];
        EXPECT_NEAR(SecondsAfter(line, said), 0.480, 0.005) << line;
        EXPECT_NE(line.find(c.first), std::string::npos) << line;
        EXPECT_NEAR(SecondsAfter(line, ", or "), 0.520, 0.005) << line;
    }
}

// The host held 1.2 s between two boards' loads of the start second: the later board's load
// comes after the pulse it was meant for and its timestamp unit takes the second at the next
// one, which releases both boards' captures. Board 0's stamps are true and it says it started
// a pulse late; board 1's are a second early, and it says so, with the pulse it took its second
// at. Held again 2 s right after the run bits, over that pulse, the host takes the packets of the
// run's first seconds late, which cannot tell a second early from two: the run says nothing
// until its later packets prove it, then says it, and again at its end.
TEST_F(PulseRig, ABoardThatLoadedItsSecondAPulseLateSaysSo)
{
    using V = Corvane::VitaPacketizerLayout;
    struct Case
    {
        const char* name;
        float seconds;            // the run's
        std::int64_t heldAfterNs; // the host held right after the run bits
    };
    const Case cases[] = {{"a run of 0.01 s", 0.01f, 0},
                          {"a run of 3 s held 2 s after its run bits", 3.0f, 2'000'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool held = false;
        bool heldAfter = false;
        const std::vector<BoardStart> starts = RunOnPulse(2, 0, [&](LumoDspManager& engine) {
            Limit(engine, c.seconds);
            // Board 0 reads the host's clock for its line once it has written its second.
            engine.Provider(0)->SetWallClock([this, &held] {
                const std::int64_t ms = WallMs();
                const auto loaded = [this](unsigned b) {
                    return sims[b]->Word(Sim::SimulatedBoard::Second, V::Window + V::Timestamp);
                };
                if (!held && loaded(0) != 0 && loaded(1) == 0) {
                    held = true;
                    clock.Advance(1'200'000'000);
                }
                return ms;
            });
            if (c.heldAfterNs == 0)
                return;
            // The turn after board 1's run bit.
            auto* packetizer = sims[1]->Find<Sim::PacketizerModel>();
            sims[1]->Find<Sim::FrontEndModel>()->OnInputRun([&, packetizer](bool run) {
                packetizer->InputRun(run);
                if (run)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [&] {
                            heldAfter = true;
                            clock.Advance(c.heldAfterNs);
                        },
                        Qt::QueuedConnection);
            });
        });
        ASSERT_TRUE(held);
        EXPECT_EQ(heldAfter, c.heldAfterNs > 0);
        ASSERT_EQ(starts.size(), 2u);
        const std::vector<std::pair<std::int64_t, std::int64_t>> loaded = LoadedSeconds();
        ASSERT_EQ(loaded.size(), 2u);
        const std::int64_t armed = loaded[0].second;
        EXPECT_EQ(loaded[1].second, armed);
        EXPECT_EQ(starts[1].captured, starts[0].captured);
        for (unsigned b = 0; b < 2; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            EXPECT_EQ(starts[b].utc, (armed + 1) * 1'000'000'000);
            EXPECT_LE(std::llabs(starts[b].stamp - starts[b].utc + (b == 1 ? 1'000'000'000 : 0)),
                      starts[b].sampleNs)
                << starts[b].stamp << " against " << starts[b].utc;
        }
        const std::string said =
            "[1]-> The board's stamps are a second early: it took second " + std::to_string(armed) +
            ", which it was armed for, at the pulse of " + "second " + std::to_string(armed + 1) +
            " (by the stamps of its packets the host's clock is ";
        std::vector<std::string> lines{"[0]-> The board started on the pulse of second " +
                                           std::to_string(armed + 1) + ", not on that of second " +
                                           std::to_string(armed),
                                       said};
        if (c.heldAfterNs > 0)
            lines.push_back(said);
        ExpectPulseLines(lines);
        if (Count(said) == 0)
            continue;
        // Within the packet's way to the host: the simulated board sends an unframed VITA
        // packet once its last sample is taken, as the board does.
        EXPECT_NEAR(SecondsAfter(window.messages[MessageAt(said)], said), 0.0, 0.003);
        if (c.heldAfterNs > 0) {
            // Said during the run, once its later packets came.
            EXPECT_LT(MessageAt(said), MessageAt("[1]-> Stream Mode Stopped automatically"));
        }
    }
}

// Whatever holds the host over the pulse (the process stopped 0.7, 2 or 3 s right after the
// run bits, or from 20 ms before the pulse), it takes the first packets late, by as much: four
// boards' stamps, true, are never said off, and nothing is said of them, whether the stamps give
// the time in the second or only the sample count since the pulse.
TEST_F(PulseRig, AHeldHostNeverTakesLatePacketsForStampsOff)
{
    constexpr std::int64_t second = 1'000'000'000;
    for (const int tsf : {2, 1}) {
        for (const bool beforePulse : {false, true}) {
            for (const std::int64_t holdMs : {700, 2000, 3000}) {
                SCOPED_TRACE("TsfMode " + std::to_string(tsf) + ", held " + std::to_string(holdMs) +
                             " ms " +
                             (beforePulse ? "from 20 ms before the pulse" : "after the run bits"));
                std::optional<std::int64_t> holdAt;
                bool held = false;
                const std::vector<BoardStart> starts =
                    RunOnPulse(4, 0, [&](LumoDspManager& engine) {
                        Limit(engine, 0.5f);
                        engine.ProviderSettings().TsfMode = tsf;
                        auto* packetizer = sims[3]->Find<Sim::PacketizerModel>();
                        sims[3]->Find<Sim::FrontEndModel>()->OnInputRun([&, packetizer](bool run) {
                            packetizer->InputRun(run);
                            if (!run)
                                return;
                            const std::int64_t utc = Utc(clock.Peek(), 0);
                            holdAt = clock.Peek();
                            if (beforePulse)
                                holdAt = *holdAt + (utc / second + 1) * second - utc - 20'000'000;
                        });
                        onStep = [&] {
                            if (held || !holdAt || clock.Peek() < *holdAt)
                                return;
                            held = true;
                            clock.Advance(holdMs * 1'000'000);
                        };
                    });
                EXPECT_TRUE(held);
                ASSERT_EQ(starts.size(), 4u);
                for (unsigned b = 0; b < 4; ++b) {
                    SCOPED_TRACE("Module:" + std::to_string(b));
                    EXPECT_EQ(starts[b].utc % second, 0);
                    EXPECT_LE(std::llabs(starts[b].stamp - starts[b].Truth()), starts[b].sampleNs);
                }
                ExpectPulseLines({});
            }
        }
    }
}

// A host busy as the run starts (it takes 150 ms over each of board 0's first four packets)
// takes both boards' first packets up to 600 ms after their stamps, and the packets after them
// late as well until it has caught up: whichever way its clock lies inside the band where a
// pulse's second is sure, nothing is said.
TEST_F(PulseRig, ABusyHostsLatePacketsSayNothingWhereverItsClockLies)
{
    for (const std::int64_t aheadMs : {0, 300, -300, 400, -400, -450}) {
        SCOPED_TRACE("host ahead " + std::to_string(aheadMs) + " ms");
        int taken = 0;
        const std::vector<BoardStart> starts =
            RunOnPulse(2, aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                Limit(engine, 1.5f);
                onSamples = [&](int b) {
                    if (b == 0 && ++taken <= 4)
                        clock.Advance(150'000'000);
                };
            });
        ASSERT_EQ(starts.size(), 2u);
        for (unsigned b = 0; b < 2; ++b)
            EXPECT_LE(std::llabs(starts[b].stamp - starts[b].utc), starts[b].sampleNs);
        ExpectPulseLines({});
    }
}

// A slow DDC channel (by 4096 at 25 MHz: a VITA packet fills in 0.67 s, in several packets of
// the stream) is timed from its VITA packets' ends, as the board sends them, by the real-time
// stamps or by its samples' count: with the host's clock on the pulses or 300 ms behind them
// nothing is said; 480 ms off them, either way, the doubt, with the host's offset, during the run
// once settled and again at its end.
TEST_F(PulseRig, ASlowChannelIsTimedFromItsVitaPacketsEnds)
{
    constexpr std::uint32_t decimation = 4096;
    for (const int tsf : {2, 1}) {
        for (const std::int64_t aheadMs : {0, -300, 480, -480}) {
            SCOPED_TRACE("TsfMode " + std::to_string(tsf) + ", host ahead " +
                         std::to_string(aheadMs) + " ms");
            const std::vector<BoardStart> starts =
                RunOnPulse(1, aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                    std::ofstream(scratch / "filter0.ini")
                        << "DecimationFactor=" << decimation << "\n";
                    engine.ProviderSettings().TsfMode = tsf;
                    Limit(engine, 2.5f);
                    const std::uint32_t payload = engine.DdcPacketWords(0) -
                                                  DspLayout::Ddc::VitaHeaderWords -
                                                  DspLayout::Ddc::VitaTrailerWords;
                    EXPECT_GT(payload * double(decimation) / 25e6, 0.6);
                });
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_LE(std::llabs(starts[0].stamp - starts[0].Truth()), starts[0].sampleNs);
            const std::string doubt = "[0]-> The host's clock is ";
            const bool near = std::llabs(aheadMs) == 480;
            ExpectPulseLines(!near ? std::vector<std::string>{}
                                   : std::vector<std::string>{doubt, doubt});
            if (!near || Count(doubt) != 2)
                continue;
            const std::string& line = window.messages[MessageAt(doubt)];
            EXPECT_NEAR(SecondsAfter(line, doubt), 0.480, 0.005) << line;
            EXPECT_NE(line.find(aheadMs > 0 ? " ms ahead of the PPS" : " ms behind the PPS"),
                      std::string::npos)
                << line;
            EXPECT_LT(MessageAt(doubt), MessageAt("[0]-> Stream Mode Stopped automatically"));
        }
    }
}

// A board framed by its own schedule (frames of 4000 samples by 16 at 25 MHz) sends its frames
// in VITA packets that run across its packets, its first frame a frame delay after the pulse.
// Its first stamps time the pulse by the VITA packets' own stamps and fill, whatever the delay:
// a host's clock 300 ms behind says nothing; 480 ms ahead, or 520 ms behind (the stamps a second
// early, beyond half a second), is said as near half a second, with both readings' figures.
// Stamps without time in the second (the sample count) cannot place a frame: the run times no
// packet and says nothing of its stamps, 480 ms ahead too.
TEST_F(PulseRig, AFramedRunTimesThePulseByItsVitaPackets)
{
    constexpr std::uint32_t frame = 4000;
    struct Case
    {
        std::int64_t aheadMs;
        bool early; // the stamps a second early
        bool doubt; // said
        int tsf = 2;
    };
    const Case cases[] = {
        {-520, true, true}, {-300, false, false}, {480, false, true}, {480, false, false, 1}};
    for (const std::uint32_t delay : {100u, 400'000u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("delay " + std::to_string(delay) + ", host ahead " +
                         std::to_string(c.aheadMs) + " ms, TsfMode " + std::to_string(c.tsf));
            const std::vector<BoardStart> starts =
                RunOnPulse(1, c.aheadMs * 1'000'000, [&](LumoDspManager& engine) {
                    engine.DdcChannels().SetBoardFrameMode(
                        0, Lumo::DdcFrameMode{1, frame, delay, false, 1});
                    engine.ProviderSettings().TsfMode = c.tsf;
                    firstPacketNs = std::llround((delay + frame) * 16 / 25e6 * 1e9);
                });
            ASSERT_EQ(starts.size(), 1u);
            const BoardStart& start = starts[0];
            const std::int64_t delayNs = std::llround(delay * 16 / 25e6 * 1e9);
            EXPECT_LE(std::llabs(start.utc % 1'000'000'000), 1) << start.utc;
            // Without time in the second, the stamp is the second of the frame's first sample.
            if (!start.within) {
                EXPECT_EQ(start.stamp, (start.utc + delayNs) / 1'000'000'000 * 1'000'000'000);
                ExpectPulseLines({});
                continue;
            }
            EXPECT_LE(std::llabs(start.stamp - start.utc - delayNs + (c.early ? 1'000'000'000 : 0)),
                      16 * start.sampleNs)
                << start.stamp << " against " << start.utc;
            const std::string said = "[0]-> The host's clock is ";
            ExpectPulseLines(c.doubt ? std::vector<std::string>{said} : std::vector<std::string>{});
            if (!c.doubt || Count(said) != 1)
                continue;
            // The two cases give the host's clock alike: it cannot tell them apart. A frame of
            // the long delay is the run's only packet: its way to the host counts whole, as
            // long as the rig's threads take (the rig's clock moves on as they read it).
            const std::string& line = window.messages[MessageAt(said)];
            EXPECT_NEAR(SecondsAfter(line, said), 0.480, 0.025) << line;
            EXPECT_NE(line.find(" ms ahead of the PPS"), std::string::npos) << line;
            EXPECT_NEAR(SecondsAfter(line, ", or "), 0.520, 0.025) << line;
            EXPECT_NE(line.find(" ms behind it with the stamps a second early"), std::string::npos)
                << line;
        }
    }
}

// Where the host's second turns while the boards take the start's second (the GUI thread held
// up between their loads), every board takes the new one, the second of each load again.
TEST_F(EngineRig, BoardsTakeTheStartSecondAgainWhereTheHostsSecondTurnsMeanwhile)
{
    using V = Corvane::VitaPacketizerLayout;
    TargetsFile({0, 1}, {1, 1});
    Boards(2);
    auto engine = Engine();
    engine->Open();
    Configure(*engine);
    // The start's first reading in its second is the last before the host's clock leaps one.
    Drc_Provider& first = *engine->Provider(0);
    std::optional<std::int64_t> waited;  // the second the start waited in
    std::optional<std::int64_t> reached; // the start's second
    first.SetWallClock([&] {
        const std::int64_t ms = WallMs();
        if (reached)
            return ms + 1000;
        if (first.Starting() && !waited)
            waited = ms / 1000;
        else if (waited && ms / 1000 > *waited)
            reached = ms / 1000;
        return ms;
    });
    engine->StartStream();
    Pump([&] { return Count("Stream Mode started") == 2; });
    ASSERT_TRUE(reached);
    const auto second = static_cast<std::uint32_t>(*reached + 1);
    for (unsigned b = 0; b < 2; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        std::string last;
        for (const std::string& m : window.messages)
            if (m.starts_with(b == 0 ? "[0]->" : "[1]->") &&
                m.find("Loaded timestamp : ") != std::string::npos)
                last = m;
        EXPECT_NE(last.find("Loaded timestamp : " + std::to_string(second) + " "),
                  std::string::npos)
            << last;
        EXPECT_EQ(sims[b]->Word(Sim::SimulatedBoard::Second, V::Window + V::Timestamp), second);
    }
    engine->StopStream();
    Pump([&] { return Count("Analog I/O Stopped") == 2; });
    engine->Close();
    Pump([&] { return engine->State() == AcquisitionState::Closed; });
}
