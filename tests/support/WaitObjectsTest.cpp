/*
 * Drives events, semaphores and the wait set that watches several of them, first through short
 * scripts on one thread and then with blocking waits across threads. A script is split into
 * tokens, and each token acts on objects built fresh for that case, so the order of tokens is the
 * test. The threaded tests do not wait for the other thread to block before they signal. They must
 * therefore hold whether the signal comes before or after the wait begins.
 */
#include "support/Event.h"
#include "support/MultipleObjects.h"
#include "support/Semaphore.h"
#include "support/SemaphoreWordQueue.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using Corvane::Event;
using Corvane::MultipleObjects;
using Corvane::Semaphore;

namespace {

// Splits at white space, and runs of blanks yield no empty token, so callers may read token[0]
// without a check. An empty script gives no tokens, and its case would pass without checking a
// thing.
std::vector<std::string> Tokens(const std::string& script)
{
    std::istringstream in(script);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    return tokens;
}

// Event scripts: S set, R reset, + a poll that passes, - a poll that fails, I set, i clear.
struct EventCase
{
    const char* name;
    // When true, a passing wait leaves the event set until Reset; when false, the first wait to
    // pass clears it.
    bool manualReset;
    bool initiallySet;
    const char* script;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventRules : public testing::TestWithParam<EventCase>
{
};

TEST_P(EventRules, FollowScript)
{
    const auto& c = GetParam();
    Event event(c.manualReset, c.initiallySet);
    int step = 0;
    for (const auto& token : Tokens(c.script)) {
        // The checks below are shared by the whole script, so a failure's own line does not tell
        // which token failed. The trace adds the step, counted from 0, and lasts for one pass of
        // the loop.
        SCOPED_TRACE("step " + std::to_string(step++) + " '" + token + "'");
        switch (token[0]) {
        case 'S':
            EXPECT_TRUE(event.Set());
            break;
        case 'R':
            EXPECT_TRUE(event.Reset());
            break;
        case '+':
            // A passing poll is also a state change: it clears an auto-reset event, so a second +
            // needs another S in between.
            EXPECT_TRUE(event.Wait(0));
            break;
        case '-':
            EXPECT_FALSE(event.Wait(0));
            break;
        case 'I':
            EXPECT_TRUE(event.IsSet());
            break;
        case 'i':
            EXPECT_FALSE(event.IsSet());
            break;
        default:
            FAIL() << "bad token";
        }
    }
}

// The lambda turns each case name into part of a test name, so names must be unique within the
// suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Event, EventRules,
    testing::Values(EventCase{"AutoClearUntilSet", false, false, "i - S I + i -"},
                    EventCase{"AutoInitiallySetPassesOnce", false, true, "I + i -"},
                    EventCase{"AutoSetTwiceCountsOnce", false, false, "S S + -"},
                    EventCase{"AutoTimedOutWaitLeavesItClear", false, false, "- i S R -"},
                    EventCase{"ManualPassesEveryWaitUntilReset", true, true, "+ + + I R i -"},
                    EventCase{"ManualSetLater", true, false, "- S + + I R -"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Event, SetWakesAWaiterOnAnotherThread)
{
    Event event(false, false);
    std::atomic<bool> passed{false};
    // A wait of -1 has no time limit. If Set runs first, the event stays set until this wait takes
    // it, so a late waiter does not hang.
    std::thread waiter([&] { passed = event.Wait(-1); });
    event.Set();
    waiter.join();
    EXPECT_TRUE(passed);
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    Event event(true, false);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    // One Set must serve all four threads. Those that start after it pass too, because no wait
    // clears a manual-reset event.
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] { passed += event.Wait(-1) ? 1 : 0; });
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(4, passed);
    EXPECT_TRUE(event.IsSet());
}

TEST(Event, TimedWaitWaitsItsTime)
{
    Event event(false, false);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30));
    // Only the lower bound is checked, as a busy machine may wake the thread much later. The
    // steady clock cannot be set back during the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
}

// Semaphore scripts: Rn release n, G signal without a count, Z reset, + a poll that passes,
// - a poll that fails, cn the count is n.
struct SemaphoreCase
{
    const char* name;
    std::uint32_t initial;
    std::uint32_t maximum;
    const char* script;
};

