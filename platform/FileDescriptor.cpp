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

// Where the first hole of the open file starts, or `end` when there is none before it (or the
// file system cannot tell). The descriptor's offset stays where it was.
std::uint64_t FirstHole(int fd, std::uint64_t end)
{
    if (end == 0)
        return 0;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0)
        return end;
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    (void)::lseek(fd, offset, SEEK_SET);
    return hole < 0 ? end : std::min(static_cast<std::uint64_t>(hole), end);
}

// Judges what the file `open` describes holds against `written`; the kind changes only where it
// differs.
void JudgeContent(int fd, const struct stat& open, const WrittenExtent& written, OpenFileFate& fate)
{
    const auto size = static_cast<std::uint64_t>(open.st_size);
    // Of its first bytes, those it still has: a file cut to fewer is judged by its size.
    const bool headChanged =
        !StartsWith(fd, written.head.first(std::min<std::uint64_t>(written.head.size(), size)));
    // Written bytes as far as they are still there: up to the first hole, within its size.
    const std::uint64_t kept = FirstHole(fd, std::min(written.filled, size));
    if (headChanged || size < written.size) {
        fate.kind = OpenFileFate::Kind::Shortened;
        fate.headChanged = headChanged;
        fate.kept = headChanged ? 0 : kept;
    } else if (kept < written.filled) {
        fate.kind = OpenFileFate::Kind::Holed;
        fate.kept = kept;
    } else if (size > written.size) {
        fate.kind = OpenFileFate::Kind::Lengthened;
        fate.kept = kept;
    } else {
        return;
    }
    fate.size = size;
}

} // namespace

bool IsAtPath(int fd, const std::string& path)
{
    struct stat at
    {
    };
    struct stat open
    {
    };
    return ::stat(path.c_str(), &at) == 0 && ::fstat(fd, &open) == 0 && SameFile(at, open);
}

bool HasSize(int fd, std::uint64_t size)
{
    struct stat open
    {
    };
    return ::fstat(fd, &open) != 0 || static_cast<std::uint64_t>(open.st_size) == size;
}

OpenFileFate FateOfOpenFile(int fd, const std::string& path,
                            const std::optional<WrittenExtent>& written, PathLookup lookup)
{
    OpenFileFate fate;
    // The path first: the file's own state, read after it, is at least as recent, so a file
    // removed in between is not taken for one another link still holds.
    struct stat at
    {
    };
    const bool named = lookup(path.c_str(), &at) == 0;
    const int error = named ? 0 : errno;
    struct stat open
    {
    };
    if (::fstat(fd, &open) != 0)
        return fate;
    // At its path, or where a folder on the way cannot be searched (which says nothing of where
    // the file is): judged by what it holds alone.
    if ((named && SameFile(at, open)) || (!named && error != ENOENT && error != ENOTDIR)) {
        if (written)
            JudgeContent(fd, open, *written, fate);
        return fate;
    }
    if (open.st_nlink == 0) {
        fate.kind = named ? OpenFileFate::Kind::Replaced : OpenFileFate::Kind::Removed;
        fate.error = error;
        return fate;
    }
    // The kernel's name for the open file: where it is now, or its old path marked as deleted
    // when that name went while other links keep it.
    std::error_code failed;
    const auto now = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
    struct stat there
    {
    };
    if (!failed && lookup(now.c_str(), &there) == 0 && SameFile(there, open)) {
        fate.kind = OpenFileFate::Kind::Renamed;
        fate.now = now.string();
        fate.pathTaken = named;
    } else {
        fate.kind = named ? OpenFileFate::Kind::Replaced : OpenFileFate::Kind::Removed;
        fate.error = error;
        fate.links = open.st_nlink;
    }
    if (written)
        JudgeContent(fd, open, *written, fate);
    return fate;
}

} // namespace Platform
