// Speed of the Forth interpreter on four small programs (recursive calls, a nested counted loop,
// a sieve and float additions), run through the programming interface. When gforth is on the
// PATH the same programs run with it in the same run, and the ratio of the two times is printed.
// Both sides are timed in processor time of the process (user and system), and the ratio compares
// the fastest run of each: on a busy machine that is what other work disturbs least.
#include "forth/ficl.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Program
{
    const char* name;
    const char* run; // leaves its result on the data or float stack
};

// Standard Forth, accepted by both systems.
const char* const kDefinitions =
    ": fib ( n -- f ) dup 2 < if exit then dup 1- recurse swap 2 - recurse + ;\n"
    ": fib30 30 fib ;\n"
    ": nest ( -- n ) 0 10000 0 do 10000 0 do i + loop loop ;\n"
    "8190 constant size\n"
    "create flags size allot\n"
    ": sieve ( -- n ) flags size 1 fill 0 size 0 do flags i + c@ if\n"
    "  i 2* 3 + dup i + begin dup size < while 0 over flags + c! over + repeat drop drop 1+\n"
    "  then loop ;\n"
    ": sieves ( -- n ) 0 1000 0 do drop sieve loop ;\n"
    ": fsum ( -- r ) 0e 10000000 0 do 1e f+ loop ;\n";

const Program kPrograms[] = {
    {"fib30", "fib30 drop"},
    {"nest", "nest drop"},
    {"sieve", "sieves drop"},
    {"fsum", "fsum fdrop"},
};

constexpr int kGforthRuns = 5;

std::map<std::string, double> g_ours;   // seconds of the fastest run
std::map<std::string, double> g_gforth; // seconds of the fastest run

void Discard(FICL_VM*, char*, int) {}

double ProcessSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Ours(benchmark::State& state, const Program& program)
{
    FICL_SYSTEM_INFO info{};
    info.size = sizeof info;
    info.textOut = Discard;
    FICL_SYSTEM* sys = ficlInitSystemEx(&info);
    FICL_VM* vm = ficlNewVM(sys);
    if (ficlEvaluate(vm, kDefinitions) != VM_OUTOFTEXT) {
        state.SkipWithError("definitions failed");
        ficlTermSystem(sys);
        return;
    }
    double fastest = 0;
    for (auto _ : state) {
        double start = ProcessSeconds();
        int rc = ficlEvaluate(vm, program.run);
        std::chrono::duration<double> spent{ProcessSeconds() - start};
        if (rc != VM_OUTOFTEXT) {
            state.SkipWithError("run failed");
            break;
        }
        state.SetIterationTime(spent.count());
        if (fastest == 0 || spent.count() < fastest)
            fastest = spent.count();
    }
    if (fastest > 0)
        g_ours[program.name] = fastest;
    ficlTermSystem(sys);
}

bool GforthOnPath()
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/gforth").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs every program kGforthRuns times in one gforth process, timed by gforth itself.
bool MeasureGforth()
{
    char scriptPath[] = "/tmp/forth_speed_XXXXXX";
    int fd = ::mkstemp(scriptPath);
    if (fd < 0)
        return false;
    std::string script = kDefinitions;
    script += ": timed ( xt -- ) cputime d+ 2>r execute cputime d+ 2r> d- d. cr ;\n";
    for (const Program& p : kPrograms)
        for (int i = 0; i < kGforthRuns; ++i)
            script += std::string(":noname ") + p.run + " ; timed\n";
    script += "bye\n";
    bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    ::close(fd);
    std::FILE* out =
        written ? ::popen((std::string("gforth ") + scriptPath).c_str(), "r") : nullptr;
    std::vector<double> times;
    if (out) {
        double us = 0;
        while (std::fscanf(out, "%lf", &us) == 1)
            times.push_back(us * 1e-6);
        ::pclose(out);
    }
    ::unlink(scriptPath);
    if (times.size() != std::size(kPrograms) * kGforthRuns)
        return false;
    std::size_t k = 0;
    for (const Program& p : kPrograms) {
        double fastest = times[k];
        for (int i = 0; i < kGforthRuns; ++i)
            fastest = std::min(fastest, times[k++]);
        g_gforth[p.name] = fastest;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    for (const Program& p : kPrograms)
        benchmark::RegisterBenchmark(p.name, Ours, p)
            ->UseManualTime()
            ->MinTime(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!GforthOnPath()) {
        std::printf("gforth is not on the PATH: no ratios\n");
        return 0;
    }
    if (!MeasureGforth()) {
        std::printf("gforth did not run the programs: no ratios\n");
        return 1;
    }
    std::printf("%-8s %12s %12s %8s\n", "program", "ours ms", "gforth ms", "ratio");
    for (const Program& p : kPrograms) {
        auto ours = g_ours.find(p.name);
        if (ours == g_ours.end())
            continue;
        double gforth = g_gforth[p.name];
        std::printf("%-8s %12.1f %12.1f %8.2f\n", p.name, ours->second * 1e3, gforth * 1e3,
                    ours->second / gforth);
    }
    return 0;
}
