#include "engine/SampleRateCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Corvane::SampleRateCheck;

constexpr double Words = 390'625.0;    // a second's sample words at the set rate
constexpr std::uint64_t Packet = 4096; // sample words of a packet
constexpr double Never = std::numeric_limits<double>::infinity();

std::int64_t Ns(double seconds)
{
    return std::llround(seconds * 1e9);
}

// The host held (its process stopped) from `from` for `seconds`, of which its clock measured
// `measured` (all of it by default).
struct Hold
{
    double from;
    double seconds;
    double measured = -1.0;
};

// A run as the host sees it, in seconds of its clock from the run bit: a board at `ratio` times
// the set rate takes its first sample `lead` after the run bit, or once its trigger releases it,
// and sends a packet as its last sample is taken, until `silentFrom`. The host takes each packet
// as it comes, but none while it is held (the packets of a hold come at its end) nor while its
// thread lags (`lagFrom` to `lagTo`: they come in and wait); it judges once a second, a tick due
// in a hold at its end, and at `end`. Room held back: from `heldBackFrom` on the host counts all
// its time as held.
struct Scenario
{
    double ratio = 1.0;
    double end = 10.0;
    std::vector<Hold> holds{};
    double lead = 0.002;
    double releasedAt = 0.0; // the board waits for a trigger until then
    double silentFrom = Never;
    double lagFrom = Never;
    double lagTo = Never;
    double heldBackFrom = Never;
};

struct Verdict
{
    int judgement = 0; // the judgement that found a mismatch (1 on), 0 none
    double at = 0.0;   // when
    double ratio = 1.0;
};

Verdict Judge(const Scenario& run)
{
    const auto heldAt = [&](double t) {
        double held = 0.0;
        for (const Hold& h : run.holds) {
            const double share = h.measured < 0.0 ? 1.0 : h.measured / h.seconds;
            held += std::clamp(t - h.from, 0.0, h.seconds) * share;
        }
        if (t > run.heldBackFrom)
            held += t - run.heldBackFrom;
        return held;
    };
    // The host's time something due at `t` happens: a hold delays it to its end.
    const auto after = [&](double t) {
        for (const Hold& h : run.holds)
            if (t >= h.from && t < h.from + h.seconds)
                t = h.from + h.seconds;
        return t;
    };
    struct Event
    {
        double at;
        bool judge;
        std::uint64_t words = 0;   // a packet taken: the words by then
        std::uint64_t waiting = 0; // a judgement: words come and not yet taken
    };
    std::vector<Event> events;
    const double period = Packet / (Words * run.ratio);
    const double first = std::max(run.lead, run.releasedAt);
    std::vector<double> arrivals;
    for (double s = first + period; s < std::min(run.end, run.silentFrom); s += period)
        arrivals.push_back(after(s));
    const auto taken = [&](double arrived) {
        return arrived >= run.lagFrom && arrived < run.lagTo ? after(run.lagTo) : arrived;
    };
    for (std::size_t k = 0; k < arrivals.size(); ++k)
        if (taken(arrivals[k]) <= run.end)
            events.push_back({taken(arrivals[k]) + k * 1e-9, false, (k + 1) * Packet});
    for (double t = 1.0; t < run.end; t += 1.0)
        events.push_back({after(t), true});
    events.push_back({run.end, true});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    SampleRateCheck check;
    check.Begin(Words, 0);
    int judgement = 0;
    for (const Event& e : events) {
        if (!e.judge) {
            check.Arrived(Ns(e.at), e.words, Ns(heldAt(e.at)));
            continue;
        }
        ++judgement;
        SampleRateCheck::Host host;
        host.nowNs = Ns(e.at);
        for (std::size_t k = 0; k < arrivals.size(); ++k)
            host.waiting +=
                arrivals[k] <= e.at && taken(arrivals[k]) + k * 1e-9 > e.at ? Packet : 0;
        host.packetWords = Packet;
        host.heldNs = Ns(heldAt(e.at));
        host.waits = e.at < run.releasedAt;
        if (check.Judge(host))
            return {judgement, e.at, check.Ratio()};
    }
    return {};
}

