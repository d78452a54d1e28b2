// Seeded random sequences of user steps over the DSP, Setup and FFT pages, with one, two and four
// simulated boards, alike and unlike. After every step each view of every channel shows what the
// channel's record holds, and each record holds what the steps gave it (through rebuilds, closes
// and restarts of the window); after a Start every core runs what its record holds. A failure
// names the seed, the boards and every step taken. While a run streams, after each step every
// channel sends exactly when its Ch En cell reads On and its core runs the tune, source and
// inversion its cells show; a run whose boards all send DDC channels logs all it sends, and its
// files, read back after its Stop, hold only the packets of the channels it started with, each
// channel's packet that ended a step carrying the tune, input and inversion its cells showed. Every
// file is described by its descriptor.
//
// The fixed seeds run in CI; LUMO_USER_SEQUENCE_SEEDS runs more by hand (see tests/README.md).
#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftInfo.h"
#include "dsp/FftWindowTables.h"
#include "dsp/FilterConfig.h"
#include "engine/AppConstants.h"
#include "gui/QTableWidgetEx.h"
#include "sim/board/BoardData.h"
#include "sim/board/DspFirmwareModel.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/gui/DdcFile.h"
#include "tests/gui/WindowDriver.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Corvane::AcquisitionState;
using Corvane::DspLayout;
using D = DspLayout::Ddc;
using S = DspLayout::Spectral;

// A channel by its board and core: list indexes change as boards are ticked and unticked.
using Key = std::pair<int, int>;

// The simulated boards of a sequence, chosen by its seed.
const std::vector<std::string> BoardSets = {
    "sorva",
    "sorva:2",
    "sorva+noddc,sorva+fft2",
    "sorva:4",
    "sorva+fft2,sorva+noddc,sorva+pll0,sorva",
};
// RunSequence counts from 0 to this number inclusive. Turn 0 takes no random step and only checks
// the state after the first Open, so a full sequence is that Open and then 40 picked steps.
constexpr int StepsPerSequence = 40;
// At 1800 MHz this leaves a band of 1800 / 16384 = 0.1099 MHz, and the slower file, with twice the
// decimation, one of 0.0549 MHz. WhatDataCarry trusts a tone within 0.4 of the band, so 0.022 MHz
// on either side of the tune in the narrower case. Each offset in the tone table has to stay
// inside that, and the largest is 0.014.
constexpr int SlowDecimation = 16384;
// The tunes the steps give, each with a tone of ADC input 0 above it and one of input 1 below it
// by an offset of its own, so that a channel's data tell the tune and input it runs with.
const std::vector<std::pair<double, double>> TunedTones = {
    {70.0, 0.004}, {71.5, 0.006}, {33.25, 0.008}, {44.0625, 0.010}, {71.25, 0.012}, {12.5, 0.014}};
// CheckRunFile takes a level below 0.05 as a missing tone and one above 0.01 as a break of
// silence. A change here has to keep the received level well clear of both limits.
constexpr double TonesLevel = 0.15;
// Two seeds of each board set, among them sequences that change a frame mode or a filter
// between an Open and a Start (140, 148, 154, 117) and that choose a source or window for an FFT
// channel other than a board's first (1, 6, 103, 117, 129).
const std::vector<unsigned> CiSeeds = {1, 2, 5, 6, 103, 117, 129, 140, 148, 154};

