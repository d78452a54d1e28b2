// The generic register and device words over a target.

#include "tests/console/ConsoleDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using ConsoleTest::ConsoleRig;
using Lines = std::vector<std::string>;

namespace {

TEST(FiclTargetWords, OperandsAreTakenTopFirstAsIndexOrDeviceThenAddressThenValue)
{
    struct Case
    {
        const char* command;
        const char* call;
    };
    // The device or index lies on top, then the address, then the value: "255 3 0 d!" is device 0,
    // address 3, value 255. dFreq takes the device from the data stack and the frequency from the
    // float stack. Cells are cut to 32 bits, so 1FFFFFFFF becomes FFFFFFFF, which is -1 as an int.
    const Case cases[] = {
        {"3 l@", "LogicRead(3)"},
        {"5 7 l!", "LogicWrite(7,5)"},
        {"4 p@", "PciRead(4)"},
        {"6 9 p!", "PciWrite(9,6)"},
        {"16 2 d@", "DeviceRead(2,16)"},
        {"255 3 0 d!", "DeviceWrite(0,3,255)"},
        {"1.5e8 0 dFreq", "DeviceFrequency(0,1.5e+08)"},
        {"0 dFreqActual", "DeviceActualFrequency(0)"},
        {"hex 100000005 l@", "LogicRead(5)"}, // the low 32 bits of the cell
        {"hex 1FFFFFFFF 3 l!", "LogicWrite(3,-1)"},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        // Only the last line is looked at: the prompt shows that the command ended without an
        // error.
        EXPECT_EQ(rig.Run(c.command).back(), "ok>") << c.command;
        EXPECT_EQ(rig.board.calls, (Lines{c.call})) << c.command;
    }
}

TEST(FiclTargetWords, FrequenciesNoClockRunsAtAreRefusedWithALine)
{
    // 1e300 is beyond a 32-bit float.
    for (const char* command :
         {"0e 0 dFreq", "-1.5e8 0 dFreq", "1e300 0 dFreq", "0e 0e f/ 0 dFreq", "-1e300 0 dFreq"}) {
        // The commands cover zero, a negative value, one too large, the NaN that 0/0 gives, and a
        // negative one too large.
        ConsoleRig rig;
        const auto lines = rig.Run(command);
        // Searches the lines for the message instead of fixing its place among the echo and other
        // output.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Error: dFreq frequency out of range") != std::string::npos;
        })) << command;
        EXPECT_TRUE(rig.board.calls.empty()) << command;
    }
}

TEST(FiclTargetWords, ResultsArePushedSignExtendedAndFloatsWidened)
{
    ConsoleRig rig;
    // The lowest 32-bit integer: its set top bit shows whether the upper half of the 64-bit cell
    // is filled with the sign, as in FFFFFFFF80000000.
    rig.board.logic[2] = static_cast<int>(0x80000000u);
    rig.board.pci[1] = -2;
    rig.board.devices[3][16] = 0x7F;
    EXPECT_EQ(rig.Run("2 l@ x."), (Lines{"2 l@ x. FFFFFFFF80000000", "ok>"}));
    EXPECT_EQ(rig.Run("1 p@ ."), (Lines{"1 p@ . -2", "ok>"}));
    EXPECT_EQ(rig.Run("16 SIO d@ ."), (Lines{"16 SIO d@ . 127", "ok>"}));
    rig.Run("2.5e8 PLL dFreq");
    // 2.5e8 fits a 32-bit float exactly, so it survives narrowing and widening and the exact
    // comparison f= gives true, printed as -1.
    EXPECT_EQ(rig.Run("PLL dFreqActual 2.5e8 f= ."),
              (Lines{"PLL dFreqActual 2.5e8 f= . -1", "ok>"}));
}

TEST(FiclTargetWords, DeviceWordsReachTheBoardsDevices)
{
    ConsoleRig rig;
    // The constants supply device numbers 0, 2 and 3; the last write names device 1, which the
    // board ignores.
    rig.Run("170 4 PLL d!  187 4 VCXO d!  204 4 SIO d!  221 4 1 d!");
    EXPECT_EQ(rig.board.devices[0][4], 170);
    EXPECT_EQ(rig.board.devices[2][4], 187);
    EXPECT_EQ(rig.board.devices[3][4], 204);
    EXPECT_EQ(rig.board.devices.count(1), 0u); // a device the board does not serve
    // Unlike a register index out of range, an unserved device gives no error: its read simply
    // prints 0.
    EXPECT_EQ(rig.Run("4 VCXO d@ . 4 1 d@ ."), (Lines{"4 VCXO d@ . 4 1 d@ . 187 0", "ok>"}));
}

