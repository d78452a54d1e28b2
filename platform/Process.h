#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// True when `path` names an existing regular file (after links) that this process may execute.
bool IsExecutableFile(const std::string& path);

// A program started by this process. The program gets its argument vector as given, with no
// shell in between; the path is used as given (no search of PATH). Destroying the object
// neither waits for nor ends the program; a program still running then is reaped in the
// background when it ends.
class Process
{
public:
    // Starts `program` with argv[0] = program, followed by `arguments`. Returns null when the
    // program is not an executable regular file or cannot be started.
    static std::unique_ptr<Process> Start(const std::string& program,
                                          const std::vector<std::string>& arguments);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Id() const { return m_pid; }
    // Waits up to `timeout` for the program to end; true once it has ended.
    bool Wait(std::chrono::milliseconds timeout);
    bool HasEnded() { return Wait(std::chrono::milliseconds(0)); }
    // The exit status once ended (128 + signal number when a signal ended it), else -1.
    int ExitCode() const { return m_exitCode; }
    // Asks the program to end (SIGTERM); true when the request was delivered.
    bool Terminate();

private:
    explicit Process(pid_t pid);
    bool Reap();

    pid_t m_pid;
    int m_pidfd = -1;
    bool m_ended = false;
    int m_exitCode = -1;
};

} // namespace Platform
