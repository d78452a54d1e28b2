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
