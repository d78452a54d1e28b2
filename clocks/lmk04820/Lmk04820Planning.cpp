/*
 * Turns requested input and output frequencies into VCO, prescaler and divider settings for the
 * chip. A frequency-mode plan works backwards: it tunes an external VCXO if there is one, picks
 * the VCO and PLL2 dividers for the active output, sets the output dividers, and then derives
 * PLL1, whose feedback may come from one of those outputs. A tuning event sees the numbers before
 * the PLL settings are applied, and the output dividers are then set again from the final VCO.
 * Steps pass results through stored frequencies as well as arguments, so their order matters.
 * Divider mode bypasses this and divides the input directly.
 */
#include "clocks/lmk04820/Lmk04820.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Corvane {

namespace {

// Truncated toward zero into an unsigned word; what is no finite non-negative number gives 0,
// what does not fit gives the largest word.
std::uint32_t TruncatedU32(double x)
{
    // Written as a negated comparison so that NaN, which fails any comparison, also gives 0.
    if (!(x >= 0.0))
        return 0;
    // Must come before the cast, since converting a double that does not fit the target type is
    // undefined. Positive infinity ends here too.
    if (x >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

// Integer part plus 1 when the fraction is above one half: exactly 0.5 rounds down.
std::uint32_t Rounded(double x)
{
    // Infinity gives 0 here, unlike in TruncatedU32, so a ratio with a zero denominator comes out
    // as an unusable divider of 0 rather than a huge one.
    if (!(x >= 0.0) || !std::isfinite(x))
        return 0;
    const double whole = TruncateTowardZero(x);
    const std::uint32_t n = TruncatedU32(whole);
    // 2.5 gives 2 and 2.6 gives 3. The largest word is not incremented, as it would wrap to 0.
    return x - whole > 0.5 && n != std::numeric_limits<std::uint32_t>::max() ? n + 1 : n;
}

} // namespace

// --- VCO views ---

void Lmk04820::InternalVcxo::SetBands(double vco0Low, double vco0High, double vco1Low,
                                      double vco1High)
{
    m_vco0Low = vco0Low;
    m_vco0High = vco0High;
    m_vco1Low = vco1Low;
    m_vco1High = vco1High;
}

bool Lmk04820::InternalVcxo::IsValidFrequency(double hz)
{
    return (hz >= m_vco0Low && hz <= m_vco0High) || (hz >= m_vco1Low && hz <= m_vco1High);
}

// Assumes the VCO0 band lies below the VCO1 band. A frequency in the gap between them goes to the
// nearer edge, the exact middle to VCO0: with the LMK04820 bands the middle is 2775 MHz, so 2700
// MHz becomes 2630 MHz and 2800 MHz becomes 2920 MHz.
double Lmk04820::InternalVcxo::ClampFrequency(double hz)
{
    if (hz < m_vco0Low)
        return m_vco0Low;
    if (IsValidFrequency(hz))
        return hz;
    if (hz > m_vco1High)
        return m_vco1High;
    return hz <= (m_vco0High + m_vco1Low) / 2 ? m_vco0High : m_vco1Low;
}

// Does not check the bands: anything above the top of VCO0 selects VCO1. The frequency is kept in
// the owner, where Frequency() reads it back.
void Lmk04820::InternalVcxo::SetVcoFrequency(double hz)
{
    TraceScope scope(m_owner.m_log, "Lmk04820::InternalVcxo::SetVcoFrequency()");
    m_owner.m_vcoFrequency = hz;
    const bool high = hz > m_vco0High;
    m_owner.SetVcoMux(high ? 1 : 0);
    m_owner.m_log.Log("VCO Values");
    m_owner.m_log.LogBool("Lmk04820::Vco Uses High Range = ", high);
    m_owner.m_log.LogDouble("Lmk04820::Output Vco Freq (MHz) =", hz / 1e6);
}

double Lmk04820::InternalVcxo::Frequency()
{
    return m_owner.m_vcoFrequency;
}

namespace {
constexpr unsigned Vco1DividerCount = std::size(Lmk04820Layout::Vco1DividerCodes);
// The VCO1 dividers from the largest down.
constexpr std::uint32_t Vco1DividerDescending(unsigned k)
{
    // With seven codes, k = 0 gives 2 + 7 - 1 = 8 and k = 6 gives 2.
    return Lmk04820Layout::MinVco1Divider + Vco1DividerCount - 1 - k;
}
} // namespace

// Numbers the usable bands in rising frequency: k from 0 to 6 is VCO1 divided by 8 down to 2, and
// k = 7 is VCO0 undivided. With the LMK04821 bands the first band is 365 to 385 MHz, the seventh
// 1460 to 1540 MHz and the last 1930 to 2075 MHz. ClampFrequency depends on this order.
double Lmk04820::InternalVcxo_04821::BandLowerEdge(unsigned k) const
{
    return k < Vco1DividerCount ? m_vco1Low / Vco1DividerDescending(k) : m_vco0Low;
}

double Lmk04820::InternalVcxo_04821::BandUpperEdge(unsigned k) const
{
    return k < Vco1DividerCount ? m_vco1High / Vco1DividerDescending(k) : m_vco0High;
}

// VCO1 counts only through its divider, which starts at 2, so 3000 MHz is refused although it lies
// inside the VCO1 band itself.
bool Lmk04820::InternalVcxo_04821::IsValidFrequency(double hz)
{
    if (hz >= m_vco0Low && hz <= m_vco0High)
        return true;
    for (unsigned k = 0; k < Vco1DividerCount; ++k) {
        const std::uint32_t d = Vco1DividerDescending(k);
        if (hz >= m_vco1Low / d && hz <= m_vco1High / d)
            return true;
    }
    return false;
}

double Lmk04820::InternalVcxo_04821::ClampFrequency(double hz)
{
    if (hz < MinFrequency())
        return MinFrequency();
    if (hz >= m_vco0High)
        return m_vco0High;
    // Walks the bands upwards, so once band k and the gap above it are ruled out, the frequency is
    // at least the lower edge of band k + 1. 400 MHz falls between 385 and about 417.1 MHz, below
    // the middle of about 401.1, and becomes 385 MHz.
    for (unsigned k = 0; k <= Vco1DividerCount; ++k) {
        if (hz >= BandLowerEdge(k) && hz <= BandUpperEdge(k))
            return hz;
        if (k < Vco1DividerCount && hz < BandLowerEdge(k + 1)) {
            const double upper = BandUpperEdge(k);
            const double lower = BandLowerEdge(k + 1);
            return hz <= (upper + lower) / 2 ? upper : lower;
        }
    }
    // With the bands in rising order an ordinary number has returned inside the loop; NaN, which
    // fails each comparison, ends here.
    return m_vco0High;
}

void Lmk04820::InternalVcxo_04821::SetVcoFrequency(double hz)
{
    TraceScope scope(m_owner.m_log, "Lmk04820::InternalVcxo_04821::SetVcoFrequency()");
    m_owner.m_vcoFrequency = hz;
    // The reverse of the other view: here VCO1 serves the frequencies below VCO0, because it is
    // divided down.
    const bool divided = hz < m_vco0Low;
    m_owner.SetVcoMux(divided ? 1 : 0);
    // Dividing the top of the band and rounding finds the right divider anywhere in a divided
    // band, because the band is narrow: at the lowest edge, 365 MHz, 3080 / 365 is about 8.44 and
    // still rounds to 8.
    m_vco1Divider = RoundedRatio(m_vco1High, hz);
    m_owner.SetVco1Divider(m_vco1Divider);
    m_owner.m_log.Log("VCO Values");
    m_owner.m_log.LogBool("Lmk04820::Vco Uses High Range = ", divided);
    m_owner.m_log.LogInt("Lmk04820::Vco1_Div = ", static_cast<int>(m_vco1Divider), 10);
    m_owner.m_log.LogDouble("Lmk04820::Output Vco Freq (MHz) =", hz / 1e6);
}

// --- construction ---

Lmk04820::Lmk04820(IAddressingSpace& space, const Lmk04820RegisterIndexes& indexes,
                   std::int32_t operatingMode, std::int32_t syncRouting)
    : PllTimebaseDevice(3, Layout::Outputs), m_operatingMode(operatingMode),
      m_syncRouting(syncRouting), m_image(Layout::ImageWords, 0),
      m_pllControl(space, static_cast<std::uint32_t>(indexes.pllControl)),
      m_spiControl(space, static_cast<std::uint32_t>(indexes.spi)),
      m_spiStatus(space, static_cast<std::uint32_t>(indexes.spi))
{
    // SetOutputDividers compares each output's frequency with this limit and raises the divider
    // when it is exceeded.
    MaxOutputFrequency.fill(3.2e9f);
    SetInputEnabled(0, true);
    MapInput(0, 2);
    SetInputEnabled(1, true);
    MapInput(1, 0);
    SetInputEnabled(2, true);
    MapInput(2, 1);
    SetVcoRanges(1);
    BuildValueTables();
}

Lmk04820::~Lmk04820() = default;

// Variant 2 fills its own view, while the others share m_vco and overwrite each other's bands.
// This does not change m_chipVariant, which is what Vco() selects by, so the two must agree before
// a plan runs.
void Lmk04820::SetVcoRanges(std::uint32_t variant)
{
    switch (variant) {
    case 1:
        m_vco.SetBands(Layout::Lmk04820Bands);
        break;
    case 2:
        m_vco04821.SetBands(Layout::Lmk04821Bands);
        break;
    default:
        m_vco.SetBands(Layout::OtherBands);
        break;
    }
}

IVcxoControl& Lmk04820::Vco()
{
    return m_chipVariant == 2 ? static_cast<IVcxoControl&>(m_vco04821) : m_vco;
}

// Null detaches the VCXO. The pointer is used again by later plans, so the object must stay alive
// until it is replaced here. Nothing is tuned until UpdateExternalVcxo or FrequencyModeUpdate
// runs.
void Lmk04820::SetExternalVcxo(IVcxoControl* vcxo)
{
    m_externalVcxo = vcxo;
    m_hasExternalVcxo = vcxo != nullptr;
}

void Lmk04820::UpdateExternalVcxo()
{
    if (m_hasExternalVcxo)
        TuneExternalVcxo();
}

// Clearing and setting the lowest bit finds both members of the pair from either one: 4 and 5 both
// address outputs 4 and 5.
void Lmk04820::SetOutputPairFrequency(unsigned output, double hz)
{
    SetOutputFrequency(output & ~1u, hz);
    SetOutputFrequency(output | 1u, hz);
}

// --- dividers ---

void Lmk04820::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    TraceScope scope(m_log, "Lmk04820::SetDividerHdw()");
    m_log.LogInt("output = ", static_cast<int>(output), 10);
    m_log.LogInt("divide_by = ", static_cast<int>(divider), 10);
    // Odd outputs have no divider of their own here: they set the one SYSREF divider, so a call
    // for one odd output also affects the others that run from it.
    if (output % 2 == 1)
        SetSysrefDivider(divider);
    else
        SetDeviceClockDivider(output, divider);
}

bool Lmk04820::IsValidDivider(unsigned output, std::uint32_t divider)
{
    return output % 2 == 1 ? IsValidSysrefDivider(divider) : IsValidDeviceClockDivider(divider);
}

// Gives the whole dividers on either side of the ratio, limited to the output's range: 1 to 32 for
// even outputs, 8 to 8191 (13 bits) for odd ones. On an even output 6.4 gives 6 and 7, and 40
// gives 32 twice; on an odd output 3.2 gives 8 twice. Neither result is 0, so callers may divide
// by them.
void Lmk04820::FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                            std::uint32_t& upper)
{
    const std::uint32_t minimum = output % 2 == 1 ? 8 : 1;
    const std::uint32_t maximum = output % 2 == 1 ? 8191 : 32;
    lower = TruncatedU32(ratio);
    // Wraps to 0 when the ratio saturated at the largest word; the maximum branch below then
    // replaces both values.
    upper = lower + 1;
    if (lower < minimum)
        lower = upper = minimum;
    else if (lower > maximum)
        lower = upper = maximum;
    // Needed when lower is exactly the maximum: 32.5 on an even output would otherwise offer 33.
    upper = std::min(upper, maximum);
}

