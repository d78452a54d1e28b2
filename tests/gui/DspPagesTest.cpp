#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftWindowTables.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "sim/SimulatedSystem.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"
#include "tests/common/EventPump.h"
#include "tests/common/ScratchFolder.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A standard key sequence on `widget`; the modifiers it pressed are released afterwards, so a
// later selection in the same process is not taken as a Ctrl-click.
void PressKeys(QWidget& widget, QKeySequence::StandardKey key)
{
    QTest::keySequence(&widget, key);
    QTest::keyRelease(&widget, Qt::Key_Control);
}

using Corvane::DspLayout;
using TestSupport::ScopedEnvironment;
using TestSupport::ScratchFolder;
using D = DspLayout::Ddc;
using S = DspLayout::Spectral;

// The window on one simulated Tarvo-Sorva board, opened, as a user finds it after Open.
class DspPages : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    ScopedEnvironment state{"LUMO_SIM_STATE", scratch / "state"};
    ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
    ScopedEnvironment data{"XDG_DATA_HOME", scratch / "share"};
    Sim::SimulatedSystem devices{""};
    std::unique_ptr<MainWindow> window;

    // With `graphCalls`, the graph records what the window asks of it from before the Open.
    void Open(std::vector<std::string>* graphCalls = nullptr)
    {
        devices.Find<Sim::PacketizerModel>(0)->SetUnpaced(true);
        window = std::make_unique<MainWindow>();
        window->Engine().ProviderSettings().DestinationDirectory = scratch.Path() + "/";
        Get<QCheckBox>("PlotEnableChk")->setChecked(false);
        Get<QCheckBox>("LogEnableChk")->setChecked(false);
        if (graphCalls)
            window->Plot()->Holder().SetGraph(
                std::make_unique<GuiTest::RecordingGraph>(*graphCalls));
        window->show();
        Get<QAbstractButton>("OpenBtn")->click();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Connected..."); }));
    }
    void Start()
    {
        Get<QAbstractButton>("StreamStartBtn")->click();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Stream Mode started"); }));
    }
    void Stop()
    {
        Get<QAbstractButton>("StreamStopBtn")->click();
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return Logged("[0]-> Analog I/O Stopped"); }));
    }
    template <class W> W* Get(const char* name)
    {
        auto* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void ShowPage(const char* name)
    {
        auto* tabs = Get<QTabWidget>("Tabs");
        tabs->setCurrentWidget(Get<QWidget>(name));
    }
    std::string Log() { return Get<QTextBrowser>("MessageLog")->toPlainText().toStdString(); }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    Sim::DspFirmwareModel& Dsp() { return *devices.Find<Sim::DspFirmwareModel>(0); }
    std::uint32_t DdcCommitted(unsigned channel, std::uint32_t index)
    {
        return Dsp().Committed(DspLayout::DdcFamily, channel, 0, index);
    }
    // Once the FFT module's held commit has come.
    std::uint32_t FftCommitted(std::uint32_t index)
    {
        auto& spectral = window->Engine().Provider(0)->SorvaModule().DspModuleSet().spectral;
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        return Dsp().Committed(DspLayout::SpectralFamily, 0, 0, index);
    }
    QTableWidgetEx& Ddc() { return *window->DdcChannelTable(); }
    std::string Cell(QTableWidget& table, int row, int column)
    {
        const QTableWidgetItem* item = table.item(row, column);
        return item ? item->text().toStdString() : "<none>";
    }
    // Selects exactly the given cells, as a user does with the control key.
    void SelectCells(QTableWidget& table, std::vector<std::pair<int, int>> cells)
    {
        table.clearSelection();
        for (auto [row, column] : cells)
            table.selectionModel()->select(table.model()->index(row, column),
                                           QItemSelectionModel::Select);
    }
    Lumo::DdcChannelInfo& Channel(int i)
    {
        return window->Engine().DdcChannels().Channel(i).DdcInfo();
    }
};

