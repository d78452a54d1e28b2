#include "dsp/DspLayout.h"
#include "gui/GraphWidget.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "plot/PlotwerkGraph.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/chips/Ad9516Model.h"
#include "streaming/Buffer.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QFrame>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using GuiTest::Occurrences;
using GuiTest::WindowDriver;
using S = Corvane::DspLayout::Spectral;

// A graph that keeps, of every packet the window plots, where its peak lies in Hz, and adds up
// the frame counts the status ticks hand it.
class PeakGraph final : public PlotwerkNS::GraphWidget
{
public:
    std::vector<double> spectrumPeaks; // Hz
    std::vector<double> peakRecords;   // Hz, the peak bin a peak record names
    double frames = 0;

    void Initialize() override {}
    void PlotSpectrum(int, Corvane::Buffer& packet) override
    {
        const std::uint32_t* words = packet.Words();
        if (packet.DataSizeInWords() < S::SpectrumHeaderWords + S::Bins)
            return;
        const std::uint32_t* bins = words + S::SpectrumHeaderWords;
        const auto peak = std::max_element(bins, bins + S::Bins) - bins;
        spectrumPeaks.push_back(Hz(static_cast<double>(peak), words[3]));
        m_inputRate = words[3];
    }
    void PlotAuxiliary(int, Corvane::Buffer& packet) override
    {
        if (packet.DataSizeInWords() > 2)
            peakRecords.push_back(Hz(packet.Words()[2], m_inputRate));
    }
    void ClearTraces() override {}
    bool SavePdf(const std::string&) override { return false; }
    int TracePoints(int) const override { return 0; }
    int PeakIndex(int) const override { return -1; }
    void UseAdcSource() override {}
    void UseDdcSource() override {}
    void UseTestSource() override {}
    void SetBinWidth(float) override {}
    void SetFrameCount(float count) override
    {
        if (count >= 0)
            frames += count;
    }
    void SetSampleRate(float) override {}
    void SetDecimation(float) override {}
    void SetOutputMode(int, bool) override {}
    void ResetView() override {}
    void Refresh() override {}
    int Version() override { return 7; }

private:
    static double Hz(double bin, std::uint32_t inputRate) { return bin * inputRate / S::Points; }
    std::uint32_t m_inputRate = 0; // of the last spectrum, which its peak record follows
};

using FftPlotChannel = WindowDriver;

