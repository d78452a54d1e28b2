#include "dsp/ChannelCollectionSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Lumo::FirstChannelOfEachBoard;
using Lumo::FrequencyScheduleStepper;
using testing::ElementsAre;
using testing::Optional;

TEST(FirstChannelOfEachBoard, FindsEveryDistinctBoardOnce)
{
    struct Case
    {
        std::vector<int> boards; // board index of each channel, in list order
        std::vector<std::size_t> firsts;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 0, 1, 1}, {0, 2}},
        {{1, 1, 2}, {0, 2}},    // no channel on board 0: boards 1 and 2 still found
        {{0, 2, 2}, {0, 1}},    // a gap in the indexes
        {{0, 1, 0, 1}, {0, 1}}, // out of board order
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstChannelOfEachBoard(c.boards, [](int b) { return b; }), c.firsts)
            << testing::PrintToString(c.boards);
}

TEST(FrequencyScheduleStepper, StepsEnabledChannelsAndWraps)
{
    FrequencyScheduleStepper s;
    s.SetLists({{70.0, 72.5}, {10.0}});
    const std::array<bool, 2> both = {true, true};
    EXPECT_THAT(s.Step(both), ElementsAre(Optional(70.0), Optional(10.0)));
    EXPECT_THAT(s.Step(both), ElementsAre(Optional(72.5), Optional(10.0)));
    EXPECT_THAT(s.Step(both), ElementsAre(Optional(70.0), Optional(10.0)));
    // A disabled channel keeps its position.
    const std::array<bool, 2> second = {false, true};
    EXPECT_THAT(s.Step(second), ElementsAre(std::nullopt, Optional(10.0)));
    EXPECT_THAT(s.Step(both), ElementsAre(Optional(72.5), Optional(10.0)));
    s.Restart(both);
    EXPECT_THAT(s.Step(both), ElementsAre(Optional(70.0), Optional(10.0)));
}

TEST(FrequencyScheduleStepper, SkipsChannelsWithoutAListAndNeedsNoRestart)
{
    FrequencyScheduleStepper s;
    const std::array<bool, 3> all = {true, true, true};
    EXPECT_TRUE(s.Step(all).empty()); // no lists: nothing to tune
    s.SetLists({{}, {5.0}});
    // Channel 0's list is empty, channel 2 has none; the first step needs no restart.
    EXPECT_THAT(s.Step(all), ElementsAre(std::nullopt, Optional(5.0), std::nullopt));
    // Fewer channels than lists.
    const std::array<bool, 1> one = {true};
    EXPECT_THAT(s.Step(one), ElementsAre(std::nullopt));
}

TEST(FramedStreamBytes, CountsHeaderAndTrailerOfEveryPacket)
{
    EXPECT_EQ(Lumo::FramedStreamBytes(1, 4104, 8192), 8208u);
    EXPECT_EQ(Lumo::FramedStreamBytes(3, 4104, 8192), 3u * 8208u);
    EXPECT_EQ(Lumo::FramedStreamBytes(1, 4104, 4096), 4104u);
    EXPECT_EQ(Lumo::FramedStreamBytes(1, 4104, 0), 0u);
    EXPECT_EQ(Lumo::FramedStreamBytes(0, 4104, 8192), 0u);
    EXPECT_EQ(Lumo::FramedStreamBytes(2, 8, 8192), 0u);
    // A frame near the 32-bit limit: its packet headers carry the count past it.
    EXPECT_EQ(Lumo::FramedStreamBytes(1, 16, 0xFFFFFFF8u), 0xFFFFFFF8ull + 8ull * 0x1FFFFFFFull);
}

} // namespace