// Default stream formatting keeps six significant digits. Steps type this text into the window and
// keep the float itself as the expected value, so a number chosen for a step must survive the
// round trip: 70.016f prints as "70.016", which parses back to the same float. A value that needs
// more digits would show up as drift.
std::string Text(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Builds labels such as DDC[0][3], the board first and then the core. They name a channel by its
// Key and not by its table row, so that lines of a report stay comparable after boards were ticked
// or unticked.
std::string Name(const char* kind, const Key& key)
{
    return std::string(kind) + "[" + std::to_string(key.first) + "][" + std::to_string(key.second) +
           "]";
}

// A number a view shows in `places` decimals stands for `value`.
bool ShowsNumber(const std::string& shown, double value, int places)
{
    // strtod leaves `end` at the start of the text when it finds no number, so an empty cell or
    // "<no cell>" fails here and is not read as 0. Text after the number is ignored.
    char* end = nullptr;
    const double number = std::strtod(shown.c_str(), &end);
    if (end == shown.c_str())
        return false;
    // Half a unit of the last shown decimal allows for the view's rounding, and the relative part
    // for the record being a float. For 70 shown in four decimals the limit is 0.00005 + 0.00007 =
    // 0.00012, so 70.0001 passes and 70.0002 does not.
    return std::abs(number - value) <= 0.5 * std::pow(10.0, -places) + 1e-6 * std::abs(value);
}

// Puts all five fields into one text, so that a single Held compares a whole frame mode and a
// drift line shows the fields that agree beside the one that does not.
std::string FrameText(const Lumo::DdcFrameMode& f)
{
    return "mode " + std::to_string(f.mode) + " size " + std::to_string(f.sz) + " delay " +
           std::to_string(f.delay) + " schedule " + std::to_string(f.en) + " scheduler " +
           std::to_string(f.sched);
}

// What the user's steps gave each channel: the record every view must show.
struct Expected
{
    std::map<Key, Lumo::DdcChannelInfo> ddc; // its FrameMode is its board's, below
    // Keyed by board alone: CheckRecords holds the FrameMode in each DDC record of a board against
    // this one entry, so a step made through one channel is expected in the records of all the
    // board's channels.
    std::map<int, Lumo::DdcFrameMode> frame;
    std::map<Key, FftInfo> fft;
    std::map<Key, float> tone;
};

// A shared field of a channelizer group set through one channel: the group's other channels
// may take it as well.
struct GroupValue
{
    // The other channel of the group, which the step did not touch directly. The channel the step
    // was made through is written into the expected records at once.
    Key key;
    // Asked of the channel's actual record at the next CheckRecords. If it is false the
    // expectation stays as it was, so the record may hold either the old value or the new one, and
    // anything else is drift.
    std::function<bool(const Lumo::DdcChannelInfo&)> holds;
    // Writes the shared value into the expected record once `holds` was true. From then on the
    // channel must keep it like any value a step gave it.
    std::function<void(Lumo::DdcChannelInfo&)> take;
};

// The fixture carries a whole sequence. RunSequence writes the settings, makes the window and
// picks steps; each step predicts its effect in `expected` and acts on the widgets; the checks
// then compare records, views, cores and files and add a line to `drift` for each difference. The
// first turn that leaves drift ends the sequence. Steps and findings accumulate in the members, so
// one object runs one sequence.
class UserSequences : public GuiTest::WindowDriver
{
protected:
    // A step is asked whether it is possible just before each pick, so `possible` must depend on
    // the present state only and draw no random numbers. `take` both updates `expected` and works
    // the widgets, and may rely on what `possible` established, such as a shown row or a table
    // with rows.
    struct Step
    {
        const char* name;
        std::function<bool()> possible;
        std::function<std::string()> take; // takes the step; says what it did
        int weight = 1;                    // how often it is picked among the possible
    };

    // Every choice of a sequence is drawn from here through Pick, so a seed replays the same steps
    // only while the draws stay the same. Adding, removing or reordering a step, a weight or a
    // Pick call changes what existing seeds do, the CI seeds chosen for particular cases included.
    // uniform_int_distribution may also give other numbers with another standard library.
    std::mt19937 random;
    std::string boards;
    std::string firstTicked;
    // One sentence per step, with the first Open at index 0, so the index in the report is the
    // step's number.
    std::vector<std::string> taken;
    // The differences found so far. Checks add to it and go on, so one report shows all that
    // disagrees after a step; RunSequence stops as soon as it is not empty.
    std::vector<std::string> drift;
    // Outlives the window: Restart and Close leave it alone, and that is how the test finds a
    // record that was lost or changed by a rebuild.
    Expected expected;
    // Filled by steps and settled by the next CheckRecords, which empties it, so a possible group
    // change is considered for one step only.
    std::vector<GroupValue> groupValues;
    std::vector<int> fftRowsShown; // the FFT table's current rows during a step
    // After Enable or Disable the DDC page's two buttons show the state just set, until a row
    // of the DDC table is made current.
    std::optional<bool> enableButtonsShow;
    // Every channel decimates slowly, so that a run's files stay small while it logs all it
    // sends: a packet of 4096 samples every 37 or 75 ms. Each channel starts with `slow`.
    std::string slow;
    // Decimates by twice as much as `slow`. Swapping one file for the other is therefore a change
    // of decimation, which a running channel refuses, and two channels of a board that name
    // different ones keep that board from starting.
    std::string slower;
    std::string threshold40 = std::string(LUMO_SOURCE_DIR) + "/Config/tlsRAM_40db.ini";
    std::string thresholdCopy;
    std::string schedule = std::string(LUMO_SOURCE_DIR) + "/Config/ddc_freq_schedule.ini";
    std::vector<Step> steps;
    // The run under way: its boards and its channels shown On at its start.
    std::vector<unsigned> runBoards;
    // Decides two things until the next Start: which Ch En switches a streaming board refuses, and
    // which channels the run's file may hold.
    std::set<Key> onAtStart;
    // Each channel's decimation as the run started.
    std::map<Key, float> decimationAtStart;

    // ---- the window -------------------------------------------------------------------------

    void MakeWindow()
    {
        Make(boards);
        // The count of boards is not needed here: Find returns null past the last simulated board,
        // and that ends the loop.
        for (std::size_t b = 0; auto* dsp = devices->Find<Sim::DspFirmwareModel>(b); ++b)
            for (const unsigned input : {0u, 1u}) {
                std::vector<Sim::DspFirmwareModel::Tone> tones;
                // The table is in MHz and the signal in Hz. For the tune 70.0 input 0 gets a tone
                // at 70,004,000 Hz and input 1 one at 69,996,000 Hz, so the sign of the offset
                // tells the inputs apart and its size tells the tunes apart.
                for (const auto& [at, offset] : TunedTones)
                    tones.push_back({(input == 0 ? at + offset : at - offset) * 1e6, TonesLevel});
                dsp->SetSignal(input, tones);
            }
        window->show();
        ActivateWindow();
        // The window is the context object of both connections, so they end with it, and a window
        // made by Restart has to be connected afresh here. A row of -1 means that no cell is
        // current and changes no trigger mode, so it is not noted.
        QObject::connect(window->FftSetupChannelTable(), &QTableWidget::currentCellChanged,
                         window.get(), [this](int row, int, int, int) {
                             if (row >= 0)
                                 fftRowsShown.push_back(row);
                         });
        QObject::connect(window->DdcChannelTable(), &QTableWidget::currentCellChanged, window.get(),
                         [this] { enableButtonsShow.reset(); });
        // A new window has had no Enable or Disable clicked, so its buttons are expected to follow
        // the shown channel even if the window before it was left in the other state.
        enableButtonsShow.reset();
        LogEachRun();
    }
    // Counts from the text of the board set, before any window exists: "sorva:2" gives 2,
    // "sorva+noddc,sorva+fft2" gives 1 + 1 = 2. A kind without a colon is one board, whatever
    // options follow its plus signs.
    int BoardCount()
    {
        int count = 0;
        std::stringstream list(boards);
        for (std::string kind; std::getline(list, kind, ',');) {
            const auto colon = kind.find(':');
            count += colon == std::string::npos ? 1 : std::stoi(kind.substr(colon + 1));
        }
        return count;
    }
    // Gives 0 to count - 1. The distribution's bounds are inclusive and must not be reversed, so
    // `count` must be at least 1; that is why steps that pick a row or list entry are possible
    // only when there is one.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    // Returns a reference into `list`. Callers pass a braced list that lives until the end of the
    // statement, so they have to copy the result there and must not bind a reference to it. The
    // list must not be empty.
    template <class T> const T& PickOf(const std::vector<T>& list)
    {
        return list[static_cast<std::size_t>(Pick(static_cast<int>(list.size())))];
    }
    AcquisitionState State() { return Engine().State(); }
    bool Configured()
    {
        return Engine().DdcChannels().Count() + Engine().FftChannels().Count() > 0;
    }
    bool OpenOrStreaming()
    {
        return State() == AcquisitionState::Open || State() == AcquisitionState::Streaming;
    }
    // Pumping the event loop once lets the page switch take effect before the step clicks or
    // types. Mouse events need the page's widgets shown and laid out, as the click positions come
    // from their geometry.
    void ShowPage(const char* page)
    {
        Get<QTabWidget>("Tabs")->setCurrentWidget(Get<QWidget>(page));
        TestSupport::PumpFor(std::chrono::milliseconds(0));
    }
    // A click on a cell as the user makes it, with Ctrl to add its row to the selection.
    void ClickCell(QTableWidget* table, int row, int column, Qt::KeyboardModifiers keys = {})
    {
        // visualRect gives a position in the viewport's coordinates. Without the scroll, a row out
        // of sight would give a point outside the viewport and the click would miss its cell.
        const QModelIndex index = table->model()->index(row, column);
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, keys,
                          table->visualRect(index).center());
    }
    void ClickItem(QListWidget* list, int row)
    {
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // A choice in a combo's list, as its popup makes it.
    void Choose(QComboBox* combo, int index)
    {
        // setCurrentIndex alone does not send activated or textActivated, which Qt reserves for a
        // choice by the user, so they are sent by hand. They go out even if the index was current
        // already, as when a user picks the same entry again.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
    }
    // Row 0 of the plot table holds the source combo in column 0 and the window combo in column 1.
    // The result is null when the cell has no widget or another kind of widget, and callers test
    // for that.
    QComboBox* PlotCombo(int column)
    {
        return qobject_cast<QComboBox*>(
            Get<QTableWidget>("FftPlotTableWidget")->cellWidget(0, column));
    }

    // ---- channels ---------------------------------------------------------------------------

    Key DdcKey(int i)
    {
        auto& w = Engine().DdcChannels().Wrapper(i);
        return {w.BoardIndex(), static_cast<int>(w.CoreIndex())};
    }
    Key FftKey(int i)
    {
        auto& c = Engine().FftChannels().Channel(i);
        return {c.BoardIndex(), c.CoreIndex()};
    }
    Key ToneKey(int i)
    {
        auto* g = Engine().ToneGenerators().Generator(i);
        return {g->BoardIndex(), g->CoreIndex()};
    }
    // Table rows and channel indexes run alike, so the current row is the index of the channel the
    // side panel shows. The answer is -1 when no row is current or the row has no channel behind
    // it.
    int ShownDdc()
    {
        const int row = window->DdcChannelTable()->currentRow();
        return row >= 0 && row < Engine().DdcChannels().Count() ? row : -1;
    }
    int ShownFft()
    {
        const int row = window->FftSetupChannelTable()->currentRow();
        return row >= 0 && row < Engine().FftChannels().Count() ? row : -1;
    }
    // The rows with a cell selected, in any column: those the page's buttons apply to.
    std::vector<int> Selected(QTableWidget* table)
    {
        // Each selected row is entered once, in rising order, since the inner loop stops at its
        // first selected cell. Steps that act on a selection call this before their click, while
        // the selection is the one the button will see.
        std::vector<int> rows;
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (table->selectionModel()->isSelected(table->model()->index(row, column))) {
                    rows.push_back(row);
                    break;
                }
        return rows;
    }
    // The DDC channels of one channelizer group.
    std::vector<int> Group(int i)
    {
        // Channels share a group when both board and channelizer index agree; the index alone
        // repeats from board to board. The result includes channel `i` itself.
        auto& ddc = Engine().DdcChannels();
        std::vector<int> rows;
        for (int j = 0; j < ddc.Count(); ++j)
            if (ddc.Wrapper(j).BoardIndex() == ddc.Wrapper(i).BoardIndex() &&
                ddc.Wrapper(j).ChannelizerIndex() == ddc.Wrapper(i).ChannelizerIndex())
                rows.push_back(j);
        return rows;
    }
    // A record of channel `i` switched on or off (`enable`), or naming `file`, that would change
    // the shape of the run its board streams: the channel refuses it and keeps its record.
    bool Refused(int i, bool enable, const std::string& file)
    {
        // Must be asked before the step changes `expected` or touches the window, since it
        // compares the new values with the expected record as it stands. It rests on onAtStart and
        // decimationAtStart, which Start fills for the run under way.
        const Key k = DdcKey(i);
        if (!Engine().Provider(static_cast<unsigned>(k.first))->ShapeFixed())
            return false;
        // While the shape is fixed a channel cannot change from the state it started in: one that
        // started On refuses Off and one that started Off refuses On. Asking again for the state
        // it has is no change and passes.
        if (enable != (onAtStart.count(k) != 0))
            return true;
        // The file already named changes nothing, so it passes without being read again.
        if (file == expected.ddc[k].File)
            return false;
        // Another file passes only if it can be read and gives the decimation the run started
        // with. Going from slow.ini at 16384 to slower.ini at 32768 is therefore refused while a
        // run holds the shape.
        FilterConfig filter;
        filter.Load(file);
        return !filter.Found() || filter.DecimationFactor != decimationAtStart.at(k);
    }
    // A shared field set through channel `i`: its own record takes it, its group's may.
    void SetShared(int i, const std::function<bool(const Lumo::DdcChannelInfo&)>& holds,
                   const std::function<void(Lumo::DdcChannelInfo&)>& take)
    {
        // The channel the value was set through must take it. The others of its group are only put
        // on the list, to be settled against their real records by CheckRecords.
        take(expected.ddc[DdcKey(i)]);
        for (const int j : Group(i))
            if (j != i)
                groupValues.push_back({DdcKey(j), holds, take});
    }
    // The side panel's source and inversion are its channelizer group's: the group's other
    // channels may take both.
    void ShareFromPanel(int s)
    {
        // A copy, taken after the caller has put the new value into the expected record, so the
        // calls have to come in that order. The lambdas keep the copy and do not see later changes
        // of `expected`. Both fields must match together: a channel that took one without the
        // other is reported.
        const auto own = expected.ddc[DdcKey(s)];
        for (const int j : Group(s))
            if (j != s)
                groupValues.push_back({DdcKey(j),
                                       [own](const Lumo::DdcChannelInfo& r) {
                                           return r.Source == own.Source &&
                                                  r.SpectrumInvert == own.SpectrumInvert;
                                       },
                                       [own](Lumo::DdcChannelInfo& r) {
                                           r.Source = own.Source;
                                           r.SpectrumInvert = own.SpectrumInvert;
                                       }});
    }
    // The records of channels seen for the first time are what the steps expect of them.
    void LearnNewChannels()
    {
        auto& engine = Engine();
        auto& ddc = engine.DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            // emplace does nothing for a channel already known, which keeps the steps'
            // expectations through an untick, a Close or a Restart. Only a first sighting adopts
            // the record as it is, and the board's frame mode with it; later channels of that
            // board leave the frame entry alone.
            if (expected.ddc.emplace(DdcKey(i), ddc.Wrapper(i).DdcInfo()).second)
                expected.frame.emplace(DdcKey(i).first, ddc.Wrapper(i).DdcInfo().FrameMode);
        }
        auto& fft = engine.FftChannels();
        for (int i = 0; i < fft.Count(); ++i)
            expected.fft.emplace(FftKey(i), fft.Channel(i).Settings());
        auto& tones = engine.ToneGenerators();
        for (int i = 0; i < tones.Count(); ++i)
            expected.tone.emplace(ToneKey(i), tones.Generator(i)->Settings().freq1);
    }
    // A row made current on the FFT page runs Continuous, the other channels Disabled.
    void FollowFftSelection()
    {
        auto& fft = Engine().FftChannels();
        if (fftRowsShown.empty() || fft.Count() == 0)
            return;
        // Several rows may have become current during one step, as when tables are rebuilt. Only
        // the last one counts, since each row made current takes Continuous over from the one
        // before.
        const int shown = fftRowsShown.back();
        fftRowsShown.clear();
        // 2 is Continuous and 0 Disable, the order CheckViews lists them in. This runs after the
        // step has set its expectations and so overrides a trigger mode the same step gave. It
        // also needs LearnNewChannels first, or it would create an empty entry for an unknown
        // channel that emplace then leaves in place.
        for (int i = 0; i < fft.Count(); ++i)
            expected.fft[FftKey(i)].TriggerMode = i == shown ? 2 : 0;
    }

    // ---- checks -----------------------------------------------------------------------------

    void Drift(const std::string& what, const std::string& view, const std::string& record)
    {
        drift.push_back(what + ": shows " + view + ", holds " + record);
    }
    // Both sides are compared as streamed text, so a bool and an int, or a signed and an unsigned
    // count, agree when they print alike. Fractions compare in six significant digits.
    template <class A, class B> void Compare(const std::string& what, const A& shown, const B& held)
    {
        std::ostringstream a, b;
        a << shown;
        b << held;
        if (a.str() != b.str())
            Drift(what, a.str(), b.str());
    }
    // A record against what the steps gave it.
    template <class A, class B> void Held(const std::string& what, const A& held, const B& given)
    {
        std::ostringstream a, b;
        a << held;
        b << given;
        if (a.str() != b.str())
            drift.push_back(what + ": holds " + a.str() + ", the steps gave " + b.str());
    }
    // A core's committed word against the record it runs.
    template <class A, class B> void Took(const std::string& what, const A& took, const B& held)
    {
        std::ostringstream a, b;
        a << took;
        b << held;
        if (a.str() != b.str())
            drift.push_back(what + ": took " + a.str() + ", the record holds " + b.str());
    }
    void CompareNumber(const std::string& what, const std::string& shown, double held, int places)
    {
        if (!ShowsNumber(shown, held, places))
            Drift(what, "\"" + shown + "\"", Text(held));
    }
    // A missing cell gives a text that matches no record and parses as no number, so it appears as
    // drift and not as a null dereference.
    std::string CellText(QTableWidget* table, int row, int column)
    {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text().toStdString() : std::string("<no cell>");
    }
    static std::string OnOff(bool on) { return on ? "On" : "Off"; }
    // An index outside the list becomes text such as "#7". It cannot match a proper name, and the
    // drift line still shows the number the record holds.
    template <class T> static std::string Entry(const std::vector<std::string>& list, T index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < list.size()
                   ? list[static_cast<std::size_t>(index)]
                   : "#" + std::to_string(index);
    }

    // Each record against what the steps gave it.
    void CheckRecords()
    {
        auto& engine = Engine();
        auto& ddc = engine.DdcChannels();
        // Open group values are settled before any record is compared: where the other channel's
        // record did take the shared value, its expectation moves to it, otherwise it stays.
        // Values settle in the order the step listed them. A channel that is not in the list at
        // present is passed over.
        for (const auto& group : groupValues)
            for (int i = 0; i < ddc.Count(); ++i)
                if (DdcKey(i) == group.key && group.holds(ddc.Wrapper(i).DdcInfo()))
                    group.take(expected.ddc[group.key]);
        // Clearing here ends the allowance. A group channel that takes the value only during a
        // later step is reported.
        groupValues.clear();
        for (int i = 0; i < ddc.Count(); ++i) {
            auto& channel = ddc.Wrapper(i);
            const auto& r = channel.DdcInfo();
            // The operator inserts an empty record for a key it does not know, which would then be
            // compared with a real one. RunSequence therefore calls LearnNewChannels before this
            // check.
            auto& e = expected.ddc[DdcKey(i)];
            const std::string n = Name("record DDC", DdcKey(i));
            // A tune outside its board's band runs as the tune its word gives; the record keeps
            // the tune typed.
            Held(n + " Enable", r.Enable, e.Enable);
            Held(n + " Source", r.Source, e.Source);
            Held(n + " Frequency", r.Frequency, e.Frequency);
            Held(n + " SpectrumInvert", r.SpectrumInvert, e.SpectrumInvert);
            Held(n + " File", r.File, e.File);
            Held(n + " frame", FrameText(r.FrameMode), FrameText(expected.frame[DdcKey(i).first]));
        }
        auto& fft = engine.FftChannels();
        for (int i = 0; i < fft.Count(); ++i) {
            auto& channel = fft.Channel(i);
            const auto& r = channel.Settings();
            auto& e = expected.fft[FftKey(i)];
            const std::string n = Name("record FFT ", FftKey(i));
            // A rate its core does not make of its input runs as the rate nearest it; the record
            // keeps the rate typed.
            Held(n + " Source", r.Source, e.Source);
            Held(n + " Window", r.Window, e.Window);
            Held(n + " FasdEnable", r.FasdEnable, e.FasdEnable);
            Held(n + " Fasd", r.Fasd, e.Fasd);
            Held(n + " OutputMode", r.OutputMode, e.OutputMode);
            Held(n + " Fps", r.Fps, e.Fps);
            Held(n + " ThresholdFile", r.ThresholdFile, e.ThresholdFile);
            Held(n + " TriggerMode", r.TriggerMode, e.TriggerMode);
        }
        auto& tones = engine.ToneGenerators();
        for (int i = 0; i < tones.Count(); ++i)
            Held(Name("record Tone", ToneKey(i)) + " freq1", tones.Generator(i)->Settings().freq1,
                 expected.tone[ToneKey(i)]);
    }

    // Each view against the record it shows.
    void CheckViews()
    {
        // Reads widgets and records only and uses nothing of `expected`. Together with
        // CheckRecords it separates a record that is wrong from a view that was not refreshed.
        auto& engine = Engine();
        auto& ddc = engine.DdcChannels();
        const auto sources = AppConstants::AdcSourceNames();
        auto* ddcTable = window->DdcChannelTable();
        // A wrong row count is reported here, and the loop below stops at the smaller of both
        // counts, so the rows that do exist are still compared.
        Compare("DDC table rows", ddcTable->rowCount(), ddc.Count());
        for (int i = 0; i < ddc.Count() && i < ddcTable->rowCount(); ++i) {
            const auto& r = ddc.Wrapper(i).DdcInfo();
            const std::string n = Name("DDC table row DDC", DdcKey(i));
            Compare(n + " Ch En", CellText(ddcTable, i, 0), OnOff(r.Enable));
            Compare(n + " Source", CellText(ddcTable, i, 1), Entry(sources, r.Source));
            // The table shows the tune in four decimals and the side panel in three, hence the
            // different last arguments of the two checks.
            CompareNumber(n + " Tune", CellText(ddcTable, i, 2), r.Frequency, 4);
            Compare(n + " Spect Inv", CellText(ddcTable, i, 3), OnOff(r.SpectrumInvert));
            Compare(n + " File", CellText(ddcTable, i, 4), r.File);
        }
        if (const int s = ShownDdc(); s >= 0) {
            const auto& r = ddc.Wrapper(s).DdcInfo();
            const std::string n = Name("DDC side panel of DDC", DdcKey(s));
            Compare(n + " Source",
                    Get<QComboBox>("DDCSourceSelectComboBox_2")->currentText().toStdString(),
                    Entry(sources, r.Source));
            CompareNumber(n + " Tuning Freq",
                          Get<QLineEdit>("DDCChanTuningFreqEditBx_2")->text().toStdString(),
                          r.Frequency, 3);
            Compare(n + " Spectrum Invert", Get<QCheckBox>("DDCSpecInvCheckBox_2")->isChecked(),
                    r.SpectrumInvert);
            Compare(n + " File", Get<QLineEdit>("DDCChanConfigFileEditBx_2")->text().toStdString(),
                    r.File);
            // After an Enable or Disable the buttons follow the state just set, whatever channel
            // the panel shows; otherwise they follow the shown channel's record. The button for
            // the present state is greyed: with the state Off, Enable can be clicked and Disable
            // cannot.
            const bool enabled = enableButtonsShow.value_or(r.Enable);
            const std::string shows =
                enableButtonsShow ? " (the state just set)" : " (the shown channel's)";
            Compare(n + " Enable button enabled" + shows,
                    Get<QAbstractButton>("DdcChannelEnableButton")->isEnabled(), !enabled);
            Compare(n + " Disable button enabled" + shows,
                    Get<QAbstractButton>("DdcChannelDisableButton")->isEnabled(), enabled);
            const auto& f = r.FrameMode;
            // The frame mode group has no board selector of its own. It shows the board of the
            // current DDC row, so it is compared through that channel's record.
            const std::string g = Name("Setup page frame mode of DDC", DdcKey(s));
            Compare(g + " mode", Get<QListWidget>("FrameModeListBox")->currentRow(), f.mode);
            CompareNumber(g + " size", Get<QLineEdit>("FrameModeSizeEdit")->text().toStdString(),
                          f.sz, 0);
            CompareNumber(g + " delay", Get<QLineEdit>("FrameModeDelayEdit")->text().toStdString(),
                          f.delay, 0);
            Compare(g + " scheduler", Get<QComboBox>("FrameModeSchedulerCombo")->currentIndex(),
                    f.sched);
            Compare(g + " tuning schedule",
                    Get<QCheckBox>("FrameModeEnableTuningScheduleCheck")->isChecked(), f.en);
        }
        auto& tones = engine.ToneGenerators();
        auto* toneTable = Get<QTableWidget>("DDCTestSignalTable");
        // The rows are not counted separately: a row that is missing gives "<no cell>", which
        // CompareNumber reports.
        for (int i = 0; i < tones.Count(); ++i)
            CompareNumber(Name("test generator row Tone", ToneKey(i)) + " Freq",
                          CellText(toneTable, i, 0), tones.Generator(i)->Settings().freq1, 3);

        auto& fft = engine.FftChannels();
        auto* fftTable = window->FftSetupChannelTable();
        Compare("FFT table rows", fftTable->rowCount(), fft.Count());
        // The positions in these two lists are the values the records hold in TriggerMode and
        // OutputMode.
        const std::vector<std::string> triggers = {"Disable", "Single", "Continuous"};
        const std::vector<std::string> outputs = {"Full Spectrum", "TL Spectrum"};
        std::vector<std::string> windows;
        // FftWindowName returns null past the last window, which ends the list.
        for (int w = 0; FftWindowName(w); ++w)
            windows.emplace_back(FftWindowName(w));
        for (int i = 0; i < fft.Count() && i < fftTable->rowCount(); ++i) {
            const auto& r = fft.Channel(i).Settings();
            // Source names are asked for per board, because the list depends on the board's own
            // channels: the same index can mean a DDC channel on one board and an ADC input on
            // another.
            const auto names = engine.FftSourceNames(fft.Channel(i).BoardIndex());
            const std::string n = Name("FFT table row FFT ", FftKey(i));
            Compare(n + " Trig Mode", CellText(fftTable, i, 0), Entry(triggers, r.TriggerMode));
            Compare(n + " Source", CellText(fftTable, i, 1), Entry(names, r.Source));
            Compare(n + " Window", CellText(fftTable, i, 2), Entry(windows, r.Window));
            Compare(n + " FASD En.", CellText(fftTable, i, 3), OnOff(r.FasdEnable));
            CompareNumber(n + " FASD Coef.", CellText(fftTable, i, 4), r.Fasd, 4);
            Compare(n + " Spectrum", CellText(fftTable, i, 5), Entry(outputs, r.OutputMode));
            // The rate the core runs.
            CompareNumber(n + " Frames/sec", CellText(fftTable, i, 6), fft.Channel(i).FpsInUse(),
                          2);
            Compare(n + " Threshold File", CellText(fftTable, i, 7), r.ThresholdFile);
        }
        if (const int s = ShownFft(); s >= 0) {
            const auto& r = fft.Channel(s).Settings();
            const auto names = engine.FftSourceNames(fft.Channel(s).BoardIndex());
            const std::string n = Name("FFT Setup page of FFT ", FftKey(s));
            auto* source = Get<QComboBox>("FftSetupInputSourceCombo");
            Compare(n + " Source", source->currentText().toStdString(), Entry(names, r.Source));
            // A combo left filled for a board with other channels could still show the right text,
            // so the number of its choices is compared too.
            Compare(n + " Source choices", source->count(), names.size());
            Compare(n + " Window",
                    Get<QComboBox>("FftSetupWindowingCombo")->currentText().toStdString(),
                    Entry(windows, r.Window));
            Compare(n + " FASD enable", Get<QCheckBox>("FftSetupFastAttackCheckBox")->isChecked(),
                    r.FasdEnable);
            CompareNumber(n + " FASD",
                          Get<QLineEdit>("FftSetupFastAttackEdit")->text().toStdString(), r.Fasd,
                          4);
            Compare(n + " Output Spectrum",
                    Get<QComboBox>("FftSetupOutputSpectrumComboBox")->currentIndex(), r.OutputMode);
            Compare(n + " Threshold File",
                    Get<QLineEdit>("FftSetupPeakMonitorFileEdit")->text().toStdString(),
                    r.ThresholdFile);
            // The field shows the rate as typed, from the record, in three decimals. The table
            // above shows the rate the core makes of it, in two, so the two can rightly differ.
            CompareNumber(n + " Frames/sec",
                          Get<QLineEdit>("FftSetupFramePerSecondEdit")->text().toStdString(), r.Fps,
                          3);
            Compare(n + " Trigger Mode",
                    Get<QComboBox>("FftSetupTriggerModeComboBox")->currentIndex(), r.TriggerMode);
            auto* plot = Get<QTableWidget>("FftPlotTableWidget");
            const std::string p = Name("FFT Plot page of FFT ", FftKey(s));
            const QTableWidgetItem* header = plot->verticalHeaderItem(0);
            Compare(p + " row", header ? header->text().toStdString() : "<none>",
                    fft.Channel(s).Name());
            const QComboBox* plotSource = PlotCombo(0);
            const QComboBox* plotWindow = PlotCombo(1);
            Compare(p + " Source", plotSource ? plotSource->currentText().toStdString() : "<none>",
                    Entry(names, r.Source));
            Compare(p + " Window", plotWindow ? plotWindow->currentText().toStdString() : "<none>",
                    Entry(windows, r.Window));
        }
    }

    // What each started board's cores took against its records.
    void CheckCores()
    {
        auto& engine = Engine();
        auto& ddc = engine.DdcChannels();
        auto& fft = engine.FftChannels();
        auto& tones = engine.ToneGenerators();
        // Goes over all enabled boards, including one whose start was refused. Start calls this
        // once no spectral commit is held back any more; earlier, a word could still be the one
        // from before.
        for (const unsigned board : engine.EnabledTargets()) {
            const int b = static_cast<int>(board);
            auto& dsp = *devices->Find<Sim::DspFirmwareModel>(board);
            const double rate = engine.BoardSampleRate(b);
            const int ddcs = ddc.CountOnBoard(b);
            // With a tuning schedule enabled, a schedule file named and DDC channels present, the
            // tuner words come from the schedule. The recorded tune then says nothing about them
            // and the tuner check is skipped.
            const bool scheduled =
                ddc.BoardFrameMode(b).en && !ddc.ScheduleFreqsFile().empty() && ddcs > 0;
            for (int i = 0; i < ddc.Count(); ++i) {
                if (ddc.Wrapper(i).BoardIndex() != b)
                    continue;
                const auto& r = ddc.Wrapper(i).DdcInfo();
                const auto core = ddc.Wrapper(i).CoreIndex();
                // Reads the word the simulated firmware has committed for this core, the value it
                // runs with, and not one merely written and waiting for a commit.
                const auto word = [&](std::uint32_t index) {
                    return dsp.Committed(DspLayout::DdcFamily, core, 0, index);
                };
                const std::string n = Name("core DDC", DdcKey(i));
                Took(n + " source", D::SourceField.Get(word(D::Source)), r.Source);
                Took(n + " spectrum inversion", word(D::SpectrumInversion) & 1u,
                     r.SpectrumInvert ? 1u : 0u);
                Took(n + " bypass", word(D::Bypass) & 1u, ddc.BypassDdc() != 0 ? 1u : 0u);
                if (!scheduled) {
                    // A tuning word is the tune's share of the sample rate in units of 2^-32. 70
                    // MHz at 1800 MHz gives 70 / 1800 * 4294967296, about 167,026,506.
                    const std::uint32_t want =
                        Corvane::FrequencyWord(static_cast<double>(r.Frequency) / rate);
                    const std::uint32_t got = word(D::TunerFrequency);
                    // Accepts a difference of one either way in unsigned arithmetic. got = want -
                    // 1 gives 0 and got = want + 1 gives 2, both passing; want + 2 gives 3, and
                    // want - 2 wraps to the largest value, so both are reported. It also works
                    // where the words wrap around.
                    if (got - want + 1u > 2u)
                        Took(n + " tuner word", std::to_string(got),
                             std::to_string(want) + " (" + Text(r.Frequency) + " MHz)");
                }
                // The upper part of the stream identifier word carries the enable, so a disabled
                // channel is told by its stream identifier and not by a separate switch.
                Took(n + " stream enable", D::StreamIdHigh.Get(word(D::FramerStreamId)),
                     r.Enable ? D::StreamEnabled : D::StreamDisabled);
                const std::uint32_t mode = word(D::FrameMode);
                const Lumo::DdcFrameMode& f = r.FrameMode;
                // The record's mode and scheduler are reduced to 0 or 1, as the core has one bit
                // for each, while size and delay are compared as numbers. The four are joined so
                // that one drift line shows them together.
                Took(n + " frame mode, scheduler, size, delay",
                     std::to_string((mode >> D::FrameModeBit) & 1u) + " " +
                         std::to_string((mode >> D::FrameSchedulerBit) & 1u) + " " +
                         std::to_string(D::FrameField.Get(word(D::FrameSize))) + " " +
                         std::to_string(D::FrameField.Get(word(D::FrameDelay))),
                     std::to_string(f.mode != 0) + " " + std::to_string(f.sched != 0) + " " +
                         std::to_string(f.sz) + " " + std::to_string(f.delay));
            }
            const Lumo::DdcFrameMode frame = ddc.BoardFrameMode(b);
            const auto names = engine.FftSourceNames(b);
            for (int i = 0; i < fft.Count(); ++i) {
                if (fft.Channel(i).BoardIndex() != b)
                    continue;
                const auto& r = fft.Channel(i).Settings();
                const auto core = static_cast<unsigned>(fft.Channel(i).CoreIndex());
                const auto word = [&](std::uint32_t index) {
                    return dsp.Committed(DspLayout::SpectralFamily, core, 0, index);
                };
                const std::string n = Name("core FFT ", FftKey(i));
                const std::string source = Entry(names, r.Source);
                // A board's source list starts with its DDC channels, so an index below their
                // count names one of them. On a board with no DDC, index 0 is already one of the
                // other sources.
                const bool fromDdc = r.Source >= 0 && r.Source < ddcs;
                // For a DDC source the word is the core index of that channel, found through its
                // place on the board. Otherwise the name decides: Test has its own code, "Adc[1]"
                // is input 1 and the remaining names count as input 0.
                const std::uint32_t code =
                    fromDdc ? static_cast<std::uint32_t>(
                                  ddc.Wrapper(ddc.IndexOnBoard(b, r.Source)).CoreIndex())
                    : source == "Test" ? S::TestSource
                                       : S::AdcSource(source == "Adc[1]" ? 1 : 0);
                Took(n + " source word (" + source + ")", word(S::Source), code);
                Took(n + " trigger mode", S::TriggerModeField.Get(word(S::TriggerMode)),
                     r.TriggerMode);
                Took(n + " output mode", word(S::OutputMode) & 1u, r.OutputMode == 1 ? 1u : 0u);
                // The word holds 16 bits, so the computed coefficient is cut to its low 16 before
                // the comparison. The enable is part of the computation and has no separate word
                // here.
                Took(n + " FASD word", S::FasdField.Get(word(S::FasdCoeff)),
                     static_cast<std::uint32_t>(
                         FftChannelMath::FasdCoefficient(r.Fasd, r.FasdEnable)) &
                         0xffffu);
                // A bypassed channel feeds the FFT its input as it comes.
                const bool bypassed = fromDdc && ddc.Bypassed(b);
                // The frame rate depends on the rate at which samples reach the FFT. An ADC or
                // test source and a bypassed DDC come undecimated, so 1 stands for them.
                const int decimation =
                    fromDdc && !bypassed
                        ? FftChannelMath::SourceDecimation(
                              ddc.Wrapper(ddc.IndexOnBoard(b, r.Source)).DecimationFactor())
                        : 1;
                const double input =
                    FftChannelMath::FftInputRate(rate, r.Source, ddcs, decimation, bypassed);
                const FftChannelMath::FrameDescription described{frame.mode, frame.sz, frame.delay,
                                                                 frame.en, frame.sched};
                // The label carries all that went into the expected number, so a mismatch can be
                // worked out from the report alone.
                Took(n + " frame decimation (" + Text(r.Fps) + " fps, " + source + " by " +
                         std::to_string(decimation) + ", " + FrameText(frame) + ")",
                     S::FrameDecimationField.Get(word(S::FrameDecimation)),
                     FftChannelMath::FrameDecimation(r.Fps, input, described));
                // The window's coefficients at a few places, in either order the firmware takes.
                const auto takes = [&](const FftWindowDescriptor& table) {
                    // Four places stand for the whole table, each compared in its low 16 bits. A
                    // window added to the tables must differ from the others at one of these
                    // places, or the two could not be told apart here.
                    for (const std::uint32_t at : {1u, 777u, 5000u, 20000u})
                        if (dsp.WindowCoefficient(core, at) !=
                            (static_cast<std::uint32_t>(table.values[at]) & 0xffffu))
                            return false;
                    return true;
                };
                std::string loaded = "none of the windows";
                // Each window is tried in its natural and its interleaved order. The loop does not
                // stop at a match, so the last window that fits gives the name; with no match the
                // text stays "none of the windows" and is reported.
                for (int w = 0; w < static_cast<int>(FftWindowCount); ++w)
                    if (takes(NaturalFftWindows()[static_cast<std::size_t>(w)]) ||
                        takes(InterleavedFftWindows()[static_cast<std::size_t>(w)]))
                        loaded = FftWindowName(w);
                Took(n + " window coefficients", loaded,
                     IsFftWindowIndex(r.Window) ? FftWindowName(r.Window) : "?");
            }
            for (int i = 0; i < tones.Count(); ++i) {
                if (tones.Generator(i)->BoardIndex() != b)
                    continue;
                const auto core = static_cast<unsigned>(tones.Generator(i)->CoreIndex());
                const float freq = tones.Generator(i)->Settings().freq1;
                const std::uint32_t got = dsp.Committed(DspLayout::CommonFamily, core, 0,
                                                        DspLayout::Common::ToneFrequency1);
                const std::uint32_t want = Corvane::FrequencyWord(static_cast<double>(freq) / rate);
                // The same tolerance of one word either way as for the DDC tuner.
                if (got - want + 1u > 2u)
                    Took(Name("core Tone", ToneKey(i)) + " word", std::to_string(got),
                         std::to_string(want) + " (" + Text(freq) + " MHz)");
            }
        }
    }

    // ---- the run's data -----------------------------------------------------------------------

    // The DDC channels whose Ch En cell shows On.
    std::set<Key> ShownOn()
    {
        // Read from the cell texts and not from the records, since the checks of a running stream
        // are about what the user sees.
        std::set<Key> on;
        auto* table = window->DdcChannelTable();
        for (int i = 0; i < Engine().DdcChannels().Count() && i < table->rowCount(); ++i)
            if (CellText(table, i, 0) == "On")
                on.insert(DdcKey(i));
        return on;
    }
    // The packets each DDC channel of the run's boards has sent.
    std::map<Key, std::uint64_t> DdcSent()
    {
        // Covers only the boards of the present run, so runBoards must be set before the call. The
        // counts are the simulated board's own and go on from run to run; users take differences,
        // against sentBeforeRun or an earlier call.
        std::map<Key, std::uint64_t> sent;
        auto& ddc = Engine().DdcChannels();
        for (int i = 0; i < ddc.Count(); ++i) {
            const Key k = DdcKey(i);
            if (std::find(runBoards.begin(), runBoards.end(), static_cast<unsigned>(k.first)) !=
                runBoards.end())
                sent[k] = devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(k.first))
                              ->DdcPacketsSent(static_cast<unsigned>(k.second));
        }
        return sent;
    }
    // What the data of a channel tuned to `tune` from `source`, its spectrum inverted or not,
    // carry: a tone at a known offset from the tune (mirrored while inverted), silence, or nothing
    // known (`known` false).
    struct Carried
    {
        bool known = false;
        bool tone = false;
        // For an offset of 0.004 MHz at 1800 MHz this is 0.004 / 1800 * 2^32, about 9544. It is
        // negative for a tone below the tune.
        double word = 0; // the tone's offset as a tuning word of the board's rate
    };
    Carried WhatDataCarry(const Key& k, const std::string& source, double tune, bool inverted)
    {
        // Bypassed, the channel sends its input untuned, as no cell says.
        if (Engine().DdcChannels().Bypassed(k.first))
            return {};
        const double rate = Engine().BoardSampleRate(k.first);
        // The decimation noted at the run's start is used, as the running channel keeps it for the
        // whole run.
        const double decimation = decimationAtStart.at(k);
        std::vector<double> tones;
        if (source == "Adc[0]" || source == "Adc[1]") {
            for (const auto& [at, offset] : TunedTones)
                tones.push_back(at + (source == "Adc[0]" ? offset : -offset));
        } else if (source == "Test") {
            // The Test source carries the tone of the board's generator at core 0, at the
            // frequency its cell shows. Other boards' generators do not reach this channel.
            auto& generators = Engine().ToneGenerators();
            auto* table = Get<QTableWidget>("DDCTestSignalTable");
            for (int i = 0; i < generators.Count(); ++i)
                if (ToneKey(i) == Key{k.first, 0})
                    tones.push_back(std::stod(CellText(table, i, 0)));
        }
        // As the firmware mixes: the tuner's word at the board's rate, the band the decimation's.
        const double nco = Corvane::FrequencyWord(tune / rate) / 4294967296.0 * rate;
        // Starts as known silence. If no tone falls into the band below, this is the answer, and
        // the data must then be quiet.
        Carried carried{true, false, 0};
        for (const double tone : tones) {
            // Tuned to 70.0 on Adc[0] with a decimation of 16384, the tone at 70.004 lies 0.004
            // MHz from the tune and is kept. The next one, at 71.256, is far beyond half the band
            // of 0.055 MHz and is dropped.
            const double baseband = tone - nco;
            if (std::abs(baseband) >= rate / decimation / 2)
                continue;
            // Between 0.4 and 0.5 of the band the channel's filter may weaken a tone, and two
            // tones would give no single offset to compare. Either way the answer is "not known",
            // and CheckRunFile skips the packet.
            if (carried.tone || std::abs(baseband) > 0.4 * rate / decimation)
                return {}; // two tones, or one at the band's edge: nothing to tell
            carried = {true, true, (inverted ? -baseband : baseband) / rate * 4294967296.0};
        }
        return carried;
    }

    // A packet of a channel's data that must carry what its cells showed, for the check after
    // the run: the channel, its packet of the run, what the cells showed and after which step.
    struct Shown
    {
        Key key;
        // Counted from 0 within the run, to match the channel's packets in the order they are read
        // from the file.
        std::uint64_t packet;
        Carried carried;
        // Kept as text because the cells will show other values by the time the file is read,
        // after the Stop.
        std::string cells;
    };
    // Collected step by step while streaming and read by CheckRunFile. Start empties it, since
    // packet numbers mean something only within their own run.
    std::vector<Shown> shownInData;
    // Each channel's packets sent before the run started.
    std::map<Key, std::uint64_t> sentBeforeRun;
    // Whether the run logs all it sends (Log Cont.), or only its first samples.
    bool logsAll = false;
    // Each channel's packets sent as its run's Stop was clicked, all taken by then.
    std::map<Key, std::uint64_t> sentTaken;

    // While a run streams, after a step: each DDC channel of the run's boards sends exactly when
    // its Ch En cell reads On (a few packets since the step for those shown On, none for the
    // others); each core runs the tune, source and inversion its cells show; and the last packet
    // of each sending channel is kept to be read back from the file as the tune, source and
    // inversion cells say.
    void CheckSendingAsShown(const std::string& when)
    {
        if (State() != AcquisitionState::Streaming)
            return;
        // Taken before waiting, so what is counted below was sent after the step had returned.
        const auto from = DdcSent();
        std::set<Key> on;
        for (const Key& k : ShownOn())
            if (from.count(k))
                on.insert(k);
        // Two packets are awaited because the first may have been begun before the step took
        // effect. The result of the wait is not used: a channel that does not get there is
        // reported below with its count. With no channel shown On the condition holds at once.
        TestSupport::PumpUntil([&] {
            const auto now = DdcSent();
            return std::all_of(on.begin(), on.end(),
                               [&](const Key& k) { return now.at(k) >= from.at(k) + 2; });
        });
        const auto to = DdcSent();
        auto* table = window->DdcChannelTable();
        for (const auto& [k, count] : to) {
            const std::uint64_t sent = count - from.at(k);
            // A channel shown On must have sent at least two packets since the step, and one shown
            // Off not a single one during the time the others needed.
            if (on.count(k) ? sent < 2 : sent > 0)
                drift.push_back(Name("DDC", k) + " Ch En shows " + OnOff(on.count(k) != 0) +
                                " and sent " + std::to_string(sent) + " packets " + when);
            const int row = Engine().DdcChannels().IndexOnBoard(k.first, k.second);
            // Kept only if the run's file will hold the packet, and only if the cells say what is
            // in it: under a tuning schedule the tune cell does not.
            if (on.count(k) && logsAll && !Scheduled(k.first))
                shownInData.push_back(
                    {k, count - sentBeforeRun.at(k) - 1,
                     WhatDataCarry(k, CellText(table, row, 1), std::stod(CellText(table, row, 2)),
                                   CellText(table, row, 3) == "On"),
                     "source " + CellText(table, row, 1) + ", tune " + CellText(table, row, 2) +
                         ", spectrum inversion " + CellText(table, row, 3) + " " + when +
                         " (step " + std::to_string(taken.size() - 1) + ")"});
        }
        CheckCoresAsShown(when);
    }
    // The run of `board` tunes its channels by its frequency schedule.
    bool Scheduled(int board)
    {
        return Engine().Provider(static_cast<unsigned>(board))->Run().ddc.frame.en;
    }
    // Each core of the run's boards against its channel's cells: tune (unless scheduled), source
    // and inversion.
    void CheckCoresAsShown(const std::string& when)
    {
        // This compares cells with cores directly and leaves the records out, so it also holds
        // while a step has changed a record the view has yet to show.
        auto& ddc = Engine().DdcChannels();
        auto* table = window->DdcChannelTable();
        const auto sources = AppConstants::AdcSourceNames();
        for (int i = 0; i < ddc.Count() && i < table->rowCount(); ++i) {
            const Key k = DdcKey(i);
            if (std::find(runBoards.begin(), runBoards.end(), static_cast<unsigned>(k.first)) ==
                runBoards.end())
                continue;
            const auto word = [&](std::uint32_t index) {
                return devices->Find<Sim::DspFirmwareModel>(static_cast<std::size_t>(k.first))
                    ->Committed(DspLayout::DdcFamily, static_cast<unsigned>(k.second), 0, index);
            };
            const std::string n = Name("core DDC", k);
            const auto runs = [&](const std::string& what, const std::string& core,
                                  const std::string& cell) {
                if (core != cell)
                    drift.push_back(n + " " + what + " " + when + ": runs " + core +
                                    ", its cell shows " + cell);
            };
            runs("source", Entry(sources, static_cast<int>(D::SourceField.Get(word(D::Source)))),
                 CellText(table, i, 1));
            runs("spectrum inversion", OnOff(word(D::SpectrumInversion) & 1u),
                 CellText(table, i, 3));
            if (Scheduled(k.first))
                continue;
            const double rate = Engine().BoardSampleRate(k.first);
            const std::uint32_t want =
                Corvane::FrequencyWord(std::stod(CellText(table, i, 2)) / rate);
            // The cell shows four decimals: the core's word within half its last digit.
            const std::int64_t off = static_cast<std::int32_t>(word(D::TunerFrequency) - want);
            // The difference is taken as a signed 32-bit number, so it is right across the wrap of
            // the word too. Half the last digit of the cell, 0.00005 MHz, is about 119 words at
            // 1800 MHz, so up to 121 pass.
            if (std::abs(off) >
                static_cast<std::int64_t>(Corvane::FrequencyWord(0.00005 / rate)) + 2)
                runs("tuner word", std::to_string(word(D::TunerFrequency)),
                     std::to_string(want) + " (" + CellText(table, i, 2) + " MHz)");
        }
    }

    // ---- steps ------------------------------------------------------------------------------

    void AddSteps()
    {
        const auto shownDdc = [this] { return Configured() && ShownDdc() >= 0; };
        const auto shownFft = [this] { return OpenOrStreaming() && ShownFft() >= 0; };
        // Gives a condition for a step that clicks a button. The name is kept as a pointer, so it
        // has to be a string literal.
        const auto enabled = [this](const char* name) {
            return [this, name] { return OpenOrStreaming() && Get<QWidget>(name)->isEnabled(); };
        };
        // The DDC page.
        steps.push_back({"click a DDC row",
                         [this] { return Configured() && Engine().DdcChannels().Count() > 0; },
                         [this] {
                             ShowPage("DdcTab");
                             auto* table = window->DdcChannelTable();
                             const int row = Pick(table->rowCount());
                             ClickCell(table, row, Pick(table->columnCount()));
                             return "DDC page: click row " + Name("DDC", DdcKey(row));
                         }});
        steps.push_back({"Ctrl-click a DDC row",
                         [this] { return Configured() && Engine().DdcChannels().Count() > 0; },
                         [this] {
                             ShowPage("DdcTab");
                             auto* table = window->DdcChannelTable();
                             const int row = Pick(table->rowCount());
                             ClickCell(table, row, 0, Qt::ControlModifier);
                             return "DDC page: Ctrl-click row " + Name("DDC", DdcKey(row));
                         }});
        steps.push_back({"DDC panel source", shownDdc, [this] {
                             ShowPage("DdcTab");
                             const int s = ShownDdc();
                             const int source = Pick(Lumo::DdcSourceCount);
                             Choose(Get<QComboBox>("DDCSourceSelectComboBox_2"), source);
                             expected.ddc[DdcKey(s)].Source = source;
                             ShareFromPanel(s);
                             return "DDC page: choose Source " + std::to_string(source) + " for " +
                                    Name("DDC", DdcKey(s));
                         }});
        steps.push_back(
            {"DDC panel tune", shownDdc, [this] {
                 ShowPage("DdcTab");
                 const int s = ShownDdc();
                 // No tone is given near -5.5, so a channel tuned there from an ADC input must
                 // carry silence.
                 const float tune = PickOf<float>({70.0f, 71.25f, 33.25f, 12.5f, -5.5f});
                 Enter("DDCChanTuningFreqEditBx_2", Text(tune));
                 expected.ddc[DdcKey(s)].Frequency = tune;
                 return "DDC page: type Tuning Freq " + Text(tune) + " + Enter for " +
                        Name("DDC", DdcKey(s));
             }});
        steps.push_back({"DDC panel inversion", shownDdc, [this] {
                             ShowPage("DdcTab");
                             const int s = ShownDdc();
                             auto* box = Get<QCheckBox>("DDCSpecInvCheckBox_2");
                             box->click();
                             const bool on = box->isChecked();
                             expected.ddc[DdcKey(s)].SpectrumInvert = on;
                             ShareFromPanel(s);
                             return "DDC page: click Spectrum Invert (now " + OnOff(on) + ") for " +
                                    Name("DDC", DdcKey(s));
                         }});
        steps.push_back({"DDC panel file", shownDdc, [this] {
                             ShowPage("DdcTab");
                             const int s = ShownDdc();
                             const std::string file = PickOf<std::string>({slow, slower});
                             // Asked before the file is typed, because it compares with the
                             // expected record as it was.
                             const bool refused = Refused(s, expected.ddc[DdcKey(s)].Enable, file);
                             Enter("DDCChanConfigFileEditBx_2", file);
                             if (!refused)
                                 expected.ddc[DdcKey(s)].File = file;
                             return "DDC page: type filter file " + file + " + Enter for " +
                                    Name("DDC", DdcKey(s));
                         }});
        steps.push_back({"DDC Update", enabled("DDCUpdateChanButton"), [this] {
                             ShowPage("DdcTab");
                             const auto rows = Selected(window->DdcChannelTable());
                             const int s = ShownDdc();
                             std::string named;
                             if (s >= 0)
                                 for (const int row : rows) {
                                     // A copy, as the shown row may itself be among the selected
                                     // ones.
                                     const auto from = expected.ddc[DdcKey(s)];
                                     auto& to = expected.ddc[DdcKey(row)];
                                     named.append(" ").append(Name("DDC", DdcKey(row)));
                                     // A refused row keeps its whole record, its tune included,
                                     // and passes nothing on to its group.
                                     if (Refused(row, to.Enable, from.File))
                                         continue;
                                     to.File = from.File;
                                     to.Frequency = from.Frequency;
                                     to.ModFrequency = from.ModFrequency;
                                     for (const int j : Group(row)) {
                                         expected.ddc[DdcKey(j)].Source = from.Source;
                                         expected.ddc[DdcKey(j)].SpectrumInvert =
                                             from.SpectrumInvert;
                                     }
                                 }
                             Click("DDCUpdateChanButton");
                             return "DDC page: Update over" + named;
                         }});
        for (const bool on : {true, false})
            steps.push_back({on ? "DDC Enable" : "DDC Disable",
                             enabled(on ? "DdcChannelEnableButton" : "DdcChannelDisableButton"),
                             [this, on] {
                                 ShowPage("DdcTab");
                                 std::string named;
                                 bool refused = false;
                                 for (const int row : Selected(window->DdcChannelTable())) {
                                     // The buttons switch the whole channelizer group of each
                                     // selected row, and each channel of it accepts or refuses on
                                     // its own.
                                     for (const int j : Group(row)) {
                                         auto& e = expected.ddc[DdcKey(j)];
                                         if (Refused(j, on, e.File))
                                             refused = true;
                                         else
                                             e.Enable = on;
                                     }
                                     named.append(" ").append(Name("DDC", DdcKey(row)));
                                 }
                                 Click(on ? "DdcChannelEnableButton" : "DdcChannelDisableButton");
                                 // After a refusal the buttons show the shown channel's state.
                                 if (refused)
                                     enableButtonsShow.reset();
                                 else
                                     enableButtonsShow = on;
                                 return std::string("DDC page: ") + (on ? "Enable" : "Disable") +
                                        " over" + named;
                             }});
        steps.push_back(
            {"DDC cell", [this] { return Configured() && Engine().DdcChannels().Count() > 0; },
             [this] {
                 ShowPage("DdcTab");
                 auto* table = window->DdcChannelTable();
                 const int row = Pick(table->rowCount());
                 const int column = Pick(5);
                 const auto& now = expected.ddc[DdcKey(row)];
                 std::string text;
                 if (column == 0 || column == 3) {
                     const bool on = Pick(2) == 1;
                     text = OnOff(on);
                     // A refused switch leaves the record as it was.
                     if (column == 0) {
                         if (!Refused(row, on, now.File))
                             SetShared(
                                 row, [on](const auto& r) { return r.Enable == on; },
                                 [on](auto& r) { r.Enable = on; });
                     } else {
                         SetShared(
                             row, [on](const auto& r) { return r.SpectrumInvert == on; },
                             [on](auto& r) { r.SpectrumInvert = on; });
                     }
                 } else if (column == 1) {
                     const int source = Pick(Lumo::DdcSourceCount);
                     text = AppConstants::AdcSourceNames()[static_cast<std::size_t>(source)];
                     SetShared(
                         row, [source](const auto& r) { return r.Source == source; },
                         [source](auto& r) { r.Source = source; });
                 } else if (column == 2) {
                     const float tune = PickOf<float>({70.0f, 71.5f, 33.25f, 44.0625f});
                     text = Text(tune);
                     expected.ddc[DdcKey(row)].Frequency = tune;
                 } else {
                     text = PickOf<std::string>({slow, slower});
                     if (!Refused(row, now.Enable, text))
                         expected.ddc[DdcKey(row)].File = text;
                 }
                 TypeIntoCell(table, row, column, text);
                 return "DDC page: type \"" + text + "\" + Enter into " + Name("DDC", DdcKey(row)) +
                        " column " + std::to_string(column);
             }});
        steps.push_back({"DDC output format", [this] { return Configured(); },
                         [this] {
                             ShowPage("DdcTab");
                             const int format = Pick(2);
                             Choose(Get<QComboBox>("DDCOutputDataFmtListBx"), format);
                             return "DDC page: choose output data format " + std::to_string(format);
                         }});
        steps.push_back(
            {"tone cell", [this] { return Configured() && Engine().ToneGenerators().Count() > 0; },
             [this] {
                 ShowPage("DdcTab");
                 const int row = Pick(Engine().ToneGenerators().Count());
                 // 44.07, 70.016 and 12.482 lie within 0.018 MHz of tunes the steps give, so a
                 // channel on the Test source can show the tone in its data; 55.5 is near none of
                 // them and gives silence.
                 const float tone = PickOf<float>({44.07f, 55.5f, 70.016f, 12.482f});
                 expected.tone[ToneKey(row)] = tone;
                 TypeIntoCell(Get<QTableWidget>("DDCTestSignalTable"), row, 0, Text(tone));
                 return "DDC page: type test tone " + Text(tone) + " + Enter for " +
                        Name("Tone", ToneKey(row));
             }});
        steps.push_back({"tone Update", enabled("DDCTestSignalUpdateButton"), [this] {
                             ShowPage("DdcTab");
                             Click("DDCTestSignalUpdateButton");
                             return std::string("DDC page: test generator Update");
                         }});
        // The Setup page: the frame-mode group shows the board of the DDC row shown.
        steps.push_back({"frame mode", shownDdc, [this] {
                             ShowPage("SetupTab");
                             const int board = DdcKey(ShownDdc()).first;
                             const int mode = Pick(2);
                             ClickItem(Get<QListWidget>("FrameModeListBox"), mode);
                             // Framed with a frame size of 0 frames nothing: it stays Unframed.
                             if (mode == 0 || expected.frame[board].sz != 0)
                                 expected.frame[board].mode = static_cast<std::uint32_t>(mode);
                             return "Setup page: click frame mode " + std::to_string(mode) +
                                    " (Module:" + std::to_string(board) + ")";
                         }});
        steps.push_back({"frame size", shownDdc, [this] {
                             ShowPage("SetupTab");
                             const int board = DdcKey(ShownDdc()).first;
                             const std::uint32_t size = PickOf<std::uint32_t>({1024, 2048, 4096});
                             Enter("FrameModeSizeEdit", std::to_string(size));
                             expected.frame[board].sz = size;
                             return "Setup page: type frame size " + std::to_string(size) +
                                    " + Enter (Module:" + std::to_string(board) + ")";
                         }});
        steps.push_back({"frame delay", shownDdc, [this] {
                             ShowPage("SetupTab");
                             const int board = DdcKey(ShownDdc()).first;
                             const std::uint32_t delay = PickOf<std::uint32_t>({0, 4, 8});
                             Enter("FrameModeDelayEdit", std::to_string(delay));
                             expected.frame[board].delay = delay;
                             return "Setup page: type frame delay " + std::to_string(delay) +
                                    " + Enter (Module:" + std::to_string(board) + ")";
                         }});
        steps.push_back({"frame scheduler", shownDdc, [this] {
                             ShowPage("SetupTab");
                             const int board = DdcKey(ShownDdc()).first;
                             const int sched = Pick(2);
                             Choose(Get<QComboBox>("FrameModeSchedulerCombo"), sched);
                             expected.frame[board].sched = static_cast<std::uint32_t>(sched);
                             return "Setup page: choose frame scheduler " + std::to_string(sched) +
                                    " (Module:" + std::to_string(board) + ")";
                         }});
        steps.push_back({"tuning schedule", shownDdc, [this] {
                             ShowPage("SetupTab");
                             const int board = DdcKey(ShownDdc()).first;
                             auto* box = Get<QCheckBox>("FrameModeEnableTuningScheduleCheck");
                             box->click();
                             expected.frame[board].en = box->isChecked();
                             return "Setup page: click tuning schedule (now " +
                                    OnOff(box->isChecked()) + ", Module:" + std::to_string(board) +
                                    ")";
                         }});
        steps.push_back({"schedule file", [this] { return Configured(); },
                         [this] {
                             ShowPage("SetupTab");
                             const std::string file = PickOf<std::string>({"", schedule});
                             Enter("FrameModeFreqsListFileEdit", file);
                             return "Setup page: type frequency list file \"" + file + "\" + Enter";
                         }});
        steps.push_back({"sample rate", [] { return true; },
                         [this] {
                             ShowPage("SetupTab");
                             const std::string rate = PickOf<std::string>({"1800", "1750"});
                             Enter("AdcSampleRateEdit", rate);
                             return "Setup page: type ADC Freq " + rate + " + Enter";
                         }});
        steps.push_back({"packet size",
                         [this] { return Get<QWidget>("PacketSizeEdit")->isEnabled(); },
                         [this] {
                             ShowPage("SetupTab");
                             const std::string size = PickOf<std::string>({"0x400", "0x1000"});
                             Enter("PacketSizeEdit", size);
                             return "Setup page: type packet size " + size + " + Enter";
                         }});
        for (const char* list : {"TriggerSignalTypeRadioGroup", "ExtTriggerSrcSelectLB",
                                 "ExtClockSrcSelectLB", "AlertEnableCheckListBox"})
            steps.push_back({list, [this, list] { return Get<QListWidget>(list)->count() > 0; },
                             [this, list] {
                                 ShowPage("SetupTab");
                                 auto* widget = Get<QListWidget>(list);
                                 const int row = Pick(widget->count());
                                 ClickItem(widget, row);
                                 return std::string("Setup page: click ") + list + " row " +
                                        std::to_string(row);
                             }});
        // The FFT Setup page.
        for (const bool add : {false, true})
            steps.push_back(
                {add ? "Ctrl-click an FFT row" : "click an FFT row",
                 [this] { return OpenOrStreaming() && Engine().FftChannels().Count() > 0; },
                 [this, add] {
                     ShowPage("FftSetupTab");
                     auto* table = window->FftSetupChannelTable();
                     const int row = Pick(table->rowCount());
                     ClickCell(table, row, 0, add ? Qt::ControlModifier : Qt::NoModifier);
                     return std::string("FFT Setup page: ") + (add ? "Ctrl-" : "") + "click row " +
                            Name("FFT ", FftKey(row));
                 }});
        const auto fftCombo = [this, shownFft](const char* name, const char* combo,
                                               int FftInfo::*field, bool plot) {
            steps.push_back({name, shownFft, [this, combo, field, plot] {
                                 ShowPage(plot ? "FftTab" : "FftSetupTab");
                                 const int s = ShownFft();
                                 // On the plot page `combo` is only a label, and its first letter
                                 // picks the column: "Source" gives 0, "Window" gives 1.
                                 auto* widget = plot ? PlotCombo(combo[0] == 'S' ? 0 : 1)
                                                     : Get<QComboBox>(combo);
                                 if (!widget)
                                     return std::string("FFT Plot page: no combo");
                                 const int index = Pick(widget->count());
                                 Choose(widget, index);
                                 expected.fft[FftKey(s)].*field = index;
                                 return std::string(plot ? "FFT Plot page" : "FFT Setup page") +
                                        ": choose " + combo + " " +
                                        widget->itemText(index).toStdString() + " for " +
                                        Name("FFT ", FftKey(s));
                             }});
        };
        fftCombo("FFT source", "FftSetupInputSourceCombo", &FftInfo::Source, false);
        fftCombo("FFT window", "FftSetupWindowingCombo", &FftInfo::Window, false);
        fftCombo("FFT trigger mode", "FftSetupTriggerModeComboBox", &FftInfo::TriggerMode, false);
        fftCombo("FFT output", "FftSetupOutputSpectrumComboBox", &FftInfo::OutputMode, false);
        fftCombo("plot source", "Source", &FftInfo::Source, true);
        fftCombo("plot window", "Window", &FftInfo::Window, true);
        steps.push_back({"FFT FASD enable", shownFft, [this] {
                             ShowPage("FftSetupTab");
                             const int s = ShownFft();
                             auto* box = Get<QCheckBox>("FftSetupFastAttackCheckBox");
                             box->click();
                             expected.fft[FftKey(s)].FasdEnable = box->isChecked();
                             return "FFT Setup page: click FASD (now " + OnOff(box->isChecked()) +
                                    ") for " + Name("FFT ", FftKey(s));
                         }});
        const auto fftField =
            [this, shownFft](const char* name, const char* edit, std::vector<std::string> texts,
                             std::function<void(FftInfo&, const std::string&)> set) {
                steps.push_back({name, shownFft, [this, edit, texts, set] {
                                     ShowPage("FftSetupTab");
                                     const int s = ShownFft();
                                     const std::string text = PickOf(texts);
                                     Enter(edit, text);
                                     set(expected.fft[FftKey(s)], text);
                                     return std::string("FFT Setup page: type ") + edit + " \"" +
                                            text + "\" + Enter for " + Name("FFT ", FftKey(s));
                                 }});
            };
        fftField("FFT FASD", "FftSetupFastAttackEdit", {"0.5", "0.25", "1", "0.125"},
                 [](FftInfo& r, const std::string& t) { r.Fasd = std::stof(t); });
        fftField("FFT fps", "FftSetupFramePerSecondEdit", {"2", "5", "7", "10"},
                 [](FftInfo& r, const std::string& t) { r.Fps = std::stof(t); });
        // These two paths are copied when the step is added, so RunSequence has to set
        // thresholdCopy before it calls AddSteps.
        fftField("FFT threshold file", "FftSetupPeakMonitorFileEdit", {threshold40, thresholdCopy},
                 [](FftInfo& r, const std::string& t) { r.ThresholdFile = t; });
        steps.push_back({"FFT Update", enabled("FftSetupUpdateButton"), [this] {
                             ShowPage("FftSetupTab");
                             auto& engine = Engine();
                             auto& fft = engine.FftChannels();
                             const int s = ShownFft();
                             std::string named;
                             if (s >= 0) {
                                 const FftInfo from = expected.fft[FftKey(s)];
                                 const auto shown =
                                     engine.FftSourceNames(fft.Channel(s).BoardIndex());
                                 const std::string source = Entry(shown, from.Source);
                                 for (const int row : Selected(window->FftSetupChannelTable())) {
                                     const auto own =
                                         engine.FftSourceNames(fft.Channel(row).BoardIndex());
                                     // The source is carried over by name, as its index can differ
                                     // between boards. A row whose board has no source of that
                                     // name keeps its whole record.
                                     const auto at = std::find(own.begin(), own.end(), source);
                                     named.append(" ").append(Name("FFT ", FftKey(row)));
                                     if (at == own.end())
                                         continue;
                                     FftInfo to = from;
                                     to.Source = static_cast<std::int32_t>(at - own.begin());
                                     expected.fft[FftKey(row)] = to;
                                 }
                             }
                             Click("FftSetupUpdateButton");
                             return "FFT Setup page: Update over" + named;
                         }});
        steps.push_back({"manual trigger", enabled("FftSetupManualTriggerButton"), [this] {
                             ShowPage("FftTab");
                             Click("FftSetupManualTriggerButton");
                             return std::string("FFT Plot page: Manual Trigger");
                         }});
        // The boards.
        steps.push_back({"tick or untick", [this] { return State() == AcquisitionState::Closed; },
                         [this] {
                             ShowPage("ConfigTab");
                             const int count = Get<QTableWidget>("tableStatus")->rowCount();
                             const int row = Pick(count);
                             // The last ticked board stays ticked, so that a later Open has a
                             // board to open.
                             if (Engine().TargetEnabled(static_cast<unsigned>(row)) &&
                                 Engine().EnabledTargets().size() == 1)
                                 return std::string("Config page: keep the only ticked board");
                             ClickTargetEnabled(row);
                             return "Config page: click Enabled of Module:" + std::to_string(row) +
                                    " (now " +
                                    OnOff(Engine().TargetEnabled(static_cast<unsigned>(row))) + ")";
                         },
                         3});
        steps.push_back({"Open", [this] { return State() == AcquisitionState::Closed; },
                         [this] {
                             ShowPage("ConfigTab");
                             OpenBoards();
                             return std::string("Open");
                         },
                         2});
        steps.push_back({"Start", [this] { return State() == AcquisitionState::Open; },
                         [this] {
                             Start();
                             return std::string("Start");
                         },
                         4});
        steps.push_back({"stream on", [this] { return State() == AcquisitionState::Streaming; },
                         [this] {
                             CheckSendingAsShown("while streaming on");
                             return std::string("let the run stream on");
                         },
                         4});
        steps.push_back({"Stop", [this] { return State() == AcquisitionState::Streaming; },
                         [this] {
                             Stop();
                             return std::string("Stop");
                         },
                         2});
        steps.push_back({"Close", [this] { return State() == AcquisitionState::Open; },
                         [this] {
                             CloseBoards();
                             return std::string("Close");
                         },
                         3});
        steps.push_back({"restart", [] { return true; },
                         [this] {
                             Restart();
                             return std::string("close the window, start a new one, Open");
                         }});
    }

    void Start()
    {
        auto& engine = Engine();
        // A run whose boards each send DDC channels logs all it sends; one with a board that
        // sends raw samples (no channel shown On, or no DDC), at the rate the host takes them,
        // logs its first samples only.
        runBoards.clear();
        const std::set<Key> shown = ShownOn();
        // A board whose channels shown On decimate unlike each other is not started, as every
        // run logs: its file's descriptor would hold one rate for them.
        std::vector<unsigned> refused;
        for (const unsigned b : engine.EnabledTargets())
            (UnlikeDecimations(b, shown) ? refused : runBoards).push_back(b);
        // One enabled board without a channel shown On is enough to turn this off for the whole
        // run. With no board left to start it is true, and no run follows.
        logsAll = std::all_of(runBoards.begin(), runBoards.end(), [&](unsigned b) {
            return std::any_of(shown.begin(), shown.end(),
                               [&](const Key& k) { return k.first == static_cast<int>(b); });
        });
        if (auto* all = Get<QCheckBox>("StreamLogForeverCheckBox"); all->isChecked() != logsAll)
            all->click();
        // Has to come after runBoards is set, which DdcSent filters by, and before the click, or
        // the run's first packets would be missed.
        sentBeforeRun = DdcSent();
        shownInData.clear();
        const std::size_t logged = Log().size();
        const auto refusedLine = [](unsigned b) {
            return std::string("[").append(std::to_string(b)).append("]-> Stream not started: ");
        };
        Click("StreamStartBtn");
        // With every board refused the state stays Open, so the wait then rests on the refusal
        // lines alone. A failed ASSERT leaves only this method; RunSequence tests HasFatalFailure
        // afterwards.
        ASSERT_TRUE(TestSupport::PumpUntil(
            [&] {
                if (State() !=
                    (runBoards.empty() ? AcquisitionState::Open : AcquisitionState::Streaming))
                    return false;
                const std::string said = Log().substr(logged);
                return std::all_of(refused.begin(), refused.end(), [&](unsigned b) {
                    return said.find(refusedLine(b)) != std::string::npos;
                });
            },
            TestSupport::MustComeWithin))
            << Log();
        const std::string said = Log().substr(logged);
        for (const unsigned b : engine.EnabledTargets()) {
            const bool expected = std::find(refused.begin(), refused.end(), b) != refused.end();
            if (GuiTest::Occurrences(said, refusedLine(b)) != (expected ? 1 : 0))
                drift.push_back("Module:" + std::to_string(b) + " start " +
                                (expected ? "not refused once" : "refused") + ": " + said);
        }
        // The spectral module may hold commits back for a while after the start. The cores are
        // read only when none is held.
        for (const unsigned board : engine.EnabledTargets()) {
            auto& spectral = engine.Provider(board)->SorvaModule().DspModuleSet().spectral;
            ASSERT_TRUE(TestSupport::PumpUntil([&] { return !spectral.CommitsHeld(); }));
        }
        CheckCores();
        // The run's channels: those shown On as it starts, on its boards.
        onAtStart.clear();
        for (const Key& k : shown)
            if (std::find(runBoards.begin(), runBoards.end(), static_cast<unsigned>(k.first)) !=
                runBoards.end())
                onAtStart.insert(k);
        decimationAtStart.clear();
        for (int i = 0; i < engine.DdcChannels().Count(); ++i)
            decimationAtStart[DdcKey(i)] =
                std::max(engine.DdcChannels().Wrapper(i).DecimationFactor(), 1.0f);
    }
    // The channels of `board` shown On decimate unlike each other, each by the filter file its
    // record names, and the board does not bypass its DDC.
    bool UnlikeDecimations(unsigned board, const std::set<Key>& shown)
    {
        auto& ddc = Engine().DdcChannels();
        if (ddc.BypassDdc())
            return false;
        std::set<float> decimations;
        for (const Key& k : shown) {
            if (k.first != static_cast<int>(board))
                continue;
            FilterConfig filter;
            filter.Load(ddc.Wrapper(ddc.IndexOnBoard(k.first, k.second)).DdcInfo().File);
            decimations.insert(std::max(filter.DecimationFactor, 1.0f));
        }
        // Channels at 16384 and 32768 give two entries and the board is refused. With one channel
        // or none shown On there is nothing to differ.
        return decimations.size() > 1;
    }
    void Stop()
    {
        // Every packet sent so far taken, so that the file holds them: each of the packets of an
        // unframed channel is one of its packet size.
        auto& engine = Engine();
        // Noted before the click, as the packets the file must at least hold. Ones sent between
        // here and the Stop may be in the file as well.
        sentTaken = DdcSent();
        for (const unsigned b : runBoards) {
            std::uint64_t words = 0;
            for (const auto& [k, count] : sentTaken)
                if (k.first == static_cast<int>(b))
                    words += (count - sentBeforeRun.at(k)) * D::DefaultPacketWords;
            auto& provider = *engine.Provider(b);
            if (logsAll && !provider.Run().ddc.frame.mode)
                TestSupport::PumpUntil([&] { return provider.SampleWordCount >= words; });
        }
        Click("StreamStopBtn");
        ASSERT_TRUE(TestSupport::PumpUntil([&] { return State() == AcquisitionState::Open; },
                                           TestSupport::MustComeWithin))
            << Log();
        CheckRunFiles();
    }

    // ---- each run's files -------------------------------------------------------------------

    // Each board's stops finished when its files were last checked, of the window made last.
    std::map<unsigned, std::uint64_t> stopsChecked;

    // Every run logs, in files of the scratch folder; a run that logs its first samples only
    // logs those of a short Sampling Duration (Log Cont. off).
    void LogEachRun()
    {
        // A new window has new providers that count their stops from the beginning, so the old
        // counts must go.
        stopsChecked.clear();
        auto& settings = Engine().ProviderSettings();
        settings.LoggerEnable = true;
        settings.ContinuousLogging = false;
        // At 1800 MHz this is 360,000 input samples, or about 22 samples after a decimation of
        // 16384, far less than one packet.
        settings.SamplingDuration = 0.0002f;
        window->LoadGuiSettings();
    }
    // After a run: each board whose stop has finished since the last check has a descriptor that
    // describes the packets its data file holds, and channels and devices of its channels; a
    // board of the run that sent DDC channels has a file of the packets of those channels alone
    // (all it sent when the run logged all), each checked packet carrying the tune, source and
    // inversion the cells showed after its step; a board that sent raw samples, a file of raw
    // packets.
    void CheckRunFiles()
    {
        auto& engine = Engine();
        for (unsigned b = 0; b < engine.ProviderCount(); ++b) {
            const std::uint64_t stops = engine.Provider(b)->StoppedEvents();
            // A board that has not stopped again since the last check still has its old files,
            // which were checked then.
            if (stops == stopsChecked[b])
                continue;
            stopsChecked[b] = stops;
            const std::string name = scratch / ("Data" + std::to_string(b));
            const std::string descriptor = TestSupport::FileText(name + ".tvx");
            const std::string mismatch = TestSupport::DescriptorMismatch(descriptor, name + ".bin");
            const std::string module = "Module:" + std::to_string(b);
            if (!mismatch.empty())
                drift.push_back(module + " descriptor: " + mismatch);
            if (std::find(runBoards.begin(), runBoards.end(), b) != runBoards.end())
                CheckRunFile(static_cast<int>(b), descriptor, name + ".bin");
        }
    }
    void CheckRunFile(int b, const std::string& descriptor, const std::string& path)
    {
        const std::string module = "Module:" + std::to_string(b);
        std::set<unsigned> sent;
        for (const Key& k : onAtStart)
            if (k.first == b)
                sent.insert(static_cast<unsigned>(k.second));
        // Each channel's stream as I and Q, or bypassed, each channel's stream its own device.
        auto& provider = *Engine().Provider(static_cast<unsigned>(b));
        const bool bypassed = provider.Run().ddc.bypass;
        const int perStream = 2;
        // A file of the first samples only may end before a packet of each channel.
        const std::string described = sent.empty() || logsAll
                                          ? GuiTest::DescribedChannelsMismatch(
                                                descriptor, path, sent.empty(), perStream, bypassed)
                                          : std::string();
        if (!described.empty())
            drift.push_back(module + " descriptor: " + described);
        if (sent.empty()) {
            const auto packets = TestSupport::FilePackets(path);
            for (std::size_t n = 0; n < packets.size(); ++n)
                if (const std::string wrong = Sim::CheckBoardPacket(packets[n]); !wrong.empty()) {
                    drift.push_back(module + " raw file: packet " + std::to_string(n) + " of " +
                                    std::to_string(packets.size()) + ": " + wrong);
                    break;
                }
            return;
        }
        const GuiTest::DdcFile file =
            GuiTest::ReadDdcFile(path, bypassed ? Corvane::SampleFormat::Bypassed(12)
                                                : Corvane::SampleFormat::Ddc(16, true));
        // The pointers lead into `file`, which has to live as long as this map.
        std::map<unsigned, std::vector<const GuiTest::VitaPacket*>> byChannel;
        for (const auto& p : file.packets)
            byChannel[p.channel].push_back(&p);
        for (const auto& [c, packets] : byChannel)
            if (!sent.count(c))
                drift.push_back(module + " file: " + std::to_string(packets.size()) +
                                " packets of channel " + std::to_string(c) +
                                ", which its run did not start with");
        // A run that logs its first samples only holds of each channel no more than its
        // duration on the board's clock and one packet (framed: one frame) past its end.
        const Corvane::RunDuration::Setup& run = provider.Run().duration;
        for (const auto& [c, packets] : byChannel) {
            if (logsAll || packets.empty() || !(run.seconds > 0))
                continue;
            const double past = run.frameSamples > 0 ? static_cast<double>(run.frameSamples)
                                                     : packets.front()->samples;
            // Bypassed, each channel sends its input's samples at the input's rate.
            const double duration =
                run.seconds * run.clockHz /
                (provider.Run().ddc.bypass ? 1.0 : decimationAtStart.at({b, static_cast<int>(c)}));
            const double held = static_cast<double>(
                packets.back()->first + packets.back()->samples - packets.front()->first);
            // With a duration of 22 samples and packets of 4096, one packet passes (4096 < 4118)
            // and two do not (8192).
            if (held >= duration + past)
                drift.push_back(module + " file: channel " + std::to_string(c) + " holds " +
                                Text(held) + " samples, beyond the " + Text(duration) +
                                " of its run's duration and a packet");
        }
        if (!logsAll)
            return;
        // Only an unframed board's packets are all waited for before its Stop.
        const bool framed = Engine().Provider(static_cast<unsigned>(b))->Run().ddc.frame.mode;
        for (const unsigned c : sent) {
            const Key k{b, static_cast<int>(c)};
            if (framed)
                continue;
            const std::uint64_t wanted = sentTaken.at(k) - sentBeforeRun.at(k);
            if (byChannel[c].size() < wanted)
                drift.push_back(module + " file: " + std::to_string(byChannel[c].size()) +
                                " packets of channel " + std::to_string(c) + " of the " +
                                std::to_string(wanted) + " it sent");
        }
        for (const Shown& shown : shownInData) {
            if (shown.key.first != b || !shown.carried.known)
                continue;
            const auto& packets = byChannel[static_cast<unsigned>(shown.key.second)];
            if (shown.packet >= packets.size())
                continue; // said above, or still on its way at a framed run's Stop
            const GuiTest::Baseband got = GuiTest::ReadBaseband(file, *packets[shown.packet],
                                                                decimationAtStart.at(shown.key));
            const std::string which =
                Name("DDC", shown.key) + " packet " + std::to_string(shown.packet) + " of the run";
            if (!shown.carried.tone && got.amplitude > 0.01)
                drift.push_back(which + " carries a tone of level " + Text(got.amplitude) +
                                " where its cells showed " + shown.cells + ": silence");
            // 200 words are about 84 Hz at 1800 MHz, while the closest offsets in the tone table
            // are 2 kHz or 4772 words apart. An inverted channel on input 0 carries the same
            // offset as an uninverted one on input 1; CheckCoresAsShown tells those apart.
            if (shown.carried.tone &&
                (got.amplitude < 0.05 || std::abs(got.word - shown.carried.word) > 200))
                drift.push_back(which + " carries a tone at " + Text(got.word) + " (level " +
                                Text(got.amplitude) + ") where its cells showed " + shown.cells +
                                ": " + Text(shown.carried.word));
        }
    }
    void Restart()
    {
        if (State() == AcquisitionState::Streaming)
            Stop();
        if (State() == AcquisitionState::Open)
            CloseBoards();
        // The window goes before the simulated boards its engine talks to. `expected` stays, so
        // the new window must come up with the records the steps gave.
        window.reset();
        devices.reset();
        MakeWindow();
        OpenBoards();
    }

    // One sequence: its steps, each followed by the checks. False when the views or records
    // drifted.
    bool RunSequence(unsigned seed)
    {
        random.seed(seed);
        // With five sets, seed 140 gives the first one and seed 148 the fourth.
        boards = BoardSets[seed % BoardSets.size()];
        slow = scratch / "slow.ini";
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(slow) << "DecimationFactor=" << SlowDecimation << "\n";
        slower = scratch / "slower.ini";
        std::ofstream(slower) << "DecimationFactor=" << 2 * SlowDecimation << "\n";
        thresholdCopy = scratch / "threshold-copy.ini";
        std::filesystem::copy_file(threshold40, thresholdCopy,
                                   std::filesystem::copy_options::overwrite_existing);
        AddSteps();
        // The boards ticked at the first Open, at least one.
        const int count = BoardCount();
        std::vector<bool> ticks;
        int ticked = 0;
        for (int b = 0; b < count; ++b) {
            // Each board is ticked three times in four, and the last one also if none was before
            // it. The draw comes first, so it is made even when its result does not matter.
            const bool on = Pick(4) > 0 || (b == count - 1 && ticked == 0);
            ticked += on ? 1 : 0;
            if (on)
                firstTicked += (firstTicked.empty() ? "Module:" : ", Module:") + std::to_string(b);
            ticks.push_back(on);
        }
        TargetsFile(ticks);
        // Every channel slow, each board's channel 0 On: most runs send DDC channels.
        std::ofstream channels(scratch / "config/lumo/Settings.ini");
        for (int b = 0; b < count; ++b)
            for (unsigned c = 0; c < 8; ++c)
                channels << Lumo::DdcChannelName(b, c) << "-Channel.File=" << slow << "\n"
                         << Lumo::DdcChannelName(b, c) << "-Channel.Enable=" << (c == 0 ? 1 : 0)
                         << "\n";
        // Closed by hand so that the settings are on disk before MakeWindow starts the program
        // that reads them.
        channels.close();
        MakeWindow();
        Get<QCheckBox>("AutoStopCheckBox")->setChecked(false);
        taken.push_back("Open");
        OpenBoards();
        for (int n = 0; n <= StepsPerSequence; ++n) {
            if (n > 0) {
                std::vector<const Step*> possible;
                // A step of weight 4 is entered four times and so is four times as likely as one
                // of weight 1. The list is not empty, as the sample rate and restart steps are
                // possible in any state.
                for (const Step& step : steps)
                    if (step.possible())
                        possible.insert(possible.end(), static_cast<std::size_t>(step.weight),
                                        &step);
                const Step& step =
                    *possible[static_cast<std::size_t>(Pick(static_cast<int>(possible.size())))];
                taken.push_back(step.take());
                if (State() == AcquisitionState::Streaming && !HasFatalFailure())
                    CheckSendingAsShown("after this step");
            }
            if (HasFatalFailure())
                break;
            // The order matters: new channels need an entry before the FFT selection and the
            // record check use it, and the records are settled before the views are held against
            // them.
            LearnNewChannels();
            FollowFftSelection();
            CheckRecords();
            CheckViews();
            if (!drift.empty() || HasFatalFailure())
                break;
        }
        // The last run's files too.
        if (drift.empty() && !HasFatalFailure() && State() == AcquisitionState::Streaming) {
            taken.push_back("Stop");
            Stop();
        }
        if (drift.empty() && !HasFatalFailure())
            return true;
        std::ostringstream report;
        report << "seed " << seed << ", boards " << boards << " (ticked at first: " << firstTicked
               << "), after step " << taken.size() - 1 << ":\n";
        for (std::size_t i = 0; i < taken.size(); ++i)
            report << "  " << i << ". " << taken[i] << "\n";
        report << "drift:\n";
        for (const auto& line : drift)
            report << "  " << line << "\n";
        // This failure is not fatal, so a run over many seeds goes on to the next one.
        ADD_FAILURE() << report.str();
        return false;
    }
};

