// Boards set up unlike each other: every number the window shows for a board and every file a
// board writes is that board's own. Alike boards would hide a value taken from another board.
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftInfo.h"
#include "gui/GraphWidget.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "gui/StatusTables.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DataFileCheck.h"
#include "tests/gui/RecordingGraph.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Corvane::DspLayout;
using GuiTest::Occurrences;
using GuiTest::WindowDriver;
using D = DspLayout::Ddc;
using S = DspLayout::Spectral;

using UnlikeBoards = WindowDriver;

constexpr int DdcPerBoard = 8;
constexpr int AdcSource = DdcPerBoard; // Adc[0] in a board's FFT source list
constexpr int TestSource = DdcPerBoard + 2;

// As the recording graph writes a float.
std::string Shown(double value)
{
    std::ostringstream text;
    text << static_cast<float>(value);
    return text.str();
}

// A float in every digit it has.
std::string Exact(float value)
{
    std::ostringstream text;
    text << std::setprecision(9) << value;
    return text.str();
}

// The channels a logged data file's first packet carries, as its header says.
std::string PacketChannels(const std::string& path)
{
    std::uint32_t header[Sim::BoardPacket::HeaderWords] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
    return std::to_string(std::popcount(Sim::BoardPacket::Decode(header).channels));
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number after `key` in a descriptor, as text; "<none>" without the key.
std::string DescriptorValue(const std::string& descriptor, const std::string& key)
{
    const auto at = descriptor.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    const auto begin = at + key.size() + 2;
    return descriptor.substr(begin, descriptor.find_first_of("\r\n", begin) - begin);
}

// How one board is set up, and what follows from it.
struct BoardSetUp
{
    unsigned board;
    std::string ddcFilter;       // the filter of its DDC[2]
    int decimation;              // that filter's
    bool ddcData;                // DDC[2] enabled: the data are its decimated I/Q; else raw samples
    std::vector<int> fftSources; // each FFT core's source, an index into its board's list
    bool overflow;               // every overflow monitor reports an overflow
};

// Module:0 unticked; Module:1 with two FFT cores, its data from a DDC channel decimating by 64;
// Module:2 on another clock part, sending raw samples though its FFT reads a DDC channel
// decimating by 4, its overflow monitors all set.
TEST_F(UnlikeBoards, EveryNumberShownAndEveryFileWrittenIsTheBoardsOwn)
{
    const std::string by4 = scratch / "decimate4.ini";
    std::ofstream(by4) << "DecimationFactor=4\n";
    const std::vector<BoardSetUp> boards = {
        {1,
         std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini",
         64,
         true,
         {2, TestSource},
         false},
        {2, by4, 4, false, {2}, true},
    };
    ManagerFile("DRC_Count=3\n[DRC_Targets]\nArraySize=3\nTarget0=0\nTarget1=1\nTarget2=2\n"
                "[DRC_Targets_Enabled]\nArraySize=3\nTarget_Enabled0=0\nTarget_Enabled1=1\n"
                "Target_Enabled2=1\n");
    Make("sorva,sorva+fft2,sorva+pll0+dspoverflow");
    window->show();
    CheckGroup("ArithmeticOverflowGroup");
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Type("PacketSizeEdit", "0x400");
    Type("SamplingDurationEdit", "0.001");
    // Board 1's data rate, 27343.75 kHz, takes more than six digits.
    Type("AdcSampleRateEdit", "1750");
    // The board fields follow the current target row at Open, not the first (closed) one.
    Get<QTableWidget>("tableStatus")->setCurrentCell(2, 0);

    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[2]-> Stream Connected..."));
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
    for (const char* name : {"LogicVersionEdit", "BoardTypeEdit", "HdwVariantEdit"})
        EXPECT_NE(Get<QLineEdit>(name)->text().toStdString(), "") << name;

    auto& engine = Engine();
    auto& ddc = engine.DdcChannels();
    auto& fft = engine.FftChannels();
    ASSERT_EQ(ddc.Count(), 2 * DdcPerBoard);
    ASSERT_EQ(fft.Count(), 3);
    auto* ddcTable = window->DdcChannelTable();
    // The filter goes to DDC[2]'s whole group of four, which share their enable.
    for (const BoardSetUp& b : boards) {
        const int first = ddc.IndexOnBoard(static_cast<int>(b.board), 0);
        ddcTable->setCurrentCell(first + 2, 0);
        Type("DDCChanConfigFileEditBx_2", b.ddcFilter);
        ddcTable->clearSelection();
        for (int row = first; row < first + 4; ++row)
            ddcTable->selectionModel()->select(ddcTable->model()->index(row, 0),
                                               QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
        Click("DDCUpdateChanButton");
        ddcTable->clearSelection();
        ddcTable->selectRow(first + 2);
        if (b.ddcData)
            Click("DdcChannelEnableButton");
    }
    // Each FFT core's source, chosen on the setup page as a user does.
    auto* fftTable = window->FftSetupChannelTable();
    auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
    const auto fftRows = [&](unsigned board) {
        std::vector<int> rows;
        for (int i = 0; i < fft.Count(); ++i)
            if (fft.Channel(i).BoardIndex() == static_cast<int>(board))
                rows.push_back(i);
        return rows;
    };
    for (const BoardSetUp& b : boards) {
        const auto rows = fftRows(b.board);
        ASSERT_EQ(rows.size(), b.fftSources.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            fftTable->selectRow(rows[k]);
            source->setCurrentIndex(b.fftSources[k]);
        }
    }

    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == 2;
    })) << Log();
    auto& spectral1 = engine.Provider(1)->SorvaModule().DspModuleSet().spectral;
    auto& spectral2 = engine.Provider(2)->SorvaModule().DspModuleSet().spectral;
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return !spectral1.CommitsHeld() && !spectral2.CommitsHeld(); }));
    // The two clock parts make different rates of the one asked for.
    ASSERT_NE(engine.BoardSampleRate(1), engine.BoardSampleRate(2));
    EXPECT_FALSE(std::filesystem::exists(scratch / "Data0.bin"));

    std::vector<std::string> calls;
    window->Plot()->Holder().SetGraph(std::make_unique<GuiTest::RecordingGraph>(calls));
    for (const BoardSetUp& b : boards) {
        SCOPED_TRACE("Module:" + std::to_string(b.board));
        const double rate = engine.BoardSampleRate(static_cast<int>(b.board));
        const double dataRate = b.ddcData ? rate / b.decimation : rate;
        // 1 ms: raw, two inputs' samples, two a word; DDC, one I/Q pair a word from each of
        // the board's enabled channels (DDC[2] enables its group of four).
        double perMs = rate * 1e3;
        if (b.ddcData) {
            perMs = 0.0;
            for (int i = 0; i < ddc.Count(); ++i)
                if (ddc.Wrapper(i).BoardIndex() == static_cast<int>(b.board) &&
                    ddc.Wrapper(i).DdcInfo().Enable)
                    perMs += rate * 1e3 / ddc.Wrapper(i).DecimationFactor();
        }
        // What the board's own state makes of each field and file, beside what shows.
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<std::pair<std::string, std::string>> seen;
        const auto field = [&](const std::string& name, const std::string& want,
                               const std::string& got) {
            expected.emplace_back(name, want);
            seen.emplace_back(name, got);
        };
        auto& dsp = *devices->Find<Sim::DspFirmwareModel>(b.board);
        const auto rows = fftRows(b.board);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const int chosen = b.fftSources[k];
            const std::string core = "FFT core " + std::to_string(k);
            const std::uint32_t code = chosen < DdcPerBoard   ? static_cast<std::uint32_t>(chosen)
                                       : chosen == TestSource ? S::TestSource
                                                              : S::AdcSource(chosen - AdcSource);
            field(core + " source word", std::to_string(code),
                  std::to_string(dsp.Committed(DspLayout::SpectralFamily, static_cast<unsigned>(k),
                                               0, S::Source)));
            field(core + " source decimation",
                  std::to_string(chosen < DdcPerBoard ? b.decimation : 1),
                  std::to_string(fft.Channel(rows[k]).SourceDecimation()));
        }
        // The graph of the board's first FFT core, fed by its DDC[2].
        calls.clear();
        fftTable->selectRow(rows.front());
        window->RefreshStatus(static_cast<int>(b.board));
        const auto called = [&](const std::string& operation) {
            for (const auto& call : calls)
                if (call.rfind(operation + " ", 0) == 0)
                    return call.substr(operation.size() + 1);
            return std::string("<not called>");
        };
        field("graph rate", Shown(rate), called("SetSampleRate"));
        field("graph decimation", Shown(b.decimation), called("SetDecimation"));
        // Of what the FFT takes: DDC[2]'s output halved down to 250 MHz.
        field("bin width",
              Shown(FftChannelMath::FftInputRate(rate, 2, DdcPerBoard, b.decimation) / 1000.0 /
                    S::Points),
              called("SetBinWidth"));
        // The overflow table of the board chosen in the status list.
        Get<QListWidget>("StatusTargetList")->setCurrentRow(static_cast<int>(b.board));
        window->RefreshStatus(static_cast<int>(b.board));
        auto* overflow = Get<QTableWidget>("OverflowTable");
        field("overflow rows",
              std::to_string(engine.OverflowMonitors().CountOnBoard(static_cast<int>(b.board))),
              std::to_string(overflow->rowCount()));
        const QTableWidgetItem* flag = overflow->rowCount() > 0 ? overflow->item(0, 0) : nullptr;
        field("overflow flag", b.overflow ? "red" : "green",
              !flag                                              ? "<none>"
              : flag->background().color() == Corvane::FlagRed   ? "red"
              : flag->background().color() == Corvane::FlagGreen ? "green"
                                                                 : "other");
        // The log lines and files of the run.
        const std::string tag = "[" + std::to_string(b.board) + "]-> ";
        std::ostringstream pll;
        pll.precision(9);
        pll << rate * 1e6;
        field("PLL line", "1",
              std::to_string(Occurrences(Log(), tag + "Actual PLL Frequency: " + pll.str())));
        field("format line", "1", std::to_string(Occurrences(Log(), tag + "IsIQEnabled: ")));
        const auto& provider = *engine.Provider(b.board);
        const auto words = static_cast<std::uint64_t>(perMs);
        field("data limit", std::to_string(words), std::to_string(provider.DataLimit));
        // Each DDC channel stops within a packet of samples past the duration.
        const std::uint64_t past =
            b.ddcData ? 4096 * std::max<std::uint64_t>(provider.Run().duration.ddc.size(), 1)
                      : 1024;
        field("words taken", "the limit and less than a packet of each channel more",
              provider.SampleWordCount >= words && provider.SampleWordCount < words + past
                  ? "the limit and less than a packet of each channel more"
                  : std::to_string(provider.SampleWordCount));
        const std::string stem = scratch / ("Data" + std::to_string(b.board));
        if (b.ddcData)
            field("data file", "written",
                  std::filesystem::file_size(stem + ".bin") > 0 ? "written" : "empty");
        else
            field("data packets", std::to_string((words + 1023) / 1024),
                  std::to_string(TestSupport::CheckedDataPackets(stem + ".bin", 1028)));
        const std::string descriptor = FileText(stem + ".tvx");
        field("descriptor sample rate", Exact(static_cast<float>(dataRate * 1e3)),
              Exact(std::stof("0" + DescriptorValue(descriptor, "Sample Rate"))));
        // DDC: DDC[2]'s core, its four channels' I and Q; raw: each input the packets carry.
        const std::string carried = b.ddcData ? "1" : PacketChannels(stem + ".bin");
        field("descriptor channels", b.ddcData ? "8" : carried,
              DescriptorValue(descriptor, "Number of Channels"));
        field("descriptor devices", carried, DescriptorValue(descriptor, "Number of Devices"));
        field("descriptor source", b.ddcData ? " DDC2<= ADC0, " : "",
              descriptor.find(" DDC2<= ADC0, ") != std::string::npos ? " DDC2<= ADC0, " : "");
        EXPECT_EQ(seen, expected);
        for (const char* page : {"StatusTab", "FftSetupTab", "DdcTab"}) {
            Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
            SaveShot("unlike-boards-module" + std::to_string(b.board) + "-" + page);
        }
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// A board ticked after the first Open is set up at the next Open as one ticked from the first:
// its DDC rows, FFT channels and their source codes, its data at its channels' rate.
TEST_F(UnlikeBoards, ABoardTickedAfterTheFirstOpenIsSetUpAtTheNextOpen)
{
    Make("sorva:2");
    window->show();
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Type("PacketSizeEdit", "0x400");
    Type("SamplingDurationEdit", "0.001");
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[0]-> Stream Connected..."));
    ASSERT_EQ(window->DdcChannelTable()->rowCount(), DdcPerBoard);
    ASSERT_EQ(window->FftSetupChannelTable()->rowCount(), 1);
    // Board 0's DDC[2] sends the data, set before Module:1 is ticked.
    window->DdcChannelTable()->setItem(2, 0, new QTableWidgetItem("On"));
    Click("CloseBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Closed; }));

    ClickTargetEnabled(1);
    ASSERT_TRUE(Engine().TargetEnabled(1));
    Click("OpenBtn");
    ASSERT_TRUE(WaitForLog("[1]-> Stream Connected..."));
    auto& ddc = Engine().DdcChannels();
    auto& fft = Engine().FftChannels();
    EXPECT_EQ(window->DdcChannelTable()->rowCount(), 2 * DdcPerBoard);
    ASSERT_EQ(fft.Count(), 2);
    EXPECT_EQ(window->FftSetupChannelTable()->rowCount(), 2);
    EXPECT_EQ(fft.Channel(1).BoardIndex(), 1);
    // Board 0 kept its choice; board 1's DDC[2] is enabled through its own row.
    EXPECT_TRUE(ddc.Wrapper(2).DdcInfo().Enable);
    window->FftSetupChannelTable()->selectRow(1);
    Get<QComboBox>("FftSetupInputSourceCombo")->setCurrentIndex(AdcSource);
    // A cell edited in place is read at the next save of the widgets, which Start runs.
    window->DdcChannelTable()->setItem(ddc.IndexOnBoard(1, 2), 0, new QTableWidgetItem("On"));

    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Occurrences(Log(), "Analog I/O Stopped") == 2;
    })) << Log();
    auto& spectral = Engine().Provider(1)->SorvaModule().DspModuleSet().spectral;
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
    EXPECT_EQ(devices->Find<Sim::DspFirmwareModel>(1)->Committed(DspLayout::SpectralFamily, 0, 0,
                                                                 S::Source),
              S::AdcSource(0));
    // Alike boards with alike channels: the same limit, each counted from its own channels.
    EXPECT_EQ(Engine().Provider(1)->DataLimit, Engine().Provider(0)->DataLimit);
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// The FFT Setup page's Update gives what its fields hold to the rows selected and to the channel
// the page shows, also when that one is not among them: each core runs what the views show. Two
// FFT cores of one board, and two boards unlike each other.
TEST_F(UnlikeBoards, TheFftUpdateReachesTheShownChannelOutsideTheSelectedRows)
{
    struct Case
    {
        const char* boards;
        int shown;
        int selected;
    };
    const Case cases[] = {{"sorva+fft2", 0, 1}, {"sorva,sorva+pll0", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        window.reset();
        devices.reset();
        if (std::string(c.boards).find(',') != std::string::npos)
            ManagerFile(
                "DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\nTarget1=1\n"
                "[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=1\nTarget_Enabled1=1\n");
        Make(c.boards);
        window->show();
        OpenBoards();
        auto& engine = Engine();
        auto& fft = engine.FftChannels();
        ASSERT_EQ(fft.Count(), 2);
        // The FFTs read DDC[0] of their boards, which the shipped filter slows down enough.
        auto& ddc = engine.DdcChannels();
        for (int i = 0; i < fft.Count(); ++i) {
            ASSERT_EQ(fft.Channel(i).Settings().Source, 0);
            ddc.Channel(ddc.IndexOnBoard(fft.Channel(i).BoardIndex(), 0)).DdcInfo().File =
                std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
        }
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("FftSetupTab"));
        auto* table = window->FftSetupChannelTable();
        table->setCurrentCell(c.shown, 0);
        table->clearSelection();
        table->selectionModel()->select(table->model()->index(c.selected, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto* fasd = Get<QCheckBox>("FftSetupFastAttackCheckBox");
        if (!fasd->isChecked())
            fasd->click();
        const float oldFps = fft.Channel(c.shown).Settings().Fps;
        ASSERT_NE(oldFps, 7.0f);
        // Typed and not left: Update takes them.
        Type("FftSetupFastAttackEdit", "0.25");
        Type("FftSetupFramePerSecondEdit", "7");
        Click("FftSetupUpdateButton");
        for (const int row : {c.shown, c.selected}) {
            SCOPED_TRACE("row " + std::to_string(row));
            auto& channel = fft.Channel(row);
            const int board = channel.BoardIndex();
            const auto core =
                static_cast<unsigned>(row - (board == fft.Channel(0).BoardIndex() ? 0 : 1));
            EXPECT_EQ(channel.Settings().Fasd, 0.25f);
            auto& spectral = engine.Provider(static_cast<unsigned>(board))
                                 ->SorvaModule()
                                 .DspModuleSet()
                                 .spectral;
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
            auto& dsp = *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
            const auto word = [&](std::uint32_t index) {
                return dsp.Committed(DspLayout::SpectralFamily, core, 0, index);
            };
            EXPECT_EQ(S::FasdField.Get(word(S::FasdCoeff)),
                      static_cast<std::uint32_t>(FftChannelMath::FasdCoefficient(0.25f, true)) &
                          0xffffu);
            const double input = FftChannelMath::FftInputRate(
                engine.BoardSampleRate(board), channel.Settings().Source,
                engine.DdcChannels().CountOnBoard(board), channel.SourceDecimation());
            const Lumo::DdcFrameMode f = engine.DdcChannels().BoardFrameMode(board);
            const FftChannelMath::FrameDescription frame{f.mode, f.sz, f.delay, f.en, f.sched};
            const std::uint32_t decimation = FftChannelMath::FrameDecimation(7.0f, input, frame);
            ASSERT_NE(decimation, FftChannelMath::FrameDecimation(oldFps, input, frame));
            EXPECT_EQ(S::FrameDecimationField.Get(word(S::FrameDecimation)), decimation);
            // 7 gives way to the rate that runs on each board's own input; the record keeps 7.
            EXPECT_EQ(channel.FpsInUse(), FpsTheCoreMakes("", 7.0f, input, frame).Value);
            EXPECT_EQ(channel.Settings().Fps, 7.0f);
        }
        EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    }
}

// The values a user sets for one board's channels, each set unlike the other boards'.
struct BoardValues
{
    unsigned board;
    std::vector<std::string> fftSources; // each FFT core's, by name among its board's sources
    std::vector<float> fps;              // each FFT core's frames per second
    float tone;                          // its tone generator's first tone, MHz
    std::uint32_t frameMode, frameSize, frameDelay;
};

// Rows of "what the board's own values make of a field" beside "what the field holds", one
// list per board; EXPECT_EQ of the two names every field that differs.
struct Sheet
{
    std::vector<std::pair<std::string, std::string>> expected, seen;
    template <class W, class G> void Field(const std::string& name, const W& want, const G& got)
    {
        std::ostringstream w, g;
        w << want;
        g << got;
        expected.emplace_back(name, w.str());
        seen.emplace_back(name, g.str());
    }
};

class UnlikeBoardValues : public WindowDriver
{
protected:
    // Module:0 sends nothing of DDC channels (it has none), Module:1 has two FFT cores, Module:2
    // another clock part; Module:0 is ticked for a while only.
    // Each frames per second is a rate its core makes of its source.
    std::vector<BoardValues> values = {
        {0, {"Adc[1]"}, {2.00013f}, 44.0f, 0, 0, 0}, // no DDC channel, no frame mode
        {1, {"DDC[2]", "Test"}, {7.00007f, 3.0f}, 55.0f, 1, 4096, 8},
        {2, {"Adc[0]"}, {5.00125f}, 66.0f, 0, 2048, 4},
    };
    std::string by64 = std::string(LUMO_SOURCE_DIR) + "/Config/ddc_2sorva_Fs1800MHz_BW10MHz.ini";
    std::vector<unsigned> valuesSet; // the boards whose values were set

    void MakeBoards()
    {
        Make("sorva+noddc,sorva+fft2,sorva+pll0");
        window->show();
    }
    const BoardValues& Of(unsigned board) { return values[board]; }
    std::vector<int> FftRows(unsigned board)
    {
        std::vector<int> rows;
        auto& fft = Engine().FftChannels();
        for (int i = 0; i < fft.Count(); ++i)
            if (fft.Channel(i).BoardIndex() == static_cast<int>(board))
                rows.push_back(i);
        return rows;
    }
    int DdcRow(unsigned board, int local)
    {
        return Engine().DdcChannels().IndexOnBoard(static_cast<int>(board), local);
    }
    // Each value of a board as a user sets it: the frame mode on the Setup page for the board of
    // the DDC row shown, each FFT core's source and frames per second on the FFT Setup page (the
    // last core's source on the FFT Plot page), its tone in its row of the test generator.
    void SetValues(const BoardValues& v)
    {
        valuesSet.push_back(v.board);
        if (DdcRow(v.board, 0) >= 0) {
            window->DdcChannelTable()->setCurrentCell(DdcRow(v.board, 0), 0);
            // The size first: Framed of size 0 frames nothing and stays Unframed.
            Enter("FrameModeSizeEdit", std::to_string(v.frameSize));
            Get<QListWidget>("FrameModeListBox")->setCurrentRow(static_cast<int>(v.frameMode));
            Enter("FrameModeDelayEdit", std::to_string(v.frameDelay));
        }
        const auto rows = FftRows(v.board);
        ASSERT_EQ(rows.size(), v.fftSources.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            window->FftSetupChannelTable()->selectRow(rows[k]);
            const QString name = QString::fromStdString(v.fftSources[k]);
            if (k + 1 < rows.size()) {
                auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
                source->setCurrentIndex(source->findText(name));
            } else {
                auto* plot = Get<QTableWidget>("FftPlotTableWidget");
                auto* source = qobject_cast<QComboBox*>(plot->cellWidget(0, 0));
                ASSERT_NE(source, nullptr);
                source->setCurrentIndex(source->findText(name));
            }
            std::ostringstream fps;
            fps << v.fps[k];
            Enter("FftSetupFramePerSecondEdit", fps.str());
        }
        auto& tones = Engine().ToneGenerators();
        for (int i = 0; i < tones.Count(); ++i)
            if (tones.Generator(i)->BoardIndex() == static_cast<int>(v.board))
                Get<QTableWidget>("DDCTestSignalTable")
                    ->setItem(i, 0, new QTableWidgetItem(QString::number(v.tone)));
        Click("DDCTestSignalUpdateButton");
    }
    // Row changes on every page, ending on rows of `last`.
    void ChangeRows(unsigned last)
    {
        auto* ddc = window->DdcChannelTable();
        auto* fft = window->FftSetupChannelTable();
        for (int row = 0; row < ddc->rowCount(); row += 3)
            ddc->setCurrentCell(row, 1);
        for (int row = fft->rowCount() - 1; row >= 0; --row)
            fft->selectRow(row);
        for (const char* table : {"tableStatus"})
            for (int row = 0; row < Get<QTableWidget>(table)->rowCount(); ++row)
                Get<QTableWidget>(table)->setCurrentCell(row, 0);
        auto* targets = Get<QListWidget>("StatusTargetList");
        for (int row = 0; row < targets->count(); ++row)
            targets->setCurrentRow(row);
        ddc->setCurrentCell(DdcRow(last, 1), 0);
        fft->selectRow(FftRows(last).back());
    }
    // Every value of every open board as its settings and its rows hold it.
    void CheckSettings(const std::string& phase)
    {
        auto& engine = Engine();
        auto& fft = engine.FftChannels();
        auto& ddc = engine.DdcChannels();
        auto& tones = engine.ToneGenerators();
        auto* fftTable = window->FftSetupChannelTable();
        auto* toneTable = Get<QTableWidget>("DDCTestSignalTable");
        for (const unsigned board : engine.EnabledTargets()) {
            if (std::find(valuesSet.begin(), valuesSet.end(), board) == valuesSet.end())
                continue;
            SCOPED_TRACE(phase + ", Module:" + std::to_string(board));
            const BoardValues& v = Of(board);
            Sheet sheet;
            const auto rows = FftRows(board);
            const auto names = engine.FftSourceNames(static_cast<int>(board));
            for (std::size_t k = 0; k < rows.size() && k < v.fftSources.size(); ++k) {
                const auto& own = fft.Channel(rows[k]).Settings();
                const std::string core = "FFT core " + std::to_string(k);
                sheet.Field(core + " source", v.fftSources[k],
                            own.Source >= 0 && own.Source < static_cast<int>(names.size())
                                ? names[static_cast<std::size_t>(own.Source)]
                                : std::to_string(own.Source));
                sheet.Field(core + " source cell", v.fftSources[k], Cell(fftTable, rows[k], 1));
                sheet.Field(core + " fps", v.fps[k], own.Fps);
            }
            for (int i = 0; i < tones.Count(); ++i) {
                if (tones.Generator(i)->BoardIndex() != static_cast<int>(board))
                    continue;
                sheet.Field("tone", v.tone, tones.Generator(i)->Settings().freq1);
                const QTableWidgetItem* cell = toneTable->item(i, 0);
                sheet.Field("tone cell", v.tone, cell ? cell->text().toFloat() : -1.0f);
            }
            for (int i = 0; i < ddc.Count(); ++i) {
                if (ddc.Wrapper(i).BoardIndex() != static_cast<int>(board))
                    continue;
                const auto& frame = ddc.Wrapper(i).DdcInfo().FrameMode;
                const std::string channel = ddc.Wrapper(i).Name();
                sheet.Field(channel + " frame mode, size, delay",
                            std::to_string(v.frameMode) + " " + std::to_string(v.frameSize) + " " +
                                std::to_string(v.frameDelay),
                            std::to_string(frame.mode) + " " + std::to_string(frame.sz) + " " +
                                std::to_string(frame.delay));
            }
            EXPECT_EQ(sheet.seen, sheet.expected);
        }
    }
    std::string Cell(QTableWidget* table, int row, int column)
    {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text().toStdString() : std::string("<none>");
    }
    // Starts the ticked boards, checks what each one's cores took, and stops them.
    void StartAndCheckCores(const std::string& phase)
    {
        auto& engine = Engine();
        const auto ticked = engine.EnabledTargets();
        const int before = Occurrences(Log(), "Analog I/O Stopped");
        std::vector<int> started;
        for (const unsigned board : ticked)
            started.push_back(
                Occurrences(Log(), "[" + std::to_string(board) + "]-> Stream Mode started"));
        Click("StreamStartBtn");
        for (std::size_t b = 0; b < ticked.size(); ++b)
            ASSERT_TRUE(TestSupport::PumpUntil([&] {
                return Occurrences(Log(), "[" + std::to_string(ticked[b]) +
                                              "]-> Stream Mode started") > started[b];
            })) << Log();
        for (const unsigned board : ticked) {
            auto& spectral = engine.Provider(board)->SorvaModule().DspModuleSet().spectral;
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        }
        auto& ddc = engine.DdcChannels();
        for (const unsigned board : ticked) {
            SCOPED_TRACE(phase + ", Module:" + std::to_string(board));
            const BoardValues& v = Of(board);
            auto& dsp = *devices->Find<Sim::DspFirmwareModel>(board);
            const double rate = engine.BoardSampleRate(static_cast<int>(board));
            const int ddcs = ddc.CountOnBoard(static_cast<int>(board));
            Sheet sheet;
            for (std::size_t k = 0; k < v.fftSources.size(); ++k) {
                const std::string& name = v.fftSources[k];
                const auto core = static_cast<unsigned>(k);
                const auto committed = [&](std::uint32_t index) {
                    return dsp.Committed(DspLayout::SpectralFamily, core, 0, index);
                };
                const bool fromDdc = name.rfind("DDC[", 0) == 0;
                const int ddcIndex = fromDdc ? std::stoi(name.substr(4)) : -1;
                const int adc = name == "Adc[0]" ? 0 : 1;
                const std::uint32_t code = fromDdc          ? static_cast<std::uint32_t>(ddcIndex)
                                           : name == "Test" ? S::TestSource
                                                            : S::AdcSource(adc);
                sheet.Field("FFT core " + std::to_string(k) + " source word", code,
                            committed(S::Source));
                // The board's own rate, source, decimation, frames per second and framing.
                const int source = fromDdc ? ddcIndex : ddcs + (name == "Test" ? 2 : adc);
                const int decimation =
                    fromDdc ? FftChannelMath::SourceDecimation(
                                  ddc.Wrapper(ddc.IndexOnBoard(static_cast<int>(board), ddcIndex))
                                      .DecimationFactor())
                            : 1;
                const double input = FftChannelMath::FftInputRate(rate, source, ddcs, decimation);
                const FftChannelMath::FrameDescription frame{v.frameMode, v.frameSize, v.frameDelay,
                                                             false, 0};
                sheet.Field("FFT core " + std::to_string(k) + " frame decimation",
                            FftChannelMath::FrameDecimation(v.fps[k], input, frame),
                            S::FrameDecimationField.Get(committed(S::FrameDecimation)));
            }
            using C = DspLayout::Common;
            const auto toneWord = static_cast<double>(
                dsp.Committed(DspLayout::CommonFamily, 0, 0, C::ToneFrequency1));
            const double wanted = Corvane::FrequencyWord(static_cast<float>(v.tone) / rate);
            sheet.Field("tone word", "within 1 of the tone's",
                        std::abs(toneWord - wanted) <= 1.0 ? "within 1 of the tone's"
                                                           : std::to_string(toneWord));
            for (int c = 0; c < ddcs; ++c) {
                const auto committed = [&](std::uint32_t index) {
                    return dsp.Committed(DspLayout::DdcFamily, static_cast<unsigned>(c), 0, index);
                };
                sheet.Field("DDC[" + std::to_string(c) + "] frame mode, size, delay words",
                            std::to_string(v.frameMode) + " " + std::to_string(v.frameSize) + " " +
                                std::to_string(v.frameDelay),
                            std::to_string(committed(D::FrameMode) & 1) + " " +
                                std::to_string(committed(D::FrameSize)) + " " +
                                std::to_string(committed(D::FrameDelay)));
            }
            const std::uint64_t packet =
                v.frameMode == 1 ? ddc.FramedStreamBytes(static_cast<int>(board))
                                 : static_cast<std::uint64_t>(engine.ProviderSettings().PacketSize);
            sheet.Field("packet size", packet,
                        std::uint64_t{engine.Provider(board)->SorvaModule().PacketSize()});
            EXPECT_EQ(sheet.seen, sheet.expected);
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Occurrences(Log(), "Analog I/O Stopped") ==
                   before + static_cast<int>(ticked.size());
        })) << Log();
    }
};