// Two FFT channels run Continuous on sources carrying different tones; the plot draws only the
// spectra and peak records of the channel it names, and its frame count counts that channel's
// spectra alone. Two boards each with its own tone, and one board with two FFT cores fed by
// its two inputs.
TEST_F(FftPlotChannel, ThePlotDrawsAndCountsOnlyTheChannelItNames)
{
    struct Case
    {
        const char* boards;
        // The tone on input 0 of each board, or on the one board's inputs 0 and 1.
        double tones[2];
        bool twoCores;
        int shown; // the FFT row selected
    };
    const Case cases[] = {
        {"sorva:2", {72.25e6, 44.5e6}, false, 0},
        {"sorva:2", {72.25e6, 44.5e6}, false, 1},
        {"sorva+fft2", {72.25e6, 44.5e6}, true, 0},
        {"sorva+fft2", {72.25e6, 44.5e6}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boards) + " row " + std::to_string(c.shown));
        window.reset();
        devices.reset();
        if (!c.twoCores)
            ManagerFile("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                        "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\n"
                        "Target_Enabled1=1\n");
        Make(c.boards);
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned board = c.twoCores ? 0 : k;
            const unsigned input = c.twoCores ? k : 0;
            devices->Find<Sim::DspFirmwareModel>(board)->SetSignal(input, {{c.tones[k], 0.5}});
        }
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Click("OpenBtn");
        ASSERT_TRUE(
            WaitForLog(c.twoCores ? "[0]-> Stream Connected..." : "[1]-> Stream Connected..."));
        auto& engine = Engine();
        auto& fft = engine.FftChannels();
        ASSERT_EQ(fft.Count(), 2);
        // Both rows Continuous: the row shown selected, the other added, then Update.
        auto* table = window->FftSetupChannelTable();
        table->selectRow(c.shown);
        table->selectionModel()->select(table->model()->index(1 - c.shown, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Click("FftSetupUpdateButton");
        // Each core on the ADC input of its tone, the second core of one board on its second
        // input (source 0 is DDC channel 0's output).
        for (int k = 0; k < 2; ++k) {
            auto& channel = fft.Channel(k);
            channel.Settings().Source =
                engine.DdcChannels().CountOnBoard(channel.BoardIndex()) + (c.twoCores ? k : 0);
        }
        auto* graph = new PeakGraph;
        window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));

        Click("StreamStartBtn");
        const auto& other = fft.Channel(1 - c.shown);
        auto& otherFirmware =
            *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(other.BoardIndex()));
        const auto otherCore = static_cast<unsigned>(other.CoreIndex());
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] {
                return graph->spectrumPeaks.size() >= 6 &&
                       otherFirmware.SpectraSent(otherCore) >= 6;
            },
            TestSupport::MustComeWithin))
            << graph->spectrumPeaks.size() << " " << otherFirmware.SpectraSent(otherCore);
        Click("StreamStopBtn");
        const int streams = c.twoCores ? 1 : 2;
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Occurrences(Log(), "Analog I/O Stopped") == streams; }));
        // The count gathered since the last tick.
        const int board = fft.Channel(c.shown).BoardIndex();
        window->RefreshStatus(board);

        const double tone = c.tones[c.shown];
        const double bin = 225e6 / S::Points; // 1800 MHz reaches the FFT as 225 MHz
        const auto off = [&](const std::vector<double>& peaks) {
            return std::count_if(peaks.begin(), peaks.end(),
                                 [&](double hz) { return std::fabs(hz - tone) > bin; });
        };
        EXPECT_EQ(off(graph->spectrumPeaks), 0);
        // A peak record names the largest of its span of bins.
        const double span = bin * (S::Bins / S::AuxiliaryBins);
        EXPECT_EQ(std::count_if(graph->peakRecords.begin(), graph->peakRecords.end(),
                                [&](double hz) { return std::fabs(hz - tone) > span; }),
                  0);
        EXPECT_GE(graph->peakRecords.size(), 1u);
        EXPECT_EQ(graph->frames, static_cast<double>(graph->spectrumPeaks.size()));
        EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !engine.IsBoardOpen(0); }));
    }
    window.reset();
}

// After a run the graph keeps the shown channel's last spectrum until another channel, or another
// source of it, is shown: then it holds nothing that channel did not receive. Two unlike boards
// (1800.07 and 1800 MHz), each channel on the ADC input of its own tone, the second shown in the
// run.
TEST_F(FftPlotChannel, AfterARunTheGraphDrawsNothingTheShownChannelDidNotReceive)
{
    enum class Change { Row, PlotPageSource, SetupPageSource };
    const std::pair<Change, const char*> changes[] = {{Change::Row, "row"},
                                                      {Change::PlotPageSource, "plot page source"},
                                                      {Change::SetupPageSource, "setup source"}};
    InstallPlotPlugin();
    for (const auto& [change, name] : changes) {
        SCOPED_TRACE(name);
        window.reset();
        devices.reset();
        ManagerFile("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                    "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=1\n");
        Make("sorva+pll0,sorva");
        devices->Find<Sim::DspFirmwareModel>(0)->SetSignal(0, {{30e6, 0.5}});
        devices->Find<Sim::DspFirmwareModel>(1)->SetSignal(0, {{45e6, 0.5}});
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        window->show();
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
        auto& engine = Engine();
        auto& fft = engine.FftChannels();
        ASSERT_EQ(fft.Count(), 2);
        auto* table = window->FftSetupChannelTable();
        table->selectRow(1);
        GuiTest::FftOnAdc0(engine);
        auto& graph = window->Graph();
        ASSERT_GT(graph.Version(), 0) << Log();

        Click("StreamStartBtn");
        // Both boards stream before the Stop: a board stopped while it still starts never says
        // its analog I/O stopped.
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return graph.TracePoints(0) > 0 && Occurrences(Log(), "Analog I/O started") == 2;
        }));
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Occurrences(Log(), "Analog I/O Stopped") == 2;
        })) << Log();
        ASSERT_GT(graph.TracePoints(0), 0) << "the shown channel's last spectrum";
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
        TestSupport::PumpFor(std::chrono::milliseconds(30));
        SaveShot(std::string("stopped-") + name);
        switch (change) {
        case Change::Row:
            table->selectRow(0);
            ASSERT_EQ(window->SelectedFftRow(), 0);
            break;
        case Change::PlotPageSource: {
            Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
            auto* plot = Get<QTableWidget>("FftPlotTableWidget");
            qobject_cast<QComboBox*>(plot->cellWidget(0, 0))->setCurrentIndex(0); // DDC[0]
            break;
        }
        case Change::SetupPageSource:
            Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(0);
            break;
        }
        EXPECT_EQ(graph.TracePoints(0), 0);
        EXPECT_EQ(graph.TracePoints(1), 0);
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
        TestSupport::PumpFor(std::chrono::milliseconds(30));
        SaveShot(std::string("after-run-") + name);
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !engine.IsBoardOpen(0); }));
    }
    window.reset();
}

