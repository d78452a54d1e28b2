#pragma once

#include <string>
#include <utility>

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

} // namespace Platform
