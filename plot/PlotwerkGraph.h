#pragma once

#include "gui/GraphWidget.h"
#include "plot/TraceReading.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QPainter;

namespace Plotwerk {

// What the graph shows; the screen and the PDF page are painted from it alike.
struct Scene
{
    std::array<Trace, 2> traces; // 0 spectrum, 1 auxiliary (peaks)
    float sampleRateMHz = 0;
    float decimation = 1;
    float binWidthKHz = 0;
    float frames = PlotwerkNS::NoFrameCount; // none shown while below 0
    // The kind of source the FFT reads, as the caption names it.
    enum class Source { Adc, Ddc, Test };
    Source source = Source::Adc;
    int outputMode = 0;

    // The span of the x axis in MHz: half the rate the FFT takes, from the bin width; 0 when it
    // takes none or no rate is known.
    double SpanMHz() const;
    // The rate of the FFT's source in MHz, its sample rate over its decimation; 0 when unknown.
    double SourceMHz() const;
};

// The caption above the plot: the source's kind, the FFT's input rate (or, when the FFT takes
// none, the source's rate it cannot take), the output spectrum and the frame count, when the
// scene has one.
QString Caption(const Scene& scene);
// The label of the spectrum's peak: where it lies (in MHz, in bins while no rate is known) and
// its level; empty without a spectrum.
QString PeakLabel(const Scene& scene);

// Paints the scene into `area`: axes, grid, both traces, the caption.
void Paint(QPainter& painter, const QRect& area, const Scene& scene);

// The widget inside the window's graph frame.
class Canvas final : public QWidget
{
public:
    Canvas(const Scene& scene, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Scene& m_scene;
};

// The graph the plug-in makes: the scene, shown by a canvas that fills the parent frame. The
// canvas belongs to the frame; the graph deletes it when it goes first.
class Graph final : public PlotwerkNS::GraphWidget
{
public:
    explicit Graph(QFrame* parent);
    ~Graph() override;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    void Initialize() override;
    void PlotSpectrum(int trace, Corvane::Buffer& packet) override;
    void PlotAuxiliary(int trace, Corvane::Buffer& packet) override;
    void ClearTraces() override;
    bool SavePdf(const std::string& fileName) override;
    int TracePoints(int trace) const override;
    int PeakIndex(int trace) const override;
    void UseAdcSource() override;
    void UseDdcSource() override;
    void UseTestSource() override;
    void SetBinWidth(float kHz) override;
    void SetFrameCount(float frames) override;
    void SetSampleRate(float mhz) override;
    void SetDecimation(float decimation) override;
    void SetOutputMode(int index, bool on) override;
    void ResetView() override;
    void Refresh() override;
    int Version() override;

    // What the graph says as it stands.
    QString Caption() const { return Plotwerk::Caption(m_scene); }
    QString PeakLabel() const { return Plotwerk::PeakLabel(m_scene); }

private:
    void Take(int trace, Corvane::Buffer& packet, std::size_t headerWords);

    Scene m_scene;
    QPointer<QFrame> m_parent;
    QPointer<Canvas> m_canvas;
};

} // namespace Plotwerk
