// Feeds every file named on the command line (folders: every file in them, in name order) to
// the fuzz entry point once, so inputs that once failed keep being checked by ordinary tests.
// The entry points run in a home and working folder of their own, as the test programs do.

#include "tests/common/ProgramFolders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    // Read before the first run: an entry point may change the working folder.
    std::vector<std::vector<char>> inputs;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const TestSupport::ProgramFolders folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::fprintf(stderr, "%s\n", files[i].c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(inputs[i].data()),
                               inputs[i].size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", files.size());
    return folders.Finish(0);
}
