#include "dsp/DspLayout.h"
#include "gui/GraphWidget.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "gui/StatusTables.h"
#include "plot/PlotwerkGraph.h"
#include "sim/PacketEngineModel.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/ThermalModel.h"
#include "streaming/OvraHeaderLayout.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"
#include "tests/common/DataFileCheck.h"
#include "tests/common/Waiting.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using GuiTest::FftOnAdc0;
using GuiTest::Occurrences;
using GuiTest::WindowDriver;
using S = Corvane::DspLayout::Spectral;

double Number(const std::string& text)
{
    try {
        return std::stod(text);
    } catch (...) {
        return std::nan("");
    }
}

QColor Background(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->background().color() : QColor();
}

using StatusPanel = WindowDriver;

// What a user does first: open the board, stream, watch the status tables, stop and close.
TEST_F(StatusPanel, OpenStreamStopAndCloseFillTheStatusTables)
{
    Make();
    window->show();
    CheckGroup("PowerMeterGroup");
    CheckGroup("ArithmeticOverflowGroup");
    ASSERT_EQ(Cell("tableStatus", 0, 1), "Closed");

    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    EXPECT_TRUE(Logged("[0]-> Bus master size: 32 MB")) << Log();
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(Get<QLineEdit>("BusMasterSizeEditBox")->isEnabled());
    auto& module = Engine().Provider(0)->SorvaModule();
    ASSERT_GT(module.DdcChannelCount(), 0u);
    const std::vector<std::string> targetRow{"0",
                                             "Open",
                                             "01_002_003",
                                             "v4.1.0.0",
                                             std::to_string(module.DdcChannelCount()),
                                             std::to_string(module.DucCoreCount()),
                                             std::to_string(module.FftCoreCount())};
    std::vector<std::string> shown;
    for (int column : {0, 1, 3, 4, 5, 6, 7})
        shown.push_back(Cell("tableStatus", 0, column));
    EXPECT_EQ(shown, targetRow);
    EXPECT_EQ(Get<QTableWidget>("tableStatus")->item(0, 2)->checkState(), Qt::Checked);
    EXPECT_EQ(Get<QLineEdit>("BoardRevisionEdit")->text().toStdString(), module.PcbRevisionText());
    EXPECT_EQ(Get<QLineEdit>("PCIExpressLinesEdit")->text().toStdString(), module.PcieGenText());
    EXPECT_EQ(ListRows("StatusTargetList"), std::vector<std::string>{"Module[0]"});
    EXPECT_EQ(ListRows("FiclTargetList"), std::vector<std::string>{"Module[0]"});

    Engine().Provider(0)->StatusTimer().SetInterval(100);
    // A run that lasts until the Stop below.
    Type("SamplingDurationEdit", "1000");
    Click("StreamStartBtn");
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, true}));
    auto& settings = Engine().ProviderSettings();
    EXPECT_EQ(settings.ExpectedDataAmount, Engine().ExpectedDataCount(settings.SamplingDuration));
    EXPECT_TRUE(Logged("IsIQEnabled: ")) << Log();
    // A tick begins a round of power readings, one source a settling time after the other: the
    // first tick with data may come before any round has filled the power cells.
    const auto powerShown = [&] {
        for (int source : {0, 1})
            if (Cell("PowerMeterTable", source, 0).empty() ||
                Cell("PowerMeterTable", source, 0) == "<none>")
                return false;
        return true;
    };
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Number(Cell("StreamStatusTable", 0, 0)) > 0.0 &&
               Number(Cell("StreamStatusTable", 0, 1)) > 0.0 && powerShown();
    })) << Cell("StreamStatusTable", 0, 0)
        << " " << Cell("StreamStatusTable", 0, 1) << " " << Cell("PowerMeterTable", 0, 0) << " "
        << Cell("PowerMeterTable", 1, 0);
    auto* stream = Get<QTableWidget>("StreamStatusTable");
    EXPECT_EQ(stream->horizontalHeaderItem(5)->text(), "PLL Lock");
    EXPECT_EQ(Cell("StreamStatusTable", 0, 4), std::to_string(Engine().Provider(0)->Temperature()));
    EXPECT_EQ(Cell("StreamStatusTable", 0, 5), "+");
    EXPECT_EQ(Background(stream, 0, 5), Corvane::FlagGreen);
    for (int source : {0, 1})
        EXPECT_TRUE(std::isfinite(Number(Cell("PowerMeterTable", source, 0))))
            << Cell("PowerMeterTable", source, 0);
    auto* overflow = Get<QTableWidget>("OverflowTable");
    ASSERT_GT(overflow->rowCount(), 0);
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(Cell("OverflowTable", 0, bit), "-") << bit;
    EXPECT_EQ(Background(overflow, 0, 0), Corvane::FlagGreen);
    auto* tabs = Get<QTabWidget>("Tabs");
    for (int page : {0, 1, 2, 3}) {
        tabs->setCurrentIndex(page);
        TestSupport::PumpFor(std::chrono::milliseconds(30));
        SaveShot("streaming-" + tabs->tabText(page).toStdString());
    }

    // No tick comes after this one: the counters the stop leaves are shown all the same.
    Engine().Provider(0)->StatusTimer().SetInterval(3'600'000);
    TestSupport::PumpFor(std::chrono::milliseconds(250));
    const double shownBeforeStop = Number(Cell("StreamStatusTable", 0, 0));
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return static_cast<double>(Engine().Provider(0)->Kept.Count()) / 1e6 >
               shownBeforeStop + 0.1;
    }));
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    EXPECT_NEAR(Number(Cell("StreamStatusTable", 0, 0)),
                static_cast<double>(Engine().Provider(0)->Kept.Count()) / 1e6, 0.05);
    Click("CloseBtn");
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Cell("tableStatus", 0, 1), "Closed");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// The Rx cell reads the samples the run kept, which its data file holds: a run of 1 ms stopped
// later by Stop (the file holds 1 ms of raw samples, two a word, while the words come on: not
// twice the words received), and a bypassed DDC channel group ("Raw Data"), whose words carry two
// of the input's samples each.
TEST_F(StatusPanel, RxReadsTheSamplesTheFileHoldsNotTwiceTheWordsReceived)
{
    struct Case
    {
        const char* name;
        bool bypassed;
        const char* duration;
        std::uint64_t words; // received before the Stop
    };
    const Case cases[] = {
        {"a 1 ms run stopped later", false, "0.001", 4'000'000},
        {"a bypassed channel group", true, "1000", 1'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        Make();
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(false);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Type("SamplingDurationEdit", c.duration);
        if (c.bypassed)
            Type("AdcSampleRateEdit", "25");
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Connected...")) << Log();
        if (c.bypassed) {
            auto* table = window->DdcChannelTable();
            table->clearSelection();
            table->selectRow(Engine().DdcChannels().IndexOnBoard(0, 0));
            if (Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled())
                Click("DdcChannelEnableButton");
            Get<QComboBox>("DDCOutputDataFmtListBx")->setCurrentIndex(1); // Raw Data
        }
        Click("StreamStartBtn");
        const Corvane::Drc_Provider& provider = *Engine().Provider(0);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > c.words; }))
            << Log();
        Click("StreamStopBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped")) << Log();
        ASSERT_EQ(provider.Run().ddc.bypass, c.bypassed);
        const std::string path = scratch / "Data0.bin";
        std::uint64_t samples = 0;
        if (c.bypassed) {
            const auto format = Corvane::SampleFormat::Bypassed(12);
            for (const auto& [channel, times] : GuiTest::ReadDdcFile(path, format).vita)
                samples += std::uint64_t{times} * format.SamplesPerTime();
        } else {
            for (const auto& packet : TestSupport::FilePackets(path))
                samples += 2 * (packet.size() - Corvane::OvraHeaderLayout::HeaderWords);
        }
        const auto millions = [](std::uint64_t count) {
            return Corvane::DoubleToString(static_cast<double>(count) / 1e6, 1, true);
        };
        ASSERT_GT(samples, 0u);
        if (!c.bypassed) {
            ASSERT_NE(millions(2 * provider.SampleWordCount), millions(samples));
        }
        EXPECT_EQ(Cell("StreamStatusTable", 0, 0), millions(samples));
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
        SaveShot(std::string("rx-") + (c.bypassed ? "bypassed" : "stopped-late"));
        Click("CloseBtn");
    }
}

