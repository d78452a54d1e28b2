#include "dsp/DspLayout.h"
#include "plot/PlotwerkGraph.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Plotwerk::Scene;
using S = Corvane::DspLayout::Spectral;

// The bin width the window hands the graph for an FFT that takes `mhz`.
float BinWidth(double mhz)
{
    return static_cast<float>(mhz * 1000.0 / S::Points);
}

// The caption gives the rate the FFT takes as the window hands it, halved no further, and says
// when the FFT takes nothing of a source whose rate is known.
TEST(Caption, GivesTheRateTheFftTakesOrSaysItTakesNone)
{
    struct Case
    {
        Scene::Source source;
        float sampleRateMHz;
        float decimation;
        double takesMHz; // 0: none
        float frames;
        const char* caption;
        const char* peak; // the label of a peak at point 1000 of a full spectrum
    };
    const Case cases[] = {
        {Scene::Source::Ddc, 1800, 1, 0, -1,
         "DDC source at 1800 MHz, faster than the FFT takes, full spectrum", "1000 bin, -6.0 dB"},
        {Scene::Source::Ddc, 3600, 4, 0, 0,
         "DDC source at 900 MHz, faster than the FFT takes, full spectrum, frames 0",
         "1000 bin, -6.0 dB"},
        {Scene::Source::Ddc, 1800, 2, 225, 3,
         "DDC source, FFT input 225 MHz, full spectrum, frames 3", "6.866 MHz, -6.0 dB"},
        {Scene::Source::Ddc, 1800, 1, 225, -1, "DDC source, FFT input 225 MHz, full spectrum",
         "6.866 MHz, -6.0 dB"},
        {Scene::Source::Ddc, 1800, 64, 28.125, -1,
         "DDC source, FFT input 28.125 MHz, full spectrum", "0.858 MHz, -6.0 dB"},
        {Scene::Source::Adc, 250, 1, 250, -1, "ADC source, FFT input 250 MHz, full spectrum",
         "7.629 MHz, -6.0 dB"},
        {Scene::Source::Test, 0, 1, 0, -1, "Test source, full spectrum", "1000 bin, -6.0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Scene scene;
        scene.source = c.source;
        scene.sampleRateMHz = c.sampleRateMHz;
        scene.decimation = c.decimation;
        scene.binWidthKHz = BinWidth(c.takesMHz);
        scene.frames = c.frames;
        scene.traces[0].db.assign(S::Bins, -100.0f);
        scene.traces[0].db[1000] = -6.0f;
        scene.traces[0].peak = 1000;
        EXPECT_EQ(Plotwerk::Caption(scene).toStdString(), c.caption);
        EXPECT_EQ(Plotwerk::PeakLabel(scene).toStdString(), c.peak);
    }
}

} // namespace
