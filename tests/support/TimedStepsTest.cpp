#include "support/TimedSteps.h"
#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace {

// Steps that write their names into `log`; a part whose shape depends on what ran before it.
TimedSteps Sequence(std::vector<std::string>& log, bool& skip)
{
    TimedSteps steps;
    steps.Wait(3); // before the first step
    steps.Add([&] { log.push_back("a"); }, 10);
    steps.AddSteps([&](TimedSteps& part) {
        if (skip)
            return;
        part.Add([&] { log.push_back("b1"); });
        part.Add([&] { log.push_back("b2"); }, 25);
    });
    steps.Add([&] {
        log.push_back("c");
        skip = true;
    });
    steps.Wait(5);
    steps.Wait(1);
    steps.AddSteps([&](TimedSteps& part) {
        if (!skip)
            part.Add([&] { log.push_back("never"); });
    });
    return steps;
}

} // namespace

// One step a call, each returning the wait after it; a part is built when reached, in place.
TEST(TimedSteps, RunsOneStepACallWithTheWaitAfterIt)
{
    std::vector<std::string> log;
    bool skip = false;
    TimedSteps steps = Sequence(log, skip);
    std::vector<int> waits;
    while (!steps.Done())
        waits.push_back(steps.RunNext());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_EQ(waits, (std::vector<int>{3, 10, 0, 25, 6, 0}));
}

// RunNow takes the same steps, sleeping each wait on the time source in force.
TEST(TimedSteps, RunNowSleepsEachWait)
{
    ManualTimeSource manual(0);
    ScopedTimeSource scope(manual);
    std::vector<std::string> log;
    bool skip = false;
    TimedSteps steps = Sequence(log, skip);
    steps.RunNow();
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_EQ(manual.SleptNs(), 44'000'000);
}

// A caller may hold back the last step: it is told so once the parts before it are built, also
// where a part builds nothing.
TEST(TimedSteps, TellsWhenTheLastStepIsNext)
{
    std::vector<std::string> log;
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty part" : "a part of one step");
        TimedSteps steps;
        steps.Add([&] { log.push_back("a"); });
        steps.AddSteps([&](TimedSteps& part) {
            if (!empty)
                part.Add([&] { log.push_back("b"); });
        });
        steps.Add([&] { log.push_back("last"); });
        std::vector<bool> lastNext;
        while (!steps.Done()) {
            lastNext.push_back(steps.LastStepNext());
            (void)steps.RunNext();
        }
        EXPECT_FALSE(steps.LastStepNext());
        EXPECT_EQ(lastNext, empty ? (std::vector<bool>{false, true})
                                  : (std::vector<bool>{false, false, true}));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "last", "a", "last"}));
}
