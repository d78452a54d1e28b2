#pragma once

#include <complex>
#include <cstdint>

namespace Corvane {

// Element formats of sample files.
namespace SampleType {
constexpr int Integer = 0; // 32-bit two's complement; narrower elements fill the low bytes
constexpr int Ieee = 1;    // IEEE 754 single precision
constexpr int C3x = 2;     // TMS320C3x/C4x single precision
constexpr int ALaw = 3;    // G.711 A-law code in the low byte
constexpr int MuLaw = 4;   // G.711 mu-law code in the low byte
constexpr int Raw = 5;     // uninterpreted bytes; any unknown code behaves the same

// The bytes an integer element of `significantBits` takes: 1 or 2 up to 16 bits, else 4.
constexpr int IntegerBytes(int significantBits)
{
    return significantBits < 17 ? (significantBits + 7) / 8 : 4;
}
} // namespace SampleType

// TMS320C3x/C4x single precision: exponent in bits 31-24 (-128 is zero), sign in bit 23,
// fraction in bits 22-0.
float C3xToFloat(std::uint32_t bits);
std::uint32_t FloatToC3x(float value);

// One stored value together with its format.
class Sample
{
public:
    Sample() = default;
    Sample(std::uint32_t raw, int type) : m_raw(raw), m_type(type) {}

    std::uint32_t Raw() const { return m_raw; }
    void SetRaw(std::uint32_t raw) { m_raw = raw; }
    int Type() const { return m_type; }
    void SetType(int type) { m_type = type; }

    int AsInt() const;
    // unsignedInteger reads an integer sample's 32 bits as unsigned.
    double AsDouble(bool unsignedInteger = false) const;
    float AsFloat() const { return static_cast<float>(AsDouble()); }

    // Convert into the current type; a raw sample is left alone.
    void SetInt(int value);
    void SetDouble(double value);
    void SetFloat(float value) { SetDouble(value); }

    int BytesPerElement(int significantBits) const;

    // Ordered by the left operand's type: floating types as single precision, others as int.
    bool operator<(const Sample& other) const;
    bool operator>=(const Sample& other) const { return !(*this < other); }
    bool operator>(const Sample& other) const { return !(*this < other) && !(*this == other); }
    bool operator==(const Sample& other) const;
    bool operator!=(const Sample& other) const { return !(*this == other); }

    // The difference in the left operand's domain, in the left operand's type.
    Sample operator-(const Sample& other) const;
    Sample& operator--();

private:
    bool IsFloating() const { return m_type == SampleType::Ieee || m_type == SampleType::C3x; }

    std::uint32_t m_raw = 0;
    std::int32_t m_type = SampleType::Integer;
};

// Real and imaginary part of one sample.
class ComplexSample
{
public:
    ComplexSample() = default;
    ComplexSample(int re, int im);
    // Both parts single precision.
    ComplexSample(double re, double im);

    // Raw parts of `length` bytes each (at most 4): the real part from the first bytes, the
    // imaginary part from the next when complex, else only tagged raw.
    static ComplexSample FromRaw(const std::uint8_t* bytes, int length, bool complex);

    // The real part takes the value, the imaginary part 0, each in its own type.
    ComplexSample& operator=(int value);
    ComplexSample& operator=(double value);
    void SetInt(int value) { *this = value; }
    void SetFloat(float value) { *this = static_cast<double>(value); }
    void SetDouble(double value) { *this = value; }

    int AsInt() const { return m_re.AsInt(); }
    float AsFloat() const { return m_re.AsFloat(); }
    double AsDouble(bool unsignedInteger = false) const { return m_re.AsDouble(unsignedInteger); }

    void SetType(int type);
    int Type() const { return m_re.Type(); }

    // Ordering looks at the real parts; equality at both.
    bool operator<(const ComplexSample& other) const { return m_re < other.m_re; }
    bool operator>=(const ComplexSample& other) const { return m_re >= other.m_re; }
    bool operator>(const ComplexSample& other) const { return m_re > other.m_re; }
    bool operator==(const ComplexSample& other) const;
    bool operator!=(const ComplexSample& other) const { return !(*this == other); }

    ComplexSample operator-(const ComplexSample& other) const;
    ComplexSample& operator--();

    Sample Part(bool imaginary) const { return imaginary ? m_im : m_re; }
    Sample* PartPointer(bool imaginary) { return imaginary ? &m_im : &m_re; }

    // Each part through AsDouble, rounded to single precision.
    std::complex<double> ToComplex() const;
    // Radians; the fallback when a part is not a number or the imaginary part is 0.
    double Phase(double fallback) const;
    double PhaseDegrees(double fallback) const;
    double Magnitude(double fallback) const;

private:
    Sample m_re;
    Sample m_im;
};

} // namespace Corvane
