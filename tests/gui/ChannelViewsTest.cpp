// Every view of a DSP channel (its table row, the side panel, the FFT Plot page's row) shows what
// the channel's record holds, and an edit in one of them is the record's at once: no later save
// of the window's widgets puts an older view back over it.

#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftInfo.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QTabWidget>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Corvane::DspLayout;
using GuiTest::WindowDriver;
using D = DspLayout::Ddc;

class ChannelViews : public WindowDriver
{
protected:
    // `boards` as LUMO_SIM names them, one or two, ticked as `ticked` says; the window shown.
    void BoardsTicked(const std::string& boards, std::vector<bool> ticked = {true, true})
    {
        if (!boards.empty()) {
            const auto on = [&ticked](std::size_t b) { return ticked[b] ? "1" : "0"; };
            ManagerFile(std::string("DRC_Count=2\n[DRC_Targets]\nArraySize=2\nTarget0=0\n") +
                        "Target1=1\n[DRC_Targets_Enabled]\nArraySize=2\nTarget_Enabled0=" + on(0) +
                        "\nTarget_Enabled1=" + on(1) + "\n");
        }
        Make(boards);
        window->show();
    }
    // Start, once every board streams and the fields show what the start checked.
    void StartBoards()
    {
        Click("StreamStartBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Streaming; }));
        QCoreApplication::processEvents();
    }
    void StopBoards()
    {
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] { return Engine().State() == Corvane::AcquisitionState::Open; }));
    }
    // A field the user leaves with Enter.
    void Enter(const char* edit, const std::string& text)
    {
        Type(edit, text);
        QTest::keyClick(Get<QLineEdit>(edit), Qt::Key_Return);
    }
    // A click on a DDC row's first cell: the side panel shows that channel.
    void ClickDdcRow(int row)
    {
        auto* table = window->DdcChannelTable();
        table->setCurrentCell(row, 0);
    }
    int DdcRow(int board, int local) { return Engine().DdcChannels().IndexOnBoard(board, local); }
    Lumo::DdcChannelInfo& DdcRecord(int row)
    {
        return Engine().DdcChannels().Channel(row).DdcInfo();
    }
    std::string DdcCell(int row, int column)
    {
        const QTableWidgetItem* item = window->DdcChannelTable()->item(row, column);
        return item ? item->text().toStdString() : "<none>";
    }
    std::string FftCell(int row, int column)
    {
        const QTableWidgetItem* item = window->FftSetupChannelTable()->item(row, column);
        return item ? item->text().toStdString() : "<none>";
    }
    std::string Text(const char* edit) { return Get<QLineEdit>(edit)->text().toStdString(); }
    std::string Choice(const char* combo)
    {
        return Get<QComboBox>(combo)->currentText().toStdString();
    }
    QComboBox* PlotCombo(int column)
    {
        return qobject_cast<QComboBox*>(
            Get<QTableWidget>("FftPlotTableWidget")->cellWidget(0, column));
    }
    std::uint32_t TunerCommitted(int board, int local)
    {
        auto* dsp = devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
        return dsp->Committed(DspLayout::DdcFamily, static_cast<unsigned>(local), 0,
                              D::TunerFrequency);
    }
    std::uint32_t TunerWord(int board, float mhz)
    {
        return Corvane::FrequencyWord(mhz / Engine().DdcChannels().SampleRate(board));
    }
};