class UserSequenceSeeds : public UserSequences, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P(UserSequenceSeeds, EveryViewShowsItsRecordAndEveryCoreRunsIt)
{
    RunSequence(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ci, UserSequenceSeeds, ::testing::ValuesIn(CiSeeds),
                         [](const auto& seed) { return "seed" + std::to_string(seed.param); });

// Seeds given by LUMO_USER_SEQUENCE_SEEDS: "first-last" or a list "a,b,c".
TEST_F(UserSequences, SeedsFromTheEnvironment)
{
    const char* given = std::getenv("LUMO_USER_SEQUENCE_SEEDS");
    if (!given)
        GTEST_SKIP() << "LUMO_USER_SEQUENCE_SEEDS is not set";
    std::vector<unsigned> seeds;
    const std::string text = given;
    if (const auto dash = text.find('-'); dash != std::string::npos) {
        // Both ends are included: "10-12" runs 10, 11 and 12.
        for (unsigned s = std::stoul(text.substr(0, dash)); s <= std::stoul(text.substr(dash + 1));
             ++s)
            seeds.push_back(s);
    } else {
        std::stringstream list(text);
        for (std::string item; std::getline(list, item, ',');)
            seeds.push_back(static_cast<unsigned>(std::stoul(item)));
    }
    // Each seed in a window, boards and folders of its own.
    struct OneSeed : UserSequences
    {
        using UserSequences::RunSequence;
        // The framework's base class demands a body, but this object is made by hand and
        // RunSequence is called on it directly.
        void TestBody() override {}
    };
    int failed = 0;
    for (const unsigned seed : seeds) {
        OneSeed run;
        failed += run.RunSequence(seed) ? 0 : 1;
        if (HasFatalFailure())
            break;
    }
    std::cout << seeds.size() << " seeds, " << failed << " failed\n";
}

} // namespace
