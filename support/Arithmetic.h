#pragma once

// Integer ratios and small arithmetic helpers.
namespace Corvane {

// Greatest common divisor (Stein's algorithm) of the magnitudes: never negative, Gcd(a, 0) is
// |a| and Gcd(0, 0) is 0. The one result an int cannot hold, 2^31 (both arguments 0 or INT_MIN),
// comes back as INT_MIN.
int Gcd(int a, int b);

// b * (a / Gcd(a, b)) in 32-bit unsigned arithmetic (so it wraps instead of overflowing);
// 0 when either argument is 0.
int Lcm(int a, int b);

bool IsCoprime(int a, int b);

// low <= value <= high.
bool InRange(int low, int high, int value);

// log(value) / log(|base|); the most negative finite double when value <= 0.
double LogBase(double base, double value);

// Continued-fraction approximation of a number by a fraction whose numerator and denominator
// stay within 2^(bits - 1).
struct RatioApproximation
{
    // Two successive convergents: the last within the bound and the first beyond it. After
    // Approximate of a number above 1 the low pair is turned over to approximate the number
    // itself; the high pair and highValue stay those of its inverse.
    double lowNumerator = 0;
    double highNumerator = 0;
    double lowDenominator = 1;
    double highDenominator = 1;
    // highNumerator / highDenominator, the most positive finite double for a zero denominator.
    double highValue = 0;
    int bound = 0;

    // bits is taken in 1..31.
    void Approximate(float x, unsigned bits);

    // The low pair rounded half up.
    int Numerator() const;
    int Denominator() const;
    double Ratio() const;
};

} // namespace Corvane
