#include "engine/GiveUpBounds.h"
#include "sim/PacketEngineModel.h"
#include "support/StringUtils.h"
#include "tests/common/DataFileCheck.h"
#include "tests/common/HandTicks.h"
#include "tests/common/Waiting.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>

#include <chrono>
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

// A short run in few packets, so the files are checked packet by packet quickly under the
// sanitizers too: 1 ms at 1800 MHz from two inputs is 1.8 M words, 110 packets.
constexpr const char* kPacketSize = "0x4000";
constexpr std::uint32_t kPacketWords = 0x4000;
constexpr const char* kDuration = "0.001";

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
        Type("PacketSizeEdit", kPacketSize);
        Type("SamplingDurationEdit", kDuration);

        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog(Prefix(c.sound) + "Stream Connected...")) << Log();
        EXPECT_TRUE(Logged(Prefix(c.silent) + "Module Device not opened: its logic answers "
                                              "nothing"))
            << Log();
        EXPECT_FALSE(Logged(Prefix(c.silent) + "Module Device opened successfully")) << Log();
        EXPECT_TRUE(Logged(Prefix(c.sound) + "Module Device opened successfully")) << Log();
        EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Open &&
                   Logged(Prefix(c.sound) + "Analog I/O Stopped");
        })) << Log();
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
        EXPECT_EQ(
            static_cast<std::uint64_t>(TestSupport::CheckedDataPackets(file, kPacketWords + 4)) *
                kPacketWords,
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

// Two boards in External trigger mode send nothing until their trigger comes: each waits, says
// once after the program's bound what it waits for and is never given up; a trigger given later
// to each brings its whole run, its file equal to its Rx.
TEST_F(SilentBoard, BoardsInExternalTriggerModeWaitForTheirTrigger)
{
    using Input = Sim::PacketizerModel::TriggerInput;
    const Corvane::ScopedGiveUpBounds programs{Corvane::GiveUpBounds{}};
    Make("sorva,sorva+fft2");
    window->show();
    if (!Engine().TargetEnabled(1))
        ClickTargetEnabled(1);
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    if (!Get<QCheckBox>("AutoStopCheckBox")->isChecked())
        Get<QCheckBox>("AutoStopCheckBox")->click();
    Type("PacketSizeEdit", kPacketSize);
    Type("SamplingDurationEdit", kDuration);
    Get<QListWidget>("TriggerSourceRadioGroup")->setCurrentRow(1); // External
    // Every status tick given by hand, from the start on.
    std::vector<TestSupport::HandTicks> boardTicks;
    for (unsigned board : {0u, 1u})
        boardTicks.emplace_back(*Engine().Provider(board));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog(Prefix(1) + "Stream Connected...")) << Log();
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming;
    })) << Log();
    ASSERT_EQ(Engine().ProviderSettings().ExternalTrigger, 1);

    // Three bounds of status ticks (5 s each), the events pumped between them: anything the
    // boards send comes in.
    const auto ticks = [&](unsigned board, int count) {
        for (int i = 0; i < count; ++i) {
            TestSupport::PumpFor(std::chrono::milliseconds(2));
            boardTicks[board]();
        }
    };
    const auto waited = [&](unsigned board) {
        SCOPED_TRACE(board);
        EXPECT_EQ(Occurrences(Log(), Prefix(board) + "No data for 5 s: the board waits for an "
                                                     "external trigger"),
                  1)
            << Log();
        EXPECT_FALSE(Logged(Prefix(board) + "its stream stops")) << Log();
        EXPECT_FALSE(Engine().Provider(board)->Stopped());
    };
    for (unsigned board : {0u, 1u}) {
        ticks(board, 15);
        waited(board);
        EXPECT_EQ(Engine().Provider(board)->SampleWordCount, 0u);
    }

    devices->Find<Sim::PacketizerModel>(1)->ExternalTrigger(Input::FrontPanel);
    ASSERT_TRUE(WaitForLog(Prefix(1) + "Analog I/O Stopped")) << Log();
    EXPECT_TRUE(Logged(Prefix(1) + "Stream Mode Stopped automatically")) << Log();
    ticks(0, 15);
    waited(0);
    EXPECT_EQ(Engine().State(), Corvane::AcquisitionState::Streaming);

    devices->Find<Sim::PacketizerModel>(0)->ExternalTrigger(Input::FrontPanel);
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();
    for (unsigned board : {0u, 1u}) {
        SCOPED_TRACE(board);
        EXPECT_TRUE(Logged(Prefix(board) + "Stream Mode Stopped automatically")) << Log();
        const std::uint64_t words = Engine().Provider(board)->SampleWordCount;
        EXPECT_GE(words, 1'800'000u);
        const std::string file = scratch / ("Data" + std::to_string(board) + ".bin");
        EXPECT_EQ(
            static_cast<std::uint64_t>(TestSupport::CheckedDataPackets(file, kPacketWords + 4)) *
                kPacketWords,
            words);
        const std::string rx =
            Corvane::DoubleToString(static_cast<double>(words) * 2 / 1e6, 1, true);
        EXPECT_TRUE(TestSupport::PumpUntil([&] {
            return Cell("StreamStatusTable", static_cast<int>(board), 0) == rx;
        })) << Cell("StreamStatusTable", static_cast<int>(board), 0)
            << " for " << rx;
    }
    SaveShot("external-trigger");
    Click("CloseBtn");
}

// The window tests give every board's no-data watch the shared wait bound, so a run is never
// ended by how late a loaded machine delivers: a board silent well past the program's floor
// streams on until that bound. The provider's own timer is unwired; the test gives every tick.
TEST_F(SilentBoard, TheWindowTestsGiveASilentRunTheSharedBound)
{
    Make();
    Corvane::Drc_Provider& provider = *Engine().Provider(0);
    TestSupport::HandTicks tick{provider};
    OpenBoards();
    devices->Find<Sim::PacketEngineModel>(0)->SetStall(true);
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming;
    })) << Log();
    const auto bound =
        std::chrono::duration_cast<std::chrono::seconds>(TestSupport::MustComeWithin).count();
    // A delayed trigger release adds its ticks before the bound counts.
    int ticks = 0;
    while (!provider.Stopped() && ticks < bound + 100) {
        tick();
        ++ticks;
    }
    EXPECT_TRUE(provider.Stopped());
    EXPECT_GE(ticks, bound);
    EXPECT_TRUE(
        Logged(Prefix(0) + "The board sent no data within " + std::to_string(bound) + " s of its "))
        << Log();
    devices->Find<Sim::PacketEngineModel>(0)->SetStall(false);
    ASSERT_TRUE(WaitForLog(Prefix(0) + "Analog I/O Stopped")) << Log();
    CloseBoards();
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
