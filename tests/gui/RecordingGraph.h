/*
 * Stands in for the plot widget so a test can check which calls reached it, in what order and with
 * what values. The recorded overrides go through Add, which first lets Fail throw for the chosen
 * operation and then appends the text to a list the test owns. That list stays readable after the
 * graph itself is handed over, but must outlive it.
 */
#pragma once

// A graph that records, one line per call, what the window asks of it.

#include "gui/GraphWidget.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace GuiTest {

class RecordingGraph final : public PlotwerkNS::GraphWidget
{
public:
    explicit RecordingGraph(std::vector<std::string>& calls) : m_calls(calls) {}

    // The operation that throws instead of recording, when set.
    std::string failing;
    // What SavePdf answers.
    bool saves = true;

    void Initialize() override { Add("Initialize"); }
    void PlotSpectrum(int trace, Corvane::Buffer&) override { Add("PlotSpectrum", trace); }
    void PlotAuxiliary(int trace, Corvane::Buffer&) override { Add("PlotAuxiliary", trace); }
    void ClearTraces() override { Add("ClearTraces"); }
    bool SavePdf(const std::string& file) override
    {
        Add("SavePdf", file);
        return saves;
    }
    // The plain queries answer fixed values and leave no line, so polling them does not disturb an
    // expected call list.
    int TracePoints(int) const override { return 0; }
    int PeakIndex(int) const override { return -1; }
    void UseAdcSource() override { Add("UseAdcSource"); }
    void UseDdcSource() override { Add("UseDdcSource"); }
    void UseTestSource() override { Add("UseTestSource"); }
    void SetBinWidth(float v) override { Add("SetBinWidth", v); }
    void SetFrameCount(float v) override { Add("SetFrameCount", v); }
    void SetSampleRate(float v) override { Add("SetSampleRate", v); }
    void SetDecimation(float v) override { Add("SetDecimation", v); }
    void SetOutputMode(int index, bool on) override
    {
        Add("SetOutputMode", std::to_string(index) + (on ? " on" : " off"));
    }
    void ResetView() override { Add("ResetView"); }
    void Refresh() override { Add("Refresh"); }
    int Version() override { return 7; }

    // The calls without those of the operation `name`.
    static std::vector<std::string> Without(const std::vector<std::string>& calls,
                                            const std::string& name)
    {
        std::vector<std::string> kept;
        // The added space keeps a longer operation name that merely begins with this one:
        // "PlotSpectrum" drops "PlotSpectrum 0" but would keep "PlotSpectrumX 0".
        for (const auto& call : calls)
            if (call != name && call.rfind(name + " ", 0) != 0)
                kept.push_back(call);
        return kept;
    }

private:
    void Add(const char* name)
    {
        // Runs before the append, so a call that throws leaves no line.
        Fail(name);
        m_calls.emplace_back(name);
    }
    template <class T> void Add(const char* name, const T& value)
    {
        Fail(name);
        std::ostringstream text;
        // Default stream formatting gives floats six significant digits: 6.866455 is recorded as
        // "6.86646" and -1.0f as "-1", which expected strings must match.
        text << name << " " << value;
        m_calls.push_back(text.str());
    }
    void Fail(const char* name)
    {
        if (failing == name)
            throw std::runtime_error(failing + " failed");
    }
    std::vector<std::string>& m_calls;
};

} // namespace GuiTest