// A board whose DDC module sends 8-, 24- or 32-bit samples, I/Q or real (LUMO_SIM's width and
// real options): its Start says the format, and the logged run of a channelizer group reads back
// through its descriptor, which gives the samples' bits and values a sample time.
TEST_F(StatusPanel, ARunOfEachDdcSampleFormatSaysItAndReadsBackAsDescribed)
{
    struct Case
    {
        const char* devices;
        unsigned bits;
        bool iq;
    };
    const Case cases[] = {
        {"sorva+width=8", 8, true},
        {"sorva+width=24+real", 24, false},
        {"sorva+width=32", 32, true},
        {"sorva+real+width=8", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        window.reset();
        devices.reset();
        Make(c.devices);
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(false);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Type("SamplingDurationEdit", "1000");
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Connected...")) << Log();
        ClickRow(0);
        if (Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled())
            Click("DdcChannelEnableButton");
        Click("StreamStartBtn");
        // A few VITA packets of each channel.
        const Corvane::Drc_Provider& provider = *Engine().Provider(0);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount > 16 * 4104; }))
            << Log();
        Click("StreamStopBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped")) << Log();
        EXPECT_TRUE(Logged("[0]-> IsIQEnabled: " + std::string(c.iq ? "1" : "0") +
                           " SampleWidth: " + std::to_string(c.bits)))
            << Log();
        const std::string path = scratch / "Data0.bin";
        const std::string descriptor = TestSupport::FileText(scratch / "Data0.tvx");
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, path), "") << descriptor;
        EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Significant Bits"),
                  static_cast<int>(c.bits))
            << descriptor;
        // The group's four channels, each an I and a Q or one real value a sample time.
        EXPECT_EQ(TestSupport::DescriptorValue(descriptor, "Number of Channels"), c.iq ? 8 : 4)
            << descriptor;
        EXPECT_FALSE(
            GuiTest::ReadDdcFile(path, Corvane::SampleFormat::Ddc(c.bits, c.iq)).packets.empty());
        Click("CloseBtn");
    }
}

// Two unlike boards logging their spectra (Data Logging and Log Plot Data on), board 0's FFT row
// selected at the start, so that board 1's channels are off; board 1's row selected during the
// run: every spectrum either board received is in its spectrum file, and each FFT Rx cell reads
// the bins its board's file holds.
TEST_F(StatusPanel, SpectraOfAnFftRowSelectedMidRunAreLoggedAndCountedInFftRx)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+fft2");
    window->show();
    const auto spectrumFile = [&](unsigned b) {
        return scratch / ("share/lumo/FFTData" + std::to_string(b) + ".bin");
    };
    std::filesystem::create_directories(scratch / "share/lumo");
    for (const unsigned b : {0u, 1u})
        std::ofstream(spectrumFile(b)) << "an earlier run's";
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Type("SamplingDurationEdit", "1000");
    Type("AdcSampleRateEdit", "25");
    OpenBoards();
    Engine().ProviderSettings().EnableFFTLogging = true;
    // One DDC channel of each board, decimating unlike the other's, so the data files stay small.
    for (const int decimation : {16, 64})
        std::ofstream(scratch / ("by" + std::to_string(decimation) + ".ini"))
            << "DecimationFactor=" << decimation << "\n";
    auto& ddc = Engine().DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i) {
        auto& channel = ddc.Wrapper(i);
        channel.DdcInfo().Enable = channel.CoreIndex() == 0;
        channel.DdcInfo().File = scratch / (channel.BoardIndex() == 0 ? "by16.ini" : "by64.ini");
    }
    FftOnAdc0(Engine());
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 3);
    for (int k = 0; k < fft.Count(); ++k)
        fft.Channel(k).Settings().Fps = fft.Channel(k).BoardIndex() == 0 ? 40.0f : 60.0f;
    // Board 1's second core, and board 0's one.
    const int board1Row = 2;
    ASSERT_EQ(fft.Channel(board1Row).BoardIndex(), 1);
    ShowPage("FftSetupTab");
    auto* table = window->FftSetupChannelTable();
    table->selectRow(board1Row);
    table->selectRow(0);
    ASSERT_EQ(window->SelectedFftRow(), 0);
    ASSERT_EQ(fft.Channel(board1Row).Settings().TriggerMode, static_cast<int>(S::TriggerDisabled));
    Click("StreamStartBtn");
    const Corvane::Drc_Provider& board0 = *Engine().Provider(0);
    const Corvane::Drc_Provider& board1 = *Engine().Provider(1);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return board0.SpectrumFrames[0] >= 2; })) << Log();
    ASSERT_EQ(board1.SpectrumWordCount, 0u);
    table->selectRow(board1Row);
    ASSERT_EQ(window->SelectedFftRow(), board1Row);
    // Enough spectra for FFT Rx to read 0.1 M at least.
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return board1.SpectrumFrames[1] >= 7; })) << Log();
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped")) << Log();
    ASSERT_TRUE(WaitForLog("[1]-> Analog I/O Stopped")) << Log();
    for (const unsigned b : {0u, 1u}) {
        SCOPED_TRACE("board " + std::to_string(b));
        const Corvane::Drc_Provider& provider = *Engine().Provider(b);
        std::uint64_t words = 0;
        std::uint64_t bins = 0;
        for (const auto& packet : TestSupport::FilePackets(spectrumFile(b))) {
            using H = Corvane::OvraHeaderLayout;
            const std::uint32_t tag = H::Id.Get(packet[H::SizeWord]);
            if ((tag - S::SpectrumTag(0)) % 2 != 0)
                continue; // a peak record
            words += packet.size() - H::HeaderWords;
            bins += packet.size() - H::HeaderWords - S::SpectrumHeaderWords;
        }
        EXPECT_EQ(words, provider.SpectrumWordCount);
        EXPECT_EQ(bins, provider.SpectrumBinCount);
        EXPECT_GE(bins, (b == 0 ? 2u : 7u) * S::Bins);
        EXPECT_EQ(Cell("StreamStatusTable", static_cast<int>(b), 2),
                  Corvane::DoubleToString(static_cast<double>(bins) / 1e6, 1, true));
    }
    EXPECT_NE(Cell("StreamStatusTable", 1, 2), "0.0");
    ShowPage("StreamTab");
    SaveShot("fft-row-selected-mid-run");
    CloseBoards();
}

