// Every action the window offers while a run streams, on one board, two alike, two unlike and a
// framed board beside an unframed one: each channel the run sends keeps sending at its board's
// rate with the tune and source its record holds, read back from its data; exactly the channels
// an action switches off stop; no other channel or board changes; the files stay whole and the
// views show the records.
#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/FileDialogAnswer.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Corvane::DspLayout;
using D = DspLayout::Ddc;

constexpr std::uint32_t VitaOverhead = D::VitaHeaderWords + D::VitaTrailerWords;
// A slow channel: a packet of 4096 samples every 37 ms at 1.8 GHz, so files stay small.
constexpr double Decimation = 16384;
constexpr float Gain = 0.5f;

// How the boards of a run are set up.
struct BoardSetUp
{
    const char* name;
    const char* kinds;
    std::vector<bool> framed; // by board
    bool alike;               // every board given the same values
};

const BoardSetUp BoardSetUps[] = {
    {"OneBoard", "sorva", {false}, true},
    {"TwoAlike", "sorva:2", {false, false}, true},
    {"TwoUnlike", "sorva+fft2,sorva+pll0", {false, false}, false},
    {"FramedBesideUnframed", "sorva:2", {true, false}, false},
};

// A board's values: its test tone, the tone on its ADC input 0, and the tunes of its channels
// 0-3 (on the test tone) and 4-7 (on the ADC tone), all within a channel's band of its tone.
struct BoardValues
{
    double tone;
    double adcTone;
    std::vector<double> offsets = {-0.01, -0.005, 0.005, 0.01, -0.01, -0.005, 0.005, 0.01};
};

BoardValues ValuesOf(const BoardSetUp& setUp, int board)
{
    if (setUp.alike || board == 0)
        return {60.0, 30.0};
    return {45.0, 20.0};
}

using ChannelKey = std::pair<int, int>; // board, core

class MidRunActions;

// One action, taken on Module:0 while the boards stream. `enables` says that it applies the
// channels' Enable records to the boards at once: on unframed boards only, and only while some
// channel of the board still sends (a framed stream keeps the channels it started with).
struct Action
{
    const char* name;
    std::function<void(MidRunActions&)> take;
    bool enables = false;
};