// A tuning typed into the side panel for DDC[b][2] of each board, the rows then changed: the row
// shows it at once, the panel shows it again for the row, and it is what Close and Open, and
// Start, keep and what the board's tuner takes. The source chosen there likewise, and a tuning
// typed into the Tune cell of the row the panel shows.
class TypedTuning : public ChannelViews, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TypedTuning, IsTheChannelsInEveryViewThroughOpenAndStart)
{
    BoardsTicked(GetParam());
    OpenBoards();
    ShowPage("DdcTab");
    const int boards = static_cast<int>(Engine().EnabledTargets().size());
    const std::vector<float> typed = {71.25f, 33.25f};
    const std::vector<std::string> texts = {"71.25", "33.25"};
    const std::vector<std::string> shown = {"71.250", "33.250"};
    const std::vector<std::string> cells = {"71.2500", "33.2500"};
    auto* table = window->DdcChannelTable();
    for (int b = 0; b < boards; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        // DDC[b][0..3] enabled, then DDC[b][2] given its tuning and source through the panel.
        ClickDdcRow(DdcRow(b, 0));
        table->clearSelection();
        for (int local = 0; local < 4; ++local)
            table->selectionModel()->select(table->model()->index(DdcRow(b, local), 0),
                                            QItemSelectionModel::Select);
        Click("DdcChannelEnableButton");
        const int row = DdcRow(b, 2);
        ClickDdcRow(row);
        Enter("DDCChanTuningFreqEditBx_2", texts[b]);
        Get<QComboBox>("DDCSourceSelectComboBox_2")->setCurrentIndex(1);
        EXPECT_EQ(DdcCell(row, 2), cells[b]);
        EXPECT_EQ(DdcCell(row, 1), "Adc[1]");
        ClickDdcRow(DdcRow(b, 3));
        EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), "70.000");
        // The other way round: the shown channel's Tune cell typed into, the panel follows.
        table->item(DdcRow(b, 3), 2)->setText("12.5");
        EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), "12.500");
        EXPECT_EQ(DdcRecord(DdcRow(b, 3)).Frequency, 12.5f);
        ClickDdcRow(row);
        EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), shown[b]);
        EXPECT_EQ(DdcCell(row, 2), cells[b]);
        EXPECT_EQ(DdcRecord(row).Frequency, typed[b]);
        EXPECT_EQ(DdcRecord(row).Source, 1);
    }
    CloseBoards();
    OpenBoards();
    StartBoards();
    for (int b = 0; b < boards; ++b) {
        SCOPED_TRACE("Module:" + std::to_string(b));
        const int row = DdcRow(b, 2);
        EXPECT_EQ(DdcRecord(row).Frequency, typed[b]);
        EXPECT_EQ(DdcRecord(row).Source, 1);
        EXPECT_EQ(DdcCell(row, 2), cells[b]);
        EXPECT_EQ(DdcCell(row, 1), "Adc[1]");
        EXPECT_EQ(TunerCommitted(b, 2), TunerWord(b, typed[b]));
        EXPECT_EQ(TunerCommitted(b, 3), TunerWord(b, 12.5f));
    }
    // The panel shows the row it showed before: the last one typed into.
    EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), shown[boards - 1]);
    ClickDdcRow(DdcRow(0, 2));
    EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), shown[0]);
    StopBoards();
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Boards, TypedTuning, ::testing::Values("", "sorva:2"),
                         [](const auto& info) {
                             return std::string(info.param).empty() ? "OneBoard" : "TwoBoards";
                         });

