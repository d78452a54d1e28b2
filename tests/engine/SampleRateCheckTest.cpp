#include "engine/SampleRateCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Corvane::SampleRateCheck;

constexpr double Words = 1e6; // a second's sample words at the set rate
constexpr std::int64_t S = 1'000'000'000;

// What the host saw at a status tick.
struct Seen
{
    double seconds; // on the host's clock since the start
    double taken;   // seconds' worth of words at the set rate taken by then
    double waiting = 0.0;
    bool held = false;
};

// The tick at which the check finds a mismatch, 0 for none.
int FirstMismatch(SampleRateCheck& check, const std::vector<Seen>& ticks)
{
    check.Begin(Words, 0);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Seen& t = ticks[i];
        if (check.Tick(std::llround(t.seconds * S), static_cast<std::uint64_t>(t.taken * Words),
                       static_cast<std::uint64_t>(t.waiting * Words), t.held))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// A tick a second for `count` seconds, the board sending at `ratio` times the set rate from
// `from` on, each packet 10 ms after its first sample.
std::vector<Seen> Steady(double ratio, int count, double from = 0.0)
{
    std::vector<Seen> ticks;
    for (int t = 1; t <= count; ++t)
        ticks.push_back({double(t), std::max(0.0, ratio * (t - from - 0.01))});
    return ticks;
}

// A host that delays, holds or starves its data never makes a sound board's rate look another:
// the words taken by a tick never outrun the board, a hold starts the window again after the
// tick that follows it, words delivered but not yet taken and a packet on its way count at the
// window's end, and a tick that brought nothing judges nothing.
TEST(SampleRateCheck, ASoundBoardIsNeverSaidHoweverTheHostGoes)
{
    struct Case
    {
        const char* name;
        std::vector<Seen> ticks;
    };
    std::vector<Seen> heldAfterOne = {{1, 0.99}, {7, 0.99, 0, true}, {8, 7.99}};
    for (int t = 9; t <= 12; ++t)
        heldAfterOne.push_back({double(t), t - 0.01});
    const Case cases[] = {
        {"steady", Steady(1.0, 12)},
        {"held 6 s after its first second", heldAfterOne},
        {"held from its start, its first packets in 5 s late",
         {{5, 0, 0, true}, {6, 5.99}, {7, 6.99}, {8, 7.99}, {9, 8.99}}},
        // Its thread took none of what came in the last 0.9 s before the third tick.
        {"its thread 0.9 s behind at a tick", {{1, 0.99}, {2, 1.99}, {3, 2.1, 0.89}, {4, 3.99}}},
        {"released by a trigger 3 s after its start", Steady(1.0, 10, 3.0)},
        {"stopped sending after 2 s", {{1, 0.99}, {2, 1.99}, {3, 1.99}, {4, 1.99}, {5, 1.99}}},
        // Packets of 5 s: the ticks between them bring nothing.
        {"its packets 5 s apart",
         {{1, 0, 5}, {5.5, 5, 5}, {6, 5, 5}, {8, 5, 5}, {10.5, 10, 5}, {11, 10, 5}}},
        {"a tenth of a percent fast", Steady(1.001, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRateCheck check;
        EXPECT_EQ(FirstMismatch(check, c.ticks), 0);
        EXPECT_FALSE(check.Mismatch());
    }
}

// A board at another rate than set up is found within its first seconds by the host's clock:
// faster once the words taken outrun the set rate since the start, slower over a window of two
// seconds between ticks that brought data.
TEST(SampleRateCheck, ABoardAtAnotherRateIsFoundByTheHostsClock)
{
    struct Case
    {
        double ratio;
        int tick; // that finds it
    };
    const Case cases[] = {{2.0, 1}, {10.0, 1}, {0.5, 3}, {0.2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        SampleRateCheck check;
        EXPECT_EQ(FirstMismatch(check, Steady(c.ratio, 10)), c.tick);
        EXPECT_TRUE(check.Mismatch());
        EXPECT_FALSE(check.ByStamps());
        EXPECT_NEAR(check.Ratio(), c.ratio, c.ratio * 0.02);
    }
}

// The board's real-time stamps give the rate as its plan of dividers makes it; once they show
// the set rate the host's clock judges no more. Too short a span of stamps tells nothing.
TEST(SampleRateCheck, TheBoardsStampsGiveTheRateExactly)
{
    SampleRateCheck fast;
    fast.Begin(Words, 0);
    EXPECT_FALSE(fast.Stamped(781'250.0, SampleRateCheck::StampedSeconds / 2, 390'625.0));
    EXPECT_TRUE(fast.Stamped(781'249.3, SampleRateCheck::StampedSeconds, 390'625.0));
    EXPECT_TRUE(fast.ByStamps());
    EXPECT_EQ(fast.Ratio(), 2.0);

    SampleRateCheck sound;
    EXPECT_EQ(FirstMismatch(sound, {}), 0);
    EXPECT_FALSE(sound.Stamped(390'626.0, 1.0, 390'625.0));
    for (int t = 1; t <= 10; ++t)
        EXPECT_FALSE(sound.Tick(t * S, static_cast<std::uint64_t>(3.0 * t * Words), 0, false));
    EXPECT_FALSE(sound.Mismatch());
}

TEST(SampleRateCheck, SaysTheRateSeenBesideTheRateSet)
{
    struct Case
    {
        double timesPerSecond;
        double setHz;
        const char* text;
    };
    const Case cases[] = {
        {781'250.0, 390'625.0, "about 781 kHz, twice the 390.625 kHz its clock settings give"},
        {195'312.5, 390'625.0, "about 195 kHz, half of the 390.625 kHz its clock settings give"},
        {5e6, 25e6, "about 5 MHz, 1/5 of the 25 MHz its clock settings give"},
        {1'562'500.0, 156'250.0, "about 1.56 MHz, 10 times the 156.25 kHz its clock settings give"},
    };
    for (const Case& c : cases) {
        SampleRateCheck check;
        check.Begin(Words, 0);
        ASSERT_TRUE(check.Stamped(c.timesPerSecond, 1.0, c.setHz));
        EXPECT_EQ(check.Text(c.setHz), c.text);
    }
}

} // namespace