TEST_F(DspPages, OpenBuildsTheDdcAndFftTablesFromTheDiscoveredCores)
{
    Open();
    auto& ddc = Ddc();
    ASSERT_EQ(ddc.rowCount(), 8);
    EXPECT_EQ(ddc.verticalHeaderItem(7)->text().toStdString(), "DDC[0][7]");
    EXPECT_EQ(ddc.horizontalHeaderItem(2)->text().toStdString(), "Tune[Mhz]");
    EXPECT_EQ(Cell(ddc, 7, 2), "70.0000");
    EXPECT_EQ(Cell(ddc, 7, 1), "Adc[0]");
    auto& fft = *window->FftSetupChannelTable();
    ASSERT_EQ(fft.rowCount(), 1);
    EXPECT_EQ(fft.verticalHeaderItem(0)->text().toStdString(), "FFT [0][0]");
    // Open selects FFT row 0, which runs it continuously.
    EXPECT_EQ(Cell(fft, 0, 0), "Continuous");
    EXPECT_EQ(Cell(fft, 0, 4), "1.0000");
    EXPECT_EQ(Cell(fft, 0, 6), "10.00");
    EXPECT_EQ(Get<QComboBox>("FftSetupTriggerModeComboBox")->currentText().toStdString(),
              "Continuous");
    EXPECT_EQ(Get<QLineEdit>("FftSetupFramePerSecondEdit")->text().toStdString(), "10.000");
    auto* plot = Get<QTableWidget>("FftPlotTableWidget");
    ASSERT_EQ(plot->rowCount(), 1);
    EXPECT_EQ(plot->verticalHeaderItem(0)->text().toStdString(), "FFT [0][0]");
    auto* source = qobject_cast<QComboBox*>(plot->cellWidget(0, 0));
    auto* windows = qobject_cast<QComboBox*>(plot->cellWidget(0, 1));
    ASSERT_TRUE(source && windows);
    EXPECT_EQ(source->count(), 11); // eight DDC channels, two ADC inputs, the test source
    EXPECT_EQ(windows->itemText(7).toStdString(), "Flattop");
    EXPECT_TRUE(Get<QWidget>("FftTab")->isEnabled());
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// A DDC channel edited through the side panel and one edited in its row both reach the DSP
// registers when the stream starts.
TEST_F(DspPages, EditedDdcRowsReachTheRegistersAtStart)
{
    Open();
    ShowPage("DdcTab");
    auto& ddc = Ddc();
    ddc.setCurrentCell(3, 0);
    Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->setText("12.5");
    QTest::keyClick(Get<QLineEdit>("DDCChanTuningFreqEditBx_2"), Qt::Key_Return);
    Get<QCheckBox>("DDCSpecInvCheckBox_2")->setChecked(true);
    Get<QComboBox>("DDCSourceSelectComboBox_2")->setCurrentIndex(1);
    SelectCells(ddc, {{3, 0}});
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    EXPECT_EQ(Cell(ddc, 3, 2), "12.5000");
    EXPECT_EQ(Cell(ddc, 3, 1), "Adc[1]");
    // A row edited in place is its channel's at once, and Start runs with it.
    ddc.setItem(5, 2, new QTableWidgetItem("33.25"));
    ddc.setItem(5, 0, new QTableWidgetItem("On"));

    Start();
    const double rate = window->Engine().DdcChannels().SampleRate(0);
    EXPECT_EQ(Channel(5).Frequency, 33.25f);
    EXPECT_TRUE(Channel(5).Enable);
    EXPECT_EQ(DdcCommitted(3, D::TunerFrequency), Corvane::FrequencyWord(12.5 / rate));
    EXPECT_EQ(DdcCommitted(3, D::SpectrumInversion), 1u);
    EXPECT_EQ(DdcCommitted(5, D::TunerFrequency), Corvane::FrequencyWord(33.25 / rate));
    EXPECT_EQ(DdcCommitted(5, D::FramerStreamId) >> 16, D::StreamEnabled);
    EXPECT_EQ(DdcCommitted(7, D::TunerFrequency), Corvane::FrequencyWord(70.0 / rate));
    Stop();
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

TEST_F(DspPages, PastingSourceCellsAppliesThoseChannels)
{
    Open();
    ShowPage("DdcTab");
    auto& ddc = Ddc();
    ddc.setItem(0, 1, new QTableWidgetItem("Test"));
    SelectCells(ddc, {{0, 1}});
    PressKeys(ddc, QKeySequence::Copy);
    SelectCells(ddc, {{2, 1}, {6, 1}});
    PressKeys(ddc, QKeySequence::Paste);
    EXPECT_EQ(Cell(ddc, 2, 1), "Test");
    EXPECT_EQ(Cell(ddc, 6, 1), "Test");
    EXPECT_EQ(Channel(2).Source, 2);
    EXPECT_EQ(Channel(6).Source, 2);
    EXPECT_EQ(DdcCommitted(6, D::Source) & 0xff, 2u);
    // Pasting into a column that was not copied changes nothing.
    SelectCells(ddc, {{4, 2}});
    PressKeys(ddc, QKeySequence::Paste);
    EXPECT_EQ(Cell(ddc, 4, 2), "70.0000");
}

TEST_F(DspPages, EnableButtonsFollowTheSelectedChannel)
{
    Open();
    ShowPage("DdcTab");
    auto& ddc = Ddc();
    auto* enable = Get<QAbstractButton>("DdcChannelEnableButton");
    auto* disable = Get<QAbstractButton>("DdcChannelDisableButton");
    ddc.setCurrentCell(1, 0);
    ASSERT_FALSE(Channel(1).Enable);
    EXPECT_TRUE(enable->isEnabled());
    EXPECT_FALSE(disable->isEnabled());

    SelectCells(ddc, {});
    enable->click();
    EXPECT_TRUE(Logged("Please select channel(s) to apply"));
    EXPECT_FALSE(Channel(1).Enable);
    EXPECT_FALSE(enable->isEnabled()) << "the buttons show the cached state";

    ddc.setCurrentCell(2, 0);
    ddc.setCurrentCell(1, 0);
    EXPECT_TRUE(enable->isEnabled());
    SelectCells(ddc, {{1, 0}});
    enable->click();
    EXPECT_TRUE(Channel(1).Enable);
    EXPECT_EQ(Cell(ddc, 1, 0), "On");
    EXPECT_EQ(DdcCommitted(1, D::FramerStreamId), (D::StreamEnabled << 16) | (D::FirstStream + 1));
    EXPECT_FALSE(enable->isEnabled());
    EXPECT_TRUE(disable->isEnabled());
}

// Enable and Update act on the rows of every cell selected, in whichever column: a click on a
// row's Source or tune cell selects the row as a click on its Ch En cell does.
TEST_F(DspPages, TheButtonsActOnTheRowsOfTheCellsSelectedInAnyColumn)
{
    Open();
    ShowPage("DdcTab");
    auto& ddc = Ddc();
    std::vector<bool> enabled;
    std::vector<float> tunes;
    for (int i = 0; i < 8; ++i) {
        enabled.push_back(Channel(i).Enable);
        tunes.push_back(Channel(i).Frequency);
    }
    ASSERT_FALSE(enabled[2] || enabled[3]);
    // Channels 2 and 3 switch their channelizer group, channels 0 to 3, on.
    SelectCells(ddc, {{2, 1}, {3, 4}, {3, 2}});
    Get<QAbstractButton>("DdcChannelEnableButton")->click();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Channel(i).Enable, enabled[static_cast<std::size_t>(i)] || i < 4) << i;

    ddc.setCurrentCell(5, 2);
    SelectCells(ddc, {{5, 2}, {6, 3}});
    Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->setText("61");
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Channel(i).Frequency,
                  i == 5 || i == 6 ? 61.0f : tunes[static_cast<std::size_t>(i)])
            << i;

    ShowPage("FftSetupTab");
    auto& fft = *window->FftSetupChannelTable();
    SelectCells(fft, {{0, 3}});
    Get<QLineEdit>("FftSetupFramePerSecondEdit")->setText("20");
    Get<QAbstractButton>("FftSetupUpdateButton")->click();
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).Settings().Fps, 20.0f);
    EXPECT_FALSE(Logged("Please select channel(s) to apply")) << Log();
}

