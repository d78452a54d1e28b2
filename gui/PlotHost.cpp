/*
 * Hosts a plug-in graph inside a frame and connects it to a context menu, a snapshot button and an
 * output-spectrum combo. The constructor builds the menu from the settings, finds the two controls
 * in the frame's window, then gives the holder its loader and loads the graph. Packets, mode
 * changes and PDF exports all reach the graph through the holder. The menu's logging and plotting
 * checks only write flags into the shared settings object; packets handed over here are drawn
 * without consulting them.
 */
#include "gui/PlotHost.h"

#include "engine/ProviderSettings.h"
#include "support/NumberedName.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFrame>

#include <filesystem>
#include <system_error>

using namespace Corvane;

namespace {

// `name` in the working folder, as a full path; when a file of that name is there already, the
// first free of its stem numbered from 001 ("snap001.pdf"); empty when every number is taken.
std::string UnusedPath(const std::string& name)
{
    // The error_code overloads report a failed lookup here instead of throwing into the Qt slot
    // that asked for the export.
    std::error_code error;
    const std::filesystem::path first = std::filesystem::absolute(name, error);
    if (error)
        return {};
    // A failed query also returns false, so the name counts as free only when no error was set.
    if (!std::filesystem::exists(first, error) && !error)
        return first.string();
    const std::filesystem::path folder = first.parent_path();
    NumberedName numbered(first.stem().string(), first.extension().string());
    // The search gives up once Next() reaches 1000, so a full folder ends in the empty path that
    // Save reports.
    while (numbered.Next() < 1000) {
        const std::filesystem::path path = folder / numbered.Name();
        if (!std::filesystem::exists(path, error) && !error)
            return path.string();
    }
    return {};
}

} // namespace

std::string PlotHost::PluginFolder(const std::string& programFolder, const char* root)
{
    if (root && *root) {
        const std::string folder = std::string(root) + "/Lib/Dll_x64/";
        // Built only to ask for the library's file name, which is appended directly to the folder;
        // hence the trailing slash above.
        const Plotwerk::GraphHolder probe(kBaseName, folder);
        std::error_code error;
        if (std::filesystem::is_regular_file(folder + probe.LibraryName(), error))
            return folder;
    }
    return programFolder;
}

PlotHost::PlotHost(QFrame& panel, Drc_ProviderSettings& settings, const std::string& folder,
                   StatusSink status)
    : m_panel(&panel), m_settings(settings), m_status(std::move(status)),
      m_holder(kBaseName, folder)
{
    panel.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&panel, &QWidget::customContextMenuRequested, this, &PlotHost::ShowContextMenu);

    m_logAction = m_menu.addAction(tr("Log Plot Data"), this, &PlotHost::EnableAutoScale);
    m_logAction->setCheckable(true);
    // QMenu::addAction connects the slot to triggered, which setChecked does not emit, so setting
    // the initial state writes nothing back.
    m_logAction->setChecked(settings.EnableFFTLogging);
    m_plotAction = m_menu.addAction(tr("Enable Plotting"), this, &PlotHost::EnablePlotting);
    m_plotAction->setCheckable(true);
    m_plotAction->setChecked(settings.EnablePlotting);
    m_menu.addAction(tr("Save Plot"), this, &PlotHost::SavePlot);
    QAction* bins = m_menu.addAction(tr("Show bin numbers"), this, &PlotHost::TogglexScale);
    bins->setCheckable(true);

    if (QWidget* window = panel.window()) {
        if (auto* button = window->findChild<QAbstractButton*>("SnapshotButton"))
            connect(button, &QAbstractButton::clicked, this, &PlotHost::Snapshot);
        if (auto* combo = window->findChild<QComboBox*>("FftSetupOutputSpectrumComboBox"))
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    &PlotHost::OutputSpectrumChosen);
    }

    // The loader has to be in place before the first Graph() call below. It gets m_status because
    // the status parameter has already been moved from.
    m_holder.SetLoader(std::make_unique<Plotwerk::Loader<QFrame*>>(m_holder, &panel, m_status));
    (void)m_holder.Graph(); // loads the plug-in
}

PlotHost::~PlotHost() = default;

void PlotHost::PlotData(Buffer& packet, int kind)
{
    // A packet of any other kind is dropped.
    if (kind == 0)
        Graph().PlotSpectrum(0, packet);
    else if (kind == 1)
        Graph().PlotAuxiliary(1, packet);
}

void PlotHost::SetSpectrumOutput(int index)
{
    Graph().ResetView();
    Graph().SetOutputMode(index, true);
}

void PlotHost::ShowContextMenu(const QPoint& position)
{
    // The QPointer turns null when the frame is destroyed, so a late request opens no menu.
    if (m_panel)
        m_menu.exec(m_panel->mapToGlobal(position));
}

void PlotHost::EnableAutoScale()
{
    // Qt flips a checkable action before it emits triggered, so isChecked() is already the new
    // state.
    m_settings.EnableFFTLogging = m_logAction->isChecked();
}

void PlotHost::EnablePlotting()
{
    m_settings.EnablePlotting = m_plotAction->isChecked();
}

void PlotHost::SavePlot()
{
    Save(kSavePlotFile);
}

void PlotHost::TogglexScale() {}

void PlotHost::Snapshot()
{
    Save(kSnapshotFile);
}

void PlotHost::OutputSpectrumChosen(int index)
{
    if (index >= 0)
        SetSpectrumOutput(index);
}

void PlotHost::Save(const std::string& file)
{
    // The empty graph writes nothing, silently: the window runs without a plot.
    if (m_holder.Graph().Version() == 0)
        return;
    // An earlier export is kept: each goes to a name of its own.
    const std::string path = UnusedPath(file);
    // With an empty path the && stops before SavePdf; the messages below then tell a missing name
    // from a failed write.
    const bool saved = !path.empty() && m_holder.Graph().SavePdf(path);
    if (!m_status)
        return;
    if (saved)
        m_status("Plot saved: " + path);
    else if (path.empty())
        m_status("Plot not saved: no free name for " + file + " in the working folder");
    else
        m_status("Plot not saved: " + path);
}