// These limits and the minimum below repeat those in FindDividers and must change together with
// them.
std::uint32_t Lmk04820::MaxDividerOfActiveOutput()
{
    return ActiveOutput() % 2 == 1 ? 8191 : 32;
}

std::uint32_t Lmk04820::MinDividerOfActiveOutput()
{
    return ActiveOutput() % 2 == 1 ? 8 : 1;
}

void Lmk04820::NearestDividerPair(double ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    const std::uint32_t t = TruncatedU32(ratio);
    lower = std::max<std::uint32_t>(t, 1);
    upper = t >= 1045 ? 1045 : t + 1;
}

// A zero b makes the quotient infinite or NaN, and Rounded turns either into 0, so callers must
// expect 0.
std::uint32_t Lmk04820::RoundedRatio(double a, double b)
{
    return Rounded(a / b);
}

// The order of m_prescalers is the order of preference, as the first entry that divides n wins; an
// entry of 0 would be a division by zero. If none divides an odd n, its lowest bit is lost and p *
// n2 is n - 1.
void Lmk04820::SplitPrescaler(std::uint32_t n, std::uint32_t& p, std::uint32_t& n2)
{
    for (std::uint32_t candidate : m_prescalers)
        if (n % candidate == 0) {
            p = candidate;
            n2 = n / candidate;
            return;
        }
    p = 2;
    n2 = n >> 1;
}

