#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace Platform {

// Owns an open file descriptor and closes it when destroyed; -1 is none.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    explicit operator bool() const { return IsOpen(); }
    // Closes now and reports close's result (errno holds the reason); true when none was open.
    [[nodiscard]] bool Close();

private:
    void Reset();

    int m_fd = -1;
};

// Unlinks the regular file at `path` while holding it open: its name is gone at once, and its
// blocks are freed when the returned descriptor closes, which for a large file takes a while
// and can happen on another thread. None when `path` is not a regular file (a link is not
// followed) or cannot be opened or unlinked; the file is then left as it was.
FileDescriptor UnlinkHeld(const std::string& path);

// What became of a file opened at a path and held open since, judged by its device and inode.
struct OpenFileFate
{
    enum class Kind {
        InPlace,   // the path still names the file (or cannot be looked at: nothing to say)
        Removed,   // the file has no name left that this process can find; nothing at the path
        Replaced,  // as removed, and the path names another file
        Renamed,   // the file is at `now`, moved with its folder or on its own
        Shortened, // at the path, but cut short since: shorter than what was written into it, or
                   // no longer starting with the bytes written first
    };
    Kind kind = Kind::InPlace;
    std::string now;
    // Renamed: another file is at the path.
    bool pathTaken = false;
    // Removed: why the path names nothing (ENOENT, ENOTDIR).
    int error = 0;
};

// How a path is looked at: ::stat, or a stand-in that fails as a folder without search
// permission does.
using PathLookup = int (*)(const char* path, struct stat* result);

// The fate of the file open on `fd` that was opened at `path`, into which `written` bytes were
// put, the first of them `head` (none: its size and start are not judged). A file cut short and
// written past its new end again is as long as before, but no longer starts with `head`. A file
// renamed within its file system is found through the descriptor's link in /proc.
OpenFileFate FateOfOpenFile(int fd, const std::string& path, std::uint64_t written = 0,
                            std::span<const std::uint8_t> head = {}, PathLookup lookup = ::stat);

} // namespace Platform
