// Open + Reset of a simulated Tarvo-Sorva board through the board object, as the acquisition
// engine runs them: the packet device's open, the reset pulse, the application reset, every
// sub-device's reset (the Si5338 over bit-banged I2C, the thermal chip, the flash), the four
// ID-ROM pages, the input calibration and the AD9516, then the packet interface's reset.
//
// Three figures: the sequence on the system clock (what a user waits), the same on a manual
// clock on which every sleep and busy wait takes no time (the cost of the register accesses and
// the simulated blocks behind them), and, as the baseline, the waits the sequence asks for,
// which alone set the hardware's figure of about 0.3 s.
#include "board/sorva/SorvaBoard.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Corvane;

namespace {

constexpr double kHardwareSeconds = 0.3;

// One simulated board, kept across iterations; each iteration builds and opens a board object.
struct Bench
{
    TestSupport::ScratchFolder state;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", state.Path()};
    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
};

void OpenAndReset(benchmark::State& state, bool manualClock)
{
    Bench bench;
    ManualTimeSource manual;
    std::unique_ptr<ScopedTimeSource> useManual;
    if (manualClock)
        useManual = std::make_unique<ScopedTimeSource>(manual);
    std::int64_t waited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<Tarvo_Sorva>();
        const std::int64_t before = manual.WaitedNs();
        state.ResumeTiming();
        board->Open();
        board->Reset();
        state.PauseTiming();
        waited = manual.WaitedNs() - before;
        board.reset();
        state.ResumeTiming();
    }
    state.counters["hardware_s"] = kHardwareSeconds;
    if (manualClock)
        state.counters["waits_s"] = double(waited) * 1e-9;
}

void BM_OpenReset(benchmark::State& state)
{
    OpenAndReset(state, false);
}

void BM_OpenResetWithoutWaits(benchmark::State& state)
{
    OpenAndReset(state, true);
}

BENCHMARK(BM_OpenReset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpenResetWithoutWaits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
