#pragma once

#include <cstdint>
#include <string>

// File-system services used to find, size and name files.
namespace Corvane {

// '/' is the native separator; the backslash of Windows-form texts is accepted as the other.
char PathSeparator();
char AltPathSeparator();

// Windows-form path texts from settings ("..\..\Config\x.txt", "%DIR%\x.bin") in native form:
// %NAME% references are replaced by the environment's value (unset or malformed ones stay as
// written) and backslashes become '/'. Every function of the library that opens a file by a path
// text passes it through here.
std::string NativePath(const std::string& path);

// True when a file or a directory of that name exists.
bool FileExists(const char* path);
bool FileExists(const std::string& path);

// Size in bytes of a regular file; 0 when the path is missing, cannot be opened or is a folder.
std::uint64_t FileSize(const char* path);
std::uint64_t FileSize(const std::string& path);

// 0 on success, -1 on failure.
int ChangeDirectory(const std::string& path);

// The working directory; the empty text when it cannot be read.
std::string CurrentDirectory();

// The working directory as an absolute path. One that has been removed is named by the path it
// had (the kernel's link /proc/self/cwd), with `error` ENOENT; one that cannot be told at all
// has an empty path and the reason in `error`.
struct WorkingDirectory
{
    std::string path;
    int error = 0;
};
WorkingDirectory FindWorkingDirectory();

} // namespace Corvane
