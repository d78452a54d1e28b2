// The "Setup" page: the board's clock, trigger, alert and packet settings, and the form's
// retranslation, which would otherwise overwrite what the window wrote into its lists.
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/WidgetBinders.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;

void MainWindow::BindSetupPageSettings(Drc_ProviderSettings& s)
{
    auto& f = *m_form;
    const auto& rules = Drc_ProviderSettings::Rules();
    // The start holds the packet size to what the open board's region takes.
    AddCheckedField(ControlLoader_LdArg<QLineEdit, int, int>(
        f.PacketSizeEdit, &s.PacketSize, 16,
        {rules.PacketSize.Labelled("Ovra Pkt Size"), MessageSink()}));
    m_binders.Add(
        ControlLoader<QListWidget, int>(f.SampleClockSourceRadioGroup, &s.SampleClockSource));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
        f.AdcSampleRateEdit, &s.SampleRate, 3,
        {rules.SampleRate.Labelled("ADC Freq"), MessageSink()}));
    m_binders.Add(
        ControlLoader<QListWidget, int>(f.ReferenceClockSourceRadioGroup, &s.ReferenceClockSource));
    AddCheckedField(ControlLoader_LdArg<QLineEdit, float, int>(
        f.ReferenceRateEdit, &s.ReferenceRate, 3,
        {rules.ReferenceRate.Labelled("Reference Freq"), MessageSink()}));
    m_binders.Add(
        ControlLoader<QListWidget, std::vector<char>>(f.AlertEnableCheckListBox, &s.AlertEnable));
    m_binders.Add(ControlLoader<QListWidget, int>(f.ExtClockSrcSelectLB, &s.ExtClockSrcSelection));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TriggerSourceRadioGroup, &s.ExternalTrigger));
    m_binders.Add(ControlLoader<QListWidget, int>(f.TriggerSignalTypeRadioGroup, &s.EdgeTrigger));
    m_binders.Add(
        ControlLoader<QListWidget, int>(f.ExtTriggerSrcSelectLB, &s.ExtTriggerSrcSelection));
    // A clock setting taken (a field left after its binder has checked it, a source chosen)
    // reaches the clocks of the boards between runs at once.
    for (QLineEdit* edit : {f.AdcSampleRateEdit, f.ReferenceRateEdit})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (!m_ending)
                Step([this] { TakeClockSettings(); });
        });
    for (QListWidget* list :
         {f.SampleClockSourceRadioGroup, f.ReferenceClockSourceRadioGroup, f.ExtClockSrcSelectLB})
        connect(list, &QListWidget::currentRowChanged, this, [this, list] {
            if (m_ending || m_drawingViews != 0)
                return;
            Step([this, list] {
                m_binders.SaveControl(list);
                TakeClockSettings();
            });
        });
}

void MainWindow::TakeClockSettings()
{
    if (m_engine->State() != AcquisitionState::Closed &&
        m_engine->State() != AcquisitionState::Closing) {
        m_engine->FollowClockSettings();
        // The channels of the boards whose rate changed run, and show, what it makes.
        FollowSetup();
    }
    ShowRatesInUse();
}

namespace {

// A board's rate in use, as the key keeps a rate: the rate its PLL makes, or, on its external
// clock, the one the frequency given for its clock input makes, which nothing on the board
// confirms. `board` names it, or is empty for the one board open.
std::string RateInUseLine(const std::string& board, double rate, double clockInputGiven)
{
    const auto& rules = Drc_ProviderSettings::Rules();
    const auto shown = [](const auto& rule, double mhz) {
        return rule.Show(rule.Kept(static_cast<float>(mhz))) + " MHz";
    };
    const std::string made = shown(rules.SampleRate, rate);
    if (clockInputGiven > 0.0)
        return (board.empty() ? "" : board + ": ") + made + " if Ext is " +
               shown(rules.ReferenceRate, clockInputGiven);
    return (board.empty() ? "Runs at " : board + " runs at ") + made;
}

} // namespace

