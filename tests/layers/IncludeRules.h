#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace LayersTest {

// The library folders in layer order, lowest first, as the top CMakeLists.txt lists them.
std::vector<std::string> LayerOrder(const std::filesystem::path& root);

// Every #include under `root` that breaks the rules, as "file: include" lines:
// - a library folder includes only itself and the folders below it in `layers`;
// - no library folder but sim includes sim/, and none includes tests/ or bench/;
// - a test folder includes test files only of its own folder and of tests/common, and
//   tests/common and bench/ only of tests/common.
std::vector<std::string> IncludeViolations(const std::filesystem::path& root,
                                           const std::vector<std::string>& layers);

} // namespace LayersTest