// The side widgets of the FFT setup page reach the channel through Update, and again at Start.
TEST_F(DspPages, FftSetupRowReachesTheRegistersAtStart)
{
    Open();
    ShowPage("FftSetupTab");
    auto& fft = *window->FftSetupChannelTable();
    Get<QCheckBox>("FftSetupFastAttackCheckBox")->setChecked(true);
    Get<QLineEdit>("FftSetupFastAttackEdit")->setText("0.5");
    QTest::keyClick(Get<QLineEdit>("FftSetupFastAttackEdit"), Qt::Key_Return);
    Get<QComboBox>("FftSetupTriggerModeComboBox")->setCurrentIndex(1);
    fft.selectRow(0);
    Get<QAbstractButton>("FftSetupUpdateButton")->click();
    EXPECT_EQ(Cell(fft, 0, 0), "Single");
    EXPECT_EQ(Cell(fft, 0, 3), "On");
    EXPECT_EQ(Cell(fft, 0, 4), "0.5000");
    // Typing into the table changes no setting.
    fft.setItem(0, 4, new QTableWidgetItem("0.25"));

    Start();
    EXPECT_EQ(FftCommitted(S::FasdCoeff), 16384u);
    EXPECT_EQ(FftCommitted(S::TriggerMode), S::TriggerSingle);

    ShowPage("FftTab");
    const auto before = Dsp().Pending(DspLayout::SpectralFamily, 0, 0, S::SingleTrigger);
    Get<QAbstractButton>("FftSetupManualTriggerButton")->click();
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(Dsp().Pending(DspLayout::SpectralFamily, 0, 0, S::SingleTrigger), 1u);
    Stop();
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

TEST_F(DspPages, UpdateWithoutSelectedRowAppliesNothing)
{
    Open();
    ShowPage("FftSetupTab");
    auto& fft = *window->FftSetupChannelTable();
    fft.clearSelection();
    Get<QLineEdit>("FftSetupFramePerSecondEdit")->setText("20");
    Get<QAbstractButton>("FftSetupUpdateButton")->click();
    EXPECT_TRUE(Logged("Please select channel(s) to apply"));
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).Settings().Fps, 10.0f);
    EXPECT_EQ(Cell(fft, 0, 6), "10.00");
}

TEST_F(DspPages, SourceAndWindowChoicesApplyAtOnce)
{
    Open();
    ShowPage("FftSetupTab");
    auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
    auto* windowing = Get<QComboBox>("FftSetupWindowingCombo");
    ASSERT_EQ(source->itemText(2).toStdString(), "DDC[2]");
    // The graph scales its axis from the source: the DDC's whole decimation, or 1 for an ADC
    // input and the test source; its bin width follows at once, before any run, and what it
    // drew from another source goes with its frame count.
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    // The choice reads the channel's filter file again, and with it the decimation.
    Channel(2).File = std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    source->setCurrentIndex(2);
    EXPECT_EQ(FftCommitted(S::Source), 2u);
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).SourceDecimation(), 64);
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearTraces", "SetFrameCount -1",
                                               "SetSampleRate 1800", "SetDecimation 64",
                                               "SetBinWidth 0.858307", "UseDdcSource"}));
    source->setCurrentIndex(8); // Adc[0]
    EXPECT_EQ(FftCommitted(S::Source), 1u << 16);
    calls.clear();
    source->setCurrentIndex(10); // Test
    EXPECT_EQ(FftCommitted(S::Source), 1u << 24);
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearTraces", "SetFrameCount -1",
                                               "SetSampleRate 1800", "SetDecimation 1",
                                               "SetBinWidth 6.86646", "UseTestSource"}));

    windowing->setCurrentIndex(1); // Hann
    EXPECT_EQ(Dsp().WindowCoefficient(0, 8192),
              static_cast<std::uint32_t>(NaturalFftWindows()[1].values[8192]) & 0xffff);
    auto* plot = Get<QTableWidget>("FftPlotTableWidget");
    EXPECT_EQ(qobject_cast<QComboBox*>(plot->cellWidget(0, 1))->currentIndex(), 1);
    EXPECT_EQ(qobject_cast<QComboBox*>(plot->cellWidget(0, 0))->currentIndex(), 10);

    // The plot table's own combos are the same choices: the side combos show them, and a start
    // runs with them.
    ShowPage("FftTab");
    qobject_cast<QComboBox*>(plot->cellWidget(0, 1))->setCurrentIndex(7); // Flattop
    EXPECT_EQ(Dsp().WindowCoefficient(0, 100),
              static_cast<std::uint32_t>(NaturalFftWindows()[7].values[100]) & 0xffff);
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).Settings().Window, 7);
    EXPECT_EQ(windowing->currentIndex(), 7);
    qobject_cast<QComboBox*>(plot->cellWidget(0, 0))->setCurrentIndex(3);
    EXPECT_EQ(FftCommitted(S::Source), 3u);
    EXPECT_EQ(source->currentIndex(), 3);
    Start();
    EXPECT_EQ(FftCommitted(S::Source), 3u);
    EXPECT_EQ(qobject_cast<QComboBox*>(plot->cellWidget(0, 0))->currentIndex(), 3);
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).Settings().Window, 7);
    Stop();
}

