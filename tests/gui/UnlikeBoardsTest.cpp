// Boards set up unlike each other: every number the window shows for a board and every file a
// board writes is that board's own. Alike boards would hide a value taken from another board.
#include "dsp/DspLayout.h"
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
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Occurrences(Log(), "Analog I/O Stopped") == 2; }, std::chrono::seconds(60)))
        << Log();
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
        field("bin width", Shown(rate / b.decimation * 1000.0 / S::Points), called("SetBinWidth"));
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
        const std::uint64_t packet = b.ddcData ? 4104 : 1024;
        field("words taken", "the limit and less than a packet more",
              provider.SampleWordCount >= words && provider.SampleWordCount < words + packet
                  ? "the limit and less than a packet more"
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
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Occurrences(Log(), "Analog I/O Stopped") == 2; }, std::chrono::seconds(60)))
        << Log();
    auto& spectral = Engine().Provider(1)->SorvaModule().DspModuleSet().spectral;
    ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
    EXPECT_EQ(devices->Find<Sim::DspFirmwareModel>(1)->Committed(DspLayout::SpectralFamily, 0, 0,
                                                                 S::Source),
              S::AdcSource(0));
    // Alike boards with alike channels: the same limit, each counted from its own channels.
    EXPECT_EQ(Engine().Provider(1)->DataLimit, Engine().Provider(0)->DataLimit);
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

} // namespace