// Targets 0 and 2 enabled, 1 not: the stream table has two rows, filled from the first and the
// third board; the status target list chooses the board whose overflow flags are shown.
TEST_F(StatusPanel, StreamRowsFollowTheEnabledTargets)
{
    ThreeBoardsMiddleDisabled();
    CheckGroup("ArithmeticOverflowGroup");
    Get<QGroupBox>("PowerMeterGroup")->setChecked(false);
    Click("OpenBtn");
    devices->Find<Sim::ThermalModel>(2)->SetTemperature(57);
    devices->Find<Sim::DspFirmwareModel>(2)->SetOverflowFlags(0x81);
    ASSERT_EQ(ListRows("StatusTargetList"),
              (std::vector<std::string>{"Module[0]", "Module[1]", "Module[2]"}));
    // Rx shows the samples the run kept, FFT Rx the spectra's bins (their words less headers).
    Engine().Provider(0)->SampleWordCount = 500'000;
    Engine().Provider(0)->Kept.Add(1'000'000, true);
    Engine().Provider(0)->DataRate = 12.34;
    Engine().Provider(2)->SampleWordCount = 1'500'000;
    Engine().Provider(2)->Kept.Add(3'000'000, true);
    Engine().Provider(2)->SpectrumWordCount = 250'000;
    Engine().Provider(2)->SpectrumBinCount = 240'000;
    Engine().Provider(2)->SpectrumRate = 0.26;

    Get<QListWidget>("StatusTargetList")->setCurrentRow(2);
    window->RefreshStatus(2);

    auto* stream = Get<QTableWidget>("StreamStatusTable");
    ASSERT_EQ(stream->rowCount(), 2);
    EXPECT_EQ(stream->verticalHeaderItem(1)->text(), "Module:2");
    // The clock chips take the asked rate and lock at the Open.
    const std::vector<std::vector<std::string>> expected{
        {"1.0", "12.3", "0.0", "0.0", std::to_string(Engine().Provider(0)->Temperature()), "+"},
        {"3.0", "0.0", "0.2", "0.3", "57", "+"},
    };
    for (int row = 0; row < 2; ++row) {
        std::vector<std::string> shown;
        for (int column = 0; column < 6; ++column)
            shown.push_back(Cell("StreamStatusTable", row, column));
        EXPECT_EQ(shown, expected[static_cast<std::size_t>(row)]) << row;
        EXPECT_EQ(Background(stream, row, 5), Corvane::FlagGreen);
    }
    auto* overflow = Get<QTableWidget>("OverflowTable");
    const std::vector<std::string> flags{"+", "-", "-", "-", "-", "-", "-", "+"};
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(Cell("OverflowTable", 0, bit), flags[static_cast<std::size_t>(bit)]) << bit;
        EXPECT_EQ(Background(overflow, 0, bit), flags[static_cast<std::size_t>(bit)] == "+"
                                                    ? Corvane::FlagRed
                                                    : Corvane::FlagGreen);
    }
    EXPECT_EQ(Cell("PowerMeterTable", 0, 0), "<none>"); // its group is unchecked
}

// Start alone brings spectra to the FFT Plot page: the graph's peak sits at the simulated tone
// and the status tick hands the graph the frames it counted.
TEST_F(StatusPanel, StartBringsSpectraOfTheToneToTheFftPlotPage)
{
    InstallPlotPlugin();
    Make();
    const double toneHz = 70e6;
    devices->Find<Sim::DspFirmwareModel>(0)->SetSignal(0, {{toneHz, 0.5}});
    window->show();
    auto& graph = window->Graph();
    ASSERT_GT(graph.Version(), 0) << Log();
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    FftOnAdc0(Engine());
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
    auto& provider = *Engine().Provider(0);
    provider.StatusTimer().SetInterval(100);

    Click("StreamStartBtn");
    // 1800 MHz reaches the FFT halved three times: 225 MHz.
    const int bin = static_cast<int>(std::lround(toneHz / 225e6 * S::Points));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph.PeakIndex(0) == bin; }))
        << graph.PeakIndex(0) << " " << bin;
    EXPECT_EQ(graph.TracePoints(0), static_cast<int>(S::Bins));
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph.TracePoints(1) > 0; }));
    EXPECT_EQ(graph.PeakIndex(1), bin / static_cast<int>(S::Bins / S::AuxiliaryBins));
    // A tick takes the count the provider gathered and starts it again.
    constexpr std::uint64_t gathered = 1'000'000'000;
    provider.SpectrumFrames[0] = gathered;
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SpectrumFrames[0] < gathered; }));
    TestSupport::PumpFor(std::chrono::milliseconds(30));
    SaveShot("streaming-FFT Plot");
    // Samples flow beside the spectra.
    EXPECT_TRUE(TestSupport::PumpUntil([&] {
        return Number(Cell("StreamStatusTable", 0, 0)) > 0.0 &&
               Number(Cell("StreamStatusTable", 0, 2)) > 0.0;
    })) << Cell("StreamStatusTable", 0, 0)
        << " " << Cell("StreamStatusTable", 0, 2);
    for (const char* page : {"StreamTab", "StatusTab"}) {
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
        TestSupport::PumpFor(std::chrono::milliseconds(150));
        SaveShot(std::string("streaming-") + page);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();

    // The close box while the graph still draws spectra: the window goes once the board has
    // stopped and closed.
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
    window->close();
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(Engine().IsBoardOpen(0));
    window.reset();
}

bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each Open leaves the board streaming its spectra: Open, Start, Stop, Close, then the same again
// brings new spectra to the graph each time.
TEST_F(StatusPanel, SpectraReachTheGraphAfterEveryOpen)
{
    Make();
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Click("OpenBtn");
        FftOnAdc0(Engine());
        calls.clear();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return Has(calls, "PlotSpectrum 0"); }));
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Occurrences(Log(), "Analog I/O Stopped") == round; }));
        Click("CloseBtn");
    }
    window.reset();
}

// The frame count last handed to the graph, "" when none was.
std::string LastFrameCount(const std::vector<std::string>& calls)
{
    for (auto call = calls.rbegin(); call != calls.rend(); ++call)
        if (call->rfind("SetFrameCount ", 0) == 0)
            return *call;
    return "";
}

// A new stream starts on an empty graph with no frames counted, and closing the board empties
// it. While the stream runs each tick counts its frames; after Stop the last spectrum stays
// beside no count, also after a run that ended before its first tick.
TEST_F(StatusPanel, TheGraphIsClearedWhenAStreamStartsAndWhenTheBoardCloses)
{
    Make();
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    Click("OpenBtn");
    FftOnAdc0(Engine());
    auto& timer = Engine().Provider(0)->StatusTimer();
    for (const bool ticks : {true, false}) {
        SCOPED_TRACE(ticks ? "ticked" : "no tick");
        timer.SetInterval(ticks ? 100 : 3'600'000);
        calls.clear();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            const std::string count = LastFrameCount(calls);
            return Has(calls, "PlotSpectrum 0") &&
                   (!ticks || (!count.empty() && count != "SetFrameCount -1"));
        }));
        const auto plotted = std::find(calls.begin(), calls.end(), "PlotSpectrum 0");
        const auto cleared = std::find(calls.begin(), plotted, "ClearTraces");
        EXPECT_NE(cleared, plotted);
        EXPECT_NE(std::find(cleared, plotted, "SetFrameCount -1"), plotted);
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
        EXPECT_EQ(LastFrameCount(calls), "SetFrameCount -1");
        TestSupport::PumpFor(std::chrono::milliseconds(50));
        calls.clear();
        TestSupport::PumpFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(Has(calls, "ClearTraces"));
    }
    Click("CloseBtn");
    EXPECT_TRUE(Has(calls, "ClearTraces"));
    EXPECT_EQ(LastFrameCount(calls), "SetFrameCount -1");
    window.reset();
}

// A run's first tick counts only its own spectra: none counted before it began, in an earlier
// run, reaches the graph.
TEST_F(StatusPanel, ARunsFirstTickCountsOnlyItsOwnSpectra)
{
    Make();
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    Click("OpenBtn");
    FftOnAdc0(Engine());
    auto& provider = *Engine().Provider(0);
    provider.StatusTimer().SetInterval(100);
    // A count no run gets near in a few ticks.
    constexpr std::uint64_t earlier = 1'000'000'000;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        provider.SpectrumFrames[0] = earlier;
        calls.clear();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            const std::string count = LastFrameCount(calls);
            return !count.empty() && count != "SetFrameCount -1";
        }));
        const std::string count = LastFrameCount(calls);
        EXPECT_LT(std::stod(count.substr(count.find(' ') + 1)), 1000.0) << count;
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    }
    window.reset();
}

// The plug-in's graph says what the window hands it: no frame count in a new window, before a
// run's first tick, after Stop and after Close; the count of the last tick while it streams.
TEST_F(StatusPanel, TheCaptionCountsFramesOnlyWhileARunTicks)
{
    auto* graph = new Plotwerk::Graph(nullptr);
    const auto caption = [&] { return graph->Caption().toStdString(); };
    const auto counts = [&] { return caption().find("frames") != std::string::npos; };
    EXPECT_FALSE(counts()) << caption();
    Make();
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
    Click("OpenBtn");
    FftOnAdc0(Engine());
    auto& provider = *Engine().Provider(0);
    provider.StatusTimer().OnTimer.Disconnect();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph->TracePoints(0) > 0; })) << Log();
        EXPECT_FALSE(counts()) << caption();
        Tether::NotifyEvent tick;
        provider.OnTimer(tick);
        EXPECT_NE(caption().find("frames "), std::string::npos) << caption();
        EXPECT_EQ(caption().find("frames -"), std::string::npos) << caption();
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
        EXPECT_FALSE(counts()) << caption();
    }
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
    EXPECT_FALSE(counts()) << caption();
    window.reset();
}