// A source chosen for FFT [1][0], on the FFT Setup page or on the FFT Plot page, is shown by
// both pages and by the channel's row, and stays the channel's through a DDC Update (which
// applies the FFT's DDC input again), Close and Open, and a restart of the window.
TEST_F(ChannelViews, TheFftPlotPagesRowIsTheSelectedChannels)
{
    struct Case
    {
        const char* name;
        bool onPlotPage;
        const char* source;
    };
    for (const Case& c : {Case{"setup page", false, "DDC[3]"}, Case{"plot page", true, "Test"}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        devices.reset();
        BoardsTicked("sorva:2");
        OpenBoards();
        auto& fft = Engine().FftChannels(); // until the window is made again
        ASSERT_EQ(fft.Count(), 2);
        ASSERT_EQ(fft.Channel(1).BoardIndex(), 1);
        const int firstSource = fft.Channel(0).Settings().Source;
        ShowPage("FftSetupTab");
        window->FftSetupChannelTable()->selectRow(1);
        auto* plot = Get<QTableWidget>("FftPlotTableWidget");
        ASSERT_EQ(plot->rowCount(), 1);
        EXPECT_EQ(plot->verticalHeaderItem(0)->text().toStdString(), "FFT [1][0]");
        QComboBox* chooser =
            c.onPlotPage ? PlotCombo(0) : Get<QComboBox>("FftSetupInputSourceCombo");
        ASSERT_NE(chooser, nullptr);
        const int source = chooser->findText(c.source);
        ASSERT_GE(source, 0);
        chooser->setCurrentIndex(source);
        const auto expectShown = [&](const std::string& when) {
            SCOPED_TRACE(when);
            auto& fft = Engine().FftChannels();
            EXPECT_EQ(fft.Channel(1).Settings().Source, source);
            EXPECT_EQ(fft.Channel(0).Settings().Source, firstSource);
            EXPECT_EQ(FftCell(1, 1), c.source);
            if (window->SelectedFftRow() == 1) {
                EXPECT_EQ(Choice("FftSetupInputSourceCombo"), c.source);
                ASSERT_NE(PlotCombo(0), nullptr);
                EXPECT_EQ(PlotCombo(0)->currentText().toStdString(), c.source);
            }
        };
        expectShown("chosen");

        ShowPage("DdcTab");
        ClickDdcRow(0);
        window->DdcChannelTable()->clearSelection();
        window->DdcChannelTable()->selectionModel()->select(
            window->DdcChannelTable()->model()->index(0, 0), QItemSelectionModel::Select);
        Click("DDCUpdateChanButton");
        expectShown("DDC Update");
        for (const char* page : {"DdcTab", "FftSetupTab", "FftTab"}) {
            ShowPage(page);
            SaveShot(std::string("channel-views-") + (c.onPlotPage ? "plot-" : "setup-") + page);
        }

        CloseBoards();
        OpenBoards();
        expectShown("Close and Open");
        CloseBoards();
        window.reset();
        devices.reset();
        BoardsTicked("sorva:2");
        OpenBoards();
        expectShown("restarted");
        EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
    }
}

// Values typed into the DDC side panel, the Setup page's frame-mode group and the FFT setup
// page, each left with Enter and no row changed, are kept by an Open that builds the pages
// again for another board.
TEST_F(ChannelViews, ValuesTypedBeforeAnOpenThatRebuildsThePagesAreKept)
{
    BoardsTicked("sorva:2", {true, false});
    OpenBoards();
    ASSERT_EQ(Engine().FftChannels().Count(), 1);
    Enter("DDCChanTuningFreqEditBx_2", "12.5");
    Enter("FrameModeSizeEdit", "3072");
    Enter("FftSetupFramePerSecondEdit", "4");
    CloseBoards();
    ClickTargetEnabled(1);
    OpenBoards();
    ASSERT_EQ(Engine().FftChannels().Count(), 2);
    EXPECT_EQ(DdcRecord(0).Frequency, 12.5f);
    EXPECT_EQ(DdcCell(0, 2), "12.5000");
    EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), "12.500");
    EXPECT_EQ(Engine().DdcChannels().BoardFrameMode(0).sz, 3072u);
    EXPECT_NE(Engine().DdcChannels().BoardFrameMode(1).sz, 3072u);
    EXPECT_EQ(Text("FrameModeSizeEdit"), "3072");
    EXPECT_EQ(Engine().FftChannels().Channel(0).Settings().Fps, 4.0f);
    EXPECT_EQ(FftCell(0, 6), "4.00");
    EXPECT_EQ(Text("FftSetupFramePerSecondEdit"), "4.000");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// Four unlike boards, their DDC table walked with the arrow keys (Ctrl+Home, Down through every
