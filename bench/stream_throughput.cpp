// Host-side throughput of the receive path: a simulated board fills its incoming ring with
// packets (header words only, so the board costs next to nothing), and the stream's user takes
// every packet on the stream's receive thread. Beside it, a plain memcpy of the same packet bytes
// out of a ring of the same size.
#include "tests/common/SimStreamRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

using namespace Corvane;

namespace {

constexpr std::uint32_t kRingWords = 0x400000; // 16 MiB, as the driven board allocates
constexpr std::uint64_t kBytesPerIteration = 64ull << 20;

// Spectrum packets of 2 KiB and 64 KiB, 4 KiB, the board's default packet of 8196 words and
// 1.5 MiB packets.
const std::vector<std::int64_t> kPacketBytes = {2 << 10, 4 << 10, 8196 * 4, 64 << 10, 3 << 19};

// Packets of `bytes` copied with memcpy out of a ring of the driven board's size into a buffer
// of the packet's size, as a ring walk: a packet may end at the ring's end and go on at its start.
class MemcpyRing
{
public:
    explicit MemcpyRing(std::size_t bytes) : m_bytes(bytes), m_ring(kRingWords), m_packet(bytes / 4)
    {
        for (std::size_t i = 0; i < m_ring.size(); ++i)
            m_ring[i] = static_cast<std::uint32_t>(i);
    }

    void CopyOne()
    {
        const std::size_t ringBytes = m_ring.size() * 4;
        const auto* source = reinterpret_cast<const char*>(m_ring.data());
        auto* target = reinterpret_cast<char*>(m_packet.data());
        const std::size_t first = std::min(m_bytes, ringBytes - m_at);
        std::memcpy(target, source + m_at, first);
        std::memcpy(target + first, source, m_bytes - first);
        m_at = (m_at + m_bytes) % ringBytes;
        benchmark::DoNotOptimize(m_packet.data());
        benchmark::ClobberMemory();
    }

    // Bytes per second over about a tenth of a second.
    double Rate()
    {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t copied = 0;
        std::chrono::duration<double> spent{};
        do {
            CopyOne();
            copied += m_bytes;
            spent = std::chrono::steady_clock::now() - start;
        } while (spent.count() < 0.1);
        return static_cast<double>(copied) / spent.count();
    }

private:
    std::size_t m_bytes;
    std::vector<std::uint32_t> m_ring;
    std::vector<std::uint32_t> m_packet;
    std::size_t m_at = 0;
};

// Takes every announced buffer on the receive thread and counts it.
struct Taker
{
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> target{0};
    std::atomic<std::uint64_t> badSize{0};
    std::uint32_t expectedWords = 0;

    void OnData(VitaPacketStreamDataEvent& e)
    {
        OvraBuffer b;
        e.stream->TakeReceived(b);
        if (b.DataSizeInWords() + b.HeaderSizeInWords() != expectedWords)
            badSize.fetch_add(1, std::memory_order_relaxed);
        // Wakes the measuring thread only when its count is reached.
        if (taken.fetch_add(1, std::memory_order_acq_rel) + 1 == target.load())
            taken.notify_one();
    }

    void WaitFor(std::uint64_t count)
    {
        target.store(count);
        for (std::uint64_t now = taken.load(std::memory_order_acquire); now < count;
             now = taken.load(std::memory_order_acquire)) {
            taken.wait(now);
        }
    }
};

void StreamReceive(benchmark::State& state)
{
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t words = bytes / 4;
    const std::uint64_t perIteration = std::max<std::uint64_t>(1, kBytesPerIteration / bytes);

    // The memcpy reference is taken before and after the stream's run, as the machine's memory
    // bandwidth may drift during a run.
    MemcpyRing reference(bytes);
    double memcpyRate = reference.Rate();

    Taker taker;
    taker.expectedWords = words;
    StreamingTest::SimStreamRig rig(kRingWords);
    rig.stream->OnDataAvailable.Connect(&taker, &Taker::OnData);
    Sim::PacketEngineModel::Source source;
    source.sizes = {words};
    source.headersOnly = true;
    source.pollMicroseconds = 20;
    source.batch = 8;
    rig.engine.SetSource(source);
    rig.stream->Start();
    taker.WaitFor(perIteration); // warm up: pool blocks, caches

    std::uint64_t target = taker.taken.load();
    for (auto _ : state) {
        target += perIteration;
        taker.WaitFor(target);
    }
    const double streamed = static_cast<double>(state.iterations() * perIteration * bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(streamed));
    const double packets = static_cast<double>(state.iterations() * perIteration);
    state.counters["packets"] = packets;
    state.counters["packets_per_s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
    // Decimal gigabytes per second, beside memcpy of the same packets, and their ratio.
    state.counters["GBps"] = benchmark::Counter(streamed / 1e9, benchmark::Counter::kIsRate);
    if (taker.badSize.load() != 0)
        state.SkipWithError("a packet arrived with the wrong size");
    rig.stream->Stop();
    rig.stream->DisconnectDevice();
    rig.stream.reset(); // before the taker its handler calls

    memcpyRate = (memcpyRate + reference.Rate()) / 2;
    state.counters["memcpy_GBps"] = memcpyRate / 1e9;
    state.counters["of_memcpy"] =
        benchmark::Counter(streamed / memcpyRate, benchmark::Counter::kIsRate);
}

void MemcpyBaseline(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    MemcpyRing copy(bytes);
    for (auto _ : state)
        copy.CopyOne();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

} // namespace

BENCHMARK(MemcpyBaseline)->ArgsProduct({kPacketBytes})->UseRealTime();
BENCHMARK(StreamReceive)
    ->ArgsProduct({kPacketBytes})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

BENCHMARK_MAIN();
