/*
 * Keeps the state of a spectrum graph and paints it on screen or onto a PDF page. The plot calls
 * and setters of Graph write into one Scene and end in Refresh, which has the canvas repaint; the
 * canvas holds a reference to that same Scene. Paint works out axes, traces and labels afresh from
 * the Scene each time, for the canvas and for SavePdf alike. Nothing shows on screen until
 * Initialize has made the canvas, but the Scene can be filled and saved before that.
 */
#include "plot/PlotwerkGraph.h"

#include "dsp/DspLayout.h"
#include "streaming/Buffer.h"

#include <QLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Plotwerk {

namespace {

using S = Corvane::DspLayout::Spectral;

constexpr int kVersion = 100;
constexpr float kRangeDb = 140.0f; // shown below the top of the y axis
const QColor kTraceColours[2] = {QColor(20, 90, 200), QColor(230, 120, 20)};
const char* const kTraceNames[2] = {"Spectrum", "Peaks"};

// 1, 2 or 5 times a power of ten, near `span` / `ticks`.
double TickStep(double span, int ticks)
{
    // The first candidate not below the raw step wins, so there are at most `ticks` whole steps: a
    // span of 30 with 8 ticks gives raw 3.75 and step 5. The span must be above 0, as a step of 0
    // would keep the loops in Paint from ending.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

double Scene::SpanMHz() const
{
    // Bin width times S::Points is the FFT's input rate in kHz; 1000 makes it MHz and 2 halves it,
    // which Caption undoes with 2 * span.
    return binWidthKHz > 0 ? double(binWidthKHz) * S::Points / 1000.0 / 2 : 0.0;
}

double Scene::SourceMHz() const
{
    // For example, 100 MHz at decimation 4 gives 25 MHz; the test also keeps a decimation of 0 out
    // of the division.
    return sampleRateMHz > 0 && decimation > 0 ? double(sampleRateMHz) / decimation : 0.0;
}

QString Caption(const Scene& scene)
{
    const double span = scene.SpanMHz();
    QString caption = scene.source == Scene::Source::Ddc    ? QStringLiteral("DDC source")
                      : scene.source == Scene::Source::Test ? QStringLiteral("Test source")
                                                            : QStringLiteral("ADC source");
    // A known bin width wins; the source's rate is named only without one, and with neither the
    // caption gives no rate.
    if (span > 0)
        caption += QStringLiteral(", FFT input %1 MHz").arg(Number(2 * span));
    else if (scene.SourceMHz() > 0)
        caption +=
            QStringLiteral(" at %1 MHz, faster than the FFT takes").arg(Number(scene.SourceMHz()));
    caption +=
        scene.outputMode == 1 ? QStringLiteral(", TL spectrum") : QStringLiteral(", full spectrum");
    if (scene.frames >= 0)
        caption += QStringLiteral(", frames %1").arg(Number(scene.frames));
    return caption;
}

QString PeakLabel(const Scene& scene)
{
    const Trace& spectrum = scene.traces[0];
    // Past this test the trace has points, so indexing by the peak and dividing by the size both
    // hold.
    if (spectrum.peak < 0)
        return {};
    const double span = scene.SpanMHz();
    const auto peak = static_cast<std::size_t>(spectrum.peak);
    if (!(span > 0))
        return QStringLiteral("%1 bin, %2 dB")
            .arg(Number(double(peak)), QString::number(double(spectrum.db[peak]), 'f', 1));
    // Point i of n lies at i / n of the span: peak 256 of 1024 points over 40 MHz reads 10.000
    // MHz.
    return QStringLiteral("%1 MHz, %2 dB")
        .arg(QString::number(double(peak) * span / double(spectrum.db.size()), 'f', 3),
             QString::number(double(spectrum.db[peak]), 'f', 1));
}

void Paint(QPainter& p, const QRect& area, const Scene& scene)
{
    p.save();
    p.fillRect(area, Qt::white);
    const QFontMetrics metrics = p.fontMetrics();
    const int line = metrics.height();
    // The left margin fits the widest dB label, the top one the caption, and the bottom one the
    // tick labels with the unit and legend below them.
    const QRect plot =
        area.adjusted(metrics.horizontalAdvance("-200 dB") + 12, 2 * line, -line, -(2 * line + 8));
    if (plot.width() < 20 || plot.height() < 20) {
        p.restore();
        return;
    }

    // y: dB of full scale, the top following the loudest point in steps of 20 dB.
    float loudest = kFloorDb;
    for (const Trace& t : scene.traces)
        if (t.peak >= 0)
            loudest = std::max(loudest, t.db[static_cast<std::size_t>(t.peak)]);
    // The top never drops below 0 dB: a loudest point of -33 dB gives 0, one of +5 dB gives 20.
    // Without traces it is 0 too.
    const float top = std::max(0.0f, std::ceil(loudest / 20.0f) * 20.0f);
    const float bottom = top - kRangeDb;
    auto yOf = [&](float db) {
        // Points below the axis, such as the -200 dB of a zero word, run along the bottom edge.
        // Pixel rows grow downwards, hence the subtraction: with the top at 0, -70 dB lands
        // half-way up.
        const float clamped = std::clamp(db, bottom, top);
        return plot.bottom() - double(clamped - bottom) / kRangeDb * plot.height();
    };

    // x: MHz over the band, or point numbers of the spectrum while no rate is known.
    const double span = scene.SpanMHz();
    const double points = std::max<std::size_t>(scene.traces[0].db.size(), S::Bins);
    const double xSpan = span > 0 ? span : points;
    const QString xUnit = span > 0 ? QStringLiteral("MHz") : QStringLiteral("bin");

    p.setPen(QColor(225, 225, 225));
    const double xStep = TickStep(xSpan, 8);
    // The small slack keeps the last tick when the rounding errors of the repeated additions carry
    // x just past xSpan.
    for (double x = 0; x <= xSpan * (1 + 1e-9); x += xStep) {
        const double px = plot.left() + x / xSpan * plot.width();
        p.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    }
    // The range is seven steps of 20 dB, so the last line falls exactly on the bottom.
    for (float db = top; db >= bottom; db -= 20.0f)
        p.drawLine(QPointF(plot.left(), yOf(db)), QPointF(plot.right(), yOf(db)));

    p.setPen(Qt::black);
    for (double x = 0; x <= xSpan * (1 + 1e-9); x += xStep) {
        const double px = plot.left() + x / xSpan * plot.width();
        const QString text = Number(x);
        p.drawText(QPointF(px - metrics.horizontalAdvance(text) / 2.0, plot.bottom() + line + 2),
                   text);
    }
    for (float db = top; db >= bottom; db -= 20.0f) {
        const QString text = Number(db) + " dB";
        p.drawText(QPointF(plot.left() - metrics.horizontalAdvance(text) - 6,
                           yOf(db) + metrics.ascent() / 2.0),
                   text);
    }
    p.drawText(QRect(plot.left(), plot.bottom() + line + 4, plot.width(), line + 4),
               Qt::AlignHCenter, xUnit);

    // Traces: a trace of n points spreads over the whole band; each pixel column shows the
    // loudest of its points, so no narrow peak is lost.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The peaks go first, so that the spectrum lies on top of them.
    for (int t = 1; t >= 0; --t) {
        const std::vector<float>& db = scene.traces[static_cast<std::size_t>(t)].db;
        if (db.empty())
            continue;
        QPainterPath path;
        const int columns = std::max(plot.width(), 1);
        // With 4000 points on 1000 columns, column 10 takes points 40 to 43. With fewer points
        // than columns, neighbouring columns repeat a point.
        const double perColumn = double(db.size()) / columns;
        for (int c = 0; c < columns; ++c) {
            auto first = static_cast<std::size_t>(c * perColumn);
            auto last = std::max(first + 1, static_cast<std::size_t>((c + 1) * perColumn));
            // These limits, with the minimum of one point above, keep the range inside the trace
            // and never empty, as max_element's result is dereferenced.
            first = std::min(first, db.size() - 1);
            last = std::min(last, db.size());
            const float value = *std::max_element(db.begin() + first, db.begin() + last);
            const QPointF point(plot.left() + c, yOf(value));
            if (c == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        p.setPen(QPen(kTraceColours[t], t == 0 ? 1.0 : 1.5));
        p.drawPath(path);
    }
    // The legend, caption and frame reach outside the plot and would be cut off by the clip.
    p.setClipping(false);
    p.setPen(Qt::black);
    p.drawRect(plot);

    // The legend below the plot at its right, the caption above it from the left edge, cut
    // with an ellipsis where the graph is too narrow for it.
    const int margin = metrics.averageCharWidth();
    const int sample = 2 * line;
    int legendWidth = 0;
    for (const char* name : kTraceNames)
        legendWidth += sample + 4 + metrics.horizontalAdvance(name) + 2 * margin;
    const int legendBaseline = plot.bottom() + line + 4 + metrics.ascent() + 1;
    // The width is summed beforehand so that the legend can end at the plot's right edge; 2 *
    // margin takes back the gap after the last entry.
    int x = plot.right() + 2 * margin - legendWidth;
    for (int t = 0; t < 2; ++t) {
        const int y = legendBaseline - metrics.ascent() / 2 + 1;
        p.setPen(QPen(kTraceColours[t], 2));
        p.drawLine(x, y, x + sample, y);
        p.setPen(Qt::black);
        p.drawText(QPointF(x + sample + 4, legendBaseline), kTraceNames[t]);
        x += sample + 4 + metrics.horizontalAdvance(kTraceNames[t]) + 2 * margin;
    }
    p.drawText(QPointF(area.left() + margin, area.top() + line),
               metrics.elidedText(Caption(scene), Qt::ElideRight, area.width() - 2 * margin));

    // The spectrum's peak, labelled beside its top: on the right, or on the left near the end.
    if (const Trace& spectrum = scene.traces[0]; spectrum.peak >= 0) {
        const auto peak = static_cast<std::size_t>(spectrum.peak);
        const QString label = PeakLabel(scene);
        // The half moves the label's anchor to the middle of the strip of pixels that the point
        // covers.
        const double px =
            plot.left() + (double(peak) + 0.5) / double(spectrum.db.size()) * plot.width();
        const int width = metrics.horizontalAdvance(label) + 6;
        const int left = px + 6 + width <= plot.right() ? int(px) + 6 : int(px) - 6 - width;
        // This `top` is a pixel row and hides the dB value of the same name; the clamp keeps the
        // box inside the plot for a peak at either edge.
        const int top = std::clamp(int(yOf(spectrum.db[peak])) - line / 2, plot.top() + 2,
                                   plot.bottom() - line - 2);
        const QRect box(left, top, width, line + 2);
        p.fillRect(box, QColor(255, 255, 255, 220));
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, label);
    }
    p.restore();
}

// ---- canvas ----------------------------------------------------------------------------------

Canvas::Canvas(const Scene& scene, QWidget* parent) : QWidget(parent), m_scene(scene)
{
    setObjectName(QStringLiteral("PlotwerkCanvas"));
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The frame's context menu stays the window's.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, rect(), m_scene);
}

// ---- graph -----------------------------------------------------------------------------------

Graph::Graph(QFrame* parent) : m_parent(parent) {}

// The canvas refers to m_scene, so it has to go here, before the members are destroyed.
Graph::~Graph()
{
    delete m_canvas.data(); // null when the frame went first
}

void Graph::Initialize()
{
    // A repeated call keeps the canvas it finds, and without a frame there is nothing to fill.
    if (!m_parent || m_canvas)
        return;
    m_canvas = new Canvas(m_scene, m_parent);
    QLayout* layout = m_parent->layout();
    // A layout the frame already has is used with its own margins; a new one gets none, so that
    // the canvas fills the frame.
    if (!layout) {
        layout = new QVBoxLayout(m_parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(m_canvas);
    m_canvas->show();
}

void Graph::Take(int trace, Corvane::Buffer& packet, std::size_t headerWords)
{
    // An unknown trace number leaves the scene as it is and asks for no repaint.
    if (trace < 0 || trace >= static_cast<int>(m_scene.traces.size()))
        return;
    const std::uint64_t size = packet.SizeInWords();
    const std::uint32_t* words = packet.Words();
    // A packet without words empties the trace, so no old curve stays on show. The points are
    // stored as dB values, and the scene keeps no pointer into the packet.
    m_scene.traces[static_cast<std::size_t>(trace)] =
        words ? MakeTrace({words, static_cast<std::size_t>(size)}, headerWords, S::FullScaleBin)
              : Trace{};
    Refresh();
}

void Graph::PlotSpectrum(int trace, Corvane::Buffer& packet)
{
    Take(trace, packet, S::SpectrumHeaderWords);
}

void Graph::PlotAuxiliary(int trace, Corvane::Buffer& packet)
{
    Take(trace, packet, S::AuxiliaryHeaderWords);
}

void Graph::ClearTraces()
{
    for (Trace& t : m_scene.traces)
        t = Trace{};
    Refresh();
}

bool Graph::SavePdf(const std::string& fileName)
{
    QPdfWriter writer(QString::fromStdString(fileName));
    writer.setResolution(96); // screen pixels: the canvas's fonts and pens keep their sizes
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)));
    writer.setTitle(QStringLiteral("Spectrum"));
    writer.setCreator(QStringLiteral("Plotwerk"));
    // Declared after the writer, the painter is destroyed before the device it paints on.
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // The viewport is the page inside its margins, so the graph is laid out anew for the page and
    // not scaled from the canvas.
    Paint(painter, painter.viewport(), m_scene);
    return painter.end();
}

int Graph::TracePoints(int trace) const
{
    if (trace < 0 || trace >= static_cast<int>(m_scene.traces.size()))
        return 0;
    return static_cast<int>(m_scene.traces[static_cast<std::size_t>(trace)].db.size());
}

// An unknown trace number reads like an empty trace, -1.
int Graph::PeakIndex(int trace) const
{
    if (trace < 0 || trace >= static_cast<int>(m_scene.traces.size()))
        return -1;
    return m_scene.traces[static_cast<std::size_t>(trace)].peak;
}

// The kind of source changes only the caption, not the axes or the traces.
void Graph::UseAdcSource()
{
    m_scene.source = Scene::Source::Adc;
    Refresh();
}

void Graph::UseDdcSource()
{
    m_scene.source = Scene::Source::Ddc;
    Refresh();
}

void Graph::UseTestSource()
{
    m_scene.source = Scene::Source::Test;
    Refresh();
}

// This sets the scale of the x axis, the peak label and the caption's rate; 0 or less puts the
// axis back to bins.
void Graph::SetBinWidth(float kHz)
{
    m_scene.binWidthKHz = kHz;
    Refresh();
}

void Graph::SetFrameCount(float frames)
{
    m_scene.frames = frames;
    Refresh();
}

// The sample rate and the decimation show only in the caption, and only while no bin width is set.
void Graph::SetSampleRate(float mhz)
{
    m_scene.sampleRateMHz = mhz;
    Refresh();
}

void Graph::SetDecimation(float decimation)
{
    m_scene.decimation = decimation;
    Refresh();
}

// Switching off gives mode 0 whatever the index: (1, true) selects the TL spectrum, (1, false) the
// full one.
void Graph::SetOutputMode(int index, bool on)
{
    m_scene.outputMode = on ? index : 0;
    Refresh();
}

// Only the traces go; source, rates, frame count and output mode stay.
void Graph::ResetView()
{
    ClearTraces();
}

void Graph::Refresh()
{
    // update() only queues a repaint, so several setters called in a row can end in one paint.
    if (m_canvas)
        m_canvas->update();
}

int Graph::Version()
{
    return kVersion;
}

} // namespace Plotwerk
