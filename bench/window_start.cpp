// The main window's pause at a Start, with 1, 2 and 4 simulated Tarvo-Sorva boards, all ticked,
// paced at their clock, with the window's defaults (logging and plot on, the plot plug-in
// loaded, the DSP configuration files shipped with the program). Each iteration is a new window:
// Open, Start, the run stopped, Start again, Close, Open, Start. Each case has configuration
// files of its own, so none finds them read by the case before it.
// - "first_ms": the longest gap between two ticks of a 1 ms timer on the GUI thread from the
//   first Start click after the window's first Open until every board streams and has sent a
//   packet;
// - "later_ms": the same for a Start after that run has stopped;
// - "reopen_ms": the same for the first Start after a Close and an Open;
// - "first_cpu_ms", "later_cpu_ms", "reopen_cpu_ms": the processor time the GUI thread ran in
//   that longest gap, its own work without what the machine's other work took from it;
// - "idle_gap_ms", the baseline: the same probe over two seconds with the boards open and idle,
//   what the machine's load alone costs.
// The iteration's time is the first Start's, from the click to the last board's first packet.
//
// "start_at_open": the first Start clicked as soon as the window's first Open has finished, while
// each board's jobs thread still parses the threshold file of its FFT cores (each board a file of
// its own, 710 KB, parsed anew in each iteration): "at_open_ms" and "at_open_cpu_ms" as above,
// the iteration's time from the click to the last board's first packet.
#include "bench/GuiBench.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "sim/SimulatedSystem.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

using namespace Corvane;
using namespace BenchSupport;

namespace {

namespace fs = std::filesystem;

// A phase that takes longer is a failure.
constexpr std::chrono::seconds kPhaseLimit{60};

struct Folders
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    TestSupport::ScopedEnvironment plugins{"ZORUVIRIVIVUD", scratch / "root"};
    std::optional<TestSupport::WorkingFolder> working;