class MidRunActions : public GuiTest::WindowDriver,
                      public ::testing::WithParamInterface<std::tuple<int, int>>
{
public:
    using WindowDriver::Click;
    using WindowDriver::Enter;
    using WindowDriver::Get;
    using WindowDriver::TypeIntoCell;
    MainWindow& Window() { return *window; }
    QTableWidget* Ddc() { return window->DdcChannelTable(); }
    int Row(int board, int core) { return Engine().DdcChannels().IndexOnBoard(board, core); }
    Lumo::DdcChannelInfo& Record(int board, int core)
    {
        return Engine().DdcChannels().Channel(Row(board, core)).DdcInfo();
    }
    void ShowPage(const char* page)
    {
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
    }
    // The DDC row made current and selected alone, as a click on it does.
    void ClickRow(int row)
    {
        ShowPage("DdcTab");
        Ddc()->setCurrentCell(row, 0);
        Ddc()->clearSelection();
        Ddc()->selectionModel()->select(Ddc()->model()->index(row, 0), QItemSelectionModel::Select);
    }
    void SelectCell(int row, int column)
    {
        Ddc()->setCurrentCell(row, column, QItemSelectionModel::ClearAndSelect);
    }
    void Press(QKeySequence::StandardKey key) { QTest::keySequence(Ddc(), key); }
    void Choose(QComboBox* combo, int index)
    {
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    QComboBox* PlotCombo(int column)
    {
        return qobject_cast<QComboBox*>(
            Get<QTableWidget>("FftPlotTableWidget")->cellWidget(0, column));
    }
    int ToneRow(int board)
    {
        auto& tones = Engine().ToneGenerators();
        for (int i = 0; i < tones.Count(); ++i)
            if (tones.Generator(i)->BoardIndex() == board)
                return i;
        return -1;
    }
    std::string slowFilter;
    std::string by4Filter;
    std::map<int, double> tones; // each board's test tone, as its generator runs it

protected:
    const BoardSetUp& Boards() { return BoardSetUps[std::get<1>(GetParam())]; }
    int BoardCount() { return static_cast<int>(Boards().framed.size()); }
    Sim::DspFirmwareModel& Dsp(int board)
    {
        return *devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
    }
    std::map<ChannelKey, std::uint64_t> Sent()
    {
        std::map<ChannelKey, std::uint64_t> sent;
        for (int b = 0; b < BoardCount(); ++b)
            for (int c = 0; c < 8; ++c)
                sent[{b, c}] = Dsp(b).DdcPacketsSent(static_cast<unsigned>(c));
        return sent;
    }
    // Pumps until each of `channels` has sent `more` packets since `from`.
    bool EachSent(const std::set<ChannelKey>& channels,
                  const std::map<ChannelKey, std::uint64_t>& from, std::uint64_t more)
    {
        return TestSupport::PumpUntil([&] {
            const auto now = Sent();
            return std::all_of(channels.begin(), channels.end(),
                               [&](const ChannelKey& k) { return now.at(k) >= from.at(k) + more; });
        });
    }

    // Boards ticked, each with its values: channels 0-3 on the test tone enabled, 4-7 on ADC
    // input 0 disabled, all decimating slowly; framed boards framed. Then Start.
    void SetUpAndStart()
    {
        const BoardSetUp& setUp = Boards();
        const std::string n = std::to_string(BoardCount());
        std::string targets = "DRC_Count=" + n + "\n[DRC_Targets]\nArraySize=" + n + "\n";
        std::string enabled = "[DRC_Targets_Enabled]\nArraySize=" + n + "\n";
        for (int b = 0; b < BoardCount(); ++b) {
            targets += "Target" + std::to_string(b) + "=" + std::to_string(b) + "\n";
            enabled += "Target_Enabled" + std::to_string(b) + "=1\n";
        }
        ManagerFile(targets + enabled);
        slowFilter = scratch / "slow.ini";
        std::ofstream(slowFilter) << "DecimationFactor=" << Decimation << "\n";
        by4Filter = scratch / "by4.ini";
        std::ofstream(by4Filter) << "DecimationFactor=4\n";
        Make(setUp.kinds);
        window->show();
        Get<QCheckBox>("LogEnableChk")->setChecked(true);
        Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        OpenBoards();
        ASSERT_EQ(Engine().DdcChannels().Count(), 8 * BoardCount());
        auto* toneTable = Get<QTableWidget>("DDCTestSignalTable");
        for (int b = 0; b < BoardCount(); ++b) {
            const BoardValues v = ValuesOf(setUp, b);
            Dsp(b).SetSignal(0, {{v.adcTone * 1e6, Gain}});
            tones[b] = v.tone;
            ShowPage("DdcTab");
            ASSERT_NO_FATAL_FAILURE(TypeIntoCell(toneTable, ToneRow(b), 0, std::to_string(v.tone)));
            ASSERT_NO_FATAL_FAILURE(TypeIntoCell(toneTable, ToneRow(b), 2, std::to_string(Gain)));
            for (int c = 0; c < 8; ++c) {
                const int row = Row(b, c);
                const double tune = (c < 4 ? v.tone : v.adcTone) + v.offsets[c];
                ASSERT_NO_FATAL_FAILURE(TypeIntoCell(Ddc(), row, 1, c < 4 ? "Test" : "Adc[0]"));
                ASSERT_NO_FATAL_FAILURE(TypeIntoCell(Ddc(), row, 2, std::to_string(tune)));
                ASSERT_NO_FATAL_FAILURE(TypeIntoCell(Ddc(), row, 4, slowFilter));
            }
            // The group of channels 0-3 on, that of 4-7 off.
            for (const int c : {0, 4}) {
                ClickRow(Row(b, c));
                const char* button = c == 0 ? "DdcChannelEnableButton" : "DdcChannelDisableButton";
                if (Get<QAbstractButton>(button)->isEnabled())
                    Click(button);
            }
            if (setUp.framed[static_cast<std::size_t>(b)]) {
                ClickRow(Row(b, 0));
                ShowPage("SetupTab");
                auto* modes = Get<QListWidget>("FrameModeListBox");
                modes->setCurrentRow(1);
                Enter("FrameModeSizeEdit", "1000");
                Enter("FrameModeDelayEdit", "8");
                ASSERT_EQ(Engine().DdcChannels().BoardFrameMode(b).mode, 1u);
            }
        }
        Click("DDCTestSignalUpdateButton");
        for (int b = 0; b < BoardCount(); ++b)
            for (int c = 0; c < 8; ++c) {
                const auto& r = Record(b, c);
                ASSERT_EQ(r.Enable, c < 4) << b << " " << c;
                ASSERT_EQ(r.File, slowFilter);
            }
        // Module:0's channel 1 shown, as an action finds the window.
        ClickRow(Row(0, 1));
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] {
            return Engine().State() == Corvane::AcquisitionState::Streaming;
        })) << Log();
    }

    // The channels whose records say they send, and that send as the run began.
    std::set<ChannelKey> Enabled()
    {
        std::set<ChannelKey> on;
        for (int b = 0; b < BoardCount(); ++b)
            for (int c = 0; c < 8; ++c)
                if (Record(b, c).Enable)
                    on.insert({b, c});
        return on;
    }

    // Each view of a DDC channel against its record.
    void CheckViews()
    {
        auto& ddc = Engine().DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            const auto& r = ddc.Channel(i).DdcInfo();
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(Ddc()->item(i, 0)->text().toStdString(), r.Enable ? "On" : "Off");
            EXPECT_NEAR(Ddc()->item(i, 2)->text().toDouble(), r.Frequency, 1e-4);
            EXPECT_EQ(Ddc()->item(i, 4)->text().toStdString(), r.File);
        }
        const int shown = Ddc()->currentRow();
        ASSERT_GE(shown, 0);
        const auto& r = ddc.Channel(shown).DdcInfo();
        EXPECT_NEAR(Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->text().toDouble(), r.Frequency,
                    1e-3);
        EXPECT_EQ(Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled(), r.Enable);
    }

    // A board's file: whole packets and frames; each channel's packets in order with none missing
    // (unframed); each of the `sending` channels' packets sent by `at` in it, the last one tuned
    // and sourced as its record says.
    void CheckFile(int board, const std::set<ChannelKey>& sending,
                   const std::map<ChannelKey, std::uint64_t>& at)
    {
        SCOPED_TRACE("Module:" + std::to_string(board));
        const GuiTest::DdcFile file =
            GuiTest::ReadDdcFile(scratch / ("Data" + std::to_string(board) + ".bin"));
        ASSERT_FALSE(file.packets.empty());
        const bool framed = Boards().framed[static_cast<std::size_t>(board)];
        std::map<int, std::vector<const GuiTest::VitaPacket*>> byChannel;
        for (const auto& p : file.packets)
            byChannel[static_cast<int>(p.channel)].push_back(&p);
        if (framed) {
            // Every Ovra packet a whole frame of each channel the run started with.
            const std::uint32_t frame = 1000 + VitaOverhead;
            for (std::size_t i = 0; i < file.packetWords.size(); ++i)
                ASSERT_EQ(file.packetWords[i], 4 * frame) << "packet " << i;
        }
        const double rate = Engine().BoardSampleRate(board);
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const auto& packets = byChannel[c];
            for (std::size_t k = 1; k < packets.size() && !framed; ++k)
                ASSERT_EQ(packets[k]->first, packets[k - 1]->first + packets[k - 1]->samples)
                    << "packet " << k << " of the channel";
            if (!sending.count({board, c}))
                continue;
            ASSERT_GE(packets.size(), at.at({board, c}));
            const auto& r = Record(board, c);
            const double tone = r.Source == 2 ? tones[board] : ValuesOf(Boards(), board).adcTone;
            const auto word = [rate](double mhz) {
                return static_cast<std::int32_t>(Corvane::FrequencyWord(mhz / rate));
            };
            const GuiTest::Baseband b = GuiTest::ReadBaseband(file, *packets.back(), Decimation);
            EXPECT_GT(b.amplitude, Gain / 2) << "source " << r.Source;
            EXPECT_NEAR(b.word, static_cast<double>(word(tone) - word(r.Frequency)), 200)
                << "tone " << tone << " MHz, tune " << r.Frequency << " MHz";
        }
    }
};