// The caption names the kind of source the shown FFT channel reads, as each is chosen: a DDC
// channel, an ADC input or the test signal.
TEST_F(StatusPanel, TheCaptionNamesTheKindOfTheChosenSource)
{
    auto* graph = new Plotwerk::Graph(nullptr);
    Make();
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    OpenBoards();
    auto* combo = Get<QComboBox>("FftSetupInputSourceCombo");
    for (const auto& [source, kind] : {std::pair{"Test", "Test source"},
                                       {"DDC[0]", "DDC source"},
                                       {"Adc[1]", "ADC source"},
                                       {"Test", "Test source"},
                                       {"Adc[0]", "ADC source"}}) {
        SCOPED_TRACE(source);
        const int index = combo->findText(source);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        const std::string caption = graph->Caption().toStdString();
        // DDC[0] without a filter is faster than the FFT takes: "DDC source at 1800 MHz, ...".
        EXPECT_TRUE(caption.rfind(std::string(kind) + ",", 0) == 0 ||
                    caption.rfind(std::string(kind) + " at ", 0) == 0)
            << caption;
    }
    window.reset();
}

// Two boards stream, the shown channel's on board 0: board 1 stopping by itself leaves the count
// the last tick gave the graph; board 0 stopping takes it away.
TEST_F(StatusPanel, AnotherBoardsStopLeavesTheShownChannelsCount)
{
    Make("sorva:2");
    if (!Engine().TargetEnabled(1))
        ClickTargetEnabled(1);
    Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected...")) << Log();
    FftOnAdc0(Engine());
    for (unsigned board : {0u, 1u})
        Engine().Provider(board)->StatusTimer().OnTimer.Disconnect();
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming &&
               Engine().Provider(1)->SampleWordCount > 0;
    })) << Log();
    Engine().Provider(0)->SpectrumFrames[0] = 5;
    window->RefreshStatus(0);
    ASSERT_EQ(LastFrameCount(calls), "SetFrameCount 5");
    for (unsigned board : {1u, 0u}) {
        SCOPED_TRACE(board);
        Engine().Provider(board)->StopStream();
        ASSERT_TRUE(WaitForLog("[" + std::to_string(board) + "]-> Analog I/O Stopped")) << Log();
        EXPECT_EQ(LastFrameCount(calls), board == 1 ? "SetFrameCount 5" : "SetFrameCount -1");
    }
    window.reset();
}

// A board enabled after the first Open has its stream row under its module's name.
TEST_F(StatusPanel, ABoardEnabledLaterGetsItsNamedStreamRow)
{
    ManagerFile("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=0\n");
    Make("sorva:2");
    Click("OpenBtn");
    Click("CloseBtn");
    Get<QTableWidget>("tableStatus")->item(1, 2)->setCheckState(Qt::Checked);
    ASSERT_TRUE(Engine().TargetEnabled(1));
    Click("OpenBtn");
    window->RefreshStatus(1);
    auto* stream = Get<QTableWidget>("StreamStatusTable");
    ASSERT_EQ(stream->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QTableWidgetItem* header = stream->verticalHeaderItem(row);
        ASSERT_NE(header, nullptr) << row;
        EXPECT_EQ(header->text().toStdString(), "Module:" + std::to_string(row));
    }
}

// A user with two boards and a fresh settings folder ticks the second module's Enabled cell:
// it has a target of its own, both boards stream into their own files and stop by themselves,
// then a run stopped by Stop with Close and Start clicked right after it; the closed boards
// show no temperature or lock.
TEST_F(StatusPanel, TwoBoardsEnabledInTheTargetTableStreamStopAndClose)
{
    Make("sorva:2");
    window->show();
    auto* targets = Get<QTableWidget>("tableStatus");
    ASSERT_EQ(targets->rowCount(), 2);
    EXPECT_EQ(targets->item(1, 2)->checkState(), Qt::Unchecked);
    ClickTargetEnabled(1);
    ASSERT_EQ(targets->item(1, 2)->checkState(), Qt::Checked);
    EXPECT_TRUE(Engine().TargetEnabled(1));
    EXPECT_EQ(Cell("tableStatus", 0, 0), "0");
    EXPECT_EQ(Cell("tableStatus", 1, 0), "1");
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Type("PacketSizeEdit", "0x400");
    Type("SamplingDurationEdit", "0.001");

    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
    EXPECT_TRUE(Logged("[0]-> Stream Connected...")) << Log();
    EXPECT_EQ(Cell("tableStatus", 1, 1), "Open");
    const char* const boardFields[] = {"LogicVersionEdit", "PciRevisionEdit", "BoardTypeEdit",
                                       "HdwVariantEdit"};
    for (const char* name : boardFields)
        EXPECT_NE(Get<QLineEdit>(name)->text().toStdString(), "") << name;
    Click("StreamStartBtn");
    // Board 0 also plots its spectra on this thread, which a loaded sanitizer run slows tenfold.
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == 2;
    })) << Log();
    for (int board : {0, 1}) {
        SCOPED_TRACE(board);
        const std::string tag = "[" + std::to_string(board) + "]-> ";
        EXPECT_TRUE(Logged(tag + "Stream Mode Stopped automatically")) << Log();
        const std::uint64_t limit = Engine().Provider(static_cast<unsigned>(board))->DataLimit;
        ASSERT_GT(limit, 0u);
        const long packets = TestSupport::CheckedDataPackets(
            scratch / ("Data" + std::to_string(board) + ".bin"), 1028);
        EXPECT_EQ(packets, static_cast<long>((limit + 1023) / 1024));
        // Rx: the samples the file kept, two a word.
        EXPECT_NEAR(Number(Cell("StreamStatusTable", board, 0)),
                    static_cast<double>(packets) * 1024 * 2 / 1e6, 0.05);
    }
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
    SaveShot("two-boards-stopped-by-themselves");
    Type("SamplingDurationEdit", "1000");
    // Streamed long enough for the rates to show, without logging.
    Get<QCheckBox>("LogEnableChk")->setChecked(false);
    for (unsigned board : {0u, 1u})
        Engine().Provider(board)->StatusTimer().SetInterval(100);
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming &&
               Number(Cell("StreamStatusTable", 0, 1)) > 0.0 &&
               Number(Cell("StreamStatusTable", 1, 1)) > 0.0;
    }));
    for (const char* name : {"StreamStopBtn", "CloseBtn", "StreamStartBtn"}) {
        QTest::mouseClick(Get<QAbstractButton>(name), Qt::LeftButton);
        TestSupport::PumpFor(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Closed;
    })) << Log();
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Occurrences(Log(), "Stream Disconnected..."), 2) << Log();
    for (int board : {0, 1}) {
        EXPECT_EQ(Cell("tableStatus", board, 1), "Closed");
        // No rate of a board that sends nothing; the counts of its last run stay.
        EXPECT_GT(Number(Cell("StreamStatusTable", board, 0)), 0.0);
        EXPECT_EQ(Cell("StreamStatusTable", board, 1), "0.0");
        EXPECT_EQ(Cell("StreamStatusTable", board, 3), "0.0");
        EXPECT_EQ(Cell("StreamStatusTable", board, 4), "");
        EXPECT_EQ(Cell("StreamStatusTable", board, 5), "");
        const QTableWidgetItem* lock = Get<QTableWidget>("StreamStatusTable")->item(board, 5);
        ASSERT_NE(lock, nullptr);
        EXPECT_FALSE(lock->data(Qt::BackgroundRole).isValid());
    }
    for (const char* name : boardFields)
        EXPECT_EQ(Get<QLineEdit>(name)->text().toStdString(), "") << name;
    EXPECT_FALSE(Logged("Stream start cancelled")) << Log();
    EXPECT_EQ(Occurrences(Log(), "Analog I/O Stopped"), 4) << Log();
    SaveShot("two-boards-closed-stream");
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("ConfigTab"));
    SaveShot("two-boards-closed-targets");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// What the stream row of `board` shows: the provider's counters and rates, none of a board that