// --- plan steps ---

double Lmk04820::FeedbackFrequency()
{
    // The frequency reaching PLL1's N counter. In mode 2 it comes from an output or from SYSREF,
    // as left by the last SetOutputDividers, so it is only current after that has run for the
    // present plan.
    switch (m_operatingMode) {
    case 0:
    case 1:
        return m_vcxoFrequency;
    case 2:
        switch (FeedbackMux) {
        case 0:
            return ActualFrequency(6);
        case 1:
            return ActualFrequency(8);
        case 2:
            return m_sysrefFrequency;
        default:
            return m_vcxoFrequency;
        }
    default:
        m_log.Log("...unsupported operating mode");
        return m_vcxoFrequency;
    }
}

double Lmk04820::ConverterClockFrequency()
{
    return OutputFrequency(UsesAdcClock() ? AdcOutputIndex() : DacOutputIndex());
}

// Unlike ConverterClockFrequency, which returns the request, this is what the chosen dividers
// give, as stored by SetOutputDividers.
double Lmk04820::ActualConverterClockFrequency()
{
    return ActualFrequency(UsesAdcClock() ? AdcOutputIndex() : DacOutputIndex());
}

// Lists each VCO frequency that reaches the request through a whole divider, largest divider
// first, which also means highest VCO first. For 500 MHz on an even output with the LMK04820 bands
// the list is 3000 MHz with 6, then 2500 MHz with 5. CalculateBackEndPLL tries them in this order.
bool Lmk04820::TuneMatchFound(std::vector<std::pair<double, std::uint32_t>>& list,
                              std::uint32_t maxDivider, std::uint32_t minDivider)
{
    list.clear();
    IVcxoControl& vco = Vco();
    const double request = ClockFrequency();
    for (std::uint32_t d = maxDivider; d >= 1; --d) {
        if (d < minDivider)
            continue;
        const double v = request * d;
        if (vco.MaxFrequency() >= v && v >= vco.MinFrequency() && vco.IsValidFrequency(v))
            list.emplace_back(v, d);
    }
    m_log.LogBool("TuneMatchFound ", !list.empty());
    return !list.empty();
}

