/*
 * Replaces a file's whole content by way of a temporary file beside it, and moves files to new
 * names without overwriting. A replacement is written, flushed and closed under the temporary name
 * before a rename puts it in place, so a failure before the rename leaves the old content alone.
 * Small guard objects remove the temporary file and restore errno on early returns. Moving aside
 * tries numbered names through the no-replace rename and relies on the errno it leaves to tell a
 * taken name from a real failure.
 */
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
    // A write may accept fewer bytes than asked: if 4 of 10 are taken, the next pass starts at
    // offset 4 with 6 left.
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

// Sets errno, once everything declared after it is gone, to the error of the step that failed.
struct FailedStep
{
    int code = 0;
    ~FailedStep()
    {
        if (code != 0)
            errno = code;
    }
};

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
    FailedStep failed;
    const auto fail = [&](const std::string& step) {
        failed.code = errno;
        error = Reason(step, failed.code);
        return false;
    };
    std::string target = path;
    struct stat link
    {
    };
    // Renaming onto a symbolic link would replace the link itself, so the file it leads to becomes
    // the target. If the link cannot be resolved, the path stays as given and the link is
    // replaced.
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
            const std::string step = "cannot create " + temp.path;
            temp.path.clear(); // not ours
            return fail(step);
        }
    }
    if (!fd) {
        // The last name tried belongs to an existing file, so it must be cleared or the guard
        // would delete that file.
        temp.path.clear();
        return fail("cannot create a new file beside " + target);
    }

    struct stat old
    {
    };
    // An existing file passes its permission bits on to the replacement; newMode, reduced by the
    // umask, stays only when there is none.
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        return fail("cannot set the permissions of " + temp.path);
    if (!WriteAll(fd.Get(), content))
        return fail("cannot write " + temp.path);
    // The data must reach storage before the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fsync(fd.Get()) != 0)
        return fail("cannot flush " + temp.path);
    if (!fd.Close())
        return fail("cannot close " + temp.path);
    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        return fail("cannot rename " + temp.path + " to " + target);
    temp.keep = true;
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error)
{
    // A hard link claims the new name only when it is free; then the old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0)
            return true;
        // Saved first because the unlink that undoes the new name can change errno.
        const int code = errno;
        ::unlink(to.c_str());
        error = Reason("cannot remove " + from, code);
        errno = code;
        return false;
    }
    // File systems without hard links: a rename that refuses to replace.
    if ((errno == EPERM || errno == EOPNOTSUPP) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int code = errno;
    error = Reason("cannot move " + from + " to " + to, code);
    errno = code;
    return false;
}

std::string MoveAside(const std::string& path, const std::string& suffix, std::string& error)
{
    struct stat st
    {
    };
    // lstat looks at a symbolic link itself, so a link to a folder is not refused as one.
    if (::lstat(path.c_str(), &st) != 0) {
        error = Reason("cannot move " + path + " aside", errno);
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot move " + path + " aside: it is a folder";
        return {};
    }
    // With suffix ".bad", "a" becomes "a.bad", then "a.bad-1", up to "a.bad-999".
    for (int n = 0; n < 1000; ++n) {
        std::string aside = path + suffix;
        if (n > 0)
            aside += '-' + std::to_string(n);
        if (RenameNoReplace(path, aside, error))
            return aside;
        if (errno != EEXIST)
            return {};
    }
    error = "no free name to move " + path + " aside";
    return {};
}

} // namespace Platform
