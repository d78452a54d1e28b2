#include "platform/FileDescriptor.h"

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

} // namespace Platform