const Action Actions[] = {
    {"DdcUpdate",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Enter("DDCChanTuningFreqEditBx_2", "60.02");
         t.Click("DDCUpdateChanButton");
         EXPECT_EQ(t.Record(0, 1).Frequency, 60.02f);
     }},
    {"ToneUpdate",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Get<QTableWidget>("DDCTestSignalTable"), t.ToneRow(0), 0, "60.015");
         t.Click("DDCTestSignalUpdateButton");
         t.tones[0] = 60.015;
     }},
    {"Enable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 5));
         t.Click("DdcChannelEnableButton");
     },
     true},
    {"Disable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.Click("DdcChannelDisableButton");
     },
     true},
    {"EnableThenDisable",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 5));
         t.Click("DdcChannelEnableButton");
         t.ClickRow(t.Row(0, 1));
         t.Click("DdcChannelDisableButton");
     },
     true},
    {"PastedRow",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.SelectCell(t.Row(0, 2), 2);
         t.Press(QKeySequence::Copy);
         t.SelectCell(t.Row(0, 1), 2);
         t.Press(QKeySequence::Paste);
         EXPECT_EQ(t.Record(0, 1).Frequency, t.Record(0, 2).Frequency);
     }},
    {"ChEnCell",
     [](MidRunActions& t) {
         t.ShowPage("DdcTab");
         t.TypeIntoCell(t.Ddc(), t.Row(0, 1), 0, "Off");
     }},
    {"FftUpdate",
     [](MidRunActions& t) {
         t.ShowPage("FftSetupTab");
         t.Window().FftSetupChannelTable()->selectRow(0);
         t.Click("FftSetupUpdateButton");
     }},
    {"PlotCombos",
     [](MidRunActions& t) {
         t.ShowPage("FftTab");
         t.Choose(t.PlotCombo(0), 2);
         t.Choose(t.PlotCombo(1), (t.PlotCombo(1)->currentIndex() + 1) % t.PlotCombo(1)->count());
     }},
    {"FrameModeList",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         auto* modes = t.Get<QListWidget>("FrameModeListBox");
         modes->setCurrentRow(1 - modes->currentRow());
     }},
    {"SchedulerCombo",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         t.ShowPage("SetupTab");
         auto* scheduler = t.Get<QComboBox>("FrameModeSchedulerCombo");
         t.Choose(scheduler, 1 - scheduler->currentIndex());
     }},
    {"FilterFileChosen",
     [](MidRunActions& t) {
         t.ClickRow(t.Row(0, 1));
         GuiTest::FileDialogAnswer answer(t.by4Filter, [] {});
         t.Click("DDCChanConfigFileSelBtn");
         ASSERT_TRUE(TestSupport::PumpUntil([&] { return answer.Answered(); }));
         EXPECT_EQ(t.Record(0, 1).File, t.by4Filter);
     }},
};

