/*
 * Compares the pieces Platform::SplitKeyPath returns with a table of expected ones.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

using Parts = std::vector<std::string>;

// Leading, trailing and doubled backslashes add no piece, while a forward slash is ordinary text.
TEST(Text, KeyPathsSplitAtBackslashesWithoutEmptyPieces)
{
    struct Case
    {
        std::string path;
        Parts parts;
    } cases[] = {
        {"", {}},
        {"\\\\", {}},
        {"Software\\Corvane Systems\\Trevia", {"Software", "Corvane Systems", "Trevia"}},
        {"\\a\\\\b\\", {"a", "b"}},
        {"a/b", {"a/b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parts, Platform::SplitKeyPath(c.path)) << c.path;
}
