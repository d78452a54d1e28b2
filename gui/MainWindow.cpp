#include "gui/MainWindow.h"

#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/DspTables.h"
#include "gui/PlotHost.h"
#include "gui/QTableWidgetEx.h"
#include "gui/StatusTables.h"
#include "gui/WidgetBinders.h"
#include "support/OstrelVersion.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

using namespace Corvane;

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

void MGR_GUIInterface::AppendMessage(const std::string& text)
{
    m_window->AppendMessage(text);
}

void MGR_GUIInterface::RefreshStatus(int board)
{
    m_window->RefreshStatus(board);
}

void MGR_GUIInterface::RatesChanged(int board)
{
    m_window->OnRatesChanged(board);
}

void MGR_GUIInterface::StreamStopped(int board)
{
    m_window->OnStreamStopped(board);
}

void MGR_GUIInterface::StateChanged()
{
    m_window->UpdateControls();
}

void MGR_GUIInterface::AfterClose()
{
    m_window->OnBoardsClosed();
}

void MGR_GUIInterface::PlotData(int board, Buffer& packet, int kind)
{
    m_window->PlotData(board, packet, kind);
}

void MGR_GUIInterface::PacketHeader(int board, Buffer& packet)
{
    m_window->OnPacketHeader(board, packet);
}

void MGR_FiclInterface::AppendOutput(const std::string& text)
{
    m_window->AppendMessage(text);
}

std::string MGR_FiclInterface::CommandLine()
{
    return m_window->Form().FiclCommandEdit->text().toUtf8().toStdString();
}

void MGR_FiclInterface::ClearCommandLine()
{
    m_window->Form().FiclCommandEdit->clear();
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_form(new Ui_MainWindow)
{
    m_form->setupUi(this);
    // A file saved off the GUI thread has its line posted to it.
    m_settingsMessages =
        std::make_unique<Corvane::SettingsMessageRoute>([this](const std::string& text) {
            QMetaObject::invokeMethod(this, [this, text] { AppendMessage(text); });
        });
    LetPagesScroll();
    for (auto* list : findChildren<QListWidget*>())
        m_formListRows.emplace_back(list, list->count());
    m_guiSink = std::make_unique<MGR_GUIInterface>(this);
    m_ficlSink = std::make_unique<MGR_FiclInterface>(this);
    m_engine = std::make_unique<LumoDspManager>(m_guiSink.get(), m_ficlSink.get());
    m_engine->Init();
    CreateDspTables();
    BindProviderSettings(m_engine->ProviderSettings());
    BindClockSettings(m_engine->Clocks().Settings());
    setWindowTitle(FromUtf8(AppConstants::ApplicationTitle()));
    m_form->Tabs->setCurrentWidget(m_form->ConfigTab);
    m_form->Tabs->setEnabled(true);
    m_form->ConfigSwVersionLineEdit->setText(FromUtf8(AppConstants::ApplicationVersion()));
    m_form->ConfigSwBuildDateLineEdit->setText(QStringLiteral(__DATE__));
    m_form->ConfigSwBuildTimeLineEdit->setText(QStringLiteral(__TIME__));
    m_form->ConfigOstrelVersionLineEdit->setText(FromUtf8(OstrelVersion().Version()));
    auto sources = AppConstants::AdcSourceNames(); // the test source has no power meter
    sources.resize(std::min<std::size_t>(sources.size(), AppConstants::AdcSourceCount()));
    SetupPowerMeterTable(m_form->PowerMeterTable, sources);
    UpdateControls();
    PrepareSetupPage();
    ClockModuleGuiConfig();
    LoadGuiSettings();
    // The spectrum plot, on the page that holds its frame.
    if (auto* panel = findChild<QFrame*>("GraphPanel")) {
        const std::string folder = PlotHost::PluginFolder(
            QCoreApplication::applicationDirPath().toStdString(), std::getenv("ZORUVIRIVIVUD"));
        m_plot =
            std::make_unique<PlotHost>(*panel, m_engine->ProviderSettings(), folder,
                                       [this](const std::string& line) { AppendMessage(line); });
        AppendMessage("Graph Version = " + std::to_string(m_plot->Graph().Version()));
    }
    // A first run finds the boards without a target list: every board found becomes a target.
    RebuildStatusTable();
    if (m_engine->ProviderCount() > 0) {
        const std::string device = m_engine->Provider(0)->SorvaModule().DeviceName();
        if (!device.empty())
            AppendMessage(device);
    } else {
        AppendMessage("No board found.");
    }
}

MainWindow::~MainWindow()
{
    m_ending = true;
    // The children outlive this destructor: QWidget's hides the window (a focused field loses
    // the focus, an open cell editor commits) and deletes them, after this object's members are
    // gone. None of their signals may reach the window from here on.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    Step([this] { SaveGuiSettings(); });
    Step([this] { m_engine->Close(); });
    // The last writes of the settings files say their problems where they were said before.
    m_settingsMessages.reset();
    Step([this] { m_engine.reset(); }); // writes the settings files
    m_form.reset();
    m_ficlSink.reset();
    m_guiSink.reset();
}

void MainWindow::AppendMessage(const std::string& text)
{
    m_form->MessageLog->append(FromUtf8(text));
}

Corvane::RefusalSink MainWindow::MessageSink()
{
    return [this](const std::string& line) { AppendMessage(line); };
}

void MainWindow::AddCheckedBinder(const Corvane::IGuiLoadable& binder, bool view)
{
    if (view) {
        AddView(binder);
        return;
    }
    m_binders.Add(binder);
    QObject* control = binder.Control();
    if (!control || std::find(m_checkedOnLeave.begin(), m_checkedOnLeave.end(), control) !=
                        m_checkedOnLeave.end())
        return;
    m_checkedOnLeave.push_back(control);
    const auto check = [this, control] {
        if (!m_ending)
            Step([this, control] { m_binders.SaveControl(control); });
    };
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::editingFinished, this, check);
    } else if (auto* table = qobject_cast<QAbstractItemView*>(control)) {
        // The view has taken the editor's text into the cell when its editor closes.
        connect(table->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, check);
    }
}

