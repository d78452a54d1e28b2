#include "engine/FftFence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Corvane::FftFence;

// A spectrum (S) or peak record (P) of the core, beginning at `start` in the stream.
struct Packet
{
    std::uint64_t start;
    char kind;
};

// What a fence raised by a change and landed at word 1000 admits, packet by packet, of those that
// follow one another in the stream.
std::string Admitted(std::vector<Packet> packets, bool landed = true)
{
    FftFence fence;
    fence.Raise();
    if (landed)
        fence.Land(1000);
    std::string admitted;
    for (const Packet& p : packets)
        admitted += fence.Admits(p.start, p.kind == 'P') ? '+' : '-';
    return admitted;
}

TEST(FftFence, AdmitsTheSpectraWrittenAfterTheChangeReachedTheCore)
{
    struct Case
    {
        const char* name;
        std::vector<Packet> packets;
        bool landed;
        std::string admitted;
    };
    const Case cases[] = {
        {"written before the mark",
         {{10, 'S'}, {999, 'P'}, {1200, 'S'}, {1300, 'P'}},
         true,
         "--++"},
        // The board may have been writing it out as the change came.
        {"beginning at the mark", {{1000, 'S'}, {1100, 'P'}, {1200, 'S'}}, true, "--+"},
        // A peak record follows its spectrum: none is drawn before a spectrum is.
        {"a peak record first", {{1100, 'P'}, {1200, 'S'}, {1300, 'P'}}, true, "-++"},
        // The commit is held back: the core still computes its old set-up.
        {"before the commit", {{5000, 'S'}, {6000, 'P'}, {7000, 'S'}}, false, "---"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Admitted(c.packets, c.landed), c.admitted) << c.name;
}

// A second change after the first one's commit landed: nothing is of the present set-up until
// the second one's commit lands.
TEST(FftFence, ASecondChangeHoldsItsSpectraUntilItsOwnCommit)
{
    FftFence fence;
    fence.Raise();
    fence.Land(1000);
    fence.Raise();
    EXPECT_FALSE(fence.Admits(2000, false));
    fence.Land(3000);
    EXPECT_FALSE(fence.Admits(2500, false));
    EXPECT_TRUE(fence.Admits(3500, false));
}

} // namespace
