// What the status tables need of the DSP pages' set-up after Open: the engine's DSP model, the
// stream and overflow tables built from it, and the FFT source codes.

#include "engine/AppConstants.h"
#include "engine/LumoDspManager.h"
#include "gui/MainWindow.h"
#include "gui/TableSetup.h"
#include "ui_MainWindow.h"

using namespace Corvane;

void MainWindow::ApplyFftSourceCodes()
{
    const std::size_t names = AppConstants::AdcSourceNames().size();
    // The last name is the test source, which has its own code.
    const auto adcCount = names >= 1 && names <= 8 ? static_cast<unsigned>(names - 1) : 8u;
    m_engine->SetFftSourceCodes(adcCount);
}

void MainWindow::ConfigureDspPages()
{
    if (m_configured)
        return;
    m_engine->Configure();
    std::vector<std::string> enabled;
    m_engine->ModuleNames(enabled, true);
    SetupStreamStatusTable(m_form->StreamStatusTable, enabled);
    std::vector<std::string> monitors;
    m_engine->OverflowMonitors().NamesOnBoard(monitors, 0);
    SetupOverflowTable(m_form->OverflowTable, monitors);
    if (m_engine->FftChannels().Count() > 0)
        ApplyFftSourceCodes();
    m_configured = true;
}
