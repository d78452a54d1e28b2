// The programming interface: systems, VMs, primitives, evaluation and the stacks.

#include "tests/forth/ForthSession.h"

#include <gtest/gtest.h>

using ForthTest::ForthSession;
using ForthTest::Output;

namespace {

// The output is three separate calls; the prompt has no new-line flag, so it stays open for
// whatever follows.
TEST(Interface, ExecPrintsEmptyLineThenPromptAtEndOfText)
{
    ForthSession f;
    EXPECT_EQ(f.Exec("5 ."), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"5 ", false}, {"", true}, {"ok> ", false}}));
}

TEST(Interface, EmptyExecOnlyPrompts)
{
    ForthSession f;
    EXPECT_EQ(f.Exec(""), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"", true}, {"ok> ", false}}));
}

TEST(Interface, EvaluateNeverPrompts)
{
    ForthSession f;
    EXPECT_EQ(f.Eval("5 ."), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"5 ", false}}));
}

// Starts at a value that neither call gives, so a word that did not run cannot pass the first
// check.
FICL_INT g_seenSource = 99;
void RecordSource(FICL_VM* vm)
{
    g_seenSource = vm->sourceID.i;
}

TEST(Interface, SourceIdIsZeroForExecAndMinusOneForEvaluate)
{
    ForthSession f;
    ASSERT_EQ(ficlBuild(f.sys, "seen", RecordSource, FW_DEFAULT), 0);
    f.Exec("seen");
    EXPECT_EQ(g_seenSource, 0);
    f.Eval("seen");
    EXPECT_EQ(g_seenSource, -1);
    EXPECT_EQ(f.vm->sourceID.i, 0); // restored after the call
}

// The half-made definition and the compile state stay in the VM between calls, and the prompt is
// held back until the semicolon. dup dup * * then gives 3 * 3 * 3 = 27.
TEST(Interface, UnfinishedDefinitionContinuesInNextExecWithoutPrompt)
{
    ForthSession f;
    EXPECT_EQ(f.Exec(": cube dup dup"), VM_OUTOFTEXT);
    EXPECT_TRUE(f.Calls().empty());
    EXPECT_EQ(f.vm->state, FICL_COMPILE);
    EXPECT_EQ(f.Exec("* * ;"), VM_OUTOFTEXT);
    EXPECT_EQ(f.vm->state, FICL_INTERPRET);
    EXPECT_EQ(f.Calls().back().text, "ok> ");
    f.Exec("3 cube .");
    EXPECT_EQ(f.Calls().front().text, "27 ");
}

// Being open is not the same as compiling: "[" interprets with the definition still open, while
// "]" compiles with none.
TEST(Interface, DefinitionOpenFromColonOrNonameUntilSemicolonOrError)
{
    struct Case
    {
        const char* text;
        bool open;
    };
    const Case cases[] = {
        {": foo 1", true},
        {": foo 1 [", true}, // interpreting inside the definition
        {":noname 1", true},
        {": foo 1 ;", false},
        {": foo undefined-word", false}, // the error discards the definition
        {"] 1", false},                  // compiling without a definition
        {"1 2 +", false},
    };
    for (const Case& c : cases) {
        ForthSession f;
        f.Exec(c.text);
        EXPECT_EQ(ficlDefinitionOpen(f.vm) != 0, c.open) << c.text;
    }
    // A null VM is accepted and counts as having no open definition.
    EXPECT_EQ(ficlDefinitionOpen(nullptr), 0);
}

void PushSeven(FICL_VM* vm)
{
    stackPushINT(vm->pStack, 7);
}

