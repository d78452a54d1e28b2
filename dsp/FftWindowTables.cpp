/*
 * Computes eight window shapes in double precision, rounds them to integers and stores each twice
 * in one array, in natural and in interleaved order. The FftWindowTables constructor drives the
 * work: for each index it calls Shape, which picks the generator, then Quantize, and points one
 * descriptor at each copy. BuiltInFftWindows owns the shared instance, and both span functions go
 * through it, so whichever call comes first pays for the build. The cosine sums, Cheby and Taylor
 * take their angles from CosTurns; Cheby also runs an FFTW transform, planned under a lock.
 */
#include "dsp/FftWindowTables.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace {

// Indexed by the numeric value of FftWindow, so the order here must match the enumerators.
constexpr const char* WindowNames[FftWindowCount] = {"Rect",     "Hann",    "Cheby", "Taylor",
                                                     "Blackman", "Hamming", "Gauss", "Flattop"};

constexpr double Scale = 32767.0;
constexpr double ChebyAttenuationDb = 100.0;
constexpr double TaylorSideLobeDb = 30.0;
constexpr int TaylorNbar = 4;
constexpr double GaussAlpha = 2.5;

// cos(2 pi k / period) with k reduced into [0, period / 2], exact at the quarter turns, so the
// periodic windows are exactly symmetric and hit their exact values at n = N/4, N/2, 3N/4.
double CosTurns(std::int64_t k, std::int64_t period)
{
    k %= period;
    // The remainder keeps the sign of k, and both Cheby and Taylor pass negative k.
    if (k < 0)
        k += period;
    // Cosine is symmetric about half a turn: k = 3N/4 folds to N/4 and then meets the exact 0
    // below, where std::cos would leave a tiny residue.
    if (2 * k > period)
        k = period - k;
    if (k == 0)
        return 1.0;
    if (2 * k == period)
        return -1.0;
    if (4 * k == period)
        return 0.0;
    return std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(period));
}

// The angle m * i is reduced as an integer, so w[i] and w[length - i] add identical terms. Hann at
// i = N/4 gives 0.5 - 0.5 x 0, exactly 0.5.
std::vector<double> CosineSum(std::size_t length, std::initializer_list<double> terms)
{
    const auto n = static_cast<std::int64_t>(length);
    std::vector<double> w(length);
    for (std::int64_t i = 0; i < n; ++i) {
        double sum = 0.0;
        std::int64_t m = 0;
        for (const double a : terms) {
            // Terms alternate in sign: a0 - a1 cos + a2 cos2 - ...
            sum += (m % 2 == 0 ? a : -a) * CosTurns(m * i, n);
            ++m;
        }
        w[static_cast<std::size_t>(i)] = sum;
    }
    return w;
}

// Chebyshev polynomial T_order(x) for any real x.
double Chebyshev(double order, double x)
{
    if (x > 1.0)
        return std::cosh(order * std::acosh(x));
    // acosh needs an argument of at least 1, so this side is computed from -x and signed by the
    // order's parity; Cheby's order is odd, which gives a negative value.
    if (x < -1.0) {
        const double magnitude = std::cosh(order * std::acosh(-x));
        return std::fmod(order, 2.0) == 0.0 ? magnitude : -magnitude;
    }
    return std::cos(order * std::acos(x));
}

// Memory from fftw_malloc must go back through fftw_free; as a deleter this also covers the throw
// when no plan is made.
struct FftwFree
{
    void operator()(fftw_complex* p) const { fftw_free(p); }
};

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

// Dolph-Chebyshev of even length: the real part of the DFT of the frequency samples, mirrored
// into a symmetric window and scaled to a peak of 1.
std::vector<double> Cheby(std::size_t length)
{
    if (length < 2 || length % 2 != 0)
        throw std::invalid_argument("Chebyshev window length must be even");
    const auto n = static_cast<std::int64_t>(length);
    const double order = static_cast<double>(n - 1);
    // Chosen so that the polynomial reaches 10^(100/20) = 100000 at k = 0, while samples with
    // |beta * c| up to 1 stay within 1: a ratio of 100 dB.
    const double beta = std::cosh(std::acosh(std::pow(10.0, ChebyAttenuationDb / 20.0)) / order);

    std::unique_ptr<fftw_complex[], FftwFree> data(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * length)));
    if (!data)
        throw std::bad_alloc();
    fftw_plan plan;
    {
        std::lock_guard hold(PlannerLock());
        plan = fftw_plan_dft_1d(static_cast<int>(n), data.get(), data.get(), FFTW_FORWARD,
                                FFTW_ESTIMATE);
    }
    if (!plan)
        throw std::runtime_error("no FFT plan for the Chebyshev window");
    // Filled only once the plan exists, because planning with flags other than FFTW_ESTIMATE may
    // overwrite the array. The transform is in place, so these samples are replaced by the output.
    for (std::int64_t k = 0; k < n; ++k) {
        // e^{i pi k / N}: cos and sin of half a turn's k-th part of the circle of 2N steps.
        const double c = CosTurns(k, 2 * n);
        // The sine is the cosine a quarter turn back, and a quarter of 2N steps is N/2, a whole
        // number only for even N.
        const double s = CosTurns(k - n / 2, 2 * n);
        const double p = Chebyshev(order, beta * c);
        data[static_cast<std::size_t>(k)][0] = p * c;
        data[static_cast<std::size_t>(k)][1] = p * s;
    }
    fftw_execute(plan);
    {
        std::lock_guard hold(PlannerLock());
        fftw_destroy_plan(plan);
    }

    const std::size_t half = length / 2;
    std::vector<double> w(length);
    // Length 8 takes outputs 4, 3, 2, 1, 1, 2, 3, 4; output 0 is not used.
    for (std::size_t i = 0; i < length; ++i)
        w[i] = i < half ? data[half - i][0] : data[i - half + 1][0];
    const double peak = *std::max_element(w.begin(), w.end());
    for (double& v : w)
        v /= peak;
    return w;
}

