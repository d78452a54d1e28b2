#include "platform/FileDescriptor.h"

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

} // namespace Platform
