// Loading a registry file with many values under one key, beside reading the same bytes. The
// load should grow in step with the file (linear), as the read does; so should rewriting a file
// whose one key path is nested thousands of levels deep.

#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Reg = Platform::Registry;

namespace {

struct Folder
{
    std::string path;
    Folder()
    {
        path = (std::filesystem::temp_directory_path() / "lumo-bench-XXXXXX").string();
        if (!::mkdtemp(path.data()))
            std::abort();
        ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        std::filesystem::create_directories(path + "/lumo");
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

std::string WriteValues(const Folder& folder, std::int64_t count)
{
    const std::string file = folder.path + "/lumo/user.reg";
    std::ofstream out(file, std::ios::binary);
    out << "[Software\\Bench]\n";
    for (std::int64_t i = 0; i < count; ++i)
        out << "Value" << i << "=dword:" << std::hex << i << std::dec << "\n";
    return file;
}

// A fresh file each time (a new inode), so every query loads it.
void Touch(const std::string& file)
{
    std::filesystem::copy_file(file, file + ".copy",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(file + ".copy", file);
}

void LoadValues(benchmark::State& state)
{
    Folder folder;
    const auto file = WriteValues(folder, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Touch(file);
        state.ResumeTiming();
        Reg::KeyInfo info;
        Reg::QueryInfo(Reg::CurrentUser, &info);
        benchmark::DoNotOptimize(info);
    }
    state.SetComplexityN(state.range(0));
}

// One value set on the deepest key of a path `range` levels deep: load, change, rewrite.
void RewriteDeepKey(benchmark::State& state)
{
    Folder folder;
    std::string path = "a";
    for (std::int64_t level = 1; level < state.range(0); ++level)
        path += "\\a";
    const std::string file = folder.path + "/lumo/user.reg";
    std::ofstream(file, std::ios::binary) << "[" << path << "]\nx=sz:deep\n";
    Reg::Key key = 0;
    if (Reg::Open(Reg::CurrentUser, path, Reg::Access::All, &key) != Reg::Success)
        std::abort();
    std::uint32_t count = 0;
    for (auto _ : state) {
        ++count;
        state.PauseTiming();
        Touch(file);
        state.ResumeTiming();
        Reg::SetValue(key, "y", Reg::Dword, &count, sizeof count);
    }
    Reg::Close(key);
    state.SetComplexityN(state.range(0));
}

void ReadBytes(benchmark::State& state)
{
    Folder folder;
    const auto file = WriteValues(folder, state.range(0));
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(ReadBytes)->RangeMultiplier(4)->Range(1250, 80000)->Complexity(benchmark::oN);
BENCHMARK(LoadValues)->RangeMultiplier(4)->Range(1250, 80000)->Complexity(benchmark::oN);
BENCHMARK(RewriteDeepKey)->RangeMultiplier(4)->Range(1250, 80000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