// takes no part in the last run (`inRun` false), and while the board is open its temperature
// and lock; nothing of another board.
std::vector<std::string> OwnStreamRow(Corvane::LumoDspManager& engine, unsigned board,
                                      bool inRun = true)
{
    auto& p = *engine.Provider(board);
    const auto millions = [](std::uint64_t count) {
        return Corvane::DoubleToString(static_cast<double>(count) / 1e6, 1, true);
    };
    const auto rate = [](double value) {
        return Corvane::DoubleToString(static_cast<float>(value), 1, true);
    };
    const bool open = engine.IsBoardOpen(board);
    if (!inRun)
        return {"",
                "",
                "",
                "",
                open ? std::to_string(p.Temperature()) : "",
                open ? (p.PllLocked() ? "+" : "-") : ""};
    return {millions(p.Kept.Count()),
            rate(p.DataRate),
            millions(p.SpectrumBinCount),
            rate(p.SpectrumRate),
            open ? std::to_string(p.Temperature()) : "",
            open ? (p.PllLocked() ? "+" : "-") : ""};
}

// Four boards, each ticked at Open; Module:1 is unticked while open, Module:2 while its start is
// under way and Module:3 while it streams. Every row goes on showing its own board (the board's
// temperature tells them apart, board 2 never locks), the unticked open board reports its
// temperature, lock and power but no counts, as it takes no part in the run, and after Close no
// row shows a reading or a rate.
TEST_F(StatusPanel, EveryStreamRowShowsItsOwnBoardWhateverIsUnticked)
{
    Make("sorva:2,sorva+nolock,sorva");
    window->show();
    for (int row : {1, 2, 3})
        ClickTargetEnabled(row);
    for (std::size_t board = 0; board < 4; ++board)
        devices->Find<Sim::ThermalModel>(board)->SetTemperature(41 + static_cast<int>(board));
    // Board 1's input is louder than board 0's.
    devices->Find<Sim::DspFirmwareModel>(1)->SetSignal(0, {{70e6, 0.9}});
    devices->Find<Sim::DspFirmwareModel>(0)->SetSignal(0, {{70e6, 0.1}});
    CheckGroup("PowerMeterGroup");
    Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
    Click("OpenBtn");
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
    auto* stream = Get<QTableWidget>("StreamStatusTable");
    ASSERT_EQ(stream->rowCount(), 4);
    const auto row = [&](int r) {
        std::vector<std::string> shown;
        for (int column = 0; column < 6; ++column)
            shown.push_back(Cell("StreamStatusTable", r, column));
        return shown;
    };
    // Every row against its board, after a status tick when one is asked for.
    bool runStarted = false; // Module:1 takes no part in the run from its start on
    const auto checkRows = [&](const std::string& state, bool tick) {
        SCOPED_TRACE(state);
        if (tick)
            window->RefreshStatus(0);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(stream->verticalHeaderItem(r)->text().toStdString(),
                      "Module:" + std::to_string(r));
            EXPECT_EQ(row(r),
                      OwnStreamRow(Engine(), static_cast<unsigned>(r), !runStarted || r != 1))
                << r;
            EXPECT_EQ(Cell("StreamStatusTable", r, 4), std::to_string(41 + r)) << r;
        }
        SaveShot("four-boards-" + state);
    };

    // Open shows each board's reading before any stream ticks.
    ClickTargetEnabled(1);
    ASSERT_FALSE(Engine().TargetEnabled(1));
    checkRows("open-module1-unticked", false);

    Click("StreamStartBtn");
    runStarted = true;
    ASSERT_EQ(Engine().State(), Corvane::AcquisitionState::Starting);
    ClickTargetEnabled(2);
    ASSERT_FALSE(Engine().TargetEnabled(2));
    checkRows("starting-module2-unticked", true);

    for (unsigned board = 0; board < 4; ++board)
        Engine().Provider(board)->StatusTimer().SetInterval(100);
    const unsigned started[] = {0, 2, 3};
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        bool all = Engine().State() == Corvane::AcquisitionState::Streaming;
        for (unsigned board : started)
            all = all && Engine().Provider(board)->SampleWordCount > 0;
        return all;
    })) << Log();
    ClickTargetEnabled(3);
    ASSERT_FALSE(Engine().TargetEnabled(3));
    // Its row follows its count on the ticks that come.
    window->RefreshStatus(0);
    const double shown = Number(Cell("StreamStatusTable", 3, 0));
    EXPECT_TRUE(TestSupport::PumpUntil([&] {
        return Number(Cell("StreamStatusTable", 3, 0)) > shown + 0.1 &&
               Number(Cell("StreamStatusTable", 3, 1)) > 0.0;
    })) << Cell("StreamStatusTable", 3, 0);
    // The ticks read the power meters of the board chosen in the status target list: those of
    // the unticked board 1, whose louder input reads above board 0's.
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return std::isfinite(Number(Cell("PowerMeterTable", 1, 0))); }));
    const double board0Power = Number(Cell("PowerMeterTable", 0, 0));
    Get<QListWidget>("StatusTargetList")->setCurrentRow(1);
    EXPECT_TRUE(TestSupport::PumpUntil([&] {
        return Number(Cell("PowerMeterTable", 0, 0)) > board0Power + 3.0;
    })) << Cell("PowerMeterTable", 0, 0)
        << " " << board0Power;
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StatusTab"));
    SaveShot("four-boards-power-of-module1");
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
    checkRows("streaming-module3-unticked", true);
    std::vector<std::string> locks;
    for (int r = 0; r < 4; ++r)
        locks.push_back(Cell("StreamStatusTable", r, 5));
    // Board 1 never started, yet its clocks locked at its Open; board 2's never lock.
    EXPECT_EQ(locks, (std::vector<std::string>{"+", "+", "-", "+"}));
    EXPECT_EQ(Cell("StreamStatusTable", 1, 0), ""); // not in the run

    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == 3;
    })) << Log();
    checkRows("stopped", true);
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
    SaveShot("four-boards-closed");
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row(r), OwnStreamRow(Engine(), static_cast<unsigned>(r), r != 1));
        const std::string none = r == 1 ? "" : "0.0";
        EXPECT_EQ((std::vector<std::string>{
                      Cell("StreamStatusTable", r, 1), Cell("StreamStatusTable", r, 3),
                      Cell("StreamStatusTable", r, 4), Cell("StreamStatusTable", r, 5)}),
                  (std::vector<std::string>{none, none, "", ""}));
        EXPECT_FALSE(stream->item(r, 5)->data(Qt::BackgroundRole).isValid());
        EXPECT_EQ(Number(Cell("StreamStatusTable", r, 0)) > 0.0, r != 1);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// A board unticked after a run takes no part in the next: its row shows no counts of its earlier
