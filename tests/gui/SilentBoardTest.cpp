#include "tests/common/DataFileCheck.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>
#include <QTabWidget>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using GuiTest::Occurrences;
using GuiTest::WindowDriver;

using SilentBoard = WindowDriver;

std::string Prefix(unsigned board)
{
    return "[" + std::to_string(board) + "]-> ";
}

// A board whose logic answers nothing beside a sound one, in either order: Open names it and
// never calls it opened, and a timed run ends by itself with one line for it at the start, the
// sound board's file whole.
TEST_F(SilentBoard, ATimedRunEndsByItselfBesideASilentBoard)
{
    struct Case
    {
        const char* boards;
        unsigned silent;
        unsigned sound;
    };
    for (const Case c : {Case{"sorva,sorva+zeros", 1, 0}, Case{"sorva+zeros,sorva", 0, 1}}) {
        SCOPED_TRACE(c.boards);
        const std::string file = scratch / ("Data" + std::to_string(c.sound) + ".bin");
        std::filesystem::remove(file);
        Make(c.boards);
        window->show();
        if (!Engine().TargetEnabled(1))
            ClickTargetEnabled(1);
        ASSERT_TRUE(Engine().TargetEnabled(0) && Engine().TargetEnabled(1));
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        if (!Get<QCheckBox>("AutoStopCheckBox")->isChecked())
            Get<QCheckBox>("AutoStopCheckBox")->click();
        Type("PacketSizeEdit", "0x400");
        // A short run: the sound board's file is checked packet by packet.
        Type("SamplingDurationEdit", "0.01");

        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog(Prefix(c.sound) + "Stream Connected...")) << Log();
        EXPECT_TRUE(Logged(Prefix(c.silent) + "Module Device not opened: its logic answers "
                                              "nothing"))
            << Log();
        EXPECT_FALSE(Logged(Prefix(c.silent) + "Module Device opened successfully")) << Log();
        EXPECT_TRUE(Logged(Prefix(c.sound) + "Module Device opened successfully")) << Log();
        EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] {
                return Engine().State() == Corvane::AcquisitionState::Open &&
                       Logged(Prefix(c.sound) + "Analog I/O Stopped");
            },
            std::chrono::seconds(60)))
            << Log();
        EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
        EXPECT_TRUE(Logged(Prefix(c.sound) + "Stream Mode Stopped automatically")) << Log();
        EXPECT_EQ(
            Occurrences(Log(),
                        Prefix(c.silent) +
                            "The board's logic answers nothing: it takes no part in streaming"),
            1)
            << Log();
        EXPECT_FALSE(Logged(Prefix(c.silent) + "Actual PLL Frequency")) << Log();
        EXPECT_FALSE(Logged(Prefix(c.silent) + "Stream Mode started")) << Log();
        const std::uint64_t words = Engine().Provider(c.sound)->SampleWordCount;
        ASSERT_GT(words, 0u);
        EXPECT_EQ(static_cast<std::uint64_t>(TestSupport::CheckedDataPackets(file, 1028)) * 1024,
                  words);
        SaveShot(std::string("silent-board-") + (c.silent == 0 ? "first" : "second"));

        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
        EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
        window.reset();
        devices.reset();
    }
}

// A silent board alone: Open names it and leaves nothing to start.
TEST_F(SilentBoard, ASilentBoardAloneLeavesNothingToStart)
{
    Make("sorva+zeros");
    Click("OpenBtn");
    EXPECT_TRUE(Logged(Prefix(0) + "Module Device not opened: its logic answers nothing")) << Log();
    EXPECT_FALSE(Logged("opened successfully")) << Log();
    EXPECT_EQ(Engine().State(), Corvane::AcquisitionState::Closed);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
}

} // namespace
