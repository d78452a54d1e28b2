#pragma once

#include <sys/resource.h>

#include <csignal>

namespace TestSupport {

// Files of this process may grow to `bytes` only, as on a disk of that size: a write beyond stops
// short with EFBIG. The kernel also sends SIGXFSZ to the writing thread; it is ignored meanwhile
// unless `ignoreSignal` is false, and then a thread that does not block it ends the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
        rlimit limit{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace TestSupport
