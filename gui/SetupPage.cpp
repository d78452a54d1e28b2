// The "Setup" page: the board's clock, trigger, alert and packet settings, and the form's
// retranslation, which would otherwise overwrite what the window wrote into its lists.
#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/WidgetBinders.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QSignalBlocker>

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
