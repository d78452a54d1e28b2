/*
 * Applies the include rules to the real checkout and then to a scratch tree built from a table,
 * where each row states whether its include is bad. Violations are compared as joined text, so a
 * failing test prints the offending includes themselves.
 */
#include "tests/layers/IncludeRules.h"

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using LayersTest::IncludeViolations;
using LayersTest::LayerOrder;

namespace {

const std::filesystem::path kRoot = LUMO_SOURCE_DIR;

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST(Includes, LayersComeFromTheTopBuildFile)
{
    const auto layers = LayerOrder(kRoot);
    // ASSERT stops the test here, because front() and back() are undefined on an empty vector.
    ASSERT_GE(layers.size(), 4u);
    EXPECT_EQ("platform", layers.front());
    EXPECT_EQ("sim", layers.back());
    const auto at = [&](const char* name) {
        return std::find(layers.begin(), layers.end(), name) - layers.begin();
    };
    EXPECT_LT(at("device"), at("streaming"));
}

TEST(Includes, EveryFolderIncludesOnlyWhatItMay)
{
    // LayerOrder throws when it finds no list, so a lost list fails this test instead of letting
    // it pass with no layers.
    EXPECT_EQ("", Lines(IncludeViolations(kRoot, LayerOrder(kRoot))));
}

// A small tree with one include per case: the rules find exactly the bad ones.
TEST(Includes, RulesFindTheIncludesThatBreakThem)
{
    struct Case
    {
        const char* file;
        const char* include;
        bool bad;
    };
    // The included files need not exist, since only the text is read. Each row needs its own file
    // path, as a repeated one would overwrite the earlier file.
    const Case cases[] = {
        {"device/A.h", "platform/Os.h", false},
        {"device/B.cpp", "device/A.h", false},
        {"device/C.cpp", "streaming/S.h", true}, // a higher layer
        {"device/sub/D.h", "sim/M.h", true},
        {"streaming/E.cpp", "tests/common/W.h", true},
        {"streaming/F.cpp", "bench/x.h", true},
        {"sim/G.cpp", "streaming/S.h", false},
        {"tests/device/T.cpp", "sim/M.h", false},
        {"tests/device/U.cpp", "tests/device/Support.h", false},
        {"tests/device/V.cpp", "tests/common/W.h", false},
        {"tests/device/W.cpp", "tests/streaming/Rig.h", true},
        {"tests/common/X.h", "tests/support/Y.h", true},
        {"bench/b.cpp", "tests/common/Rig.h", false},
        {"bench/c.cpp", "tests/streaming/Rig.h", true},
        {"build/gen.cpp", "tests/x/y.h", false}, // not ours
    };
    TestSupport::ScratchFolder root;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const std::filesystem::path path = root / c.file;
        std::filesystem::create_directories(path.parent_path());
        // The angle include must be ignored, while the spaces around the # and the trailing note
        // must not hide the quoted one. The temporary stream closes at the end of the statement,
        // so the file is complete before the scan.
        std::ofstream(path) << "#pragma once\n#include <vector>\n  #  include \"" << c.include
                            << "\" // note\n";
        if (c.bad)
            expected.push_back(std::string(c.file) + ": " + c.include);
    }
    // IncludeViolations returns sorted lines, so the expected ones need the same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Lines(expected),
              Lines(IncludeViolations(root.Path(), {"platform", "device", "streaming", "sim"})));
}
