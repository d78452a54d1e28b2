// Building all sixteen FFT window tables (eight windows, natural and interleaved), beside a plain
// pass that writes and reads the same amount of memory. Goal: all sixteen within 50 ms.

#include "dsp/FftWindowTables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

void WindowTables(benchmark::State& state)
{
    for (auto _ : state) {
        const FftWindowTables tables;
        benchmark::DoNotOptimize(tables.Interleaved()[FftWindowCount - 1].values[0]);
    }
}
BENCHMARK(WindowTables)->Unit(benchmark::kMillisecond);

// The same sixteen tables' memory, written and summed once.
void Plain(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::int32_t> values(2 * FftWindowCount * FftWindowLength);
        std::iota(values.begin(), values.end(), 0);
        benchmark::DoNotOptimize(std::accumulate(values.begin(), values.end(), std::int64_t{0}));
    }
}
BENCHMARK(Plain)->Name("plain")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
