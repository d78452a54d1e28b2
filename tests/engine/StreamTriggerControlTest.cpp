/*
 * Drives a trigger control through its public fields and calls and checks which of its four events
 * it raises, and in what order. A recorder bound to those events turns each one into a short text.
 * Taking the list also empties it, so an expectation covers only what happened since the last
 * take. The cases go from delayed runs, released by ticks, to immediate starts, byte counts, and
 * software and manual triggers, ending with a control that has no handlers at all.
 */
#include "engine/StreamTriggerControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Corvane::ManualTriggerEvent;
using Corvane::StreamTriggerControl;

// Records what the board would be told, in order.
class BoardCalls
{
public:
    // The events keep this object's address, so the recorder must stay where it is, uncopied and
    // unmoved, while the control can still raise them.
    explicit BoardCalls(StreamTriggerControl& control)
    {
        control.OnTrigger.Connect(this, &BoardCalls::Trigger);
        control.OnTriggerDisable.Connect(this, &BoardCalls::Disable);
        control.OnTriggerEnable.Connect(this, &BoardCalls::Enable);
        control.OnManualTrigger.Connect(this, &BoardCalls::Manual);
    }
    void Trigger(Tether::NotifyEvent&) { calls.push_back("trigger"); }
    void Disable(Tether::NotifyEvent&) { calls.push_back("disable"); }
    void Enable(Tether::NotifyEvent&) { calls.push_back("enable"); }
    void Manual(ManualTriggerEvent& e) { calls.push_back("manual " + std::to_string(e.Value)); }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// The provider's stream run: Delayed set, reload from "TriggerDelay", Disarm then Start.
void StartRun(StreamTriggerControl& control, int delay, bool alternate)
{
    // The delay settings are in place before Disarm and Start, so the run starts with this run's
    // values and not the last one's.
    control.Delayed = true;
    control.TickReload = delay;
    control.Alternate = alternate;
    control.Disarm();
    control.Start();
}

// With a delay of 2, tick 1 gives nothing, tick 2 gives "trigger" and ticks 3 to 6 give nothing
// again. Delays 0 and 1 both release on tick 1, and -1 never does.
TEST(StreamTriggerControl, DelayedReleaseOnTheNthTickOncePerRun)
{
    struct Case
    {
        int delay;
        bool alternate;
        int releaseTick; // 1-based; 0: never
        const char* release;
    };
    for (const Case c :
         {Case{2, false, 2, "trigger"}, Case{0, false, 1, "trigger"}, Case{1, false, 1, "trigger"},
          Case{3, true, 3, "enable"}, Case{-1, false, 0, ""}}) {
        StreamTriggerControl control;
        BoardCalls board(control);
        StartRun(control, c.delay, c.alternate);
        // Disarm and Start together tell the board one disable; the release itself must wait for a
        // tick.
        EXPECT_EQ(board.Take(), Calls{"disable"}) << c.delay;
        for (int tick = 1; tick <= 6; ++tick) {
            control.Tick();
            // Ticks count from 1, so a releaseTick of 0 matches none and an empty list is expected
            // throughout.
            const Calls expected = tick == c.releaseTick ? Calls{c.release} : Calls{};
            EXPECT_EQ(board.Take(), expected) << "delay " << c.delay << " tick " << tick;
        }
        control.TriggerOff();
        EXPECT_EQ(board.Take(), Calls{"disable"});
    }
}

TEST(StreamTriggerControl, NextStartRearms)
{
    StreamTriggerControl control;
    BoardCalls board(control);
    // The list is not taken between the runs, so the four calls also show that the second run
    // disarms before it releases again.
    StartRun(control, 1, false);
    control.Tick();
    StartRun(control, 1, false);
    control.Tick();
    EXPECT_EQ(board.Take(), (Calls{"disable", "trigger", "disable", "trigger"}));
}

TEST(StreamTriggerControl, StoppedReleasesNothing)
{
    StreamTriggerControl control;
    BoardCalls board(control);
    // Without this flag the undelayed Start would release at once.
    control.Stopped = true;
    control.Start();
    control.Delayed = true;
    control.TickReload = 0;
    control.ResetCounters();
    control.Tick();
    EXPECT_TRUE(board.Take().empty());
}

TEST(StreamTriggerControl, UndelayedStartReleasesAtOnce)
{
    StreamTriggerControl control;
    BoardCalls board(control);
    control.Start();
    control.Alternate = true;
    control.Start();
    EXPECT_EQ(board.Take(), (Calls{"trigger", "enable"}));
}

TEST(StreamTriggerControl, ByteTriggerReleasesPerThresholdExceptInAlternateMode)
{
    StreamTriggerControl control;
    BoardCalls board(control);
    // If these bytes were counted, the 600 below would already be past the threshold of 1000.
    control.AddBytes(5000); // byte trigger off
    control.ByteTrigger = true;
    control.ByteThreshold = 1000;
    control.AddBytes(600);
    EXPECT_TRUE(board.Take().empty());
    // 600 + 600 = 1200 gives one release, and the count goes back to 0: the 200 over the threshold
    // are not carried on.
    control.AddBytes(600);
    EXPECT_EQ(board.Take(), Calls{"trigger"});
    EXPECT_EQ(control.ByteCount, 0u);
    // 999 + 1 reaches exactly 1000, which is enough.
    control.AddBytes(999);
    control.AddBytes(1);
    EXPECT_EQ(board.Take(), Calls{"trigger"});
    control.Alternate = true;
    // Alternate mode raises nothing here, yet the count still returns to 0.
    control.AddBytes(2000);
    EXPECT_TRUE(board.Take().empty());
    EXPECT_EQ(control.ByteCount, 0u);
}

TEST(StreamTriggerControl, SoftwareAndManualTriggers)
{
    StreamTriggerControl control;
    BoardCalls board(control);
    control.SoftwareTrigger(true); // normal mode: nothing
    control.ManualTrigger(7);
    EXPECT_EQ(board.Take(), Calls{"manual 7"});
    control.Alternate = true;
    // In alternate mode the value picks the call: 256 & 0xFF is 0 and disables, 1 enables.
    // FireManualTrigger still sends its value as a manual event.
    control.ManualTrigger(256); // low byte 0
    control.ManualTrigger(1);
    control.SoftwareTrigger(false);
    control.FireManualTrigger(3);
    EXPECT_EQ(board.Take(), (Calls{"disable", "enable", "disable", "manual 3"}));
}

TEST(StreamTriggerControl, UnboundPinsAreQuiet)
{
    StreamTriggerControl control;
    control.Start();
    control.ManualTrigger(1);
    control.TriggerOff();
    EXPECT_FALSE(control.Fired);
}

} // namespace