TEST(Interface, BuildWhileADefinitionIsOpenIsRefusedAndLeavesItIntact)
{
    ForthSession f;
    EXPECT_EQ(f.Exec(": foo 1"), VM_OUTOFTEXT);
    // A new word here would land in the middle of foo. The refusal must leave foo able to take its
    // 2 and close, and it then prints 2 and 1, top first.
    EXPECT_NE(ficlBuild(f.sys, "seven", PushSeven, FW_DEFAULT), 0);
    EXPECT_EQ(f.Exec("2 ;"), VM_OUTOFTEXT);
    f.Exec("foo . .");
    EXPECT_EQ(f.Calls().front().text, "2 ");
    EXPECT_EQ(f.Calls()[1].text, "1 ");
    EXPECT_EQ(ficlLookup(f.sys, "seven"), nullptr);
    // Once the definition is closed the word builds and runs.
    ASSERT_EQ(ficlBuild(f.sys, "seven", PushSeven, FW_DEFAULT), 0);
    EXPECT_EQ(f.Exec(": twice-seven seven seven + ; twice-seven ."), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls().front().text, "14 ");
    // Its header lies in memory the program writes: another primitive cannot be grafted on.
    EXPECT_EQ(f.Exec("' dup 3 cells + @ ' seven 3 cells + ! 1 twice-seven"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: invalid execution token\n");
}

TEST(Interface, ResultCodes)
{
    struct Case
    {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"1 drop", VM_OUTOFTEXT},
        {"no-such-word", VM_ERREXIT},
        {"-4 throw", VM_ERREXIT},
        {"abort", VM_ABORT},
        {": fails abort\" failed\" ; 1 fails", VM_ABORTQ},
        {"-2 throw", VM_ABORTQ},
        {"quit", VM_QUIT},
        {"bye", VM_USEREXIT},
    };
    for (const Case& c : cases) {
        // A new session for each row keeps a stop such as "bye" from affecting the next.
        ForthSession f;
        EXPECT_EQ(f.Exec(c.text), c.code) << c.text;
        bool prompted = !f.Calls().empty() && f.Calls().back().text == "ok> ";
        // Only text that ran to its end is followed by a prompt; each other code leaves it out.
        EXPECT_EQ(prompted, c.code == VM_OUTOFTEXT) << c.text;
    }
    // Pins the numbers themselves, so that renumbering the codes fails here.
    EXPECT_EQ(VM_OUTOFTEXT, -257);
    EXPECT_EQ(VM_USEREXIT, -259);
    EXPECT_EQ(VM_ERREXIT, -260);
}

TEST(Interface, AbortQuotePrintsItsMessage)
{
    ForthSession f;
    f.Exec(": check abort\" value too big\" ; 1 check");
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"value too big", true}}));
}

TEST(Interface, QuitKeepsDataStackAndLeavesCompileState)
{
    ForthSession f;
    // "[" goes back to interpreting, so quit runs at once instead of being compiled into half. The
    // 1 and 2 stay on the stack.
    EXPECT_EQ(f.Exec("1 2 : half [ quit"), VM_QUIT);
    EXPECT_EQ(f.vm->state, FICL_INTERPRET);
    EXPECT_EQ(f.Depth(), 2);
    EXPECT_EQ(f.Exec("half"), VM_ERREXIT); // the open definition was dropped
}

TEST(Interface, VersionAndDateStartLine)
{
    ForthSession f;
    // Two lines come back, so .ver must end its own line; cr ends the second one.
    EXPECT_EQ(f.Eval(".ver .( Oct  8 2018 ) cr quit"), VM_QUIT);
    auto lines = f.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1], "Oct  8 2018 "); // .( prints up to the parenthesis
}

void Twice(FICL_VM* vm)
{
    stackPushINT(vm->pStack, 2 * stackPopINT(vm->pStack));
}
void Thrice(FICL_VM* vm)
{
    stackPushINT(vm->pStack, 3 * stackPopINT(vm->pStack));
}
void FHalf(FICL_VM* vm)
{
    stackPushFloat(vm->fStack, stackPopFloat(vm->fStack) / 2);
}

