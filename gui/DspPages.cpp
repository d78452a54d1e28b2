// The window's DSP pages: DDC channel table and side panel, test generator, FFT setup table,
// the FFT plot table's embedded combos and the manual trigger.
#include "dsp/DspLayout.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftWindowTables.h"
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/DspTables.h"
#include "gui/GraphWidget.h"
#include "gui/MainWindow.h"
#include "gui/WidgetBinders.h"
#include "support/StringUtils.h"
#include "ui_MainWindow.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <optional>

#include <algorithm>

using namespace Corvane;

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::vector<std::string> WindowNames()
{
    std::vector<std::string> names;
    for (int i = 0; FftWindowName(i) != nullptr; ++i)
        names.emplace_back(FftWindowName(i));
    return names;
}

void FillCombo(QComboBox* combo, const std::vector<std::string>& texts)
{
    combo->clear();
    for (const auto& text : texts)
        combo->addItem(FromUtf8(text));
}

bool HoldsTexts(const QComboBox* combo, const std::vector<std::string>& texts)
{
    if (combo->count() != static_cast<int>(texts.size()))
        return false;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) != FromUtf8(texts[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

// Widens a narrow side table to show all its columns: the form's widths suit smaller fonts.
void FitTableWidth(QTableWidget* table)
{
    table->resizeColumnsToContents();
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        if (!table->isColumnHidden(c))
            width += table->columnWidth(c);
    table->setMinimumWidth(std::max(table->minimumWidth(), width));
}

// Shows every row of a side table and every column, the boxes around it widened to hold it: the
// rows are known at the first Open only.
void FitTableRows(QTableWidget* table)
{
    FitTableWidth(table);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    table->setMinimumHeight(std::max(table->minimumHeight(), height));
    // Each box's size is asked afresh once the one inside it has grown.
    table->updateGeometry();
    for (QWidget* box = table->parentWidget(); box; box = box->parentWidget()) {
        if (auto* group = qobject_cast<QGroupBox*>(box))
            group->setMaximumWidth(
                std::max(group->maximumWidth(), group->minimumSizeHint().width()));
        box->updateGeometry();
    }
}

// Counts a drawing of the views for as long as it lasts.
class Drawing
{
public:
    explicit Drawing(int& depth) : m_depth(depth) { ++m_depth; }
    ~Drawing() { --m_depth; }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

private:
    int& m_depth;
};

constexpr const char* FilterFiles = "Filter INI Files (*.ini *.INI)";
constexpr int ContinuousTrigger = 2;
constexpr int SingleTrigger = 1;
constexpr int DisabledTrigger = 0;

} // namespace

void MainWindow::CreateDspTables()
{
    auto& f = *m_form;
    m_ddcTable = new QTableWidgetEx(f.DdcTable);
    connect(m_ddcTable, &QTableWidgetEx::updateRequired, this, &MainWindow::DdcTableChanged);
    connect(m_ddcTable, &QTableWidget::currentCellChanged, this,
            &MainWindow::DdcTableCurrentCellChanged);
    m_fftTable = new QTableWidgetEx(f.FftSetupTable);
    connect(m_fftTable, &QTableWidget::currentCellChanged, this,
            &MainWindow::FftSetupTableCurrentCellChanged);
    SetupToneTable(f.DDCTestSignalTable, {"Tone1"});
    f.DDCTestSignalTable->setColumnHidden(1, true); // the phase, as every row write leaves it
    FitTableWidth(f.DDCTestSignalTable);
    FillCombo(f.DDCSourceSelectComboBox_2, AppConstants::AdcSourceNames());
    // The engine builds no DUC channels: the page stays out of the window.
    f.Tabs->removeTab(f.Tabs->indexOf(f.DucTab));
    f.DucTable->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void MainWindow::ConfigureDspPages()
{
    auto& f = *m_form;
    auto& fft = m_engine->FftChannels();
    // The channels are built for the boards enabled at the first Open, and again at an Open
    // whose enabled boards differ: a board ticked later is set up as one ticked from the first.
    // No board is open at an Open, so no core runs meanwhile.
    const std::vector<unsigned> enabled = m_engine->EnabledTargets();
    if (!m_configured || enabled != m_dspBoards) {
        if (m_configured) {
            // The binders of the channels about to go; their values are in their records.
            m_binders.Truncate(m_dspBinders);
            m_views.Truncate(0);
            m_checkedFields.erase(m_checkedFields.begin() +
                                      static_cast<std::ptrdiff_t>(m_dspCheckedFields),
                                  m_checkedFields.end());
        }
        // The views showed channels about to go.
        m_ddcViewRow = -1;
        m_selectedFftRow = -1;
        // Configure reloads the provider settings from their store: put the values Open took
        // from the widgets there first, so choices made before this Open are kept.
        m_engine->ProviderSettings().Save();
        m_engine->Configure();
        // The rows show each channelizer group's one input, and the side panel each board's one
        // frame mode, from the start.
        m_engine->DdcChannels().ShareGroupInputs();
        m_engine->DdcChannels().ShareFrameModes();
        m_dspBinders = m_binders.Count();
        m_dspCheckedFields = m_checkedFields.size();
        RegisterDspBindings();
        m_dspBoards = enabled;
        ShowOverflowTable(std::max(0, f.StatusTargetList->currentRow()));
        std::vector<std::string> names;
        m_engine->DdcChannelNames(names);
        SetupDdcTable(m_ddcTable, names);
        names.clear();
        fft.ChannelNames(names);
        SetupFftTable(m_fftTable, names);
        if (fft.Count() > 0) {
            // Likewise the FFT page: its record is the first channel's own.
            fft.LoadCached(0);
            m_selectedFftRow = 0;
            FillFftInputSourceCombo(SelectedFftBoard());
            ApplyFftSourceCodes();
            FillWindowingCombo();
            ShowFftChannelInPlotTable(0);
            FftSetupInputSourceComboEmitCall(fft.Cached().Source, true);
            if (fft.Cached().OutputMode >= 0)
                SetSpectrumOutput(fft.Cached().OutputMode);
        }
        // The side panel shows the first channel, not what it last showed of any board; every
        // table has its rows by now.
        if (m_engine->DdcChannels().Count() > 0)
            m_ddcTable->selectionModel()->setCurrentIndex(m_ddcTable->model()->index(0, 0),
                                                          QItemSelectionModel::NoUpdate);
        LoadGuiSettings();
        m_configured = true;
    }
    // One stream row per enabled board, also for boards enabled since the first Open; each row
    // keeps its board until the next Open, whatever is ticked or unticked meanwhile.
    m_streamBoards = m_engine->EnabledTargets();
    m_runBoards = m_streamBoards;
    std::vector<std::string> modules;
    for (const unsigned board : m_streamBoards)
        modules.push_back(LumoManagerBase::ModuleName(board));
    SetupStreamStatusTable(f.StreamStatusTable, modules);
    const bool spectra = fft.Count() > 0;
    f.FftTab->setEnabled(spectra);
    f.FftSetupTab->setEnabled(spectra);
    if (!spectra)
        LoadGuiSettings();
}

void MainWindow::RegisterDspBindings()
{
    auto& f = *m_form;
    auto& ddc = m_engine->DdcChannels();
    auto& fft = m_engine->FftChannels();
    auto& cachedDdc = ddc.Cached();
    auto& cachedFft = fft.Cached();
    const auto status = [this](const std::string& line) { AppendMessage(line); };

    // The Output Data Format, every board's DDC channels', is a view of the DDC page: the FFT rows
    // those channels feed follow a choice at once, a streaming board's at its run's end.
    AddView(ControlLoader<QComboBox, int>(f.DDCOutputDataFmtListBx, &ddc.BypassDdcSetting()));
    m_binders.Add(ControlLoader<QLineEdit, std::string>(f.FrameModeFreqsListFileEdit,
                                                        &ddc.ScheduleFreqsFile()));
    const DdcLoadArg load{AppConstants::AdcSourceNames(), 0};
    const DdcSaveArg save{DdcTextCodes(), 0};
    for (int i = 0; i < ddc.Count(); ++i) {
        const auto row = static_cast<unsigned long long>(i);
        Lumo::ChannelWrapper* channel = &ddc.Wrapper(i);
        AddCheckedField(DdcTableBinder(m_ddcTable, &ddc.Channel(i).DdcInfo(), {load.first, row},
                                       {save.first, row}, status,
                                       [channel] { return channel->TuneInUse(); }),
                        true);
    }
    AddView(ControlLoader<QComboBox, int>(f.DDCSourceSelectComboBox_2, &cachedDdc.Source));
    AddView(ControlLoader<QLineEdit, std::string>(f.DDCChanConfigFileEditBx_2, &cachedDdc.File));
    const Lumo::DdcRecordRules ddcRules = Lumo::DdcRules("Ddc.Cached.");
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
                        f.DDCChanTuningFreqEditBx_2, &cachedDdc.Frequency, 3,
                        {ddcRules.Frequency.Labelled("Tuning Freq"), status}),
                    true);
    AddView(ControlLoader<QCheckBox, bool>(f.DDCSpecInvCheckBox_2, &cachedDdc.SpectrumInvert));
    // The Setup page's "DDC Frame Mode" group.
    auto& frame = cachedDdc.FrameMode;
    AddView(ControlLoader<QListWidget, unsigned>(f.FrameModeListBox, &frame.mode));
    AddCheckedField(ControlLoader<QLineEdit, unsigned>(
                        f.FrameModeSizeEdit, &frame.sz,
                        {ddcRules.FrameSize.Labelled("DDC Frame Mode Size"), status}),
                    true);
    AddCheckedField(ControlLoader<QLineEdit, unsigned>(
                        f.FrameModeDelayEdit, &frame.delay,
                        {ddcRules.FrameDelay.Labelled("DDC Frame Mode Delay"), status}),
                    true);
    AddView(ControlLoader<QComboBox, unsigned>(f.FrameModeSchedulerCombo, &frame.sched));
    AddView(ControlLoader<QCheckBox, bool>(f.FrameModeEnableTuningScheduleCheck, &frame.en));
    // One row for each tone generator: its board's and core's own tone.
    auto& tones = m_engine->ToneGenerators();
    std::vector<std::string> toneRows;
    for (int i = 0; i < tones.Count(); ++i)
        toneRows.push_back(
            ToneRowName(tones.Generator(i)->BoardIndex(), tones.Generator(i)->CoreIndex()));
    SetupToneTable(f.DDCTestSignalTable, toneRows);
    f.DDCTestSignalTable->setColumnHidden(1, true);
    FitTableRows(f.DDCTestSignalTable);
    for (int i = 0; i < tones.Count(); ++i) {
        auto* generator = tones.Generator(i);
        AddCheckedField(ToneBinder(f.DDCTestSignalTable, &generator->Settings(), i, i,
                                   generator->Name(), status,
                                   [generator] { return generator->ToneInUse(); }),
                        true);
    }
    // Without an FFT channel the FFT pages stay disabled and their choices empty: the cached
    // record keeps what the file holds.
    if (fft.Count() == 0)
        return;
    for (int i = 0; i < fft.Count(); ++i) {
        auto& channel = fft.Channel(i);
        const auto row = static_cast<unsigned long long>(i);
        // The table only shows: its edits are not watched.
        const FftChannelWrapper* shown = &channel;
        LumoDspManager* engine = m_engine.get();
        m_views.Add(FftTableBinder(
            m_fftTable, &channel.Settings(), row,
            MakeFftTextLists(m_engine->FftSourceNames(channel.BoardIndex())), row, status,
            [shown] { return shown->FpsInUse(); },
            [engine, shown] { return engine->FftWithoutInput(*shown); }));
    }
    // The source and window choices apply through their own handlers.
    m_views.Add(ControlLoader<QComboBox, int>(f.FftSetupInputSourceCombo, &cachedFft.Source));
    m_views.Add(ControlLoader<QComboBox, int>(f.FftSetupWindowingCombo, &cachedFft.Window));
    AddView(ControlLoader<QCheckBox, bool>(f.FftSetupFastAttackCheckBox, &cachedFft.FasdEnable));
    const FftRecordRules fftRules = FftRules("FftCached.", 0);
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
                        f.FftSetupFastAttackEdit, &cachedFft.Fasd, 4,
                        {fftRules.Fasd.Labelled("Fast Attack, Slow Decay"), status}),
                    true);
    AddView(ControlLoader<QComboBox, int>(f.FftSetupOutputSpectrumComboBox, &cachedFft.OutputMode));
    AddView(ControlLoader<QLineEdit, std::string>(f.FftSetupPeakMonitorFileEdit,
                                                  &cachedFft.ThresholdFile));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
                        f.FftSetupFramePerSecondEdit, &cachedFft.Fps, 3,
                        {fftRules.Fps.Labelled("Frames Per Second"), status}),
                    true);
    AddView(ControlLoader<QComboBox, int>(f.FftSetupTriggerModeComboBox, &cachedFft.TriggerMode));
}