// Taylor window with nbar - 1 terms, not normalised (its mean is 1).
std::vector<double> Taylor(std::size_t length)
{
    const double a = std::acosh(std::pow(10.0, TaylorSideLobeDb / 20.0)) / std::numbers::pi;
    const double nbar = TaylorNbar;
    const double sigma2 = nbar * nbar / (a * a + (nbar - 0.5) * (nbar - 0.5));
    double f[TaylorNbar] = {};
    for (int m = 1; m < TaylorNbar; ++m) {
        double numerator = 1.0;
        double denominator = 1.0;
        for (int i = 1; i < TaylorNbar; ++i) {
            numerator *= 1.0 - m * m / (sigma2 * (a * a + (i - 0.5) * (i - 0.5)));
            // The factor for i = m would be 0 and end in a division by zero. The cast keeps 1/4
            // from truncating to 0.
            if (i != m)
                denominator *= 1.0 - static_cast<double>(m * m) / (i * i);
        }
        f[m] = (m % 2 == 1 ? 0.5 : -0.5) * numerator / denominator;
    }
    const auto n = static_cast<std::int64_t>(length);
    std::vector<double> w(length);
    for (std::int64_t i = 0; i < n; ++i) {
        // cos(2 pi m (i - N/2 + 1/2) / N) = cos(2 pi m (2i - N + 1) / 2N)
        double sum = 1.0;
        // The odd numerator runs from 1 - N to N - 1, so entries i and N - 1 - i match. The middle
        // reaches about 1.56, which Quantize turns into values above 32767.
        for (int m = 1; m < TaylorNbar; ++m)
            sum += 2.0 * f[m] * CosTurns(m * (2 * i - n + 1), 2 * n);
        w[static_cast<std::size_t>(i)] = sum;
    }
    return w;
}

// x runs from -2.5 to 2.5, so the end entries are exp(-3.125), about 0.044. The length must be
// above 1, since centre is the divisor.
std::vector<double> Gauss(std::size_t length)
{
    const double centre = (static_cast<double>(length) - 1.0) / 2.0;
    std::vector<double> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double x = GaussAlpha * (static_cast<double>(i) - centre) / centre;
        w[i] = std::exp(-0.5 * x * x);
    }
    return w;
}

} // namespace

namespace FftWindowFunctions {

std::vector<double> Shape(FftWindow window, std::size_t length)
{
    switch (window) {
    case FftWindow::Rect:
        return std::vector<double>(length, 1.0);
    case FftWindow::Hann:
        return CosineSum(length, {0.5, 0.5});
    case FftWindow::Cheby:
        return Cheby(length);
    case FftWindow::Taylor:
        return Taylor(length);
    case FftWindow::Blackman:
        return CosineSum(length, {0.35875, 0.48829, 0.14128, 0.01168});
    case FftWindow::Hamming:
        return CosineSum(length, {0.54, 0.46});
    case FftWindow::Gauss:
        return Gauss(length);
    case FftWindow::Flattop:
        return CosineSum(length, {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368});
    }
    // Reached only by a number cast to FftWindow that matches no enumerator.
    throw std::invalid_argument("unknown FFT window");
}

std::int32_t Quantize(double w)
{
    const double scaled = Scale * w;
    double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // 16383.5 stays at 16383; -2.5 floors to -3 and moves up to -2.
    if (fraction > 0.5 || (fraction == 0.5 && scaled < 0.0))
        whole += 1.0;
    return static_cast<std::int32_t>(whole);
}

} // namespace FftWindowFunctions

bool IsFftWindowIndex(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < FftWindowCount;
}

const char* FftWindowName(int index)
{
    return IsFftWindowIndex(index) ? WindowNames[index] : nullptr;
}

// The descriptors point into m_values, so it gets its full size here and must not be resized
// later.
FftWindowTables::FftWindowTables() : m_values(2 * FftWindowCount * FftWindowLength)
{
    constexpr std::size_t blockLength = FftWindowLength / FftWindowLanes;
    for (std::size_t t = 0; t < FftWindowCount; ++t) {
        std::int32_t* natural = m_values.data() + t * FftWindowLength;
        std::int32_t* interleaved = m_values.data() + (FftWindowCount + t) * FftWindowLength;
        const auto shape = FftWindowFunctions::Shape(static_cast<FftWindow>(t), FftWindowLength);
        for (std::size_t n = 0; n < FftWindowLength; ++n)
            natural[n] = FftWindowFunctions::Quantize(shape[n]);
        // Blocks are 2048 entries long: interleaved entry 17 (j = 1, k = 1) is natural entry 2049.
        for (std::size_t j = 0; j < blockLength; ++j)
            for (std::size_t k = 0; k < FftWindowLanes; ++k)
                interleaved[FftWindowLanes * j + k] = natural[blockLength * k + j];
        m_natural[t] = {natural, static_cast<std::int32_t>(FftWindowLength), WindowNames[t]};
        m_interleaved[t] = {interleaved, static_cast<std::int32_t>(FftWindowLength),
                            WindowNames[t]};
    }
}

// Initialising a local static is thread-safe, and the spans stay valid until the process's statics
// are destroyed.
const FftWindowTables& BuiltInFftWindows()
{
    static const FftWindowTables tables;
    return tables;
}

std::span<const FftWindowDescriptor, FftWindowCount> NaturalFftWindows()
{
    return BuiltInFftWindows().Natural();
}

std::span<const FftWindowDescriptor, FftWindowCount> InterleavedFftWindows()
{
    return BuiltInFftWindows().Interleaved();
}
