#pragma once

#include "console/FiclUserInterface.h"
#include "engine/ManagerInterfaces.h"
#include "settings/GuiLoadable.h"
#include "settings/IniProtocol.h"
#include "settings/ValueRule.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class Ui_MainWindow;
class MainWindow;
class PlotHost;
class FftChannelWrapper;

namespace PlotwerkNS {
class GraphWidget;
}
class QListWidget;
class QScrollArea;
struct ClockModuleSettings;
class ClockProxy;
class QSignalMapper;
class QTableWidgetEx;
class QTableWidget;
class QTimer;

namespace Corvane {
class LumoDspManager;
class Drc_ProviderSettings;
} // namespace Corvane

// The engine's callbacks into the window; GUI thread only.
class MGR_GUIInterface : public Corvane::IManager_GUIInterface
{
public:
    explicit MGR_GUIInterface(MainWindow* window) : m_window(window) {}

    void AppendMessage(const std::string& text) override;
    void RefreshStatus(int board) override;
    void RatesChanged(int board) override;
    void ReservedNotify() override {}
    void StreamStopped(int board) override;
    void PlotData(int board, Corvane::Buffer& packet, int kind) override;
    void PacketHeader(int board, Corvane::Buffer& packet) override;
    void BeforeOpen() override {}
    void AfterOpen() override {}
    void BeforeClose() override {}
    void AfterClose() override;
    void AfterStart() override {}
    void BeforeStart() override {}
    void AfterStop() override;
    void BeforeStop() override {}
    void StateChanged() override;

private:
    MainWindow* m_window;
};

// The consoles' input line and output; output shares the message log.
class MGR_FiclInterface : public Corvane::IManager_FiclInterface
{
public:
    explicit MGR_FiclInterface(MainWindow* window) : m_window(window) {}

    void AppendOutput(const std::string& text) override;
    std::string CommandLine() override;
    void ClearCommandLine() override;

private:
    MainWindow* m_window;
};

// The application window: the form, the engine and the bindings between them.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Throws when the engine cannot be set up.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Corvane::LumoDspManager& Engine() { return *m_engine; }
    Ui_MainWindow& Form() { return *m_form; }

    // One paragraph (UTF-8) of the message log.
    void AppendMessage(const std::string& text);
    // Widgets into settings, and back.
    void SaveGuiSettings();
    void LoadGuiSettings();
    // `board`'s stream has stopped; the caption's frame count goes with the shown channel's.
    void OnStreamStopped(int board);
    // The acquisition buttons and the bus-master size as a function of the engine's state:
    // Open and the size only when closed, Start only when open and idle, Stop while a start or a
    // stream runs, Close when open and not starting or streaming. After a Start click the fields
    // are reloaded once the start is no longer under way.
    void UpdateControls();
    // The engine's close has completed: the graph is emptied and the target table rewritten; a
    // window that was asked to close meanwhile closes now.
    void OnBoardsClosed();

    // Status displays, run on every timer tick of a provider.
    void RefreshStatus(int provider);
    // Steps the board's DDC frequency schedule on its packets of stream 0 in framed,
    // unscheduled mode.
    void OnPacketHeader(int board, Corvane::Buffer& packet);
    // The target table: one row per target, open or not.
    void FillTargetStatus();
    void RebuildStatusTable();
    // The data amount `seconds` of streaming deliver; logs the first board's sample format.
    std::uint64_t LogStreamInfo(float seconds);
    void FillStatusTargets();
    void ApplyFftSourceCodes();
    // DSP pages: the first call after an Open configures the engine's DSP cores, binds and
    // builds the channel tables; every call enables the FFT pages when there are FFT channels.
    void ConfigureDspPages();
    // The console targets: one row per enabled target.
    void FillConsoleTargets();

    // The spectrum plot; null when the form has no "GraphPanel".
    PlotHost* Plot() { return m_plot.get(); }
    // The plot's graph, the empty one without a plot.
    PlotwerkNS::GraphWidget& Graph();
    // A spectrum or peak packet of `board`: drawn when it is the selected FFT channel's.
    void PlotData(int board, Corvane::Buffer& packet, int kind);
    void SetSpectrumOutput(int index);

    // The board's cores took new rates: the FFT source is applied again when the selected FFT
    // channel is one of its own.
    void OnRatesChanged(int board);
    QTableWidgetEx* DdcChannelTable() const { return m_ddcTable; }
    QTableWidgetEx* FftSetupChannelTable() const { return m_fftTable; }
    int SelectedFftRow() const { return m_selectedFftRow; }

    // A numeric field with the rule of its key, as the field shows values.
    using FieldRule = std::variant<Corvane::ValueRule<int>, Corvane::ValueRule<unsigned>,
                                   Corvane::ValueRule<float>, Corvane::ValueRule<double>>;
    struct CheckedField
    {
        const QObject* field;
        FieldRule rule;
    };
    // Every numeric field bound so far (the DSP pages' at the first Open).
    const std::vector<CheckedField>& CheckedFields() const { return m_checkedFields; }

