// Host words: clock, clocks/sec, cd, pwd, system, load and break.

#include "tests/forth/ForthSession.h"
#include "tests/forth/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using ForthTest::ForthSession;
using ForthTest::Output;
using ForthTest::ScratchFolder;

namespace {

// The clock's start lies somewhere between beforeStart and afterStart, so the reading is at least
// beforeRead - afterStart and at most afterRead - beforeStart. The 1 ms on either side allows for
// rounding down to whole milliseconds.
TEST(HostWords, ClockCountsMillisecondsSinceStart)
{
    using Clock = std::chrono::steady_clock;
    auto beforeStart = Clock::now();
    ForthSession f;
    auto afterStart = Clock::now();
    auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    auto beforeRead = Clock::now();
    f.Eval("clock clocks/sec");
    auto afterRead = Clock::now();
    // clocks/sec ran last, so its result is on top of the clock reading.
    EXPECT_EQ(f.Pop(), 1000);
    FICL_INT clock = f.Pop();
    EXPECT_GE(clock, ms(beforeRead - afterStart) - 1);
    EXPECT_LE(clock, ms(afterRead - beforeStart) + 1);
    f.Eval("clock");
    EXPECT_GE(f.Pop(), clock);
}

TEST(HostWords, CdChangesAndPwdPrintsTheWorkingFolder)
{
    ScratchFolder home(true);
    std::filesystem::create_directory(home.Path() / "sub dir");
    ForthSession f;
    // The rest of the line is taken as the folder name, so the space in it needs no quotes.
    EXPECT_EQ(f.Exec("cd sub dir"), VM_OUTOFTEXT);
    f.Eval("pwd");
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{(home.Path() / "sub dir").string(), true}}));
    EXPECT_EQ(f.Exec("cd no-such-folder"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: cannot change to folder <no-such-folder>\n");
}

TEST(HostWords, SystemRunsTheLineWithTheShellAndShowsItsOutput)
{
    ForthSession f;
    // The whole rest of the line, semicolons included, goes to the shell. Error output is recorded
    // together with normal output, and the unfinished "tail" is still shown as a line of its own.
    EXPECT_EQ(f.Eval("system echo one; echo two 1>&2; printf tail"), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"one", true}, {"two", true}, {"tail", true}}));
    EXPECT_EQ(f.Eval("system exit 3"), VM_OUTOFTEXT); // the exit status is not an error
    EXPECT_TRUE(f.Calls().empty());
}

TEST(HostWords, LoadInterpretsAFileLineByLineWithoutPrompts)
{
    ScratchFolder dir;
    // The file name holds a space, and the definition runs over two lines, so compile state must
    // last from one line to the next. The one prompt comes at the end, from Exec.
    std::string path = dir.Write("script fth", ": twice\n  2 * ;\n21 twice .\n3 4 + .\n");
    ForthSession f;
    EXPECT_EQ(f.Exec("load " + path), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(),
              (std::vector<Output>{{"42 ", false}, {"7 ", false}, {"", true}, {"ok> ", false}}));
}

TEST(HostWords, LoadStopsAtTheFirstFailingLine)
{
    ScratchFolder dir;
    std::string path = dir.Write("bad.fth", "1 constant one\n1 2 missing\n2 constant two\n");
    ForthSession f;
    EXPECT_EQ(f.Exec("load " + path), VM_ERREXIT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"missing not found", true},
                                              {"Error loading file <" + path + "> line 2", true}}));
    EXPECT_EQ(f.Depth(), 0);
    EXPECT_EQ(f.Exec("one"), VM_OUTOFTEXT);
    EXPECT_EQ(f.Exec("two"), VM_ERREXIT);
}

TEST(HostWords, NestedLoadReportsEachFile)
{
    ScratchFolder dir;
    std::string inner = dir.Write("inner.fth", "\n\nundefined-thing\n");
    std::string outer = dir.Write("outer.fth", "1 drop\nload " + inner + "\n");
    ForthSession f;
    EXPECT_EQ(f.Exec("load " + outer), VM_ERREXIT);
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"undefined-thing not found",
                                                   "Error loading file <" + inner + "> line 3",
                                                   "Error loading file <" + outer + "> line 2"}));
}

TEST(HostWords, LoadOfMissingFileIsAnError)
{
    ForthSession f;
    EXPECT_EQ(f.Exec("load /no/such/file.fth"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: cannot open file </no/such/file.fth>\n");
}

TEST(HostWords, SystemCutsAnOverlongLine)
{
    ForthSession f;
    // 200000 characters arrive before the first new line. The first 65536 are shown, the rest of
    // that line is dropped with a message, and reading goes on with "next".
    EXPECT_EQ(f.Eval("system head -c 200000 /dev/zero | tr '\\0' x; echo; echo next"),
              VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(),
              (std::vector<Output>{{std::string(65536, 'x'), true},
                                   {"Error: line longer than 65536 characters cut", true},
                                   {"next", true}}));
}

TEST(HostWords, LoadRefusesAFolderAndAnOverlongLine)
{
    ScratchFolder dir;
    std::string folder = dir.Path().string();
    ForthSession f;
    EXPECT_EQ(f.Exec("load " + folder), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: <" + folder + "> is a folder\n");
    // Spaces count towards the limit too. The 1 pushed by the first line is cleared by the error,
    // and the 3 is never reached, hence a depth of 0.
    std::string path = dir.Write("long.fth", "1\n" + std::string(70000, ' ') + "2\n3\n");
    EXPECT_EQ(f.Exec("load " + path), VM_ERREXIT);
    EXPECT_EQ(f.Lines(), (std::vector<std::string>{"Error: line longer than 65536 characters",
                                                   "Error loading file <" + path + "> line 2"}));
    EXPECT_EQ(f.Depth(), 0);
    // This source has no end and no new line, so the load returns only because the length limit
    // stops the reading.
    EXPECT_EQ(f.Exec("load /dev/zero"), VM_ERREXIT);
    EXPECT_EQ(f.Lines().front(), "Error: line longer than 65536 characters");
}

TEST(HostWords, BreakDoesNothing)
{
    ForthSession f;
    // Both numbers must arrive, which shows that the line goes on after the word.
    f.Eval("1 break 2");
    EXPECT_EQ(f.Depth(), 2);
    EXPECT_TRUE(f.Calls().empty());
}

} // namespace