// run beside the running board's, during that run nor after it, until it runs again; the
// temperature and lock of the open board stay. Two unlike boards.
TEST_F(StatusPanel, ARowOfABoardOutOfTheRunShowsNoCountsOfItsEarlierRun)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    window->show();
    Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
    OpenBoards();
    ShowPage("StreamTab");
    // A run of the ticked boards, each row checked on a tick while it streams and after its end.
    const auto run = [&](const std::vector<bool>& inRun, const std::string& name) {
        SCOPED_TRACE(name);
        std::vector<std::uint64_t> words;
        for (unsigned b = 0; b < 2; ++b)
            words.push_back(Engine().Provider(b)->SampleWordCount);
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            bool all = Engine().State() == Corvane::AcquisitionState::Streaming;
            for (unsigned b = 0; b < 2; ++b)
                all = all && (!inRun[b] || Engine().Provider(b)->SampleWordCount > words[b]);
            return all;
        })) << Log();
        for (const std::string phase : {"streaming", "stopped"}) {
            SCOPED_TRACE(phase);
            window->RefreshStatus(0);
            for (int r = 0; r < 2; ++r) {
                const auto b = static_cast<unsigned>(r);
                std::vector<std::string> shown;
                for (int column = 0; column < 6; ++column)
                    shown.push_back(Cell("StreamStatusTable", r, column));
                EXPECT_EQ(shown, OwnStreamRow(Engine(), b, inRun[b])) << r;
                EXPECT_EQ(Number(shown[0]) > 0.0, inRun[b]) << r;
                EXPECT_NE(shown[4], "") << r;
            }
            SaveShot("out-of-the-run-" + name + "-" + phase);
            if (phase == "streaming") {
                Click("StreamStopBtn");
                ASSERT_TRUE(TestSupport::PumpUntil(
                    [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
            }
        }
    };
    run({true, true}, "both");
    ClickTargetEnabled(1);
    run({true, false}, "Module1-unticked");
    ClickTargetEnabled(1);
    run({true, true}, "Module1-ticked-again");
}

// A Start stopped while the boards set up (their receive buffers held back) runs nothing: each
// row still shows the count of the last run, which its data file holds, also after Close.
TEST_F(StatusPanel, AStartCancelledDuringItsSetUpKeepsTheLastRunsCounts)
{
    Make("sorva:2");
    ClickTargetEnabled(1);
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Type("PacketSizeEdit", "0x400");
    Type("SamplingDurationEdit", "0.001");
    Click("OpenBtn");
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == 2;
    })) << Log();
    const auto packets = [&](unsigned board) {
        return TestSupport::CheckedDataPackets(scratch / ("Data" + std::to_string(board) + ".bin"),
                                               1028);
    };
    std::vector<std::uint64_t> words;
    for (unsigned board : {0u, 1u}) {
        words.push_back(Engine().Provider(board)->SampleWordCount);
        ASSERT_GT(words.back(), 0u);
        ASSERT_EQ(static_cast<std::uint64_t>(packets(board)) * 1024, words.back()) << board;
    }

    std::promise<void> release;
    const auto held = release.get_future().share();
    for (unsigned board : {0u, 1u})
        Engine().Provider(board)->Stream().Jobs().Post([held] { held.wait(); });
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Loaded timestamp : 0x") == 4;
    })) << Log();
    ASSERT_EQ(Engine().State(), Corvane::AcquisitionState::Starting);
    Click("StreamStopBtn");
    EXPECT_EQ(Occurrences(Log(), "Stream start cancelled"), 2) << Log();
    release.set_value();
    for (unsigned board : {0u, 1u})
        Engine().Provider(board)->Stream().Jobs().Wait();
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
    SaveShot("cancelled-start-closed");
    for (unsigned board : {0u, 1u}) {
        SCOPED_TRACE(board);
        const auto b = static_cast<std::size_t>(board);
        EXPECT_EQ(Engine().Provider(board)->SampleWordCount, words[b]);
        EXPECT_EQ(static_cast<std::uint64_t>(packets(board)) * 1024, words[b]);
        EXPECT_EQ(Cell("StreamStatusTable", static_cast<int>(board), 0),
                  Corvane::DoubleToString(static_cast<double>(words[b]) * 2 / 1e6, 1, true));
    }
    EXPECT_EQ(Occurrences(Log(), "Stream Mode started"), 2) << Log();
}

// The graph's frame count is the plotted channel's spectra of one tick of its board, its bin width
// that channel's input's. Each board's tick takes its own counts, plotted or not, and showing
// another channel drops what the graph drew and counted and starts every count again: no count
// of another core, board or tick shows.
TEST_F(StatusPanel, TheGraphCountsOneTickOfThePlottedChannel)
{
    ManagerFile("DRC_Count=3\n[DRC_Targets]\nArraySize=3\nTarget0=0\nTarget1=1\nTarget2=2\n"
                "[DRC_Targets_Enabled]\nArraySize=3\nTarget_Enabled0=1\nTarget_Enabled1=0\n"
                "Target_Enabled2=1\n");
    Make("sorva+fft2,sorva,sorva");
    Click("OpenBtn");
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 3);
    ASSERT_EQ(fft.Channel(1).BoardIndex(), 0);
    ASSERT_EQ(fft.Channel(1).CoreIndex(), 1);
    ASSERT_EQ(fft.Channel(2).BoardIndex(), 2);
    Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(8); // Adc[0]: no decimation
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    auto& first = *Engine().Provider(0);
    auto& third = *Engine().Provider(2);
    first.SpectrumFrames[0] = 12;
    first.SpectrumFrames[1] = 7;
    third.SpectrumFrames[0] = 30;

    window->RefreshStatus(2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(third.SpectrumFrames[0], 0u);
    window->RefreshStatus(0);
    // The 225 MHz the FFT takes of the 1800 MHz input, over 32768 points.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetFrameCount 12", "SetBinWidth 6.86646"}));
    EXPECT_EQ(first.SpectrumFrames[0], 0u);
    EXPECT_EQ(first.SpectrumFrames[1], 0u);

    // The board's second core, then the third board's channel, fed by its own DDC[0], which
    // decimates by 64; each shown after spectra of every core were counted.
    auto& ddc = Engine().DdcChannels();
    ddc.Channel(ddc.IndexOnBoard(2, 0)).DdcInfo().File =
        std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    for (const int row : {1, 2}) {
        SCOPED_TRACE(row);
        first.SpectrumFrames.fill(5);
        third.SpectrumFrames.fill(9);
        calls.clear();
        window->FftSetupChannelTable()->selectRow(row);
        EXPECT_TRUE(Has(calls, "ClearTraces"));
        EXPECT_TRUE(Has(calls, "SetFrameCount -1"));
        calls.clear();
        const int board = fft.Channel(row).BoardIndex();
        window->RefreshStatus(2 - board);
        window->RefreshStatus(board);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "SetFrameCount 0");
    }
    ASSERT_EQ(fft.Channel(2).SourceDecimation(), 64);
    EXPECT_EQ(calls[1], "SetBinWidth 0.858307");
}