// Chooses VCO, output divider and PLL2 dividers for the active output. pdf goes in as the wanted
// phase-detector frequency and comes out as the one used. Candidates are tried until a
// phase-detector frequency divides the VCO exactly.
void Lmk04820::CalculateBackEndPLL(double f, double& vco, std::uint32_t& od, std::uint32_t& r2,
                                   std::uint32_t& n2, std::uint32_t& n2Cal, std::uint32_t& p,
                                   double& pdf)
{
    m_log.Log("Lmk04820::CalculateBackEndPLL()");
    const std::uint32_t dmax = MaxDividerOfActiveOutput();
    const std::uint32_t dmin = MinDividerOfActiveOutput();
    std::vector<std::pair<double, std::uint32_t>> list;
    bool found = false;
    // Up to two searches with a smaller largest divider come first: a reduction of 4 turns 32 into
    // 8. A reduction of 0 skips that attempt, which also avoids dividing by it. The full range
    // follows if nothing was found.
    if (LimitsDividerSearch()) {
        for (unsigned attempt = 0; attempt < 2 && !found; ++attempt) {
            const std::uint32_t reduction = DividerSearchReduction(attempt);
            found = reduction != 0 && TuneMatchFound(list, dmax / reduction, dmin);
        }
    }
    if (!found)
        found = TuneMatchFound(list, dmax, dmin);
    if (!found) {
        // No divider reaches a valid VCO. For 40 MHz on an even output with the LMK04820 bands,
        // the VCO becomes 2370 MHz and the ratio of 59 is limited to 32, so the output runs at
        // about 74 MHz.
        const double request = ClockFrequency();
        vco = Vco().ClampFrequency(request);
        // The nearest the active output can run at: a divider it accepts, never a stale one.
        od = std::clamp(TruncatedU32(vco / request), dmin, dmax);
        // The phase-detector search below then makes that VCO exactly where it can.
        list.emplace_back(vco, od);
    }

    const double pdf0 = pdf;
    for (std::size_t i = 0; i < list.size(); ++i) {
        vco = list[i].first;
        od = list[i].second;
        m_log.LogInt("TM Result Loop Idx=", static_cast<int>(i), 10);
        m_log.LogDouble("Vco2Rate=", vco);
        m_log.LogInt("OD=", static_cast<int>(od), 10);
        // Restarts from the caller's target, because the previous candidate may have lowered pdf.
        pdf = pdf0;
        std::uint32_t m = TruncatedU32(f / pdf);
        if (m > MaxR2TestValue)
            continue;
        bool exact = false;
        // Lowers pdf by tens until the VCO is a whole multiple of it. With a 100 MHz reference and
        // target and a VCO of 2457.6 MHz, 100, 10 and 1 MHz fail and 100 kHz fits with N = 24576,
        // if MaxR2TestValue allows an R2 of 1000. R2 grows about tenfold per step, so that limit
        // ends the loop.
        for (;;) {
            m_log.LogInt("TestR = ", static_cast<int>(m), 10);
            const std::uint32_t n = Rounded(vco / pdf);
            if (pdf * n == vco) {
                m_log.LogDouble("Exact PDF Actual = ", pdf);
                m_log.LogDouble("Exact Div*PdfActual = ", n * pdf);
                exact = true;
                break;
            }
            const double lower = pdf / 10;
            m = TruncatedU32(f / lower);
            if (m > MaxR2TestValue)
                break;
            pdf = lower;
        }
        if (exact)
            break;
    }

    // If no candidate was exact, vco and od are those of the last one in the list, and rounding
    // picks the nearest N for the pdf left over.
    const std::uint32_t total = Rounded(vco / pdf);
    std::uint32_t n = 0;
    SplitPrescaler(total, p, n);
    n2 = n2Cal = n;
    if (m_operatingMode == 1 && od != 0)
        n2 = n * p / od;
    // A target more than twice the reference rounds to 0 here, which FrequencyModeUpdate rejects.
    r2 = Rounded(f / pdf);
}