// A row change to a channel of the same source at the same rate, on the alike board or on the
// same board's other core, takes every point of the channel shown before off the graph at once,
// and the graph then draws the new channel's own spectra.
TEST_F(FftPlotChannel, ARowChangeToAnAlikeChannelLeavesNoneOfTheOtherChannelsPoints)
{
    struct Case
    {
        const char* boards;
        bool twoCores;
    };
    InstallPlotPlugin();
    for (const Case& c : {Case{"sorva:2", false}, Case{"sorva+fft2", true}}) {
        SCOPED_TRACE(c.boards);
        window.reset();
        devices.reset();
        ManagerFile("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                    "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\n"
                    "Target_Enabled1=1\n");
        Make(c.boards);
        // Board 1's input carries another tone than board 0's.
        if (!c.twoCores)
            devices->Find<Sim::DspFirmwareModel>(1)->SetSignal(0, {{44.5e6, 0.5}});
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Click("OpenBtn");
        ASSERT_TRUE(
            WaitForLog(c.twoCores ? "[0]-> Stream Connected..." : "[1]-> Stream Connected..."));
        auto& engine = Engine();
        auto& fft = engine.FftChannels();
        ASSERT_EQ(fft.Count(), 2);
        // Both on ADC input 0, at the same rate.
        GuiTest::FftOnAdc0(engine);
        auto* table = window->FftSetupChannelTable();
        table->selectRow(0);
        auto& graph = window->Graph();
        ASSERT_GT(graph.Version(), 0) << Log();
        Click("StreamStartBtn");
        const double bin = 225e6 / S::Points; // 1800 MHz reaches the FFT as 225 MHz
        const auto peakAt = [&](double hz) {
            return graph.TracePoints(0) > 0 && std::fabs(graph.PeakIndex(0) * bin - hz) <= bin;
        };
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return peakAt(70e6); })) << Log();
        table->selectRow(1);
        ASSERT_EQ(window->SelectedFftRow(), 1);
        EXPECT_EQ(graph.TracePoints(0), 0);
        EXPECT_EQ(graph.TracePoints(1), 0);
        const double tone = c.twoCores ? 70e6 : 44.5e6;
        EXPECT_TRUE(TestSupport::PumpUntil([&] { return peakAt(tone); }))
            << graph.PeakIndex(0) * bin;
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return engine.State() == Corvane::AcquisitionState::Open; }));
        Click("CloseBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return !engine.IsBoardOpen(0); }));
    }
    window.reset();
}

// The plug-in's graph in the window's place, checking after each trace it draws that the
// trace's peak lies where the graph's scale puts the tone of the source its caption names:
// 70 MHz for ADC input 0, 0 Hz for DDC channel 0, which is tuned onto that tone (70 MHz too
// while it bypasses its down-converter).
class ScaleCheckingGraph final : public PlotwerkNS::GraphWidget
{
public:
    double ddcToneMHz = 0.0;
    struct Drawn
    {
        int trace;
        std::string caption;
        std::string label; // of the spectrum's peak
        double peakMHz;
        double toneMHz;
        double binMHz;
        // A spectrum's: the spectra a second of the board's clock its header gives, its input
        // rate over the input points of every frame decimation + 1 frames.
        double perSecond;
    };
    std::vector<Drawn> drawn;