bool MainWindow::ChannelsSelected(const std::vector<int>& rows)
{
    if (!rows.empty())
        return true;
    AppendMessage("Please select channel(s) to apply");
    return false;
}

bool MainWindow::ChannelsBuilt(int count, const std::string& kind, const std::string& button)
{
    if (count > 0)
        return true;
    AppendMessage(
        button + (m_configured ? ": the boards have no " + kind
                               : ": please open the board(s) first, there is no " + kind + " yet"));
    return false;
}

void MainWindow::SetDdcEnableButtons(bool enabled)
{
    m_form->DdcChannelEnableButton->setEnabled(!enabled);
    m_form->DdcChannelDisableButton->setEnabled(enabled);
}

std::vector<const QObject*> MainWindow::DdcViewControls() const
{
    const auto& f = *m_form;
    return {f.DDCOutputDataFmtListBx,    f.DDCSourceSelectComboBox_2,
            f.DDCChanConfigFileEditBx_2, f.DDCChanTuningFreqEditBx_2,
            f.DDCSpecInvCheckBox_2,      f.FrameModeListBox,
            f.FrameModeSizeEdit,         f.FrameModeDelayEdit,
            f.FrameModeSchedulerCombo,   f.FrameModeEnableTuningScheduleCheck};
}

std::vector<const QObject*> MainWindow::FftViewControls() const
{
    const auto& f = *m_form;
    return {f.FftSetupInputSourceCombo,       f.FftSetupWindowingCombo,
            f.FftSetupFastAttackCheckBox,     f.FftSetupFastAttackEdit,
            f.FftSetupOutputSpectrumComboBox, f.FftSetupPeakMonitorFileEdit,
            f.FftSetupFramePerSecondEdit,     f.FftSetupTriggerModeComboBox};
}

