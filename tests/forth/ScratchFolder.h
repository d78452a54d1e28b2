#pragma once

#include "tests/common/ScratchFolder.h"

#include <filesystem>
#include <string>

namespace ForthTest {

// A fresh folder for one test, removed with everything in it at the end. With `enter`, it is
// also the working folder until then.
class ScratchFolder
{
public:
    explicit ScratchFolder(bool enter = false);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    TestSupport::ScratchFolder folder_;
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

} // namespace ForthTest
