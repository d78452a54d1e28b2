// The "Timing Module" page: its bindings to the clock-module settings, its adaptation to the
// module kind and its buttons. Every request goes through the engine's clock proxy to all
// modules it holds; a kind without the feature ignores it.
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/WidgetBinders.h"
#include "support/StringUtils.h"
#include "timing/ClockProxy.h"
#include "ui_MainWindow.h"

#include <QHeaderView>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using namespace Corvane;

namespace {

// The GPS receivers send once a second.
constexpr int TimingRowIntervalMs = 1000;

// Said of a request no open module takes.
constexpr const char* NotOpenText = ": the clock module is not open, nothing sent";

const QStringList TimingColumns{"Name",    "Version",  "PLL Lock", "SW Trig", "Temp",
                                "GPS Sat", "GPS Time", "GPS Lat",  "GPS Long"};

// The nine columns, one header per row name, whole-row selection, columns sized to their text.
void SetupTimingTable(QTableWidget* table, const QStringList& rows)
{
    table->clear();
    table->setColumnCount(TimingColumns.size());
    table->setRowCount(rows.size());
    for (int c = 0; c < TimingColumns.size(); ++c)
        table->setHorizontalHeaderItem(c, new QTableWidgetItem(TimingColumns[c]));
    for (int r = 0; r < rows.size(); ++r)
        table->setVerticalHeaderItem(r, new QTableWidgetItem(rows[r]));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The rules of the clock-module record's fields, as the module the page edits keeps them, each
// labelled as the page labels its field.
ClockFieldRules PageRules(const ClockProxy& clocks)
{
    ClockFieldRules rules = clocks.FieldRules();
    rules.ReferenceRate = rules.ReferenceRate.Labelled("Reference Freq");
    rules.SampleClockRate = rules.SampleClockRate.Labelled("Clock Freq");
    rules.FrameSize = rules.FrameSize.Labelled("Frame mode Size");
    rules.TriggerInSec = rules.TriggerInSec.Labelled("Gps Trigger Sec");
    return rules;
}

void Fill(QListWidget* list, const std::vector<std::string>& names)
{
    list->clear();
    for (const auto& name : names)
        list->addItem(QString::fromStdString(name));
}

} // namespace

void MainWindow::BindClockSettings(ClockModuleSettings& s)
{
    auto& f = *m_form;
    const ClockFieldRules rules = PageRules(m_engine->Clocks());
    AddCheckedField(ControlLoader<QLineEdit, double>(f.TT_ReferenceRateED, &s.ReferenceRate,
                                                     {rules.ReferenceRate, MessageSink()}));
    m_binders.Add(
        ControlLoader<QListWidget, int>(f.TT_ReferenceClockSourceLB, &s.ReferenceClockSource));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_ExtClockSourceLB, &s.ExtClockSource));
    // Both trigger-source lists show the one field; the second one's row is stored last.
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_ExtTriggerSourceLB, &s.TriggerSource));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_TypeLB, &s.TriggerType));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_PPSSourceLB, &s.PpsSource));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, double, int>(
        f.TT_SampleClockRateED, &s.SampleClockRate, 3, {rules.SampleClockRate, MessageSink()}));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_SampleClockSourceLB, &s.SampleClockSource));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_TriggerSourceLB, &s.TriggerSource));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TT_FrameModeLB, &s.FrameMode));
    AddCheckedField(ControlLoader<QLineEdit, int>(f.TT_TriggerInEdit, &s.TriggerInSec,
                                                  {rules.TriggerInSec, MessageSink()}));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, int, int>(f.TT_FrameSizeED, &s.FrameSize, 16,
                                                             {rules.FrameSize, MessageSink()}));
}

void MainWindow::ClockModuleGuiConfig()
{
    Step([this] {
        auto& clocks = m_engine->Clocks();
        auto& f = *m_form;
        if (clocks.Count() == 0) {
            // Without a module every request of the page would reach nothing.
            for (QWidget* button : std::initializer_list<QWidget*>{
                     f.TT_SoftwareTriggerEnableB, f.TT_SoftwareTriggerDisableB, f.TT_GPSEnableB,
                     f.TT_GPSDisableB, f.TT_PpsArmButton, f.TT_TriggerInBtn})
                button->setEnabled(false);
            return;
        }
        f.TT_PpsArmButton->setEnabled(true);
        f.TT_TriggerInBtn->setEnabled(true);
        if (!m_timingTimer) {
            m_timingTimer = new QTimer(this);
            m_timingTimer->setInterval(TimingRowIntervalMs);
            connect(m_timingTimer, &QTimer::timeout, this, [this] {
                Step([this] { WriteTimingRow(); });
                Step([this] { ShowModuleSwitches(); });
            });
        }
        // A module that is not present has no row until it is (WriteTimingRow).
        SetupTimingTable(f.TT_TimingTable,
                         clocks.AnyPresent() ? QStringList{"Module"} : QStringList{});
        ShowModuleSwitches();
        if (clocks.AnyQuessaKind()) {
            f.TT_PPSSourceGB->setEnabled(false);
            f.TT_GPSTriggerGB->setEnabled(false);
            f.TT_ExtTriggerSourceLB->setEnabled(true);
        }
        if (clocks.AnyMelkKind()) {
            f.TT_TypeGB->setEnabled(false);
            f.TT_PPSSourceGB->setEnabled(false);
            f.TT_ExtTriggerSourceLB->setEnabled(true);
        }
        if (clocks.AnyHarloKind()) {
            f.TT_GPSTriggerGB->setEnabled(false);
            f.TT_ExtTriggerSourceLB->setEnabled(false);
            // The carrier's time-source bits follow its GPS receiver: no PPS source to choose,
            // nor an external clock source unless another kind of module takes one.
            f.TT_PPSSourceLB->setEnabled(false);
            if (!clocks.AnyMelkKind() && !clocks.AnyQuessaKind())
                f.TT_ExtClockSourceLB->setEnabled(false);
        }
        IClockCtrl& first = *clocks.Clock(0);
        const std::pair<QListWidget*, std::vector<std::string>> lists[] = {
            {f.TT_ReferenceClockSourceLB, first.ReferenceClockSources()},
            {f.TT_SampleClockSourceLB, first.SampleClockSources()},
            {f.TT_ExtClockSourceLB, first.ExternalClockSources()},
            {f.TT_ExtTriggerSourceLB, first.ExternalTriggerSources()},
        };
        for (const auto& [list, names] : lists) {
            Fill(list, names);
            if (std::find(m_filledLists.begin(), m_filledLists.end(), list) == m_filledLists.end())
                m_filledLists.push_back(list);
        }
        f.TT_GPSGB->setEnabled(first.HasGps());
    });
}

