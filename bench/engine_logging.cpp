// The engine logging a stream, beside DataFileWriter alone, for the provider's default packet
// size, 128 KiB and 4 KiB packets, and the GUI thread's pause at a Start.
// - "writer/<words>": DataFileWriter writes as many packets of the size as the engine case logs,
//   taken in turn from a set of buffers of at least 256 MiB, so no packet is still in a cache.
// - "engine/<words>": one simulated Tarvo-Sorva board, unpaced, streamed through the engine
//   (provider on the GUI thread, type-2 hand-off, the logging's writer thread) into Data0.bin
//   until 2 GiB are logged and the automatic stop acts. It times the stream only, from the
//   stream's start (the start's steps done) to the end of the stop (files closed), with the GUI
//   thread in its event loop as in the program; "of_writer" is its rate over that of the writer
//   case just before. Beside each sample packet the board's simulated DSP firmware sends a
//   spectrum of 64 KiB and its auxiliary record: "packets_per_s" counts every packet the provider
//   took a second, "sample_packets_per_s" the sample packets alone.
// - "window/two_boards": the main window streaming and logging two unpaced boards at the default
//   packet size, its status painter running (power meters and overflow flags on every tick),
//   started and stopped by its buttons five seconds apart (timed from the stream's start).
//   "board<i>_MB_per_s" is what board i logged a second, "start_gap_ms" the longest gap of the
//   GUI thread from the Start click until both boards stream.
// - "start/first_packet": the main window on one simulated board, logging, at the default packet
//   size: from the Start click until the first packet has reached the provider.
//   "start/after_packet_size_1": the same Start, after a run of 10 s at PacketSize 1 stopped by
//   the Stop button. "first_packet_ms" is the time from the click to the first packet.
// - "engine/held_writer": one unpaced board logging through the engine while its writer is held
//   up for seconds at a time (the queue full): a stop with a start 50 ms after it, then a close
//   while streaming. "stop_start_gap_ms" is the longest gap between 1 ms ticks on the GUI thread
//   from the stop until the second run streams, "close_gap_ms" the same from the close until the
//   board is closed; "close_s" is how long the close took, and "idle_gap_ms" the baseline of the
//   board open and idle.
// Every case with a GUI thread reports "longest_gap_ms": the longest time between two ticks of a
// 1 ms timer on that thread while it streamed, and beside it "idle_gap_ms", the same over a few
// seconds with the boards open and not streaming (the window's status painter running): what
// the machine's load alone costs.
#include "bench/GuiBench.h"
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "settings/DataFileWriter.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/PacketizerModel.h"
#include "streaming/Buffer.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace BenchSupport;

namespace {

constexpr std::uint64_t kBytes = std::uint64_t{2} << 30;
constexpr std::uint64_t kRotatingBytes = std::uint64_t{256} << 20;
const int kDefaultWords = static_cast<int>(AppConstants::DefaultPacketSize());
constexpr int k128KiBWords = 0x8000;
constexpr int k4KiBWords = 0x400;
constexpr std::chrono::milliseconds kTinyRun{10000};
// A phase of a start case that takes longer is a failure.
constexpr std::chrono::milliseconds kPhaseLimit{600000};

// Bytes per second of the writer case, by packet size, for the engine case that follows.
std::map<int, double> g_writerRates;

std::uint64_t PacketCount(int words)
{
    return kBytes / (static_cast<std::uint64_t>(words) * 4);
}

class QuietWindow : public IManager_GUIInterface, public IManager_FiclInterface
{
public:
    void AppendMessage(const std::string& text) override { messages += text + "\n"; }
    void RefreshStatus(int) override {}
    void RatesChanged(int) override {}
    void ReservedNotify() override {}
    void StreamStopped(int) override
    {
        stopped = true;
        if (loop != nullptr)
            loop->quit();
    }
    void PlotData(int, Buffer&, int) override {}
    void PacketHeader(int, Buffer&) override {}
    void BeforeOpen() override {}
    void AfterOpen() override {}
    void BeforeClose() override {}
    void AfterClose() override {}
    void AfterStart() override {}
    void BeforeStart() override {}
    void AfterStop() override {}
    void BeforeStop() override {}
    void StateChanged() override {}
    void AppendOutput(const std::string&) override {}
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}
    bool stopped = false;
    QEventLoop* loop = nullptr;
    std::string messages;
};

