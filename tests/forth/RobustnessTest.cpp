// An error reports its message, resets the stacks and state, and leaves the system usable.

#include "tests/forth/ForthSession.h"

#include <gtest/gtest.h>

using ForthTest::ForthSession;
using ForthTest::Output;

namespace {

// The text must bring its own separator, as "7 " does, or the copies run together into one token.
// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// Checks the state an error must leave behind, then that a line still runs. The stacks and state
// are read first because Exec would change them, and Exec also replaces the recorded calls, so a
// caller must check the error message before calling this.
void ExpectRecovered(ForthSession& f, const std::string& context)
{
    EXPECT_EQ(f.Depth(), 0) << context;
    EXPECT_EQ(f.FDepth(), 0) << context;
    EXPECT_EQ(stackDepth(f.vm->rStack), 0) << context;
    EXPECT_EQ(f.vm->state, FICL_INTERPRET) << context;
    EXPECT_EQ(f.Exec("1 2 + ."), VM_OUTOFTEXT) << context;
    EXPECT_EQ(f.Calls().front().text, "3 ") << context;
}

TEST(Robustness, ErrorsReportResetAndRecover)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"1 2 undefined-word", "undefined-word not found"},
        {"drop", "Error: stack underflow"},
        {"1 2 3 5 pick", "Error: stack underflow"},
        {Repeat("7 ", 129), "Error: stack overflow"},
        {"fdrop fdrop", "Error: float stack underflow"},
        {Repeat("7e ", 129), "Error: float stack overflow"},
        {": rfill begin 0 >r again ; rfill", "Error: return stack overflow"},
        {"1 0 /", "Error: division by zero"},
        {"1 0 mod", "Error: division by zero"},
        {"1 0 0 um/mod", "Error: division by zero"},
        {"1 0 0 fm/mod", "Error: division by zero"},
        {"-9223372036854775808 -1 /", "Error: result out of range"},
        {"1 1 1 um/mod", "Error: result out of range"},
        {"1e30 f>s", "Error: result out of range"},
        {"1. 1 0 m*/", "Error: division by zero"},
        {"-1 -1 1 rshift 2 1 m*/", "Error: result out of range"},
        {": spill 5 n>r ; spill", "Error: stack underflow"},
        {": take nr> ; take", "Error: return stack underflow"},
        {"synonym same no-such-word", "no-such-word not found"},
        {"1 if", "Error: if is compile-only"},
        {"5 >r", "Error: >r is compile-only"},
        {";", "Error: ; is compile-only"},
        {"0 @", "Error: invalid memory address"},
        {"99 0 !", "Error: invalid memory address"},
        {"here 1000000 type", "Error: invalid memory address"},
        {"1 execute", "Error: invalid execution token"},
        {"here 8 + execute", "Error: invalid execution token"},
        {"create big 1000000 allot", "Error: dictionary full"},
        {": broken 1 if 2 ;", "Error: control structure mismatch"},
        {": outer [ : inner", "Error: compiler nesting"},
        {"defer d d", "Error: d is not set"},
        {"' dup is dup", "Error: dup is not a deferred word"},
        {"forget dup", "Error: dup is part of the system"},
        {"17 throw", "Error: exception 17"},
        {"' dup >body 0 swap !", "Error: write to a read-only location"},
        {"' dup 100 erase", "Error: write to a read-only location"},
        {"immediate", "Error: write to a read-only location"},
    };
    for (const Case& c : cases) {
        ForthSession f;
        // Leaves a float on its stack, so each case also proves that the error clears the float
        // stack. This is why the float underflow case needs two fdrops: the first one takes this
        // 4.5.
        f.Exec("4.5e");
        EXPECT_EQ(f.Exec(c.text), VM_ERREXIT) << c.text;
        ASSERT_FALSE(f.Calls().empty()) << c.text;
        // Only the last call is compared, as a text may print something before it fails. The flag
        // must be true, so the message ends its line.
        EXPECT_EQ(f.Calls().back(), (Output{c.message, true})) << c.text;
        ExpectRecovered(f, c.text);
    }
}