// The first Open hands the graph the source of the FFT channel and then the output spectrum of
// the cached record, also when the output choice's combo already shows it.
TEST_F(DspPages, OpenGivesTheGraphItsSourceAndOutputSpectrum)
{
    std::vector<std::string> calls;
    Open(&calls);
    ASSERT_EQ(window->Engine().FftChannels().Cached().OutputMode, 0);
    ASSERT_EQ(Get<QComboBox>("FftSetupOutputSpectrumComboBox")->currentIndex(), 0);
    const int decimation = window->Engine().FftChannels().Channel(0).SourceDecimation();
    // The graph drew for no channel before: it is cleared as it takes the channel's scale.
    const std::vector<std::string> expected{
        "ClearTraces",        "SetFrameCount -1",
        "SetSampleRate 1800", "SetDecimation " + std::to_string(decimation),
        "UseDdcSource",       "ResetView",
        "SetOutputMode 0 on"};
    EXPECT_EQ(GuiTest::RecordingGraph::Without(GuiTest::RecordingGraph::Without(calls, "Refresh"),
                                               "SetBinWidth"),
              expected);
}

// The graph redraws when the FFT Plot page is shown and when the window changes its size.
TEST_F(DspPages, GraphRefreshesOnItsPageAndOnResize)
{
    std::vector<std::string> calls;
    Open(&calls);
    calls.clear();
    ShowPage("FftSetupTab");
    EXPECT_TRUE(calls.empty());
    ShowPage("FftTab");
    EXPECT_EQ(calls, std::vector<std::string>{"Refresh"});
    calls.clear();
    window->resize(window->size() + QSize(40, 30));
    TestSupport::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, std::vector<std::string>{"Refresh"});
}

// The Setup page's "DDC Frame Mode" group shows the framing of the board of the DDC channel the
// DDC page shows, and the schedule file; what the user sets there is what Start frames that
// board's stream with.
TEST_F(DspPages, FrameModeGroupEditsTheCachedFraming)
{
    Open();
    auto& ddc = window->Engine().DdcChannels();
    ddc.SetBoardFrameMode(0, {0, 2048, 8, false, 0});
    ddc.ScheduleFreqsFile() = "week.ini";
    // An enabled channel, whose frames the stream carries.
    Channel(0).Enable = true;
    window->LoadGuiSettings();
    auto* list = Get<QListWidget>("FrameModeListBox");
    auto* size = Get<QLineEdit>("FrameModeSizeEdit");
    auto* delay = Get<QLineEdit>("FrameModeDelayEdit");
    auto* scheduler = Get<QComboBox>("FrameModeSchedulerCombo");
    auto* schedule = Get<QCheckBox>("FrameModeEnableTuningScheduleCheck");
    auto* file = Get<QLineEdit>("FrameModeFreqsListFileEdit");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(size->text().toStdString(), "2048");
    EXPECT_EQ(delay->text().toStdString(), "8");
    EXPECT_EQ(scheduler->currentIndex(), 0);
    EXPECT_FALSE(schedule->isChecked());
    EXPECT_EQ(file->text().toStdString(), "week.ini");

    ShowPage("SetupTab");
    list->setCurrentRow(1); // Framed
    size->setText("4096");
    QTest::keyClick(size, Qt::Key_Return);
    delay->setText("16");
    QTest::keyClick(delay, Qt::Key_Return);
    scheduler->setCurrentIndex(1);
    schedule->setChecked(true);
    file->setText(QString::fromStdString(scratch / "day.ini"));
    Start();
    const auto& frame = ddc.Cached().FrameMode;
    EXPECT_EQ(frame.mode, 1u);
    EXPECT_EQ(frame.sz, 4096u);
    EXPECT_EQ(frame.delay, 16u);
    EXPECT_EQ(frame.sched, 1u);
    EXPECT_TRUE(frame.en);
    EXPECT_EQ(ddc.ScheduleFreqsFile(), scratch / "day.ini");
    // The group shows the board's frame mode, which each of its channels runs with.
    for (int i = 0; i < ddc.Count(); ++i) {
        const auto& own = Channel(i).FrameMode;
        EXPECT_EQ(std::vector<std::uint32_t>({own.mode, own.sz, own.delay, own.sched}),
                  std::vector<std::uint32_t>({1, 4096, 16, 1}))
            << i;
        EXPECT_EQ(DdcCommitted(static_cast<unsigned>(i), D::FrameSize), 4096u) << i;
    }
    EXPECT_EQ(window->Engine().Provider(0)->SorvaModule().PacketSize(), ddc.FramedStreamBytes(0));
    Stop();
}