void MainWindow::FitField(QObject* field, const std::vector<std::string>& texts)
{
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit)
        return;
    const QFontMetrics metrics = edit->fontMetrics();
    int width = 0;
    for (const auto& text : texts)
        width = std::max(width, metrics.horizontalAdvance(FromUtf8(text)));
    // The frame and the text margins on both sides, as the style draws them.
    const QMargins margins = edit->textMargins();
    width += margins.left() + margins.right() +
             4 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
             metrics.averageCharWidth();
    edit->setMinimumWidth(std::max(edit->minimumWidth(), width));
}

void MainWindow::BindProviderSettings(Drc_ProviderSettings& s)
{
    auto& f = *m_form;
    const auto& rules = Drc_ProviderSettings::Rules();
    AddCheckedField(ControlLoader<QLineEdit, int>(
        f.BusMasterSizeEditBox, &s.BMSize, {rules.BMSize.Labelled("BM Size"), MessageSink()}));
    m_binders.Add(ControlLoader<QLineEdit, std::string>(f.DebugScriptEdit, &s.DebugScript));
    BindSetupPageSettings(s);
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.LogEnableChk, &s.LoggerEnable));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.StreamLogForeverCheckBox, &s.ContinuousLogging));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.PlotEnableChk, &s.PlotEnable));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
        f.SamplingDurationEdit, &s.SamplingDuration, 3,
        {rules.SamplingDuration.Labelled("Logging Duration"), MessageSink()}));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.AutoStopCheckBox, &s.AutoStop));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.OverwriteTvxCheckBox, &s.OverwriteTvx));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.UtcCheckBox, &s.Utc));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.ExtPpsCheckBox, &s.ExternalPps));
    m_binders.Add(
        ControlLoader<QCheckBox, bool>(f.TimeStampledFilenameCheckBox, &s.EnableDateTimeLogging));
    AddCheckedField(ControlLoader<QLineEdit, float>(
        f.PowerMeterCalibrationOffsetEdit, &s.PowerMeterCalibrationOffset,
        {rules.PowerMeterCalibrationOffset.Labelled("Power Meter Calib."), MessageSink()}));
}

void MainWindow::SaveGuiSettings()
{
    auto& s = m_engine->ProviderSettings();
    s.EnablePowerMeterReads = m_form->PowerMeterGroup->isChecked();
    s.EnableArithmeticOflowReads = m_form->ArithmeticOverflowGroup->isChecked();
    m_binders.InvalidateAll();
    m_binders.SaveAll();
}