// Each text recurses without end by another route: a compiled call, evaluate, a deferred word,
// catch, and execute. The catch case throws again at each level, so the error still has to come
// out at the top.
TEST(Robustness, UnboundedRecursionEndsWithAnError)
{
    const char* cases[] = {
        ": down recurse ; down",
        ": again-eval s\" again-eval\" evaluate ; again-eval",
        "defer loop-back ' loop-back is loop-back loop-back",
        "defer hop : hop-catch ['] hop catch throw ; ' hop-catch is hop hop",
        "defer ex :noname ['] ex execute ; is ex ex",
    };
    for (const char* text : cases) {
        ForthSession f;
        EXPECT_EQ(f.Exec(text), VM_ERREXIT) << text;
        ASSERT_FALSE(f.Calls().empty()) << text;
        // Which limit is hit first depends on the route, so only the start of the message is
        // fixed.
        EXPECT_EQ(f.Calls().back().text.rfind("Error: ", 0), 0u) << f.Text();
        ExpectRecovered(f, text);
    }
}

TEST(Robustness, FailedDefinitionIsDiscarded)
{
    ForthSession f;
    f.Eval("here");
    // The dictionary pointer before the definition. Finding the same value afterwards shows that
    // the space of the unfinished word was given back, not just its name hidden.
    FICL_INT before = f.Pop();
    EXPECT_EQ(f.Exec(": half 2 / missing-word ;"), VM_ERREXIT);
    f.Eval("here");
    EXPECT_EQ(f.Pop(), before);
    EXPECT_EQ(f.Exec("half"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "half not found\n");
    ExpectRecovered(f, "definition");
}

TEST(Robustness, DictionaryFullLeavesSystemUsable)
{
    // A small dictionary, so that the 400 definitions below cannot all fit.
    ForthSession f(3000);
    std::string words;
    for (int i = 0; i < 400; ++i)
        words += ": w" + std::to_string(i) + " " + std::to_string(i) + " ; ";
    EXPECT_EQ(f.Exec(words), VM_ERREXIT);
    EXPECT_EQ(f.Calls().back(), (Output{"Error: dictionary full", true}));
    ExpectRecovered(f, "full");
    // Definitions completed before the dictionary filled up must survive the error, although they
    // came from the same text as the failing one.
    EXPECT_EQ(f.Exec("w0 ."), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls().front().text, "0 ");
}

TEST(Robustness, DamagedWordListStillFindsTheSystemWords)
{
    struct Case
    {
        const char* damage;
        bool newestFound;
    };
    // The address that ' gives is the word's header, with the link in cell 0 and the tag in cell
    // 2. Cutting the link leaves the header of newest itself whole, so it is still found; spoiling
    // the tag or all five cells makes the lookup refuse it.
    const Case cases[] = {
        {"0 ' newest !", true},               // link cut
        {"-1 ' newest cell+ cell+ !", false}, // header tag overwritten
        {"' newest 5 cells 255 fill", false}, // whole header overwritten
    };
    for (const Case& c : cases) {
        ForthSession f;
        f.Eval(": older 1 ; : newest 2 ;");
        EXPECT_EQ(f.Exec(c.damage), VM_OUTOFTEXT) << c.damage;
        EXPECT_EQ(ficlLookup(f.sys, "newest") != nullptr, c.newestFound) << c.damage;
        EXPECT_EQ(f.Exec("7 dup + ."), VM_OUTOFTEXT) << c.damage;
        EXPECT_EQ(f.Calls().front().text, "14 ") << c.damage;
        // Listing walks the same damaged list as the lookup and must also get through to the
        // system words.
        f.Exec("words");
        EXPECT_NE(f.Text().find(" swap "), std::string::npos) << c.damage;
    }
}

TEST(Robustness, WordListEnteredWithinTheSystemWordsFindsOnlyThoseFromThere)
{
    ForthSession f;
    // Runs ' on the name and takes the address it leaves as the word's header, to compare with
    // what ficlLookup returns.
    const auto xt = [&f](const std::string& name) {
        EXPECT_EQ(f.Exec("' " + name), VM_OUTOFTEXT) << name;
        return reinterpret_cast<FICL_WORD*>(f.Pop());
    };
    FICL_WORD* const dup = xt("dup");
    FICL_WORD* const swap = xt("swap");
    FICL_WORD* const words = xt("words");
    FICL_WORD* const included = xt("included");
    // The test rests on this order in memory: dup and swap lie before words, and included after
    // it. Without it the lookups below would prove nothing.
    ASSERT_LT(dup, words);
    ASSERT_LT(swap, words);
    ASSERT_LT(words, included);
    // A marker whose saved word list starts at `words`, with a program word shadowing `swap`.
    EXPECT_EQ(f.Exec(": swap 1 ; marker back ' words ' back >body cell+ ! back"), VM_OUTOFTEXT);
    // Running back made words the newest entry. It and the system words before it are found, in
    // either letter case, and swap is the system's again. The later included and the program's own
    // back are out of reach.
    EXPECT_EQ(ficlLookup(f.sys, "words"), words);
    EXPECT_EQ(ficlLookup(f.sys, "DUP"), dup);
    EXPECT_EQ(ficlLookup(f.sys, "swap"), swap);
    EXPECT_EQ(ficlLookup(f.sys, "included"), nullptr);
    EXPECT_EQ(ficlLookup(f.sys, "back"), nullptr);
}

TEST(Robustness, CorruptedReturnAddressIsCaught)
{
    ForthSession f;
    // The number lies on top of the return stack when jump ends, so the exit takes 12345 as the
    // address to go on from.
    EXPECT_EQ(f.Exec(": jump 12345 >r ; jump"), VM_ERREXIT);
    EXPECT_EQ(f.Calls().back().text, "Error: invalid instruction address");
    ExpectRecovered(f, "return address");
}

TEST(Robustness, ForgedCodeFieldIsRefused)
{
    // Cell 3 of the header holds the code field. The last case stores a real code value, that of
    // dup, so checking that the value is a known one is not enough: it must also suit the word
    // that carries it.
    const char* cases[] = {
        ": a 1 ; 12345 ' a 3 cells + ! a",               // run by the text interpreter
        ": a 1 ; : b a ; 12345 ' a 3 cells + ! b",       // run from compiled code
        ": a 1 ; 12345 ' a 3 cells + ! ' a execute",     // run by execute
        ": a 1 ; ' dup 3 cells + @ ' a 3 cells + ! 5 a", // a primitive grafted onto a colon word
    };
    for (const char* text : cases) {
        ForthSession f;
        EXPECT_EQ(f.Exec(text), VM_ERREXIT) << text;
        EXPECT_EQ(f.Text(), "Error: invalid execution token\n") << text;
        ExpectRecovered(f, text);
    }
}

TEST(Robustness, LongUndefinedTokenIsCutInItsErrorLine)
{
    ForthSession f;
    std::string token(1 << 20, 'x');
    // The token is 2^20 characters long, but the message keeps 80 of them and adds three dots. The
    // interpreter and ' each look the word up, so both are tried.
    EXPECT_EQ(f.Exec("1 " + token + " 2"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), std::string(80, 'x') + "... not found\n");
    EXPECT_EQ(f.Exec("' " + token), VM_ERREXIT);
    EXPECT_EQ(f.Text(), std::string(80, 'x') + "... not found\n");
}

TEST(Robustness, CodeRunningOffTheDictionaryEndIsCaught)
{
    // `a` loses its exit and runs on through cells of 1+ up to the end of the dictionary.
    ForthSession f;
    // The body of a is the literal's token, its value 0 and the exit, so 2 cells + reaches the
    // exit.
    EXPECT_EQ(f.Exec(": a 0 ; ' 1+ ' a >body 2 cells + ! "
                     ": fill-rest unused 1 cells / 0 ?do ['] 1+ , loop ; fill-rest"),
              VM_OUTOFTEXT);
    f.Eval("unused");
    // Less than one 8-byte cell is left, so the fill did reach the end.
    EXPECT_LT(f.Pop(), 8);
    EXPECT_EQ(f.Exec("a"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: invalid execution token\n");
    ExpectRecovered(f, "end");
}

TEST(Robustness, RuntimeWordExecutedOutsideCodeIsCaught)
{
    // The first cell of x's body is the token of the literal's runtime word.
    ForthSession f;
    // In compiled code a literal's value follows its token. Executed from the text interpreter,
    // the runtime word has no such cell to read.
    EXPECT_EQ(f.Exec(": x 5 ; ' x >body @ execute"), VM_ERREXIT);
    EXPECT_EQ(f.Text(), "Error: invalid instruction address\n");
    ExpectRecovered(f, "runtime word");
}

TEST(Robustness, BadNumberBaseIsReported)
{
    ForthSession f;
    // The 5 is read while the base is still good; the error comes when . has to convert it with
    // base 0.
    EXPECT_EQ(f.Exec("5 0 base ! ."), VM_ERREXIT);
    EXPECT_EQ(f.Calls().back().text, "Error: invalid number base 0");
    // Here decimal sets a usable base before 7 has to be read as a number.
    EXPECT_EQ(f.Exec("decimal 7 ."), VM_OUTOFTEXT);
    EXPECT_EQ(f.Calls().front().text, "7 ");
}

} // namespace
