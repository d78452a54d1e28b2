/*
 * Types Forth commands at a simulated carrier and checks both the printed lines and what reached
 * the hardware models. The fixture makes the carrier the interpreter's target; Run evaluates one
 * command and returns the lines it printed, with nothing left from the command before. The number
 * base is interpreter state that outlives a command, so each command that switches to hex ends
 * with decimal; otherwise the numbers of the next one would be read in base 16.
 */
#include "tests/timing/HarloRig.h"

#include "console/FiclSystem.h"
#include "sim/board/ThermalModel.h"
#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HarloTest::Rig;
using Lines = std::vector<std::string>;
using L = Corvane::HarloLayout;

// The carrier as the target of a Forth system; each command's output lines are collected.
class HarloForth : public ::testing::Test
{
protected:
    HarloForth()
    {
        // Connected before Start, then cleared after it: start-up output must not count as a
        // command's.
        system.Output().Connect(this, &HarloForth::OnLine);
        system.SetTarget(rig.harlo.get());
        system.Start();
        lines.clear();
    }

    Lines Run(const std::string& command)
    {
        lines.clear();
        result = system.Evaluate(command);
        return lines;
    }

    // Opens the carrier with the IEEE-1588 module on the serial link.
    void Open()
    {
        rig.harlo->Open();
        rig.Map().CarrierPeripherals().SourceSelector().SetSourceSelectA(true);
    }

    void OnLine(Corvane::ProcessStatusEvent& event) { lines.push_back(event.Text()); }

    Rig rig;
    Corvane::FiclSystem system;
    Lines lines;
    int result = 0;
};

TEST_F(HarloForth, DeviceConstantsAreTheDeviceNumbers)
{
    EXPECT_EQ(Run("Pll . Fan . XmcI2c0 . XmcI2c1 . SerLink . cr"), (Lines{"0 1 2 3 4"}));
}

TEST_F(HarloForth, HelpWordListsTheDevicesAndWords)
{
    const Lines texts{"--- SubDevice Constants --- ",
                      "  Pll Fan XmcI2c0  XmcI2c1 SerLink",
                      "---- Harlo Definitions ---- ",
                      "  l@  ( addr -- data )  fetch from logic space  ",
                      "  l!  ( data addr  -- ) : store to logic space   ",
                      "  p@  ( addr -- data ) : fetch from pci space  ",
                      "  p!  ( data addr -- ) : store to pci space   ",
                      "  d@  ( addr dev -- data ) : fetch from sub-device space ",
                      "  d!  ( data addr dev -- ) : store to sub-device space ",
                      "  dFreq  ( f:freq dev -- ) : Set device frequency ",
                      "  dFreqActual  ( dev -- f:freq) : read actual frequency ",
                      "  ?Harlo  : display this message "};
    // Console lines come out trimmed; the definition holds the texts with their blanks.
    const std::string definition = Corvane::Harlo::kHelpWord;
    // The Forth word ." prints up to the next quote and needs one blank after it, so both are part
    // of the search.
    for (const auto& text : texts)
        EXPECT_NE(definition.find(".\" " + text + "\""), std::string::npos) << text;
    // An empty line comes first and another after the device names: 12 texts and 2 empty lines
    // make the 14 lines that the marker test counts.
    Lines expected{""};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string t = texts[i];
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        expected.push_back(t);
        if (i == 1)
            expected.push_back("");
    }
    EXPECT_EQ(Run("?Harlo"), expected);
}

TEST_F(HarloForth, MarkerForgetsLaterDefinitionsAndKeepsTheCarriersWords)
{
    Run(": answer 42 ;");
    EXPECT_EQ(Run("answer . cr"), (Lines{"42"}));
    const int good = result;
    // app is the marker: running it forgets answer, whose next use then gives another code than
    // the good one, while the carrier's words stay.
    Run("app");
    Run("answer");
    EXPECT_NE(result, good);
    EXPECT_EQ(Run("SerLink . cr"), (Lines{"4"}));
    EXPECT_EQ(Run("?Harlo").size(), 14u);
}

