#include "gui/MainWindow.h"

#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/QTableWidgetEx.h"
#include "gui/WidgetBinders.h"
#include "support/OstrelVersion.h"
#include "ui_MainWindow.h"

#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QStyle>
#include <QTabBar>

#include <algorithm>
#include <exception>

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

void MGR_GUIInterface::RefreshStatus(int) {}

void MGR_GUIInterface::RatesChanged(int)
{
    m_window->OnRatesChanged();
}

void MGR_GUIInterface::StreamStopped(int)
{
    m_window->OnStreamStopped();
}

void MGR_GUIInterface::PlotData(int, Buffer&, int) {}

void MGR_GUIInterface::PacketHeader(int, Buffer&) {}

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
    m_guiSink = std::make_unique<MGR_GUIInterface>(this);
    m_ficlSink = std::make_unique<MGR_FiclInterface>(this);
    m_engine = std::make_unique<LumoDspManager>(m_guiSink.get(), m_ficlSink.get());
    m_engine->Init();
    CreateDspTables();
    BindProviderSettings(m_engine->ProviderSettings());
    setWindowTitle(FromUtf8(AppConstants::ApplicationTitle()));
    m_form->Tabs->setCurrentWidget(m_form->ConfigTab);
    m_form->Tabs->setEnabled(true);
    m_form->ConfigSwVersionLineEdit->setText(FromUtf8(AppConstants::ApplicationVersion()));
    m_form->ConfigSwBuildDateLineEdit->setText(QStringLiteral(__DATE__));
    m_form->ConfigSwBuildTimeLineEdit->setText(QStringLiteral(__TIME__));
    m_form->ConfigOstrelVersionLineEdit->setText(FromUtf8(OstrelVersion().Version()));
    SetButtons(true, false, false, false);
    m_form->BusMasterSizeEditBox->setEnabled(true);
    LoadGuiSettings();
    // A first run finds the boards without a target list: every board found becomes a target.
    m_engine->EnsureTargetLists();
    if (m_engine->ProviderCount() > 0) {
        const std::string device = m_engine->Provider(0)->SorvaModule().DeviceName();
        if (!device.empty())
            AppendMessage(device);
    }
}

MainWindow::~MainWindow()
{
    Step([this] { SaveGuiSettings(); });
    Step([this] { m_engine->Close(); });
    Step([this] { m_engine.reset(); }); // writes the settings files
    m_form.reset();
    m_ficlSink.reset();
    m_guiSink.reset();
}

void MainWindow::AppendMessage(const std::string& text)
{
    m_form->MessageLog->append(FromUtf8(text));
}

void MainWindow::BindProviderSettings(Drc_ProviderSettings& s)
{
    auto& f = *m_form;
    m_binders.Add(ControlLoader<QLineEdit, int>(f.BusMasterSizeEditBox, &s.BMSize));
    m_binders.Add(ControlLoader<QLineEdit, std::string>(f.DebugScriptEdit, &s.DebugScript));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.LogEnableChk, &s.LoggerEnable));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.StreamLogForeverCheckBox, &s.ContinuousLogging));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.PlotEnableChk, &s.PlotEnable));
    m_binders.Add(
        ControlLoader_LdArg<QLineEdit, float, int>(f.SamplingDurationEdit, &s.SamplingDuration, 3));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.AutoStopCheckBox, &s.AutoStop));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.OverwriteTvxCheckBox, &s.OverwriteTvx));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.UtcCheckBox, &s.Utc));
    m_binders.Add(ControlLoader<QCheckBox, bool>(f.ExtPpsCheckBox, &s.ExternalPps));
    m_binders.Add(
        ControlLoader<QCheckBox, bool>(f.TimeStampledFilenameCheckBox, &s.EnableDateTimeLogging));
    m_binders.Add(ControlLoader<QLineEdit, float>(f.PowerMeterCalibrationOffsetEdit,
                                                  &s.PowerMeterCalibrationOffset));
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
}

void MainWindow::Step(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        AppendMessage(std::string("Error: ") + e.what());
    } catch (...) {
        AppendMessage("Error: unknown exception");
    }
}

void MainWindow::SetButtons(bool open, bool close, bool start, bool stop)
{
    m_form->OpenBtn->setEnabled(open);
    m_form->CloseBtn->setEnabled(close);
    m_form->StreamStartBtn->setEnabled(start);
    m_form->StreamStopBtn->setEnabled(stop);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_fitted)
        return;
    m_fitted = true; // sizes are final only once the widgets are shown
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
    for (auto* layout : findChildren<QLayout*>())
        layout->invalidate();
    int pages = 0;
    for (int page = 0; page < m_form->Tabs->count(); ++page)
        pages = std::max(pages, m_form->Tabs->widget(page)->minimumSizeHint().height());
    const int frame = m_form->Tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    m_form->Tabs->setMinimumHeight(
        std::max(m_form->Tabs->minimumHeight(),
                 m_form->Tabs->tabBar()->sizeHint().height() + pages + 2 * frame));
    resize(size().expandedTo(minimumSizeHint()));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Step([this] {
            m_form->retranslateUi(this);
            setWindowTitle(FromUtf8(AppConstants::ApplicationTitle()));
        });
    }
}

void MainWindow::on_OpenBtn_clicked()
{
    Step([this] { SaveGuiSettings(); });
    Step([this] { m_engine->Open(); });
    SetButtons(false, true, true, false);
    m_form->BusMasterSizeEditBox->setEnabled(false);
    Step([this] { ConfigureDspPages(); });
    m_fftTable->selectRow(0);
}

void MainWindow::on_CloseBtn_clicked()
{
    Step([this] { m_engine->Close(); });
    SetButtons(true, false, false, false);
    m_form->BusMasterSizeEditBox->setEnabled(true);
}

void MainWindow::on_StreamStartBtn_clicked()
{
    SetButtons(false, false, false, true);
    Step([this] { SaveGuiSettings(); });
    Step([this] { m_engine->StartStream(); });
}

void MainWindow::on_StreamStopBtn_clicked()
{
    SetButtons(false, true, true, false);
    Step([this] { m_engine->StopStream(); });
}

void MainWindow::OnStreamStopped()
{
    SetButtons(false, true, true, false);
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