TEST(Interface, BuiltPrimitivesRunAndLaterDefinitionShadows)
{
    ForthSession f;
    ASSERT_EQ(ficlBuild(f.sys, "scale", Twice, FW_DEFAULT), 0);
    // old-scale is bound to the word that exists now, so the later "scale" does not change it: it
    // gives 2 * 7 = 14, on top of the new word's 3 * 7 = 21.
    f.Exec(": old-scale scale ;");
    ASSERT_EQ(ficlBuild(f.sys, "scale", Thrice, FW_DEFAULT), 0);
    f.Eval("7 scale 7 old-scale");
    EXPECT_EQ(f.Pop(), 14);
    EXPECT_EQ(f.Pop(), 21);
    ASSERT_EQ(ficlBuild(f.sys, "fhalf", FHalf, FW_DEFAULT), 0);
    // Floats have a stack of their own: 3e is pushed there and 1.5 is read back from it.
    f.Eval("3e fhalf");
    EXPECT_EQ(stackPopFloat(f.vm->fStack), 1.5);
}

void CompileOnlyWord(FICL_VM* vm)
{
    stackPushINT(vm->pStack, 1);
}

TEST(Interface, BuildFlags)
{
    ForthSession f;
    ASSERT_EQ(ficlBuild(f.sys, "inside", CompileOnlyWord, FW_COMPILE), 0);
    EXPECT_EQ(f.Eval("inside"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: inside is compile-only\n");
    ASSERT_EQ(ficlBuild(f.sys, "now", CompileOnlyWord, FW_IMMEDIATE), 0);
    // The 1 goes on the stack during compilation and literal moves it into the definition, so the
    // depth is 0 until uses-now runs.
    f.Eval(": uses-now now literal ;"); // now runs while compiling
    EXPECT_EQ(f.Depth(), 0);
    f.Eval("uses-now");
    EXPECT_EQ(f.Pop(), 1);
}

void NeedTwo(FICL_VM* vm)
{
    // Two cells are needed and one is left. The check comes before the pops because a failure
    // abandons the word here, with nothing taken yet.
    vmCheckStack(vm, 2, 1);
    FICL_INT b = stackPopINT(vm->pStack);
    stackPushINT(vm->pStack, stackPopINT(vm->pStack) + b);
}

void NeedFloat(FICL_VM* vm)
{
    vmCheckFStack(vm, 1, 0);
    stackPopFloat(vm->fStack);
}

TEST(Interface, StackChecksReportAndAbandonTheLine)
{
    ForthSession f;
    ficlBuild(f.sys, "add2", NeedTwo, FW_DEFAULT);
    ficlBuild(f.sys, "eat-float", NeedFloat, FW_DEFAULT);
    // One value is too few for add2. The error skips the 99 and clears the 1, so the depth is 0.
    EXPECT_EQ(f.Exec("1 add2 99"), VM_ERREXIT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"Error: stack underflow", true}}));
    EXPECT_EQ(f.Depth(), 0);
    EXPECT_EQ(f.Exec("eat-float 99"), VM_ERREXIT);
    EXPECT_EQ(f.Calls(), (std::vector<Output>{{"Error: float stack underflow", true}}));
    EXPECT_EQ(f.Depth(), 0);
    f.Eval("1 2 add2");
    EXPECT_EQ(f.Pop(), 3);
}

void ThrowsMessage(FICL_VM* vm)
{
    // Formats its message as printf does and does not come back to the primitive.
    vmThrowErr(vm, "Error: device %d is busy", 3);
}

