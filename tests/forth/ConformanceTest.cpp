// Runs the Forth conformance files: each is a list of T{ code -> expected }T cases.

#include "tests/forth/ForthSession.h"
#include "tests/forth/ScratchFolder.h"

#include <gtest/gtest.h>

using ForthTest::ForthSession;
using ForthTest::ScratchFolder;

namespace {

// The folder comes from a macro that the build must define as a string literal.
const std::string kDir = FORTH_CONFORMANCE_DIR;

struct Counts
{
    FICL_INT errors;
    FICL_INT tests;
};

// Loads the harness and then `text` (a load line or Forth text); returns the counts.
Counts RunHarness(ForthSession& f, const std::string& text)
{
    // The harness comes first, since the T{ }T cases and the two counters depend on it.
    EXPECT_EQ(f.Exec("load " + kDir + "/harness.fth"), VM_OUTOFTEXT) << f.Text();
    std::string output;
    EXPECT_EQ(f.Eval(text), VM_OUTOFTEXT) << f.Text();
    // Copied now because the next Eval clears the recorded output.
    output = f.Text();
    // The test count is pushed last, so it is popped first.
    f.Eval("#errors @ #tests @");
    FICL_INT tests = f.Pop();
    FICL_INT errors = f.Pop();
    EXPECT_EQ(f.Depth(), 0);
    // Puts the harness's own messages in the test report, so the failing cases can be found there.
    if (errors != 0)
        ADD_FAILURE() << output;
    return {errors, tests};
}

class Conformance : public testing::TestWithParam<const char*>
{
};

TEST_P(Conformance, AllCasesPass)
{
    ScratchFolder scratch(true); // file cases make their files here
    ForthSession f;
    Counts c = RunHarness(f, "load " + kDir + "/" + GetParam());
    EXPECT_EQ(c.errors, 0);
    // A file that stopped early or ran no cases would also show zero errors; the minimum count
    // catches that.
    EXPECT_GT(c.tests, 40);
}

INSTANTIATE_TEST_SUITE_P(Files, Conformance,
                         testing::Values("core.fth", "coreext.fth", "float.fth", "file.fth"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows no dot in a test name, so "core.fth" becomes
                             // "core".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(ConformanceHarness, CountsWrongResults)
{
    ForthSession f;
    EXPECT_EQ(f.Exec("load " + kDir + "/harness.fth"), VM_OUTOFTEXT);
    // Only the first case is right. The others are a wrong value, two results for one, a wrong
    // float and no result for one: 4 errors in 5 tests, with one line of output each.
    f.Eval("T{ 1 1 + -> 2 }T T{ 1 -> 2 }T T{ 1 2 -> 1 }T T{ 1e -> 2e }T T{ -> 3 }T");
    EXPECT_EQ(f.Lines().size(), 4u);
    EXPECT_NE(f.Text().find("INCORRECT RESULT: "), std::string::npos);
    EXPECT_NE(f.Text().find("WRONG NUMBER OF RESULTS: "), std::string::npos);
    EXPECT_NE(f.Text().find("INCORRECT FLOAT RESULT: "), std::string::npos);
    f.Eval("#errors @ #tests @");
    EXPECT_EQ(f.Pop(), 5);
    EXPECT_EQ(f.Pop(), 4);
    EXPECT_EQ(f.Depth(), 0);
}

} // namespace
