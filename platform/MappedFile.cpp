#include "platform/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

MappedFile::~MappedFile()
{
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_writable(std::exchange(other.m_writable, false)),
      m_created(std::exchange(other.m_created, false)), m_path(std::move(other.m_path)),
      m_view(std::exchange(other.m_view, nullptr)),
      m_mappedBytes(std::exchange(other.m_mappedBytes, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_writable = std::exchange(other.m_writable, false);
        m_created = std::exchange(other.m_created, false);
        m_path = std::move(other.m_path);
        m_view = std::exchange(other.m_view, nullptr);
        m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
    }
    return *this;
}

bool MappedFile::Open(const std::string& path, Access access, bool create)
{
    Close();
    const bool writable = access == Access::Write;
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    m_fd = ::open(path.c_str(), flags);
    if (m_fd < 0 && errno == ENOENT && create && writable) {
        // Exclusive, so that only a file this open made counts as created.
        m_fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        m_created = m_fd >= 0;
    }
    if (m_fd < 0)
        return false;
    m_writable = writable;
    m_path = path;
    return true;
}

void MappedFile::Close()
{
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writable = false;
    m_created = false;
    m_path.clear();
}

void MappedFile::Discard()
{
    const bool created = m_created;
    const std::string path = m_path;
    Close();
    if (created)
        ::unlink(path.c_str());
}

bool MappedFile::Length(std::uint64_t& bytes) const
{
    struct stat status
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
        return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool MappedFile::SetLength(std::uint64_t bytes)
{
    return m_fd >= 0 && !m_view && ::ftruncate(m_fd, static_cast<off_t>(bytes)) == 0;
}

bool MappedFile::Map(std::uint64_t bytes)
{
    Unmap();
    if (m_fd < 0 || bytes == 0)
        return false;
    if (!m_writable) {
        void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, m_fd, 0);
        if (view == MAP_FAILED)
            return false;
        m_view = static_cast<std::uint8_t*>(view);
        m_mappedBytes = bytes;
        return true;
    }
    // A page over a hole in the file gets its block when it is first touched, and on a full disk
    // that touch is a SIGBUS. The blocks are taken here, where a full disk is a refusal; a file
    // system that cannot reserve them is mapped as it is.
    int reserved;
    do
        reserved = ::fallocate(m_fd, 0, 0, static_cast<off_t>(bytes));
    while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    void* view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        return false;
    m_view = static_cast<std::uint8_t*>(view);
    m_mappedBytes = bytes;
    return true;
}

bool MappedFile::Read(std::uint64_t offset, std::span<std::uint8_t> bytes) const
{
    if (!m_view || offset > m_mappedBytes || m_mappedBytes - offset < bytes.size())
        return false;
    if (m_writable) { // every mapped block is taken
        std::memcpy(bytes.data(), m_view + offset, bytes.size());
        return true;
    }
    // A read-only view may lie over holes, and a memory file system takes a page for a hole
    // touched through a mapping even to read it: a SIGBUS on a full disk. A read of the file
    // sees the same pages without taking one.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(m_fd, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool MappedFile::Sync()
{
    return m_view && ::msync(m_view, m_mappedBytes, MS_SYNC) == 0;
}

void MappedFile::Unmap()
{
    if (m_view)
        ::munmap(m_view, m_mappedBytes);
    m_view = nullptr;
    m_mappedBytes = 0;
}

} // namespace Platform