// Each board's FFT sources, frames per second, tone and frame mode, set unlike the others', stay
// with their board and reach only its cores: through rebuilds of the pages (a board ticked and
// unticked), row changes on every page, an Update over rows of unlike boards, a start and a
// restart of the window.
TEST_F(UnlikeBoardValues, EveryValueSetForABoardStaysWithItsBoard)
{
    ManagerFile("DRC_Count=3\n[DRC_Targets]\nArraySize=3\nTarget0=0\nTarget1=1\nTarget2=2\n"
                "[DRC_Targets_Enabled]\nArraySize=3\nTarget_Enabled0=0\nTarget_Enabled1=1\n"
                "Target_Enabled2=1\n");
    MakeBoards();
    OpenBoards();
    auto* ddcTable = window->DdcChannelTable();
    // Module:1's DDC[2] decimates by 64 and feeds its first FFT core; each board sends the data
    // of a channelizer group of its own, so that its framed stream counts its own channels.
    const int first = DdcRow(1, 0);
    ddcTable->setCurrentCell(first + 2, 0);
    Type("DDCChanConfigFileEditBx_2", by64);
    ddcTable->clearSelection();
    for (int row = first; row < first + 4; ++row)
        ddcTable->selectionModel()->select(ddcTable->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Click("DDCUpdateChanButton");
    for (const int row : {DdcRow(1, 2), DdcRow(2, 5)}) {
        ddcTable->clearSelection();
        ddcTable->selectRow(row);
        Click("DdcChannelEnableButton");
    }
    SetValues(Of(1));
    SetValues(Of(2));
    ChangeRows(1);
    CheckSettings("set");

    // A rebuild for Module:0 ticked as well, its values set too, then row changes and an
    // Update over rows of unlike boards: Module:0 has no DDC[2] and keeps its row.
    CloseBoards();
    ClickTargetEnabled(0);
    OpenBoards();
    CheckSettings("Module:0 ticked");
    SetValues(Of(0));
    ChangeRows(2);
    CheckSettings("rows changed");
    auto* fftTable = window->FftSetupChannelTable();
    fftTable->selectRow(FftRows(1).front());
    fftTable->selectionModel()->select(fftTable->model()->index(FftRows(0).front(), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::string kept =
        "FFT [0][0]: source DDC[2] is not one of its board's; the row is left as it was";
    Click("FftSetupUpdateButton");
    EXPECT_EQ(Occurrences(Log(), kept), 1) << Log();
    // The DDC page's Update takes its side panel to rows of both boards; the frame mode is not
    // among what it takes.
    ddcTable->setCurrentCell(DdcRow(2, 1), 0);
    ddcTable->selectionModel()->select(ddcTable->model()->index(DdcRow(1, 1), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Click("DDCUpdateChanButton");
    ChangeRows(2);
    CheckSettings("updated over unlike rows");

    // Module:0 unticked again: the pages are rebuilt for the first two boards.
    CloseBoards();
    ClickTargetEnabled(0);
    OpenBoards();
    CheckSettings("Module:0 unticked");
    ChangeRows(1);
    StartAndCheckCores("started");
    CheckSettings("stopped");

    // The window again, from the settings it saved.
    CloseBoards();
    window.reset();
    devices.reset();
    MakeBoards();
    OpenBoards();
    CheckSettings("restarted");
    StartAndCheckCores("restarted and started");
    for (const char* page : {"DdcTab", "FftSetupTab", "SetupTab"}) {
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
        SaveShot("unlike-board-values-" + std::string(page));
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

} // namespace
