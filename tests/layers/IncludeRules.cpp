/*
 * Reads the layer list out of the build file and checks the quoted includes under a root against
 * it. LayerOrder returns the folders lowest first, and IncludeViolations uses a folder's index in
 * that list as its height. Both work on plain text without a preprocessor, so an include inside an
 * inactive #if counts too. Includes are judged by their first path part and are not resolved to
 * files, so they have to be written from the root.
 */
#include "tests/layers/IncludeRules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace LayersTest {

namespace fs = std::filesystem;

namespace {

// The quoted includes of a file.
std::vector<std::string> Includes(const fs::path& file)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, include))
            found.push_back(match[1]);
    return found;
}

// Only a part followed by a slash counts as a folder: "device/sub/D.h" gives "device", with skip 1
// "sub", and with skip 2 an empty string.
std::string FirstPart(const std::string& path, std::size_t skip = 0)
{
    std::size_t begin = 0;
    for (std::size_t i = 0; i < skip; ++i) {
        begin = path.find('/', begin);
        if (begin == std::string::npos)
            return {};
        ++begin;
    }
    const auto end = path.find('/', begin);
    return end == std::string::npos ? std::string() : path.substr(begin, end - begin);
}

bool IsSource(const fs::path& p)
{
    return p.extension() == ".h" || p.extension() == ".cpp";
}

} // namespace

std::vector<std::string> LayerOrder(const fs::path& root)
{
    // A file that can't be opened leaves the text empty, which ends in the throw below.
    std::ifstream in(root / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The class [^)] also matches line breaks, so the list may span several lines. The first such
    // loop in the file wins.
    static const std::regex loop(R"(foreach\(dir([^)]*)\))");
    std::smatch match;
    const std::string all = text.str();
    if (!std::regex_search(all, match, loop))
        throw std::runtime_error("no layer list in CMakeLists.txt");
    std::istringstream names(match[1].str());
    std::vector<std::string> layers;
    for (std::string name; names >> name;)
        layers.push_back(name);
    return layers;
}

std::vector<std::string> IncludeViolations(const fs::path& root,
                                           const std::vector<std::string>& layers)
{
    // A folder outside the list ranks as layers.size(), above every layer, so the checks compare
    // with notLayer before trusting the order.
    auto rank = [&](const std::string& folder) {
        return std::find(layers.begin(), layers.end(), folder) - layers.begin();
    };
    const auto notLayer = static_cast<std::ptrdiff_t>(layers.size());
    std::vector<std::string> violations;
    if (!fs::exists(root))
        return violations;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !IsSource(entry.path()))
            continue;
        const std::string file = fs::relative(entry.path(), root).generic_string();
        const std::string folder = FirstPart(file);
        const bool product = rank(folder) != notLayer;
        const bool test = folder == "tests";
        if (!product && !test && folder != "bench")
            continue; // build trees, scripts
        const std::string testFolder = test ? FirstPart(file, 1) : std::string();
        for (const std::string& include : Includes(entry.path())) {
            const std::string target = FirstPart(include);
            bool bad = false;
            if (product) {
                // With device at 1 and streaming at 2, device may not include streaming. A target
                // without a folder is empty and passes.
                bad = target == "tests" || target == "bench" ||
                      (target == "sim" && folder != "sim") ||
                      (rank(target) != notLayer && rank(target) > rank(folder));
            } else if (target == "tests") {
                const std::string targetFolder = FirstPart(include, 1);
                // For bench, test is false, which leaves tests/common as its only permitted test
                // folder.
                bad = targetFolder != "common" && (!test || targetFolder != testFolder);
            }
            if (bad)
                violations.push_back(file + ": " + include);
        }
    }
    // Directory iteration has no specified order; sorting keeps the result repeatable.
    std::sort(violations.begin(), violations.end());
    return violations;
}

} // namespace LayersTest