// Looks for the smallest R that brings the reference into 1 MHz up to but not including 40 MHz
// with the feedback a whole multiple of it. For a 100 MHz input and 125 MHz feedback, R of 1 and 2
// are too fast, 3 is not exact, and 4 gives 25 MHz with N1 = 5.
void Lmk04820::CalculateFrontEndPLL(std::uint32_t& r0, std::uint32_t& r1, std::uint32_t& r2in,
                                    std::uint32_t& n1)
{
    TraceScope scope(m_log, "Lmk04820::CalculateFrontEndPLL()");
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double feedback = FeedbackFrequency();
    const std::uint32_t k = TruncatedU32(fin);
    std::uint32_t r = 1;
    for (std::uint32_t candidate = 1; candidate < k; ++candidate) {
        const double pdf = fin / candidate;
        if (pdf >= 40e6)
            continue;
        if (pdf < 1e6)
            break;
        const std::uint32_t n = Rounded(feedback / pdf);
        if (n * pdf == feedback) {
            m_log.LogDouble("Exact PDF1 Actual = ", pdf);
            m_log.LogDouble("Exact Div*PDF1 = ", n * pdf);
            r = candidate;
            break;
        }
    }
    // Without an exact match R is still 1 and N1 is the truncated ratio. A feedback slower than
    // the input would give 0, which is raised to 1 because N1 is divided by later.
    n1 = fin > 0.0 ? TruncatedU32(feedback / (fin / r)) : 0;
    if (n1 == 0)
        n1 = 1;
    r0 = r1 = r2in = r;
}

// Slows a feedback output that is too fast by a factor m and divides N1 by the same m, so both
// inputs of PLL1's phase detector still match. Applies only in mode 2 with output 6 or 8 as the
// feedback.
void Lmk04820::AdjustFeedbackFactor(std::uint32_t& r0, std::uint32_t& r1, std::uint32_t& r2in,
                                    std::uint32_t& n1, std::uint32_t od)
{
    if (!FeedbackAdjust || m_operatingMode != 2)
        return;
    const double feedback = FeedbackFrequency();
    if (feedback < MaxFeedbackFrequency)
        return;
    unsigned output = 0;
    if (FeedbackMux == 0)
        output = 6;
    else if (FeedbackMux == 1)
        output = 8;
    else
        return;

    std::uint32_t m = 0;
    std::uint32_t h = 1;
    // Tries factors that divide N1 and keep c * od within 31. With od = 5 and N1 = 12 these are 2,
    // 3, 4 and 6. h keeps the largest that divided N1 but was not enough.
    if (2 * od <= 31) {
        for (std::uint32_t c = 2; c * od <= 31; ++c) {
            if (n1 % c != 0)
                continue;
            if (feedback / c < MaxFeedbackFrequency) {
                m = c;
                break;
            }
            h = c;
        }
    }
    if (m == 0) {
        m_log.LogInt("Could not totally factor N1. nominalF = ", static_cast<int>(h), 10);
        const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
        const std::uint32_t r = r0;
        // Multiplies R and N1 by f2 to create the missing factor, at the price of a lower
        // phase-detector frequency. With a 10 MHz input, R = 1, N1 = 5 and h = 1, f2 = 2 gives R =
        // 2 and N1 = 10 at 5 MHz. If that frequency would drop below 1 MHz the search gives up
        // with m = 1 and changes nothing.
        for (std::uint32_t f2 = 2;; ++f2) {
            const std::uint32_t reduced = f2 * r;
            const std::uint32_t c = f2 * h;
            if (reduced == 0 || fin / reduced < 1e6) {
                r0 = r1 = r2in = r;
                m = 1;
                break;
            }
            if (feedback / c < MaxFeedbackFrequency) {
                n1 *= f2;
                m_log.LogInt("PDF reduction F2 = ", static_cast<int>(f2), 10);
                m_log.LogInt("New R1 = ", static_cast<int>(reduced), 10);
                m_log.LogInt("New N1 = ", static_cast<int>(n1), 10);
                m_log.LogInt("New  F = ", static_cast<int>(c), 10);
                r0 = r1 = r2in = reduced;
                m = c;
                break;
            }
        }
    }
    // Leaves no remainder: m either divided N1 in the first search, is f2 * h with N1 already
    // multiplied by f2, or is 1.
    n1 /= m;
    SetOutputFrequency(output, OutputFrequency(output) / m);
    SetActualFrequency(output, ActualFrequency(output) / m);
    m_log.LogInt("Adjust PLL1 Feedback Factor ", static_cast<int>(m), 10);
    m_log.LogInt("New N1 = ", static_cast<int>(n1), 10);
    m_log.LogDouble("New Feedback Frequency = ", OutputFrequency(output));
    m_log.LogDouble("New Actual Feedback Frequency = ", ActualFrequency(output));
}