// A source or window from "Settings.ini" outside its range is refused with a line as the file is
// read: the rows show the default used, and the next save stores that.
TEST_F(DspPages, OutOfRangeSettingsAreRefusedWithAStatusLine)
{
    Open();
    window->close();
    window.reset();
    const std::string path = scratch / "config/lumo/Settings.ini";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string ini = text.str();
    for (const std::string key : {"DDC[0][1]-Channel.Source=", "FFT [0][0]-FftChannel.Window="}) {
        const auto at = ini.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        ini.replace(at + key.size(), 1, "9");
    }
    std::ofstream(path) << ini;

    Open();
    EXPECT_TRUE(Logged("Settings.ini: DDC[0][1]-Channel.Source 9 is out of range; using 0"))
        << Log();
    EXPECT_TRUE(Logged("Settings.ini: FFT [0][0]-FftChannel.Window 9 is out of range; using 0"))
        << Log();
    EXPECT_FALSE(Logged("the row keeps its previous value")) << Log();
    EXPECT_EQ(Cell(Ddc(), 1, 1), "Adc[0]");
    EXPECT_EQ(Cell(Ddc(), 1, 2), "70.0000");
    EXPECT_EQ(window->Engine().FftChannels().Channel(0).Settings().Window, 0);
    window->SaveGuiSettings();
    EXPECT_EQ(Channel(1).Source, 0);
}

// After Open the side tables of the DSP pages show every column without scrolling.
TEST_F(DspPages, SideTablesShowAllTheirColumns)
{
    Open();
    for (const char* page : {"DdcTab", "FftTab"}) {
        SCOPED_TRACE(page);
        ShowPage(page);
        TestSupport::PumpFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(window->grab().save(QString::fromStdString(scratch / page) + ".png"));
    }
    for (const char* name : {"DDCTestSignalTable", "FftPlotTableWidget"}) {
        auto* table = Get<QTableWidget>(name);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << name;
    }
}

TEST_F(DspPages, LanguageChangeKeepsTheChoicesOfTheFixedCombos)
{
    Open();
    Get<QComboBox>("FftSetupWindowingCombo")->setCurrentIndex(3); // reloads the other widgets
    Get<QComboBox>("DDCOutputDataFmtListBx")->setCurrentIndex(1);
    Get<QComboBox>("FftSetupOutputSpectrumComboBox")->setCurrentIndex(1);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window.get(), &change);
    EXPECT_EQ(Get<QComboBox>("DDCOutputDataFmtListBx")->currentText().toStdString(), "Raw Data");
    EXPECT_EQ(Get<QComboBox>("FftSetupOutputSpectrumComboBox")->currentIndex(), 1);
    EXPECT_EQ(Get<QComboBox>("FftSetupWindowingCombo")->currentText().toStdString(), "Taylor");
    EXPECT_EQ(Get<QComboBox>("FftSetupTriggerModeComboBox")->count(), 3);
}

// The tone row reaches every tone generator's first tone, committed at once; the hidden phase
// cell holds no text, so the phase becomes 0.
TEST_F(DspPages, TestGeneratorUpdateProgramsTheTone)
{
    Open();
    ShowPage("DdcTab");
    auto& tone = window->Engine().ToneGenerators().Generator(0)->Settings();
    tone.ph1 = 45.0f;
    auto* table = Get<QTableWidget>("DDCTestSignalTable");
    table->item(0, 0)->setText("12.5");
    Get<QAbstractButton>("DDCTestSignalUpdateButton")->click();
    EXPECT_EQ(tone.freq1, 12.5f);
    EXPECT_EQ(tone.ph1, 0.0f);
    const double rate = window->Engine().ProviderSettings().SampleRate;
    using C = DspLayout::Common;
    EXPECT_NEAR(Dsp().Committed(DspLayout::CommonFamily, 0, 0, C::ToneFrequency1),
                Corvane::FrequencyWord(12.5 / rate), 1.0); // the tone is in single precision
    EXPECT_EQ(Dsp().Committed(DspLayout::CommonFamily, 0, 0, C::TonePhase1), 0u);
}

} // namespace

