/*
 * Finds the user's folders from the environment and creates them on request. The three folder
 * functions differ only in what they pass to Folder, which asks Home only when the variable holds
 * no absolute path; SettingsFilePath also creates its folder.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace Platform {

namespace {

std::filesystem::path Home()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

std::filesystem::path Folder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return std::filesystem::path(value) / "lumo";
    const std::filesystem::path home = Home();
    if (home.empty())
        return {};
    return home / belowHome / "lumo";
}

} // namespace

std::filesystem::path ConfigFolder()
{
    return Folder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path DataFolder()
{
    return Folder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path StateFolder()
{
    return Folder("XDG_STATE_HOME", ".local/state");
}

bool EnsureFolder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    // This is true only when the folder was made here, so an existing one keeps its permissions;
    // parents made on the way are not restricted either.
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    // An existing folder counts as success, so this check decides and not the result of the
    // creation.
    return std::filesystem::is_directory(folder, error);
}

std::string SettingsFilePath(const std::string& fileName)
{
    const auto folder = ConfigFolder();
    if (!EnsureFolder(folder))
        return fileName;
    return (folder / fileName).string();
}

} // namespace Platform
