// Beside the ADC Freq field, the rate each open board's clock runs at, while the field and
// "Settings.ini" keep the rate asked. Between runs a clock setting reaches the boards' clocks at
// once, so what shows is what the next start runs; during a run it waits for the run's end. Two
// boards whose clocks make unlike rates of one asked: Module:1 carries the -0 PLL part.
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/PageCheck.h"
#include "tests/gui/WindowDriver.h"

#include <QLabel>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Corvane::DspLayout;

class RateInUse : public GuiTest::WindowDriver
{
protected:
    // The rates under the ADC Freq field.
    std::string Shown()
    {
        auto* label = Get<QLabel>("AdcRateInUseLabel");
        return label->isHidden() ? "" : label->text().toStdString();
    }
    void ClockSource(int row)
    {
        Get<QListWidget>("SampleClockSourceRadioGroup")->setCurrentRow(row);
    }
};

TEST_F(RateInUse, EachBoardsRateShowsBesideTheRateAsked)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    // Nothing while no board is open.
    EXPECT_EQ(Shown(), "");
    OpenBoards();
    ShowPage("SetupTab");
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
        {"external clock", [&] { ClockSource(0); }, "1500.000",
         "Module:0: 10 MHz if Ext is 10 MHz\n"
         "Module:1: 10 MHz if Ext is 10 MHz"},
        {"PLL", [&] { ClockSource(1); }, "1500.000",
         "Module:0 runs at 1500 MHz\nModule:1 runs at 1475 MHz"},
        {"ADC Freq 1800", [&] { Enter("AdcSampleRateEdit", "1800"); }, "1800.000",
         "Module:0 runs at 1800 MHz\nModule:1 runs at 1800.07 MHz"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(Get<QLineEdit>("AdcSampleRateEdit")->text().toStdString(), step.field);
        EXPECT_EQ(Shown(), step.runs);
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
    EXPECT_EQ(Shown(), steps.back().runs);
    Enter("AdcSampleRateEdit", "1500");
    EXPECT_EQ(Shown(), steps.back().runs);
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    EXPECT_EQ(Shown(), "Module:0 runs at 1500 MHz\nModule:1 runs at 1475 MHz");
    EXPECT_EQ(Engine().ProviderSettings().SampleRate, 1500.0f);
    CloseBoards();
    EXPECT_EQ(Shown(), "");
    window.reset();
    const std::string settings = TestSupport::FileText(scratch / "config/lumo/Settings.ini");
    EXPECT_NE(settings.find("\nSampleRate=1500\n"), std::string::npos) << settings;
}

// Closed, then opened with the settings unchanged: each board's clock is set up again and its
// rate shows as at the first Open.
TEST_F(RateInUse, AnOpenAfterACloseShowsEachBoardsRateAgain)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    const std::string rates = "Module:0 runs at 1800 MHz\nModule:1 runs at 1800.07 MHz";
    OpenBoards();
    ASSERT_EQ(Shown(), rates);
    CloseBoards();
    ASSERT_EQ(Shown(), "");
    OpenBoards();
    EXPECT_EQ(Shown(), rates);
    EXPECT_EQ(Engine().Provider(0)->RateInUse(), 1800.0);
    EXPECT_NEAR(Engine().Provider(1)->RateInUse(), 1800.07, 0.005);
}