struct Folders
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};

    // The engine's settings for a run that logs into the scratch folder at 250 MHz, unplotted.
    void LogHere(Corvane::Drc_ProviderSettings& settings) const
    {
        settings.DestinationDirectory = scratch.Path();
        settings.PlotEnable = false;
        settings.SampleRate = 250.0f;
    }
};

// This machine is a virtual one: memory the guest has left free for a few seconds goes back to
// the host, and each page of it costs a host fault at its next first write, so the page cache
// writes at a fraction of its speed. Right before its timed part, every case writes (and drops)
// as many page-cache pages as it will write, with no dirty pages left from the cases before.
void PreparePageCache(const std::string& folder)
{
    ::sync();
    const std::string path = folder + "/warm.bin";
    std::vector<char> block(std::size_t{4} << 20, 1);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        for (std::uint64_t done = 0; done < kBytes + kBytes / 4; done += block.size())
            if (std::fwrite(block.data(), 1, block.size(), file) != block.size())
                break;
        std::fclose(file);
    }
    std::remove(path.c_str());
}

void BM_Writer(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    Folders folders;
    const std::uint64_t bytes = static_cast<std::uint64_t>(words + 4) * 4;
    std::vector<OvraBuffer> packets;
    for (std::uint64_t made = 0; made < kRotatingBytes; made += bytes) {
        packets.emplace_back(words);
        for (int i = 0; i < words; ++i)
            packets.back().Words()[i] = static_cast<std::uint32_t>(i);
    }
    const std::uint64_t count = PacketCount(words);
    std::uint64_t written = 0;
    double seconds = 0;
    PreparePageCache(folders.scratch.Path());
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        DataFileWriter writer;
        writer.SetFileName(folders.scratch / "Data0.bin");
        (void)writer.Open();
        for (std::uint64_t i = 0; i < count; ++i)
            (void)writer.Write(packets[i % packets.size()]);
        (void)writer.Close();
        written = writer.BytesWritten();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(written) * state.iterations());
    state.counters["packets"] = static_cast<double>(count);
    state.counters["buffers"] = static_cast<double>(packets.size());
    if (seconds > 0)
        state.counters["packets_per_s"] = static_cast<double>(count) / seconds;
    if (seconds > 0)
        g_writerRates[words] = static_cast<double>(written) / seconds;
}