    // Draws into `panel`, the window's graph frame.
    explicit ScaleCheckingGraph(QFrame* panel) : m_graph(panel) {}

    std::size_t Spectra(bool ddc) const
    {
        return static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), [&](auto& d) {
            return d.trace == 0 && Ddc(d.caption) == ddc;
        }));
    }

    void Initialize() override { m_graph.Initialize(); }
    void PlotSpectrum(int trace, Corvane::Buffer& packet) override
    {
        m_graph.PlotSpectrum(trace, packet);
        double perSecond = std::nan("");
        if (packet.DataSizeInWords() >= S::SpectrumHeaderWords) {
            const std::uint32_t* words = packet.Words();
            const double decimation = S::FrameDecimationField.Get(words[6]);
            perSecond = words[3] / ((decimation + 1) * S::Points);
        }
        Check(trace, perSecond);
    }
    void PlotAuxiliary(int trace, Corvane::Buffer& packet) override
    {
        m_graph.PlotAuxiliary(trace, packet);
        Check(trace, std::nan(""));
    }
    void ClearTraces() override { m_graph.ClearTraces(); }
    bool SavePdf(const std::string& file) override { return m_graph.SavePdf(file); }
    int TracePoints(int trace) const override { return m_graph.TracePoints(trace); }
    int PeakIndex(int trace) const override { return m_graph.PeakIndex(trace); }
    void UseAdcSource() override { m_graph.UseAdcSource(); }
    void UseDdcSource() override { m_graph.UseDdcSource(); }
    void UseTestSource() override { m_graph.UseTestSource(); }
    void SetBinWidth(float kHz) override { m_graph.SetBinWidth(kHz); }
    void SetFrameCount(float frames) override { m_graph.SetFrameCount(frames); }
    void SetSampleRate(float mhz) override { m_graph.SetSampleRate(mhz); }
    void SetDecimation(float decimation) override { m_graph.SetDecimation(decimation); }
    void SetOutputMode(int index, bool on) override { m_graph.SetOutputMode(index, on); }
    void ResetView() override { m_graph.ResetView(); }
    void Refresh() override { m_graph.Refresh(); }
    int Version() override { return m_graph.Version(); }

private:
    static bool Ddc(const std::string& caption) { return caption.rfind("DDC source", 0) == 0; }
    // The number that follows `after` in `text`; NaN without one.
    static double NumberAfter(const std::string& text, const std::string& after)
    {
        const auto at = text.find(after);
        return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + after.size());
    }

    void Check(int trace, double perSecond)
    {
        const std::string caption = m_graph.Caption().toStdString();
        const std::string label = m_graph.PeakLabel().toStdString();
        // Half the FFT's input rate over the trace's points.
        const double binMHz = NumberAfter(caption, "FFT input ") / 2 / m_graph.TracePoints(trace);
        // The spectrum's peak as its label says it; the peak record's where the scale puts it.
        const double peakMHz =
            trace == 0 ? std::atof(label.c_str()) : m_graph.PeakIndex(trace) * binMHz;
        drawn.push_back(
            {trace, caption, label, peakMHz, Ddc(caption) ? ddcToneMHz : 70.0, binMHz, perSecond});
    }

    Plotwerk::Graph m_graph;
};