TEST(Interface, ThrowErrPrintsFormattedMessage)
{
    ForthSession f;
    ficlBuild(f.sys, "busy", ThrowsMessage, FW_DEFAULT);
    // The 3 after busy is never run, and the 1 and 2 before it are cleared.
    EXPECT_EQ(f.Exec("1 2 busy 3"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: device 3 is busy\n");
    EXPECT_EQ(f.Depth(), 0);
}

// With no text running there is no line to abandon, so popping an empty stack gives 0 and a push
// onto a full one is dropped. Of the 200 values, 0 to 127 are kept, which leaves 127 on top.
TEST(Interface, StackAccessOutsideARunNeverFails)
{
    ForthSession f;
    EXPECT_EQ(stackPopINT(f.vm->pStack), 0);
    EXPECT_EQ(stackPopFloat(f.vm->fStack), 0.0);
    for (int i = 0; i < 200; ++i)
        stackPushINT(f.vm->pStack, i);
    EXPECT_EQ(stackDepth(f.vm->pStack), 128);
    EXPECT_EQ(stackPopINT(f.vm->pStack), 127);
}

TEST(Interface, StacksHold128Cells)
{
    ForthSession f;
    EXPECT_EQ(f.vm->pStack->nCells, 128u);
    EXPECT_EQ(f.vm->fStack->nCells, 128u);
    EXPECT_EQ(f.vm->rStack->nCells, 128u);
    std::string ints, floats;
    for (int i = 0; i < 128; ++i) {
        ints += "1 ";
        floats += "1e ";
    }
    // Exactly 128 values fit, and the next one is an error. The float stack has the same limit and
    // its own message.
    EXPECT_EQ(f.Eval(ints), VM_OUTOFTEXT);
    EXPECT_EQ(f.Depth(), 128);
    EXPECT_EQ(f.Eval("1"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: stack overflow\n");
    EXPECT_EQ(f.Eval(floats), VM_OUTOFTEXT);
    EXPECT_EQ(f.FDepth(), 128);
    EXPECT_EQ(f.Eval("1e"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: float stack overflow\n");
}

TEST(Interface, ExtensionPointerAndDictionaryAreShared)
{
    ForthSession f;
    FICL_VM* second = ficlNewVM(f.sys);
    // The new VM takes the pointer from the system, so its output would be recorded in this
    // session as well.
    EXPECT_EQ(second->pExtend, &f);
    EXPECT_EQ(vmGetDict(second), vmGetDict(f.vm));
    EXPECT_NE(vmGetDict(f.vm), nullptr);
    // Words are shared, stacks are not.
    f.Eval(": shared 5 ;");
    // The word defined through the first VM runs here and leaves its 5 on the second stack only.
    EXPECT_EQ(ficlEvaluate(second, "shared"), VM_OUTOFTEXT);
    EXPECT_EQ(stackPopINT(second->pStack), 5);
    EXPECT_EQ(f.Depth(), 0);
    // Freed while its system still exists, as the session's destructor ends that system.
    ficlFreeVM(second);
}

TEST(Interface, DictionarySizeComesFromSystemInfo)
{
    ForthSession small(4096);
    ForthSession large(0x3000);
    small.Eval("unused");
    large.Eval("unused");
    // Both dictionaries hold the same built-in words, so their used space cancels out. That leaves
    // 12288 - 4096 = 8192 cells of 8 bytes, or 65536 bytes.
    EXPECT_EQ(large.Pop() - small.Pop(), (0x3000 - 4096) * 8);

    FICL_SYSTEM_INFO tiny{};
    tiny.size = sizeof tiny;
    tiny.nDictCells = 100;
    EXPECT_EQ(ficlInitSystemEx(&tiny), nullptr); // too small for the built-in words
}

TEST(Interface, LookupFindsNewestWordCaseInsensitively)
{
    ForthSession f;
    EXPECT_EQ(ficlLookup(f.sys, "no-such-word"), nullptr);
    f.Eval(": OnStreamStart ;");
    FICL_WORD* w = ficlLookup(f.sys, "onstreamstart");
    ASSERT_NE(w, nullptr);
    f.Eval(": ONSTREAMSTART 1 ;");
    // The spelling differs only in case, so the new word hides the old one; w still points to the
    // old one for the comparison.
    EXPECT_NE(ficlLookup(f.sys, "OnStreamStart"), w);
    f.Eval("onstreamstart");
    EXPECT_EQ(f.Pop(), 1);
}

void NestedEvaluate(FICL_VM* vm)
{
    // Runs inside a word that is itself running, so the outer line's place must survive it. 40 + 2
    // leaves 42, and 1+ in outer makes it 43.
    ficlEvaluate(vm, "40 2 +");
}

TEST(Interface, PrimitiveMayEvaluateText)
{
    ForthSession f;
    ficlBuild(f.sys, "nested", NestedEvaluate, FW_DEFAULT);
    f.Exec(": outer nested 1+ ; outer .");
    EXPECT_EQ(f.Calls().front().text, "43 ");
}

} // namespace
