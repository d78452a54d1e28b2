/*
 * Decodes and encodes single values held as 32-bit patterns in integer, IEEE, C3x or G.711 form. A
 * Sample carries its bits and a type code: AsInt and AsDouble decode by that code, SetInt and
 * SetDouble encode by it, and the operators work on decoded values. Differences and decrements go
 * back through the setters and so stay in the left operand's type. ComplexSample pairs two samples
 * and derives phase and magnitude from their values in single precision.
 */
#include "settings/Sample.h"

#include "settings/G711.h"

#include <bit>
#include <cmath>
#include <limits>

namespace Corvane {

namespace {

// Truncates toward zero; NaN gives 0 and values beyond the int range saturate, so that no bit
// pattern read from a file leads to an undefined conversion.
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return std::numeric_limits<int>::max();
    // The bound lies one below the int minimum because truncation still brings -2147483648.5 into
    // range.
    if (value <= -2147483649.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Values beyond the float range become infinities explicitly, as the plain cast is undefined for
// them. NaN fails both comparisons and passes through the cast.
float NarrowToFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

[[gnu::noinline]] double RoundToSingle(double value)
{
    return static_cast<float>(value);
}

// Subtracts in unsigned arithmetic, where overflow wraps instead of being undefined: the int
// minimum less 1 gives the int maximum.
int WrappingDifference(int a, int b)
{
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr double FractionScale = 8388608.0;            // 2^23
constexpr double DegreesPerRadian = 57.29577791868205; // 180 / pi in single precision

} // namespace

// For 0x01C00000 the exponent is 1, the sign bit is set and the fraction is 0.5, so the result is
// (-2 + 0.5) x 2 = -3. The most negative pattern, 0x7F800000, stands for -2^128, which no float
// holds, and comes out as minus infinity.
float C3xToFloat(std::uint32_t bits)
{
    const int exponent = static_cast<std::int8_t>(bits >> 24);
    if (exponent == -128)
        return 0.0f;
    const double fraction = (bits & 0x7FFFFFu) / FractionScale;
    // Positive values are 01.f x 2^e, negative ones 10.f (two's complement) x 2^e.
    const double mantissa = (bits & 0x800000u) ? -2.0 + fraction : 1.0 + fraction;
    return NarrowToFloat(std::ldexp(mantissa, exponent));
}

std::uint32_t FloatToC3x(float value)
{
    constexpr std::uint32_t zero = 0x80000000u;
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    const bool negative = (bits >> 31) != 0;

    // Zeros of either sign and denormals lie below the C3x range.
    if (biased == 0)
        return zero;
    if (biased == 0xFF) {
        // NaN has no C3x counterpart and is stored as zero.
        if (fraction != 0)
            return zero;
        // Infinities saturate to the largest magnitudes.
        return negative ? 0x7F800000u : 0x7F7FFFFFu;
    }
    int exponent = static_cast<int>(biased) - 127;
    if (!negative)
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(exponent)) << 24 | fraction;
    // The fraction of a negative value is stored in two's complement. For -3 (-1.5 x 2) the
    // fraction 0x400000 negates to 0x400000, giving 0x01C00000. For -1 it negates to 0, so the
    // exponent drops from 0 to -1 and the result is 0xFF800000. The smallest normal exponent is
    // -126, so the drop cannot reach -128, the code for zero.
    const std::uint32_t negated = (0x800000u - fraction) & 0x7FFFFFu;
    if (negated == 0)
        --exponent; // -2^k is 10.0 x 2^(k-1)
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(exponent)) << 24 | 0x800000u |
           negated;
}

int Sample::AsInt() const
{
    switch (m_type) {
    case SampleType::Integer:
        return static_cast<std::int32_t>(m_raw);
    case SampleType::Ieee:
        return TruncateToInt(std::bit_cast<float>(m_raw));
    case SampleType::C3x:
        return TruncateToInt(C3xToFloat(m_raw));
    case SampleType::ALaw:
        return ALawToLinear(static_cast<std::uint8_t>(m_raw));
    case SampleType::MuLaw:
        return MuLawToLinear(static_cast<std::uint8_t>(m_raw));
    default:
        return 0;
    }
}

// The flag matters for integer samples alone: 0xFFFFFFFF reads as 4294967295 with it and as -1
// without. Raw and unknown types read as 0.
double Sample::AsDouble(bool unsignedInteger) const
{
    switch (m_type) {
    case SampleType::Integer:
        return unsignedInteger ? static_cast<double>(m_raw)
                               : static_cast<double>(static_cast<std::int32_t>(m_raw));
    case SampleType::Ieee:
        return std::bit_cast<float>(m_raw);
    case SampleType::C3x:
        return C3xToFloat(m_raw);
    case SampleType::ALaw:
        return ALawToLinear(static_cast<std::uint8_t>(m_raw));
    case SampleType::MuLaw:
        return MuLawToLinear(static_cast<std::uint8_t>(m_raw));
    default:
        return 0.0;
    }
}

// The floating formats pass through float, so integers beyond 2^24 may be rounded: 16777217 is
// stored as 16777216.
void Sample::SetInt(int value)
{
    switch (m_type) {
    case SampleType::Integer:
        m_raw = static_cast<std::uint32_t>(value);
        break;
    case SampleType::Ieee:
        m_raw = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        break;
    case SampleType::C3x:
        m_raw = FloatToC3x(static_cast<float>(value));
        break;
    case SampleType::ALaw:
        m_raw = LinearToALaw(value);
        break;
    case SampleType::MuLaw:
        m_raw = LinearToMuLaw(value);
        break;
    default:
        break;
    }
}

// Integer and G.711 targets drop the fraction and saturate at the int range, so -1.9 becomes -1
// and 3e9 the int maximum. For C3x, an oversized value first becomes an infinity, which FloatToC3x
// turns into the largest magnitude.
void Sample::SetDouble(double value)
{
    switch (m_type) {
    case SampleType::Integer:
        m_raw = static_cast<std::uint32_t>(TruncateToInt(value));
        break;
    case SampleType::Ieee:
        m_raw = std::bit_cast<std::uint32_t>(NarrowToFloat(value));
        break;
    case SampleType::C3x:
        m_raw = FloatToC3x(NarrowToFloat(value));
        break;
    case SampleType::ALaw:
        m_raw = LinearToALaw(TruncateToInt(value));
        break;
    case SampleType::MuLaw:
        m_raw = LinearToMuLaw(TruncateToInt(value));
        break;
    default:
        break;
    }
}

int Sample::BytesPerElement(int significantBits) const
{
    switch (m_type) {
    case SampleType::Integer:
        return SampleType::IntegerBytes(significantBits);
    case SampleType::Ieee:
    case SampleType::C3x:
        return 4;
    default:
        return 1;
    }
}

bool Sample::operator<(const Sample& other) const
{
    if (IsFloating())
        return AsFloat() < other.AsFloat();
    return AsInt() < other.AsInt();
}

// The left operand picks the domain, so swapping the operands can change the answer: integer 1
// equals IEEE 1.5, which truncates to 1, but IEEE 1.5 does not equal integer 1.
bool Sample::operator==(const Sample& other) const
{
    if (IsFloating())
        return AsFloat() == other.AsFloat();
    return AsInt() == other.AsInt();
}

Sample Sample::operator-(const Sample& other) const
{
    // The result needs its type before a setter runs, since the setter encodes by it. With a raw
    // left operand the setter does nothing and the result stays 0.
    Sample result(0, m_type);
    if (IsFloating())
        result.SetDouble(AsFloat() - other.AsFloat());
    else
        result.SetInt(WrappingDifference(AsInt(), other.AsInt()));
    return result;
}

Sample& Sample::operator--()
{
    if (IsFloating())
        SetDouble(AsFloat() - 1.0f);
    else
        SetInt(WrappingDifference(AsInt(), 1));
    return *this;
}

ComplexSample::ComplexSample(int re, int im)
    : m_re(static_cast<std::uint32_t>(re), SampleType::Integer),
      m_im(static_cast<std::uint32_t>(im), SampleType::Integer)
{
}

ComplexSample::ComplexSample(double re, double im)
    : m_re(0, SampleType::Ieee), m_im(0, SampleType::Ieee)
{
    m_re.SetDouble(re);
    m_im.SetDouble(im);
}

// With length 2 and complex set, the bytes 34 12 78 56 (hex) give the raw parts 0x1234 and 0x5678.
// The length is clamped to 0..4 first and the imaginary part starts right after the clamped real
// part, so the caller must provide twice that many bytes. Both parts read as 0 until SetType names
// a format.
ComplexSample ComplexSample::FromRaw(const std::uint8_t* bytes, int length, bool complex)
{
    const int n = length < 0 ? 0 : (length > 4 ? 4 : length);
    auto take = [n](const std::uint8_t* from) {
        std::uint32_t raw = 0;
        for (int i = 0; i < n; ++i)
            raw |= static_cast<std::uint32_t>(from[i]) << (8 * i);
        return raw;
    };
    ComplexSample sample;
    sample.m_re = Sample(take(bytes), SampleType::Raw);
    sample.m_im = Sample(complex ? take(bytes + n) : 0, SampleType::Raw);
    return sample;
}

ComplexSample& ComplexSample::operator=(int value)
{
    m_re.SetInt(value);
    m_im.SetInt(0);
    return *this;
}

ComplexSample& ComplexSample::operator=(double value)
{
    m_re.SetDouble(value);
    m_im.SetDouble(0.0);
    return *this;
}

// Relabels the bits without converting them: 0x3F800000 reads as 1065353216 when integer and as
// 1.0 when IEEE.
void ComplexSample::SetType(int type)
{
    m_re.SetType(type);
    m_im.SetType(type);
}

bool ComplexSample::operator==(const ComplexSample& other) const
{
    return m_re == other.m_re && m_im == other.m_im;
}

ComplexSample ComplexSample::operator-(const ComplexSample& other) const
{
    ComplexSample result;
    result.m_re = m_re - other.m_re;
    result.m_im = m_im - other.m_im;
    return result;
}

ComplexSample& ComplexSample::operator--()
{
    --m_re;
    --m_im;
    return *this;
}

std::complex<double> ComplexSample::ToComplex() const
{
    // The rounding is kept out of line: GCC 12 at -O2 and above loses it when it vectorises the
    // two parts.
    return {RoundToSingle(m_re.AsDouble()), RoundToSingle(m_im.AsDouble())};
}

double ComplexSample::Phase(double fallback) const
{
    // A sample with no imaginary part yields the fallback even when its real part is negative,
    // where the angle would be pi.
    const auto c = ToComplex();
    if (std::isnan(c.real()) || std::isnan(c.imag()) || c.imag() == 0.0)
        return fallback;
    return std::atan2(c.imag(), c.real());
}

double ComplexSample::PhaseDegrees(double fallback) const
{
    const double phase = Phase(fallback);
    if (phase == fallback)
        return fallback;
    return phase * DegreesPerRadian;
}

// Unlike Phase, this accepts a zero imaginary part, so a zero sample gives 0 and not the fallback;
// parts 3 and 4 give 5.
double ComplexSample::Magnitude(double fallback) const
{
    const auto c = ToComplex();
    if (std::isnan(c.real()) || std::isnan(c.imag()))
        return fallback;
    return std::hypot(c.real(), c.imag());
}

} // namespace Corvane