// The source of the shown channel changes while it streams, ADC input 0 to DDC channel 0 and
// back, ten times in a row, each time as soon as a spectrum of the last source is drawn, with
// many more on their way: every trace drawn lies on the scale of the source it was computed
// from, as its caption says.
TEST_F(FftPlotChannel, ASourceChangedWhileStreamingDrawsNoSpectrumOnAnotherScale)
{
    Make();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    auto& ddc = Engine().DdcChannels();
    ddc.Channel(ddc.IndexOnBoard(0, 0)).DdcInfo().File =
        std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    const int adc = ddc.CountOnBoard(0); // Adc[0]; DDC[0] is source 0
    auto& channel = Engine().FftChannels().Channel(0);
    channel.Settings().Source = adc;
    channel.Settings().Fps = 100.0f;
    auto* graph = new ScaleCheckingGraph(Get<QFrame>("GraphPanel"));
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    graph->Initialize();
    window->show();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
    auto* plot = Get<QTableWidget>("FftPlotTableWidget");
    Click("StreamStartBtn");
    constexpr int changes = 10;
    for (int change = 0; change <= changes; ++change) {
        SCOPED_TRACE(change);
        const bool ddcShown = change % 2 == 1;
        const std::size_t before = graph->Spectra(ddcShown);
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph->Spectra(ddcShown) > before; }))
            << Log();
        // The window as the last two sources draw.
        if (change >= changes - 1)
            SaveShot(ddcShown ? "source-change-ddc" : "source-change-adc");
        if (change == changes)
            break;
        qobject_cast<QComboBox*>(plot->cellWidget(0, 0))->setCurrentIndex(ddcShown ? adc : 0);
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    for (const auto& d : graph->drawn)
        EXPECT_NEAR(d.peakMHz, d.toneMHz, 2 * d.binMHz)
            << "trace " << d.trace << " under \"" << d.caption << "\", \"" << d.label << "\"";
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    window.reset();
}

// Output Data Format "Raw Data": DDC channel 0, given the shipped filter (decimation 64), passes
// its input's samples to FFT channel 0 at 1800 MHz, which the FFT takes as 225 MHz. The graph
// draws the 70 MHz tone at 70 MHz on that scale, at the 10 spectra a second asked, also after
// the format is set back to "DDC Data" and the FFT updated while the run streams: the run
// bypasses until its stop.
TEST_F(FftPlotChannel, AnFftFedByABypassedChannelDrawsTheInputsToneWhereItIs)
{
    Make();
    // In place before the Open, which gives it the shown channel's scale.
    auto* graph = new ScaleCheckingGraph(Get<QFrame>("GraphPanel"));
    graph->ddcToneMHz = 70.0;
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    graph->Initialize();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    auto& ddc = Engine().DdcChannels();
    ddc.Channel(ddc.IndexOnBoard(0, 0)).DdcInfo().File =
        std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    auto& channel = Engine().FftChannels().Channel(0);
    ASSERT_EQ(channel.Settings().Source, 0); // DDC[0]
    ASSERT_EQ(channel.Settings().Fps, 10.0f);
    window->show();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
    auto* format = Get<QComboBox>("DDCOutputDataFmtListBx");
    format->setCurrentIndex(1); // Raw Data
    const auto* dsp = devices->Find<Sim::DspFirmwareModel>(0);
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph->Spectra(true) >= 3; }))
        << graph->drawn.size() << " traces drawn, " << dsp->SpectraSent(0) << " spectra sent";
    SaveShot("bypassed");
    format->setCurrentIndex(0); // DDC Data
    window->FftSetupChannelTable()->selectRow(0);
    Click("FftSetupUpdateButton");
    const std::size_t before = graph->Spectra(true);
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph->Spectra(true) >= before + 3; }))
        << Log();
    Click("StreamStopBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
    ASSERT_FALSE(graph->drawn.empty());
    const auto misdrawn = std::find_if(graph->drawn.begin(), graph->drawn.end(), [](auto& d) {
        return d.caption.rfind("DDC source, FFT input 225 MHz", 0) != 0 ||
               !(std::fabs(d.peakMHz - d.toneMHz) <= 2 * d.binMHz);
    });
    EXPECT_TRUE(misdrawn == graph->drawn.end())
        << "trace " << misdrawn->trace << " of " << graph->drawn.size() << " under \""
        << misdrawn->caption << "\", \"" << misdrawn->label << "\"";
    // The firmware sends each spectrum as it falls due on the board's clock, which a loaded host
    // receives late and then in a burst: the rate is judged from each spectrum's header, 10 a
    // second as asked, not that of a frame decimation made for the decimated output.
    const auto offRate = [](auto& d) {
        return d.trace == 0 && !(std::fabs(d.perSecond - 10) < 0.5);
    };
    const auto misrated = std::find_if(graph->drawn.begin(), graph->drawn.end(), offRate);
    EXPECT_TRUE(misrated == graph->drawn.end())
        << std::count_if(graph->drawn.begin(), graph->drawn.end(), offRate) << " of "
        << graph->Spectra(true) << " spectra not 10 a second, one " << misrated->perSecond
        << " under \"" << misrated->caption << "\"";
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    window.reset();
}

