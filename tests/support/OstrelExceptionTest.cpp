/*
 * Checks that an exception keeps its message whole, gives it through what() and writes one trace
 * line when built, at verbosity 5 but not at 4.
 */
#include "support/OstrelException.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

using Corvane::OstrelException;
using TestSupport::TraceCapture;
using namespace std::string_literals;

TEST(OstrelException, MessageAndTraceLine)
{
    struct Case
    {
        // A function pointer, so that each exception is built inside the loop after its capture
        // has started; ready-made objects would have logged too early.
        OstrelException (*make)();
        std::string what;
    } cases[] = {
        {[] { return OstrelException(); }, "Unknown exception"},
        {[] { return OstrelException(""); }, ""},
        {[] { return OstrelException("Unable to open file"); }, "Unable to open file"},
        {[] { return OstrelException("head\0tail"s); }, "head"},
    };
    for (const auto& c : cases) {
        TraceCapture capture(5);
        const OstrelException e = c.make();
        // what() is a C string, so the comparison ends at the first NUL and "head" is expected.
        EXPECT_EQ(c.what, e.what());
        EXPECT_EQ(std::vector<std::string>{c.what}, capture.Bodies())
            << "exactly one line per exception, cut at a NUL";
    }
    EXPECT_EQ("head\0tail"s, OstrelException("head\0tail"s).Message()) << "stored whole";
}

TEST(OstrelException, SilentBelowVerbosityFive)
{
    TraceCapture capture(4);
    OstrelException e("quiet");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(OstrelException, CaughtAsStdExceptionWithTheSameText)
{
    TraceCapture capture(5);
    try {
        throw OstrelException("Performance timer unavailable!");
    } catch (const std::exception& e) {
        EXPECT_STREQ("Performance timer unavailable!", e.what());
    }
    // Counted after the handler has ended, so an extra line from copying or destroying the
    // exception would show.
    EXPECT_EQ(1u, capture.Lines().size()) << "throwing and catching log nothing more";
}