// A host that holds, starves or delays its data, a board that waits for its trigger or stops
// sending: none makes a sound board's rate look another. The words come by a packet's arrival
// never outrun the board, a hold or room held back goes off the slow window, words come and not
// yet taken count at its end, and a silence judges nothing.
TEST(SampleRateCheck, ASoundBoardIsNeverSaidHoweverTheHostGoes)
{
    struct Case
    {
        const char* name;
        Scenario run;
    };
    const Case cases[] = {
        {"steady", {}},
        {"held 6 s after its first second", {.holds = {{1.0, 6.0}}}},
        {"held 2 s at its start", {.end = 3.0, .holds = {{0.001, 2.0}}}},
        {"held 3 s just before its end", {.end = 4.5, .holds = {{1.4, 3.0}}}},
        {"held 4 s, measured to within a slice", {.end = 6.0, .holds = {{0.6, 4.0, 3.98}}}},
        {"held twice", {.end = 8.0, .holds = {{0.3, 2.0}, {4.1, 2.5}}}},
        {"its thread 0.9 s behind at a tick", {.lagFrom = 2.1, .lagTo = 3.0}},
        {"released by a trigger 3 s after its start", {.releasedAt = 3.0}},
        {"stopped sending after 2 s", {.silentFrom = 2.0}},
        {"throttled by a slow writer", {.ratio = 0.3, .heldBackFrom = 0.05}},
        {"a tenth of a percent fast", {.ratio = 1.001}},
        {"its first sample 50 ms after the run bit", {.end = 0.3, .lead = 0.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = Judge(c.run);
        EXPECT_EQ(verdict.judgement, 0) << "at " << verdict.at << " s: " << verdict.ratio;
    }
}

// A board at another rate than set up is found by the host's clock: a faster one by the first
// judgement after it outran the set rate since the run bit, however short its run; a slower one
// once a window of half a second of the host's time, its holds left out, shows it. What a hold
// left queued comes after it: the window that shows it starts once a tick has passed without one.
TEST(SampleRateCheck, ABoardAtAnotherRateIsFoundByTheHostsClock)
{
    struct Case
    {
        const char* name;
        Scenario run;
        double at; // the judgement that finds it
        double least, most;
    };
    const Case cases[] = {
        {"twice, in 0.05 s", {.ratio = 2.0, .end = 0.05}, 0.05, 1.5, 2.0},
        {"10 times, in 0.2 s", {.ratio = 10.0, .end = 0.2}, 0.2, 8.0, 10.0},
        {"10 times", {.ratio = 10.0}, 1.0, 9.5, 10.0},
        {"half", {.ratio = 0.5}, 1.0, 0.5, 0.6},
        {"half, in 0.6 s", {.ratio = 0.5, .end = 0.6}, 0.6, 0.5, 0.62},
        {"1/5", {.ratio = 0.2}, 1.0, 0.2, 0.25},
        // The window from the last packet before the first tick after the hold's.
        {"half, held 2 s", {.ratio = 0.5, .holds = {{0.3, 2.0}}}, 4.0, 0.5, 0.6},
        {"half, released by a trigger after 3 s", {.ratio = 0.5, .releasedAt = 3.0}, 4.0, 0.5, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = Judge(c.run);
        EXPECT_NE(verdict.judgement, 0);
        EXPECT_NEAR(verdict.at, c.at, 1e-6);
        EXPECT_TRUE(verdict.ratio >= c.least && verdict.ratio <= c.most) << verdict.ratio;
    }
    // Too short a window to tell a slower board from a host that delays it.
    EXPECT_EQ(Judge({.ratio = 0.5, .end = 0.4}).judgement, 0);
}

// The board's real-time stamps give the rate as they show it, over any span of two packets;
// once they show the set rate the host's clock judges no more. At the run's end their figure
// over the whole run replaces the first.
TEST(SampleRateCheck, TheBoardsStampsGiveTheRateAsTheyShowIt)
{
    SampleRateCheck fast;
    fast.Begin(Words, 0);
    EXPECT_FALSE(fast.Stamped(781'250.0, 0.0, 390'625.0));
    EXPECT_TRUE(fast.Stamped(781'249.3, 0.0105, 390'625.0));
    EXPECT_TRUE(fast.ByStamps());
    EXPECT_DOUBLE_EQ(fast.Ratio(), 781'249.3 / 390'625.0);
    fast.Restamped(355'113.6, 390'625.0);
    EXPECT_DOUBLE_EQ(fast.Ratio(), 355'113.6 / 390'625.0);

    SampleRateCheck sound;
    sound.Begin(Words, 0);
    EXPECT_FALSE(sound.Stamped(390'626.0, 0.0105, 390'625.0));
    for (int t = 1; t <= 10; ++t) {
        sound.Arrived(Ns(t), static_cast<std::uint64_t>(3.0 * t * Words), 0);
        EXPECT_FALSE(sound.Judge({.nowNs = Ns(t), .packetWords = Packet}));
    }
    EXPECT_FALSE(sound.Mismatch());
    // A host mismatch is no stamps' figure.
    SampleRateCheck byHost;
    byHost.Begin(Words, 0);
    byHost.Arrived(Ns(0.1), 20 * Packet, 0);
    ASSERT_TRUE(byHost.Judge({.nowNs = Ns(0.1), .packetWords = Packet}));
    byHost.Restamped(390'625.0, 390'625.0);
    EXPECT_GT(byHost.Ratio(), SampleRateCheck::Tolerance);
}

TEST(SampleRateCheck, SaysTheRateSeenBesideTheRateSetInPlainFigures)
{
    struct Case
    {
        double timesPerSecond;
        double setHz;
        const char* text;
    };
    const Case cases[] = {
        {781'250.0, 390'625.0, "at about 781 kHz, twice the 390.625 kHz its clock settings give"},
        {195'312.5, 390'625.0, "at about 195 kHz, half of the 390.625 kHz its clock settings give"},
        {5e6, 25e6, "at about 5 MHz, 1/5 of the 25 MHz its clock settings give"},
        {1'562'500.0, 156'250.0,
         "at about 1.56 MHz, 10 times the 156.25 kHz its clock settings give"},
        {402'343.75, 390'625.0,
         "at about 402 kHz, 1.03 times the 390.625 kHz its clock settings give"},
        {488'281.25, 390'625.0,
         "at about 488 kHz, 1.25 times the 390.625 kHz its clock settings give"},
        {355'113.636, 390'625.0,
         "at about 355 kHz, 0.909 times the 390.625 kHz its clock settings give"},
        {260'416.667, 286'458.333333,
         "at about 260 kHz, 0.909 times the 286.458 kHz its clock settings give"},
        {48'828.125, 24'414.0625,
         "at about 48.8 kHz, twice the 24.4140625 kHz its clock settings give"},
    };
    for (const Case& c : cases) {
        SampleRateCheck check;
        check.Begin(Words, 0);
        ASSERT_TRUE(check.Stamped(c.timesPerSecond, 1.0, c.setHz));
        EXPECT_EQ(check.Text(c.setHz), c.text);
    }
    // By the host's clock, the bound it proved.
    SampleRateCheck faster;
    faster.Begin(Words, 0);
    faster.Arrived(Ns(0.1), 20 * Packet, 0);
    ASSERT_TRUE(faster.Judge({.nowNs = Ns(0.1), .packetWords = Packet}));
    EXPECT_EQ(faster.Text(Words), "faster than 778 kHz, over 1.99 times the 390.625 kHz its "
                                  "clock settings give")
        << faster.Ratio();
}

} // namespace