// A run's caption gives the input the FFT takes as the engine and the firmware work it out, at
// the board's 1800 MHz: a DDC channel's output halved at most twice, its input while bypassed, and
// an ADC input, halved up to three times; of a source faster than that it says the FFT takes none,
// and the FFT sends nothing.
TEST_F(FftPlotChannel, TheCaptionGivesTheInputTheFftTakesOrSaysItTakesNone)
{
    struct Case
    {
        int decimation; // of DDC channel 0, the FFT's source; 0: the FFT on ADC input 0
        bool raw;       // Output Data Format "Raw Data"
        const char* caption;
        bool sends;
    };
    const Case cases[] = {
        {1, false, "DDC source at 1800 MHz, faster than the FFT takes, full spectrum", false},
        {2, false, "DDC source, FFT input 225 MHz, full spectrum", true},
        {4, false, "DDC source, FFT input 225 MHz, full spectrum", true},
        {64, false, "DDC source, FFT input 28.125 MHz, full spectrum", true},
        {1, true, "DDC source, FFT input 225 MHz, full spectrum", true},
        {0, false, "ADC source, FFT input 225 MHz, full spectrum", true},
    };
    Make();
    auto* graph = new Plotwerk::Graph(Get<QFrame>("GraphPanel"));
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    graph->Initialize();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    window->show();
    const auto* dsp = devices->Find<Sim::DspFirmwareModel>(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption + std::string(c.raw ? " (raw)" : ""));
        Get<QComboBox>("DDCOutputDataFmtListBx")->setCurrentIndex(c.raw ? 1 : 0);
        if (c.decimation > 0) {
            const std::string filter = scratch / ("by" + std::to_string(c.decimation) + ".ini");
            std::ofstream(filter) << "DecimationFactor=" << c.decimation << "\n";
            Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
            auto* ddc = window->DdcChannelTable();
            ddc->setCurrentCell(0, 0);
            ddc->clearSelection();
            ddc->selectionModel()->select(ddc->model()->index(0, 0), QItemSelectionModel::Select);
            Get<QLineEdit>("DDCChanConfigFileEditBx_2")->setText(QString::fromStdString(filter));
            Click("DDCUpdateChanButton");
        } else {
            Get<QComboBox>("FftSetupInputSourceCombo")
                ->setCurrentIndex(Engine().DdcChannels().CountOnBoard(0));
        }
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftTab"));
        // As the firmware takes it; the graph takes the new input with the run.
        const std::uint64_t sent = dsp->SpectraSent(0);
        Click("StreamStartBtn");
        EXPECT_EQ(graph->Caption().toStdString(), c.caption);
        SaveShot("caption-" + std::to_string(c.decimation) + (c.raw ? "-raw" : ""));
        ASSERT_TRUE(WaitForLog("[0]-> Stream Mode started"));
        if (c.sends) {
            EXPECT_TRUE(TestSupport::PumpUntil([&] { return dsp->SpectraSent(0) > sent; }));
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
        if (!c.sends) {
            EXPECT_EQ(dsp->SpectraSent(0), sent);
        }
        // The run took the same input; a stopped run shows no frame count.
        EXPECT_EQ(graph->Caption().toStdString(), c.caption);
    }
    window.reset();
}

