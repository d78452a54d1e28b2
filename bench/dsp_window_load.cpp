// One full FFT window load through the DSP register model, as the FFT channel applies it:
// program enable, 32768 address/data pairs of read-modify-write accesses, program enable off.
//
// Two figures: the load on an opened simulated Tarvo-Sorva board (every access reaches the
// simulated DSP firmware, which stores the coefficient in its window memory), and, as the
// baseline, the same accesses on plain memory. The target is one load within 25 ms.
#include "board/sorva/SorvaBoard.h"
#include "dsp/DspSubmodules.h"
#include "sim/Boards.h"
#include "sim/DmaMemory.h"
#include "support/TimeSource.h"
#include "tests/common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace Corvane;

namespace {

constexpr double kTargetMs = 25.0;

std::vector<std::int32_t> HannWindow()
{
    const std::uint32_t points = DspLayout::Spectral::Points;
    std::vector<std::int32_t> table(points);
    for (std::uint32_t n = 0; n < points; ++n)
        table[n] = static_cast<std::int32_t>(
            std::lround(32767 * 0.5 * (1 - std::cos(2 * std::numbers::pi * n / points))));
    return table;
}

void Load(benchmark::State& state, IAddressingSpace& logic)
{
    LumoDspMemoryExtension memory(logic);
    LumoDspModuleSet set(memory);
    const auto table = HannWindow();
    for (auto _ : state)
        set.spectralWindowing.LoadCoefficients(0, table);
    state.counters["target_ms"] = kTargetMs;
}

void BM_WindowLoadSimulated(benchmark::State& state)
{
    TestSupport::ScratchFolder folder;
    TestSupport::ScopedEnvironment stateFolder{"LUMO_SIM_STATE", folder.Path()};
    ManualTimeSource clock;
    ScopedTimeSource useClock(clock);
    Sim::DmaMemory dma;
    auto sim = Sim::BuildBoard(*Sim::FindBoardKind("sorva"), dma);
    Tarvo_Sorva board;
    board.Open();
    Load(state, board.Map().LogicSpace());
}

void BM_WindowLoadPlain(benchmark::State& state)
{
    std::vector<std::uint32_t> words(DspLayout::Base + DspLayout::Words, 0);
    AddressingSpace plain(words.data());
    Load(state, plain);
}

BENCHMARK(BM_WindowLoadSimulated)->Name("simulated")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowLoadPlain)->Name("plain")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