void PrintTo(const SemaphoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class SemaphoreRules : public testing::TestWithParam<SemaphoreCase>
{
};

TEST_P(SemaphoreRules, FollowScript)
{
    const auto& c = GetParam();
    Semaphore semaphore(c.initial, c.maximum);
    int step = 0;
    for (const auto& token : Tokens(c.script)) {
        SCOPED_TRACE("step " + std::to_string(step++) + " '" + token + "'");
        // A token without digits gives 0, so a bare R would be Release(0), which acts as a signal
        // and not as a release of one.
        const auto number = token.size() > 1 ? std::stoul(token.substr(1)) : 0;
        switch (token[0]) {
        case 'R':
            EXPECT_TRUE(semaphore.Release(static_cast<std::uint32_t>(number)));
            break;
        case 'G':
            EXPECT_TRUE(semaphore.Signal());
            break;
        case 'Z':
            EXPECT_TRUE(semaphore.Reset());
            break;
        case '+':
            EXPECT_TRUE(semaphore.Wait(0));
            break;
        case '-':
            EXPECT_FALSE(semaphore.Wait(0));
            break;
        case 'c':
            EXPECT_EQ(number, semaphore.Count());
            break;
        default:
            FAIL() << "bad token";
        }
    }
}

// Counts are capped, not refused: 2 + 5 with a maximum of 4 gives 4, and Release still returns
// true. In the huge release, 5 + 4294967295 would wrap to 4 in 32 bits, so the expected 4294967295
// shows that the cap is applied without overflow. A signal lets one wait pass while the count
// stays 0.
INSTANTIATE_TEST_SUITE_P(
    Semaphore, SemaphoreRules,
    testing::Values(SemaphoreCase{"InitialCappedAtMaximum", 3, 2, "c2 + + - c0"},
                    SemaphoreCase{"ReleaseCappedAtMaximum", 2, 4, "R5 c4"},
                    SemaphoreCase{"HugeReleaseDoesNotWrap", 5, 0xFFFFFFFFu,
                                  "R4294967295 c4294967295"},
                    SemaphoreCase{"CountsTakenOneByOne", 0, 10, "- R3 c3 + + + - c0"},
                    SemaphoreCase{"SignalPassesOnceWithoutACount", 0, 10, "G + c0 -"},
                    SemaphoreCase{"ReleaseZeroActsAsSignal", 0, 10, "R0 + c0 -"},
                    SemaphoreCase{"ResetDropsEveryCount", 2, 10, "R2 c4 Z c0 -"}),
    [](const auto& info) { return std::string(info.param.name); });

// Wait-set scripts. Members: A, B auto-reset events, M manual-reset event, S semaphore.
// +Xn add X with id n; X set X (release S by one; Sn by n); rX remove X; xX destroy X;
// =n a poll of the set returns n.
struct WaitSetCase
{
    const char* name;
    const char* script;
};

void PrintTo(const WaitSetCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitSetRules : public testing::TestWithParam<WaitSetCase>
{
};

TEST_P(WaitSetRules, FollowScript)
{
    // Declared before the wait set, so the set is destroyed first and the members still alive
    // outlast it.
    std::map<char, std::unique_ptr<Corvane::SyncObject>> members;
    members['A'] = std::make_unique<Event>(false, false);
    members['B'] = std::make_unique<Event>(false, false);
    members['M'] = std::make_unique<Event>(true, false);
    members['S'] = std::make_unique<Semaphore>(0, 100);
    // The casts rely on S being the only semaphore. A script may set only members that still
    // exist, since the pointer is null after x; the number is ignored for events.
    auto set = [&](char name, int n) {
        if (name == 'S')
            static_cast<Semaphore&>(*members[name]).Release(n);
        else
            static_cast<Event&>(*members[name]).Set();
    };

    MultipleObjects waits;
    int step = 0;
    for (const auto& token : Tokens(GetParam().script)) {
        SCOPED_TRACE("step " + std::to_string(step++) + " '" + token + "'");
        switch (token[0]) {
        case '+':
            EXPECT_TRUE(waits.Add(members[token[1]].get(), std::stoi(token.substr(2))));
            break;
        case 'r':
            waits.Remove(members[token[1]].get());
            break;
        case 'x':
            members[token[1]].reset();
            break;
        case '=':
            // The set returns the id of the signalled member, 0 on timeout and -1 when it is
            // unusable, so ids in scripts must be neither 0 nor -1.
            EXPECT_EQ(std::stoi(token.substr(1)), waits.Wait(0));
            break;
        default:
            set(token[0], token.size() > 1 ? std::stoi(token.substr(1)) : 1);
        }
    }
}

// The order of adding decides, not the order of setting: in "+A1 +B2 B A" B is set first, yet 1 is
// returned before 2. M stays set after "=7", but the next poll gives 0 until M is set again. Once
// a member is destroyed or removed, the set returns -1 even if another member is signalled.
INSTANTIATE_TEST_SUITE_P(
    MultipleObjects, WaitSetRules,
    testing::Values(WaitSetCase{"EmptySetIsUnusable", "=-1 =-1"},
                    WaitSetCase{"AllClearTimesOut", "+A1 +M2 +S3 =0"},
                    WaitSetCase{"EarlierMemberWinsThenTheOther", "+A1 +B2 B A =1 =2 =0"},
                    WaitSetCase{"AutoMemberIsConsumed", "+A1 A =1 =0 A =1"},
                    WaitSetCase{"ManualMemberReportedOncePerSet", "M +M7 =7 =0 M =7 =0"},
                    WaitSetCase{"ManualMemberSetAfterAdd", "+M7 +A1 M =7 =0"},
                    WaitSetCase{"SemaphoreCountsReportedOneByOne", "+S5 S3 =5 =5 =5 =0"},
                    WaitSetCase{"SemaphoreBeforeAddIsReported", "S2 +S5 =5 =5 =0"},
                    WaitSetCase{"DestroyedMemberMakesSetUnusable", "+A1 +B2 B xA =-1 B =-1"},
                    WaitSetCase{"RemovedMemberMakesSetUnusable", "+A1 +B2 rA B =-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultipleObjects, AddingNothingFails)
{
    MultipleObjects waits;
    EXPECT_FALSE(waits.Add(nullptr, 1));
    EXPECT_EQ(-1, waits.Wait(0));
}

TEST(MultipleObjects, MembersOutliveTheirSet)
{
    Event event(false, false);
    Semaphore semaphore(0, 10);
    {
        // The inner scope ends the set before its members, so the calls after it would reach a
        // dead object if a member still pointed to it.
        MultipleObjects waits;
        waits.Add(&event, 1);
        waits.Add(&semaphore, 2);
    }
    // No link to the destroyed set may be left behind.
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
}

TEST(MultipleObjects, RemovedMemberIsUnlinked)
{
    auto waits = std::make_unique<MultipleObjects>();
    Event event(false, false);
    Event other(false, false);
    waits->Add(&event, 1);
    waits->Add(&other, 2);
    // The set is destroyed right after this, while the event lives on. Remove must cut the link
    // from the event's side too, or the Set below would follow it into freed memory.
    waits->Remove(&event);
    waits.reset();
    EXPECT_TRUE(event.Set());
}

TEST(MultipleObjects, BlockedWaitReturnsTheMemberSetByAnotherThread)
{
    Event terminate(true, false);
    Event work(false, false);
    MultipleObjects waits;
    waits.Add(&terminate, 1000);
    waits.Add(&work, 1);
    // Starts at a value that is neither a member id nor one of the results 0 and -1, so an id that
    // was never stored shows up.
    std::atomic<int> id{-2};
    std::thread waiter([&] { id = waits.Wait(-1); });
    work.Set();
    waiter.join();
    EXPECT_EQ(1, id);
}

TEST(MultipleObjects, BlockedWaitEndsWhenAMemberIsDestroyed)
{
    auto doomed = std::make_unique<Event>(false, false);
    Event other(false, false);
    MultipleObjects waits;
    waits.Add(doomed.get(), 1);
    waits.Add(&other, 2);
    std::atomic<int> id{-2};
    std::thread waiter([&] { id = waits.Wait(-1); });
    // Destroying the member has to wake the blocked wait, or the join below would hang. If it
    // happens before the wait starts, the wait finds an unusable set and returns -1 as well.
    doomed.reset();
    waiter.join();
    EXPECT_EQ(-1, id);
}

TEST(MultipleObjects, EveryReleaseFromManyThreadsIsSeen)
{
    Event terminate(true, false);
    Semaphore words(0, 0xFFFFFFFFu);
    MultipleObjects waits;
    waits.Add(&terminate, 1000);
    waits.Add(&words, 1);
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    // Needs no atomic: only the consumer writes it, and it is read after the join.
    int seen = 0;
    std::thread consumer([&] {
        while (waits.Wait(-1) == 1)
            ++seen;
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i)
                words.Release(1);
        });
    for (auto& t : threads)
        t.join();
    // Terminate only once every count was taken; the terminate event is checked first.
    while (words.Count() != 0)
        std::this_thread::yield();
    // The consumer may have taken the last count without having added it to seen yet. It does so
    // before its next wait, which returns 1000 and ends the loop, so the join makes the total of 4
    // * 2000 = 8000 final.
    terminate.Set();
    consumer.join();
    EXPECT_EQ(producers * perProducer, seen);
}

TEST(MultipleObjects, FlushDropsSurplusCounts)
{
    Event event(false, false);
    MultipleObjects waits;
    waits.Add(&event, 1);
    // Signals the set itself with no member set, and below the event is set and reset again.
    // Neither may leave a wake-up behind after Flush, so the final poll must time out with 0.
    waits.Signal();
    waits.Signal();
    waits.Flush();
    event.Set();
    event.Reset();
    waits.Flush();
    EXPECT_EQ(0, waits.Wait(0));
}

TEST(SemaphoreWordQueue, CountFollowsTheWords)
{
    Corvane::SemaphoreWordQueue q;
    MultipleObjects waits;
    waits.Add(&q.words, 7);
    q.Push(0xA);
    q.Push(0xB);
    EXPECT_EQ(2u, q.words.Count());
    // Each passing wait takes one count and so entitles the caller to one word. The assertion
    // stops the test before TakeFront if no count was granted.
    ASSERT_EQ(7, waits.Wait(0));
    EXPECT_EQ(0xAu, q.TakeFront());
    ASSERT_EQ(7, waits.Wait(0));
    EXPECT_EQ(0xBu, q.TakeFront());
    EXPECT_EQ(0, waits.Wait(0));
    EXPECT_EQ(0u, q.words.Count());
}

} // namespace
