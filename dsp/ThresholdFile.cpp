#include "dsp/ThresholdFile.h"

#include "dsp/ConfigFileReader.h"
#include "support/FileSystem.h"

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

// The bytes of the file ConfigFileReader opens for `path`; none when it cannot be read.
std::optional<std::string> ContentOf(const std::string& path)
{
    std::ifstream file(Corvane::NativePath(OpenedPath(path)), std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0)
        return std::nullopt;
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!file.seekg(0) || !file.read(content.data(), size))
        return std::nullopt;
    return content;
}

} // namespace

ThresholdTable ThresholdTable::ReadCached(const std::string& path)
{
    struct Cached
    {
        std::string content;
        ThresholdTable table;
    };
    static std::mutex mutex;
    static std::map<std::string, Cached> tables;
    const std::optional<std::string> content = ContentOf(path);
    if (!content)
        return Read(path);
    std::error_code error;
    const std::string key =
        path + '\n' +
        std::filesystem::absolute(Corvane::NativePath(OpenedPath(path)), error).string();
    std::lock_guard hold(mutex);
    const auto found = tables.find(key);
    if (found != tables.end() && found->second.content == *content)
        return found->second.table;
    ThresholdTable table = Read(path);
    // A file written while it was parsed is parsed again at the next read.
    if (ContentOf(path) == content)
        tables[key] = {*content, table};
    return table;
}

} // namespace Lumo