TEST(FiclTargetWords, MissingOperandsAreReportedBeforeTheTargetIsCalled)
{
    struct Case
    {
        const char* command;
        const char* error;
    };
    // Each row is one operand short. "0 dFreq" has its device but no frequency, so the message
    // names the float stack.
    const Case cases[] = {
        {"l@", "Error: stack underflow"},          {"1 l!", "Error: stack underflow"},
        {"p@", "Error: stack underflow"},          {"1 p!", "Error: stack underflow"},
        {"1 d@", "Error: stack underflow"},        {"1 2 d!", "Error: stack underflow"},
        {"dFreq", "Error: stack underflow"},       {"0 dFreq", "Error: float stack underflow"},
        {"dFreqActual", "Error: stack underflow"},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        const Lines lines = rig.Run(c.command);
        ASSERT_FALSE(lines.empty());
        // The error follows the echo on the same line, as any output of the command does.
        EXPECT_EQ(lines.front(), std::string(c.command) + " " + c.error);
        EXPECT_TRUE(rig.board.calls.empty()) << c.command;
    }
}

TEST(FiclTargetWords, RefusedRawAccessReadsZeroDropsTheWriteAndPrintsAnError)
{
    struct Case
    {
        bool open;
        const char* command;
        Lines lines;
    };
    // 64 and 16 are the first indexes past the logic and PCI registers. A refused read still
    // pushes 0, so the dot has something to print; a refused write takes its operands and goes on,
    // so the command ends with the prompt. The error ends its line, which puts the 0 on the next.
    const Case cases[] = {
        {false, "3 l@ .", {"3 l@ . Error: l@ board not open", "0", "ok>"}},
        {false,
         "9 3 l! 3 l@",
         {"9 3 l! 3 l@ Error: l! board not open", "Error: l@ board not open", "", "ok>"}},
        {false, "1 p@ .", {"1 p@ . Error: p@ board not open", "0", "ok>"}},
        {false, "9 1 p!", {"9 1 p! Error: p! board not open", "", "ok>"}},
        {true, "64 l@ .", {"64 l@ . Error: l@ index 64 outside the logic registers", "0", "ok>"}},
        {true, "-1 l@ .", {"-1 l@ . Error: l@ index -1 outside the logic registers", "0", "ok>"}},
        {true, "9 64 l!", {"9 64 l! Error: l! index 64 outside the logic registers", "", "ok>"}},
        {true, "16 p@ .", {"16 p@ . Error: p@ index 16 outside the PCI registers", "0", "ok>"}},
        {true, "9 16 p!", {"9 16 p! Error: p! index 16 outside the PCI registers", "", "ok>"}},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        rig.board.open = c.open;
        EXPECT_EQ(rig.Run(c.command), c.lines);
        // RawAccess() refused before any read or write, so the board recorded no call.
        EXPECT_TRUE(rig.board.calls.empty()) << c.command;
    }
}

// A target that serves none of the operations.
class SilentTarget : public Corvane::IFiclTarget
{
public:
    // Overrides this one method, so the other operations behave as the interface defines them.
    void AddWords(Corvane::FiclSystem*) override {}
};

TEST(FiclTargetWords, TargetThatServesNothingReadsZeroWithoutMessages)
{
    SilentTarget target;
    ConsoleTest::RecordingUi ui;
    // Declared after the target and the window it uses, so it is destroyed before them.
    FiclIo io("Silent", &ui);
    io.System().SetTarget(&target);
    io.Start();
    ui.Take();
    // Each write has its full operands, so nothing may be left on the stack and nothing but the
    // echo and prompt printed.
    io.Execute("1 2 l! 1 2 p! 1 2 3 d! 1e6 0 dFreq");
    io.Execute("1 l@ . 2 p@ . 3 4 d@ . 0 dFreqActual f. depth .");
    // Three integer zeros, the float zero printed as "0." and a depth of 0, which shows that both
    // commands left the data stack empty.
    EXPECT_EQ(ui.Take(),
              (Lines{"1 2 l! 1 2 p! 1 2 3 d! 1e6 0 dFreq", "ok>",
                     "1 l@ . 2 p@ . 3 4 d@ . 0 dFreqActual f. depth . 0 0 0 0. 0", "ok>"}));
}

} // namespace