// row, Up back), then their FFT table likewise: after each key the side panel with the Setup
// page's frame-mode group and the Enable buttons show the current row's channel and its board's
// frame mode, and every row of both tables shows its own channel's record (each FFT row's trigger
// mode Continuous for the channel selected alone).
TEST_F(ChannelViews, ArrowKeysThroughFourUnlikeBoardsShowEachRowsChannel)
{
    constexpr int boards = 4;
    AllTargetsTicked(boards);
    {
        std::ofstream ini(scratch / "config/lumo/Settings.ini");
        for (int b = 0; b < boards; ++b) {
            for (unsigned c = 0; c < 8; ++c) {
                const std::string p = Lumo::DdcChannelName(b, c) + "-Channel.";
                const int group = b + static_cast<int>(c / 4); // one source and inversion each
                ini << p << "Enable=" << ((b + static_cast<int>(c)) % 3 == 0) << "\n"
                    << p << "Frequency=" << 10 * b + static_cast<int>(c) << ".25\n"
                    << p << "Source=" << group % 2 << "\n"
                    << p << "SpectrumInvert=" << (group % 3 == 0) << "\n"
                    << p << "FrameMode.mode=" << b % 2 << "\n"
                    << p << "FrameMode.sz=" << 1024 * (b + 1) << "\n"
                    << p << "FrameMode.delay=" << 7 * b << "\n";
            }
            ini << FftChannelName(b, 0) << "-FftChannel.Fps=" << b + 1 << ".5\n"
                << FftChannelName(b, 0) << "-FftChannel.Window=" << b << "\n";
        }
    }
    Make("sorva:4");
    window->show();
    OpenBoards();
    auto& ddc = Engine().DdcChannels();
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(ddc.Count(), 8 * boards);
    ASSERT_EQ(fft.Count(), boards);
    std::vector<int> boardOf(static_cast<std::size_t>(ddc.Count()), -1);
    for (int b = 0; b < boards; ++b)
        for (int local = 0; local < ddc.CountOnBoard(b); ++local)
            boardOf[static_cast<std::size_t>(DdcRow(b, local))] = b;
    const auto number = [](float value, int places) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(value));
        return std::string(text);
    };
    const auto onOff = [](bool on) { return std::string(on ? "On" : "Off"); };
    const std::vector<std::string> sources = {"Adc[0]", "Adc[1]"};
    const auto expectDdcViews = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const int row = window->DdcChannelTable()->currentRow();
        ASSERT_GE(row, 0);
        const auto& shown = DdcRecord(row);
        const int board = boardOf[static_cast<std::size_t>(row)];
        const Lumo::DdcFrameMode frame{static_cast<unsigned>(board % 2),
                                       1024u * static_cast<unsigned>(board + 1),
                                       7u * static_cast<unsigned>(board), false, 0};
        EXPECT_EQ(ddc.BoardFrameMode(board), frame);
        EXPECT_EQ(shown.Frequency, static_cast<float>(10 * board + row % 8) + 0.25f);
        EXPECT_EQ(Text("DDCChanTuningFreqEditBx_2"), number(shown.Frequency, 3));
        EXPECT_EQ(Choice("DDCSourceSelectComboBox_2"), sources.at(shown.Source));
        EXPECT_EQ(Get<QCheckBox>("DDCSpecInvCheckBox_2")->isChecked(), shown.SpectrumInvert);
        EXPECT_EQ(Text("DDCChanConfigFileEditBx_2"), shown.File);
        EXPECT_EQ(Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled(), !shown.Enable);
        EXPECT_EQ(Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled(), shown.Enable);
        auto* list = Get<QListWidget>("FrameModeListBox");
        EXPECT_EQ(list->currentRow(), static_cast<int>(frame.mode));
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front(), list->item(static_cast<int>(frame.mode)));
        EXPECT_EQ(Text("FrameModeSizeEdit"), std::to_string(frame.sz));
        EXPECT_EQ(Text("FrameModeDelayEdit"), std::to_string(frame.delay));
        for (int r = 0; r < ddc.Count(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const auto& own = DdcRecord(r);
            EXPECT_EQ(DdcCell(r, 0), onOff(own.Enable));
            EXPECT_EQ(DdcCell(r, 1), sources.at(own.Source));
            EXPECT_EQ(DdcCell(r, 2), number(own.Frequency, 4));
            EXPECT_EQ(DdcCell(r, 3), onOff(own.SpectrumInvert));
            EXPECT_EQ(DdcCell(r, 4), own.File);
        }
    };
    const std::vector<std::string> triggers = {"Disable", "Single", "Continuous"};
    const auto expectFftViews = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const int row = window->FftSetupChannelTable()->currentRow();
        ASSERT_EQ(window->SelectedFftRow(), row);
        const auto& shown = fft.Channel(row).Settings();
        EXPECT_EQ(shown.Fps, static_cast<float>(row + 1) + 0.5f);
        // The field keeps the rate typed, which the record holds.
        EXPECT_EQ(std::stof(Text("FftSetupFramePerSecondEdit")), shown.Fps);
        EXPECT_EQ(Get<QComboBox>("FftSetupWindowingCombo")->currentIndex(), shown.Window);
        EXPECT_EQ(Get<QComboBox>("FftSetupInputSourceCombo")->currentIndex(), shown.Source);
        EXPECT_EQ(Get<QComboBox>("FftSetupTriggerModeComboBox")->currentIndex(), shown.TriggerMode);
        EXPECT_EQ(
            Get<QTableWidget>("FftPlotTableWidget")->verticalHeaderItem(0)->text().toStdString(),
            fft.Channel(row).Name());
        ASSERT_NE(PlotCombo(1), nullptr);
        EXPECT_EQ(PlotCombo(1)->currentIndex(), shown.Window);
        for (int r = 0; r < fft.Count(); ++r) {
            SCOPED_TRACE("FFT row " + std::to_string(r));
            const auto& own = fft.Channel(r).Settings();
            EXPECT_EQ(own.TriggerMode, r == row ? 2 : 0);
            EXPECT_EQ(FftCell(r, 0), triggers.at(static_cast<std::size_t>(own.TriggerMode)));
            EXPECT_EQ(FftCell(r, 6), number(own.Fps, 2));
        }
    };
    struct Walk
    {
        const char* page;
        QTableWidget* table;
        std::function<void(const std::string&)> expect;
    };
    for (const Walk& walk : {Walk{"DdcTab", window->DdcChannelTable(), expectDdcViews},
                             Walk{"FftSetupTab", window->FftSetupChannelTable(), expectFftViews}}) {
        SCOPED_TRACE(walk.page);
        ShowPage(walk.page);
        QTest::keyClick(walk.table, Qt::Key_Home, Qt::ControlModifier);
        walk.expect("Ctrl+Home");
        const int rows = walk.table->rowCount();
        for (int i = 1; i < 2 * rows - 1; ++i) {
            QTest::keyClick(walk.table, i < rows ? Qt::Key_Down : Qt::Key_Up);
            ASSERT_EQ(walk.table->currentRow(), i < rows ? i : 2 * rows - 2 - i);
            walk.expect("key " + std::to_string(i));
            if (HasFailure())
                return;
        }
        SaveShot(std::string("arrow-keys-") + walk.page);
    }
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// Four unlike boards streaming (one without a DDC module, so other sources; one with two FFT
// cores), each FFT channel with values of its own, the FFT table walked with the arrow keys. At
// each row every view of the page shows the row's channel (the source choices its board's), each
// core runs in the mode of its row (Continuous for the row selected, Disable for the others), and
// the change wrote no board but those of the rows it left and took, and to those only the trigger
// modes it changed: nothing re-applied.
TEST_F(ChannelViews, AnFftRowChangeShowsItsChannelAndWritesOnlyTheTriggerModesItChanges)
{
    constexpr int boards = 4;
    AllTargetsTicked(boards);
    {
        // Per channel (board, core): a source among its board's (eleven names, three on the
        // board without DDC channels), a window, frames per second, FASD and output mode.
        struct Channel
        {
            int board;
            int core;
            int source;
        };
        std::ofstream ini(scratch / "config/lumo/Settings.ini");
        int i = 0;
        for (const Channel c : {Channel{0, 0, 3}, Channel{1, 0, 1}, Channel{2, 0, 9},
                                Channel{2, 1, 2}, Channel{3, 0, 10}}) {
            const std::string p = FftChannelName(c.board, c.core) + "-FftChannel.";
            ini << p << "Source=" << c.source << "\n"
                << p << "Window=" << i << "\n"
                << p << "Fps=" << i + 1 << ".5\n"
                << p << "Fasd=0." << i + 1 << "25\n"
                << p << "FasdEnable=" << i % 2 << "\n"
                << p << "OutputMode=" << i % 2 << "\n";
            ++i;
        }
    }
    Make("sorva,sorva+noddc,sorva+fft2,sorva");
    window->show();
    OpenBoards();
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 5);
    ShowPage("FftSetupTab");
    auto* table = window->FftSetupChannelTable();
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    // The start applies every channel's record to its cores.
    Click("StreamStartBtn");
    ASSERT_TRUE(TestSupport::PumpUntil(
        [&] { return Engine().State() == Corvane::AcquisitionState::Streaming; }));
    const auto dsp = [&](int board) {
        return devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(board));
    };
    // The spectral commits held back for some frame periods have come.
    const auto settled = [&] {
        return TestSupport::PumpUntil([&] {
            for (unsigned b = 0; b < boards; ++b)
                if (Engine().Provider(b)->SorvaModule().DspModuleSet().spectral.CommitsHeld())
                    return false;
            return true;
        });
    };
    const auto writes = [&] {
        std::vector<std::uint64_t> words;
        for (int b = 0; b < boards; ++b)
            words.push_back(dsp(b)->Writes(DspLayout::SpectralFamily));
        return words;
    };
    ASSERT_TRUE(settled());
    // What one channel's trigger mode costs its board: its mode written again.
    std::vector<std::uint64_t> before = writes();
    fft.Cached().TriggerMode = fft.Channel(0).Settings().TriggerMode;
    fft.ApplyTriggerMode(0);
    ASSERT_TRUE(settled());
    const std::uint64_t perMode = writes()[0] - before[0];
    ASSERT_GT(perMode, 0u);

    const auto number = [](float value, int places) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(value));
        return std::string(text);
    };
    const auto names = [](QComboBox* combo) {
        std::vector<std::string> texts;
        for (int i = 0; combo && i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdString());
        return texts;
    };
    const std::vector<std::string> outputs = {"Full Spectrum", "TL Spectrum"};
    const std::vector<std::string> triggers = {"Disable", "Single", "Continuous"};
    const int rows = table->rowCount();
    ASSERT_EQ(rows, fft.Count());
    std::vector<int> modes(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        modes[static_cast<std::size_t>(r)] = fft.Channel(r).Settings().TriggerMode;
    for (int i = 1; i < 2 * rows - 1; ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        before = writes();
        QTest::keyClick(table, i < rows ? Qt::Key_Down : Qt::Key_Up);
        const int row = i < rows ? i : 2 * rows - 2 - i;
        ASSERT_EQ(table->currentRow(), row);
        ASSERT_EQ(window->SelectedFftRow(), row);
        ASSERT_TRUE(settled());
        const auto after = writes();
        auto& channel = fft.Channel(row);
        const auto& shown = channel.Settings();
        const auto sources = Engine().FftSourceNames(channel.BoardIndex());
        auto* sourceCombo = Get<QComboBox>("FftSetupInputSourceCombo");
        EXPECT_EQ(names(sourceCombo), sources);
        EXPECT_EQ(sourceCombo->currentIndex(), shown.Source);
        EXPECT_EQ(names(PlotCombo(0)), sources);
        ASSERT_NE(PlotCombo(0), nullptr);
        EXPECT_EQ(PlotCombo(0)->currentIndex(), shown.Source);
        ASSERT_NE(PlotCombo(1), nullptr);
        EXPECT_EQ(PlotCombo(1)->currentIndex(), shown.Window);
        EXPECT_EQ(
            Get<QTableWidget>("FftPlotTableWidget")->verticalHeaderItem(0)->text().toStdString(),
            channel.Name());
        EXPECT_EQ(Get<QComboBox>("FftSetupWindowingCombo")->currentIndex(), shown.Window);
        EXPECT_EQ(Choice("FftSetupTriggerModeComboBox"), "Continuous");
        EXPECT_EQ(Choice("FftSetupOutputSpectrumComboBox"), outputs.at(shown.OutputMode));
        EXPECT_EQ(Get<QCheckBox>("FftSetupFastAttackCheckBox")->isChecked(), shown.FasdEnable);
        EXPECT_EQ(Text("FftSetupFastAttackEdit"), number(shown.Fasd, 4));
        // The field keeps the rate typed, which the record holds.
        EXPECT_EQ(std::stof(Text("FftSetupFramePerSecondEdit")), shown.Fps);
        EXPECT_EQ(Text("FftSetupPeakMonitorFileEdit"), shown.ThresholdFile);
        // Each board's writes: a mode for each of its channels whose mode changed.
        std::vector<std::uint64_t> expected(boards, 0);
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE("FFT row " + std::to_string(r));
            auto& own = fft.Channel(r);
            const int mode = r == row ? 2 : 0;
            EXPECT_EQ(own.Settings().TriggerMode, mode);
            EXPECT_EQ(FftCell(r, 0), triggers.at(static_cast<std::size_t>(mode)));
            EXPECT_EQ(FftCell(r, 1), Engine()
                                         .FftSourceNames(own.BoardIndex())
                                         .at(static_cast<std::size_t>(own.Settings().Source)));
            // The rate its core runs, with all its digits where it gave way.
            EXPECT_EQ(std::stof(FftCell(r, 6)), own.FpsInUse());
            EXPECT_EQ(dsp(own.BoardIndex())
                          ->Committed(DspLayout::SpectralFamily,
                                      static_cast<unsigned>(own.CoreIndex()), 0,
                                      DspLayout::Spectral::TriggerMode),
                      static_cast<std::uint32_t>(mode));
            if (modes[static_cast<std::size_t>(r)] != mode)
                expected[static_cast<std::size_t>(own.BoardIndex())] += perMode;
            modes[static_cast<std::size_t>(r)] = mode;
        }
        for (int b = 0; b < boards; ++b)
            EXPECT_EQ(after[static_cast<std::size_t>(b)] - before[static_cast<std::size_t>(b)],
                      expected[static_cast<std::size_t>(b)])
                << "board " << b;
        if (HasFailure())
            break;
    }
    SaveShot("fft-rows-unlike-boards");
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