    explicit Folders(int boards)
    {
        // The plug-in's folder is one that others cannot write, as the window asks.
        const std::string lib = scratch / "root/Lib/Dll_x64";
        fs::create_directories(lib);
        fs::copy_file(std::string(LUMO_PLOTWERK_DIR) + "/Plotwerk_Qt.so", lib + "/Plotwerk_Qt.so");
        for (const std::string& folder : {scratch / "root", scratch / "root/Lib", lib})
            fs::permissions(folder, fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        // The settings name the shipped files "..\..\Config\<name>": from this working folder
        // they are the case's own copies.
        fs::create_directories(scratch / "run/a/b");
        fs::copy(LUMO_CONFIG_DIR, scratch / "run/Config");
        working.emplace(scratch / "run/a/b");
        // Every board ticked.
        fs::create_directories(scratch / "config/lumo");
        std::ofstream ini(scratch / "config/lumo/Settings_Manager.ini");
        ini << "DRC_Count=" << boards << "\n[DRC_Targets]\nArraySize=" << boards << "\n";
        for (int i = 0; i < boards; ++i)
            ini << "Target" << i << "=" << i << "\n";
        ini << "[DRC_Targets_Enabled]\nArraySize=" << boards << "\n";
        for (int i = 0; i < boards; ++i)
            ini << "Target_Enabled" << i << "=1\n";
    }
};

struct StartFigures
{
    bool streamed = false;
    double longestGapMs = 0;
    double longestGapCpuMs = 0;
    double elapsedMs = 0;
};

// The longest pause of several runs, with its processor time.
struct Longest
{
    double ms = 0;
    double cpuMs = 0;
    void Take(const StartFigures& figures)
    {
        if (figures.longestGapMs < ms)
            return;
        ms = figures.longestGapMs;
        cpuMs = figures.longestGapCpuMs;
    }
};

// A Start click, from the event loop as a user's, until every board streams.
StartFigures StartAndMeasure(MainWindow& window)
{
    auto* start = window.findChild<QAbstractButton*>("StreamStartBtn");
    StartFigures figures;
    GapProbe probe;
    QElapsedTimer clock;
    bool clicked = false;
    probe.Start();
    clock.start();
    QTimer::singleShot(0, start, [&] {
        start->click();
        clicked = true;
    });
    figures.streamed = RunUntil([&] { return clicked && AllStream(window.Engine()); }, kPhaseLimit);
    figures.elapsedMs = static_cast<double>(clock.elapsed());
    probe.Stop();
    figures.longestGapMs = probe.LongestMs();
    figures.longestGapCpuMs = probe.LongestCpuMs();
    return figures;
}

// The run stopped by its button (or by the automatic stop before), and every file written.
bool StopAndWait(MainWindow& window)
{
    auto* stop = window.findChild<QAbstractButton*>("StreamStopBtn");
    if (stop->isEnabled())
        stop->click();
    return RunUntil([&] { return window.Engine().State() == AcquisitionState::Open; }, kPhaseLimit);
}

bool OpenAndWait(MainWindow& window, unsigned boards)
{
    window.findChild<QAbstractButton*>("OpenBtn")->click();
    auto& engine = window.Engine();
    return RunUntil(
        [&] {
            if (engine.State() != AcquisitionState::Open || engine.ProviderCount() != boards)
                return false;
            for (unsigned i = 0; i < boards; ++i)
                if (!engine.IsBoardOpen(i))
                    return false;
            return true;
        },
        kPhaseLimit);
}

bool CloseAndWait(MainWindow& window)
{
    window.findChild<QAbstractButton*>("CloseBtn")->click();
    return RunUntil([&] { return window.Engine().State() == AcquisitionState::Closed; },
                    kPhaseLimit);
}

void BM_Start(benchmark::State& state)
{
    const int boards = static_cast<int>(state.range(0));
    Folders folders(boards);
    Longest first;
    Longest later;
    Longest reopen;
    double idle = 0;
    for (auto _ : state) {
        Sim::SimulatedSystem devices("sorva:" + std::to_string(boards));
        MainWindow window;
        window.Engine().ProviderSettings().DestinationDirectory = folders.scratch.Path();
        window.show();
        bool ok = OpenAndWait(window, static_cast<unsigned>(boards));
        idle = std::max(idle, IdleGapMs(2000));
        StartFigures figures = ok ? StartAndMeasure(window) : StartFigures{};
        ok = ok && figures.streamed;
        first.Take(figures);
        state.SetIterationTime(figures.elapsedMs / 1000);
        ok = ok && StopAndWait(window);
        figures = ok ? StartAndMeasure(window) : StartFigures{};
        ok = ok && figures.streamed;
        later.Take(figures);
        ok = ok && StopAndWait(window) && CloseAndWait(window) &&
             OpenAndWait(window, static_cast<unsigned>(boards));
        figures = ok ? StartAndMeasure(window) : StartFigures{};
        ok = ok && figures.streamed;
        reopen.Take(figures);
        ok = ok && StopAndWait(window) && CloseAndWait(window);
        if (!ok) {
            state.SkipWithError("the window did not open, stream, stop and close every board");
            std::cerr << window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
            break;
        }
    }
    state.counters["first_ms"] = first.ms;
    state.counters["first_cpu_ms"] = first.cpuMs;
    state.counters["later_ms"] = later.ms;
    state.counters["later_cpu_ms"] = later.cpuMs;
    state.counters["reopen_ms"] = reopen.ms;
    state.counters["reopen_cpu_ms"] = reopen.cpuMs;
    state.counters["idle_gap_ms"] = idle;
}

// Gives each board's FFT cores a threshold file of its own, a copy of the shipped one that
// differs from the last copy in its last line, so that the next Open parses it anew.
void OwnThresholdFiles(const Folders& folders, int boards, int iteration)
{
    std::ofstream ini(folders.scratch / "config/lumo/Settings.ini");
    for (int b = 0; b < boards; ++b) {
        const std::string name = "tls_board" + std::to_string(b) + ".ini";
        const std::string copy = folders.scratch / ("run/Config/" + name);
        fs::copy_file(std::string(LUMO_CONFIG_DIR) + "/tlsRAM_40db.ini", copy,
                      fs::copy_options::overwrite_existing);
        std::ofstream(copy, std::ios::app) << "; copy " << iteration << "\n";
        for (int core = 0; core < 8; ++core)
            ini << "FFT [" << b << "][" << core << "]-FftChannel.ThresholdFile=..\\..\\Config\\"
                << name << "\n";
    }
}

void BM_StartAtOpen(benchmark::State& state)
{
    const int boards = static_cast<int>(state.range(0));
    Folders folders(boards);
    Longest atOpen;
    int iteration = 0;
    for (auto _ : state) {
        OwnThresholdFiles(folders, boards, iteration++);
        Sim::SimulatedSystem devices("sorva:" + std::to_string(boards));
        MainWindow window;
        window.Engine().ProviderSettings().DestinationDirectory = folders.scratch.Path();
        window.show();
        bool ok = OpenAndWait(window, static_cast<unsigned>(boards));
        const StartFigures figures = ok ? StartAndMeasure(window) : StartFigures{};
        ok = ok && figures.streamed;
        atOpen.Take(figures);
        state.SetIterationTime(figures.elapsedMs / 1000);
        ok = ok && StopAndWait(window) && CloseAndWait(window);
        if (!ok) {
            state.SkipWithError("the window did not open, stream, stop and close every board");
            std::cerr << window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
            break;
        }
    }
    state.counters["at_open_ms"] = atOpen.ms;
    state.counters["at_open_cpu_ms"] = atOpen.cpuMs;
}

} // namespace

BENCHMARK(BM_StartAtOpen)
    ->Name("start_at_open")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("boards")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_Start)
    ->Name("start")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("boards")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return RunGuiBenchmarks(argc, argv);
}
