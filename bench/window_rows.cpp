// The main window over four simulated Tarvo-Sorva boards, all ticked and open, its channel tables
// walked with the arrow keys: Ctrl+Home, then Down to the last row and Up to the first.
// - "ddc" and "fft": the DDC channel table (eight rows a board) and the FFT setup table. Each
//   change of the current cell, its key press sent to the table and the events it leaves (the
//   repaint) handled, is timed: "median_ms", "p90_ms" and "max_ms" over the walk, and
//   "key_median_ms" the key's own handling (the window's current-cell handler and the table's
//   own) without those events, which while the boards stream include their packets. The walk is
//   then made again as a held key makes it, a press every 32 ms sent from another thread whether or
//   not the window is busy: "held_gap_ms" is the longest gap between two ticks of a 1 ms timer on
//   the GUI thread meanwhile, "held_cpu_ms" the processor time the GUI thread ran in that gap.
// - "ddc/streaming" and "fft/streaming": the same while every board streams (no logging, no plot).
// - "plain", the baseline: a bare QTableWidget of the DDC table's rows and columns, walked alike;
//   and "idle_gap_ms", the timer's longest gap over two seconds with no key pressed, the boards
//   open or streaming as in the walk: what the machine's load and the streams alone cost.
// The iteration's time is the sum of the walk's changes.
#include "bench/GuiBench.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/QTableWidgetEx.h"
#include "sim/SimulatedSystem.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace BenchSupport;

namespace {

constexpr int kBoards = 4;
// A phase that takes longer is a failure.
constexpr std::chrono::seconds kPhaseLimit{120};
// What a held arrow key sends: a press every 32 ms.
constexpr std::chrono::milliseconds kRepeat{32};

enum class Page { Ddc, Fft };

struct Folders
{
    TestSupport::ScratchFolder scratch;
    TestSupport::ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    TestSupport::ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    TestSupport::ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};

    Folders()
    {
        std::filesystem::create_directories(scratch / "config/lumo");
        std::ofstream ini(scratch / "config/lumo/Settings_Manager.ini");
        ini << "DRC_Count=" << kBoards << "\n[DRC_Targets]\nArraySize=" << kBoards << "\n";
        for (int i = 0; i < kBoards; ++i)
            ini << "Target" << i << "=" << i << "\n";
        ini << "[DRC_Targets_Enabled]\nArraySize=" << kBoards << "\n";
        for (int i = 0; i < kBoards; ++i)
            ini << "Target_Enabled" << i << "=1\n";
    }
};

struct WalkFigures
{
    std::vector<double> changeMs; // each change of the walk
    std::vector<double> keyMs;    // the key's own handling in each
    double heldGapMs = 0;
    double heldCpuMs = 0;
    bool complete = false; // every key of the held walk reached the table
};

void Press(QWidget* table, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(table, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(table, &release);
}

// Each key of the walk on its own, timed alone and with the events it leaves.
void TimedWalk(QTableWidget* table, WalkFigures& figures)
{
    Press(table, Qt::Key_Home, Qt::ControlModifier);
    QCoreApplication::processEvents();
    figures.changeMs.clear();
    figures.keyMs.clear();
    const auto step = [&](Qt::Key key) {
        QElapsedTimer clock;
        clock.start();
        Press(table, key);
        figures.keyMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        figures.changeMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    };
    for (int i = 1; i < table->rowCount(); ++i)
        step(Qt::Key_Down);
    for (int i = 1; i < table->rowCount(); ++i)
        step(Qt::Key_Up);
}

// The walk as a held key sends it: the presses queue up while the window is busy.
void HeldWalk(QTableWidget* table, WalkFigures& figures)
{
    Press(table, Qt::Key_Home, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const int keys = 2 * (table->rowCount() - 1);
    int changes = 0;
    const auto counting = QObject::connect(table, &QTableWidget::currentCellChanged,
                                           [&changes](int row, int, int previous, int) {
                                               if (row != previous)
                                                   ++changes;
                                           });
    GapProbe probe;
    probe.Start();
    std::thread sender([table, keys] {
        for (int i = 0; i < keys; ++i) {
            const Qt::Key key = i < keys / 2 ? Qt::Key_Down : Qt::Key_Up;
            QCoreApplication::postEvent(
                table, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), true));
            std::this_thread::sleep_for(kRepeat);
        }
    });
    figures.complete = RunUntil([&] { return changes == keys; }, kPhaseLimit);
    probe.Stop();
    sender.join();
    QObject::disconnect(counting);
    figures.heldGapMs = probe.LongestMs();
    figures.heldCpuMs = probe.LongestCpuMs();
}

