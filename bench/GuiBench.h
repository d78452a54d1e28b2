#pragma once

// What the benchmarks with a GUI thread share: the longest gap between the ticks of a 1 ms timer
// on it, bounded runs of its event loop, whether every board streams, and their main.
#include "engine/LumoDspManager.h"
#include "engine/Provider.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace BenchSupport {

// A timer that ticks every millisecond on the calling thread and keeps the longest gap between
// two ticks (or since its start), with the processor time the thread itself ran in that gap:
// the gap less what the machine's other work took from it.
class GapProbe
{
public:
    GapProbe()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_clock.start();
        m_last = 0;
        m_lastCpu = ThreadCpuMs();
        m_timer.start(1);
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    double LongestMs() const { return m_longest; }
    double LongestCpuMs() const { return m_longestCpu; }

private:
    static double ThreadCpuMs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    void Tick()
    {
        const qint64 now = m_clock.elapsed();
        const double cpu = ThreadCpuMs();
        if (static_cast<double>(now - m_last) >= m_longest) {
            m_longest = static_cast<double>(now - m_last);
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

// The longest gap of the probe while the event loop runs idle for `ms`.
inline double IdleGapMs(int ms)
{
    GapProbe probe;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&] { loop.quit(); });
    probe.Start();
    loop.exec();
    probe.Stop();
    return probe.LongestMs();
}

// Runs the GUI thread's event loop until `done` holds or `limit` passes; false at the limit.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
    watch.start(1);
    if (!done())
        loop.exec();
    return done();
}

inline void RunFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    (void)RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

// The program's main: the benchmarks run on the thread of a QApplication, without a screen.
inline int RunGuiBenchmarks(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Every ticked board streams and has sent a packet.
inline bool AllStream(Corvane::LumoDspManager& engine)
{
    if (engine.State() != Corvane::AcquisitionState::Streaming)
        return false;
    for (unsigned i = 0; i < engine.ProviderCount(); ++i) {
        const Corvane::Drc_Provider& p = *engine.Provider(i);
        if (p.Starting() || p.Stopped() || (p.SampleWordCount == 0 && p.SpectrumWordCount == 0))
            return false;
    }
    return true;
}

} // namespace BenchSupport