void MainWindow::AddView(const IGuiLoadable& binder)
{
    m_views.Add(binder);
    WatchViewEdits(binder.Control());
}

void MainWindow::WatchViewEdits(QObject* control)
{
    if (!control || std::find(m_checkedOnLeave.begin(), m_checkedOnLeave.end(), control) !=
                        m_checkedOnLeave.end())
        return;
    m_checkedOnLeave.push_back(control);
    const auto edited = [this, control] {
        if (m_ending || m_drawingViews != 0)
            return;
        Step([this, control] { TakeViews({control}); });
        // The widget may go on with the user's input once its signal returns (a list clicked
        // selects the row clicked after making it current), over what was drawn: once it has
        // done, it shows the value in use again, also where that is not the value picked.
        QMetaObject::invokeMethod(
            this,
            [this, control] {
                if (!m_ending)
                    Step([this, control] { DrawViews({control}); });
            },
            Qt::QueuedConnection);
    };
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::editingFinished, this, edited);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        connect(box, &QCheckBox::toggled, this, edited);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        connect(list, &QListWidget::currentRowChanged, this, edited);
    } else if (auto* table = qobject_cast<QTableWidget*>(control)) {
        // A cell typed into or pasted onto; the window's own writes come while it draws.
        connect(table, &QTableWidget::itemChanged, this, [this, table](QTableWidgetItem* item) {
            if (item && !m_ending && m_drawingViews == 0)
                Step([this, table, item] { TakeViewRow(table, item->row()); });
        });
    }
}

