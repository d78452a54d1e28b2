/*
 * Keeps the frequencies, dividers and flags of a clock device in arrays indexed by input or
 * output, and plans from them. Most setters just store; an update later turns requests into
 * dividers and achieved frequencies. On a PLL device a new rate becomes an ADC and a DAC clock,
 * the faster side becomes the active output, and Reapply programs the chip if auto-apply is on.
 * The rate views read the same arrays back and undo the clock multiplier. A multiplexer plans
 * output by output from the input each one selects. Input frequencies must be set before an
 * update, since 0 Hz counts as no source.
 */
#include "clocks/TimebaseDevice.h"

#include <cmath>
#include <string>

namespace Corvane {

namespace {

// The bounds check of the getters below sits here, so they pass caller-supplied numbers straight
// through.
template <typename T> T At(const std::vector<T>& values, unsigned index)
{
    return index < values.size() ? values[index] : T{};
}

// T is deduced from both the vector and the value, so a caller passing a plain int for a 32-bit
// unsigned vector has to name T itself.
template <typename T> void Store(std::vector<T>& values, unsigned index, T value)
{
    if (index < values.size())
        values[index] = value;
}

} // namespace

double TruncateTowardZero(double x)
{
    // -2.5 gives -2 and 2.5 gives 2. NaN fails the comparison and passes through floor unchanged.
    return x < 0 ? std::ceil(x) : std::floor(x);
}

// The arrays start zeroed: no output is used or enabled, no divider is set, and every input maps
// to source 0 until MapInput is called.
MultiTimebaseDevice::MultiTimebaseDevice(unsigned inputs, unsigned outputs)
    : m_log(true, 5), m_inputFrequencies(inputs), m_requested(outputs), m_achieved(outputs),
      m_dividers(outputs), m_outputUsed(outputs), m_outputEnabled(outputs), m_inputEnabled(inputs),
      m_sourceOfInput(inputs), m_inputOfSource(inputs)
{
}

MultiTimebaseDevice::~MultiTimebaseDevice() = default;

unsigned MultiTimebaseDevice::InputCount() const
{
    return static_cast<unsigned>(m_inputFrequencies.size());
}

unsigned MultiTimebaseDevice::OutputCount() const
{
    return static_cast<unsigned>(m_requested.size());
}

void MultiTimebaseDevice::SetInputFrequency(unsigned input, double hz)
{
    Store(m_inputFrequencies, input, hz);
}

double MultiTimebaseDevice::InputFrequency(unsigned input) const
{
    return At(m_inputFrequencies, input);
}

void MultiTimebaseDevice::SetOutputFrequency(unsigned output, double hz)
{
    Store(m_requested, output, hz);
}

double MultiTimebaseDevice::OutputFrequency(unsigned output) const
{
    return At(m_requested, output);
}

double MultiTimebaseDevice::ActualFrequency(unsigned output) const
{
    return At(m_achieved, output);
}

void MultiTimebaseDevice::SetActualFrequency(unsigned output, double hz)
{
    Store(m_achieved, output, hz);
}

// The requested frequencies stay as they are, so a later update can plan them again once the
// source runs.
void MultiTimebaseDevice::ReportUnfed()
{
    for (unsigned o = 0; o < OutputCount(); ++o)
        SetActualFrequency(o, 0.0);
}

// The test is for exactly 0. A negative or NaN frequency is not caught, so a caller that divides
// by it needs its own range check.
bool MultiTimebaseDevice::Unfed(double sourceHz)
{
    if (sourceHz != 0.0)
        return false;
    ReportUnfed();
    return true;
}

// A refused divider leaves both the stored value and the hardware as they were, without a log
// line. Callers that need the outcome read Divider back, as FrequencyModeUpdate of the multiplexer
// does.
void MultiTimebaseDevice::SetDivider(unsigned output, std::uint32_t divider)
{
    if (output >= OutputCount() || !IsValidDivider(output, divider))
        return;
    // Stored first, so that a hardware routine reading Divider sees the new value. It stays stored
    // even if the hardware write fails, because SetDividerHdw returns nothing.
    m_dividers[output] = divider;
    SetDividerHdw(output, divider);
}

// Skips IsValidDivider as well, so the caller answers for the value.
void MultiTimebaseDevice::StoreDivider(unsigned output, std::uint32_t divider)
{
    Store(m_dividers, output, divider);
}

std::uint32_t MultiTimebaseDevice::Divider(unsigned output) const
{
    return At(m_dividers, output);
}

void MultiTimebaseDevice::SetOutputEnabled(unsigned output, bool enabled)
{
    if (output >= OutputCount())
        return;
    m_outputEnabled[output] = enabled ? 1 : 0;
    ApplyOutputEnable(output, enabled);
}

bool MultiTimebaseDevice::OutputEnabled(unsigned output) const
{
    return At(m_outputEnabled, output) != 0;
}

void MultiTimebaseDevice::SetInputEnabled(unsigned input, bool enabled)
{
    Store<std::uint32_t>(m_inputEnabled, input, enabled ? 1 : 0);
}

bool MultiTimebaseDevice::InputEnabled(unsigned input) const
{
    return At(m_inputEnabled, input) != 0;
}

// Writes both directions of the mapping together. They are inverse to each other as long as no two
// inputs are given the same source; the last call wins in the source-to-input table.
void MultiTimebaseDevice::MapInput(unsigned input, unsigned source)
{
    if (input >= InputCount() || source >= InputCount())
        return;
    m_sourceOfInput[input] = source;
    m_inputOfSource[source] = input;
}

unsigned MultiTimebaseDevice::SourceIndexOfInput(unsigned input) const
{
    return At(m_sourceOfInput, input);
}

unsigned MultiTimebaseDevice::InputOfSourceIndex(unsigned source) const
{
    return At(m_inputOfSource, source);
}

void MultiTimebaseDevice::SetOutputUsed(unsigned output, bool used)
{
    Store<std::uint32_t>(m_outputUsed, output, used ? 1 : 0);
}

bool MultiTimebaseDevice::OutputUsed(unsigned output) const
{
    return At(m_outputUsed, output) != 0;
}

// Rate views

double PllTimebaseDevice::ViewRate::ClockFrequency()
{
    return m_device->OutputFrequency(Output());
}

double PllTimebaseDevice::ViewRate::ActualClockFrequency()
{
    return m_device->ActualFrequency(Output());
}

double PllTimebaseDevice::ViewRate::ScaledClockFrequency()
{
    return ClockFrequency() * static_cast<double>(Factor());
}

double PllTimebaseDevice::ViewRate::ActualScaledClockFrequency()
{
    return ActualClockFrequency() * static_cast<double>(Factor());
}

// Inverse of SetRate: a clock of 24.576 MHz with factor 1 and multiplier 256 reads as a rate of
// 96000.
double PllTimebaseDevice::ViewRate::Rate()
{
    return m_device->Scaled(ClockFrequency(), Factor(), Multiplier());
}

double PllTimebaseDevice::ViewRate::ActualRate()
{
    return m_device->Scaled(ActualClockFrequency(), Factor(), Multiplier());
}

// Sets both sides from one rate. With 48000, multipliers 256 (ADC) and 128 (DAC) and factors of 1,
// the side rates become 12288000 and 6144000, so the ADC output becomes active. A refused rate
// changes nothing.
void PllTimebaseDevice::SystemTimebaseRate::SetRate(double rate)
{
    PllTimebaseDevice& d = *m_device;
    if (!d.AcceptRate(rate, "System"))
        return;
    // Read once, so that the clock and the side rate of a side are computed from the same
    // multiplier.
    const unsigned ma = d.AdcClockMultiplier();
    const unsigned md = d.DacClockMultiplier();
    d.SetAdcClock(rate * ma);
    d.SetDacClock(rate * md);
    d.StoreSideRate(d.m_adcRate, rate, ma, d.AdcRateFactor(), "ADC");
    d.StoreSideRate(d.m_dacRate, rate, md, d.DacRateFactor(), "DAC");
    // Has to follow both StoreSideRate calls, whose results it compares, and precede Reapply,
    // which may plan from the active output.
    d.SelectActiveOutput();
    if (d.m_autoApply)
        d.Reapply();
}

unsigned PllTimebaseDevice::SystemTimebaseRate::Output()
{
    return m_device->ActiveOutput();
}

unsigned PllTimebaseDevice::SystemTimebaseRate::Factor()
{
    return m_device->ActiveRateFactor();
}

unsigned PllTimebaseDevice::SystemTimebaseRate::Multiplier()
{
    return m_device->ActiveClockMultiplier();
}

// Changes the ADC side alone. If the stored DAC rate is still the higher one, the DAC output
// remains active.
void PllTimebaseDevice::AdcTimebaseRate::SetRate(double rate)
{
    PllTimebaseDevice& d = *m_device;
    if (!d.AcceptRate(rate, "ADC"))
        return;
    const unsigned ma = d.AdcClockMultiplier();
    d.SetAdcClock(rate * ma);
    d.StoreSideRate(d.m_adcRate, rate, ma, d.AdcRateFactor(), "ADC");
    d.SelectActiveOutput();
    // With auto-apply off the new clock is only recorded, and the caller has to call Reapply.
    if (d.m_autoApply)
        d.Reapply();
}

unsigned PllTimebaseDevice::AdcTimebaseRate::Output()
{
    return m_device->AdcOutputIndex();
}

unsigned PllTimebaseDevice::AdcTimebaseRate::Factor()
{
    return m_device->AdcRateFactor();
}

unsigned PllTimebaseDevice::AdcTimebaseRate::Multiplier()
{
    return m_device->AdcClockMultiplier();
}

// Mirror of the ADC view. The DAC output becomes active only if its side rate is strictly above
// the ADC's.
void PllTimebaseDevice::DacTimebaseRate::SetRate(double rate)
{
    PllTimebaseDevice& d = *m_device;
    if (!d.AcceptRate(rate, "DAC"))
        return;
    const unsigned md = d.DacClockMultiplier();
    d.SetDacClock(rate * md);
    d.StoreSideRate(d.m_dacRate, rate, md, d.DacRateFactor(), "DAC");
    d.SelectActiveOutput();
    if (d.m_autoApply)
        d.Reapply();
}

unsigned PllTimebaseDevice::DacTimebaseRate::Output()
{
    return m_device->DacOutputIndex();
}

unsigned PllTimebaseDevice::DacTimebaseRate::Factor()
{
    return m_device->DacRateFactor();
}

unsigned PllTimebaseDevice::DacTimebaseRate::Multiplier()
{
    return m_device->DacClockMultiplier();
}

// PLL device

PllTimebaseDevice::PllTimebaseDevice(unsigned inputs, unsigned outputs)
    : MultiTimebaseDevice(inputs, outputs)
{
}

PllTimebaseDevice::~PllTimebaseDevice() = default;

void PllTimebaseDevice::Update()
{
    // A negative source turns into a huge index here, reads as 0 Hz and so counts as unfed.
    if (Unfed(InputFrequency(static_cast<unsigned>(m_referenceSource))))
        return;
    if (m_frequencyMode != 0)
        FrequencyModeUpdate();
    else
        DividerModeUpdate();
}

void PllTimebaseDevice::SetRate(double rate)
{
    m_systemView.SetRate(rate);
}

// The output is the one chosen by the last SelectActiveOutput, whereas factor and multiplier are
// picked from the side rates at the time of the call.
double PllTimebaseDevice::Rate()
{
    return Scaled(OutputFrequency(m_activeOutput), ActiveRateFactor(), ActiveClockMultiplier());
}

double PllTimebaseDevice::ActualRate()
{
    return Scaled(ActualFrequency(m_activeOutput), ActiveRateFactor(), ActiveClockMultiplier());
}

double PllTimebaseDevice::ClockFrequency()
{
    return OutputFrequency(m_activeOutput);
}

double PllTimebaseDevice::ActualClockFrequency()
{
    return ActualFrequency(m_activeOutput);
}

double PllTimebaseDevice::ScaledClockFrequency()
{
    return OutputFrequency(m_activeOutput) * static_cast<double>(ActiveRateFactor());
}

double PllTimebaseDevice::ActualScaledClockFrequency()
{
    return ActualFrequency(m_activeOutput) * static_cast<double>(ActiveRateFactor());
}

// A tie goes to the ADC, which includes the start, when both rates are 0. ActiveRateFactor and
// ActiveClockMultiplier repeat this comparison and must change with it, or a rate would mix values
// of two sides.
void PllTimebaseDevice::SelectActiveOutput()
{
    m_activeOutput = m_adcRate >= m_dacRate ? AdcOutputIndex() : DacOutputIndex();
}

unsigned PllTimebaseDevice::ActiveRateFactor()
{
    return m_adcRate >= m_dacRate ? AdcRateFactor() : DacRateFactor();
}

unsigned PllTimebaseDevice::ActiveClockMultiplier()
{
    return m_adcRate >= m_dacRate ? AdcClockMultiplier() : DacClockMultiplier();
}

bool PllTimebaseDevice::FindOutOfToleranceOutput(double tolerance, unsigned* index) const
{
    for (unsigned o = 0; o < OutputCount(); ++o) {
        if (!OutputUsed(o))
            continue;
        // The bound is inclusive, so a tolerance of 0 reports the first used output even when it
        // is exact.
        if (std::fabs(OutputFrequency(o) - ActualFrequency(o)) >= tolerance) {
            if (index)
                *index = o;
            return true;
        }
    }
    if (index)
        *index = ~0u;
    return false;
}

bool PllTimebaseDevice::AcceptRate(double rate, const char* name)
{
    if (std::isfinite(rate) && rate > 0.0)
        return true;
    m_log.LogDouble(std::string("Timebase ") + name + " rate refused: ", rate);
    return false;
}

double PllTimebaseDevice::Scaled(double value, unsigned factor, unsigned multiplier)
{
    if (multiplier == 0) {
        m_log.Log("Timebase rate skipped: clock multiplier is 0");
        return 0.0;
    }
    return value * static_cast<double>(factor) / static_cast<double>(multiplier);
}

// Skipping on a zero factor keeps the previous side rate, which then still takes part in choosing
// the active output. For example 48000 with multiplier 256 and factor 2 stores 6144000.
void PllTimebaseDevice::StoreSideRate(double& side, double rate, unsigned multiplier,
                                      unsigned factor, const char* name)
{
    if (factor == 0) {
        m_log.Log(std::string("Timebase ") + name + " rate skipped: rate factor is 0");
        return;
    }
    side = rate * static_cast<double>(multiplier) / static_cast<double>(factor);
}

// Multiplexer

MuxTimebaseDevice::MuxTimebaseDevice(unsigned inputs, unsigned outputs)
    : MultiTimebaseDevice(inputs, outputs), m_outputSource(outputs)
{
}

MuxTimebaseDevice::~MuxTimebaseDevice() = default;

void MuxTimebaseDevice::Update()
{
    // Any mode other than 1, including the initial 0, works from the dividers already stored.
    if (m_mode == 1)
        FrequencyModeUpdate();
    else
        DividerModeUpdate();
}

unsigned MuxTimebaseDevice::OutputSource(unsigned output) const
{
    return At(m_outputSource, output);
}

// The source is not checked against the input count; one beyond it reads as 0 Hz, so the output is
// then reported as 0 Hz.
void MuxTimebaseDevice::SetOutputSource(unsigned output, unsigned source)
{
    if (output >= OutputCount())
        return;
    m_outputSource[output] = source;
    ApplyOutputSource(output, source);
}

// Recomputes achieved frequencies and writes no divider. An output whose divider was never set
// keeps its old value, as dividing by 0 would give infinity.
void MuxTimebaseDevice::DividerModeUpdate()
{
    for (unsigned o = 0; o < OutputCount(); ++o) {
        const std::uint32_t divider = Divider(o);
        if (divider != 0)
            SetActualFrequency(o, InputFrequency(OutputSource(o)) / divider);
    }
}

// Divides the selected input by the neighbouring divider that lands closest. 100 MHz in and 30 MHz
// wanted give a ratio of 3.33; between 3 (33.3 MHz) and 4 (25 MHz) the errors are 3.3 and 5, so 3
// is taken.
void MuxTimebaseDevice::FrequencyModeUpdate()
{
    for (unsigned o = 0; o < OutputCount(); ++o) {
        const double requested = OutputFrequency(o);
        // 0 means nothing was requested, so divider and achieved frequency stay.
        if (requested == 0.0)
            continue;
        const double fIn = InputFrequency(OutputSource(o));
        // An output fed at 0 Hz makes nothing, as a PLL without its reference (ReportUnfed).
        if (fIn == 0.0) {
            SetActualFrequency(o, 0.0);
            continue;
        }
        const float ratio = static_cast<float>(fIn / requested);
        // The negated comparison also catches NaN, which a plain test for ratio <= 0 would let
        // through.
        if (!(ratio > 0.0f) || !std::isfinite(ratio)) {
            m_log.LogInt("Mux plan skipped: no divide ratio for output", static_cast<int>(o), 10);
            continue;
        }
        std::uint32_t lower = 0;
        std::uint32_t upper = 0;
        FindDividers(o, ratio, lower, upper);
        std::uint32_t divider = 0;
        // A bound of 0 stands for no divider on that side.
        if (lower == 0 && upper == 0) {
            m_log.LogInt("Mux plan skipped: no divider for output", static_cast<int>(o), 10);
            continue;
        } else if (lower == 0) {
            divider = upper;
        } else if (upper == 0) {
            divider = lower;
        } else {
            const double target = fIn / ratio;
            const double errorLower = std::fabs(fIn / lower - target);
            const double errorUpper = std::fabs(target - fIn / upper);
            // Equal errors take the upper divider, the slower output.
            divider = errorUpper > errorLower ? lower : upper;
        }
        SetDivider(o, divider);
        if (Divider(o) == 0) {
            m_log.LogInt("Mux plan skipped: divider 0 on output", static_cast<int>(o), 10);
            continue;
        }
        // Uses the stored divider, since SetDivider may have refused the new one and kept the
        // earlier.
        SetActualFrequency(o, fIn / Divider(o));
    }
}

} // namespace Corvane
