// The console object: command lines, echo and prompt, peeks and pokes, keys and scripts.

#include "tests/common/ScratchFolder.h"
#include "tests/console/ConsoleDoubles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using ConsoleTest::ConsoleRig;
using ConsoleTest::RecordingUi;
using Lines = std::vector<std::string>;

namespace {

TEST(FiclIo, CommandGivesItsEchoWithOutputThenThePrompt)
{
    struct Case
    {
        const char* command;
        Lines lines;
    };
    // The second line tells how the command ended: the prompt after success, an empty line after
    // an error. After quit, or while a definition is open, there is no second line. A command that
    // ends its own line, as cr does, leaves an empty one before the prompt.
    const Case cases[] = {
        {"", {"", "ok>"}},
        {"1 drop", {"1 drop", "ok>"}},
        {"5 .", {"5 . 5", "ok>"}},
        {"cr", {"cr", "", "ok>"}},
        {"nosuchword", {"nosuchword nosuchword not found", ""}},
        {"quit", {"quit"}},
        {": half 2 /", {": half 2 /"}},
    };
    for (const Case& c : cases) {
        // A fresh console for each row, since the last one leaves a definition open that would
        // swallow the next command.
        ConsoleRig rig;
        rig.ui.commandLine = "typed";
        EXPECT_EQ(rig.Run(c.command), c.lines) << c.command;
        // Execute() clears the command line once, even though the command was passed in and not
        // typed there.
        EXPECT_EQ(rig.ui.clears, 1) << c.command;
        EXPECT_EQ(rig.ui.commandLine, "");
    }
}

TEST(FiclIo, OpenDefinitionPromptsOnlyOnceItIsClosed)
{
    ConsoleRig rig;
    EXPECT_EQ(rig.Run(": half"), (Lines{": half"}));
    EXPECT_EQ(rig.Run("2 /"), (Lines{"2 /"}));
    EXPECT_EQ(rig.Run(";"), (Lines{";", "ok>"}));
    // Shows that the three lines made one word: 10 divided by 2 prints 5.
    EXPECT_EQ(rig.Run("10 half ."), (Lines{"10 half . 5", "ok>"}));
}

TEST(FiclIo, EvaluateCommandGivesOneLineWithoutPrompt)
{
    ConsoleRig rig;
    rig.io.EvaluateCommand("5 .");
    EXPECT_EQ(rig.ui.Take(), (Lines{"5 . 5"}));
    EXPECT_EQ(rig.ui.clears, 1);
}

TEST(FiclIo, PeeksAndPokesComposeTheirCommandLines)
{
    struct Case
    {
        const char* name;
        void (*run)(FiclIo&);
        const char* line;
        const char* call;
    };
    // Pokes put the value first, as the words expect it deepest on the stack. The device pair is
    // typed address then device, while the board's call names the device first: "4 2 d@" arrives
    // as DeviceRead(2,4). The peeks print in hex, so 42 shows as 2A, and -1 fills a 64-bit cell
    // with sixteen F digits.
    const Case cases[] = {
        {"LogicPeek", [](FiclIo& io) { io.LogicPeek("4"); }, "4 l@ x. 2A", "LogicRead(4)"},
        {"PciPeek", [](FiclIo& io) { io.PciPeek("5"); }, "5 p@ x. FFFFFFFFFFFFFFFF", "PciRead(5)"},
        {"DevicePeek", [](FiclIo& io) { io.DevicePeek("4", "2"); }, "4 2 d@ x. 3",
         "DeviceRead(2,4)"},
        {"LogicPoke", [](FiclIo& io) { io.LogicPoke("4", "7"); }, "7 4 l!", "LogicWrite(4,7)"},
        {"PciPoke", [](FiclIo& io) { io.PciPoke("5", "8"); }, "8 5 p!", "PciWrite(5,8)"},
        {"DevicePoke", [](FiclIo& io) { io.DevicePoke("4", "1", "7"); }, "7 4 1 d!",
         "DeviceWrite(1,4,7)"},
        // Fields go unchecked: an empty address leaves the word without its operand.
        {"LogicPeek empty", [](FiclIo& io) { io.LogicPeek(""); }, "l@ x. Error: stack underflow",
         nullptr},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        rig.board.logic[4] = 42;
        rig.board.pci[5] = -1;
        rig.board.devices[2][4] = 3;
        rig.ui.commandLine = "typed";
        c.run(rig.io);
        const Lines lines = rig.ui.Take();
        ASSERT_FALSE(lines.empty()) << c.name;
        // Only the first line is compared; it holds the composed command and its output, whatever
        // line follows.
        EXPECT_EQ(lines.front(), c.line) << c.name;
        EXPECT_EQ(rig.board.calls, c.call ? Lines{c.call} : Lines{}) << c.name;
        EXPECT_EQ(rig.ui.commandLine, "") << c.name;
    }
}

TEST(FiclIo, PeeksReadNumbersInTheCurrentBase)
{
    ConsoleRig rig;
    rig.Run("hex");
    rig.io.LogicPoke("10", "FF");
    // In hex the fields 10 and FF mean 16 and 255; the fields are pasted into the command as text
    // and read by the interpreter.
    EXPECT_EQ(rig.board.calls, (Lines{"LogicWrite(16,255)"}));
}

TEST(FiclIo, ReturnKeyRunsTheCommandLineAndOtherKeysDoNothing)
{
    ConsoleRig rig;
    rig.ui.commandLine = "6 .";
    // Neither a letter nor an empty key may run or clear what is typed; only the carriage return
    // does.
    rig.io.OnConsoleKey("a");
    rig.io.OnConsoleKey("");
    EXPECT_TRUE(rig.ui.Lines().empty());
    EXPECT_EQ(rig.ui.commandLine, "6 .");
    rig.io.OnConsoleKey("\r");
    EXPECT_EQ(rig.ui.Take(), (Lines{"6 . 6", "ok>"}));
    EXPECT_EQ(rig.ui.commandLine, "");
    rig.io.OnConsoleKey("\r"); // an empty command line
    EXPECT_EQ(rig.ui.Take(), (Lines{"", "ok>"}));
}

TEST(FiclIo, ConsoleWithoutUserInterfaceDropsItsOutput)
{
    ConsoleTest::FakeBoard board;
    // With a null interface there is no command line to read or clear either, so the calls below
    // also show that these paths cope without one.
    FiclIo io(nullptr);
    io.System().SetTarget(&board);
    EXPECT_EQ(io.Start(), VM_QUIT);
    EXPECT_EQ(io.Name(), "");
    io.ExecuteConsoleLine();
    io.OnConsoleKey("\r");
    io.LogicPoke("3", "9");
    // Only the output is dropped: the poke is still interpreted and reaches the board.
    EXPECT_EQ(board.logic[3], 9);
}

TEST(FiclIo, LoadRunsAScriptLineByLineAndStopsAtTheFirstFailingLine)
{
    TestSupport::ScratchFolder folder;
    const std::string good = folder / "setup.fs";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the console loads it.
    std::ofstream(good) << "\\ board set-up\n"
                           ": OnBeforeStreamStart 1 5 l! ;\n"
                           "hex 3C 4 l! decimal\n"
                           "17 2 PLL d!\n";
    const std::string bad = folder / "broken.fs";
    std::ofstream(bad) << "11 6 l!\n"
                          "12 nosuchword\n"
                          "13 7 l!\n";
    ConsoleRig rig;
    EXPECT_EQ(rig.Run("load " + good), (Lines{"load " + good, "ok>"}));
    // The number base carries from word to word within the script: 3C is read in hex, then decimal
    // makes the 17 of the next line seventeen and not 23.
    EXPECT_EQ(rig.board.logic[4], 0x3C);
    EXPECT_EQ(rig.board.devices[0][2], 17);
    // The script redefined this hook, so running it now writes 1 to logic register 5.
    rig.io.System().OnBeforeStreamStart();
    EXPECT_EQ(rig.board.logic[5], 1);

    EXPECT_EQ(rig.Run("load " + bad), (Lines{"load " + bad + " nosuchword not found",
                                             "Error loading file <" + bad + "> line 2", ""}));
    EXPECT_EQ(rig.board.logic[6], 11);
    EXPECT_EQ(rig.board.logic[7], 0);
}

} // namespace