void MainWindow::DrawViews()
{
    const Drawing drawing(m_drawingViews);
    LoadShownRecords();
    m_views.InvalidateAll();
    m_views.LoadAll();
}

void MainWindow::DrawViews(const std::vector<const QObject*>& controls)
{
    const Drawing drawing(m_drawingViews);
    LoadShownRecords();
    for (const QObject* control : controls)
        m_views.LoadControl(control);
}

void MainWindow::LoadShownRecords()
{
    auto& ddc = m_engine->DdcChannels();
    auto& fft = m_engine->FftChannels();
    if (m_ddcViewRow >= 0 && m_ddcViewRow < ddc.Count())
        ddc.LoadCached(m_ddcViewRow);
    if (m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count()) {
        fft.LoadCached(m_selectedFftRow);
        // The FFT Plot page's one row is the selected channel's.
        SetEmbeddedCombo(0, 0, fft.Cached().Source);
        SetEmbeddedCombo(0, 1, fft.Cached().Window);
    }
}

void MainWindow::TakeViews(const std::vector<const QObject*>& controls)
{
    const auto shows = [&controls](const std::vector<const QObject*>& view) {
        return std::any_of(controls.begin(), controls.end(), [&view](const QObject* control) {
            return std::find(view.begin(), view.end(), control) != view.end();
        });
    };
    for (const QObject* control : controls)
        m_views.SaveControl(control);
    // The cached records hold the shown channels' records: what the edits changed in them goes
    // into those channels, which run it at once.
    auto& ddc = m_engine->DdcChannels();
    auto& fft = m_engine->FftChannels();
    if (shows(DdcViewControls()) && m_ddcViewRow >= 0 && m_ddcViewRow < ddc.Count()) {
        ddc.TakeCached(m_ddcViewRow);
        FollowSetup();
    }
    if (shows(FftViewControls()) && m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count() &&
        fft.StoreCached(m_selectedFftRow))
        ApplyFftChannel(m_selectedFftRow);
    DrawViews();
}

void MainWindow::ApplyFftChannel(int row)
{
    auto& fft = m_engine->FftChannels();
    auto& channel = fft.Channel(row);
    const int board = channel.BoardIndex();
    channel.SetSourceFeed(m_engine->FftSourceFeed(board, channel.Settings().Source));
    channel.SetSampleRate(m_engine->BoardSampleRate(board));
    channel.Apply();
    fft.Commit(board);
}

void MainWindow::TakeViewRow(QTableWidget* table, int row)
{
    const auto status = [this](const std::string& line) { AppendMessage(line); };
    std::optional<bool> shownEnable;
    if (table == m_ddcTable) {
        auto& ddc = m_engine->DdcChannels();
        if (row < 0 || row >= ddc.Count())
            return;
        const bool wasEnabled = ddc.Channel(row).DdcInfo().Enable;
        ApplyDdcRows({row});
        const bool enabled = ddc.Channel(row).DdcInfo().Enable;
        if (row == m_ddcViewRow && enabled != wasEnabled)
            shownEnable = enabled;
    } else if (table == m_form->DDCTestSignalTable) {
        auto& tones = m_engine->ToneGenerators();
        if (row < 0 || row >= tones.Count())
            return;
        auto* generator = tones.Generator(row);
        ReadToneRow(table, generator->Settings(), row, generator->Name(), status);
        // The generator runs its row at once, at its board's rate, committed with its board's
        // common cores.
        const int board = generator->BoardIndex();
        m_engine->ApplyToneGenerators(static_cast<unsigned>(board), row);
        m_engine->CommitCores(2, board);
    }
    DrawViews();
    // The shown channel switched on or off in its own cell: its buttons follow.
    if (shownEnable)
        SetDdcEnableButtons(*shownEnable);
}