// DDC[0] of two unlike boards tuned to 1700 MHz, their tone generators set to 1701 MHz: between
// runs each DDC and tone row's tip says the frequency its tuner or generator makes at its board's
// clock as it now stands (none where it makes the one asked), the tuner runs it and the test
// generator makes its tone at that clock, from the Open on and after every clock setting; the
// next run runs what they show. Also after a run on the external clock.
TEST_F(RateInUse, TuneTipsAndTonesFollowEachBoardsClockBetweenRuns)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& ddc = engine.DdcChannels();
    auto& tones = engine.ToneGenerators();
    const std::array<int, 2> rows = {ddc.IndexOnBoard(0, 0), ddc.IndexOnBoard(1, 0)};
    ASSERT_EQ(tones.Count(), 2);
    auto* toneTable = Get<QTableWidget>("DDCTestSignalTable");
    ShowPage("DdcTab");
    for (const int row : rows)
        TypeIntoCell(Ddc(), row, 2, "1700");
    for (int row = 0; row < tones.Count(); ++row)
        TypeIntoCell(toneTable, row, 0, "1701");
    // Each board's DDC row's tip, then each board's tone row's.
    const auto tips = [&] {
        std::array<std::string, 4> shown;
        for (std::size_t b = 0; b < 2; ++b)
            shown[b] = Ddc()->item(rows[b], 2)->toolTip().toStdString();
        for (int i = 0; i < tones.Count(); ++i)
            shown[2 + static_cast<std::size_t>(tones.Generator(i)->BoardIndex())] =
                toneTable->item(i, 0)->toolTip().toStdString();
        return shown;
    };
    // Each board's tuner and tone generator against its clock's rate now.
    const auto checkCores = [&] {
        for (unsigned b = 0; b < 2; ++b) {
            SCOPED_TRACE("Module:" + std::to_string(b));
            const double rate = engine.AdcClockRate(b) / 1e6;
            const auto* dsp = devices->Find<Sim::DspFirmwareModel>(b);
            auto& channel = ddc.Wrapper(rows[b]);
            EXPECT_EQ(dsp->Committed(DspLayout::DdcFamily, channel.CoreIndex(), 0,
                                     DspLayout::Ddc::TunerFrequency),
                      Corvane::FrequencyWord(channel.TuneInUse() / rate));
            for (int i = 0; i < tones.Count(); ++i) {
                if (tones.Generator(i)->BoardIndex() != static_cast<int>(b))
                    continue;
                // The word holds the tone's turns a sample, whole turns dropped: the tone in use.
                const double word = dsp->Committed(DspLayout::CommonFamily, 0, 0,
                                                   DspLayout::Common::ToneFrequency1);
                const double turns = tones.Generator(i)->Settings().freq1 / rate;
                EXPECT_NEAR(word, (turns - std::floor(turns)) * 4294967296.0, 1.0);
                EXPECT_NEAR(word / 4294967296.0 * rate, tones.Generator(i)->ToneInUse(), 1e-3);
            }
        }
    };
    // What the next run runs: its start leaves every tip as it was.
    const auto runShowsTheSame = [&] {
        const auto before = tips();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return engine.State() == Corvane::AcquisitionState::Streaming;
        })) << Log();
        EXPECT_EQ(tips(), before);
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return engine.State() == Corvane::AcquisitionState::Open; }));
    };
    struct Step
    {
        const char* change;
        std::function<void()> make;
        std::array<std::string, 4> tips;
    };
    const std::vector<Step> steps = {
        {"Open at 1800 MHz", [] {}, {"", "", "", ""}},
        {"ADC Freq 1500",
         [&] { Enter("AdcSampleRateEdit", "1500"); },
         {"runs at 200.0000 MHz", "runs at 225.0000 MHz", "runs at 201.000 MHz",
          "runs at 226.000 MHz"}},
        {"ADC Freq 1800", [&] { Enter("AdcSampleRateEdit", "1800"); }, {"", "", "", ""}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(tips(), step.tips);
        checkCores();
    }
    runShowsTheSame();
    // A run on the external clock, the reference's 10 MHz given, then the internal one asked
    // 1600 MHz.
    ClockSource(0);
    EXPECT_EQ(tips(), (std::array<std::string, 4>{"runs at 0.0000 MHz", "runs at 0.0000 MHz",
                                                  "runs at 1.000 MHz", "runs at 1.000 MHz"}));
    checkCores();
    runShowsTheSame();
    ClockSource(1);
    Enter("AdcSampleRateEdit", "1600");
    // The -0 part makes 1475 MHz of 1600 too.
    EXPECT_EQ(tips(), (std::array<std::string, 4>{"runs at 100.0000 MHz", "runs at 225.0000 MHz",
                                                  "runs at 101.000 MHz", "runs at 226.000 MHz"}));
    checkCores();
    runShowsTheSame();
    SaveShot("TuneTipsFollowTheClock");
    // Module:1 unticked: the next Open builds the channels anew, for Module:0 alone, and they
    // tune at its clock's rate from that Open on.
    CloseBoards();
    ClickTargetEnabled(1);
    OpenBoards();
    ASSERT_EQ(ddc.CountOnBoard(1), 0);
    EXPECT_EQ(Ddc()->item(ddc.IndexOnBoard(0, 0), 2)->toolTip().toStdString(),
              "runs at 100.0000 MHz");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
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
    ClockSource(0);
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
    ClockSource(1);
    EXPECT_EQ(label->text().toStdString(), "Module:0 runs at 25 MHz\nModule:1 runs at 25 MHz");
    EXPECT_EQ(Engine().Provider(0)->ClockInputGiven(), 0.0);
    CloseBoards();
}

} // namespace