void Lmk04820::SetOutputDividers(double vco, std::uint32_t divider)
{
    m_log.Log("Lmk04820::SetOutputDividers()");
    m_log.LogDouble("VcoFreq = ", vco);
    m_log.LogInt("OutDiv = ", static_cast<int>(divider), 10);
    for (unsigned o = 0; o < Layout::Outputs; ++o) {
        if (!OutputUsed(o)) {
            SetActualFrequency(o, 0.0);
            continue;
        }
        // Relies on the outputs being visited in rising order, so that the output before this one
        // already has its values. Output 0 has none before it.
        if (FollowsPair[o] != 0 && o >= 1) {
            m_log.LogInt("Output ", static_cast<int>(o), 10);
            m_log.LogInt("Copying from Output ", static_cast<int>(o - 1), 10);
            SetOutputFrequency(o, OutputFrequency(o - 1));
            StoreDivider(o, Divider(o - 1));
            SetActualFrequency(o, ActualFrequency(o - 1));
            continue;
        }
        std::uint32_t d = 0;
        double e = 0.0;
        if (o == ActiveOutput() || OutputFrequency(o) == 0.0) {
            d = divider;
            e = divider != 0 ? vco / divider : 0.0;
        } else {
            m_log.LogInt("Calculating Optimal Frequency for output ", static_cast<int>(o), 10);
            e = OutputFrequency(o);
            const float ratio = static_cast<float>(vco / e);
            m_log.LogFloat("CandidateDivider = ", ratio);
            m_log.LogDouble("CandidateFreq = ", e);
            std::uint32_t lower = 0;
            std::uint32_t upper = 0;
            FindDividers(o, ratio, lower, upper);
            const double t = vco / ratio;
            // Compares the resulting frequencies, not the dividers. With a 3000 MHz VCO and a
            // ratio of 3.45 the request is about 869.6 MHz; 750 MHz is closer than 1000 MHz, so 4
            // is chosen although 3.45 is nearer to 3.
            d = std::fabs(t - vco / upper) > std::fabs(vco / lower - t) ? lower : upper;
        }
        m_log.LogFloat("FC CandidateDivider = ", static_cast<float>(d));
        m_log.LogDouble("FC CandidateFreq = ", e);
        const double maximum = MaxOutputFrequency[o];
        if (e <= maximum) {
            SetDivider(o, d);
        } else {
            m_log.Log("Out of Frequency Limit Range");
            // The smallest divider that respects the limit: a 3 GHz VCO with a 1.5 GHz limit gives
            // 2. The floor of 1 covers a limit of 0.
            const double n = maximum > 0.0 ? std::ceil(vco / maximum) : 0.0;
            SetDivider(o, std::max<std::uint32_t>(TruncatedU32(n), 1));
        }
        // Uses the divider the output now holds, not the d that was asked for.
        if (Divider(o) != 0)
            SetActualFrequency(o, vco / Divider(o));
    }
    // Read after the loop, since odd outputs visited there may have changed the SYSREF divider.
    const std::uint32_t sysref = SysrefDivider();
    m_sysrefFrequency = sysref != 0 ? vco / sysref : 0.0;
    // Odd outputs in SYSREF mode all run from the one SYSREF divider, whichever odd output
    // set it last.
    for (unsigned o = 1; o < Layout::Outputs; o += 2) {
        if (!OutputUsed(o) || FollowsPair[o] != 0 || !SysrefOutputMux(o))
            continue;
        StoreDivider(o, sysref);
        SetActualFrequency(o, m_sysrefFrequency);
    }
    m_log.LogDouble("SysRef Freq Acutal = ", m_sysrefFrequency);
    m_log.LogInt("SysRef Div = ", static_cast<int>(sysref), 10);
}

