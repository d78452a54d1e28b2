#include "dsp/DspLayout.h"
#include "gui/GraphWidget.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/Buffer.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using GuiTest::Occurrences;
using GuiTest::WindowDriver;
using S = Corvane::DspLayout::Spectral;

using FftPlotChannel = WindowDriver;

// Before its first Start a board's graph takes the rate the board's clock makes of the asked
// one: the AD9516's -0 part makes 1475 MHz of the 1800 asked.
TEST_F(FftPlotChannel, TheGraphTakesTheRateTheClockMakesBeforeTheFirstStart)
{
    Make("sorva+pll0");
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    const auto* chip = devices->Find<Sim::BoardAd9516Model>(0);
    ASSERT_NE(chip, nullptr);
    const double made = chip->SampleClock() / 1e6;
    EXPECT_NEAR(made, 1475.0, 1e-4);
    std::string last = "<none>";
    for (const auto& call : calls)
        if (call.rfind("SetSampleRate ", 0) == 0)
            last = call;
    std::ostringstream want;
    want << "SetSampleRate " << static_cast<float>(made);
    EXPECT_EQ(last, want.str());
    EXPECT_EQ(Engine().BoardSampleRate(0), made);
    // The setting keeps what was asked.
    EXPECT_EQ(Engine().ProviderSettings().SampleRate, 1800.0f);
    window.reset();
}

// The nearest rate a start says the clock makes is one the ADC Freq field takes back: typed in,
// it is taken without a line, and the next start says nothing of the rate.
TEST_F(FftPlotChannel, TheRateAStartSaysItUsesIsOneTheFieldTakes)
{
    Make();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(true);
    Type("SamplingDurationEdit", "0.001");
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    const auto run = [&](int round) {
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Occurrences(Log(), "[0]-> Analog I/O Stopped") == round; }));
    };
    // Below the slowest rate the clock makes.
    Type("AdcSampleRateEdit", "5");
    run(1);
    const std::string said = "is not a rate the board's clock makes; using the nearest it makes, ";
    const std::string log = Log();
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string nearest =
        log.substr(at + said.size(), log.find('\n', at) - at - said.size());
    Type("AdcSampleRateEdit", nearest);
    run(2);
    EXPECT_EQ(Occurrences(Log(), "SampleRate"), 1) << Log();
    EXPECT_EQ(Engine().BoardSampleRate(0), Engine().Provider(0)->Module().ClockRate() / 1e6);
    EXPECT_EQ(Occurrences(Log(), "is more precise"), 0) << Log();
    window.reset();
}

} // namespace
