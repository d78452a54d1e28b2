#include "timing/ModuleSettingsFile.h"

#include "platform/ReplaceFile.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Corvane {

namespace {

namespace fs = std::filesystem;

// The bytes of `path` (through a link), or none with the reason in `error`.
bool ReadBytes(const fs::path& path, std::string& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf(); // an empty file inserts nothing, which fails only `content`
    bytes = content.str();
    return true;
}

} // namespace

ModuleSettingsFile LocateModuleSettings(const std::string& fileName)
{
    const fs::path folder = Platform::ConfigFolder();
    if (!Platform::EnsureFolder(folder))
        return {fileName, {}};
    const fs::path target = folder / fileName;
    std::error_code error;
    const fs::path working = fs::current_path(error);
    if (error)
        return {target.string(), {}};
    const fs::path earlier = working / fileName;
    if (!fs::is_regular_file(earlier, error))
        return {target.string(), {}};
    const std::string from = "found in the working folder " + working.string();
    const auto kept = [&] {
        if (fs::equivalent(earlier, target, error))
            return ModuleSettingsFile{target.string(), {}}; // the working folder is the other
        return ModuleSettingsFile{
            target.string(),
            {from + " and left there: the one in " + folder.string() + " is used"}};
    };
    if (fs::exists(fs::symlink_status(target, error)))
        return kept();
    // A link is copied through, never moved as a link whose target may be relative.
    std::string why;
    if (!fs::is_symlink(fs::symlink_status(earlier, error))) {
        if (Platform::RenameNoReplace(earlier.string(), target.string(), why))
            return {target.string(), {from + " and moved to " + folder.string()}};
        if (errno == EEXIST)
            return kept();
    }
    // Another file system, or a working folder that keeps its files: the bytes go over.
    std::string bytes;
    const fs::perms perms = fs::status(earlier, error).permissions();
    const unsigned mode = error ? 0666u : static_cast<unsigned>(perms & fs::perms::all);
    if (!ReadBytes(earlier, bytes, why) ||
        !Platform::ReplaceFile(target.string(), bytes, why, mode))
        return {earlier.string(),
                {from + " and used there: it could not be moved to " + folder.string() + " (" +
                 why + ")"}};
    fs::remove(earlier, error);
    if (error)
        return {target.string(),
                {from + " and copied to " + folder.string() +
                 ", where it is used; it could not be removed from the working folder (" +
                 error.message() + ")"}};
    return {target.string(), {from + " and moved to " + folder.string()}};
}

} // namespace Corvane
