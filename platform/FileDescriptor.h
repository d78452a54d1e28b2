#pragma once

#include <cstdint>
#include <optional>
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

// What became of a file opened at a path and held open since, judged by its device and inode
// and, while it still has a name, by what it holds against what was written into it.
struct OpenFileFate
{
    enum class Kind {
        InPlace,    // the path still names the file, as written (or cannot be looked at)
        Removed,    // the path names nothing, and no name this process can find leads to the file
        Replaced,   // as removed, and the path names another file
        Renamed,    // the file is at `now`, moved with its folder or on its own
        Shortened,  // cut below what was written into it, or no longer starting with the bytes
                    // written first
        Holed,      // as long as written, but some of what was written is a hole now
        Lengthened, // longer than what was written into it
    };
    Kind kind = Kind::InPlace;
    std::string now;
    // Renamed: another file is at the path.
    bool pathTaken = false;
    // Removed: why the path names nothing (ENOENT, ENOTDIR).
    int error = 0;
    // Removed or replaced: the names the file still has elsewhere (another hard link holds it).
    std::uint64_t links = 0;
    // Shortened, holed, lengthened: the file's size now, and how much of what was written is
    // still there at its start (nothing when its first bytes changed).
    std::uint64_t size = 0;
    std::uint64_t kept = 0;
    // Shortened: its first bytes are no longer those written.
    bool headChanged = false;

    // What it holds is no longer what was written into it.
    bool Changed() const { return kind >= Kind::Shortened; }
};

// What a writer has put into a file it holds open: it made the file `size` bytes long, wrote its
// first `filled` bytes (the rest of `size`, if any, a gap it left, which may read as a hole), and
// those start with `head`.
struct WrittenExtent
{
    std::uint64_t size = 0;
    std::uint64_t filled = 0;
    std::span<const std::uint8_t> head;
};

// How a path is looked at: ::stat, or a stand-in that fails as a folder without search
// permission does.
using PathLookup = int (*)(const char* path, struct stat* result);

// The fate of the file open on `fd` that was opened at `path`, into which `written` was put
// (none: only where it is is judged, not what it holds). While the file keeps a name (at the
// path, renamed, or held by another link), what it holds is judged first: shorter or longer than
// written, its first bytes changed (a file cut short and written past its new end again is as long
// as before), or a hole where written bytes were; one removed or replaced with no name left is
// judged by its path alone. A file renamed within its file system is found through the descriptor's
// link in /proc. The descriptor's offset is left as it was.
OpenFileFate FateOfOpenFile(int fd, const std::string& path,
                            const std::optional<WrittenExtent>& written = std::nullopt,
                            PathLookup lookup = ::stat);

// `path` names the file open on `fd` now (false where either cannot be looked at).
bool IsAtPath(int fd, const std::string& path);

// The file open on `fd` is `size` bytes long: a check cheap enough for every write. True when it
// cannot be told.
bool HasSize(int fd, std::uint64_t size);

} // namespace Platform
