/*
 * Checks one shared, constant set of divider tables by value: the maps between dividers and codes,
 * the phase step rows and the searches for neighbouring dividers. No test changes the tables, so
 * the tests can run in any order. Many checks sit at the edges, where a failed lookup returns an
 * ordinary-looking number instead of an error.
 */
#include "clocks/cdce/CdceConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const Corvane::CdceConversion kTables;

TEST(CdceConversion, MapsAgreeBothWays)
{
    // There are 11 more code entries than dividers, so the loop starts from the divider side,
    // where a round trip has one expected answer.
    EXPECT_EQ(kTables.DividerCodes().size(), 26u);
    EXPECT_EQ(kTables.CodeDividers().size(), 37u);
    EXPECT_EQ(kTables.ListedDividers().size(), 26u);
    for (const auto& [divider, code] : kTables.DividerCodes()) {
        EXPECT_LT(code, 128u);
        EXPECT_EQ(kTables.DividerForCode(code), divider) << "divider " << divider;
    }
    EXPECT_EQ(kTables.Factors(), (std::vector<unsigned>{2, 3, 5, 7}));
}

TEST(CdceConversion, LookupsOutsideTheTables)
{
    EXPECT_FALSE(kTables.IsValidDivider(7));
    EXPECT_FALSE(kTables.IsValidDivider(0));
    EXPECT_TRUE(kTables.IsValidDivider(42));
    // The result doesn't signal a miss: unlisted divider 7 yields code 32, and code 100 yields
    // divider 1.
    EXPECT_EQ(kTables.CodeForDivider(7), 32u);
    EXPECT_EQ(kTables.CodeForDivider(42), 25u);
    EXPECT_EQ(kTables.DividerForCode(100), 1u);
    EXPECT_EQ(kTables.DividerForCode(0), 4u);
    EXPECT_EQ(kTables.DividerForCode(31), 80u);
    EXPECT_EQ(kTables.DividerForCode(4), 8u);
    EXPECT_EQ(kTables.DividerForCode(67), 5u);
}

TEST(CdceConversion, PhaseStepRows)
{
    // Step i is (i / 14) * 64 + (i % 14 / 2) * 8 + i % 2; for i = 17 that is 64 + 8 + 1 = 73.
    const std::vector<unsigned> row28 = {0,  1,  8,  9,  16,  17,  24,  25, 32, 33,
                                         40, 41, 48, 49, 64,  65,  72,  73, 80, 81,
                                         88, 89, 96, 97, 104, 105, 112, 113};
    const struct
    {
        unsigned divider;
        std::vector<unsigned> steps;
    } rows[] = {
        {1, {0}},
        {5, {0, 1, 2, 3, 4}},
        {6, {0, 1, 2, 64, 65, 66}},
        {12, {0, 1, 2, 8, 9, 10, 16, 17, 18, 24, 25, 26}},
        {28, row28},
    };
    for (const auto& row : rows) {
        std::vector<unsigned> got;
        for (unsigned i = 0; i < row.divider; ++i)
            got.push_back(kTables.DividerStage(row.divider, i));
        EXPECT_EQ(got, row.steps) << "divider " << row.divider;
        EXPECT_EQ(kTables.DividerStage(row.divider, row.divider), 0u);
    }
    // Divider 80 runs in blocks of five: 0-4, 8-12, ..., 120-124.
    for (unsigned i = 0; i < 80; ++i)
        EXPECT_EQ(kTables.DividerStage(80, i), (i / 5) * 8 + i % 5) << i;
    EXPECT_EQ(kTables.DividerStage(10, 9), 68u);
    EXPECT_EQ(kTables.DividerStage(10, 10), 0u);
    EXPECT_EQ(kTables.DividerStage(7, 0), 0u);
}

TEST(CdceConversion, SplitDivider)
{
    // Values a hair off 10 snap to 10 on both sides, 43.7 falls between 42 and 48, and inputs
    // below 1 or above 80 are clamped to that end.
    const struct
    {
        float x;
        unsigned below, above;
    } cases[] = {
        {9.999996f, 10, 10}, {10.000004f, 10, 10}, {9.0f, 8, 10},    {100.0f, 80, 80}, {0.5f, 1, 1},
        {0.0f, 1, 1},        {-3.0f, 1, 1},        {80.0f, 80, 80},  {43.7f, 42, 48},  {1.0f, 1, 1},
        {4.5f, 4, 5},        {1e12f, 80, 80},      {79.99f, 70, 80},
    };
    for (const auto& c : cases) {
        unsigned below = 999, above = 999;
        kTables.SplitDivider(c.x, below, above);
        EXPECT_EQ(below, c.below) << c.x;
        EXPECT_EQ(above, c.above) << c.x;
    }
}

TEST(CdceConversion, ListedNeighboursAndPositions)
{
    // The neighbour searches skip an exact match, unlike SplitDivider: 6 gives 8 and 5. At either
    // end they return the end itself.
    EXPECT_EQ(kTables.NextListedDivider(80.0f), 80u);
    EXPECT_EQ(kTables.NextListedDivider(6.0f), 8u);
    EXPECT_EQ(kTables.PrevListedDivider(1.0f), 1u);
    EXPECT_EQ(kTables.PrevListedDivider(6.0f), 5u);
    EXPECT_EQ(kTables.IndexOfDivider(80), 25u);
    // 0 is also the position of divider 1, so this result alone doesn't show that 7 is missing.
    EXPECT_EQ(kTables.IndexOfDivider(7), 0u);
    EXPECT_EQ(kTables.IndexOfDivider(12), 8u);
    EXPECT_EQ(kTables.DividerAt(0), 1u);
    EXPECT_EQ(kTables.DividerAt(25), 80u);
    EXPECT_EQ(kTables.DividerAt(26), 0u);
}

} // namespace