void MainWindow::ShowRatesInUse()
{
    // Each open board's own clock; the field keeps the rate asked.
    struct Shown
    {
        unsigned board;
        double rate;
        double clockInputGiven;
    };
    std::vector<Shown> rates;
    for (unsigned board = 0; board < m_engine->ProviderCount(); ++board) {
        const Drc_Provider& provider = *m_engine->Provider(board);
        if (m_engine->IsBoardOpen(board) && provider.RateInUse() > 0.0)
            rates.push_back({board, provider.RateInUse(), provider.ClockInputGiven()});
    }
    std::string text;
    for (const Shown& shown : rates) {
        if (!text.empty())
            text += '\n';
        text += RateInUseLine(rates.size() == 1 ? "" : LumoManagerBase::ModuleName(shown.board),
                              shown.rate, shown.clockInputGiven);
    }
    QLabel* label = m_form->AdcRateInUseLabel;
    const QString shown = QString::fromStdString(text);
    if (label->text() != shown)
        label->setText(shown);
    label->setVisible(!text.empty());
}

void MainWindow::PrepareSetupPage()
{
    // The form's alert items stand in for the application's, which are one more.
    auto* alerts = m_form->AlertEnableCheckListBox;
    alerts->clear();
    for (const auto& name : AppConstants::AlertNames())
        alerts->addItem(QString::fromStdString(name));
    if (alerts->count() > 0)
        alerts->setCurrentRow(0);
    m_filledLists.push_back(alerts);
    m_form->DacSampleRateEdit->hide();
    m_form->DacFreqLabel->hide();
    // The rates in use take a line for each board found: the page has room for them from the
    // first, and keeps its size whether they show or not.
    QLabel* rates = m_form->AdcRateInUseLabel;
    const auto& rules = Drc_ProviderSettings::Rules();
    QStringList lines;
    for (std::size_t board = 0; board < std::max<std::size_t>(m_engine->ProviderCount(), 1);
         ++board)
        lines << QString::fromStdString(
            RateInUseLine(LumoManagerBase::ModuleName(static_cast<unsigned>(board)),
                          rules.SampleRate.High(), rules.ReferenceRate.High()));
    rates->setText(lines.join('\n'));
    rates->setMinimumSize(rates->sizeHint());
    rates->clear();
    QSizePolicy policy = rates->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    rates->setSizePolicy(policy);
    rates->hide();
}

void MainWindow::on_FrameModeFreqsListFileButton_clicked()
{
    Step([this] {
        (void)SelectFile(m_form->FrameModeFreqsListFileEdit, "Filter INI Files (*.ini *.INI)");
    });
}

void MainWindow::RetranslateForm()
{
    // The form rewrites the items it made by position: a list the window filled with fewer
    // items gets stand-ins for the rewrite, and every list it filled gets its own texts back.
    std::vector<std::pair<QListWidget*, QStringList>> filled;
    for (auto* list : m_filledLists) {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        filled.emplace_back(list, texts);
    }
    std::vector<std::pair<QListWidget*, int>> padded;
    for (const auto& [list, rows] : m_formListRows) {
        const int own = list->count();
        for (int row = own; row < rows; ++row)
            list->addItem(QString());
        if (own < rows)
            padded.emplace_back(list, own);
    }
    // The fixed combos are cleared and refilled: their handlers see none of it, and each comes
    // back at its index.
    std::vector<std::pair<QComboBox*, int>> combos;
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    for (auto* combo : findChildren<QComboBox*>()) {
        combos.emplace_back(combo, combo->currentIndex());
        quiet.push_back(std::make_unique<QSignalBlocker>(combo));
    }

    // The lists' rows come and go: no view takes that as an edit.
    ++m_drawingViews;
    m_form->retranslateUi(this);

    for (const auto& [list, own] : padded)
        while (list->count() > own)
            delete list->takeItem(list->count() - 1);
    for (const auto& [list, texts] : filled)
        for (int row = 0; row < texts.size() && row < list->count(); ++row)
            list->item(row)->setText(texts[row]);
    for (const auto& [combo, index] : combos)
        if (index < combo->count())
            combo->setCurrentIndex(index);
    --m_drawingViews;
}
