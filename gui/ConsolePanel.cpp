// The "Debug" page: the Forth console line and the register panel of the chosen target. The
// window parses nothing here; the target's console builds and runs the commands.

#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/WidgetBinders.h"
#include "ui_MainWindow.h"

using namespace Corvane;

namespace {

// The key that makes a console run its command line.
const std::string CarriageReturn(1, '\r');

} // namespace

// Rebuilds the list widget and m_consoleTargets in step, so that a list row indexes the vector to
// give the target number. With targets 0 and 2 enabled out of three, rows 0 and 1 map to 0 and 2.
// Adding to one without the other would send commands to the wrong target.
void MainWindow::FillConsoleTargets()
{
    auto* list = m_form->FiclTargetList;
    list->clear();
    m_consoleTargets.clear();
    std::vector<std::string> names;
    m_engine->FiclSystemNames(names);
    const auto count = m_engine->ManagerSettings().DRC_Count;
    for (unsigned i = 0; i < count && i < names.size(); ++i) {
        if (!m_engine->TargetEnabled(i))
            continue;
        list->addItem(QString::fromStdString(names[i]));
        m_consoleTargets.push_back(i);
    }
    // Selecting the first row lets the buttons work without a click in the list.
    if (list->count() > 0)
        list->setCurrentRow(0);
    // Set even when no target was added, so that WithConsole can tell an Open without ticked
    // modules from no Open at all.
    m_consoleTargetsFilled = true;
}

// The common gate of the page's console requests: it turns the selected row into a target number
// and runs the action with it, or reports why nothing was sent.
void MainWindow::WithConsole(const std::string& request,
                             const std::function<void(unsigned)>& action)
{
    const int row = m_form->FiclTargetList->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_consoleTargets.size()) {
        // The targets are those ticked at the last Open.
        AppendMessage(request + (m_consoleTargetsFilled
                                     ? ": no module was ticked at the last Open; nothing sent"
                                     : ": please open the board(s) first; nothing sent"));
        return;
    }
    // The lambda holds row and action by reference, so it must have run by the time Step returns.
    Step([&] { action(m_consoleTargets[static_cast<std::size_t>(row)]); });
}

void MainWindow::on_FiclCommandEdit_returnPressed()
{
    WithConsole("Forth console",
                [this](unsigned console) { m_engine->FiclCommand(console, CarriageReturn); });
}

// Typing alone sends nothing; Return does.
void MainWindow::on_FiclCommandEdit_textEdited(const QString&) {}

void MainWindow::on_LogicReadButton_clicked()
{
    WithConsole("Logic Read", [this](unsigned console) {
        m_engine->LogicRead(console, EditText(m_form->AddressEdit));
    });
}

void MainWindow::on_LogicWriteButton_clicked()
{
    WithConsole("Logic Write", [this](unsigned console) {
        m_engine->LogicWrite(console, EditText(m_form->AddressEdit), EditText(m_form->DataEdit));
    });
}

void MainWindow::on_PortReadButton_clicked()
{
    WithConsole("Port Read", [this](unsigned console) {
        m_engine->PortRead(console, EditText(m_form->AddressEdit));
    });
}

void MainWindow::on_PortWriteButton_clicked()
{
    WithConsole("Port Write", [this](unsigned console) {
        m_engine->PortWrite(console, EditText(m_form->AddressEdit), EditText(m_form->DataEdit));
    });
}

// Device requests pass the address first, then the device, and a write adds the data last.
void MainWindow::on_DeviceReadButton_clicked()
{
    WithConsole("Device Read", [this](unsigned console) {
        m_engine->DeviceRead(console, EditText(m_form->AddressEdit), EditText(m_form->DeviceEdit));
    });
}

void MainWindow::on_DeviceWriteButton_clicked()
{
    WithConsole("Device Write", [this](unsigned console) {
        m_engine->DeviceWrite(console, EditText(m_form->AddressEdit), EditText(m_form->DeviceEdit),
                              EditText(m_form->DataEdit));
    });
}

// Choosing a file needs no target, so this goes to Step directly and works before any Open.
void MainWindow::on_DebugScriptBrowseButton_clicked()
{
    Step([this] { (void)SelectFile(m_form->DebugScriptEdit, "Script Files (*.fr *.*"); });
}

void MainWindow::on_DebugScriptExecuteButton_clicked()
{
    WithConsole("Debug Script Execute", [this](unsigned console) {
        m_engine->FiclLoadScript(console, EditText(m_form->DebugScriptEdit));
    });
}