void MainWindow::LoadGuiSettings()
{
    auto& s = m_engine->ProviderSettings();
    m_form->PowerMeterGroup->setChecked(s.EnablePowerMeterReads);
    m_form->ArithmeticOverflowGroup->setChecked(s.EnableArithmeticOflowReads);
    m_binders.InvalidateAll();
    m_binders.LoadAll();
    DrawViews();
}

bool MainWindow::Step(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        AppendMessage(std::string("Error: ") + e.what());
    } catch (...) {
        AppendMessage("Error: unknown exception");
    }
    return false;
}

void MainWindow::UpdateControls()
{
    if (m_ending)
        return;
    using State = AcquisitionState;
    const State state = m_engine->State();
    auto& f = *m_form;
    f.OpenBtn->setEnabled(state == State::Closed);
    f.CloseBtn->setEnabled(state == State::Open || state == State::Stopping);
    f.StreamStartBtn->setEnabled(state == State::Open);
    f.StreamStopBtn->setEnabled(state == State::Starting || state == State::Streaming);
    f.BusMasterSizeEditBox->setEnabled(state == State::Closed);
    // An Open, Start, Stop or Close of the clock modules switches their GPS receivers and
    // triggers.
    Step([this] { ShowModuleSwitches(); });
    // An Open or a start sets the boards' clocks up; a closed board runs none.
    Step([this] { ShowRatesInUse(); });
    if (m_timingTimer) {
        if (state == State::Closed)
            m_timingTimer->stop();
        else if (!m_timingTimer->isActive())
            m_timingTimer->start();
    }
    // A start has checked its values once it streams or was refused: what it refused is replaced
    // in the settings. The fields load outside the engine's notification, as a field's signal
    // may call back into the engine.
    if (m_startChecking && state != State::Starting) {
        m_startChecking = false;
        QTimer::singleShot(0, this, [this] {
            if (!m_ending)
                Step([this] {
                    m_binders.LoadAll();
                    DrawViews();
                });
        });
    }
}