void BM_Engine(benchmark::State& state)
{
    const int words = static_cast<int>(state.range(0));
    Folders folders;
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
    sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    double longestGapMs = 0;
    double idleGapMs = 0;
    std::uint64_t logged = 0;
    std::uint64_t spectra = 0;
    double seconds = 0;
    for (auto _ : state) {
        QuietWindow window;
        LumoDspManager engine(&window, &window);
        engine.Init();
        auto& settings = engine.ProviderSettings();
        folders.LogHere(settings);
        settings.PacketSize = words;
        // Samples of 2 bytes; the packet that reaches the amount is the last one logged.
        settings.ExpectedDataAmount = PacketCount(words) * static_cast<std::uint64_t>(words) * 2;
        engine.Open();
        idleGapMs = std::max(idleGapMs, IdleGapMs(2000));
        // The start waits for the next whole second: here it finds one a millisecond away, so
        // the pages just prepared are still the guest's when the stream writes.
        engine.Provider(0)->SetWallClock([] {
            using namespace std::chrono;
            const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
            return now.count() / 1000 * 1000 + 999;
        });
        PreparePageCache(folders.scratch.Path());
        GapProbe probe;
        engine.StartStream();
        // The stream, not its start, is timed.
        (void)RunUntil([&] { return !engine.Provider(0)->Starting(); }, std::chrono::seconds(10));
        const auto started = std::chrono::steady_clock::now();
        probe.Start();
        QEventLoop loop;
        window.loop = &loop;
        if (!window.stopped)
            loop.exec();
        window.loop = nullptr;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        probe.Stop();
        longestGapMs = std::max(longestGapMs, probe.LongestMs());
        logged = engine.Provider(0)->Logging().DataWriter().BytesWritten();
        // Each spectrum comes with its peak record: two packets.
        const auto& frames = engine.Provider(0)->SpectrumFrames;
        spectra = 2 * std::accumulate(frames.begin(), frames.end(), std::uint64_t{0});
        engine.Close();
        if (logged != PacketCount(words) * (static_cast<std::uint64_t>(words) + 4) * 4) {
            state.SkipWithError("the engine did not log the whole amount");
            std::cerr << window.messages;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(logged) * state.iterations());
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["idle_gap_ms"] = idleGapMs;
    if (seconds > 0) {
        const auto samples = static_cast<double>(PacketCount(words));
        state.counters["packets_per_s"] = (samples + static_cast<double>(spectra)) / seconds;
        state.counters["sample_packets_per_s"] = samples / seconds;
    }
    const auto writer = g_writerRates.find(words);
    if (writer != g_writerRates.end() && seconds > 0)
        state.counters["of_writer"] = static_cast<double>(logged) / seconds / writer->second;
}

// The window over two simulated boards: open, start, five seconds of streaming with the status
// painter, stop, all by its buttons.
void BM_Window(benchmark::State& state)
{
    Folders folders;
    double longestGapMs = 0;
    double idleGapMs = 0;
    double startGapMs = 0;
    std::uint64_t logged = 0;
    std::vector<std::uint64_t> boardBytes;
    double seconds = 0;
    // Both targets enabled.
    std::filesystem::create_directories(folders.scratch / "config/lumo");
    std::ofstream(folders.scratch / "config/lumo/Settings_Manager.ini")
        << "DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
           "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=1\n";
    for (auto _ : state) {
        Sim::SimulatedSystem devices("sorva:2");
        for (std::size_t b = 0; devices.Find<Sim::PacketizerModel>(b); ++b)
            devices.Find<Sim::PacketizerModel>(b)->SetUnpaced(true);
        MainWindow window;
        auto& engine = window.Engine();
        engine.ProviderSettings().DestinationDirectory = folders.scratch.Path();
        window.findChild<QCheckBox*>("PlotEnableChk")->setChecked(false);
        window.findChild<QCheckBox*>("LogEnableChk")->setChecked(true);
        // Logging goes on until the stop button; no automatic stop.
        if (auto* endless = window.findChild<QCheckBox*>("StreamLogForeverCheckBox");
            !endless->isChecked())
            endless->click();
        for (const char* name : {"PowerMeterGroup", "ArithmeticOverflowGroup"}) {
            auto* group = window.findChild<QGroupBox*>(name);
            group->setChecked(true);
            emit group->clicked(true);
        }
        window.show();
        window.findChild<QAbstractButton*>("OpenBtn")->click();
        // Opened, with the status painter running on the providers' ticks.
        for (unsigned i = 0; i < engine.ProviderCount(); ++i)
            engine.Provider(i)->StatusTimer().SetEnabled(true);
        idleGapMs = std::max(idleGapMs, IdleGapMs(3000));
        for (unsigned i = 0; i < engine.ProviderCount(); ++i)
            engine.Provider(i)->StatusTimer().SetEnabled(false);

        PreparePageCache(folders.scratch.Path());
        GapProbe probe;
        QEventLoop loop;
        std::uint64_t before = 0;
        for (unsigned i = 0; i < engine.ProviderCount(); ++i)
            before += engine.Provider(i)->StoppedEvents();
        auto stops = [&] {
            std::uint64_t count = 0;
            for (unsigned i = 0; i < engine.ProviderCount(); ++i)
                count += engine.Provider(i)->StoppedEvents();
            return count - before;
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (stops() == engine.ProviderCount())
                loop.quit();
        });
        // The pause of the Start: from the click until both boards stream.
        GapProbe startProbe;
        startProbe.Start();
        QTimer::singleShot(0, &window,
                           [&] { window.findChild<QAbstractButton*>("StreamStartBtn")->click(); });
        (void)RunUntil([&] { return engine.State() == AcquisitionState::Streaming; },
                       std::chrono::seconds(10));
        startProbe.Stop();
        startGapMs = std::max(startGapMs, startProbe.LongestMs());
        const auto started = std::chrono::steady_clock::now();
        probe.Start();
        QTimer::singleShot(5000, &window,
                           [&] { window.findChild<QAbstractButton*>("StreamStopBtn")->click(); });
        watch.start(10);
        // A window that never stops is a failure, not a figure.
        QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
        loop.exec();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        probe.Stop();
        longestGapMs = std::max(longestGapMs, probe.LongestMs());
        logged = 0;
        boardBytes.assign(engine.ProviderCount(), 0);
        for (unsigned i = 0; i < engine.ProviderCount(); ++i) {
            boardBytes[i] = engine.Provider(i)->Logging().DataWriter().BytesWritten();
            logged += boardBytes[i];
        }
        if (engine.ProviderCount() != 2 || stops() != 2) {
            state.SkipWithError("the window did not stream two boards and stop");
            std::cerr << window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
        }
        window.findChild<QAbstractButton*>("CloseBtn")->click();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(logged) * state.iterations());
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["idle_gap_ms"] = idleGapMs;
    state.counters["start_gap_ms"] = startGapMs;
    // Each board's own logging rate: a board that starves shows 0 beside the other's.
    for (std::size_t i = 0; i < boardBytes.size(); ++i)
        if (seconds > 0)
            state.counters["board" + std::to_string(i) + "_MB_per_s"] =
                static_cast<double>(boardBytes[i]) / 1e6 / seconds;
}