// A filter file applied by the DDC page's Update between runs reaches the FFT fed by that channel
// at once: its frame decimation follows the channel's new output rate.
TEST_F(DspPages, AnUpdatedFilterReachesTheFftFedByItsChannelAtOnce)
{
    const std::string by4 = scratch / "by4.ini";
    std::ofstream(by4) << "DecimationFactor=4\n";
    Open();
    auto& engine = window->Engine();
    ShowPage("FftSetupTab");
    Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(0); // DDC[0]
    auto& fft = engine.FftChannels().Channel(0);
    ASSERT_EQ(fft.Settings().Source, 0);
    const auto frameDecimation = [&](float factor) {
        const double input = FftChannelMath::FftInputRate(engine.BoardSampleRate(0), 0, 8,
                                                          FftChannelMath::SourceDecimation(factor));
        const Lumo::DdcFrameMode f = engine.DdcChannels().BoardFrameMode(0);
        return FftChannelMath::FrameDecimation(fft.Settings().Fps, input,
                                               {f.mode, f.sz, f.delay, f.en, f.sched});
    };
    Start();
    Stop();
    const float before = engine.DdcChannels().DecimationFactor(0);
    ASSERT_NE(frameDecimation(before), frameDecimation(4.0f));
    EXPECT_EQ(S::FrameDecimationField.Get(FftCommitted(S::FrameDecimation)),
              frameDecimation(before));
    ShowPage("DdcTab");
    Ddc().setCurrentCell(0, 0);
    SelectCells(Ddc(), {{0, 0}});
    auto* file = Get<QLineEdit>("DDCChanConfigFileEditBx_2");
    file->setText(QString::fromStdString(by4));
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    ASSERT_EQ(Channel(0).File, by4);
    EXPECT_EQ(S::FrameDecimationField.Get(FftCommitted(S::FrameDecimation)), frameDecimation(4.0f));
}

// The Enable buttons show the state of the channel the side panel shows: its own Ch En cell
// switched moves them, another row's cell does not.
TEST_F(DspPages, EnableButtonsFollowTheShownChannelsOwnCellAlone)
{
    Open();
    ShowPage("DdcTab");
    auto* enable = Get<QAbstractButton>("DdcChannelEnableButton");
    auto* disable = Get<QAbstractButton>("DdcChannelDisableButton");
    Ddc().setCurrentCell(1, 0);
    ASSERT_FALSE(Channel(1).Enable);
    ASSERT_TRUE(enable->isEnabled());
    // Row 5, of another channelizer group, switched on in its cell.
    Ddc().item(5, 0)->setText("On");
    ASSERT_TRUE(Channel(5).Enable);
    ASSERT_FALSE(Channel(1).Enable);
    EXPECT_TRUE(enable->isEnabled());
    EXPECT_FALSE(disable->isEnabled());
    // The shown row's own cell.
    Ddc().item(1, 0)->setText("On");
    ASSERT_TRUE(Channel(1).Enable);
    EXPECT_FALSE(enable->isEnabled());
    EXPECT_TRUE(disable->isEnabled());
    Ddc().item(5, 0)->setText("Off");
    EXPECT_FALSE(enable->isEnabled());
    EXPECT_TRUE(disable->isEnabled());
    Ddc().item(1, 0)->setText("Off");
    EXPECT_TRUE(enable->isEnabled());
    EXPECT_FALSE(disable->isEnabled());
}