void MainWindow::ApplyDdcRows(const std::vector<int>& rows)
{
    const auto status = [this](const std::string& line) { AppendMessage(line); };
    auto& ddc = m_engine->DdcChannels();
    // A row's source and inversion are its channelizer group's: a row whose cells change them
    // gives them to the whole group; one that does not keeps the group's, which an edit of
    // another row of the group listed before it may change.
    std::vector<DdcChannelCollection::ChannelEdit> edits;
    for (const int row : rows) {
        if (row < 0 || row >= ddc.Count() ||
            std::any_of(edits.begin(), edits.end(),
                        [row](const auto& edit) { return edit.index == row; }))
            continue;
        DdcChannelCollection::ChannelEdit edit{row, ddc.Channel(row).DdcInfo()};
        const DdcSaveArg codes{DdcTextCodes(), static_cast<unsigned long long>(row)};
        {
            // A cell the read writes back as its rule shows it is no edit of the user's.
            const Drawing drawing(m_drawingViews);
            ReadDdcRow(m_ddcTable, edit.record, codes, status);
        }
        const auto& runs = ddc.Channel(row).DdcInfo();
        edit.group =
            edit.record.Source != runs.Source || edit.record.SpectrumInvert != runs.SpectrumInvert;
        edits.push_back(std::move(edit));
    }
    ddc.ApplyRecords(edits);
    FollowSetup();
}

// ---- DDC page --------------------------------------------------------------------------------

void MainWindow::DdcTableCurrentCellChanged(int currentRow, int, int, int)
{
    Step([&] {
        m_binders.InvalidateAll();
        auto& ddc = m_engine->DdcChannels();
        if (currentRow < 0 || currentRow >= ddc.Count())
            return;
        // The side panel's edits are in the channel it showed: it shows this one. No record
        // changes, so no other view does.
        m_ddcViewRow = currentRow;
        DrawViews(DdcViewControls());
        SetDdcEnableButtons(ddc.Cached().Enable);
    });
}

void MainWindow::DdcTableChanged(std::vector<int> selected)
{
    Step([&] {
        m_binders.InvalidateAll();
        SaveGuiSettings();
        // Each pasted row is one edit of its channel, taken as a typed cell is.
        if (ChannelsSelected(selected))
            ApplyDdcRows(selected);
    });
    Step([this] { LoadGuiSettings(); });
}

void MainWindow::on_DdcChannelEnableButton_clicked()
{
    SetDdcChannelEnable(true);
}

void MainWindow::on_DdcChannelDisableButton_clicked()
{
    SetDdcChannelEnable(false);
}

void MainWindow::SetDdcChannelEnable(bool enable)
{
    auto& ddc = m_engine->DdcChannels();
    bool refused = false;
    Step([&] {
        m_binders.InvalidateAll();
        ddc.Cached().Enable = enable;
        std::vector<int> rows;
        SelectedRows(m_ddcTable, rows);
        SaveGuiSettings();
        if (ChannelsSelected(rows))
            refused = !ddc.ApplyEnable(rows).empty();
    });
    Step([this] { LoadGuiSettings(); });
    // The state just set, whichever channel the side panel shows; after a refusal the shown
    // channel's own.
    const bool shown = m_ddcViewRow >= 0 && m_ddcViewRow < ddc.Count() &&
                       ddc.Channel(m_ddcViewRow).DdcInfo().Enable;
    SetDdcEnableButtons(refused ? shown : enable);
}

void MainWindow::on_DDCUpdateChanButton_clicked()
{
    Step([this] {
        std::vector<int> rows;
        SelectedRows(m_ddcTable, rows);
        SaveGuiSettings();
        if (!ChannelsSelected(rows))
            return;
        // The side panel as it stands (a field typed into and not yet left) is what applies, to
        // the rows and to the channel it shows.
        for (const QObject* control : DdcViewControls())
            m_views.SaveControl(control);
        m_engine->DdcChannels().ApplyCached(rows, m_ddcViewRow);
        FollowSetup();
        LoadGuiSettings();
    });
}

void MainWindow::FollowSetup()
{
    auto& fft = m_engine->FftChannels();
    m_engine->FollowBoardRates();
    // Every FFT channel takes anew what its board gives it: one whose intake changed, or that
    // runs no rate yet, runs the rate it now makes of its Fps, shown or not.
    std::vector<int> boards;
    for (int i = 0; i < fft.Count(); ++i) {
        auto& channel = fft.Channel(i);
        if (!m_engine->FeedFftChannel(channel))
            continue;
        channel.ApplyRate();
        const int board = channel.BoardIndex();
        if (std::find(boards.begin(), boards.end(), board) == boards.end())
            boards.push_back(board);
    }
    for (const int board : boards)
        fft.Commit(board);
    const Drawing drawing(m_drawingViews);
    m_views.LoadChanges(m_ddcTable);
    m_views.LoadChanges(m_form->DDCTestSignalTable);
    m_views.LoadChanges(m_fftTable);
}

void MainWindow::on_DDCTestSignalUpdateButton_clicked()
{
    Step([this] {
        SaveGuiSettings();
        auto& tones = m_engine->ToneGenerators();
        if (!ChannelsBuilt(tones.Count(), "test generator", "Test signal Update"))
            return;
        // Each open board's tones at its own rate; a closed board's run their records at its
        // next start.
        bool applied = false;
        for (unsigned board = 0; board < m_engine->ProviderCount(); ++board) {
            bool has = false;
            for (int i = 0; i < tones.Count(); ++i)
                has = has || tones.Generator(i)->BoardIndex() == static_cast<int>(board);
            if (!has || !m_engine->IsBoardOpen(board))
                continue;
            m_engine->ApplyToneGenerators(board);
            m_engine->CommitCores(2, static_cast<int>(board));
            applied = true;
        }
        if (!applied)
            AppendMessage("Test signal Update: no board with a test generator is open; the "
                          "tones are kept for the next start");
    });
}

