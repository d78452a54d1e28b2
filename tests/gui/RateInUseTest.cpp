// Beside the ADC Freq field, the rate each open board's clock runs at, while the field and
// "Settings.ini" keep the rate asked. Between runs a clock setting reaches the boards' clocks at
// once, so what shows is what the next start runs; during a run it waits for the run's end. Two
// boards whose clocks make unlike rates of one asked: Module:1 carries the -0 PLL part.
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/PageCheck.h"
#include "tests/gui/WindowDriver.h"

#include <QLabel>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using RateInUse = GuiTest::WindowDriver;

TEST_F(RateInUse, EachBoardsRateShowsBesideTheRateAsked)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    auto* label = Get<QLabel>("AdcRateInUseLabel");
    // Nothing while no board is open.
    const auto shown = [&] { return label->isHidden() ? "" : label->text().toStdString(); };
    EXPECT_EQ(shown(), "");
    OpenBoards();
    ShowPage("SetupTab");
    const auto clockSource = [&](int row) {
        Get<QListWidget>("SampleClockSourceRadioGroup")->setCurrentRow(row);
    };
    struct Step
    {
        const char* change;
        std::function<void()> make;
        const char* field; // ADC Freq as it shows the rate asked
        const char* runs;  // beside it
    };
    const std::vector<Step> steps = {
        {"Open", [] {}, "1800.000", "Module:0 runs at 1800 MHz\nModule:1 runs at 1800.07 MHz"},
        {"ADC Freq 1500", [&] { Enter("AdcSampleRateEdit", "1500"); }, "1500.000",
         "Module:0 runs at 1500 MHz\nModule:1 runs at 1475 MHz"},
        // The external clock gives what its input carries, divided: the reference's 10 MHz
        // given, whatever is asked.
        {"external clock", [&] { clockSource(0); }, "1500.000",
         "Module:0: 10 MHz if Ext is 10 MHz\n"
         "Module:1: 10 MHz if Ext is 10 MHz"},
        {"PLL", [&] { clockSource(1); }, "1500.000",
         "Module:0 runs at 1500 MHz\nModule:1 runs at 1475 MHz"},
        {"ADC Freq 1800", [&] { Enter("AdcSampleRateEdit", "1800"); }, "1800.000",
         "Module:0 runs at 1800 MHz\nModule:1 runs at 1800.07 MHz"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString(), step.field);
        EXPECT_EQ(shown(), step.runs);
    }
    // Readable at the window's size: shown whole, overlapping nothing.
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    TestSupport::ExpectShownWhole(Get<QWidget>("SetupTab"), {"DacSampleRateEdit", "DacFreqLabel"});
    SaveShot("RatesInUseBesideTheRateAsked");
    // The start runs what shows; a rate asked during the run is the next one's.
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Mode started"));
    EXPECT_TRUE(Logged("[1]-> SampleRate 1800 is not a rate the board's clock makes; using the "
                       "nearest it makes, 1800.07"));
    EXPECT_EQ(shown(), steps.back().runs);
    Enter("AdcSampleRateEdit", "1500");
    EXPECT_EQ(shown(), steps.back().runs);
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    EXPECT_EQ(shown(), "Module:0 runs at 1500 MHz\nModule:1 runs at 1475 MHz");
    EXPECT_EQ(Engine().ProviderSettings().SampleRate, 1500.0f);
    CloseBoards();
    EXPECT_EQ(shown(), "");
    window.reset();
    const std::string settings = TestSupport::FileText(scratch / "config/lumo/Settings.ini");
    EXPECT_NE(settings.find("\nSampleRate=1500\n"), std::string::npos) << settings;
}

// On its external clock a board's rate is the one the frequency given for its clock input makes
// (Reference Freq, divided), and the label says it so, never that the board runs at it: nothing
// on the board tells what reaches the input. So a board with 100 MHz at its input and one with
// nothing there show the same line.
TEST_F(RateInUse, OnTheExternalClockTheRateGivenShows)
{
    AllTargetsTicked(2);
    Make("sorva+clkin=100,sorva");
    window->show();
    auto* label = Get<QLabel>("AdcRateInUseLabel");
    OpenBoards();
    ShowPage("SetupTab");
    Get<QListWidget>("SampleClockSourceRadioGroup")->setCurrentRow(0);
    Enter("ReferenceRateEdit", "100");
    Enter("AdcSampleRateEdit", "25");
    EXPECT_EQ(label->text().toStdString(), "Module:0: 25 MHz if Ext is 100 MHz\n"
                                           "Module:1: 25 MHz if Ext is 100 MHz");
    for (unsigned board = 0; board < 2; ++board) {
        EXPECT_EQ(Engine().Provider(board)->RateInUse(), 25.0);
        EXPECT_EQ(Engine().Provider(board)->ClockInputGiven(), 100.0);
    }
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    TestSupport::ExpectShownWhole(Get<QWidget>("SetupTab"), {"DacSampleRateEdit", "DacFreqLabel"});
    SaveShot("RatesGivenForTheClockInput");
    // The PLL makes its own rate again.
    Get<QListWidget>("SampleClockSourceRadioGroup")->setCurrentRow(1);
    EXPECT_EQ(label->text().toStdString(), "Module:0 runs at 25 MHz\nModule:1 runs at 25 MHz");
    EXPECT_EQ(Engine().Provider(0)->ClockInputGiven(), 0.0);
    CloseBoards();
}

} // namespace
