/*
 * Starts programs with posix_spawn and follows them to their end. Start wraps the new pid in an
 * object; Wait, Terminate and the destructor all go through Reap, which looks at the child without
 * blocking and records its end once. Wait sleeps on a process descriptor where the kernel gives
 * one, else in short steps. The members have no lock, so callers must not use one object from
 * several threads at once.
 */
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

bool IsExecutableFile(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::unique_ptr<Process> Process::Start(const std::string& program,
                                        const std::vector<std::string>& arguments)
{
    if (!IsExecutableFile(program))
        return nullptr;
    // The pointers borrow from `program` and `arguments`, which outlive the spawn call; the
    // closing null marks the end of the vector.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child starts with no blocked signals and default dispositions, whatever the
    // calling thread had.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return nullptr;
    return std::unique_ptr<Process>(new Process(pid));
}

Process::Process(pid_t pid) : m_pid(pid)
{
    // Stays -1 when the kernel cannot give a descriptor; Wait then falls back to timed looks.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

namespace {

// Waits for a child nobody waits for any more, so it leaves no zombie behind when it ends.
void ReapLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

Process::~Process()
{
    if (!Reap())
        ReapLater(m_pid);
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool Process::Reap()
{
    if (m_ended)
        return true;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_ended = true;
        // A normal exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (done < 0 && errno == ECHILD) {
        // The status went to whoever reaped it, so m_exitCode stays -1.
        m_ended = true; // reaped elsewhere
    }
    return m_ended;
}

bool Process::Wait(std::chrono::milliseconds timeout)
{
    if (Reap())
        return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Time is up: one last look, so a child that ended in the meantime still counts.
        if (left <= 0)
            return Reap();
        if (m_pidfd >= 0) {
            pollfd wait{m_pidfd, POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(left));
        } else {
            // Without process descriptors, look again every few milliseconds.
            timespec pause{0, static_cast<long>(left < 5 ? left : 5) * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
        if (Reap())
            return true;
    }
}

bool Process::Terminate()
{
    // Reaping first keeps the signal away from a pid that was already collected and may by now
    // belong to another process.
    if (Reap())
        return false;
    return ::kill(m_pid, SIGTERM) == 0;
}

} // namespace Platform
