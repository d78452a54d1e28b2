// The engine logging a stream: one simulated Tarvo-Sorva board, unpaced, streamed through the
// engine (provider on the GUI thread, type-2 hand-off) into Data0.bin until 2 GiB are logged and
// the automatic stop acts, beside DataFileWriter alone writing the same packets. "engine" times
// the stream only, from the start to the stopped event, with the GUI thread in a blocking event
// loop as in the program (engine set-up, board open and the start's wait for the next whole
// second are not logging). It also reports the longest time the event loop could not run a
// queued event during the stream.
#include "engine/LumoDspManager.h"
#include "settings/DataFileWriter.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "sim/board/PacketizerModel.h"
#include "streaming/Buffer.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>

using namespace Corvane;

namespace {

constexpr std::uint64_t kBytes = std::uint64_t{2} << 30;
constexpr int kPacketWords = 0x8000; // payload words per packet

class QuietWindow : public IManager_GUIInterface, public IManager_FiclInterface
{
public:
    void AppendMessage(const std::string&) override {}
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
    void AppendOutput(const std::string&) override {}
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}
    bool stopped = false;
    QEventLoop* loop = nullptr;
};

struct Folders
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
};

void BM_Engine(benchmark::State& state)
{
    Folders folders;
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
    sim->Find<Sim::PacketizerModel>()->SetUnpaced(true);
    double longestStallMs = 0;
    std::uint64_t logged = 0;
    for (auto _ : state) {
        QuietWindow window;
        LumoDspManager engine(&window, &window);
        engine.Init();
        auto& settings = engine.ProviderSettings();
        settings.DestinationDirectory = folders.scratch.Path();
        settings.PlotEnable = false;
        settings.SampleRate = 250.0f;
        settings.PacketSize = kPacketWords;
        settings.ExpectedDataAmount = kBytes / 2; // samples of 2 bytes
        engine.Open();
        // A queued event every millisecond: the gaps between them are the loop's stalls.
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestStallMs = std::max(longestStallMs, double(now - last));
            last = now;
        });
        engine.StartStream();
        const auto started = std::chrono::steady_clock::now();
        clock.start();
        probe.start(1);
        QEventLoop loop;
        window.loop = &loop;
        if (!window.stopped)
            loop.exec();
        window.loop = nullptr;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        probe.stop();
        logged = engine.Provider(0)->Logging().DataWriter().BytesWritten();
        engine.Close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(logged) * state.iterations());
    state.counters["longest_stall_ms"] = longestStallMs;
}

void BM_Writer(benchmark::State& state)
{
    Folders folders;
    OvraBuffer packet(kPacketWords);
    const std::uint64_t packets = kBytes / (kPacketWords * 4);
    std::uint64_t written = 0;
    for (auto _ : state) {
        DataFileWriter writer;
        writer.SetFileName(folders.scratch / "Data0.bin");
        (void)writer.Open();
        for (std::uint64_t i = 0; i < packets; ++i)
            (void)writer.Write(packet);
        (void)writer.Close();
        written = writer.BytesWritten();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(written) * state.iterations());
}

} // namespace

BENCHMARK(BM_Engine)->Name("engine")->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(BM_Writer)->Name("writer")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
