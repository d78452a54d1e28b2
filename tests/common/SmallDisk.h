#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace TestSupport {

namespace SmallDiskDetail {

constexpr int Unavailable = 77;

inline bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A mount namespace of this process's own in which `folder` holds an empty tmpfs of `bytes`:
// inside a user namespace, so no privilege is needed, or without one where this process has it.
inline bool MountSmallDisk(const std::string& folder, std::size_t bytes)
{
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    const bool ownNamespace = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    if (ownNamespace) {
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

} // namespace SmallDiskDetail

// Runs `body` in a child process that sees an empty disk of `bytes` (a tmpfs, so a write beyond
// fails with ENOSPC) at the existing folder `folder`, and returns the text `body` returned, or
// "killed by <signal>" when the child died. Nothing when this system gives a process no mount
// namespace of its own. The disk goes with the child: `body` checks what it wrote itself.
inline std::optional<std::string> OnSmallDisk(const std::string& folder, std::size_t bytes,
                                              const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!SmallDiskDetail::MountSmallDisk(folder, bytes))
            ::_exit(SmallDiskDetail::Unavailable);
        const std::string report = body();
        const bool sent = ::write(channel[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char part[256];
    for (ssize_t got; child > 0 && (got = ::read(channel[0], part, sizeof part)) != 0;) {
        if (got > 0)
            report.append(part, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return std::nullopt;
    if (WIFSIGNALED(status))
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    if (WEXITSTATUS(status) == SmallDiskDetail::Unavailable)
        return std::nullopt;
    return WEXITSTATUS(status) == 0 ? report : "the child failed";
}

} // namespace TestSupport
