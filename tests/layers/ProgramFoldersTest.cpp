// Each run of a test program has a home and working folder of its own: a second run beside this
// one gets others and removes only its own at its end; a run whose test left anything in either
// fails, naming what was left; a death test's child shares its parent's.

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The variable that makes ProgramFolders.ChildRun run: "show" or "leave".
constexpr const char* kChild = "LUMO_PROGRAM_FOLDERS_CHILD";

struct ChildRun
{
    int status = -1; // the exit status, -1 when it did not end by itself
    std::string output;
    std::map<std::string, std::string> said; // "work", "home": as ChildRun printed them
};

// Runs this program's ProgramFolders.ChildRun with `what` to its end.
ChildRun RunChild(const std::string& what, const TestSupport::ScratchFolder& scratch)
{
    TestSupport::ScopedEnvironment child(kChild, what);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string out = scratch / "child.txt";
    std::vector<std::string> args = {self, "--gtest_filter=ProgramFolders.ChildRun"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildRun run;
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    std::ifstream in(out);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    for (const char* key : {"work", "home"}) {
        const std::string tag = std::string(key) + "=";
        const auto at = run.output.find(tag);
        if (at != std::string::npos)
            run.said[key] =
                run.output.substr(at + tag.size(), run.output.find('\n', at) - at - tag.size());
    }
    return run;
}

// A run's own folders, which both start empty, side by side under one folder of the run.
TEST(ProgramFolders, ThisRunsFoldersAreItsOwnAndStartEmpty)
{
    const fs::path work = fs::current_path();
    const fs::path home = std::getenv("HOME");
    EXPECT_NE(work, home);
    EXPECT_EQ(work.parent_path(), home.parent_path());
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::is_empty(home));
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const char* value = std::getenv(xdg);
        ASSERT_NE(value, nullptr) << xdg;
        EXPECT_EQ(std::string(value).rfind(home.string() + "/", 0), 0u) << xdg << "=" << value;
    }
}

TEST(ProgramFolders, ASecondRunHasOthersAndRemovesOnlyItsOwn)
{
    const TestSupport::ScratchFolder scratch;
    const fs::path work = fs::current_path();
    const fs::path home = std::getenv("HOME");
    const ChildRun child = RunChild("show", scratch);
    ASSERT_EQ(child.status, 0) << child.output;
    ASSERT_EQ(child.said.size(), 2u) << child.output;
    EXPECT_NE(child.said.at("work"), work.string());
    EXPECT_NE(child.said.at("home"), home.string());
    EXPECT_NE(fs::path(child.said.at("work")).parent_path(), work.parent_path());
    EXPECT_FALSE(fs::exists(fs::path(child.said.at("work")).parent_path())) << "not removed";
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(fs::current_path(), work);
}

TEST(ProgramFolders, ARunWhoseTestLeftFilesFailsNamingThem)
{
    const TestSupport::ScratchFolder scratch;
    const ChildRun child = RunChild("leave", scratch);
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    for (const char* left : {"\nwork/left.txt\n", "\nhome/.config\n", "\nhome/.config/lumo\n"})
        EXPECT_NE(child.output.find(left), std::string::npos) << left << child.output;
    ASSERT_EQ(child.said.count("work"), 1u) << child.output;
    EXPECT_FALSE(fs::exists(fs::path(child.said.at("work")).parent_path())) << "not removed";
}

// A death test's child, which gtest starts anew from the program and which runs the test again
// up to its statement, runs in its parent's folders: the parent's reach it in the environment.
TEST(ProgramFolders, ADeathTestsChildRunsInItsParentsFolders)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kParentWork = "LUMO_PROGRAM_FOLDERS_PARENT_WORK";
    constexpr const char* kParentHome = "LUMO_PROGRAM_FOLDERS_PARENT_HOME";
    ::setenv(kParentWork, fs::current_path().c_str(), 0); // the child keeps its parent's
    ::setenv(kParentHome, std::getenv("HOME"), 0);
    EXPECT_EXIT(std::exit(fs::current_path() == std::getenv(kParentWork) &&
                                  std::string(std::getenv("HOME")) == std::getenv(kParentHome)
                              ? 0
                              : 1),
                ::testing::ExitedWithCode(0), "");
    ::unsetenv(kParentWork);
    ::unsetenv(kParentHome);
    GTEST_FLAG_SET(death_test_style, style);
}

// Run by the tests above in a program of its own: says where it runs and, asked to, leaves a
// file in each of its folders.
TEST(ProgramFolders, ChildRun)
{
    const char* what = std::getenv(kChild);
    if (!what)
        GTEST_SKIP() << "run by the other ProgramFolders tests";
    std::printf("work=%s\nhome=%s\n", fs::current_path().c_str(), std::getenv("HOME"));
    if (std::string(what) == "leave") {
        std::ofstream("left.txt") << "left";
        const fs::path config = std::getenv("XDG_CONFIG_HOME");
        fs::create_directories(config);
        std::ofstream(config / "lumo") << "left";
    }
}

} // namespace
