#include "engine/StartPulseCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Corvane::StartPulseCheck;

// The readings a run's bounds leave, in ms of the host's clock ahead of the pulses plus a second
// for each second the stamps are early: the host's times before and after a load made at its
// mid-second (-500 and +500 but for a late or held arming), and the lags of its packets.
TEST(StartPulseCheck, ReadingsFollowFromTheHostsRecordAndTheLeastLag)
{
    struct Case
    {
        const char* name;
        double atLeastMs;
        double belowMs;
        std::vector<double> lagsMs;
        std::int64_t fewest, most; // likely
        std::optional<std::int64_t> proven;
        bool nearHalfSecond;
    };
    const Case cases[] = {
        {"on the pulses", -500, 500, {40, 3, 9}, 0, 0, 0, false},
        // Beyond what the load allows: the packets came late, however late.
        {"packets 1.5 s late", -500, 500, {1478, 1490}, 0, 0, 0, false},
        {"packets 2.5 s late, the load 3 ms long", -500, 503, {2478}, 0, 0, std::nullopt, false},
        {"the host's clock 480 ms behind", -500, 500, {-480}, -1, 0, 0, true},
        {"the host's clock 480 ms ahead", -500, 500, {480}, 0, 1, 0, true},
        {"480 ms behind, armed 75 ms late", -425, 575, {520}, 0, 1, std::nullopt, true},
        {"300 ms behind, armed 75 ms late", -425, 575, {-300}, 0, 0, 0, false},
        {"loaded after the pulse", 700, 1700, {1003}, 1, 1, 1, false},
        {"loaded after the pulse, its packets 0.6 s late",
         700,
         1700,
         {1600},
         1,
         2,
         std::nullopt,
         false},
        // Proven, the least lag near half a second off it all the same.
        {"loaded after the pulse, its packets 0.5 s late", 700, 1700, {1495}, 1, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPulseCheck check;
        check.AtLeast(c.atLeastMs);
        check.Below(c.belowMs);
        for (const double lag : c.lagsMs)
            check.Came(lag, 0.0);
        const auto readings = check.Judge();
        ASSERT_TRUE(readings);
        EXPECT_EQ(readings->fewest, c.fewest);
        EXPECT_EQ(readings->most, c.most);
        EXPECT_EQ(readings->Proven(), c.proven);
        EXPECT_EQ(readings->Right(), c.fewest == 0 && c.most == 0);
        EXPECT_EQ(readings->NearHalfSecond(), c.nearHalfSecond);
    }
}

// Nothing is judged before a packet came or the load bounded c, nor from bounds that contradict
// each other.
TEST(StartPulseCheck, NoReadingsWithoutBothBoundsOrFromContradictingOnes)
{
    StartPulseCheck check;
    check.AtLeast(-500);
    check.Below(500);
    EXPECT_FALSE(check.Judge());
    StartPulseCheck unloaded;
    unloaded.Came(3, 0.0);
    EXPECT_FALSE(unloaded.Judge());
    check.Came(-600, 0.0);
    EXPECT_FALSE(check.Judge());
}

// The least lag settles once it has fallen by no more than SettleMs for SettleSeconds of the
// board's time.
TEST(StartPulseCheck, TheLeastLagSettlesOnceItStopsFalling)
{
    StartPulseCheck check;
    EXPECT_FALSE(check.Settled(5.0));
    check.Came(1000, 10.0);
    check.Came(995, 10.5);
    EXPECT_FALSE(check.Settled(10.5));
    EXPECT_TRUE(check.Settled(11.0));
    check.Came(980, 11.2);
    EXPECT_FALSE(check.Settled(12.1));
    EXPECT_TRUE(check.Settled(12.25));
}

} // namespace