public slots:
    // Adapts the timing page to the clock module the engine holds; without one the page keeps
    // what the form built.
    void ClockModuleGuiConfig();

protected:
    void changeEvent(QEvent* event) override;
    // Closing the window closes the boards first; while their files are still being written the
    // window stays and closes once they are.
    void closeEvent(QCloseEvent* event) override;
    // The graph redraws for the new size.
    void resizeEvent(QResizeEvent* event) override;
    // On the first show: the form's fixed sizes suit smaller fonts than this system may have.
    void showEvent(QShowEvent* event) override;

private slots:
    void on_OpenBtn_clicked();
    void on_CloseBtn_clicked();
    void on_StreamStartBtn_clicked();
    void on_StreamStopBtn_clicked();
    void on_StreamLogForeverCheckBox_clicked(bool checked);
    void on_PowerMeterGroup_clicked();
    void on_ArithmeticOverflowGroup_clicked();
    // The graph redraws when its page is shown.
    void on_Tabs_currentChanged(int index);
    void CheckOverflowTableCell(bool set, int column, int row);
    // An edit of a target row: its target number and enabled check into the engine's lists.
    void on_tableStatus_cellChanged(int row, int column);
    // The board information of the chosen target, when its board is open.
    void on_tableStatus_currentCellChanged(int currentRow, int currentColumn, int previousRow,
                                           int previousColumn);
    // The overflow table of the board chosen in the status list.
    void on_StatusTargetList_currentRowChanged(int row);

    void on_FiclCommandEdit_returnPressed();
    void on_FiclCommandEdit_textEdited(const QString& text);
    void on_LogicReadButton_clicked();
    void on_LogicWriteButton_clicked();
    void on_PortReadButton_clicked();
    void on_PortWriteButton_clicked();
    void on_DeviceReadButton_clicked();
    void on_DeviceWriteButton_clicked();
    void on_DebugScriptBrowseButton_clicked();
    void on_DebugScriptExecuteButton_clicked();
    // Timing page and the Setup page's frequency-list file.
    void on_TT_SoftwareTriggerEnableB_clicked();
    void on_TT_SoftwareTriggerDisableB_clicked();
    void on_TT_GPSEnableB_clicked();
    void on_TT_GPSDisableB_clicked();
    void on_TT_PpsArmButton_clicked();
    void on_TT_TriggerInBtn_clicked();
    void on_FrameModeFreqsListFileButton_clicked();

    // DSP pages.
    void on_DdcChannelEnableButton_clicked();
    void on_DdcChannelDisableButton_clicked();
    void on_DDCUpdateChanButton_clicked();
    void on_DDCTestSignalUpdateButton_clicked();
    void on_DDCChanConfigFileSelBtn_clicked();
    void on_FftSetupUpdateButton_clicked();
    void on_FftSetupInputSourceCombo_currentIndexChanged(int index);
    void on_FftSetupWindowingCombo_currentIndexChanged(int index);
    void on_FftSetupPeakMonitorFileSelectButton_clicked();
    void on_FftSetupManualTriggerButton_clicked();
    void DdcTableCurrentCellChanged(int currentRow, int currentColumn, int previousRow,
                                    int previousColumn);
    void DdcTableChanged(std::vector<int> selected);
    void FftSetupTableCurrentCellChanged(int currentRow, int currentColumn, int previousRow,
                                         int previousColumn);
    void EmbeddedCombo_currentIndexChanged(const QString& position);