// A filter of another decimation taken by a DDC channel while an FFT channel it does not feed is
// selected: selecting the FFT channel it feeds feeds that one the new decimation.
TEST_F(ChannelViews, AnFftRowSelectedTakesWhatItsDdcChannelFeedsItSince)
{
    const std::string by4 = scratch / "by4.ini";
    std::ofstream(by4) << "DecimationFactor=4\n";
    AllTargetsTicked(1);
    std::ofstream(scratch / "config/lumo/Settings.ini")
        << FftChannelName(0, 0) << "-FftChannel.Source=0\n"
        << FftChannelName(0, 1) << "-FftChannel.Source=1\n";
    Make("sorva+fft2");
    window->show();
    OpenBoards();
    auto& fft = Engine().FftChannels();
    ASSERT_EQ(fft.Count(), 2);
    ASSERT_EQ(fft.Channel(1).Settings().Source, 1);
    const int was = fft.Channel(1).SourceDecimation();
    ASSERT_NE(was, FftChannelMath::SourceDecimation(4.0f));
    ShowPage("FftSetupTab");
    window->FftSetupChannelTable()->selectRow(0);
    ShowPage("DdcTab");
    ClickDdcRow(1);
    window->DdcChannelTable()->selectRow(1);
    Type("DDCChanConfigFileEditBx_2", by4);
    Click("DDCUpdateChanButton");
    ASSERT_EQ(DdcRecord(1).File, by4);
    ShowPage("FftSetupTab");
    window->FftSetupChannelTable()->selectRow(1);
    ASSERT_EQ(window->SelectedFftRow(), 1);
    EXPECT_EQ(fft.Channel(1).SourceDecimation(), FftChannelMath::SourceDecimation(4.0f));
    EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

} // namespace
