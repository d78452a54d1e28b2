/*
 * Feeds MakeTrace hand-made packets of 32-bit words and checks the decibel values, the point count
 * and the index of the peak.
 */
#include "plot/TraceReading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Plotwerk::kFloorDb;
using Plotwerk::MakeTrace;

// Equals 2^24, so the word 1 << 24 reads as 0 dB.
constexpr double kFullScale = 16777216.0;

TEST(TraceReading, PointsAfterTheHeaderInDbOfFullScale)
{
    // The two 99s are the header. Levels follow 20*log10(word / full scale): half gives -6.02 dB,
    // double +6.02, and 1 gives -144.49.
    const std::vector<std::uint32_t> words{99, 99, 0, 1 << 24, 1 << 23, 1 << 25, 1};
    const auto trace = MakeTrace(words, 2, kFullScale);
    ASSERT_EQ(trace.db.size(), 5u);
    EXPECT_EQ(trace.db[0], kFloorDb); // no signal at all
    EXPECT_FLOAT_EQ(trace.db[1], 0.0f);
    EXPECT_NEAR(trace.db[2], -6.0206, 1e-4);
    EXPECT_NEAR(trace.db[3], 6.0206, 1e-4);
    EXPECT_NEAR(trace.db[4], -144.4945, 1e-3);
    EXPECT_EQ(trace.peak, 3);
}

// A packet with nothing after its header, or more points than any spectrum, is no trace.
TEST(TraceReading, PacketsWithoutPointsOrWithTooManyGiveNone)
{
    struct Case
    {
        std::size_t words;
        std::size_t header;
        std::size_t points;
    };
    // A header longer than its packet (8 words, header 64) must give no points, and the limit
    // counts only words after the header.
    for (const Case& c : {Case{0, 0, 0}, Case{64, 64, 0}, Case{8, 64, 0}, Case{65, 64, 1},
                          Case{Plotwerk::kMaxPoints + 8, 8, Plotwerk::kMaxPoints},
                          Case{Plotwerk::kMaxPoints + 9, 8, 0}}) {
        const std::vector<std::uint32_t> words(c.words, 7);
        const auto trace = MakeTrace(words, c.header, kFullScale);
        EXPECT_EQ(trace.db.size(), c.points) << c.words << " " << c.header;
        // With equal words the first point is the peak; -1 marks an empty trace.
        EXPECT_EQ(trace.peak, c.points ? 0 : -1) << c.words << " " << c.header;
    }
}

} // namespace