private:
    friend class MGR_GUIInterface; // its stop hook turns the software trigger off

    // Setup page: its provider-setting bindings (registered inside BindProviderSettings, in
    // their place in the list), the application's alert names and the hidden DAC rate.
    void BindSetupPageSettings(Corvane::Drc_ProviderSettings& settings);
    void PrepareSetupPage();
    // The clock settings as they stand: the boards between runs set their clocks up from them
    // (LumoDspManager::FollowClockSettings), the FFT channels of those whose rate changed run
    // the rate it gives, and the rates in use are shown.
    void TakeClockSettings();
    // Beside the ADC Freq field, the rate each open board's clock runs at
    // (Drc_Provider::RateInUse); nothing while none is open.
    void ShowRatesInUse();
    // Timing page: the clock-module settings record.
    void BindClockSettings(ClockModuleSettings& settings);
    // Runs the form's retranslation, then gives back what it overwrites: the texts of the
    // lists the window filled and the current indexes of the combos.
    void RetranslateForm();
    // The GPS and software trigger buttons from what the modules hold: Enable while it is off,
    // Disable while it is on, neither while no module can say. Without a module both pairs
    // stay disabled.
    void ShowModuleSwitches();
    // Turns the modules' software trigger on or off (see RequestSwitch).
    void RequestSoftwareTrigger(bool on, bool said);
    // Sends `request` (`send`) to the modules, for the switch `held` reads. A module that is not
    // open takes it as the setting its next Open applies when it keeps one, and a click (`said`)
    // then says so; with none to take it the click says that nothing was sent. The buttons then
    // show what the modules hold.
    void RequestSwitch(const std::string& request, std::optional<bool> (ClockProxy::*held)() const,
                       const std::function<void()>& send, bool said);
    // True when a clock module is present; else one line says that `request` reaches none.
    bool ClockModulePresent(const std::string& request);
    // True when a present clock module is open, so that `request` reaches its hardware; else
    // one line says that nothing was sent.
    bool ClockModuleOpen(const std::string& request);
    // A widget of a page that may not be part of this form; null when absent.
    template <class W> W* PageWidget(const char* name) const { return findChild<W*>(name); }
    // Runs `action` with the engine's console index of the current console target row; without
    // a current row nothing runs and one line says why, led by `request`.
    void WithConsole(const std::string& request, const std::function<void(unsigned)>& action);
    // Each row of the stream table from the board it was set up for (m_streamBoards); the
    // counts of the boards of the last run alone (m_runBoards).
    void PaintStreamCounters();
    // Starts a round of power readings of the board's first meter, one source after the other.
    void PaintPowerMeters(int board);
    // The settled reading of the round's current source; then the next source, if any.
    void PaintPower();
    void PaintOverflowFlags(int board);
    // The overflow table's rows: the monitors of `board`.
    void ShowOverflowTable(int board);
    // Each provider's tick takes its board's frame counts; the tick of the board that owns the
    // plotted FFT channel hands the graph that channel's count and bin width.
    void PassSpectrumCounters(int provider);
    // What the graph's traces were drawn for: a channel (board and core), its source and the
    // bin width of its input.
    struct PlotScope
    {
        int board = -1;
        int core = -1;
        int source = -1;
        float binWidth = 0;
        bool operator==(const PlotScope&) const = default;
        // The same channel and source, whatever their scale.
        bool SameView(const PlotScope& other) const
        {
            return board == other.board && core == other.core && source == other.source;
        }
    };
    // What takes the scope: a Start or the run of the shown channel's board, which any change of
    // it retitles, or the user's choice of what the graph shows, which only another channel or
    // source does: the scale a setup changed between runs gives waits for the next Start.
    enum class ScopeTaken { Run, Shown };
    // The scope of the shown FFT channel as it stands. When it differs from the one the graph
    // drew for, the traces and the frame count go, every board's counts start again, the graph
    // takes the scope's scale (the board's rate, the source's kind and decimation, the bin
    // width) and the spectra the channel's board wrote before are not drawn
    // (Drc_Provider::DropSpectraInFlight): whatever changed has been written to the core by
    // then. Taken at a Start, a change of what the graph shows and while the channel's board
    // streams; a setup changed between runs waits for the next Start, and the traces of the run
    // that ended stay, also through a current-cell move within the shown channel's row.
    void KeepPlotScope(ScopeTaken why = ScopeTaken::Run);
    // Widens the overflow table and its group to show every flag column.
    void FitOverflowTable();
    // The first clock module's row of the timing table, when there is a module.
    void WriteTimingRow();
    // DSP pages.
    void CreateDspTables();
    void RegisterDspBindings();
    void SetDdcChannelEnable(bool enable);
    void SetDdcEnableButtons(bool enabled);
    bool ChannelsSelected(const std::vector<int>& rows);
    // True when there are `count` > 0 of what a button acts on; else one line, after the
    // button's name, says why there are none: no board opened yet, or none has a `kind`.
    bool ChannelsBuilt(int count, const std::string& kind, const std::string& button);
    int SelectedFftBoard();
    bool PlotsChannelOf(int board, const Corvane::Buffer& packet);
    void FillFftInputSourceCombo(int board);
    void FillWindowingCombo();
    void AddTableCombo(int row, int column, const std::vector<std::string>& texts, int current);
    // The FFT Plot page's one row: channel `row`'s, its choices showing its record's.
    void ShowFftChannelInPlotTable(int row);
    void FftSetupInputSourceComboEmitCall(int idx, bool update);
    void FftSetupWindowingComboEmitCall(int idx, bool update);
    void EmbeddedCombo_currentIndexChangedEmitCall(const QString& position, bool update);
    // Sets an embedded combo of the FFT plot table without coming back into the window.
    void SetEmbeddedCombo(int row, int column, int index);
    // The side widgets of the DDC page (its Output Data Format, the DDC collection's own) with the
    // Setup page's frame-mode group, and those of the FFT setup page: views of the collections'
    // cached records, which hold the record of the channel of m_ddcViewRow and of
    // m_selectedFftRow.
    std::vector<const QObject*> DdcViewControls() const;
    std::vector<const QObject*> FftViewControls() const;
    // Every view of the channels' records drawn afresh from them: the cached records reloaded
    // from the shown channels, the tables' rows, the side widgets and the FFT Plot page's
    // choices. Nothing drawn here comes back as an edit.
    void DrawViews();
    // The views of `controls` alone drawn afresh, for a change that reaches no other: the cached
    // records reloaded from the shown channels and the FFT Plot page's choices first.
    void DrawViews(const std::vector<const QObject*>& controls);
    // The cached records from the shown channels, and the FFT Plot page's choices from the
    // selected FFT channel's.
    void LoadShownRecords();
    // An edit in the side widgets `controls`: each into the cached record, what changed in it
    // into the shown channel at once (its record and its cores; a DDC edit that would change a
    // streaming run's shape refused with a line), then every view drawn afresh.
    void TakeViews(const std::vector<const QObject*>& controls);
    // An edit in row `row` of a channel table (DDC or tone): the row into its channel, which runs
    // it at once (a DDC row as ApplyDdcRows takes it), then every view drawn afresh.
    void TakeViewRow(QTableWidget* table, int row);
    // The DDC table's `rows` as typed, each one edit of its channel: into its record and to its
    // cores at once, or refused while its board's run streams if it would change the run's shape
    // (DdcChannelCollection::ApplyRecords); a changed source or inversion goes to the row's
    // channelizer group; the selected FFT channel fed again.
    void ApplyDdcRows(const std::vector<int>& rows);
    // The FFT channel of row `row` runs its record, with its source's decimation at its board's
    // rate, committed.
    void ApplyFftChannel(int row);
    // What the boards run as their clocks and setup now stand, after any change of them (an Open,
    // a clock setting, a run's end, a DDC or frame-mode edit): between runs each board's DSP
    // channels take its clock's rate (LumoDspManager::FollowBoardRates); every FFT channel is fed
    // again what its board gives it (FeedFftChannel: its rate, its DDC channel's decimation,
    // which a filter or the Output Data Format may have changed, the frame mode), and one whose
    // intake changed, or that runs no rate yet, runs the rate it now makes; the channel rows (tune
    // and tone tips, Frames/sec) show it. The graph keeps what it drew: it takes a new setup at
    // the next Start or when the user changes what it shows (KeepPlotScope).
    void FollowSetup();
    // Connects the user's edits of a view (a field left, a choice, a check, a table cell) to
    // TakeViews or TakeViewRow, once per widget.
    void WatchViewEdits(QObject* control);
    // The selected FFT channel's source re-applied after its DDC input changed, and its frame
    // decimation fed again, committed on its board.
    void FeedSelectedFft();
    // The bin width in kHz of the input the FFT channel takes as it is fed, at its board's rate
    // (FftChannelMath::FftInputRate, the rule the engine and the firmware follow); 0 when it
    // takes none.
    float FftBinWidth(FftChannelWrapper& channel);
    // Whether source `source` of an FFT channel on `board` is one of its DDC channels.
    bool FftSourceIsDdc(int board, int source);
    bool FftSourceIsTest(int board, int source);

    void BindProviderSettings(Corvane::Drc_ProviderSettings& settings);
    // Where the numeric fields say what they refuse: the message log.
    Corvane::RefusalSink MessageSink();
    // Adds the binder of a numeric field or table, whose typed value is checked as the user
    // leaves it (Enter, Tab or another widget taking the focus; a table's cell editor closing),
    // as well as when the window saves its fields; a field's rule joins CheckedFields.
    // With `view`, the binder is one of m_views.
    template <class Binder> void AddCheckedField(const Binder& binder, bool view = false)
    {
        AddCheckedBinder(binder, view);
        if constexpr (requires { binder.FieldCheckOf().Rule; }) {
            const auto& rule = binder.FieldCheckOf().Rule;
            m_checkedFields.push_back({binder.Control(), rule});
            FitField(binder.Control(), {rule.Show(rule.Low()), rule.Show(rule.High())});
        }
    }
    void AddCheckedBinder(const Corvane::IGuiLoadable& binder, bool view = false);
    // A view of a channel's record (m_views), its edits watched.
    void AddView(const Corvane::IGuiLoadable& binder);
    // Widens a field to show each of `texts` whole (the ends of what it takes).
    void FitField(QObject* field, const std::vector<std::string>& texts);
    // An empty graph with no frames counted, for a new stream or a closed board.
    void ClearGraph();
    // Runs one step of a handler; an exception becomes a line of the message log, so the
    // handler can go on with its remaining steps. False when the step threw.
    bool Step(const std::function<void()>& step);
    // Widens what the form's fixed sizes leave too small for this system's font.
    void FitControls();
    // Puts the tabs into a scroll area: in a window smaller than a page the page scrolls, and
    // the message log below keeps its place instead of covering it.
    void LetPagesScroll();
    // On the first show: the window opens large enough for the largest page.
    void OpenShowingThePages();

    std::unique_ptr<Ui_MainWindow> m_form;
    // Settings files that cannot be read or saved are said in the message log while it exists.
    std::unique_ptr<Corvane::SettingsMessageRoute> m_settingsMessages;
    std::unique_ptr<MGR_GUIInterface> m_guiSink;
    std::unique_ptr<MGR_FiclInterface> m_ficlSink;
    std::unique_ptr<Corvane::LumoDspManager> m_engine;
    Corvane::GuiLoadableList m_binders;
    // The DSP pages' views of the channels' records (tables, side widgets, frame-mode group):
    // drawn from the records whenever they change and never read back by SaveGuiSettings; a
    // user's edit in one writes its record at once (TakeViews, TakeViewRow).
    Corvane::GuiLoadableList m_views;
    int m_drawingViews = 0; // views being drawn: their widgets' signals are not edits
    std::vector<const QObject*> m_checkedOnLeave; // the controls AddCheckedField connected
    std::vector<CheckedField> m_checkedFields;
    // Lists whose items the window wrote, and the number of items the form gives each list.
    std::vector<QListWidget*> m_filledLists;
    std::vector<std::pair<QListWidget*, int>> m_formListRows;
    bool m_fitted = false;
    // The window was asked to close while the boards were not closed yet.
    bool m_quitting = false;
    bool m_ending = false;          // in the destructor
    bool m_startChecking = false;   // a Start click whose checks the fields have not shown yet
    QScrollArea* m_pages = nullptr; // holds the tabs; child of the central widget
    std::unique_ptr<PlotHost> m_plot;
    bool m_configured = false;
    // The boards the DSP pages were built for, and where their binders begin.
    std::vector<unsigned> m_dspBoards;
    std::size_t m_dspBinders = 0;
    std::size_t m_dspCheckedFields = 0;
    // Engine console index of each row of the console target list, as filled by Open.
    std::vector<unsigned> m_consoleTargets;
    bool m_consoleTargetsFilled = false; // an Open has listed the ticked targets
    // DSP pages: the tables are children of their designer tables, which host them.
    QTableWidgetEx* m_ddcTable = nullptr;
    QTableWidgetEx* m_fftTable = nullptr;
    // The round of power readings: its settling timer (made at the first round), board and
    // source.
    QTimer* m_powerTimer = nullptr;
    // Repaints the timing row and the GPS buttons once a second while the boards are open: the
    // modules' readings change whether or not a stream ticks.
    QTimer* m_timingTimer = nullptr;
    int m_powerBoard = -1;
    int m_powerSource = 0;
    QSignalMapper* m_comboMapper = nullptr; // child of the window, made by the first combo
    int m_selectedFftRow = 0;
    PlotScope m_plotScope; // of the graph's traces
    // The DDC channel the DDC page's side panel and the frame-mode group show; -1 none.
    int m_ddcViewRow = -1;
    // The board of each stream-table row: the boards enabled at the last Open.
    std::vector<unsigned> m_streamBoards;
    // The boards the last Start since then reached (all of them before one): the row of a board
    // that takes no part in a run shows no counts.
    std::vector<unsigned> m_runBoards;
};
