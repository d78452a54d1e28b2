#pragma once

#include <string>
#include <utility>

class QFrame;

namespace Corvane {
class Buffer;
}

namespace PlotwerkNS {

// The graph a plot plug-in makes inside the window's graph frame. The plug-in is loaded at run
// time, so this interface is all the window knows of it: keep the order of its operations, a
// plug-in built against an older order would call the wrong ones. GUI thread only.
class GraphWidget
{
public:
    virtual ~GraphWidget() = default;

    // Once, right after the factory made the graph.
    virtual void Initialize() = 0;
    // A received spectrum packet (trace 0) or auxiliary packet (trace 1); valid only during
    // the call.
    virtual void PlotSpectrum(int trace, Corvane::Buffer& packet) = 0;
    virtual void PlotAuxiliary(int trace, Corvane::Buffer& packet) = 0;
    // Forgets every trace.
    virtual void ClearTraces() = 0;
    // Writes the graph as a PDF page; false when nothing was written.
    virtual bool SavePdf(const std::string& fileName) = 0;
    // The points of a trace as last plotted (0 when none), and the index of its largest point
    // (-1 when none).
    virtual int TracePoints(int trace) const = 0;
    virtual int PeakIndex(int trace) const = 0;
    // The kind of source the FFT reads: an ADC input, a DDC channel or the test signal.
    virtual void UseAdcSource() = 0;
    virtual void UseDdcSource() = 0;
    virtual void UseTestSource() = 0;
    // Width of one bin of the input the FFT takes, in kHz: its source's rate as the FFT halves
    // it, over the FFT's points (the window works it out, as the program and firmware do); 0
    // when the FFT takes none or the rate is unknown.
    virtual void SetBinWidth(float kHz) = 0;
    // The spectra the shown channel received in the last status tick; NoFrameCount while there
    // is no such count (no run streams, or none has ticked since the channel was shown).
    virtual void SetFrameCount(float frames) = 0;
    // The sample rate of the FFT's source in MHz, before decimation.
    virtual void SetSampleRate(float mhz) = 0;
    virtual void SetDecimation(float decimation) = 0;
    // 0 full spectrum, 1 threshold-limited spectrum.
    virtual void SetOutputMode(int index, bool on) = 0;
    virtual void ResetView() = 0;
    virtual void Refresh() = 0;
    virtual int Version() = 0;
};

// The frame count of a graph that has none to show.
inline constexpr float NoFrameCount = -1.0f;

// Stands in for the plug-in's graph when it cannot be loaded: does nothing.
class NullGraphWidget final : public GraphWidget
{
public:
    explicit NullGraphWidget(std::string reason) : m_reason(std::move(reason)) {}

    const std::string& Reason() const { return m_reason; }

    void Initialize() override {}
    void PlotSpectrum(int, Corvane::Buffer&) override {}
    void PlotAuxiliary(int, Corvane::Buffer&) override {}
    void ClearTraces() override {}
    bool SavePdf(const std::string&) override { return false; }
    int TracePoints(int) const override { return 0; }
    int PeakIndex(int) const override { return -1; }
    void UseAdcSource() override {}
    void UseDdcSource() override {}
    void UseTestSource() override {}
    void SetBinWidth(float) override {}
    void SetFrameCount(float) override {}
    void SetSampleRate(float) override {}
    void SetDecimation(float) override {}
    void SetOutputMode(int, bool) override {}
    void ResetView() override {}
    void Refresh() override {}
    int Version() override { return 0; }

private:
    std::string m_reason;
};

// The plug-in's entry points, looked up by these names.
inline constexpr const char* kFactoryName = "CreatePlotwerk";
// Returns the Qt version the plug-in was built against ("5.15.8"); optional.
inline constexpr const char* kQtVersionName = "PlotwerkQtVersion";
using Factory = GraphWidget* (*)(QFrame* parent);
using QtVersionQuery = const char* (*)();

} // namespace PlotwerkNS
