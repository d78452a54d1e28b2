#include "dsp/DspLayout.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/gui/WindowDriver.h"

#include <QCheckBox>
#include <QTabWidget>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Layout = Corvane::DspLayout;
using BoardCores = GuiTest::WindowDriver;
using GuiTest::Occurrences;

// Two boards open, the tuning schedule of the frame mode on. One board is unticked and its FFT
// channel is the one selected; the other one starts alone and stops: through the window's rate
// hand-off and the engine's, its own DDC, spectral and common modules are committed, and not
// one commit reaches the unticked board's.
TEST_F(BoardCores, AStartingBoardCommitsItsOwnCoresAlone)
{
    Make("sorva:2");
    ClickTargetEnabled(1);
    Click("OpenBtn");
    // A tuning frequency for every channel of both boards.
    std::string schedule = "DdcCount=16\n";
    for (int j = 0; j < 16; ++j)
        schedule +=
            "[Ddc" + std::to_string(j) + "]\nArraySize=1\nF0=" + std::to_string(10 + j) + "\n";
    std::ofstream(scratch / "schedule.ini") << schedule;
    Type("FrameModeFreqsListFileEdit", scratch / "schedule.ini");
    Get<QCheckBox>("FrameModeEnableTuningScheduleCheck")->setChecked(true);
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 2);

    const int families[] = {Layout::DdcFamily, Layout::SpectralFamily, Layout::CommonFamily};
    const auto commits = [&](unsigned board) {
        std::vector<std::uint64_t> counts;
        for (int family : families)
            counts.push_back(devices->Find<Sim::DspFirmwareModel>(board)->Commits(family));
        return counts;
    };
    // The commits held back for some frame periods have come.
    const auto settled = [&] {
        for (unsigned board : {0u, 1u})
            if (Engine().Provider(board)->SorvaModule().DspModuleSet().spectral.CommitsHeld())
                return false;
        return true;
    };
    int runs = 0;
    for (const unsigned starting : {1u, 0u}) {
        const unsigned other = 1 - starting;
        SCOPED_TRACE(starting);
        auto* targets = Get<QTableWidget>("tableStatus");
        for (const unsigned board : {starting, other})
            if ((targets->item(static_cast<int>(board), 2)->checkState() == Qt::Checked) !=
                (board == starting))
                ClickTargetEnabled(static_cast<int>(board));
        ASSERT_TRUE(Engine().TargetEnabled(starting));
        ASSERT_FALSE(Engine().TargetEnabled(other));
        for (int row = 0; row < fft.Count(); ++row)
            if (fft.Channel(row).BoardIndex() == static_cast<int>(other))
                window->FftSetupChannelTable()->selectRow(row);
        ASSERT_EQ(fft.Channel(window->SelectedFftRow()).BoardIndex(), static_cast<int>(other));
        ASSERT_TRUE(TestSupport::PumpUntil(settled));
        const auto mine = commits(starting);
        const auto others = commits(other);
        const std::string otherStarted = "[" + std::to_string(other) + "]-> Stream Mode started";
        const int otherStarts = Occurrences(Log(), otherStarted);

        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Streaming && settled();
        })) << Log();
        EXPECT_TRUE(Logged("[" + std::to_string(starting) + "]-> Stream Mode started"));
        const auto after = commits(starting);
        for (std::size_t f = 0; f < after.size(); ++f)
            EXPECT_GT(after[f], mine[f]) << families[f];
        EXPECT_EQ(commits(other), others);

        Click("StreamStopBtn");
        ++runs;
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Occurrences(Log(), "Analog I/O Stopped") == runs && settled(); }));
        EXPECT_EQ(commits(other), others);
        EXPECT_EQ(Occurrences(Log(), otherStarted), otherStarts);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

} // namespace
