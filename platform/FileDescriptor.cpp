#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool FileDescriptor::Close()
{
    if (m_fd < 0)
        return true;
    // The descriptor is gone even when close fails, so it is never closed twice.
    return ::close(std::exchange(m_fd, -1)) == 0;
}

void FileDescriptor::Reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

FileDescriptor UnlinkHeld(const std::string& path)
{
    FileDescriptor held(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st
    {
    };
    if (!held || ::fstat(held.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (::unlink(path.c_str()) != 0)
        return {};
    return held;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file starts with `head`; a read that fails says nothing.
bool StartsWith(int fd, std::span<const std::uint8_t> head)
{
    if (head.empty())
        return true;
    std::vector<std::uint8_t> read(head.size());
    const ssize_t got = ::pread(fd, read.data(), read.size(), 0);
    if (got < 0)
        return true;
    return static_cast<std::size_t>(got) == head.size() &&
           std::equal(head.begin(), head.end(), read.begin());
}

} // namespace

OpenFileFate FateOfOpenFile(int fd, const std::string& path, std::uint64_t written,
                            std::span<const std::uint8_t> head, PathLookup lookup)
{
    OpenFileFate fate;
    struct stat open
    {
    };
    if (::fstat(fd, &open) != 0)
        return fate;
    struct stat at
    {
    };
    const bool named = lookup(path.c_str(), &at) == 0;
    const int error = named ? 0 : errno;
    if (named && SameFile(at, open)) {
        // Cut short under the writer (`echo text > file`): its words no longer start where
        // they were written.
        if (static_cast<std::uint64_t>(open.st_size) < written || !StartsWith(fd, head))
            fate.kind = OpenFileFate::Kind::Shortened;
        return fate;
    }
    // A folder on the way that cannot be searched says nothing of the file.
    if (!named && error != ENOENT && error != ENOTDIR)
        return fate;
    if (open.st_nlink > 0) {
        // The kernel's name for the open file: where it is now, or its old path marked as
        // deleted when that name went while other links keep it.
        std::error_code failed;
        const auto now =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
        struct stat there
        {
        };
        if (!failed && lookup(now.c_str(), &there) == 0 && SameFile(there, open)) {
            fate.kind = OpenFileFate::Kind::Renamed;
            fate.now = now.string();
            fate.pathTaken = named;
            return fate;
        }
    }
    fate.kind = named ? OpenFileFate::Kind::Replaced : OpenFileFate::Kind::Removed;
    fate.error = error;
    return fate;
}

} // namespace Platform