// Two boards stream, then one kind of packet stops on one board: its spectra, when the FFT row
// of the other board is selected (only the selected channel runs on), or everything, when its
// packet engine stalls. At every status tick, given by hand, each rate cell reads 0.0 exactly
// when that tick brought none of its board's packets of its kind, and each count cell what was
// received; the stopped cells read 0.0 within two ticks of their last packet while the other
// board's go on.
TEST_F(StatusPanel, EachRateCellReadsItsTickAndZeroOnceATickBringsNoPacket)
{
    enum class Stop { SpectraOfBoard0, EverythingOfBoard1 };
    struct Case
    {
        const char* name;
        Stop stop;
        unsigned board;           // whose packets stop
        std::vector<int> columns; // the rate cells that go to 0.0
    };
    const Case cases[] = {
        {"a row change stops board 0's spectra", Stop::SpectraOfBoard0, 0, {3}},
        {"board 1's packet engine stalls", Stop::EverythingOfBoard1, 1, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        Make("sorva:2");
        if (!Engine().TargetEnabled(1))
            ClickTargetEnabled(1);
        Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[1]-> Stream Connected...")) << Log();
        FftOnAdc0(Engine());
        // Both channels running, with spectra often enough that every tick brings some while
        // they flow.
        for (int k = 0; k < Engine().FftChannels().Count(); ++k) {
            auto& settings = Engine().FftChannels().Channel(k).Settings();
            settings.TriggerMode = S::TriggerContinuous;
            settings.Fps = 50.0f;
        }
        // Every tick by hand; the no-data watch's bound then lies far beyond this test's ticks.
        for (unsigned board : {0u, 1u}) {
            Engine().Provider(board)->StatusTimer().SetInterval(100);
            Engine().Provider(board)->StatusTimer().OnTimer.Disconnect();
        }
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            for (unsigned board : {0u, 1u})
                if (Engine().Provider(board)->SampleWordCount == 0 ||
                    Engine().Provider(board)->SpectrumWordCount == 0)
                    return false;
            return Engine().State() == Corvane::AcquisitionState::Streaming;
        })) << Log();

        // Words of each board at its last tick: data, spectra.
        std::uint64_t last[2][2] = {};
        const auto words = [&](unsigned board, int kind) {
            const auto& p = *Engine().Provider(board);
            return kind == 0 ? p.SampleWordCount : p.SpectrumWordCount;
        };
        // The rate a cell shows, at one decimal.
        const auto rate = [&](unsigned board, int kind) {
            const auto& p = *Engine().Provider(board);
            return kind == 0 ? p.DataRate : p.SpectrumRate;
        };
        // What the Rx cells count: the samples kept, the spectra's bins.
        const auto millions = [&](unsigned board, int kind) {
            const auto& p = *Engine().Provider(board);
            const std::uint64_t count = kind == 0 ? p.Kept.Count() : p.SpectrumBinCount;
            return Corvane::DoubleToString(static_cast<double>(count) / 1e6, 1, true);
        };
        // One tick of `board`, a while after the last; returns whether each kind came.
        const auto tick = [&](unsigned board) {
            TestSupport::PumpFor(std::chrono::milliseconds(150));
            Tether::NotifyEvent event;
            Engine().Provider(board)->OnTimer(event);
            std::array<bool, 2> came{};
            const auto row = static_cast<int>(board);
            for (int kind : {0, 1}) {
                const std::uint64_t now = words(board, kind);
                came[static_cast<std::size_t>(kind)] = now != last[board][kind];
                last[board][kind] = now;
                const int column = kind == 0 ? 1 : 3;
                EXPECT_EQ(Cell("StreamStatusTable", row, column - 1), millions(board, kind))
                    << board << " " << kind;
                EXPECT_EQ(Cell("StreamStatusTable", row, column),
                          Corvane::DoubleToString(static_cast<float>(rate(board, kind)), 1, true))
                    << board << " " << kind;
                if (came[static_cast<std::size_t>(kind)])
                    EXPECT_GT(rate(board, kind), 0.0) << board << " " << kind;
                else
                    EXPECT_EQ(Cell("StreamStatusTable", row, column), "0.0")
                        << board << " " << kind;
            }
            return came;
        };
        // Ticks until one shows every kind that is to stop flowing.
        const auto flowing = [&] {
            for (int column : c.columns)
                if (!(rate(c.board, column == 1 ? 0 : 1) > 0.0))
                    return false;
            return true;
        };
        // Rounds of ticks, one of each board, until `done` or the wait bound.
        const auto tickUntil = [&](const std::function<bool()>& done,
                                   const std::function<void()>& round) {
            const auto end = std::chrono::steady_clock::now() + TestSupport::MustComeWithin;
            while (!done() && std::chrono::steady_clock::now() < end)
                round();
            return done();
        };
        ASSERT_TRUE(tickUntil(flowing, [&] {
            for (unsigned board : {0u, 1u})
                tick(board);
        })) << "the packets to stop never came";

        if (c.stop == Stop::SpectraOfBoard0)
            window->FftSetupChannelTable()->selectRow(1);
        else
            devices->Find<Sim::PacketEngineModel>(1)->SetStall(true);
        // Ticks until two in a row bring none of the stopped packets and the other board's
        // packets of those kinds came since the stop: they go on.
        const auto stoppedCame = [&](const std::array<bool, 2>& came) {
            for (int column : c.columns)
                if (came[column == 1 ? 0 : 1])
                    return true;
            return false;
        };
        int quiet = 0;
        std::array<bool, 2> otherCame{};
        const auto otherWentOn = [&] {
            for (int column : c.columns)
                if (!otherCame[column == 1 ? 0 : 1])
                    return false;
            return true;
        };
        const bool settled = tickUntil([&] { return quiet >= 2 && otherWentOn(); },
                                       [&] {
                                           quiet = stoppedCame(tick(c.board)) ? 0 : quiet + 1;
                                           const std::array<bool, 2> came = tick(1 - c.board);
                                           for (std::size_t kind = 0; kind < 2; ++kind)
                                               otherCame[kind] = otherCame[kind] || came[kind];
                                       });
        EXPECT_GE(quiet, 2) << "the stopped packets kept coming";
        for (int column : c.columns) {
            EXPECT_EQ(Cell("StreamStatusTable", static_cast<int>(c.board), column), "0.0")
                << column;
            EXPECT_TRUE(otherCame[column == 1 ? 0 : 1]) << column;
        }
        ASSERT_TRUE(settled);
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StreamTab"));
        SaveShot(std::string("rates-") + (c.stop == Stop::SpectraOfBoard0 ? "row" : "stall"));

        devices->Find<Sim::PacketEngineModel>(1)->SetStall(false);
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Open;
        })) << Log();
        Click("CloseBtn");
        window.reset();
        devices.reset();
    }
}

// Sleeps on the GUI thread take no time and are remembered; other threads sleep as usual.
class GuiThreadSleeps final : public Corvane::ITimeSource
{
public:
    std::int64_t NowNs() override { return m_real.NowNs(); }
    void DelayUs(int microseconds) override { m_real.DelayUs(microseconds); }
    void SleepMs(int milliseconds) override
    {
        if (std::this_thread::get_id() != m_gui) {
            m_real.SleepMs(milliseconds);
            return;
        }
        m_taken.push_back(milliseconds);
    }
    // Only the GUI thread writes them.
    std::vector<int> Taken() const { return m_taken; }

private:
    const std::thread::id m_gui = std::this_thread::get_id();
    Corvane::SystemTimeSource m_real;
    std::vector<int> m_taken;
};

// A power meter settles for 10 ms after its source is chosen: the status painter lets the event
// loop run meanwhile and paints each source's reading from a timer.
TEST_F(StatusPanel, PowerMetersAreReadWithoutHoldingTheEventLoop)
{
    GuiThreadSleeps sleeps;
    const Corvane::ScopedTimeSource useSleeps(sleeps);
    Make();
    CheckGroup("PowerMeterGroup");
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    ASSERT_EQ(Cell("PowerMeterTable", 0, 0), "<none>");
    const std::size_t before = sleeps.Taken().size();

    window->RefreshStatus(0);
    EXPECT_EQ(sleeps.Taken().size(), before);
    EXPECT_EQ(Cell("PowerMeterTable", 0, 0), "<none>");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Cell("PowerMeterTable", 0, 0) != "<none>" &&
               Cell("PowerMeterTable", 1, 0) != "<none>";
    }));
    EXPECT_EQ(sleeps.Taken().size(), before);
    for (int source : {0, 1})
        EXPECT_FALSE(std::isnan(Number(Cell("PowerMeterTable", source, 0))))
            << Cell("PowerMeterTable", source, 0);
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("StatusTab"));
    SaveShot("power-meters");
    // The board's threads stop before the time source goes.
    window.reset();
    devices.reset();
}

TEST_F(StatusPanel, TargetRowsStayReadOnlyOverOpenAndClose)
{
    Make();
    for (const char* button : {"OpenBtn", "CloseBtn", "OpenBtn"})
        Click(button);
    auto* table = Get<QTableWidget>("tableStatus");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(Cell("tableStatus", 0, 1), "Open");
    for (int column = 0; column < 8; ++column) {
        const bool editable = (table->item(0, column)->flags() & Qt::ItemIsEditable) != 0;
        const bool readOnly = column == 1 || column == 3 || column == 4;
        EXPECT_EQ(editable, !readOnly) << column;
    }
}

