/*
 * Runs Platform::MoveAside on real files in a ScratchFolder. A non-empty result counts as success;
 * an empty one is a refusal, with the reason left in the error string.
 */
#include "platform/ReplaceFile.h"
#include "tests/common/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using TestSupport::ScratchFolder;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(MoveAside, TakesTheFirstFreeNameAndNeverReplacesAFile)
{
    ScratchFolder scratch;
    const auto path = scratch / "user.json";
    std::string error;
    // Each round asks for the same suffix, so the later ones collide with names already taken:
    // "second" has to go on to .broken-1-1 and "third" to .broken-1-2.
    for (const char* content : {"first", "second", "third"}) {
        std::ofstream(path) << content;
        EXPECT_FALSE(Platform::MoveAside(path, ".broken-1", error).empty()) << error;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ("first", ReadFile(scratch / "user.json.broken-1"));
    EXPECT_EQ("second", ReadFile(scratch / "user.json.broken-1-1"));
    EXPECT_EQ("third", ReadFile(scratch / "user.json.broken-1-2"));
}

TEST(MoveAside, RefusesAFolderAndAMissingFile)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "folder");
    for (const auto& path : {scratch / "folder", scratch / "missing"}) {
        std::string error;
        EXPECT_TRUE(Platform::MoveAside(path, ".old", error).empty()) << path;
        // The message has to contain the refused path.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    // A refused folder stays where it was, and nothing appears under the new name.
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "folder"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "folder.old"));
}
