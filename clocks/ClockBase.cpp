/*
 * Keeps a clock's frequency, nominal rate and trim, passing changes on to derived classes through
 * virtual hooks, and clamps requests to a VCXO's range.
 */
#include "clocks/ClockBase.h"

namespace Corvane {

double RangedVcxoControl::ClampFrequency(double hz)
{
    if (hz <= m_minimum)
        return m_minimum;
    if (hz >= m_maximum)
        return m_maximum;
    return hz;
}

void RangedVcxoControl::SetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

ClockBase::ClockBase(int kind) : m_kind(kind) {}

ClockBase::ClockBase(double frequency, double nominal, int index, int kind)
    : m_frequency(frequency), m_nominal(nominal), m_index(index), m_kind(kind)
{
}

ClockBase::~ClockBase() = default;

ClockBase& ClockBase::SetFrequency(double hz)
{
    // Stored before ApplyFrequency runs, so an override already sees the new value.
    m_frequency = hz;
    if (m_nominal != 0.0)
        ApplyFrequency(hz);
    return *this;
}

ClockBase& ClockBase::SetPeriod(double seconds)
{
    return SetFrequency(1.0 / seconds);
}

double ClockBase::Period()
{
    // A frequency of 0 gives a period of 0, not infinity.
    return m_frequency == 0.0 ? 0.0 : 1.0 / m_frequency;
}

ClockBase& ClockBase::SetTrim(double trim)
{
    if (trim < 0.5 || trim > 1.5)
        trim = 1.0;
    m_trim = trim;
    // The hook gets the corrected value: 1.0 for a request of 1.6.
    TrimChanged(trim);
    return *this;
}

ClockBase& ClockBase::SetNominal(double hz)
{
    m_nominal = hz;
    return *this;
}

} // namespace Corvane
