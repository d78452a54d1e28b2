// The interpreter binding: start-up, output lines, system words, targets and stream hooks.

#include "tests/common/EventPump.h"
#include "tests/console/ConsoleDoubles.h"

#include "support/TimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using ConsoleTest::ConsoleRig;
using ConsoleTest::FakeBoard;
using ConsoleTest::RecordingUi;
using Lines = std::vector<std::string>;

namespace {

// The output pin of a bare system, recorded.
struct PinRecorder
{
    explicit PinRecorder(Corvane::FiclSystem& system)
    {
        // Connects the recorder by its address, so it must stay in place while the system can
        // still send lines.
        system.Output().Connect(this, &PinRecorder::OnLine);
    }
    void OnLine(Corvane::ProcessStatusEvent& event) { lines.push_back(event.Text()); }
    Lines lines;
};

TEST(FiclSystem, StartPrintsSystemVersionDateAndTargetLinesThenUntrimmedPrompt)
{
    FakeBoard board;
    Corvane::FiclSystem system;
    PinRecorder out(system);
    system.SetTarget(&board);
    EXPECT_EQ(system.Start(), VM_QUIT);
    // Taken straight from the output pin, the prompt keeps its trailing space; the console tests
    // see it as "ok>".
    EXPECT_EQ(out.lines, (Lines{"System wordset loaded", "lumo forth 3.03", "Oct  8 2018",
                                "Fake-specific wordset loaded", "ok> "}));
    EXPECT_TRUE(system.Started());
    EXPECT_EQ(board.addWordsCalls, 1);
}

TEST(FiclSystem, StartedConsoleKeepsItsStartupTextUnevaluated)
{
    ConsoleRig rig;
    EXPECT_EQ(rig.io.Name(), "Fake");
    EXPECT_EQ(rig.io.StartupText(), "cr ?system cr ?Fake");
    rig.io.Execute("?Fake");
    // The word starts with cr, which ends the echo line, and finishes with cr, which leaves the
    // empty line before the prompt.
    EXPECT_EQ(rig.ui.Lines(), (Lines{"?Fake", "l@ ( index -- value )", "", "ok>"}));
}

TEST(FiclSystem, TextOutSendsCollectedTextOnceALineFeedArrives)
{
    struct Case
    {
        Lines texts;
        Lines sent;
    };
    // Text is held back until a piece containing a line feed arrives, then everything held goes
    // out as one line. So "5 " alone sends nothing, while "5 ", "6 " and a line feed give "5 6"
    // with the outer blanks trimmed.
    const Case cases[] = {
        {{"5 "}, {}},
        {{"5 ", "6 ", "\n"}, {"5 6"}},
        {{"  a\n  b \n"}, {"a\n  b"}}, // several line feeds: one line, trimmed at its ends only
        {{"\n"}, {""}},
        {{"x\ny"}, {"x\ny"}}, // text after the last line feed goes out with it
        {{"a\n", "b", "\n"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // A new system for each row, because text without a line feed stays pending and would lead
        // the next row's output.
        Corvane::FiclSystem system;
        PinRecorder out(system);
        for (const std::string& text : c.texts)
            system.TextOut(text);
        EXPECT_EQ(out.lines, c.sent) << c.texts.front();
    }
}

TEST(FiclSystem, SystemWords)
{
    struct Case
    {
        const char* command;
        const char* line;
    };
    // Worked values: bit 5 is 32, and a mask of 4 bits is 15. 6 is binary 110, so bit 1 gives the
    // flag -1 and bit 0 gives 0. 240 shifted right by 4 and cut to 4 bits is 15. @bit and @field
    // leave the data under their result, which is why the second dot prints 6 or 240.
    const Case cases[] = {
        {"5 >bit .", "5 >bit . 32"},
        {"4 >mask .", "4 >mask . 15"},
        {"6 1 @bit . .", "6 1 @bit . . -1 6"},
        {"6 0 @bit . .", "6 0 @bit . . 0 6"},
        {"240 4 4 @field . .", "240 4 4 @field . . 15 240"},
        {"0 ms", "0 ms"},
        {"ms", "ms Error: stack underflow"},
        // The hooks exist and do nothing until redefined.
        {"OnStreamPreconfig OnStreamSingleTimeAtStartConfig OnStreamConfigure depth .",
         "OnStreamPreconfig OnStreamSingleTimeAtStartConfig OnStreamConfigure depth . 0"},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        EXPECT_EQ(rig.Run(c.command).front(), c.line);
    }
}

TEST(FiclSystem, SystemHelpListsTheBitWords)
{
    ConsoleRig rig;
    EXPECT_EQ(rig.Run("?system"),
              (Lines{"?system", "---- System Definitions ----",
                     "@bit    ( data bit# -- data flag )        : extract bit flag from data",
                     "@field  ( data bit# size  -- data field ) : extract field from data",
                     "?system  : display this message", "", "ok>"}));
}

TEST(FiclSystem, MsWaitsByTheStopwatchAndNotForNonPositiveCounts)
{
    Corvane::ManualTimeSource clock;
    // Installed before the console is built and removed after it is gone, so the console runs on
    // the manual clock throughout.
    Corvane::ScopedTimeSource scoped(clock);
    ConsoleRig rig;
    for (const char* command : {"0 ms", "-5 ms"}) {
        // Compared with the amount slept so far, since the test asks only that these commands add
        // nothing to it.
        const auto slept = clock.SleptNs();
        rig.io.Execute(command);
        EXPECT_EQ(clock.SleptNs(), slept) << command;
    }
    const auto before = clock.Peek();
    rig.io.Execute("250 ms");
    // 250 ms are 250,000,000 ns. The wait may not end early, and the total slept may exceed it by
    // less than 2 ms.
    EXPECT_GE(clock.Peek() - before, 250'000'000);
    EXPECT_LT(clock.SleptNs(), 252'000'000);
}

TEST(FiclSystem, SetTargetNullKeepsTheTargetAndSetTargetAfterStartDefinesWordsAtOnce)
{
    ConsoleRig rig(false);
    // The register words come with a target; until one is set, l@ is an unknown word.
    EXPECT_EQ(rig.Run("1 l@"), (Lines{"1 l@ l@ not found", ""}));
    rig.io.System().SetTarget(&rig.board);
    EXPECT_EQ(rig.ui.Take(), (Lines{"Fake-specific wordset loaded"}));
    rig.io.System().SetTarget(nullptr);
    // A null target is ignored, so the words already defined still have a board to call.
    EXPECT_EQ(rig.io.System().Target(), &rig.board);
    rig.board.logic[1] = 77;
    EXPECT_EQ(rig.Run("1 l@ ."), (Lines{"1 l@ . 77", "ok>"}));
}

TEST(FiclSystem, SetTargetDuringAnOpenDefinitionWaitsForItsEnd)
{
    ConsoleRig rig(false);
    rig.Run(": seven 3");
    rig.io.System().SetTarget(&rig.board);
    // Loading the board's words now would evaluate definitions inside the open one, so the load is
    // put off.
    EXPECT_EQ(rig.board.addWordsCalls, 0);
    // The semicolon closes the definition, and the waiting words load before the prompt appears.
    EXPECT_EQ(rig.Run("4 + ;"), (Lines{"4 + ;", "Fake-specific wordset loaded", "ok>"}));
    EXPECT_EQ(rig.board.addWordsCalls, 1);
    rig.board.logic[2] = 5;
    // The definition survived on both sides of SetTarget: 3 + 4 is 7, and register 2 adds 5 to
    // make 12.
    EXPECT_EQ(rig.Run("seven 2 l@ + ."), (Lines{"seven 2 l@ + . 12", "ok>"}));
}

TEST(FiclSystem, EachHookRunsTheWordOfItsName)
{
    using Hook = void (Corvane::FiclSystem::*)();
    struct Case
    {
        const char* word;
        Hook hook;
    };
    const Case cases[] = {
        {"OnStreamPreconfig", &Corvane::FiclSystem::OnStreamPreconfig},
        {"OnStreamSingleTimeAtStartConfig", &Corvane::FiclSystem::OnStreamSingleTimeAtStartConfig},
        {"OnStreamConfigure", &Corvane::FiclSystem::OnStreamConfigure},
        {"OnBeforeStreamStart", &Corvane::FiclSystem::OnBeforeStreamStart},
        {"OnAfterStreamStart", &Corvane::FiclSystem::OnAfterStreamStart},
        {"OnBeforeStreamStop", &Corvane::FiclSystem::OnBeforeStreamStop},
        {"OnAfterStreamStop", &Corvane::FiclSystem::OnAfterStreamStop},
    };
    ConsoleRig rig;
    // All seven words are redefined before the first hook runs, so a hook bound to the wrong word
    // would print another name.
    for (const Case& c : cases)
        rig.Run(std::string(": ") + c.word + " .\" ran " + c.word + "\" cr ;");
    for (const Case& c : cases) {
        (rig.io.System().*c.hook)();
        // A hook prints neither an echo nor a prompt, so the word's own line is all there is.
        EXPECT_EQ(rig.ui.Take(), (Lines{std::string("ran ") + c.word}));
    }
}

TEST(FiclSystem, HookOutputWithoutLineFeedLeadsTheNextConsoleLine)
{
    ConsoleRig rig;
    rig.Run(": OnBeforeStreamStart 42 . ;");
    rig.io.System().OnBeforeStreamStart();
    EXPECT_TRUE(rig.ui.Lines().empty());
    // The hook's "42 " was held for want of a line feed; the next echo is appended to it, and the
    // whole goes out as one line.
    EXPECT_EQ(rig.Run("1 ."), (Lines{"42 1 . 1", "ok>"}));
}

TEST(FiclSystem, HookSharesTheConsoleStackAndRegisterWords)
{
    ConsoleRig rig;
    rig.Run(": OnStreamConfigure 7 3 l! ;");
    rig.Run(": OnAfterStreamStop 3 l@ ;");
    rig.io.System().OnStreamConfigure();
    rig.io.System().OnAfterStreamStop();
    EXPECT_EQ(rig.board.logic[3], 7);
    // The second hook left the 7 it read on the console's stack. The first dot prints it, after
    // which depth is 0.
    EXPECT_EQ(rig.Run(". depth ."), (Lines{". depth . 7 0", "ok>"}));
}

TEST(FiclSystem, HookDuringAnOpenDefinitionInterpretsAndLeavesTheDefinitionAlone)
{
    ConsoleRig rig;
    rig.Run(": OnBeforeStreamStart 42 . cr ;");
    rig.Run(": OnAfterStreamStop drop ;"); // fails: its stack is empty
    rig.Run("hex");
    // The 7 is pushed before the colon and stays on the console's stack; the 1 is compiled into
    // foo.
    EXPECT_EQ(rig.Run("7 : foo 1"), (Lines{"7 : foo 1"}));
    rig.io.System().OnBeforeStreamStart();
    EXPECT_EQ(rig.ui.Take(), (Lines{"2A"})); // in the console's number base
    rig.io.System().OnAfterStreamStop();
    // The drop fails although the console's stack holds the 7, so a hook run during an open
    // definition works on a separate stack.
    EXPECT_EQ(rig.ui.Take(), (Lines{"Error: stack underflow"}));
    EXPECT_EQ(rig.Run("2 ;"), (Lines{"2 ;", "ok>"}));
    // foo pushes 1 and 2, and with the 7 kept beneath them the sum is 10, printed as A because the
    // base is still hex. A hook that had touched the stack, the definition or the base would
    // change this.
    EXPECT_EQ(rig.Run("foo + + ."), (Lines{"foo + + . A", "ok>"}));
}

TEST(FiclSystem, HookInsideBracketsOfAnOpenDefinitionLeavesItAlone)
{
    ConsoleRig rig;
    rig.Run(": OnBeforeStreamStart drop ;");
    // The bracket switches to interpreting, so the 5 lies on the stack while foo is still open.
    // Looking at the interpreter's state alone would miss the open definition.
    rig.Run(": foo 1 [ 5");
    rig.io.System().OnBeforeStreamStart();
    EXPECT_EQ(rig.ui.Take(), (Lines{"Error: stack underflow"}));
    rig.Run("] literal ;");
    // The hook's drop did not take the 5, so literal compiles it into foo: 1 + 5 prints 6.
    EXPECT_EQ(rig.Run("foo + ."), (Lines{"foo + . 6", "ok>"}));
}

TEST(FiclSystem, HooksFromAnotherThreadInterleaveWholeLinesWithConsoleCommands)
{
    ConsoleRig rig;
    rig.Run(": OnBeforeStreamStart .\" hook\" cr ;");
    constexpr int kHooks = 300;
    constexpr int kCommands = 300;
    std::atomic<bool> go{false};
    std::thread stream([&] {
        // The thread spins until released, so that the hooks and the commands start at about the
        // same time and overlap.
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kHooks; ++i)
            rig.io.System().OnBeforeStreamStart();
    });
    go = true;
    for (int i = 0; i < kCommands; ++i)
        rig.io.Execute(std::to_string(i) + " .");
    stream.join();
    // Each hook gives one line and each command two, its echo with the result and the prompt: 300
    // + 2 * 300 = 900 lines.
    const auto complete = [&] { return rig.ui.Lines().size() == kHooks + 2 * kCommands; };
    // The end of the thread shows only that the hooks have run; the event loop is pumped until the
    // lines they sent have arrived as well.
    ASSERT_TRUE(TestSupport::PumpUntil(complete));
    int hooks = 0;
    int next = 0;
    for (const std::string& line : rig.ui.Lines()) {
        if (line == "hook") {
            ++hooks;
        } else if (line != "ok>") {
            // `next` advances on command lines alone, so this checks that they came in order and
            // that no hook text was mixed into them.
            const std::string n = std::to_string(next++);
            EXPECT_EQ(line, n + " . " + n);
        }
    }
    EXPECT_EQ(hooks, kHooks);
    EXPECT_EQ(next, kCommands);
}

TEST(FiclSystem, CallbacksFromForeignVmsDoNothing)
{
    Corvane::FiclVmExtension wrongTag;
    Corvane::FiclSystem system;
    PinRecorder out(system);
    wrongTag.owner = &system;
    // The owner is valid and only the tag is wrong, so the tag alone must make the lookup refuse
    // this extension.
    wrongTag.tag = 0xDEADBEEF;
    // Value-initialised, so pExtend is null: the case of a VM that carries no extension at all.
    FICL_VM foreign{};
    EXPECT_EQ(Corvane::FiclSystem::OwnerOf(nullptr), nullptr);
    EXPECT_EQ(Corvane::FiclSystem::OwnerOf(&foreign), nullptr);
    foreign.pExtend = &wrongTag;
    EXPECT_EQ(Corvane::FiclSystem::OwnerOf(&foreign), nullptr);
    EXPECT_EQ(Corvane::FiclSystem::TargetOf(&foreign), nullptr);
    char text[] = "stray\n";
    // The text ends in a line feed, so it would reach the recorder at once if the callback
    // accepted this VM.
    Corvane::FiclSystem::OnInterpreterText(&foreign, text, 1);
    EXPECT_TRUE(out.lines.empty());
}

} // namespace