void MainWindow::OnBoardsClosed()
{
    if (m_ending)
        return;
    ClearGraph();
    Step([this] { FillTargetStatus(); });
    Step([this] { PaintStreamCounters(); });
    // The closed modules' row: their readings are gone.
    Step([this] { WriteTimingRow(); });
    on_tableStatus_currentCellChanged(std::max(0, m_form->tableStatus->currentRow()), 0, -1, -1);
    UpdateControls();
    if (m_quitting)
        QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_engine->State() != AcquisitionState::Closed)
        Step([this] { m_engine->Close(); });
    if (m_engine->State() == AcquisitionState::Closed) {
        QMainWindow::closeEvent(event);
        return;
    }
    m_quitting = true;
    event->ignore();
    UpdateControls();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_fitted)
        return;
    m_fitted = true; // sizes are final only once the widgets are shown
    // Lines logged before the first show leave the log short of its end, and a log that is not
    // at its end stops following new lines.
    QTimer::singleShot(0, this, [this] {
        auto* bar = m_form->MessageLog->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    // Sizes asked for before the show (the scroll area sizes the pages when it takes them) are
    // cached by the layouts of pages not shown: ask afresh.
    for (auto* widget : findChildren<QWidget*>())
        widget->updateGeometry();
    // The form's fixed sizes suit smaller fonts than this system may have: a box keeps room for
    // its content (boxes collapsed to nothing stay so), the pages keep their minimum, and the
    // window opens large enough for the largest page.
    for (auto* box : findChildren<QGroupBox*>()) {
        const QSize need = box->minimumSizeHint();
        if (box->maximumHeight() < need.height())
            box->setMaximumHeight(need.height());
        if (box->maximumWidth() < need.width())
            box->setMaximumWidth(need.width());
    }
    FitControls();
    for (auto* layout : findChildren<QLayout*>())
        layout->invalidate();
    int pages = 0;
    for (int page = 0; page < m_form->Tabs->count(); ++page)
        pages = std::max(pages, m_form->Tabs->widget(page)->minimumSizeHint().height());
    const int frame = m_form->Tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    m_form->Tabs->setMinimumHeight(
        std::max(m_form->Tabs->minimumHeight(),
                 m_form->Tabs->tabBar()->sizeHint().height() + pages + 2 * frame));
    OpenShowingThePages();
}

void MainWindow::LetPagesScroll()
{
    QTabWidget* tabs = m_form->Tabs;
    auto* grid = qobject_cast<QGridLayout*>(centralWidget()->layout());
    const int index = grid ? grid->indexOf(tabs) : -1;
    if (index < 0)
        return;
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    m_pages = new QScrollArea(centralWidget());
    m_pages->setObjectName("PagesScrollArea");
    m_pages->setFrameShape(QFrame::NoFrame);
    m_pages->setWidgetResizable(true);
    grid->removeWidget(tabs);
    m_pages->setWidget(tabs);
    grid->addWidget(m_pages, row, column, rows, columns);
}

void MainWindow::OpenShowingThePages()
{
    auto* grid = qobject_cast<QGridLayout*>(centralWidget()->layout());
    const int pagesIndex = grid && m_pages ? grid->indexOf(m_pages) : -1;
    const int logIndex = grid ? grid->indexOf(m_form->MessageLog) : -1;
    const auto refresh = [this] {
        m_form->Tabs->updateGeometry();
        if (m_pages)
            m_pages->updateGeometry();
        centralWidget()->updateGeometry();
        for (auto* layout : findChildren<QLayout*>())
            layout->invalidate();
    };
    refresh();
    if (pagesIndex < 0 || logIndex < 0) {
        resize(size().expandedTo(minimumSizeHint()));
        return;
    }
    // The size that shows the largest page whole with the log at its minimum.
    const QSize content = m_form->Tabs->minimumSizeHint().expandedTo(m_form->Tabs->minimumSize());
    m_pages->setMinimumSize(content);
    refresh();
    const QSize opening = minimumSizeHint();
    m_pages->setMinimumSize(0, 0);
    // From there the pages and the log grow and shrink in proportion, the log down to its
    // minimum, the pages further (they scroll).
    int row = 0;
    int column = 0;
    int rows = 0;
    int columns = 0;
    grid->getItemPosition(pagesIndex, &row, &column, &rows, &columns);
    grid->setRowStretch(row, std::max(content.height(), 1));
    grid->getItemPosition(logIndex, &row, &column, &rows, &columns);
    grid->setRowStretch(row, std::max(m_form->MessageLog->minimumSizeHint().height(),
                                      m_form->MessageLog->minimumHeight()));
    refresh();
    resize(size().expandedTo(opening));
}

void MainWindow::FitControls()
{
    // A button keeps room for its caption, and a list for its widest item.
    for (auto* button : findChildren<QAbstractButton*>()) {
        const QSize need = button->minimumSizeHint();
        button->setMaximumSize(button->maximumSize().expandedTo(need));
    }
    for (auto* list : findChildren<QListWidget*>()) {
        if (list->count() == 0)
            continue;
        const int width = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        list->setMinimumWidth(std::max(list->minimumWidth(), width));
    }
    // Layouts of pages not shown keep the sizes their widgets had; these are fresh.
    for (auto* widget : findChildren<QWidget*>())
        widget->updateGeometry();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Step([this] {
            RetranslateForm();
            setWindowTitle(FromUtf8(AppConstants::ApplicationTitle()));
        });
    }
}

void MainWindow::on_OpenBtn_clicked()
{
    // A step that throws ends the Open; the buttons show what did open.
    if (!Step([this] {
            SaveGuiSettings();
            FillConsoleTargets();
            m_engine->Open();
        })) {
        Step([this] { FillTargetStatus(); });
        UpdateControls();
        return;
    }
    UpdateControls();
    for (const char* name : {"SampleClockSourceRadioGroup", "ReferenceGroupBox"})
        if (auto* group = PageWidget<QWidget>(name))
            group->setVisible(true);
    Step([this] { ConfigureDspPages(); });
    // What the boards run from now on shows from the Open: the clocks it set up, and the
    // channels the first Open builds.
    Step([this] { FollowSetup(); });
    if (m_fftTable)
        m_fftTable->selectRow(0);
    Step([this] {
        if (m_form->StatusTargetList->count() == 0)
            FillStatusTargets();
        FitOverflowTable();
    });
    Step([this] { FillTargetStatus(); });
    // The opened boards' readings show before any stream ticks.
    Step([this] { PaintStreamCounters(); });
    on_tableStatus_currentCellChanged(std::max(0, m_form->tableStatus->currentRow()), 0, -1, -1);
    Step([this] { WriteTimingRow(); });
}

