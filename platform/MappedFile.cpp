#include "platform/MappedFile.h"

#include <cerrno>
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
    : m_fd(std::exchange(other.m_fd, -1)), m_view(std::exchange(other.m_view, nullptr)),
      m_mappedBytes(std::exchange(other.m_mappedBytes, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_view = std::exchange(other.m_view, nullptr);
        m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
    }
    return *this;
}

bool MappedFile::Open(const std::string& path, bool create)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    return m_fd >= 0;
}

void MappedFile::Close()
{
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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