void MainWindow::ShowModuleSwitches()
{
    auto& clocks = m_engine->Clocks();
    if (clocks.Count() == 0)
        return;
    auto& f = *m_form;
    const std::pair<std::optional<bool>, std::pair<QWidget*, QWidget*>> switches[] = {
        {clocks.GpsEnabled(), {f.TT_GPSEnableB, f.TT_GPSDisableB}},
        {clocks.SoftwareTriggerEnabled(),
         {f.TT_SoftwareTriggerEnableB, f.TT_SoftwareTriggerDisableB}},
    };
    for (const auto& [on, buttons] : switches) {
        buttons.first->setEnabled(on == false);
        buttons.second->setEnabled(on == true);
    }
}

bool MainWindow::ClockModulePresent(const std::string& request)
{
    if (m_engine->Clocks().AnyPresent())
        return true;
    AppendMessage(request + ": no clock module is present (Clock_Module_Type \"" +
                  m_engine->ManagerSettings().Clock_Module_Type + "\"), nothing sent");
    return false;
}

bool MainWindow::ClockModuleOpen(const std::string& request)
{
    if (!ClockModulePresent(request))
        return false;
    if (m_engine->Clocks().AnyOpen())
        return true;
    AppendMessage(request + NotOpenText);
    return false;
}

void MainWindow::RequestSwitch(const std::string& request,
                               std::optional<bool> (ClockProxy::*held)() const,
                               const std::function<void()>& send, bool said)
{
    if (said && !ClockModulePresent(request))
        return;
    auto& clocks = m_engine->Clocks();
    if (!clocks.AnyOpen()) {
        // Nothing reaches the hardware; a module may keep it for its next Open and Start.
        if (!(clocks.*held)()) {
            if (said)
                AppendMessage(request + NotOpenText);
            return;
        }
        if (Step(send) && said)
            AppendMessage(request + ": the clock module is not open; it takes this when it opens, "
                                    "for its next Start");
    } else {
        Step(send);
    }
    // What the modules took, also after a request that failed, in the buttons and the row.
    Step([this] { ShowModuleSwitches(); });
    Step([this] { WriteTimingRow(); });
}

void MainWindow::RequestSoftwareTrigger(bool on, bool said)
{
    RequestSwitch(
        on ? "Software trigger enable" : "Software trigger disable",
        &ClockProxy::SoftwareTriggerEnabled,
        [this, on] { m_engine->Clocks().EnableSoftwareTrigger(on); }, said);
}

void MainWindow::on_TT_SoftwareTriggerEnableB_clicked()
{
    RequestSoftwareTrigger(true, true);
}

void MainWindow::on_TT_SoftwareTriggerDisableB_clicked()
{
    RequestSoftwareTrigger(false, true);
}

void MainWindow::on_TT_GPSEnableB_clicked()
{
    RequestSwitch(
        "GPS enable", &ClockProxy::GpsEnabled, [this] { m_engine->Clocks().EnableGps(true); },
        true);
}

void MainWindow::on_TT_GPSDisableB_clicked()
{
    RequestSwitch(
        "GPS disable", &ClockProxy::GpsEnabled, [this] { m_engine->Clocks().EnableGps(false); },
        true);
}

void MainWindow::on_TT_PpsArmButton_clicked()
{
    if (!ClockModuleOpen("PPS arm"))
        return;
    Step([this] { m_engine->Clocks().ArmPps(); });
}

void MainWindow::on_TT_TriggerInBtn_clicked()
{
    if (!ClockModuleOpen("Trigger in"))
        return;
    // Seconds after the module's current time; a text the field refuses sends the seconds in use.
    int seconds = m_engine->Clocks().Settings().TriggerInSec;
    if (!BinderDetail::TakeText(
            m_form->TT_TriggerInEdit, seconds,
            FieldCheck<int>{PageRules(m_engine->Clocks()).TriggerInSec, MessageSink()}))
        SetEditNumber(m_form->TT_TriggerInEdit, seconds, 10);
    Step([this, seconds] { m_engine->Clocks().TriggerIn(seconds); });
}

void MGR_GUIInterface::AfterStop()
{
    // Every stop turns the software trigger off; quiet when no module is there to take it.
    if (m_window->m_engine->Clocks().AnyPresent())
        m_window->RequestSoftwareTrigger(false, false);
}
