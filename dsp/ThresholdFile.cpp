#include "dsp/ThresholdFile.h"

#include "dsp/ConfigFileReader.h"
#include "support/FileSystem.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// One file's parsed table. Its lock is held while the file is parsed: a read of the same file
// meanwhile waits for that parse and finds its result, a read of another file does not wait.
struct CachedTable
{
    std::mutex lock; // guards the fields below
    bool parsed = false;
    std::string content;
    ThresholdTable table;
};

// The tables, by path and the file it names; an entry, once made, stays.
std::mutex g_cacheLock; // guards g_cache, not its entries
std::map<std::string, std::shared_ptr<CachedTable>> g_cache;

std::string CacheKey(const std::string& path)
{
    std::error_code error;
    return path + '\n' + std::filesystem::absolute(OpenedFile(path), error).string();
}

// The entry of `path`; made when `make`, else none when there is none yet.
std::shared_ptr<CachedTable> EntryFor(const std::string& path, bool make)
{
    const std::string key = CacheKey(path);
    std::lock_guard hold(g_cacheLock);
    const auto found = g_cache.find(key);
    if (found != g_cache.end())
        return found->second;
    if (!make)
        return nullptr;
    return g_cache[key] = std::make_shared<CachedTable>();
}

// Whether the entry holds the table parsed from the bytes the file holds now. The caller holds
// the entry's lock.
bool Current(const CachedTable& entry, const std::string& path)
{
    return entry.parsed && Holds(path, entry.content);
}

} // namespace

ThresholdTable ThresholdTable::ReadCached(const std::string& path)
{
    const std::shared_ptr<CachedTable> entry = EntryFor(path, true);
    std::lock_guard hold(entry->lock);
    if (Current(*entry, path))
        return entry->table;
    const std::optional<std::string> content = ContentOf(path);
    if (!content)
        return Read(path);
    ThresholdTable table = Read(path);
    // A file written while it was parsed is parsed again at the next read.
    if (Holds(path, *content)) {
        entry->parsed = true;
        entry->content = *content;
        entry->table = table;
    }
    return table;
}

bool ThresholdTable::IsCached(const std::string& path)
{
    const std::shared_ptr<CachedTable> entry = EntryFor(path, false);
    if (!entry)
        return false;
    std::lock_guard hold(entry->lock);
    return Current(*entry, path);
}

} // namespace Lumo
