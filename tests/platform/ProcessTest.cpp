/*
 * Starts real system programs and checks how arguments, exit codes and process ends come back.
 * Start gives null for a path that cannot be run; otherwise the returned object is waited on, and
 * its exit code is read after Wait succeeds. Waits have a generous limit, so a hang fails the test
 * and does not block it.
 */
#include "platform/Process.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/Waiting.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Platform::Process;
using namespace std::chrono_literals;

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    TestSupport::ScratchFolder scratch;
    // Text a shell would split, expand or run.
    const auto name = scratch / "a b;touch x $(id) `id` *'\"";
    auto touch = Process::Start("/usr/bin/touch", {name});
    ASSERT_TRUE(touch);
    ASSERT_TRUE(touch->Wait(10s));
    EXPECT_EQ(0, touch->ExitCode());
    EXPECT_TRUE(std::filesystem::exists(name));
    // Exactly one entry: a shell would have split the name into several files or run a part of it.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(scratch.Path()),
                               std::filesystem::directory_iterator()));
}

TEST(Process, OnlyExecutableRegularFilesAreStarted)
{
    TestSupport::ScratchFolder scratch;
    std::ofstream(scratch / "plain") << "#!/bin/sh\n";
    std::filesystem::create_symlink("/bin/true", scratch / "link");
    struct Case
    {
        std::string path;
        bool starts;
    };
    // Folders usually carry execute bits too, so the check must also ask for a regular file. The
    // link passes because its target is judged.
    const Case cases[] = {
        {".", false},
        {scratch.Path(), false},
        {"", false},
        {scratch / "plain", false},
        {scratch / "missing", false},
        {scratch / "link", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.starts, Platform::IsExecutableFile(c.path)) << c.path;
        auto started = Process::Start(c.path, {});
        EXPECT_EQ(c.starts, started != nullptr) << c.path;
        if (started) {
            EXPECT_TRUE(started->Wait(10s));
        }
    }
}

TEST(Process, WaitReportsTheEndAndTheExitCode)
{
    auto failing = Process::Start("/bin/false", {});
    ASSERT_TRUE(failing);
    ASSERT_TRUE(failing->Wait(10s));
    EXPECT_EQ(1, failing->ExitCode());
    EXPECT_TRUE(failing->HasEnded());

    auto sleeper = Process::Start("/bin/sleep", {"30"});
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(sleeper->Wait(50ms));
    // The code is -1 while the program still runs.
    EXPECT_EQ(-1, sleeper->ExitCode());
    ASSERT_TRUE(sleeper->Terminate());
    ASSERT_TRUE(sleeper->Wait(10s));
    // An end by signal is reported as 128 plus its number, here 15 for SIGTERM.
    EXPECT_EQ(128 + 15, sleeper->ExitCode());
    EXPECT_FALSE(sleeper->Terminate());
}

TEST(Process, ProgramOutlivingItsObjectLeavesNoZombie)
{
    auto sleeper = Process::Start("/bin/sleep", {"0.2"});
    ASSERT_TRUE(sleeper);
    const pid_t pid = sleeper->Id();
    // The program still sleeps at this point, so something other than this object has to reap it
    // later.
    sleeper.reset();
    // A zombie still answers signal 0; only a reaped process is gone.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return ::kill(pid, 0) != 0; }))
        << "process " << pid << " was never reaped";
}