// Runs the VCXO at the highest whole fraction of Rate() that its own maximum and 500 MHz allow.
// With a rate of 3000 MHz and a range of 100 to 200 MHz, i = 15 gives 200 MHz. If no fraction
// fits, the frequency already planned is sent again.
void Lmk04820::TuneExternalVcxo()
{
    if (!m_externalVcxo)
        return;
    const double minimum = m_externalVcxo->MinFrequency();
    const double cap = std::min(m_externalVcxo->MaxFrequency(), 500e6);
    const double rate = Rate();
    const double before = m_vcxoFrequency;
    // Since i stays below n, rate / i is above the minimum. A minimum of 0 gives no search at all.
    const std::uint32_t n = minimum > 0.0 ? TruncatedU32(rate / minimum) : 0;
    for (std::uint32_t i = 1; i < n; ++i)
        if (rate / i <= cap) {
            m_vcxoFrequency = rate / i;
            break;
        }
    m_externalVcxo->SetVcoFrequency(m_vcxoFrequency);
    // PLL2 plans from what the VCXO runs at.
    if (!m_externalVcxo->LastTuningTaken()) {
        m_log.LogDouble("Lmk04820 external VCXO not tuned, PLL2 reference stays ", before);
        m_vcxoFrequency = before;
    }
}

std::uint32_t Lmk04820::SelectedR(std::uint32_t r0, std::uint32_t r1, std::uint32_t r2in) const
{
    const int source = ReferenceSource();
    return source == 1 ? r1 : source == 2 ? r2in : r0;
}

// Called before and after the tuning event, so the log shows what a handler changed.
void Lmk04820::LogPlanValues(std::uint32_t r0, std::uint32_t r1, std::uint32_t r2in,
                             std::uint32_t n1, std::uint32_t r2, std::uint32_t n2,
                             std::uint32_t n2Cal, std::uint32_t p, std::uint32_t od,
                             std::uint32_t fbod)
{
    const std::pair<const char*, std::uint32_t> lines[] = {
        {"Lmk04820::CLKin0_R = ", r0},
        {"Lmk04820::CLKin1_R = ", r1},
        {"Lmk04820::CLKin2_R = ", r2in},
        {"Lmk04820::N1 = ", n1},
        {"Lmk04820::R2 = ", r2},
        {"Lmk04820::N2 = ", n2},
        {"Lmk04820::N2_Cal = ", n2Cal},
        {"Lmk04820::N2_Pre = ", p},
        {"Lmk04820::Output Divider = ", od},
        {"Lmk04820::Feedback Output Divider = ", fbod}};
    for (const auto& [text, value] : lines)
        m_log.LogUInt64(text, value, 10);
}

