#include "support/Arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace Corvane {

namespace {

std::uint32_t Magnitude(int value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

constexpr std::int64_t kLargestQuotient = 2147483647;

// Integer part of a / b, held within +-2^31 - 1; a zero divisor gives the largest quotient,
// which pushes the next convergent beyond any bound.
std::int64_t Quotient(double a, double b)
{
    if (b == 0.0)
        return kLargestQuotient;
    const double q = a / b;
    if (!(q < static_cast<double>(kLargestQuotient))) // NaN included
        return kLargestQuotient;
    if (q < -static_cast<double>(kLargestQuotient))
        return -kLargestQuotient;
    return static_cast<std::int64_t>(q);
}

double Divide(std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0)
        return std::numeric_limits<double>::max();
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

} // namespace

int Gcd(int a, int b)
{
    std::uint32_t u = Magnitude(a);
    std::uint32_t v = Magnitude(b);
    if (u == 0 || v == 0)
        return static_cast<int>(u | v);
    std::uint32_t factor = 1;
    while ((u & 1) == 0 && (v & 1) == 0) {
        factor <<= 1;
        u >>= 1;
        v >>= 1;
    }
    while (u > 0) {
        if ((u & 1) == 0)
            u >>= 1;
        else if ((v & 1) == 0)
            v >>= 1;
        else if (v < u)
            u = (u - v) >> 1;
        else if (v > u)
            v = (v - u) >> 1;
        else
            u = 0;
    }
    return static_cast<int>(factor * v);
}

int Lcm(int a, int b)
{
    const int gcd = Gcd(a, b);
    if (gcd == 0)
        return 0;
    // a / gcd cannot overflow: gcd is positive unless both are INT_MIN, and then it is INT_MIN.
    return static_cast<int>(static_cast<std::uint32_t>(b) * static_cast<std::uint32_t>(a / gcd));
}

bool IsCoprime(int a, int b)
{
    return Gcd(a, b) == 1;
}

bool InRange(int low, int high, int value)
{
    return low <= value && value <= high;
}

double LogBase(double base, double value)
{
    if (value <= 0)
        return std::numeric_limits<double>::lowest();
    return std::log(value) / std::log(std::fabs(base));
}

void RatioApproximation::Approximate(float x, unsigned bits)
{
    bits = std::clamp(bits, 1u, 31u);
    bound = 1 << (bits - 1);
    const bool inverted = x > 1.0f;
    const float y = inverted ? 1.0f / x : x;

    // c and e hold a numerator and a denominator with negative sign: the two convergents in
    // hand are (-c)/d and f/(-e).
    double r1 = y;
    double r0 = 1.0;
    std::int64_t c = 0, d = 1, e = 0, f = 1;
    const auto beyond = [this](std::int64_t numerator, std::int64_t denominator) {
        return std::llabs(numerator) > bound || std::llabs(denominator) > bound;
    };
    const auto settle = [this](std::int64_t lowN, std::int64_t lowD, std::int64_t highN,
                               std::int64_t highD) {
        lowNumerator = static_cast<double>(lowN);
        lowDenominator = static_cast<double>(lowD);
        highNumerator = static_cast<double>(highN);
        highDenominator = static_cast<double>(highD);
        highValue = Divide(highN, highD);
    };

    // Magnitudes grow at least as fast as Fibonacci numbers, so a sane input leaves the bound
    // within some 45 rounds; the limit only guards against inputs that never do.
    constexpr int kMaxRounds = 100;
    int round = 0;
    for (; round < kMaxRounds; ++round) {
        std::int64_t q = Quotient(r1, r0);
        d -= e * q;
        c -= q * f;
        r1 -= static_cast<double>(q) * r0;
        if (beyond(-c, d)) {
            settle(f, -e, -c, d);
            break;
        }
        q = Quotient(r0, r1);
        e -= q * d;
        f -= q * c;
        r0 -= static_cast<double>(q) * r1;
        if (beyond(f, -e)) {
            settle(-c, d, f, -e);
            break;
        }
    }
    if (round == kMaxRounds)
        settle(-c, d, f, -e);

    if (inverted)
        std::swap(lowNumerator, lowDenominator);
}

int RatioApproximation::Numerator() const
{
    return static_cast<int>(std::floor(lowNumerator + 0.5));
}

int RatioApproximation::Denominator() const
{
    return static_cast<int>(std::floor(lowDenominator + 0.5));
}

double RatioApproximation::Ratio() const
{
    return static_cast<double>(Numerator()) / static_cast<double>(Denominator());
}

} // namespace Corvane