TEST_P(MidRunActions, EveryChannelSendsAsTheWindowShows)
{
    const Action& action = Actions[std::get<0>(GetParam())];
    ASSERT_NO_FATAL_FAILURE(SetUpAndStart());
    const std::set<ChannelKey> started = Enabled();
    ASSERT_TRUE(EachSent(started, Sent(), 4)) << Log();
    const auto atAction = Sent();

    ASSERT_NO_FATAL_FAILURE(action.take(*this));

    // The channels that send from now on: on a board that frames, those the run started with.
    // A board whose channels would all stop keeps them too: its stream would carry raw samples.
    std::set<ChannelKey> sending = started;
    for (int b = 0; b < BoardCount() && action.enables; ++b) {
        if (Boards().framed[static_cast<std::size_t>(b)])
            continue;
        std::set<ChannelKey> on;
        for (int c = 0; c < 8; ++c)
            if (Record(b, c).Enable)
                on.insert({b, c});
        if (on.empty())
            continue;
        std::erase_if(sending, [b](const ChannelKey& k) { return k.first == b; });
        sending.insert(on.begin(), on.end());
    }
    // What was under way when the action was taken, then a stretch after it.
    ASSERT_TRUE(EachSent(sending, atAction, 2)) << Log();
    const auto from = Sent();
    if (sending.empty())
        TestSupport::PumpFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(EachSent(sending, from, 4)) << Log();
    const auto to = Sent();
    for (int b = 0; b < BoardCount(); ++b) {
        // Each channel of a board at the board's one rate, the others silent.
        std::uint64_t most = 0;
        for (int c = 0; c < 8; ++c)
            most = std::max(most, to.at({b, c}) - from.at({b, c}));
        for (int c = 0; c < 8; ++c) {
            const std::uint64_t got = to.at({b, c}) - from.at({b, c});
            if (sending.count({b, c}))
                EXPECT_GE(3 * got, most) << "Module:" << b << " channel " << c;
            else
                EXPECT_EQ(got, 0u) << "Module:" << b << " channel " << c;
        }
    }
    CheckViews();
    ShowPage("DdcTab");
    SaveShot(std::string("mid-run-") + action.name + "-" + Boards().name);
    // Every packet sent so far taken by the window, so the files must hold them.
    for (int b = 0; b < BoardCount(); ++b) {
        const std::uint64_t vita = Boards().framed[static_cast<std::size_t>(b)]
                                       ? 1000 + VitaOverhead
                                       : D::DefaultPacketWords;
        std::uint64_t words = 0;
        for (int c = 0; c < 8; ++c)
            words += to.at({b, c}) * vita;
        auto& provider = *Engine().Provider(static_cast<unsigned>(b));
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; }))
            << "Module:" << b << " took " << provider.SampleWordCount << " of " << words
            << " words";
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();
    for (int b = 0; b < BoardCount(); ++b)
        CheckFile(b, sending, to);
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("no data"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, MidRunActions,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(Actions))),
                       ::testing::Range(0, static_cast<int>(std::size(BoardSetUps)))),
    [](const auto& info) {
        return std::string(Actions[std::get<0>(info.param)].name) + "_" +
               BoardSetUps[std::get<1>(info.param)].name;
    });

} // namespace

