// The program `lumo` itself, run as a user runs it.

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// A LUMO_SIM the program cannot use ends it before the window opens, with one line that names
// the variable once, then the problem.
TEST(Program, ABadLumoSimEndsItWithOneLineNamingTheVariableOnce)
{
    struct Case
    {
        const char* devices;
        const char* line;
    };
    const Case cases[] = {
        {"sorva+w24", "lumo: LUMO_SIM: unknown option \"w24\" in \"sorva+w24\" (board kind "
                      "\"sorva\" has options: zeros, ones, nolock, pll0, clkin=MHz, fast, pps, "
                      "noddc, nofft, fft2, duc, width=bits, real, dspoverflow)\n"},
        {"sorva+width=12", "lumo: LUMO_SIM: bad value \"12\" of option \"width\" in "
                           "\"sorva+width=12\" (8, 16, 24 or 32 bits)\n"},
        {"sorva,bogus:2", "lumo: LUMO_SIM: unknown board kind \"bogus\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        Poco::Pipe errors;
        Poco::ProcessHandle program =
            Poco::Process::launch(LUMO_PROGRAM, {}, nullptr, nullptr, &errors,
                                  Poco::Process::Env{{"LUMO_SIM", c.devices}});
        Poco::PipeInputStream said(errors);
        const std::string text{std::istreambuf_iterator<char>(said), {}};
        EXPECT_EQ(program.wait(), 2);
        EXPECT_EQ(text, c.line);
    }
}

} // namespace