TEST_F(HarloForth, DevicesAnswerOnAnOpenCarrier)
{
    Open();
    auto* thermal = rig.sim->Find<Sim::ThermalModel>();
    thermal->SetChipRegister(0x3E, 0x5C);
    rig.modules->SetRemoteRegister(0x904, 0x1234ABCD);

    EXPECT_EQ(Run("hex 3E Fan d@ . 904 SerLink d@ . 6 Pll d@ . decimal cr"),
              (Lines{"5C 1234ABCD " +
                     Corvane::Hex(rig.lmk->Chip().Register(6), Corvane::HexCase::Upper)}));
    EXPECT_EQ(rig.modules->LinkRequests().back(),
              (Sim::HarloTimeModulesModel::LinkRequest{true, 0x904, 0x1234ABCD}));
    // 4 is bit 2, the lock bit that the fake IEEE-1588 module of HarloTimeSourcesTest.cpp sets in
    // register 0x900.
    EXPECT_EQ(Run("hex 900 SerLink d@ 4 and . decimal cr"), (Lines{"4"}));

    Run("hex 42 20 Fan d!  55 903 SerLink d!  5 139 Pll d!  decimal");
    EXPECT_EQ(thermal->ChipRegister(0x20), 0x42);
    EXPECT_EQ(rig.modules->RemoteRegister(0x903), 0x55u);
    EXPECT_EQ(rig.lmk->Chip().Register(0x139), 5);

    Run("85 7 XmcI2c0 d!  17 7 XmcI2c1 d!");
    EXPECT_EQ(Run("7 XmcI2c0 d@ . 7 XmcI2c1 d@ . cr"), (Lines{"85 17"}));

    // Device 5 is one past SerLink: a fetch still leaves a 0 on the stack, and the store just has
    // to return.
    EXPECT_EQ(Run("7 5 d@ . cr"), (Lines{"0"}));
    Run("1 2 5 d!");
}

TEST_F(HarloForth, FrequencyWordsServeThePllOnly)
{
    Open();
    Corvane::Harlo_Pll& pll = *rig.Map().Pll();
    Run("3.1e9 Pll dFreq");
    EXPECT_EQ(pll.Rate(), 3.1e9);
    EXPECT_EQ(rig.lmk->Chip().OutputFrequency(8), pll.ActualRate());
    EXPECT_TRUE(pll.IsLocked());
    // The value passes through single precision, where steps near 3.1e9 are 256 wide, so the
    // expectation is narrowed in the same way before truncation.
    EXPECT_EQ(Run("Pll dFreqActual f>s . cr"),
              (Lines{std::to_string(std::int64_t(float(pll.ActualRate())))}));
    // -1 is Forth's true flag: the fan's actual frequency equals 0.
    EXPECT_EQ(Run("Fan dFreqActual 0e f= . cr"), (Lines{"-1"}));
    Run("1e9 Fan dFreq");
    EXPECT_EQ(pll.Rate(), 3.1e9);
}

TEST_F(HarloForth, RegisterWordsReachTheSpacesOnlyWhileOpen)
{
    // A closed board prints the message but still pushes 0, so the fetch keeps its stack effect
    // and the dot has a value to print.
    const Lines closed = Run("5 l@ . cr");
    ASSERT_FALSE(closed.empty());
    EXPECT_NE(closed.front().find("board not open"), std::string::npos);
    EXPECT_EQ(closed.back(), "0");

    Open();
    Run("hex 11 5 l!  3 19400 p! decimal");
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::Second, L::TimingControl), 0x11u);
    EXPECT_EQ(rig.sim->Word(Sim::SimulatedBoard::First, L::PciControl), 3u);
    EXPECT_EQ(
        Run("hex 5 l@ . 15C00 p@ . decimal cr"),
        (Lines{"11 " + Corvane::Hex(rig.sim->Word(Sim::SimulatedBoard::First, L::PciLogicVersion),
                                    Corvane::HexCase::Upper)}));
    const Lines outside = Run("hex 40000 l@ . decimal cr");
    EXPECT_NE(outside.front().find("outside the logic registers"), std::string::npos);
}

} // namespace
