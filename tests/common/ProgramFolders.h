#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// The home and working folders of one run of a test program: a fresh folder under the system's
// temporary folder holding `home` (HOME and the XDG settings, data and state folders point into
// it) and `work` (the working folder). Runs side by side, of one build or of several, never
// share them, so none clears or fills another's. Libraries' caches stay where XDG_CACHE_HOME
// points (the user's cache without it). It sets the process's environment and working folder,
// so a program makes it first, before any thread starts; the destructor removes both folders
// with whatever is in them and returns to the working folder of before. The child process a
// death test starts anew (its command line says so) runs in the folders of its parent, which
// the environment names: there it makes none.
class ProgramFolders
{
public:
    explicit ProgramFolders(int argc = 0, char** argv = nullptr);
    ~ProgramFolders();
    ProgramFolders(const ProgramFolders&) = delete;
    ProgramFolders& operator=(const ProgramFolders&) = delete;

    // What the tests left in either folder ("home/.config/x"), one a line; empty when none.
    std::string Leftovers() const;
    // The program's result: `result`, or 1 with the leftovers printed when the tests left any.
    int Finish(int result) const;

private:
    bool m_own = false;
    std::filesystem::path m_previous;
    std::filesystem::path m_root;
    std::filesystem::path m_home;
    std::filesystem::path m_work;
};

} // namespace TestSupport