namespace {

// Boards that each stream one DDC channel into their files while the channel is retuned from
// the side panel again and again: no retune lets a board send another kind of packet, so each
// file holds that channel's packets alone, its samples in order, as its descriptor describes
// them, and its last packet carries the last tune.
class RepeatedRetunes : public GuiTest::WindowDriver, public ::testing::WithParamInterface<int>
{
protected:
    int Row(int board, int core) { return Engine().DdcChannels().IndexOnBoard(board, core); }
    std::uint64_t Sent(int board, int core)
    {
        return devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board))
            ->DdcPacketsSent(static_cast<unsigned>(core));
    }
};

TEST_P(RepeatedRetunes, FiftyUpdatesLeaveEachFileItsChannelsPacketsAlone)
{
    const int boards = GetParam();
    // Unlike boards: each its own sending channel and input tone.
    const int cores[] = {0, 5};
    const double inputs[] = {30.0, 20.0};
    const int updates = 50;
    const auto tune = [&](int b, int n) { return inputs[b] + 0.04 * (2.0 * n / updates - 1); };

    const std::string count = std::to_string(boards);
    std::string targets = "DRC_Count=" + count + "\n[DRC_Targets]\nArraySize=" + count + "\n";
    std::string enabled = "[DRC_Targets_Enabled]\nArraySize=" + count + "\n";
    for (int b = 0; b < boards; ++b) {
        targets += "Target" + std::to_string(b) + "=" + std::to_string(b) + "\n";
        enabled += "Target_Enabled" + std::to_string(b) + "=1\n";
    }
    ManagerFile(targets + enabled);
    const std::string slow = scratch / "slow.ini";
    std::ofstream(slow) << "DecimationFactor=" << Decimation << "\n";
    Make(boards == 1 ? "sorva" : "sorva:" + count);
    window->show();
    Get<QCheckBox>("LogEnableChk")->setChecked(true);
    Get<QCheckBox>("StreamLogForeverCheckBox")->setChecked(true);
    Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
    OpenBoards();
    auto* table = window->DdcChannelTable();
    Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>("DdcTab"));
    for (int b = 0; b < boards; ++b) {
        devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(b))
            ->SetSignal(0, {{inputs[b] * 1e6, Gain}});
        for (int c = 0; c < 8; ++c)
            ASSERT_NO_FATAL_FAILURE(
                TypeIntoCell(table, Row(b, c), 0, c == cores[b] ? "On" : "Off"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoCell(table, Row(b, cores[b]), 1, "Adc[0]"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoCell(table, Row(b, cores[b]), 4, slow));
    }
    auto& ddc = Engine().DdcChannels();
    for (int i = 0; i < ddc.Count(); ++i)
        ASSERT_EQ(ddc.Channel(i).DdcInfo().Enable,
                  i == Row(0, cores[0]) || (boards > 1 && i == Row(1, cores[1])))
            << "row " << i;
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Streaming;
    })) << Log();
    const auto sentOnEach = [&](std::uint64_t more, const std::vector<std::uint64_t>& from) {
        return TestSupport::PumpUntil([&] {
            for (int b = 0; b < boards; ++b)
                if (Sent(b, cores[b]) < from[static_cast<std::size_t>(b)] + more)
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(sentOnEach(2, std::vector<std::uint64_t>(static_cast<std::size_t>(boards), 0)))
        << Log();

    // Each Update a new tune of each board's channel, the stream going on between them.
    for (int n = 0; n < updates; ++n) {
        // A packet counted after an Update's commit carries its tune.
        std::vector<std::uint64_t> updated(static_cast<std::size_t>(boards));
        for (int b = 0; b < boards; ++b) {
            const int row = Row(b, cores[b]);
            table->setCurrentCell(row, 0);
            table->clearSelection();
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select);
            Enter("DDCChanTuningFreqEditBx_2", std::to_string(tune(b, n)));
            Click("DDCUpdateChanButton");
            ASSERT_NEAR(ddc.Channel(row).DdcInfo().Frequency, tune(b, n), 1e-4) << n;
            updated[static_cast<std::size_t>(b)] = Sent(b, cores[b]);
        }
        ASSERT_TRUE(sentOnEach(1, updated)) << "after Update " << n << "\n" << Log();
    }
    // Every packet sent so far in the files.
    for (int b = 0; b < boards; ++b) {
        const std::uint64_t words = Sent(b, cores[b]) * D::DefaultPacketWords;
        auto& provider = *Engine().Provider(static_cast<unsigned>(b));
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; }))
            << "Module:" << b << " took " << provider.SampleWordCount << " of " << words;
    }
    Click("StreamStopBtn");
    ASSERT_TRUE(TestSupport::PumpUntil([&] {
        return Engine().State() == Corvane::AcquisitionState::Open;
    })) << Log();

    for (int b = 0; b < boards; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        const std::string stem = scratch / ("Data" + std::to_string(b));
        std::string problem;
        const auto packets = TestSupport::FilePackets(stem + ".bin", &problem);
        ASSERT_EQ(problem, "");
        ASSERT_GE(packets.size(), static_cast<std::size_t>(updates));
        std::size_t others = 0;
        for (const auto& packet : packets)
            others +=
                packet.size() - Corvane::OvraHeaderLayout::HeaderWords != D::DefaultPacketWords;
        ASSERT_EQ(others, 0u) << "of " << packets.size() << " packets";
        const std::string descriptor = TestSupport::FileText(stem + ".tvx");
        EXPECT_EQ(TestSupport::DescriptorMismatch(descriptor, stem + ".bin"), "") << descriptor;

        const GuiTest::DdcFile file = GuiTest::ReadDdcFile(stem + ".bin");
        ASSERT_EQ(file.packets.size(), packets.size());
        for (std::size_t k = 0; k < file.packets.size(); ++k) {
            ASSERT_EQ(file.packets[k].channel, static_cast<unsigned>(cores[b])) << "packet " << k;
            if (k > 0) {
                ASSERT_EQ(file.packets[k].first,
                          file.packets[k - 1].first + file.packets[k - 1].samples)
                    << "packet " << k;
            }
        }
        const double rate = Engine().BoardSampleRate(b);
        const auto word = [rate](double mhz) {
            return static_cast<std::int32_t>(Corvane::FrequencyWord(mhz / rate));
        };
        const GuiTest::Baseband last = GuiTest::ReadBaseband(file, file.packets.back(), Decimation);
        EXPECT_GT(last.amplitude, Gain / 2);
        EXPECT_NEAR(last.word, static_cast<double>(word(inputs[b]) - word(tune(b, updates - 1))),
                    200);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Boards, RepeatedRetunes, ::testing::Values(1, 2), [](const auto& info) {
    return std::string(info.param == 1 ? "OneBoard" : "TwoBoards");
});

} // namespace
