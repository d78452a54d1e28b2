/*
 * Checks the eight FFT window tables of 32768 entries against fixed sample values and against the
 * rules that tie them together. A parameterised suite takes a window index and compares its
 * natural table with the check values, its interleaved table with the natural one, and its two
 * halves with each other. Separate tests cover rounding, index limits, the Taylor scaling and
 * repeated builds.
 */
#include "dsp/FftWindowTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Both ends, the centre pair 16383 and 16384, and points between. 8192 and 24576 mirror each other
// about 16384, so they agree for Hann (16383 twice) but not for Cheby (7883 and 7880), whose
// mirror axis lies at 16383.5.
constexpr std::array<std::size_t, 9> Points = {0, 1, 2048, 4096, 8192, 16383, 16384, 24576, 32767};

struct Expected
{
    const char* name;
    std::array<std::int32_t, 9> values;
};

// Rows are looked up by window index and must stay in the order of the FftWindow values. Full
// scale is 32767; Taylor goes beyond it, to 51054, because it is scaled to a mean of 1 and not to
// a peak of 1.
const Expected Checks[] = {
    {"Rect", {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}},
    {"Hann", {0, 0, 1247, 4799, 16383, 32767, 32767, 16383, 0}},
    {"Cheby", {1993, 9, 173, 960, 7883, 32767, 32767, 7880, 1993}},
    {"Taylor", {12411, 12411, 14263, 19308, 33803, 51054, 51054, 33800, 12411}},
    {"Blackman", {2, 2, 100, 712, 7126, 32767, 32767, 7126, 2}},
    {"Hamming", {2621, 2621, 3769, 7036, 17694, 32767, 32767, 17694, 2621}},
    {"Gauss", {1440, 1440, 2995, 5650, 15003, 32767, 32767, 15000, 1440}},
    {"Flattop", {-14, -14, -173, -881, -1794, 32767, 32767, -1794, -14}},
};

class WindowValues : public testing::TestWithParam<int>
{
};

TEST_P(WindowValues, NaturalTableHoldsTheCheckValues)
{
    const int index = GetParam();
    const auto& expected = Checks[index];
    const auto& table = NaturalFftWindows()[static_cast<std::size_t>(index)];
    EXPECT_STREQ(table.name, expected.name);
    EXPECT_STREQ(FftWindowName(index), expected.name);
    ASSERT_EQ(table.count, 32768);
    for (std::size_t i = 0; i < Points.size(); ++i)
        EXPECT_EQ(table.values[Points[i]], expected.values[i]) << "n = " << Points[i];
}

TEST_P(WindowValues, InterleavedTableIsThe16LanePermutationOfTheNaturalOne)
{
    const auto index = static_cast<std::size_t>(GetParam());
    const auto& natural = NaturalFftWindows()[index];
    const auto& interleaved = InterleavedFftWindows()[index];
    EXPECT_STREQ(interleaved.name, natural.name);
    ASSERT_EQ(interleaved.count, 32768);
    // Slot 16 * j + k takes entry j of block k, each block being 2048 entries long. Slot 17, with
    // j = 1 and k = 1, holds natural entry 2049.
    for (std::size_t j = 0; j < 2048; ++j)
        for (std::size_t k = 0; k < 16; ++k)
            ASSERT_EQ(interleaved.values[16 * j + k], natural.values[2048 * k + j])
                << "j = " << j << ", k = " << k;
    std::vector<std::int32_t> a(natural.values, natural.values + 32768);
    std::vector<std::int32_t> b(interleaved.values, interleaved.values + 32768);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST_P(WindowValues, SymmetryFollowsTheWindowKind)
{
    const int index = GetParam();
    const auto* w = NaturalFftWindows()[static_cast<std::size_t>(index)].values;
    const auto kind = static_cast<FftWindow>(index);
    // These three mirror n onto 32767 - n, within 4 counts. The others repeat with period 32768
    // and mirror n onto 32768 - n exactly; n = 0 is left out because its partner would lie past
    // the end.
    const bool symmetric =
        kind == FftWindow::Cheby || kind == FftWindow::Taylor || kind == FftWindow::Gauss;
    for (std::size_t n = 1; n < 32768; ++n) {
        if (symmetric)
            ASSERT_NEAR(w[n], w[32767 - n], 4) << "n = " << n;
        else
            ASSERT_EQ(w[n], w[32768 - n]) << "n = " << n;
    }
}

// The end of Range is exclusive, giving 0 to 7. The names become part of the test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllEight, WindowValues, testing::Range(0, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(Checks[info.param].name);
                         });

TEST(FftWindowTables, FlattopMinimumIsMinus2312AtItsTwoMirrorPoints)
{
    const auto* w = NaturalFftWindows()[static_cast<std::size_t>(FftWindow::Flattop)].values;
    // min_element returns the first of equal minima, hence 7062 and not its mirror 25706.
    const auto minimum = std::min_element(w, w + 32768);
    EXPECT_EQ(*minimum, -2312);
    EXPECT_EQ(minimum - w, 7062);
    EXPECT_EQ(w[32768 - 7062], -2312);
}

TEST(FftWindowTables, InterleavedHannStartsWithTheFirstSampleOfEachBlock)
{
    const auto* w = InterleavedFftWindows()[static_cast<std::size_t>(FftWindow::Hann)].values;
    // Slot 1 is natural entry 2048, slot 16 entry 1, and slot 17 entry 2049.
    EXPECT_EQ(w[1], 1247);
    EXPECT_EQ(w[16], 0);
    EXPECT_EQ(w[17], 1248);
}

TEST(FftWindowTables, TaylorMeanIsOne)
{
    // Taken before quantizing, as rounding to integers would shift the mean.
    const auto shape = FftWindowFunctions::Shape(FftWindow::Taylor, 32768);
    double sum = 0;
    for (double v : shape)
        sum += v;
    EXPECT_NEAR(sum / 32768.0, 1.0, 1e-9);
}

TEST(FftWindowTables, ExactHalvesRoundTowardZero)
{
    // 0.5 * 32767 = 16383.5 drops to 16383, while 0.50001 gives 16383.83 and rounds to 16384.
    EXPECT_EQ(FftWindowFunctions::Quantize(0.5), 16383);
    EXPECT_EQ(FftWindowFunctions::Quantize(-0.5), -16383);
    EXPECT_EQ(FftWindowFunctions::Quantize(0.50001), 16384);
    EXPECT_EQ(FftWindowFunctions::Quantize(-0.50001), -16384);
}

TEST(FftWindowTables, IndexesOutside0To7HaveNoWindow)
{
    EXPECT_TRUE(IsFftWindowIndex(0));
    EXPECT_TRUE(IsFftWindowIndex(7));
    EXPECT_FALSE(IsFftWindowIndex(8));
    EXPECT_FALSE(IsFftWindowIndex(-1));
    EXPECT_EQ(FftWindowName(8), nullptr);
}

TEST(FftWindowTables, EachBuildGivesTheSameTables)
{
    const FftWindowTables fresh;
    for (std::size_t t = 0; t < 8; ++t) {
        EXPECT_TRUE(std::equal(fresh.Natural()[t].values, fresh.Natural()[t].values + 32768,
                               NaturalFftWindows()[t].values));
        // Differing addresses prove that the comparison above was between two builds and not a
        // table with itself.
        EXPECT_NE(fresh.Natural()[t].values, NaturalFftWindows()[t].values);
    }
}

} // namespace