// Before its first Start a board's graph takes the rate the board's clock makes of the asked
// one: the AD9516's -0 part makes nothing near the 1800 MHz asked on one edge of its clock, so
// it runs 2700.1 MHz over 3, sampled on both edges (1800.07 MHz).
TEST_F(FftPlotChannel, TheGraphTakesTheRateTheClockMakesBeforeTheFirstStart)
{
    Make("sorva+pll0");
    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    const auto* chip = devices->Find<Sim::BoardAd9516Model>(0);
    ASSERT_NE(chip, nullptr);
    EXPECT_NEAR(chip->SampleClock() / 1e6, 2700.1 / 3, 1e-4);
    const double made = chip->SampleClock() * 2 / 1e6;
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
    const std::string nearest = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
    Type("AdcSampleRateEdit", nearest);
    run(2);
    EXPECT_EQ(Occurrences(Log(), "SampleRate"), 1) << Log();
    EXPECT_EQ(Engine().BoardSampleRate(0), Engine().Provider(0)->Module().ClockRate() / 1e6);
    EXPECT_EQ(Occurrences(Log(), "is more precise"), 0) << Log();
    window.reset();
}

// The first Open and Start on default settings: FFT source 0 is DDC channel 0, whose stream is
// off and whose output the FFT takes all the same. Filtered by the shipped filter file, its
// spectra are drawn; without a filter it runs at the ADC's 1800 MHz, faster than the FFT takes,
// and one line says why no spectrum comes; so for an ADC source at 3600 MHz, and for the filtered
// channel bypassed at 3600 MHz, whose input the FFT takes as it comes.
TEST_F(FftPlotChannel, AFirstStartOnDefaultsDrawsASpectrumOrSaysWhyNot)
{
    struct Case
    {
        const char* name;
        bool filter;      // the shipped one, for DDC channel 0
        const char* rate; // typed into the ADC Freq field; nullptr: the default
        bool adcSource;   // the FFT on ADC input 0
        const char* why;  // nullptr: spectra come
        bool raw = false; // Output Data Format "Raw Data": the DDC bypassed
    };
    const Case cases[] = {
        {"defaults, no filter file", false, nullptr, false,
         "FFT [0][0] sends no spectra: its source DDC[0] runs at 1800 MHz, faster than the FFT "
         "takes; give DDC[0] a filter file or choose another source"},
        {"the ADC input at 3600 MHz", false, "3600", true,
         "FFT [0][0] sends no spectra: its source Adc[0] runs at 3600 MHz, faster than the FFT "
         "takes; choose a DDC source or a lower SampleRate"},
        {"defaults, the shipped filter", true, nullptr, false, nullptr},
        {"the shipped filter bypassed at 3600 MHz", true, "3600", false,
         "FFT [0][0] sends no spectra: its source DDC[0], bypassed, runs at 3600 MHz, faster than "
         "the FFT takes; choose the Output Data Format \"DDC Data\" or a lower SampleRate",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        std::filesystem::remove_all(scratch / "config"); // the settings the last window kept
        Make();
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        Click("OpenBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
        auto& ddc = Engine().DdcChannels();
        if (c.filter)
            ddc.Channel(ddc.IndexOnBoard(0, 0)).DdcInfo().File =
                std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
        if (c.adcSource)
            Engine().FftChannels().Channel(0).Settings().Source = ddc.CountOnBoard(0);
        if (c.rate)
            Type("AdcSampleRateEdit", c.rate);
        if (c.raw)
            Get<QComboBox>("DDCOutputDataFmtListBx")->setCurrentIndex(1);
        auto* graph = new PeakGraph;
        window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
        Click("StreamStartBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Stream Mode started"));
        const auto* dsp = devices->Find<Sim::DspFirmwareModel>(0);
        if (!c.why) {
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return graph->spectrumPeaks.size() >= 3; }));
            // The 70 MHz tone, tuned by 70 MHz, at the foot of the channel's 28.125 MHz.
            EXPECT_LT(graph->spectrumPeaks.back(), 28.125e6 / S::Points * 2);
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(WaitForLog("[0]-> Analog I/O Stopped"));
        EXPECT_EQ(Occurrences(Log(), "sends no spectra"), c.why ? 1 : 0) << Log();
        if (c.why) {
            EXPECT_EQ(Occurrences(Log(), c.why), 1) << Log();
            EXPECT_TRUE(graph->spectrumPeaks.empty());
            EXPECT_EQ(dsp->SpectraSent(0), 0u);
        }
    }
    window.reset();
}

} // namespace

