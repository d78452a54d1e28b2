/*
 * Works out where simulated board state is stored and turns a plain name into a path there.
 * StateFolder only computes the path from the environment, while StateFile also creates the
 * folder.
 */
#include "sim/StateFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace Sim {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::filesystem::path Home()
{
    const std::string home = Environment("HOME");
    if (!home.empty())
        return home;
    // Without HOME, the user database entry of the real user id supplies the folder.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    throw std::runtime_error("simulated board state: no home folder");
}

} // namespace

std::filesystem::path StateFolder()
{
    const std::string state = Environment("LUMO_SIM_STATE");
    if (!state.empty())
        return state;
    // Relative paths in XDG variables are to be ignored.
    std::filesystem::path base = Environment("XDG_STATE_HOME");
    if (base.empty() || base.is_relative())
        base = Home() / ".local" / "state";
    return base / "lumo" / "sim";
}

std::filesystem::path StateFile(const std::string& name)
{
    const std::filesystem::path file(name);
    // Rejects names such as "a/b" or ".." that would lead out of the state folder, before anything
    // is created.
    if (name.empty() || name == "." || name == ".." || file.has_parent_path() ||
        file.filename() != file)
        throw std::invalid_argument("simulated board state: \"" + name +
                                    "\" is not a plain file name");
    const std::filesystem::path folder = StateFolder();
    // The call returns true only when it made the folder, so one that already exists keeps its
    // permissions.
    if (std::filesystem::create_directories(folder))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    return folder / file;
}

} // namespace Sim
