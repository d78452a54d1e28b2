/*
 * Gives the library its file queries and working-directory calls on top of POSIX. Path texts given
 * by callers go through NativePath, which expands %NAME% references and then turns backslashes
 * into '/', before they reach the system. Failures come back as plain values (false, 0, -1 or an
 * empty text), and only FindWorkingDirectory also tells the reason.
 */
#include "support/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Corvane {

char PathSeparator()
{
    return '/';
}

char AltPathSeparator()
{
    return '\\';
}

namespace {

std::string ExpandEnvironment(const std::string& text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        // A separator inside the name means the two '%' do not belong together. In "100%\%DIR%"
        // the first pair encloses only a backslash, so it is kept and the search goes on from the
        // second '%', which opens %DIR%.
        const bool valid = !name.empty() && name.find_first_of("/\\") == std::string::npos;
        const char* value = valid ? std::getenv(name.c_str()) : nullptr;
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            // Kept as written; the closing '%' may open the next reference.
            out += '%';
            out += name;
            pos = close;
        }
    }
    // Takes over the rest, including a '%' that has no partner.
    out.append(text, pos, std::string::npos);
    return out;
}

} // namespace

std::string NativePath(const std::string& path)
{
    // Expanding first means that backslashes inside a variable's value are converted too.
    std::string out = ExpandEnvironment(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool FileExists(const char* path)
{
    return path && ::access(NativePath(path).c_str(), F_OK) == 0;
}

bool FileExists(const std::string& path)
{
    return FileExists(path.c_str());
}

// An empty file also gives 0, so the result alone does not tell it from a failure.
std::uint64_t FileSize(const char* path)
{
    if (!path)
        return 0;
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st
    {
    };
    // Type and size are read from the open descriptor, so both describe the same file even if the
    // path is replaced meanwhile.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t FileSize(const std::string& path)
{
    return FileSize(path.c_str());
}

int ChangeDirectory(const std::string& path)
{
    return ::chdir(NativePath(path).c_str()) == 0 ? 0 : -1;
}

std::string CurrentDirectory()
{
    // Grows past the usual 4096 bytes for deep working directories.
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        // Only ERANGE means the buffer was too small. Doubling from 4096 stops after the attempt
        // with 1 MiB.
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

WorkingDirectory FindWorkingDirectory()
{
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    std::string path = CurrentDirectory();
    if (!path.empty())
        return {std::move(path), 0};
    const int error = errno != 0 ? errno : ENAMETOOLONG;
    // getcwd refuses a removed folder (and one whose ancestors cannot be read); the kernel still
    // names it, marking a removed one.
    std::vector<char> link(4096);
    const ssize_t length = ::readlink("/proc/self/cwd", link.data(), link.size());
    // readlink cuts a long target without an error and adds no terminator, so a completely filled
    // buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size() || link[0] != '/')
        return {std::string(), error};
    path.assign(link.data(), static_cast<std::size_t>(length));
    static constexpr std::string_view deleted = " (deleted)";
    // The mark is removed only when getcwd reported ENOENT, so an existing folder whose name ends
    // this way keeps it. "/tmp/x (deleted)" becomes "/tmp/x".
    if (error == ENOENT && path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
        return {std::move(path), ENOENT};
    }
    // With any other error the link still gave a usable path, so the error is dropped.
    return {std::move(path), error == ENOENT ? ENOENT : 0};
}

} // namespace Corvane
