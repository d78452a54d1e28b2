#pragma once

#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace TestSupport {

// A folder (or a file) that refuses what a user cannot do there, for as long as the object
// lives: read-only to an unprivileged user (files in a folder keep their own modes), or
// immutable, which only root can set and only where the file system allows it. A process that
// runs as root passes a read-only mode: each thread that is to meet it acts as that user from
// Enter to Leave.
class RefusingPath
{
public:
    enum class Kind { ReadOnly, Immutable };
    static constexpr uid_t User = 65534;

    RefusingPath(std::string path, Kind kind) : m_path(std::move(path)), m_kind(kind)
    {
        namespace fs = std::filesystem;
        if (m_kind == Kind::Immutable) {
            m_set = SetImmutable(true);
            return;
        }
        if (::geteuid() == 0) {
            // The user's own files, in folders it can search.
            (void)::chown(m_path.c_str(), User, User);
            if (fs::is_directory(m_path))
                for (const auto& entry : fs::directory_iterator(m_path))
                    (void)::lchown(entry.path().c_str(), User, User);
            const fs::path parent = fs::path(m_path).parent_path();
            fs::permissions(parent, fs::perms::others_exec | fs::perms::group_exec,
                            fs::perm_options::add);
        }
        m_set = ::chmod(m_path.c_str(), fs::is_directory(m_path) ? 0555 : 0444) == 0;
    }
    ~RefusingPath()
    {
        if (!m_set)
            return;
        if (m_kind == Kind::Immutable)
            (void)SetImmutable(false);
        else
            (void)::chmod(m_path.c_str(), std::filesystem::is_directory(m_path) ? 0755 : 0644);
    }
    RefusingPath(const RefusingPath&) = delete;
    RefusingPath& operator=(const RefusingPath&) = delete;

    // The refusal is in force; an immutable path needs root and a file system that has the flag.
    bool Refuses() const { return m_set; }
    // The reason the system gives.
    static const char* Reason(Kind kind)
    {
        return kind == Kind::Immutable ? "Operation not permitted" : "Permission denied";
    }

    // The calling thread acts as the unprivileged user in its file accesses (no effect unless
    // the process runs as root), or as the process again.
    static void Enter()
    {
        if (::geteuid() != 0)
            return;
        (void)::setfsgid(User);
        (void)::setfsuid(User);
    }
    static void Leave()
    {
        if (::geteuid() != 0)
            return;
        (void)::setfsuid(0);
        (void)::setfsgid(0);
    }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string m_path;
    Kind m_kind;
    bool m_set = false;
};

} // namespace TestSupport