void Lmk04820::FrequencyModeUpdate()
{
    TraceScope scope(m_log, "Lmk04820::FrequencyModeUpdate()");
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    if (fin == 0.0 || ClockFrequency() == 0.0)
        return;
    if (!std::isfinite(fin) || fin < 0.0 || !std::isfinite(ClockFrequency()) ||
        ClockFrequency() < 0.0) {
        m_log.Log("Lmk04820 plan skipped: input or output frequency out of range");
        return;
    }
    if (m_hasExternalVcxo)
        TuneExternalVcxo();
    const double f = m_vcxoFrequency;
    m_log.LogDouble("PLL2 Reference = ", f);
    // A copy, because CalculateBackEndPLL overwrites it and the target must survive for the next
    // plan.
    double pdf = m_targetPdf2;
    // Without a VCXO or a phase-detector target no divider can be derived: keep the old plan.
    if (!(f > 0.0) || !(pdf > 0.0)) {
        m_log.Log("Lmk04820 plan skipped: no PLL2 reference or target PDF2");
        return;
    }

    double vco = 0.0;
    std::uint32_t od = 0, r2 = 0, n2 = 0, n2Cal = 0, p = 0;
    CalculateBackEndPLL(f, vco, od, r2, n2, n2Cal, p, pdf);
    m_log.LogDouble("Target PDF2 = ", m_targetPdf2);
    m_log.LogDouble("Actual PDF2 = ", pdf);
    if (r2 == 0) {
        m_log.Log("Lmk04820 plan skipped: PLL2 R of 0");
        return;
    }
    // From here the VCO is what the whole dividers give, not the wished value: p = 2, n2 = 12, R2
    // = 1 and 122.88 MHz make 2949.12 MHz.
    vco = static_cast<std::uint32_t>(p * n2) * f / r2;
    m_log.LogDouble("Mid Vco2Freq = ", vco);
    // Must precede the PLL1 steps, which in mode 2 read the output or SYSREF frequency stored
    // here.
    SetOutputDividers(vco, od);
    m_log.LogDouble("N Input Freq = ", FeedbackFrequency());

    std::uint32_t r0 = 0, r1 = 0, r2in = 0, n1 = 0;
    CalculateFrontEndPLL(r0, r1, r2in, n1);
    AdjustFeedbackFactor(r0, r1, r2in, n1, od);
    double pdf1 = fin / SelectedR(r0, r1, r2in);

    std::uint32_t fbod = 1;
    if (FeedbackMux == 0 || FeedbackMux == 1) {
        const double feedbackActual = ActualFrequency(FeedbackMux == 0 ? 6 : 8);
        fbod = feedbackActual > 0.0 ? Rounded(ActualConverterClockFrequency() / feedbackActual) : 1;
    }

    m_log.LogDouble("Mid Vco1Freq = ", n1 * pdf1);
    m_log.LogDouble("N Input Freq = ", FeedbackFrequency());
    m_log.LogDouble("Vco1 = ", f);
    m_log.LogDouble("Pfd1 (R Leg) = ", pdf1);
    m_log.LogDouble("Pfd1 (N Leg) = ", FeedbackFrequency() / n1);
    LogPlanValues(r0, r1, r2in, n1, r2, n2, n2Cal, p, od, fbod);
    m_log.LogDouble("Vco2Freq (medium) = ", vco);
    m_log.Log("Pll Tuning Event");
    if (PllTuningHandler.IsConnected()) {
        Lmk04820PllTuningEvent event(this, r0, r1, r2in, n1, r2, n2, n2Cal, p, od, fbod);
        PllTuningHandler.Fire(event);
    }
    m_log.Log("Final Values");
    LogPlanValues(r0, r1, r2in, n1, r2, n2, n2Cal, p, od, fbod);

    const std::uint32_t r = SelectedR(r0, r1, r2in);
    // Checked again because a tuning handler may have altered the dividers, and the lines below
    // divide by r and r2.
    if (r == 0 || r2 == 0 || od == 0) {
        m_log.Log("Lmk04820 plan skipped: a divider of 0 from the tuning event");
        return;
    }
    pdf1 = fin / r;
    vco = static_cast<std::uint32_t>(p * n2) * f / r2;
    m_log.LogDouble("Final Vco1Freq = ", n1 * pdf1);
    m_log.LogDouble("Final Vco2Freq = ", vco);
    Vco().SetVcoFrequency(vco);

    SetClkinR(0, r0);
    SetClkinR(1, r1);
    SetClkinR(2, r2in);
    SetPll1N(n1);
    SetPll2R(r2);
    SetPll2N(n2);
    SetPll2NCal(n2Cal);
    SetPll2Prescaler(p);
    // Turns the feedback divider into a frequency request, which the closing SetOutputDividers
    // call converts into that output's divider; it has to come before that call.
    if ((FeedbackMux == 0 || FeedbackMux == 1) && fbod != 0)
        SetOutputFrequency(FeedbackMux == 0 ? 6 : 8, ConverterClockFrequency() / fbod);
    SetPll2ReferenceDoubler(false);
    SetOscinFrequencyRange(f / 1e6);
    SetPll1WindowSize(pdf1);
    SetOutputDividers(vco, od);
}

// Treats the input as the VCO and leaves the PLLs alone. An input of 2400 MHz and a request of 500
// MHz give 4.8, so an even active output divides by 5 and runs at 480 MHz. The clamp also lifts a
// ratio that rounds to 0 to the output's smallest divider.
void Lmk04820::DividerModeUpdate()
{
    m_log.Log("Lmk04820::DividerModeUpdate()");
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double request = ClockFrequency();
    if (fin == 0.0 || request == 0.0)
        return;
    if (!std::isfinite(fin) || fin < 0.0 || !std::isfinite(request) || request < 0.0) {
        m_log.Log("Lmk04820 plan skipped: input or output frequency out of range");
        return;
    }
    SetOutputDividers(fin, std::clamp(RoundedRatio(fin, request), MinDividerOfActiveOutput(),
                                      MaxDividerOfActiveOutput()));
}

} // namespace Corvane