void MainWindow::on_DDCChanConfigFileSelBtn_clicked()
{
    Step([this] {
        if (SelectFile(m_form->DDCChanConfigFileEditBx_2, FilterFiles))
            TakeViews({m_form->DDCChanConfigFileEditBx_2});
    });
}

// ---- FFT pages -------------------------------------------------------------------------------

int MainWindow::SelectedFftBoard()
{
    auto& fft = m_engine->FftChannels();
    if (m_selectedFftRow < 0 || m_selectedFftRow >= fft.Count())
        return 0;
    return fft.Channel(m_selectedFftRow).BoardIndex();
}

void MainWindow::FillFftInputSourceCombo(int board)
{
    QComboBox* combo = m_form->FftSetupInputSourceCombo;
    // A combo that holds the board's names already keeps them, and its choice.
    const std::vector<std::string> names = m_engine->FftSourceNames(board);
    if (HoldsTexts(combo, names))
        return;
    disconnect(combo, nullptr, this, nullptr);
    FillCombo(combo, names);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::on_FftSetupInputSourceCombo_currentIndexChanged);
}

void MainWindow::FillWindowingCombo()
{
    QComboBox* combo = m_form->FftSetupWindowingCombo;
    disconnect(combo, nullptr, this, nullptr);
    FillCombo(combo, WindowNames());
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::on_FftSetupWindowingCombo_currentIndexChanged);
}

void MainWindow::ApplyFftSourceCodes()
{
    const auto count = AppConstants::AdcSourceNames().size();
    const unsigned adcs = count >= 1 && count <= 8 ? static_cast<unsigned>(count - 1) : 8u;
    m_engine->SetFftSourceCodes(adcs);
}

void MainWindow::AddTableCombo(int row, int column, const std::vector<std::string>& texts,
                               int current)
{
    if (!m_comboMapper)
        m_comboMapper = new QSignalMapper(this);
    auto* combo = new QComboBox;
    for (const auto& text : texts)
        combo->addItem(FromUtf8(text));
    combo->setCurrentIndex(current);
    m_form->FftPlotTableWidget->setCellWidget(row, column, combo);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), m_comboMapper,
            qOverload<>(&QSignalMapper::map));
    m_comboMapper->setMapping(combo, QString("%1-%2").arg(row).arg(column));
    connect(m_comboMapper, &QSignalMapper::mappedString, this,
            &MainWindow::EmbeddedCombo_currentIndexChanged, Qt::UniqueConnection);
}

void MainWindow::SetEmbeddedCombo(int row, int column, int index)
{
    if (!m_comboMapper)
        return;
    auto* combo = qobject_cast<QComboBox*>(m_form->FftPlotTableWidget->cellWidget(row, column));
    disconnect(m_comboMapper, nullptr, this, nullptr);
    if (combo)
        combo->setCurrentIndex(index);
    connect(m_comboMapper, &QSignalMapper::mappedString, this,
            &MainWindow::EmbeddedCombo_currentIndexChanged, Qt::UniqueConnection);
}

void MainWindow::FftSetupTableCurrentCellChanged(int currentRow, int, int, int)
{
    Step([&] {
        auto& fft = m_engine->FftChannels();
        if (currentRow < 0 || currentRow >= fft.Count())
            return;
        // The page's edits are in the channel it showed: it shows this one.
        m_selectedFftRow = currentRow;
        FillFftInputSourceCombo(fft.Channel(currentRow).BoardIndex());
        // Only the selected channel keeps running. A channel's record holds the mode its cores
        // run (every write of the record goes to them, and a start applies the records), so only
        // the channels whose mode changes are written: the one shown before and this one.
        for (int i = 0; i < fft.Count(); ++i) {
            const int mode = i == currentRow ? ContinuousTrigger : DisabledTrigger;
            if (fft.Channel(i).Settings().TriggerMode == mode)
                continue;
            fft.Cached().TriggerMode = mode;
            fft.ApplyTriggerMode(i);
        }
        fft.LoadCached(currentRow);
        ShowFftChannelInPlotTable(currentRow);
        // The channel runs its own source: it is fed anew only where what its board gives it
        // changed since. The graph takes its scale when it shows another channel; a cell of the
        // shown row leaves a run's traces to the next Start.
        FollowSetup();
        KeepPlotScope(ScopeTaken::Shown);
        // What changed: the page's channel, and the rows of the channels whose mode changed.
        DrawViews(FftViewControls());
        const Drawing drawing(m_drawingViews);
        m_views.LoadChanges(m_fftTable);
    });
}

