#pragma once

#include <cstdint>

// The numbers an FFT channel derives from its settings before it writes them: the effective FFT
// input rate, the frame decimation, the multi-buffer sizes, the FASD coefficient and the
// framer's stream id. Values that make the formulas meaningless (fps or a decimation of 0 or
// below, a rate outside the bands) give the documented safe result, never a fault.
namespace FftChannelMath {

// The framing of the DDC stream that feeds the FFT.
struct FrameDescription
{
    std::uint32_t mode{}; // non-zero: framed
    std::uint32_t size{};
    std::uint32_t delay{};
    bool enable{};
    std::uint32_t schedule{};
    bool operator==(const FrameDescription&) const = default;
};

inline constexpr std::uint32_t UnframedPoints = 32768;
inline constexpr std::uint32_t MaxFrameDecimation = 0xfffe;

// What an FFT fed by a DDC channel takes: the channel's output, decimated by `decimation`, or,
// while the channel bypasses its down-converter, its input's samples at the input's rate, which
// the FFT takes as it takes an ADC input.
struct DdcFeed
{
    int decimation = 1;
    bool bypassed = false;
    bool operator==(const DdcFeed&) const = default;
};

// Hz. A DDC output (source below the DDC source count) runs at rate / decimation, halved per
// band above 250 MHz up to 1 GHz (in float); an ADC input, and a bypassed DDC channel's, up to
// 2 GHz (in double). 0 beyond.
double FftInputRate(double rateMHz, int source, int ddcSourceCount, int sourceDecimation,
                    bool sourceBypassed = false);

// The least source decimation at which a DDC output of a board at `rateMHz` feeds the FFT.
int LeastSourceDecimation(double rateMHz);

// Frames dropped between two outputs for `fps` frames per second at `inputRateHz`: 0 to 0xfffe,
// the one whose rate (every frame's over the decimation + 1) is nearest to fps; 0 for fps of 0
// or below, or an empty frame.
std::uint32_t FrameDecimation(float fps, double inputRateHz, const FrameDescription& frame);

// The frames per second the core makes of an input at `inputRateHz`: every frame at the fastest,
// one in 0xffff (the largest frame decimation) at the slowest; both 0 when no frame comes (no
// input, or an empty frame).
struct FrameRates
{
    double slowest = 0.0;
    double fastest = 0.0;
};
FrameRates MadeFrameRates(double inputRateHz, const FrameDescription& frame);

struct MultiBufferSizes
{
    std::uint32_t size;
    std::uint32_t delay;
};
inline constexpr MultiBufferSizes ShortMultiBuffer = {8192, 4096};

// The FFT input window and its delay, from the source decimation, the input rate in whole MHz
// and the wanted frames per second; the short buffer when one frame period is no longer than a
// window, and for fps or decimation of 0 or below.
MultiBufferSizes MultiBuffer(int sourceDecimation, std::uint32_t rateMHz, float fps,
                             bool interleaved);

// The rate in whole MHz as the multi-buffer takes it; false for a rate that is not a number or
// whose whole part lies outside 0 to 2^32 - 1.
[[nodiscard]] bool WholeMegahertz(double rateMHz, std::uint32_t& whole);

// The source decimation of an FFT fed by a DDC channel with this decimation factor: the factor
// truncated toward zero, at least 1 (a channel that has not loaded its filter has factor 0 and
// does not decimate), at most the largest int.
int SourceDecimation(float decimationFactor);

// trunc(Fasd x 32768) in float when enabled, 0x8000 (1.0) otherwise.
std::int32_t FasdCoefficient(float fasd, bool enable);

struct StreamId
{
    std::uint32_t high; // 1 enabled, 0x8000 disabled
    std::uint32_t low;  // 1024 + core
};
StreamId FftStreamId(bool enable, int core);

} // namespace FftChannelMath
