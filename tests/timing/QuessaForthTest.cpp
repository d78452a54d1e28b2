/*
 * Sends Forth commands through the console and checks both the printed answer and what arrives at
 * the Quessa board. A command runs in FiclIo, whose target is the board, and the board's words
 * reach the logic and PCI regions, the fan chip or the PLL of the simulator. Output comes back
 * through a collector that is emptied around each command. The target has to be set before the
 * console starts, and register words need an open board.
 */
#include "console/FiclIo.h"
#include "console/FiclUserInterface.h"
#include "sim/board/ThermalModel.h"
#include "tests/timing/QuessaRig.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;
using QuessaTest::Rig;

namespace {

// Collects what the console prints. The lock allows printing and taking to happen on different
// threads.
class Lines : public IManager_FiclInterface
{
public:
    void AppendOutput(const std::string& text) override
    {
        std::lock_guard hold(m_lock);
        m_lines.push_back(text);
    }
    // The tests pass commands straight to Execute, so there is no typed line to hand over.
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}
    std::vector<std::string> Take()
    {
        std::lock_guard hold(m_lock);
        // Returns the lines and leaves the list empty under one lock, so a line added at the same
        // time lands either in this batch or in the next.
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The words with one blank between each two.
std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    // The position alone decides on the blank, so an empty first word yields a leading one: {"",
    // "171"} gives " 171", the shape in which Answer returns a printed number.
    for (std::size_t i = 0; i < words.size(); ++i)
        text.append(i ? " " : "").append(words[i]);
    return text;
}

// A started console with the Quessa board as its target.
struct Console
{
    explicit Console(Quessa& board) : io("Quessa", &lines)
    {
        io.System().SetTarget(&board);
        io.Start();
    }
    std::vector<std::string> Run(const std::string& command)
    {
        // Discards earlier output, including the start-up lines, so the result belongs to this
        // command alone.
        lines.Take();
        io.Execute(command);
        return lines.Take();
    }
    // The console echoes the command first; the answer follows it on the same line.
    std::string Answer(const std::string& command)
    {
        // For "21 Fan d@ ." the first line is "21 Fan d@ . 60" and the answer " 60". Searching
        // backwards from position 0 can match only at the start, which makes it a prefix test.
        const auto out = Run(command);
        if (out.empty() || out[0].rfind(command, 0) != 0)
            return "<no echo>";
        return out[0].substr(command.size());
    }

    // Declared before io, which is given its address and so must be destroyed first.
    Lines lines;
    FiclIo io;
};

} // namespace