void MainWindow::ShowFftChannelInPlotTable(int row)
{
    QTableWidget* table = m_form->FftPlotTableWidget;
    auto& channel = m_engine->FftChannels().Channel(row);
    const int source = channel.Settings().Source;
    const int window = channel.Settings().Window;
    const std::vector<std::string> sources = m_engine->FftSourceNames(channel.BoardIndex());
    auto* sourceCombo = qobject_cast<QComboBox*>(table->cellWidget(0, 0));
    QTableWidgetItem* header = table->verticalHeaderItem(0);
    if (table->rowCount() != 1 || !header || !sourceCombo || !table->cellWidget(0, 1)) {
        // One row, the channel's: its choices are its record's.
        SetupFftPlotTable(table, {channel.Name()});
        AddTableCombo(0, 0, sources, source);
        AddTableCombo(0, 1, WindowNames(), window);
        FitTableWidth(table);
        return;
    }
    // The row is there: it takes the channel's name, and its source choices where the board's
    // differ. The window choices are every channel's.
    const int headerWidth = table->verticalHeader()->sizeHint().width();
    header->setText(FromUtf8(channel.Name()));
    bool refilled = false;
    if (!HoldsTexts(sourceCombo, sources)) {
        const QSignalBlocker quiet(sourceCombo);
        FillCombo(sourceCombo, sources);
        refilled = true;
    }
    SetEmbeddedCombo(0, 0, source);
    SetEmbeddedCombo(0, 1, window);
    if (refilled || table->verticalHeader()->sizeHint().width() != headerWidth)
        FitTableWidth(table);
}

void MainWindow::on_FftSetupInputSourceCombo_currentIndexChanged(int index)
{
    // The views drawn from the record show it: no choice of the user's.
    if (m_drawingViews != 0)
        return;
    // As the plot table's source combo: the channel is fed its new source's rate.
    Step([&] {
        FftSetupInputSourceComboEmitCall(index, false);
        FeedSelectedFft();
        DrawViews();
    });
}

void MainWindow::FftSetupInputSourceComboEmitCall(int idx, bool update)
{
    auto& fft = m_engine->FftChannels();
    fft.Cached().Source = idx;
    // One choice, whichever page made it: the setup page's combo shows the plot table's.
    {
        const QSignalBlocker quiet(m_form->FftSetupInputSourceCombo);
        m_form->FftSetupInputSourceCombo->setCurrentIndex(idx);
    }
    // Reloads the channel's filter file: the decimation the FFT takes is read after.
    if (FftSourceIsDdc(SelectedFftBoard(), idx) && m_selectedFftRow >= 0 &&
        m_selectedFftRow < fft.Count())
        m_engine->SelectDdcFftSource(static_cast<unsigned>(m_selectedFftRow));
    else
        m_engine->SelectAdcFftSource(static_cast<unsigned>(m_selectedFftRow));
    // The graph takes the channel's new scale and draws no spectrum of the old one.
    KeepPlotScope();
    SetEmbeddedCombo(0, 0, idx);
    if (update)
        DrawViews();
}

void MainWindow::on_FftSetupWindowingCombo_currentIndexChanged(int index)
{
    // Likewise: a window drawn is no window chosen.
    if (m_drawingViews != 0)
        return;
    Step([&] { FftSetupWindowingComboEmitCall(index, true); });
}

void MainWindow::FftSetupWindowingComboEmitCall(int idx, bool update)
{
    auto& fft = m_engine->FftChannels();
    fft.Cached().Window = idx;
    {
        const QSignalBlocker quiet(m_form->FftSetupWindowingCombo);
        m_form->FftSetupWindowingCombo->setCurrentIndex(idx);
    }
    fft.ApplyWindow(m_selectedFftRow);
    SetEmbeddedCombo(0, 1, idx);
    if (update)
        DrawViews();
}

void MainWindow::EmbeddedCombo_currentIndexChanged(const QString& position)
{
    Step([&] { EmbeddedCombo_currentIndexChangedEmitCall(position, true); });
}

// The channel changed is always the selected one, whose row the plot table's one row is; the
// position only finds the combo. The other views then show the choice.
void MainWindow::EmbeddedCombo_currentIndexChangedEmitCall(const QString& position, bool)
{
    const QStringList parts = position.split('-');
    const int row = parts.value(0).toInt();
    const int column = parts.value(1).toInt();
    auto* combo = qobject_cast<QComboBox*>(m_form->FftPlotTableWidget->cellWidget(row, column));
    if (combo && column == 0)
        FftSetupInputSourceComboEmitCall(combo->currentIndex(), false);
    else if (combo && column == 1)
        FftSetupWindowingComboEmitCall(combo->currentIndex(), false);
    FeedSelectedFft();
    DrawViews();
}

void MainWindow::FeedSelectedFft()
{
    auto& fft = m_engine->FftChannels();
    if (m_selectedFftRow < 0 || m_selectedFftRow >= fft.Count())
        return;
    auto& channel = fft.Channel(m_selectedFftRow);
    m_engine->FeedFftChannel(channel);
    channel.ApplyFrameDecimation();
    // The frame decimation reaches the core with the module's next commit: the buffers' delay
    // makes one only where it resized them, and at a fast frame rate before this write.
    fft.Commit(channel.BoardIndex());
}

void MainWindow::OnRatesChanged(int board)
{
    Step([this, board] {
        // The channel's own source, which its board runs with. Another board's channel is not
        // touched: that board may be streaming.
        auto& fft = m_engine->FftChannels();
        if (m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count() && SelectedFftBoard() == board)
            FftSetupInputSourceComboEmitCall(fft.Channel(m_selectedFftRow).Settings().Source, true);
    });
}