// Each field of the FFT Setup page reaches the shown channel's core as it is left, without
// Update: the FFT table shows what the core runs.
TEST_F(DspPages, EachFftFieldReachesTheShownChannelAsItIsLeft)
{
    Open();
    ShowPage("FftSetupTab");
    auto& fft = window->Engine().FftChannels().Channel(0);
    const struct
    {
        const char* name;
        std::function<void()> edit;
        std::uint32_t index;
        std::function<std::uint32_t(std::uint32_t)> field;
        std::uint32_t value;
    } cases[] = {
        {"output spectrum",
         [&] { Get<QComboBox>("FftSetupOutputSpectrumComboBox")->setCurrentIndex(1); },
         S::OutputMode, [](std::uint32_t w) { return w & 1u; }, 1u},
        {"trigger mode", [&] { Get<QComboBox>("FftSetupTriggerModeComboBox")->setCurrentIndex(1); },
         S::TriggerMode, [](std::uint32_t w) { return S::TriggerModeField.Get(w); }, 1u},
        {"fast attack",
         [&] {
             if (!Get<QCheckBox>("FftSetupFastAttackCheckBox")->isChecked())
                 Get<QCheckBox>("FftSetupFastAttackCheckBox")->click();
             auto* edit = Get<QLineEdit>("FftSetupFastAttackEdit");
             edit->setText("0.25");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         S::FasdCoeff, [](std::uint32_t w) { return S::FasdField.Get(w); },
         static_cast<std::uint32_t>(FftChannelMath::FasdCoefficient(0.25f, true)) & 0xffffu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        EXPECT_EQ(c.field(FftCommitted(c.index)), c.value);
    }
    EXPECT_EQ(fft.Settings().OutputMode, 1);
    EXPECT_EQ(Cell(*window->FftSetupChannelTable(), 0, 5), "TL Spectrum");
}

// While a run streams, each door of the FFT pages reaches the shown channel's core at once, as
// between runs: the Setup page's source and window combos, the plot table's, a field left, a
// field typed and given by Update. The channel is fed its new source's rate and the framing its
// run started with, not a frame mode chosen since for the next start; every view shows what the
// core runs.
TEST_F(DspPages, EveryFftDoorReachesTheCoreWhileARunStreams)
{
    Open();
    auto& engine = window->Engine();
    auto& fft = engine.FftChannels().Channel(0);
    Channel(2).File = std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Start();
    ShowPage("DdcTab");
    Ddc().setCurrentCell(0, 0);
    ShowPage("SetupTab");
    // A frame size first: Framed of size 0 frames nothing and stays Unframed.
    Get<QLineEdit>("FrameModeSizeEdit")->setText("1024");
    QTest::keyClick(Get<QLineEdit>("FrameModeSizeEdit"), Qt::Key_Return);
    Get<QListWidget>("FrameModeListBox")->setCurrentRow(1);
    ASSERT_EQ(engine.DdcChannels().BoardFrameMode(0).mode, 1u);
    ASSERT_EQ(engine.DdcChannels().RunShape(0)->frame.mode, 0u);

    // The frame decimation of `source` at the channel's Fps, with the run's framing or another.
    const auto frameDecimation = [&](int source, const FftChannelMath::FrameDescription& frame) {
        const int decimation = source < 8
                                   ? FftChannelMath::SourceDecimation(
                                         window->Engine().DdcChannels().DecimationFactor(source))
                                   : 1;
        const double input =
            FftChannelMath::FftInputRate(engine.BoardSampleRate(0), source, 8, decimation);
        return FftChannelMath::FrameDecimation(fft.Settings().Fps, input, frame);
    };
    const Lumo::DdcFrameMode next = engine.DdcChannels().BoardFrameMode(0);
    const FftChannelMath::FrameDescription framed{next.mode, next.sz, next.delay, next.en,
                                                  next.sched};
    ASSERT_NE(frameDecimation(2, {}), frameDecimation(2, framed));
    ASSERT_NE(fft.Settings().Source, 8);
    ASSERT_NE(frameDecimation(8, {}), frameDecimation(2, {}));

    auto* plot = Get<QTableWidget>("FftPlotTableWidget");
    const auto plotCombo = [&](int column) {
        return qobject_cast<QComboBox*>(plot->cellWidget(0, column));
    };
    auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
    auto* windowing = Get<QComboBox>("FftSetupWindowingCombo");
    const struct
    {
        const char* door;
        std::function<void()> edit;
        int source;
        int window;
    } doors[] = {
        {"plot table's source combo",
         [&] {
             ShowPage("FftTab");
             plotCombo(0)->setCurrentIndex(8); // Adc[0]
         },
         8, 0},
        {"Setup page's source combo",
         [&] {
             ShowPage("FftSetupTab");
             source->setCurrentIndex(2); // DDC[2]
         },
         2, 0},
        {"Setup page's window combo",
         [&] {
             ShowPage("FftSetupTab");
             windowing->setCurrentIndex(1); // Hann
         },
         2, 1},
        {"plot table's window combo",
         [&] {
             ShowPage("FftTab");
             plotCombo(1)->setCurrentIndex(7); // Flattop
         },
         2, 7},
        {"Frames/sec left",
         [&] {
             auto* fps = Get<QLineEdit>("FftSetupFramePerSecondEdit");
             // A rate the core makes of its input.
             fps->setText("4.99016");
             QTest::keyClick(fps, Qt::Key_Return);
             ASSERT_EQ(fft.Settings().Fps, 4.99016f);
         },
         2, 7},
        {"FASD typed and given by Update",
         [&] {
             if (!Get<QCheckBox>("FftSetupFastAttackCheckBox")->isChecked())
                 Get<QCheckBox>("FftSetupFastAttackCheckBox")->click();
             Get<QLineEdit>("FftSetupFastAttackEdit")->setText("0.25");
             window->FftSetupChannelTable()->selectRow(0);
             Get<QAbstractButton>("FftSetupUpdateButton")->click();
             ASSERT_EQ(fft.Settings().Fasd, 0.25f);
             EXPECT_EQ(S::FasdField.Get(FftCommitted(S::FasdCoeff)),
                       static_cast<std::uint32_t>(FftChannelMath::FasdCoefficient(0.25f, true)) &
                           0xffffu);
         },
         2, 7},
    };
    const auto sourceWord = [](int s) { return s < 8 ? static_cast<std::uint32_t>(s) : 1u << 16; };
    for (const auto& d : doors) {
        SCOPED_TRACE(d.door);
        d.edit();
        ASSERT_TRUE(engine.Provider(0)->ShapeFixed());
        EXPECT_EQ(FftCommitted(S::Source), sourceWord(d.source));
        EXPECT_EQ(Dsp().WindowCoefficient(0, 100),
                  static_cast<std::uint32_t>(NaturalFftWindows()[d.window].values[100]) & 0xffff);
        EXPECT_EQ(S::FrameDecimationField.Get(FftCommitted(S::FrameDecimation)),
                  frameDecimation(d.source, {}));
        // Every view shows the core's choices.
        EXPECT_EQ(fft.Settings().Source, d.source);
        EXPECT_EQ(fft.Settings().Window, d.window);
        EXPECT_EQ(source->currentIndex(), d.source);
        EXPECT_EQ(plotCombo(0)->currentIndex(), d.source);
        EXPECT_EQ(windowing->currentIndex(), d.window);
        EXPECT_EQ(plotCombo(1)->currentIndex(), d.window);
        EXPECT_EQ(Cell(*window->FftSetupChannelTable(), 0, 1),
                  source->itemText(d.source).toStdString());
        EXPECT_EQ(Cell(*window->FftSetupChannelTable(), 0, 2),
                  windowing->itemText(d.window).toStdString());
    }
    Stop();
}

// The Output Format a run starts with is its channels' until its stop: an Update after another
// choice re-programs the channel bypassing as the run began; between runs it takes the choice.
TEST_F(DspPages, AStreamingRunKeepsTheOutputFormatItStartedWith)
{
    Open();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    ShowPage("DdcTab");
    auto* format = Get<QComboBox>("DDCOutputDataFmtListBx");
    format->setCurrentIndex(1); // Raw Data
    Ddc().setCurrentCell(1, 0);
    SelectCells(Ddc(), {{1, 0}});
    Start();
    ASSERT_EQ(DdcCommitted(1, D::Bypass) & 1u, 1u);
    format->setCurrentIndex(0); // DDC Data
    Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->setText("60");
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    ASSERT_EQ(Channel(1).Frequency, 60.0f);
    EXPECT_EQ(DdcCommitted(1, D::Bypass) & 1u, 1u);
    Stop();
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    EXPECT_EQ(DdcCommitted(1, D::Bypass) & 1u, 0u);
}

// An Update takes the side panel as it stands to the rows chosen and to the channel it shows:
// a tune typed for the shown channel and not left reaches it with the rows while a run streams,
// so the panel shows what that channel runs.
TEST_F(DspPages, UpdateGivesTheShownChannelWhatItsPanelHolds)
{
    Open();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Start();
    ShowPage("DdcTab");
    Ddc().setCurrentCell(1, 0);
    SelectCells(Ddc(), {{2, 0}});
    Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->setText("61");
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    for (const int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Channel(i).Frequency, 61.0f);
        EXPECT_EQ(DdcCommitted(static_cast<unsigned>(i), D::TunerFrequency),
                  Corvane::FrequencyWord(61.0 / window->Engine().BoardSampleRate(0)));
    }
    EXPECT_EQ(Cell(Ddc(), 1, 2), "61.0000");
    Stop();
}

// A DDC Update that leaves the output rate of the FFT's source channel as it was (a retune)
// leaves the FFT and its graph alone: the graph keeps its traces and scale.
TEST_F(DspPages, ARetuneOfTheFftsSourceLeavesTheGraphAlone)
{
    std::vector<std::string> calls;
    Open(&calls);
    ASSERT_EQ(window->Engine().FftChannels().Channel(0).Settings().Source, 0);
    ShowPage("DdcTab");
    Ddc().setCurrentCell(0, 0);
    SelectCells(Ddc(), {{0, 0}});
    calls.clear();
    Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->setText("61");
    Get<QAbstractButton>("DDCUpdateChanButton")->click();
    ASSERT_EQ(Channel(0).Frequency, 61.0f);
    EXPECT_THAT(GuiTest::RecordingGraph::Without(calls, "Refresh"), testing::IsEmpty());
}

namespace {

using DspButtons = GuiTest::WindowDriver;
using GuiTest::Occurrences;

// A button with nothing to act on says why in one line, after its name; one that acts says
// nothing of the kind. Before the first Open there are no channels; a trigger reaches only an FFT
// channel in Single mode; closed boards take no test tone nor FFT setup, which the records keep.
TEST_F(DspButtons, AButtonWithNothingToActOnSaysWhy)
{
    Make();
    window->show();
    const auto pendingTriggers = [&] {
        return devices->Find<Sim::DspFirmwareModel>(0)->Pending(DspLayout::SpectralFamily, 0, 0,
                                                                S::SingleTrigger);
    };
    struct Step
    {
        const char* state;
        std::function<void()> make;
        const char* button;
        const char* label; // what the button's lines begin with
        const char* line;  // nullptr: it acts and says nothing
    };
    const std::vector<Step> steps = {
        {"before the Open", [] {}, "FftSetupUpdateButton", "FFT Setup Update",
         "FFT Setup Update: please open the board(s) first, there is no FFT channel yet"},
        {"before the Open", [] {}, "DDCTestSignalUpdateButton", "Test signal Update",
         "Test signal Update: please open the board(s) first, there is no test generator yet"},
        {"before the Open", [] {}, "FftSetupManualTriggerButton", "FFT Trigger",
         "FFT Trigger: please open the board(s) first, there is no FFT channel yet"},
        {"open", [&] { OpenBoards(); }, "DDCTestSignalUpdateButton", "Test signal Update", nullptr},
        {"open", [] {}, "FftSetupUpdateButton", "FFT Setup Update", nullptr},
        {"Continuous", [] {}, "FftSetupManualTriggerButton", "FFT Trigger",
         "FFT Trigger: no FFT channel is in Single trigger mode (FFT [0][0] runs Continuous); "
         "nothing triggered"},
        {"Single", [&] { Get<QComboBox>("FftSetupTriggerModeComboBox")->setCurrentIndex(1); },
         "FftSetupManualTriggerButton", "FFT Trigger", nullptr},
        {"closed", [&] { CloseBoards(); }, "DDCTestSignalUpdateButton", "Test signal Update",
         "Test signal Update: no board with a test generator is open; the tones are kept for "
         "the next start"},
        {"closed", [] {}, "FftSetupUpdateButton", "FFT Setup Update",
         "FFT Setup Update: no board of the rows updated is open; the settings are kept for the "
         "next start"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.state) + ", " + step.button);
        step.make();
        const std::uint32_t triggers = Engine().FftChannels().Count() > 0 ? pendingTriggers() : 0;
        const std::string before = Log();
        Click(step.button);
        const std::string said = Log().substr(before.size());
        EXPECT_EQ(Occurrences(said, step.label + std::string(":")), step.line ? 1 : 0) << said;
        EXPECT_EQ(Occurrences(said, "Please select"), 0) << said;
        if (step.line) {
            EXPECT_EQ(Occurrences(said, step.line), 1) << said;
        }
        if (step.button == std::string("FftSetupManualTriggerButton") &&
            Engine().FftChannels().Count() > 0) {
            EXPECT_EQ(pendingTriggers(), triggers + (step.line ? 0u : 1u));
        }
    }
}

} // namespace
