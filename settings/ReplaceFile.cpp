/*
 * Replaces a file's content by writing a temporary file next to it and renaming that over the
 * target. The steps run in a fixed order: permissions, content, flush, close, rename. The first
 * failure sets the error text and skips the later steps except the close and the removal of the
 * temporary file.
 */
#include "settings/ReplaceFile.h"

#include "support/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane {

namespace {

std::string Reason(const std::string& step, int code)
{
    return step + ": " + std::strerror(code);
}

bool WriteAll(int fd, const std::string& content)
{
    const char* data = content.data();
    std::size_t left = content.size();
    // A write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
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

} // namespace

bool ReplaceFile(const std::string& path, const std::string& content, std::string& error)
{
    std::string target = NativePath(path);
    struct stat link
    {
    };
    // Renaming over a link would replace the link itself, so the path it resolves to becomes the
    // target.
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved))
            target = resolved;
    }

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that exists, and the next counter value is then tried; any other error
    // ends the attempt.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = Reason("cannot create " + temp, errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "cannot create a new file beside " + target;
        return false;
    }

    struct stat old
    {
    };
    bool ok = true;
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = Reason("cannot set the permissions of " + temp, errno);
        ok = false;
    }
    if (ok && !WriteAll(fd, content)) {
        error = Reason("cannot write " + temp, errno);
        ok = false;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (ok && ::fsync(fd) != 0) {
        error = Reason("cannot flush " + temp, errno);
        ok = false;
    }
    // The descriptor is closed even after a failure, but an earlier error text is kept.
    if (::close(fd) != 0 && ok) {
        error = Reason("cannot close " + temp, errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = Reason("cannot rename " + temp + " to " + target, errno);
        ok = false;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace Corvane
