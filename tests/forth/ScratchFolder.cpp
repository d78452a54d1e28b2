/*
 * Wraps the common scratch folder for the Forth tests: entering it saves the working folder, which
 * the destructor restores before its members, the folder among them, are destroyed.
 */
#include "tests/forth/ScratchFolder.h"

#include <fstream>

namespace ForthTest {

ScratchFolder::ScratchFolder(bool enter) : path_(std::filesystem::canonical(folder_.Path()))
{
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
}

ScratchFolder::~ScratchFolder()
{
    // Taking an error_code keeps a failed change from throwing out of the destructor.
    std::error_code ec;
    if (!previous_.empty())
        std::filesystem::current_path(previous_, ec);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const
{
    std::filesystem::path file = path_ / name;
    std::ofstream(file) << text;
    return file.string();
}

} // namespace ForthTest
