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
    void SetBinWidth(float) override {}
    void SetFrameCount(float count) override { frames += count; }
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
    const std::string nearest = log.substr(at + said.size(), log.find('\n', at) - at - said.size());
    Type("AdcSampleRateEdit", nearest);
    run(2);
    EXPECT_EQ(Occurrences(Log(), "SampleRate"), 1) << Log();
    EXPECT_EQ(Engine().BoardSampleRate(0), Engine().Provider(0)->Module().ClockRate() / 1e6);
    EXPECT_EQ(Occurrences(Log(), "is more precise"), 0) << Log();
    window.reset();
}

} // namespace