namespace {

// A clock setting typed while a run streams, or between runs, is the next run's: the run's traces
// and caption stay on the graph after its end, also through a tick of another board and a click
// on any cell of the shown FFT row, and the next start takes the new rate. Two unlike boards,
// each FFT on its ADC input, Module:1's shown.
TEST_F(FftPlotChannel, ARunsTracesStayAfterItsEndWhateverClockWasTypedDuringIt)
{
    AllTargetsTicked(2);
    Make("sorva,sorva+pll0");
    auto* graph = new Plotwerk::Graph(Get<QFrame>("GraphPanel"));
    window->Plot()->Holder().SetGraph(std::unique_ptr<PlotwerkNS::GraphWidget>(graph));
    graph->Initialize();
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    window->show();
    OpenBoards();
    auto& engine = Engine();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    GuiTest::FftOnAdc0(engine);
    auto* table = window->FftSetupChannelTable();
    table->selectRow(1);
    // The caption without the frame count, which a run's ticks give.
    const auto scale = [&] {
        const std::string caption = graph->Caption().toStdString();
        return caption.substr(0, caption.find(", frames"));
    };
    const auto stopped = [&] {
        return TestSupport::PumpUntil([&] {
            return engine.State() == Corvane::AcquisitionState::Open &&
                   Occurrences(Log(), "Analog I/O Stopped") ==
                       Occurrences(Log(), "Analog I/O started");
        });
    };
    struct Run
    {
        const char* rate;  // typed into ADC Freq after the run's start
        bool duringTheRun; // else between runs, after its end
        const char* caption;
        double module1; // MHz, what Module:1's clock makes of the rate typed
    };
    const Run runs[] = {
        {"1500", true, "ADC source, FFT input 225.008 MHz, full spectrum", 1475.0},
        {"1800", false, "ADC source, FFT input 184.375 MHz, full spectrum", 1800.0667},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string("ADC Freq ") + run.rate +
                     (run.duringTheRun ? " during the run" : " between runs"));
        ShowPage("FftTab");
        const int started = Occurrences(Log(), "Analog I/O started") + 2;
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return graph->TracePoints(0) > 0 && Occurrences(Log(), "Analog I/O started") == started;
        })) << Log();
        const std::string caption = scale();
        EXPECT_EQ(caption, run.caption);
        const auto typeRate = [&] {
            ShowPage("SetupTab");
            Enter("AdcSampleRateEdit", run.rate);
        };
        if (run.duringTheRun)
            typeRate();
        Click("StreamStopBtn");
        ASSERT_TRUE(stopped()) << Log();
        if (!run.duringTheRun)
            typeRate();
        ASSERT_NEAR(engine.Provider(1)->RateInUse(), run.module1, 1e-3)
            << "the clock took the rate typed";
        ShowPage("FftTab");
        const auto stays = [&](const std::string& after) {
            SCOPED_TRACE(after);
            EXPECT_GT(graph->TracePoints(0), 0);
            EXPECT_EQ(scale(), caption);
            return graph->TracePoints(0) > 0 && scale() == caption;
        };
        stays("the run's end");
        window->RefreshStatus(0);
        stays("a tick of Module:0");
        // Clicks on the shown row's cells, its Window cell first, then the others.
        ShowPage("FftSetupTab");
        std::vector<int> columns = {2};
        for (int column = 0; column < table->columnCount(); ++column)
            if (column != 2)
                columns.push_back(column);
        for (const int column : columns) {
            const QRect cell = table->visualItemRect(table->item(1, column));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            ASSERT_EQ(table->currentColumn(), column);
            ASSERT_EQ(table->currentRow(), 1);
            if (!stays("a click on column " + std::to_string(column) + " of the shown row"))
                break;
        }
        ShowPage("FftTab");
        SaveShot(std::string("traces-after-the-run-") + run.rate);
    }
    // The next start retitles the graph for the rate now in use.
    Click("StreamStartBtn");
    EXPECT_EQ(scale(), "ADC source, FFT input 225.008 MHz, full spectrum");
    Click("StreamStopBtn");
    ASSERT_TRUE(stopped()) << Log();
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    window.reset();
}

} // namespace
