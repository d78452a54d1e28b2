#pragma once

#include "gui/GraphHolder.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class QAction;
class QFrame;
class QPoint;

namespace Corvane {
class Buffer;
class Drc_ProviderSettings;
} // namespace Corvane

// The spectrum plot of the "FFT Plot" page: the plug-in's graph inside the page's graph frame,
// its context menu, the exports and the hand-over of spectra and rates. Works on the frame it
// is given, so it runs with any container; without the plug-in the graph is the empty one.
// GUI thread only.
class PlotHost final : public QObject
{
    Q_OBJECT

public:
    using StatusSink = std::function<void(const std::string&)>;

    // The plug-in's library base name, the file being "<base>_Qt.so".
    static constexpr const char* kBaseName = "Plotwerk";
    // Export file names in the working folder; a name taken gets a number ("snap001.pdf").
    static constexpr const char* kSavePlotFile = "Snapshot.pdf";
    static constexpr const char* kSnapshotFile = "snap.pdf";

    // Where the window looks for the plug-in: the folder "Lib/Dll_x64/" below `root` (the
    // installation root setting, null or empty when unset) when it holds the library, else
    // `programFolder`.
    static std::string PluginFolder(const std::string& programFolder, const char* root);

    // Loads the graph from `folder` into `panel` at once; `status` takes the lines for the
    // message log. Also finds the page's "SnapshotButton" and the FFT setup's output-spectrum
    // combo "FftSetupOutputSpectrumComboBox" in the panel's window, when they exist.
    PlotHost(QFrame& panel, Corvane::Drc_ProviderSettings& settings, const std::string& folder,
             StatusSink status);
    ~PlotHost() override;
    PlotHost(const PlotHost&) = delete;
    PlotHost& operator=(const PlotHost&) = delete;

    Corvane::Plotwerk::GraphHolder& Holder() { return m_holder; }
    // Every use of the graph goes through here.
    PlotwerkNS::GraphWidget& Graph() { return m_holder.Graph(); }
    QMenu& ContextMenu() { return m_menu; }

    // A spectrum packet from the engine: kind 0 spectrum (trace 0), 1 auxiliary (trace 1).
    void PlotData(Corvane::Buffer& packet, int kind);
    // Output spectrum `index` (0 full, 1 threshold-limited): the view is reset first.
    void SetSpectrumOutput(int index);

public slots:
    // Runs the context menu at `position` of the panel, modally.
    void ShowContextMenu(const QPoint& position);
    // "Log Plot Data": spectra go to the spectrum file while checked.
    void EnableAutoScale();
    // "Enable Plotting": spectra reach the graph while checked, from the next packet on.
    void EnablePlotting();
    void SavePlot();
    void TogglexScale();
    void Snapshot();
    // The output-spectrum combo: an index below 0 (emptied combo) does nothing.
    void OutputSpectrumChosen(int index);

private:
    // Writes the graph to a free name for `file`; the status line says the full path written,
    // or that nothing was.
    void Save(const std::string& file);

    QPointer<QFrame> m_panel;
    Corvane::Drc_ProviderSettings& m_settings;
    StatusSink m_status;
    Corvane::Plotwerk::GraphHolder m_holder;
    QMenu m_menu;
    QAction* m_logAction;
    QAction* m_plotAction;
};
