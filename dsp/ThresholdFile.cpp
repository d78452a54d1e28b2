#include "dsp/ThresholdFile.h"

#include "dsp/ConfigFileReader.h"
#include "support/FileSystem.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace Lumo {

ThresholdTable ThresholdTable::Read(const std::string& path)
{
    ThresholdTable table;
    ConfigFileReader file(path);
    if (file.Section("Coeffs", true)) {
        if (!file.HasKey("ArraySize"))
            file.Report("ArraySize missing; empty list used");
        const std::int32_t count = file.Count("ArraySize", MemorySize, "the threshold memory");
        file.ReportMissingEntries("Threshold", count, "0");
        table.Values.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            table.Values.push_back(file.Int(NumberedKey("Threshold", i), 0));
    }
    table.Problems = file.TakeProblems();
    return table;
}

namespace {

// The file ConfigFileReader opens for `path`.
std::filesystem::path OpenedFile(const std::string& path)
{
    return Corvane::NativePath(OpenedPath(path));
}

// The bytes of the file; none when it cannot be read.
std::optional<std::string> ContentOf(const std::string& path)
{
    std::ifstream file(OpenedFile(path), std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0)
        return std::nullopt;
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!file.seekg(0) || !file.read(content.data(), size))
        return std::nullopt;
    return content;
}

// Whether the file holds exactly `content`: compared piece by piece, without a copy of the
// whole file, as every start asks it.
bool Holds(const std::string& path, const std::string& content)
{
    std::ifstream file(OpenedFile(path), std::ios::binary);
    if (!file)
        return false;
    std::array<char, 1 << 16> piece;
    std::size_t at = 0;
    while (file.read(piece.data(), piece.size()) || file.gcount() > 0) {
        const auto n = static_cast<std::size_t>(file.gcount());
        if (content.compare(at, n, piece.data(), n) != 0)
            return false;
        at += n;
    }
    return at == content.size();
}

struct CachedTable
{
    std::string content;
    ThresholdTable table;
};

// The tables parsed, by path and the file it names.
std::mutex g_cacheLock; // guards g_cache
std::map<std::string, CachedTable> g_cache;

std::string CacheKey(const std::string& path)
{
    std::error_code error;
    return path + '\n' + std::filesystem::absolute(OpenedFile(path), error).string();
}

// The table parsed for `path` from the bytes its file holds now; none when it was not. The
// caller holds the lock.
const ThresholdTable* CachedFor(const std::string& path)
{
    const auto found = g_cache.find(CacheKey(path));
    return found != g_cache.end() && Holds(path, found->second.content) ? &found->second.table
                                                                        : nullptr;
}

} // namespace

ThresholdTable ThresholdTable::ReadCached(const std::string& path)
{
    // Held while a table is parsed: a read of the same file meanwhile waits for that parse and
    // finds its result.
    std::lock_guard hold(g_cacheLock);
    if (const ThresholdTable* cached = CachedFor(path))
        return *cached;
    const std::optional<std::string> content = ContentOf(path);
    if (!content)
        return Read(path);
    ThresholdTable table = Read(path);
    // A file written while it was parsed is parsed again at the next read.
    if (Holds(path, *content))
        g_cache[CacheKey(path)] = {*content, table};
    return table;
}

bool ThresholdTable::IsCached(const std::string& path)
{
    std::lock_guard hold(g_cacheLock);
    return CachedFor(path) != nullptr;
}

} // namespace Lumo