// The window on one board, logging: the longest gap of the GUI thread from a Start click until
// the first packet reached the provider; with a non-zero argument after a run at PacketSize 1.
void BM_Start(benchmark::State& state)
{
    const bool tinyRunFirst = state.range(0) != 0;
    Folders folders;
    double longestGapMs = 0;
    double idleGapMs = 0;
    double firstPacketMs = 0;
    for (auto _ : state) {
        Sim::SimulatedSystem devices("sorva");
        MainWindow window;
        auto& engine = window.Engine();
        engine.ProviderSettings().DestinationDirectory = folders.scratch.Path();
        window.findChild<QCheckBox*>("PlotEnableChk")->setChecked(false);
        window.findChild<QCheckBox*>("LogEnableChk")->setChecked(true);
        window.show();
        window.findChild<QAbstractButton*>("OpenBtn")->click();
        idleGapMs = std::max(idleGapMs, IdleGapMs(2000));
        if (engine.ProviderCount() != 1) {
            state.SkipWithError("the window did not open one board");
            break;
        }
        Drc_Provider& provider = *engine.Provider(0);
        auto* start = window.findChild<QAbstractButton*>("StreamStartBtn");
        auto* stop = window.findChild<QAbstractButton*>("StreamStopBtn");
        // A run stopped by its button, or by the automatic stop at the window's amount.
        auto stopAndWait = [&](std::uint64_t stopsBefore) {
            if (stop->isEnabled())
                stop->click();
            return RunUntil([&] { return provider.StoppedEvents() > stopsBefore; }, kPhaseLimit);
        };
        auto* size = window.findChild<QLineEdit*>("PacketSizeEdit");
        const QString normal = size->text();
        if (tinyRunFirst) {
            size->setText("1");
            const std::uint64_t stops = provider.StoppedEvents();
            start->click();
            RunFor(kTinyRun);
            if (!stopAndWait(stops)) {
                state.SkipWithError("the run at PacketSize 1 did not stop");
                break;
            }
            size->setText(normal);
        }

        GapProbe probe;
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        const std::uint64_t stops = provider.StoppedEvents();
        bool clicked = false;
        QTimer::singleShot(0, start, [&] {
            start->click();
            clicked = true;
        });
        const bool arrived =
            RunUntil([&] { return clicked && !provider.Stopped() && provider.SampleWordCount > 0; },
                     kPhaseLimit);
        firstPacketMs = static_cast<double>(clock.elapsed());
        state.SetIterationTime(firstPacketMs / 1000);
        probe.Stop();
        longestGapMs = std::max(longestGapMs, probe.LongestMs());
        if (!stopAndWait(stops) || !arrived) {
            state.SkipWithError("the Start brought no packet, or its stream did not stop");
            std::cerr << window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
        }
        window.findChild<QAbstractButton*>("CloseBtn")->click();
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["idle_gap_ms"] = idleGapMs;
    state.counters["first_packet_ms"] = firstPacketMs;
}

// The engine streaming and logging one board while its writer is held up: Stop and a Start at
// once, then Close while streaming.
void BM_HeldWriter(benchmark::State& state)
{
    using namespace std::chrono_literals;
    constexpr auto kStopHold = 2000ms;
    constexpr auto kCloseHold = 4000ms; // beyond the bound for a board that never stops
    Folders folders;
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
    sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    double stopStartGapMs = 0;
    double closeGapMs = 0;
    double closeSeconds = 0;
    double idleGapMs = 0;
    for (auto _ : state) {
        QuietWindow window;
        LumoDspManager engine(&window, &window);
        engine.Init();
        auto& settings = engine.ProviderSettings();
        folders.LogHere(settings);
        settings.ExpectedDataAmount = 0; // no automatic stop
        engine.Open();
        idleGapMs = std::max(idleGapMs, IdleGapMs(2000));
        Drc_Provider& provider = *engine.Provider(0);
        const auto hold = [&](std::chrono::milliseconds span) {
            provider.Logging().Writer().After([span] { std::this_thread::sleep_for(span); });
            RunFor(300ms); // the queue fills behind the held writer
        };
        bool ok = true;
        engine.StartStream();
        ok = ok && RunUntil([&] { return provider.SampleWordCount > 0; }, 10s);
        RunFor(200ms);
        hold(kStopHold);

        GapProbe stopStart;
        stopStart.Start();
        engine.StopStream();
        RunFor(50ms);
        engine.StartStream();
        ok = ok && RunUntil(
                       [&] {
                           return provider.StoppedEvents() == 1 && !provider.Stopped() &&
                                  provider.SampleWordCount > 0;
                       },
                       30s);
        stopStart.Stop();
        stopStartGapMs = std::max(stopStartGapMs, stopStart.LongestMs());

        RunFor(200ms);
        hold(kCloseHold);
        GapProbe close;
        const auto closing = std::chrono::steady_clock::now();
        close.Start();
        engine.Close();
        ok = ok &&
             RunUntil([&] { return !engine.IsBoardOpen(0) && provider.StoppedEvents() == 2; }, 60s);
        close.Stop();
        closeGapMs = std::max(closeGapMs, close.LongestMs());
        closeSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
        state.SetIterationTime(closeSeconds);
        if (!ok) {
            state.SkipWithError("the engine did not stop, start again and close");
            std::cerr << window.messages;
        }
    }
    state.counters["stop_start_gap_ms"] = stopStartGapMs;
    state.counters["close_gap_ms"] = closeGapMs;
    state.counters["close_s"] = closeSeconds;
    state.counters["idle_gap_ms"] = idleGapMs;
}

void WriterCase(benchmark::internal::Benchmark* b)
{
    b->Name("writer")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

void EngineCase(benchmark::internal::Benchmark* b)
{
    b->Name("engine")->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
}

} // namespace

// Each writer case runs just before the engine case of its packet size.
BENCHMARK(BM_Writer)->Apply(WriterCase)->Arg(kDefaultWords);
BENCHMARK(BM_Engine)->Apply(EngineCase)->Arg(kDefaultWords);
BENCHMARK(BM_Writer)->Apply(WriterCase)->Arg(k128KiBWords);
BENCHMARK(BM_Engine)->Apply(EngineCase)->Arg(k128KiBWords);
BENCHMARK(BM_Writer)->Apply(WriterCase)->Arg(k4KiBWords);
BENCHMARK(BM_Engine)->Apply(EngineCase)->Arg(k4KiBWords);
BENCHMARK(BM_Window)
    ->Name("window/two_boards")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();
BENCHMARK(BM_Start)
    ->Name("start/first_packet")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Start)
    ->Name("start/after_packet_size_1")
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_HeldWriter)
    ->Name("engine/held_writer")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return RunGuiBenchmarks(argc, argv);
}