TEST(QuessaForth, WordSetHelpAndMarker)
{
    Rig rig;
    Lines lines;
    FiclIo io("Quessa", &lines);
    io.System().SetTarget(rig.board.get());
    io.Start();
    bool loaded = false;
    for (const auto& l : lines.Take())
        loaded = loaded || l == "Quessa-specific wordset loaded";
    EXPECT_TRUE(loaded);

    // The two constants are the device numbers that d@, d! and dFreq take from the top of the
    // stack.
    io.Execute("Fan . Pll .");
    EXPECT_EQ(lines.Take().at(0), "Fan . Pll . 0 1");

    io.Execute("?Quessa");
    // The console shows each line without its outer blanks.
    const std::vector<std::string> expected = {
        "?Quessa",
        "--- SubDevice Constants ---",
        "Fan  Pll",
        "",
        "---- Quessa Definitions ----",
        "l@  ( addr -- data )  fetch from logic space",
        "l!  ( data addr  -- ) : store to logic space",
        "p@  ( addr -- data ) : fetch from pci space",
        "p!  ( data addr -- ) : store to pci space",
        "d@  ( addr dev -- data ) : fetch from sub-device space",
        "d!  ( data addr dev -- ) : store to sub-device space",
        "dFreq  ( f:freq dev -- ) : Set device frequency",
        "dFreqActual  ( dev -- f:freq) : read actual frequency",
        "?Quessa  : display this message",
    };
    const auto help = lines.Take();
    // Must stop the test when lines are missing, as the loop indexes up to the expected count.
    // Further lines after these are accepted.
    ASSERT_GE(help.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(help[i], expected[i]) << i;

    // Definitions after the marker go with it; the board's words stay.
    io.Execute(": mine 7 ; app");
    lines.Take();
    io.Execute("mine");
    EXPECT_NE(lines.Take().at(0).find("not found"), std::string::npos);
    // Both words are tried again, because running the marker must not remove the board's own set.
    io.Execute("Pll . ?Quessa");
    EXPECT_EQ(lines.Take().at(0).find("not found"), std::string::npos);
}

TEST(QuessaForth, DeviceWordsReachTheFanChipAndThePll)
{
    Rig rig;
    rig.board->Open();
    rig.board->ClockIo().SetSampleClockSource(1);
    Console console(*rig.board);
    auto* thermal = rig.sim->Find<Sim::ThermalModel>();

    // Data, address and device are pushed in that order: 5 goes to register 20 of the fan chip.
    console.Run("5 20 Fan d!");
    EXPECT_EQ(thermal->ChipRegister(20), 5u);
    // Set in the model and read through the console, the reverse of the step above; 0x3C prints as
    // 60 in decimal.
    thermal->SetChipRegister(21, 0x3C);
    EXPECT_EQ(console.Answer("21 Fan d@ ."), " 60");

    // Opening the board has already written to the chip, so the record is cleared to leave just
    // the write under test.
    rig.Chip().ClearWrites();
    console.Run("171 321 Pll d!"); // 0x141
    const auto writes = rig.Chip().Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (Sim::Lmk04820Model::Write{0x141, 171}));
    EXPECT_EQ(console.Answer("321 Pll d@ ."), " 171");
    // The expected value is taken from the model, so the test does not depend on what register 3
    // holds.
    EXPECT_EQ(console.Answer("3 Pll d@ ."), Joined({"", std::to_string(rig.Chip().Register(3))}));

    // Any other device reads 0 and takes nothing, without a message.
    rig.sim->RecordAccesses(true);
    // Fan is 0 and Pll is 1, so 2 is the first number without a device.
    EXPECT_EQ(console.Answer("0 2 d@ ."), " 0");
    EXPECT_EQ(console.Answer("1 0 7 d!"), "");
    EXPECT_EQ(console.Answer("2 dFreqActual f."), " 0.");
    EXPECT_TRUE(rig.Accesses().empty());

    // A Pll rate re-plans and rewrites the chip at once, calibration included.
    console.Run("1.25e9 Pll dFreq");
    EXPECT_EQ(rig.Pll().Rate(), 1.25e9);
    // One calibration ran at Open and the second comes from dFreq.
    EXPECT_EQ(rig.Count("+Quessa_Pll::Logic_S2P_Calibration()"), 2u);
    EXPECT_EQ(console.Answer("Pll dFreqActual f."), " 1250000000.");
}

TEST(QuessaForth, RegisterWordsRefuseWhatIsNotMapped)
{
    Rig rig;
    Console console(*rig.board);
    // The error ends the command: the "." after l@ prints no number.
    EXPECT_EQ(console.Answer("0 l@ ."), " Error: l@ board not open");
    EXPECT_EQ(console.Answer("5 0 p!"), " Error: p! board not open");

    rig.board->Open();
    // After hex, 18 means 24, so this picks bits 24 to 27 of word 0. The closing decimal matters
    // because the number base carries over to later commands.
    EXPECT_EQ(console.Answer("hex 0 l@ 18 rshift f and . decimal"), " 4") << "board type";
    console.Run("hex 1234 3 l! decimal");
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::Second, 3), 0x1234u);

    rig.sim->RecordAccesses(true);
    const std::string logicEnd =
        std::to_string(Sim::SimulatedBoard::Config{}.secondRegionBytes / 4);
    const std::string pciEnd = std::to_string(Sim::SimulatedBoard::Config{}.firstRegionBytes / 4);
    // Covers the first index past each region and negative ones, which the console can pass
    // because its numbers are signed.
    const std::vector<std::string> commands = {logicEnd + " l@ .", Joined({"5", logicEnd, "l!"}),
                                               pciEnd + " p@ .", "5 -1 p!", "-4 l@ ."};
    for (const auto& command : commands) {
        const auto out = console.Run(command);
        ASSERT_FALSE(out.empty()) << command;
        // The 5 that opens a store command has no blank before it, so a match would be a printed
        // 5, such as a value left behind on the stack.
        EXPECT_EQ(out[0].find(" 5 "), std::string::npos) << out[0];
    }
    EXPECT_TRUE(rig.Accesses().empty());
    // Calls the board directly, so the range check is shown to hold without the console's own
    // refusal in front of it.
    EXPECT_EQ(rig.board->LogicRead(-4), 0);
    EXPECT_EQ(rig.sim->Stats().staleAccesses, 0u);
}
