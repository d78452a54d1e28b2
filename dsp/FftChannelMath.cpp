/*
 * Stateless arithmetic that turns a channel's rates, framing and switches into the numbers written
 * to the FFT core. The input rate comes first, since the frame decimation and the range of frame
 * rates are both worked out from a rate in Hz. The multi-buffer sizes start instead from whole
 * megahertz and the source decimation. Many range tests are written negated, as in !(x > 0), so
 * that NaN fails them and takes the fallback too.
 */
#include "dsp/FftChannelMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FftChannelMath {

namespace {

constexpr double Band0 = 2.5e8;
constexpr double Band1 = 5e8;
constexpr double Band2 = 1e9;
constexpr double Band3 = 2e9;

// The low 32 bits of the truncated value; 0 for what has none.
std::uint32_t Low32(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Folding into 32 bits comes before the cast because converting an out-of-range double to an
    // unsigned integer is undefined. fmod keeps the sign, so -1 becomes 4294967295 after the
    // addition.
    double low = std::fmod(std::trunc(value), 4294967296.0);
    if (low < 0)
        low += 4294967296.0;
    return static_cast<std::uint32_t>(low);
}

// The input samples one frame of the core spans.
std::uint32_t FramePoints(const FrameDescription& frame)
{
    // The unsigned sum can be 0, so callers test it before dividing by it.
    return frame.mode != 0 ? frame.size + frame.delay : UnframedPoints;
}

} // namespace

double FftInputRate(double rateMHz, int source, int ddcSourceCount, int sourceDecimation,
                    bool sourceBypassed)
{
    const double r = rateMHz * 1e6;
    // The quotient is narrowed to float before the band tests, so a value within float rounding of
    // an edge counts as on it. 2000 MHz decimated by 4 is 500 MHz, which halves to 250 MHz.
    if (source < ddcSourceCount && !sourceBypassed) {
        if (sourceDecimation <= 0)
            return 0.0;
        const auto d = static_cast<float>(r / sourceDecimation);
        if (d <= static_cast<float>(Band0))
            return d;
        if (d <= static_cast<float>(Band1))
            return d * 0.5f;
        if (d <= static_cast<float>(Band2))
            return d * 0.25f;
        return 0.0;
    }
    if (r <= Band0)
        return r;
    if (r <= Band1)
        return r * 0.5;
    if (r <= Band2)
        return r * 0.25;
    if (r <= Band3)
        return r * 0.125;
    return 0.0;
}

int LeastSourceDecimation(double rateMHz)
{
    // A starting guess, stepped up until FftInputRate itself accepts it, so both agree at the band
    // edge. At 2500 MHz the guess is 2, but 1250 MHz gives 0, so the answer is 3.
    const double least = std::floor(rateMHz * 1e6 / Band2);
    if (!(least < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    int d = std::max(static_cast<int>(least), 1);
    while (FftInputRate(rateMHz, 0, 1, d) == 0.0 && d < std::numeric_limits<int>::max())
        ++d;
    return d;
}

std::uint32_t FrameDecimation(float fps, double inputRateHz, const FrameDescription& frame)
{
    const std::uint32_t points = FramePoints(frame);
    if (!(fps > 0.0f) || points == 0)
        return 0;
    const double x = inputRateHz / points;
    const auto asked = static_cast<double>(fps);
    // The core makes x / n frames a second, n = decimation + 1 from 1 to 0xffff: of the two n
    // on either side of x / fps, the one whose rate lies nearer to fps (a rounded n is not: the
    // rates x / n are not evenly spaced).
    constexpr double most = MaxFrameDecimation + 1.0;
    // With x = 100 and fps = 69 the quotient is 1.45, yet n = 2 wins: 50 is 19 away and 100 is 31
    // away. A tie keeps the smaller n, the faster rate.
    const double below = std::min(std::floor(x / asked), most);
    if (!(below >= 1.0))
        return 0;
    const double n =
        below < most && asked - x / (below + 1.0) < x / below - asked ? below + 1.0 : below;
    return static_cast<std::uint32_t>(n - 1.0);
}

FrameRates MadeFrameRates(double inputRateHz, const FrameDescription& frame)
{
    const std::uint32_t points = FramePoints(frame);
    if (!(inputRateHz > 0.0) || points == 0)
        return {};
    const double every = inputRateHz / points;
    return {every / (MaxFrameDecimation + 1.0), every};
}

MultiBufferSizes MultiBuffer(int sourceDecimation, std::uint32_t rateMHz, float fps,
                             bool interleaved)
{
    if (!(fps > 0.0f) || sourceDecimation <= 0)
        return ShortMultiBuffer;
    const auto g = static_cast<double>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(rateMHz) * 1000000u));
    if (g == 0.0)
        return ShortMultiBuffer;
    const double b = sourceDecimation;
    const auto h = static_cast<float>(32768.0 * b / g);
    // Half the time of 32768 decimated samples, but at least 20 microseconds; the two arms meet at
    // h = 40 microseconds.
    const float t = h < 4e-5f ? 2e-5f : 0.5f * h;
    // The period is taken in double: for a rate near 0 it lies beyond float.
    const double period = 1.0 / static_cast<double>(fps);
    if (!(period > static_cast<double>(t)) ||
        !(period <= static_cast<double>(std::numeric_limits<float>::max())))
        return ShortMultiBuffer;
    const auto f = static_cast<float>(period);
    const float fPrime = interleaved ? f * 0.5f : f * 2.0f;
    // At 1000 MHz, decimation 4 and 64 fps this gives 7812500 with delay 3906250; interleaved, a
    // quarter of the size, 1953125.
    const std::uint32_t size = Low32(g * fPrime / b);
    return {size, size >> 1};
}

bool WholeMegahertz(double rateMHz, std::uint32_t& whole)
{
    // Truncating first lets -0.5 pass as 0. On failure `whole` is left untouched.
    const double t = std::trunc(rateMHz);
    if (!(t >= 0.0 && t <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())))
        return false;
    whole = static_cast<std::uint32_t>(t);
    return true;
}

int SourceDecimation(float decimationFactor)
{
    if (!(decimationFactor >= 1.0f))
        return 1;
    // Compared in double, which holds the largest int exactly; float would round it up to 2^31.
    if (static_cast<double>(decimationFactor) >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(decimationFactor);
}

std::int32_t FasdCoefficient(float fasd, bool enable)
{
    if (!enable)
        return 0x8000;
    // 0.5 gives 16384, and 1.0 gives the same 0x8000 as disabled. Results beyond int32 are clamped
    // before the cast, and NaN ends at the minimum.
    const float scaled = std::trunc(fasd * 32768.0f);
    if (!(scaled > static_cast<float>(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (!(scaled < static_cast<float>(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(scaled);
}

StreamId FftStreamId(bool enable, int core)
{
    // Disabling changes only the high word: core 3 keeps low word 1027 either way.
    return {enable ? 1u : 0x8000u, static_cast<std::uint32_t>(1024 + core)};
}

} // namespace FftChannelMath
