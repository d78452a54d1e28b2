#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

// The whole test process stopped (SIGSTOP) `after` seconds from now for `hold` seconds, then
// continued, by a shell of its own, as a user stops a program: every thread stands still while
// the machine's clock, and a simulated board's time with it, goes on. The destructor waits for
// the hold to have ended.
class ProcessHold
{
public:
    ProcessHold(double after, double hold)
    {
        const std::string pid = std::to_string(getpid());
        char times[64];
        std::snprintf(times, sizeof times, "sleep %.3f; kill -STOP %s; sleep %.3f; kill -CONT %s",
                      after, pid.c_str(), hold, pid.c_str());
        std::string script = times;
        char shell[] = "/bin/sh";
        char dashC[] = "-c";
        char* argv[] = {shell, dashC, script.data(), nullptr};
        if (posix_spawn(&m_child, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
            ADD_FAILURE() << "no shell to hold the process";
            m_child = -1;
        }
    }
    ~ProcessHold()
    {
        int status = 0;
        while (m_child > 0 && waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ProcessHold(const ProcessHold&) = delete;
    ProcessHold& operator=(const ProcessHold&) = delete;

private:
    pid_t m_child = -1;
};

} // namespace TestSupport