void MainWindow::on_CloseBtn_clicked()
{
    // The close completes once the streams' files are written (OnBoardsClosed).
    Step([this] { m_engine->Close(); });
    UpdateControls();
}

void MainWindow::on_StreamStartBtn_clicked()
{
    // The graph takes the setup the run starts with.
    ClearGraph();
    Step([this] { KeepPlotScope(); });
    Step([this] {
        SaveGuiSettings();
        // The boards the start reaches: the stream rows of the others show no counts.
        m_runBoards.clear();
        for (const unsigned board : m_engine->EnabledTargets())
            if (m_engine->IsBoardOpen(board))
                m_runBoards.push_back(board);
        auto& settings = m_engine->ProviderSettings();
        settings.ExpectedDataAmount = LogStreamInfo(settings.SamplingDuration);
        settings.ExpectedDataSeconds = settings.SamplingDuration;
        m_engine->StartStream();
    });
    // The fields show what the start replaced once it has checked its values (UpdateControls).
    m_startChecking = true;
    UpdateControls();
}

void MainWindow::on_StreamStopBtn_clicked()
{
    for (const char* name : {"FftSetupUpdateButton", "PacketSizeEdit"})
        if (auto* widget = PageWidget<QWidget>(name))
            widget->setEnabled(true);
    Step([this] { m_engine->StopStream(); });
    UpdateControls();
}

void MainWindow::OnStreamStopped(int board)
{
    // The status ticks end with the stream: the counters show where the run ended, and the
    // graph no count of a last tick.
    Step([this] { PaintStreamCounters(); });
    if (board == SelectedFftBoard())
        Step([this] { Graph().SetFrameCount(PlotwerkNS::NoFrameCount); });
    if (auto* update = PageWidget<QWidget>("FftSetupUpdateButton"))
        update->setEnabled(true);
    // The clock settings and frame mode chosen during the run are the next one's: the board,
    // between runs now, takes them.
    Step([this] { TakeClockSettings(); });
    UpdateControls();
}

void MainWindow::ClearGraph()
{
    Step([this] {
        auto& graph = Graph();
        graph.ClearTraces();
        graph.SetFrameCount(PlotwerkNS::NoFrameCount);
    });
}

PlotwerkNS::GraphWidget& MainWindow::Graph()
{
    static PlotwerkNS::NullGraphWidget none("no graph frame");
    return m_plot ? m_plot->Graph() : none;
}

void MainWindow::PlotData(int board, Buffer& packet, int kind)
{
    // Called from a stream's data handler: nothing may leave it.
    if (m_plot && PlotsChannelOf(board, packet))
        Step([&] {
            KeepPlotScope();
            m_plot->PlotData(packet, kind);
        });
}

bool MainWindow::PlotsChannelOf(int board, const Buffer& packet)
{
    // The plot shows the selected FFT channel only: its board's packets of its core.
    auto& fft = m_engine->FftChannels();
    if (m_selectedFftRow < 0 || m_selectedFftRow >= fft.Count())
        return false;
    const FftChannelWrapper& channel = fft.Channel(m_selectedFftRow);
    return channel.BoardIndex() == board &&
           Drc_Provider::SpectrumCore(packet) == channel.CoreIndex();
}

void MainWindow::SetSpectrumOutput(int index)
{
    if (m_plot)
        m_plot->SetSpectrumOutput(index);
}

void MainWindow::on_Tabs_currentChanged(int index)
{
    if (m_form->Tabs->widget(index) == m_form->FftTab)
        Step([this] { Graph().Refresh(); });
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Step([this] { Graph().Refresh(); });
}

void MainWindow::on_StreamLogForeverCheckBox_clicked(bool checked)
{
    if (checked)
        m_form->AutoStopCheckBox->setChecked(false);
    m_form->SamplingDurationEdit->setEnabled(!checked);
    m_form->AutoStopCheckBox->setEnabled(!checked);
}

void MainWindow::on_PowerMeterGroup_clicked()
{
    Step([this] { SaveGuiSettings(); });
}

void MainWindow::on_ArithmeticOverflowGroup_clicked()
{
    Step([this] { SaveGuiSettings(); });
}
