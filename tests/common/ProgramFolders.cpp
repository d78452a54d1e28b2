/*
 * Gives a test process a throwaway home and working folder under one root, and redirects its
 * environment and current folder there. The root's path goes into the environment too, which is
 * how a death test's child finds the same folders. Only the process that made them checks them for
 * leftovers and deletes them.
 */
#include "tests/common/ProgramFolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

// Where the parent's folders are, for the child processes a death test starts.
constexpr const char* kFolders = "LUMO_TEST_PROGRAM_FOLDERS";

} // namespace

ProgramFolders::ProgramFolders(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // A prefix match, because the flag carries its value in the same argument, after an equals
        // sign.
        if (!std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test"))
            continue;
        // The environment came with the child; the working folder is the program's first.
        if (const char* folders = std::getenv(kFolders))
            fs::current_path(fs::path(folders) / "work");
        // m_own stays false here, so the child's destructor leaves the parent's folders in place.
        return;
    }
    m_own = true;
    std::error_code error;
    m_previous = fs::current_path(error);
    if (error)
        m_previous = fs::temp_directory_path();
    // mkdtemp replaces the X's in place, so this string becomes the real path.
    auto pattern = (fs::temp_directory_path() / "lumo-tests-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test program's folders in " +
                                 fs::temp_directory_path().string());
    m_root = pattern;
    m_home = m_root / "home";
    m_work = m_root / "work";
    fs::create_directory(m_home);
    fs::create_directory(m_work);
    // Caches are shared: where the user's home keeps them, unless the caller points elsewhere.
    if (!std::getenv("XDG_CACHE_HOME")) {
        // HOME must be read before it is redirected below, or the cache would land in the
        // throwaway home.
        const char* home = std::getenv("HOME");
        const fs::path cache = home && *home ? fs::path(home) / ".cache" : m_root / "cache";
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    ::setenv(kFolders, m_root.c_str(), 1);
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_home / ".local/state").c_str(), 1);
    fs::current_path(m_work);
}

ProgramFolders::~ProgramFolders()
{
    if (!m_own)
        return;
    std::error_code ignored;
    // Step out of the work folder before deleting it; error codes keep the destructor from
    // throwing.
    fs::current_path(m_previous, ignored);
    if (ignored)
        fs::current_path(fs::temp_directory_path(ignored), ignored);
    fs::remove_all(m_root, ignored);
}

std::string ProgramFolders::Leftovers() const
{
    if (!m_own)
        return {};
    std::vector<std::string> left;
    for (const fs::path& folder : {m_home, m_work}) {
        std::error_code error;
        // Folders count as well as files: an empty "home/.config" is already a leftover.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            left.push_back(it->path().lexically_relative(m_root).string());
    }
    // Directory iteration has no specified order, so sorting keeps the report stable.
    std::sort(left.begin(), left.end());
    std::string text;
    for (const std::string& path : left)
        text += path + "\n";
    return text;
}

int ProgramFolders::Finish(int result) const
{
    const std::string left = Leftovers();
    if (left.empty())
        return result;
    std::fprintf(stderr,
                 "The tests wrote into their home or working folder (%s), which must stay "
                 "empty: a test writes only into a scratch folder of its own.\n%s",
                 m_root.c_str(), left.c_str());
    // Replaces whatever the tests returned, so a run that passed with 0 still fails.
    return 1;
}

} // namespace TestSupport
