/*
 * Passes the FIFO's accessors through to the device's registers and turns a delay in microseconds
 * into register fields. SetDacDelay drops an unusable frequency, DacDelayFields then works out
 * both numbers without touching a register, and the results are written to the delay word, coarse
 * first. The other setters do no range check of their own.
 */
#include "timing/fmc/PolledDataFifo.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

namespace {

// Slack against rounding in the period arithmetic.
constexpr double Tolerance = 1.000001;

// x truncated and clamped to 0 .. limit, without converting a value the integer cannot hold.
std::uint32_t Clamped(double x, std::uint32_t limit)
{
    // Written as a negated comparison so that NaN gives 0 as well.
    if (!(x > 0))
        return 0;
    return x >= double(limit) ? limit : static_cast<std::uint32_t>(x);
}

} // namespace

PolledDataFifo::PolledDataFifo(IRequires_Nothing& supplier, IAddressingSpace& space,
                               const Record& record, int fifoIndex)
    : m_supplier(&supplier), m_control(space, record.control), m_threshold(space, record.threshold),
      m_data(space, record.data), m_delay(space, record.dacDelay), m_index(fifoIndex)
{
}

PolledDataFifo::DelayFields PolledDataFifo::DacDelayFields(unsigned delay, double frequency,
                                                           unsigned step)
{
    // One clock period in microseconds, the unit of `delay`: 10 kHz gives 100.
    const double period = 1'000'000.0 / frequency;
    // Added as a double, so the largest unsigned step does not wrap to 0.
    const double steps = double(step) + 1;
    const double coarseUnit = steps * period;
    // Below 1024 the coarse field counts whole coarse units (in periods); above, periods.
    const bool units = coarseUnit < 1024;
    const double unit = units ? coarseUnit : period;
    const double ratio = double(delay) / unit;
    // The slack lets a quotient that rounding left just under a whole number, such as
    // 9.9999999999, count as 10 and not 9.
    const double q = std::trunc(ratio * Tolerance);
    const double coarse = units ? steps * q : q;
    // The remainder in microseconds plus 1; where that reaches the whole unit, the 1 is taken
    // back. At 10 kHz and step 1 the unit is 200: a delay of 1050 gives q = 5, coarse 10 and fine
    // 51, while 1199 gives fine 199.
    double fine = std::trunc((ratio - q + Tolerance - 1) * unit + 1);
    if (fine >= std::trunc(unit * Tolerance))
        fine -= 1;
    return {Clamped(coarse, Layout::MaxCoarseDelay), Clamped(fine, Layout::MaxFineDelay)};
}

void PolledDataFifo::PolledFifo::SetThreshold1(int value)
{
    // A negative value wraps in the cast before it is masked to ten bits: -1 is stored as 1023,
    // and 1024 as 0.
    m_owner->m_threshold.threshold1.Write(static_cast<std::uint32_t>(value));
}

int PolledDataFifo::PolledFifo::Threshold1()
{
    return static_cast<int>(m_owner->m_threshold.threshold1.Read());
}

void PolledDataFifo::PolledFifo::SetThreshold0(int value)
{
    m_owner->m_threshold.threshold0.Write(static_cast<std::uint32_t>(value));
}

int PolledDataFifo::PolledFifo::Threshold0()
{
    return static_cast<int>(m_owner->m_threshold.threshold0.Read());
}

void PolledDataFifo::PolledFifo::Write(int value)
{
    // The whole word goes out without a field mask; the cast keeps the bit pattern of a negative
    // value.
    m_owner->m_data.Write(static_cast<std::uint32_t>(value));
}

int PolledDataFifo::PolledFifo::Read()
{
    return static_cast<int>(m_owner->m_data.Read());
}

void PolledDataFifo::PolledFifo::SetCoarseDelay(int value)
{
    // Masked, not clamped as in SetDacDelay: 16384 is stored as 0.
    m_owner->m_delay.coarse.Write(static_cast<std::uint32_t>(value));
}

int PolledDataFifo::PolledFifo::CoarseDelay()
{
    return static_cast<int>(m_owner->m_delay.coarse.Read());
}

void PolledDataFifo::PolledFifo::SetFineDelay(int value)
{
    m_owner->m_delay.fine.Write(static_cast<std::uint32_t>(value));
}

int PolledDataFifo::PolledFifo::FineDelay()
{
    return static_cast<int>(m_owner->m_delay.fine.Read());
}

void PolledDataFifo::PolledFifo::SetDacDelay(unsigned delay, double frequency, unsigned step)
{
    // No period to count in: 0, and what is not a positive finite frequency.
    if (!(frequency > 0) || !std::isfinite(frequency))
        return;
    // Both results already fit their fields, so the masking of the writes cuts nothing off.
    const DelayFields fields = DacDelayFields(delay, frequency, step);
    m_owner->m_delay.coarse.Write(fields.coarse);
    m_owner->m_delay.fine.Write(fields.fine);
}

} // namespace Corvane