// The user edits a target row: the number and the check reach the engine's lists; a later fill
// of the table does not undo them.
TEST_F(StatusPanel, EditingATargetRowReachesTheTargetLists)
{
    Make();
    auto* table = Get<QTableWidget>("tableStatus");
    auto& settings = Engine().ManagerSettings();
    ASSERT_EQ(settings.DRC_Targets_Enabled, std::vector<int>{1});
    table->item(0, 0)->setText("0x3");
    table->item(0, 2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(settings.DRC_Targets, std::vector<int>{3});
    EXPECT_EQ(settings.DRC_Targets_Enabled, std::vector<int>{0});
    EXPECT_EQ(Engine().Provider(0)->Target(), 3);
    EXPECT_FALSE(Engine().Provider(0)->Enabled());

    Click("OpenBtn"); // nothing to open: the only target is disabled
    EXPECT_EQ(Cell("tableStatus", 0, 1), "Closed");
    EXPECT_EQ(Cell("tableStatus", 0, 0), "3");
    EXPECT_EQ(table->item(0, 2)->checkState(), Qt::Unchecked);
    table->item(0, 2)->setCheckState(Qt::Checked);
    EXPECT_EQ(settings.DRC_Targets_Enabled, std::vector<int>{1});
}

TEST_F(StatusPanel, NoTargetsNoRows)
{
    Make("none");
    CheckGroup("PowerMeterGroup");
    Click("OpenBtn");
    window->RefreshStatus(0);
    EXPECT_EQ(Get<QTableWidget>("tableStatus")->rowCount(), 0);
    EXPECT_EQ(Get<QTableWidget>("StreamStatusTable")->rowCount(), 0);
    EXPECT_EQ(Cell("PowerMeterTable", 0, 0), "-inf");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

TEST(TimingRow, ShowsTheClockInfoReadOnlyOnEveryWrite)
{
    QTableWidget table(1, 9);
    ClockInfo info{"Melk", "1.2", "+", "Off", 41.25f, 7, "12:00:01", "N 1", "E 2"};
    for (int write = 0; write < 2; ++write)
        Corvane::WriteClockInfoRow(&table, info, 0);
    const std::vector<std::string> expected{"Melk", "1.2",      "+",   "Off", "41.250",
                                            "7",    "12:00:01", "N 1", "E 2"};
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(table.item(0, column)->text().toStdString(),
                  expected[static_cast<std::size_t>(column)]);
        EXPECT_FALSE(table.item(0, column)->flags() & Qt::ItemIsEditable) << column;
    }
}

// A framed board on the software scheduler with a tuning schedule, whose window retunes and
// re-enables its DDC channels after every packet, sends its spectra at the frames per second
// asked, alone or beside a board that does not frame its stream.
TEST_F(StatusPanel, AFramedBoardRetunedPerPacketSendsSpectraAtTheRateAsked)
{
    using L = Corvane::DspLayout;
    const std::string filter = scratch / "decimate-1024.ini";
    std::ofstream(filter) << "DecimationFactor=1024\n";
    const std::string schedule = scratch / "tuning.ini";
    {
        std::ofstream file(schedule);
        file << "DdcCount=16\n";
        for (int j = 0; j < 16; ++j)
            file << "[Ddc" << j << "]\nArraySize=2\nF0=" << 10 + j << "\nF1=" << 50 + j << "\n";
    }
    struct Case
    {
        const char* boards;
        std::vector<bool> framed;
    };
    const Case cases[] = {{"sorva", {true}}, {"sorva:2", {true, false}}};
    constexpr float fps = 8.0f;
    constexpr auto span = std::chrono::seconds(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        Make(c.boards);
        const auto boards = static_cast<int>(c.framed.size());
        for (int b = 1; b < boards; ++b)
            if (!Engine().TargetEnabled(static_cast<unsigned>(b)))
                ClickTargetEnabled(b);
        Type("SamplingDurationEdit", "1000"); // a run that lasts until Stop
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[" + std::to_string(boards - 1) + "]-> Stream Connected..."))
            << Log();
        auto& ddc = Engine().DdcChannels();
        ddc.SetScheduleFreqsFile(schedule);
        for (int b = 0; b < boards; ++b)
            ddc.SetBoardFrameMode(b, c.framed[static_cast<std::size_t>(b)]
                                         ? Lumo::DdcFrameMode{1, 4096, 8, true, 0}
                                         : Lumo::DdcFrameMode{});
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& info = ddc.Wrapper(i).DdcInfo();
            info.File = filter;
            info.Enable = i == ddc.IndexOnBoard(ddc.Wrapper(i).BoardIndex(), 0);
        }
        FftOnAdc0(Engine());
        auto& fft = Engine().FftChannels();
        for (int k = 0; k < fft.Count(); ++k) {
            auto& settings = fft.Channel(k).Settings();
            settings.Enable = true;
            settings.TriggerMode = 2;
            settings.Fps = fps;
        }
        window->LoadGuiSettings();
        const auto clicked = std::chrono::steady_clock::now();
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Streaming;
        })) << Log();
        for (int b = 0; b < boards; ++b)
            ASSERT_EQ(ddc.BoardFrameMode(b).mode, c.framed[static_cast<std::size_t>(b)] ? 1u : 0u)
                << b;
        // Once every board streams its spectra, over a span of seconds of the boards' clock.
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            for (std::size_t b = 0; b < c.framed.size(); ++b)
                if (devices->Find<Sim::DspFirmwareModel>(b)->SpectraSent(0) == 0)
                    return false;
            return true;
        })) << Log();
        std::vector<std::uint64_t> spectra, commits;
        for (std::size_t b = 0; b < c.framed.size(); ++b) {
            spectra.push_back(devices->Find<Sim::DspFirmwareModel>(b)->SpectraSent(0));
            commits.push_back(devices->Find<Sim::DspFirmwareModel>(b)->Commits(L::DdcFamily));
        }
        const auto start = std::chrono::steady_clock::now();
        TestSupport::PumpFor(span);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        for (std::size_t b = 0; b < c.framed.size(); ++b) {
            SCOPED_TRACE(b);
            const auto& dsp = *devices->Find<Sim::DspFirmwareModel>(b);
            const std::uint64_t sent = dsp.SpectraSent(0);
            const std::chrono::duration<double> running =
                std::chrono::steady_clock::now() - clicked;
            // The firmware paces its spectra by its clock: never more than the rate asked allows
            // since the Start, however busy the machine is; and where a loaded machine holds its
            // data back, still at least half that rate over the span.
            EXPECT_LE(static_cast<double>(sent), fps * running.count() + 1.0);
            const double rate = static_cast<double>(sent - spectra[b]) / elapsed.count();
            EXPECT_GE(rate, fps / 2) << rate;
            // The framed board's DDC module was committed after its packets all along: more than
            // a hundred times, however long a loaded host takes to give that many.
            const std::uint64_t committed = dsp.Commits(L::DdcFamily) - commits[b];
            if (c.framed[b])
                EXPECT_TRUE(TestSupport::PumpUntil([&] {
                    return dsp.Commits(L::DdcFamily) - commits[b] > 100u;
                })) << committed;
            else
                EXPECT_EQ(committed, 0u);
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Open;
        })) << Log();
        Click("CloseBtn");
        window.reset();
        devices.reset();
    }
}

// In frame mode a board's packets are its framed stream's, whatever the PacketSize setting.
TEST_F(StatusPanel, FrameModeStartSetsThePacketSize)
{
    Make();
    Click("OpenBtn");
    auto& ddc = Engine().DdcChannels();
    ASSERT_GT(ddc.Count(), 0);
    auto frame = ddc.BoardFrameMode(0);
    frame.mode = 1;
    frame.sz = 4096;
    ddc.SetBoardFrameMode(0, frame);
    ddc.Channel(0).DdcInfo().Enable = true;
    const int setting = Engine().ProviderSettings().PacketSize;
    Click("StreamStartBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Mode started"));
    EXPECT_GT(ddc.FramedStreamBytes(0), 0u);
    EXPECT_EQ(Engine().Provider(0)->SorvaModule().PacketSize(), ddc.FramedStreamBytes(0));
    EXPECT_EQ(Engine().ProviderSettings().PacketSize, setting);
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
}

} // namespace