// The `q` quantile of `ms`.
double Quantile(std::vector<double> ms, double q)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
}

void Report(benchmark::State& state, const WalkFigures& figures)
{
    const std::vector<double>& ms = figures.changeMs;
    state.counters["median_ms"] = Quantile(ms, 0.5);
    state.counters["p90_ms"] = Quantile(ms, 0.9);
    state.counters["max_ms"] = Quantile(ms, 1.0);
    state.counters["key_median_ms"] = Quantile(figures.keyMs, 0.5);
    state.counters["held_gap_ms"] = figures.heldGapMs;
    state.counters["held_cpu_ms"] = figures.heldCpuMs;
    state.counters["changes"] = static_cast<double>(ms.size());
}

// The window's walks: the table of `page`, with the boards streaming or not.
void BM_WindowRows(benchmark::State& state, Page page, bool streaming)
{
    Folders folders;
    Sim::SimulatedSystem devices("sorva:" + std::to_string(kBoards));
    MainWindow window;
    window.Engine().ProviderSettings().DestinationDirectory = folders.scratch.Path() + "/";
    window.findChild<QCheckBox*>("PlotEnableChk")->setChecked(false);
    window.findChild<QCheckBox*>("LogEnableChk")->setChecked(false);
    window.show();
    auto& engine = window.Engine();
    const auto fail = [&](const char* what) {
        state.SkipWithError(what);
        std::cerr << window.findChild<QTextBrowser*>("MessageLog")->toPlainText().toStdString();
    };
    window.findChild<QAbstractButton*>("OpenBtn")->click();
    if (!RunUntil([&] { return engine.State() == AcquisitionState::Open; }, kPhaseLimit))
        return fail("the boards did not open");
    if (streaming) {
        window.findChild<QAbstractButton*>("StreamStartBtn")->click();
        if (!RunUntil([&] { return AllStream(engine); }, kPhaseLimit))
            return fail("the boards did not stream");
    }
    const double idle = IdleGapMs(2000);
    QTableWidget* table = page == Page::Ddc ? static_cast<QTableWidget*>(window.DdcChannelTable())
                                            : window.FftSetupChannelTable();
    auto* tabs = window.findChild<QTabWidget*>("Tabs");
    tabs->setCurrentWidget(
        window.findChild<QWidget*>(page == Page::Ddc ? "DdcTab" : "FftSetupTab"));
    QCoreApplication::processEvents();
    WalkFigures figures;
    for (auto _ : state) {
        TimedWalk(table, figures);
        HeldWalk(table, figures);
        double total = 0;
        for (const double ms : figures.changeMs)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    if (!figures.complete)
        return fail("a held key's presses did not all reach the table");
    if (streaming) {
        window.findChild<QAbstractButton*>("StreamStopBtn")->click();
        if (!RunUntil([&] { return engine.State() == AcquisitionState::Open; }, kPhaseLimit))
            return fail("the boards did not stop");
    }
    window.findChild<QAbstractButton*>("CloseBtn")->click();
    if (!RunUntil([&] { return engine.State() == AcquisitionState::Closed; }, kPhaseLimit))
        return fail("the boards did not close");
    Report(state, figures);
    state.counters["idle_gap_ms"] = idle;
}

// The baseline: a bare table of the DDC table's rows and columns.
void BM_PlainTable(benchmark::State& state)
{
    QTableWidget table(kBoards * 8, 5);
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            table.setItem(r, c, new QTableWidgetItem(QString("cell %1 %2").arg(r).arg(c)));
    table.show();
    QCoreApplication::processEvents();
    WalkFigures figures;
    for (auto _ : state) {
        TimedWalk(&table, figures);
        HeldWalk(&table, figures);
        double total = 0;
        for (const double ms : figures.changeMs)
            total += ms;
        state.SetIterationTime(total / 1000);
    }
    Report(state, figures);
    state.counters["idle_gap_ms"] = IdleGapMs(2000);
}

} // namespace

BENCHMARK(BM_PlainTable)
    ->Name("plain")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowRows, ddc, Page::Ddc, false)
    ->Name("ddc")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowRows, fft, Page::Fft, false)
    ->Name("fft")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowRows, ddc_streaming, Page::Ddc, true)
    ->Name("ddc/streaming")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_WindowRows, fft_streaming, Page::Fft, true)
    ->Name("fft/streaming")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return RunGuiBenchmarks(argc, argv);
}
