#include "dsp/FftChannelMath.h"
#include "dsp/FftInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace FftChannelMath;

TEST(FftChannelMath, InputRateFollowsTheBands)
{
    struct Case
    {
        double rateMHz;
        int source;
        int decimation;
        double hz;
        bool bypassed = false; // the DDC source's down-converter
    };
    // DDC source count 2: sources 0 and 1 are DDC outputs, 2 and above ADC inputs. A bypassed DDC
    // channel feeds its input as it comes, in the ADC's bands.
    const Case cases[] = {
        {250, 2, 1, 2.5e8},
        {1000, 2, 1, 2.5e8},
        {1500, 2, 1, 1.875e8},
        {2000, 2, 1, 2.5e8},
        {2500, 2, 1, 0},
        {1000, 0, 1, 2.5e8},
        {2000, 0, 1, 0},
        {2000, 1, 8, 2.5e8},
        {1800, 0, 64, 2.8125e7},
        {400, 0, 1, 2e8},
        {1000, 0, 0, 0},
        {1000, 0, -2, 0},
        {1800, 0, 1, 2.25e8, true},
        {2000, 1, 1, 2.5e8, true},
        {2500, 0, 1, 0, true},
        {1800, 2, 1, 2.25e8, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FftInputRate(c.rateMHz, c.source, 2, c.decimation, c.bypassed), c.hz)
            << c.rateMHz << " MHz, source " << c.source << ", decimation " << c.decimation
            << (c.bypassed ? ", bypassed" : "");
}

TEST(FftChannelMath, FrameDecimation)
{
    struct Case
    {
        float fps;
        double hz;
        FrameDescription frame;
        std::uint32_t result;
    };
    const FrameDescription unframed{};
    const Case cases[] = {
        {10.0f, 2.5e8, unframed, 762},
        {0.001f, 2.5e8, unframed, 0xfffe},
        {10.0f, 2.5e8, {1, 4096, 0, false, 0}, 6103},
        {10.0f, 2.5e8, {1, 0, 0, false, 0}, 0},
        {10.0f, 2.5e8, {0, 0, 0, false, 0}, 762}, // size and delay count only when framed
        {10.0f, 0.0, unframed, 0},                // rate outside the bands
        {0.0f, 2.5e8, unframed, 0},
        {-5.0f, 2.5e8, unframed, 0},
        {std::numeric_limits<float>::quiet_NaN(), 2.5e8, unframed, 0},
        {1e9f, 2.5e8, unframed, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameDecimation(c.fps, c.hz, c.frame), c.result)
            << c.fps << " fps, " << c.hz << " Hz, frame " << c.frame.size;
}

// A rate outside what the core makes of its input gives way to the nearer end, as the key keeps
// it, with one line; the end runs as the frame decimation of that end. A rate within, the ends as
// the key keeps them among them, is taken as it is.
TEST(FftChannelMath, FramesPerSecondGiveWayToTheRatesTheCoreMakes)
{
    struct Case
    {
        float fps;
        double hz;
        FrameDescription frame;
        float used;
        const char* line; // "": none
        std::uint32_t frameDecimation;
    };
    const FrameDescription unframed{};
    const Case cases[] = {
        // Within the range, what runs is every frame over a whole number.
        {10.0f, 2.5e8, unframed, 9.99921f,
         "FFT [0][1]-FftChannel.Fps 10 is not a rate the core makes: it makes 7629.39 divided by "
         "a whole number (1 to 65535) frames a second of its input at 250 MHz; using 9.99921",
         762},
        {9.99921f, 2.5e8, unframed, 9.99921f, "", 762},
        {75.0f, 3.125e6, unframed, 95.3674f,
         "FFT [0][1]-FftChannel.Fps 75 is not a rate the core makes: it makes 95.3674 divided by "
         "a whole number (1 to 65535) frames a second of its input at 3.125 MHz; using 95.3674",
         0},
        // The nearer of the rates on either side, though the whole number nearest to the ratio
        // (95.3674 / 70 = 1.36, 6866.46 / 5000 = 1.37) gives the other.
        {70.0f, 3.125e6, unframed, 47.6837f,
         "FFT [0][1]-FftChannel.Fps 70 is not a rate the core makes: it makes 95.3674 divided by "
         "a whole number (1 to 65535) frames a second of its input at 3.125 MHz; using 47.6837",
         1},
        {5000.0f, 2.25e8, unframed, 3433.23f,
         "FFT [0][1]-FftChannel.Fps 5000 is not a rate the core makes: it makes 6866.46 divided "
         "by a whole number (1 to 65535) frames a second of its input at 225 MHz; using 3433.23",
         1},
        {3433.23f, 2.25e8, unframed, 3433.23f, "", 1},
        {60.0f, 3.125e6, unframed, 47.6837f,
         "FFT [0][1]-FftChannel.Fps 60 is not a rate the core makes: it makes 95.3674 divided by "
         "a whole number (1 to 65535) frames a second of its input at 3.125 MHz; using 47.6837",
         1},
        {47.6837f, 3.125e6, unframed, 47.6837f, "", 1},
        {0.001f, 2.5e8, unframed, 0.116417f,
         "FFT [0][1]-FftChannel.Fps 0.001 is out of range: the core makes 0.116417 to 7629.39 "
         "frames a second of its input at 250 MHz; using 0.116417",
         0xfffe},
        {1e9f, 2.5e8, unframed, 7629.39f,
         "FFT [0][1]-FftChannel.Fps 1e+09 is out of range: the core makes 0.116417 to 7629.39 "
         "frames a second of its input at 250 MHz; using 7629.39",
         0},
        {0.116417f, 2.5e8, unframed, 0.116417f, "", 0xfffe},
        {7629.39f, 2.5e8, unframed, 7629.39f, "", 0},
        {7700.0f, 2.5e8, unframed, 7629.39f,
         "FFT [0][1]-FftChannel.Fps 7700 is out of range: the core makes 0.116417 to 7629.39 "
         "frames a second of its input at 250 MHz; using 7629.39",
         0},
        // Framed, a frame is its size and delay.
        {1e5f,
         2.5e8,
         {1, 4096, 0, false, 0},
         61035.2f,
         "FFT [0][1]-FftChannel.Fps 100000 is out of range: the core makes 0.931337 to 61035.2 "
         "frames a second of its input at 250 MHz; using 61035.2",
         0},
        {1.0f, 2.5e8, {1, 4096, 0, false, 0}, 1.0f, "", 61034},
        // No frame comes: nothing to judge by.
        {1e9f, 0.0, unframed, 1e9f, "", 0},
        {1e9f, 2.5e8, {1, 0, 0, false, 0}, 1e9f, "", 0},
        // Nor where the key holds no rate the core makes.
        {1.0f, 1e-39, unframed, 1.0f, "", 0},
        // No rate: the channel refuses it itself.
        {0.0f, 2.5e8, unframed, 0.0f, "", 0},
        {-5.0f, 2.5e8, unframed, -5.0f, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.hz) + " Hz");
        const auto checked = FpsTheCoreMakes("FFT [0][1]-FftChannel.", c.fps, c.hz, c.frame);
        EXPECT_EQ(checked.Value, c.used);
        EXPECT_EQ(checked.Refusal, c.line);
        EXPECT_EQ(FrameDecimation(checked.Value, c.hz, c.frame), c.frameDecimation);
    }
}

TEST(FftChannelMath, MultiBufferSizes)
{
    struct Case
    {
        int decimation;
        std::uint32_t rateMHz;
        float fps;
        bool interleaved;
        std::uint32_t size;
        std::uint32_t delay;
    };
    const Case cases[] = {
        {1, 250, 10.0f, false, 50000000, 25000000},
        {1, 250, 10.0f, true, 12500000, 6250000},
        {1, 250, 20000.0f, false, 8192, 4096},
        {1, 250, 0.0f, false, 8192, 4096},
        {1, 250, -1.0f, false, 8192, 4096},
        {0, 250, 10.0f, false, 8192, 4096},
        {1, 0, 10.0f, false, 8192, 4096},
        {1, 250, 1e-40f, false, 8192, 4096}, // one frame period is infinite
    };
    for (const auto& c : cases) {
        const auto sizes = MultiBuffer(c.decimation, c.rateMHz, c.fps, c.interleaved);
        EXPECT_EQ(sizes.size, c.size) << c.fps << " fps, interleaved " << c.interleaved;
        EXPECT_EQ(sizes.delay, c.delay) << c.fps << " fps, interleaved " << c.interleaved;
    }
    // A size beyond 32 bits keeps its low 32 bits.
    const auto huge = MultiBuffer(1, 250, 0.01f, false);
    EXPECT_EQ(huge.size, static_cast<std::uint32_t>(std::llround(250e6 * 200.0)) & 0xffffffffu);
}

TEST(FftChannelMath, FasdCoefficientAndStreamId)
{
    EXPECT_EQ(FasdCoefficient(0.5f, true), 16384);
    EXPECT_EQ(FasdCoefficient(0.5f, false), 32768);
    EXPECT_EQ(FasdCoefficient(1.0f, true), 0x8000);
    EXPECT_EQ(FasdCoefficient(1e30f, true), std::numeric_limits<std::int32_t>::max());

    EXPECT_EQ(FftStreamId(true, 0).high, 1u);
    EXPECT_EQ(FftStreamId(false, 0).high, 0x8000u);
    EXPECT_EQ(FftStreamId(true, 0).low, 0x400u);
    EXPECT_EQ(FftStreamId(true, 2).low, 0x402u);
}

} // namespace
