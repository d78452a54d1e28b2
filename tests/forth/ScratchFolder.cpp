#include "tests/forth/ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ForthTest {

ScratchFolder::ScratchFolder(bool enter)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "forth-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder");
    path_ = std::filesystem::canonical(pattern);
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!previous_.empty())
        std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const
{
    std::filesystem::path file = path_ / name;
    std::ofstream(file) << text;
    return file.string();
}

} // namespace ForthTest