void MainWindow::on_FftSetupUpdateButton_clicked()
{
    Step([this] {
        std::vector<int> rows;
        SelectedRows(m_fftTable, rows);
        SaveGuiSettings();
        auto& fft = m_engine->FftChannels();
        if (!ChannelsBuilt(fft.Count(), "FFT channel", "FFT Setup Update") ||
            !ChannelsSelected(rows))
            return;
        // The side widgets as they stand are what applies, to the rows and to the channel they
        // show.
        for (const QObject* control : FftViewControls())
            m_views.SaveControl(control);
        if (m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count() &&
            fft.StoreCached(m_selectedFftRow) &&
            std::find(rows.begin(), rows.end(), m_selectedFftRow) == rows.end())
            ApplyFftChannel(m_selectedFftRow);
        // The source chosen is one of the shown channel's board's; each row takes the source
        // of that name among its own board's, and a board without it leaves its row alone.
        const auto shown = m_engine->FftSourceNames(SelectedFftBoard());
        const int chosen = fft.Cached().Source;
        const std::string name = chosen >= 0 && static_cast<std::size_t>(chosen) < shown.size()
                                     ? shown[static_cast<std::size_t>(chosen)]
                                     : std::to_string(chosen);
        std::vector<int> boards;
        for (const int row : rows) {
            if (row < 0 || row >= fft.Count())
                continue;
            auto& channel = fft.Channel(row);
            const int board = channel.BoardIndex();
            const auto own = m_engine->FftSourceNames(board);
            const auto at = std::find(own.begin(), own.end(), name);
            if (at == own.end()) {
                AppendMessage(channel.Name() + ": source " + name +
                              " is not one of its board's; the row is left as it was");
                continue;
            }
            const auto source = static_cast<std::int32_t>(at - own.begin());
            channel.SetSourceFeed(m_engine->FftSourceFeed(board, source));
            channel.SetSampleRate(m_engine->BoardSampleRate(board));
            fft.ApplyCachedTo(row, source);
            if (std::find(boards.begin(), boards.end(), board) == boards.end())
                boards.push_back(board);
        }
        for (const int board : boards)
            fft.Commit(board);
        // A closed board's channels run their records at its next start.
        const bool reached = std::any_of(boards.begin(), boards.end(), [this](int board) {
            return m_engine->IsBoardOpen(static_cast<unsigned>(board));
        });
        if (!boards.empty() && !reached)
            AppendMessage("FFT Setup Update: no board of the rows updated is open; the settings "
                          "are kept for the next start");
    });
    Step([this] { LoadGuiSettings(); });
}

void MainWindow::on_FftSetupPeakMonitorFileSelectButton_clicked()
{
    Step([this] {
        if (SelectFile(m_form->FftSetupPeakMonitorFileEdit, FilterFiles))
            TakeViews({m_form->FftSetupPeakMonitorFileEdit});
    });
}

void MainWindow::on_FftSetupManualTriggerButton_clicked()
{
    Step([this] {
        TakeViews(FftViewControls());
        SaveGuiSettings();
        auto& fft = m_engine->FftChannels();
        if (!ChannelsBuilt(fft.Count(), "FFT channel", "FFT Trigger"))
            return;
        // Only a channel in Single trigger mode takes a trigger.
        bool single = false;
        for (int i = 0; i < fft.Count(); ++i)
            single = single || fft.Channel(i).Settings().TriggerMode == SingleTrigger;
        if (!single) {
            std::string line = "FFT Trigger: no FFT channel is in Single trigger mode";
            if (m_selectedFftRow >= 0 && m_selectedFftRow < fft.Count()) {
                auto& shown = fft.Channel(m_selectedFftRow);
                const std::vector<std::string> modes = MakeFftTextLists({}).at("TriggerMode");
                const int mode = shown.Settings().TriggerMode;
                if (mode >= 0 && static_cast<std::size_t>(mode) < modes.size())
                    line += " (" + shown.Name() + " runs " + modes[static_cast<std::size_t>(mode)] +
                            ")";
            }
            AppendMessage(line + "; nothing triggered");
            return;
        }
        fft.ManualTrigger();
    });
    Step([this] { LoadGuiSettings(); });
}

bool MainWindow::FftSourceIsDdc(int board, int source)
{
    return source >= 0 && !FftSourceIsTest(board, source) &&
           source < m_engine->DdcChannels().CountOnBoard(board);
}

bool MainWindow::FftSourceIsTest(int board, int source)
{
    // The last source is the test signal.
    return source == static_cast<int>(m_engine->FftSourceNames(board).size()) - 1;
}

float MainWindow::FftBinWidth(FftChannelWrapper& channel)
{
    const int board = channel.BoardIndex();
    const FftChannelMath::DdcFeed& feed = channel.SourceFeed();
    const double input = FftChannelMath::FftInputRate(
        m_engine->BoardSampleRate(board), channel.Settings().Source,
        m_engine->DdcChannels().CountOnBoard(board), feed.decimation, feed.bypassed);
    return static_cast<float>(input / 1000.0 / DspLayout::Spectral::Points);
}
