#include "platform/ReplaceFile.h"

#include "platform/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

std::string Reason(const std::string& step, int code)
{
    return step + ": " + std::strerror(code);
}

bool WriteAll(int fd, std::string_view content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Removes the temporary file unless the rename has consumed it.
struct TempFile
{
    std::string path;
    bool keep = false;
    ~TempFile()
    {
        if (!path.empty() && !keep)
            ::unlink(path.c_str());
    }
};

} // namespace

bool ReplaceFile(const std::string& path, std::string_view content, std::string& error,
                 unsigned newMode)
{
    std::string target = path;
    struct stat link
    {
    };
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved))
            target = resolved;
    }

    static std::atomic<unsigned> counter{0};
    TempFile temp;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temp.path = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        fd = FileDescriptor(::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   static_cast<mode_t>(newMode & 07777)));
        if (!fd && errno != EEXIST) {
            error = Reason("cannot create " + temp.path, errno);
            temp.path.clear(); // not ours
            return false;
        }
    }
    if (!fd) {
        error = "cannot create a new file beside " + target;
        temp.path.clear();
        return false;
    }

    struct stat old
    {
    };
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0) {
        error = Reason("cannot set the permissions of " + temp.path, errno);
        return false;
    }
    if (!WriteAll(fd.Get(), content)) {
        error = Reason("cannot write " + temp.path, errno);
        return false;
    }
    if (::fsync(fd.Get()) != 0) {
        error = Reason("cannot flush " + temp.path, errno);
        return false;
    }
    if (!fd.Close()) {
        error = Reason("cannot close " + temp.path, errno);
        return false;
    }
    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        error = Reason("cannot rename " + temp.path + " to " + target, errno);
        return false;
    }
    temp.keep = true;
    return true;
}

std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) {
        error = Reason("cannot move " + path + " aside", errno);
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot move " + path + " aside: it is a folder";
        return {};
    }
    for (int n = 0; n < 1000; ++n) {
        std::string aside = path + suffix;
        if (n > 0)
            aside += '-' + std::to_string(n);
        // A hard link claims the new name only when it is free; then the old name goes.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (::unlink(path.c_str()) != 0) {
                error = Reason("cannot remove " + path, errno);
                ::unlink(aside.c_str());
                return {};
            }
            return aside;
        }
        if (errno != EEXIST) {
            // File systems without hard links: a rename that refuses to replace.
            if (errno == EPERM || errno == EOPNOTSUPP) {
                if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(),
                                RENAME_NOREPLACE) == 0)
                    return aside;
                if (errno == EEXIST)
                    continue;
            }
            error = Reason("cannot move " + path + " aside", errno);
            return {};
        }
    }
    error = "no free name to move " + path + " aside";
    return {};
}

} // namespace Platform
