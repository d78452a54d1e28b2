/*
 * Plans and programs an AD951x clock chip so that its active output runs at a requested rate and
 * the other outputs follow. Frequency mode tunes a VCO from the reference through the R and N
 * counters, while divider mode powers the PLL down and divides the reference directly. Both modes
 * first settle a plan in shared members (counters, VCO frequency, dividers, rate scale), then
 * write registers, strobe the update bit and calibrate. Register writes made through Write share a
 * failure latch: after one is refused, the rest are dropped until Initialize clears it. Driver and
 * divider words are also held in memory, so one field can change without disturbing its
 * neighbours.
 */
#include "clocks/ad951x/Ad951xTimebase.h"

#include "clocks/DividerSearch.h"
#include "device/BitManipulator.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Corvane {

namespace {

using L = Ad9516Layout;

// Kept as a double so that a computed R can be range-checked before it is converted to an integer.
constexpr double MaxR = L::MaxR;

// Changes one field of the word in memory; the chip sees nothing until the caller writes the whole
// word.
void SetField(std::uint32_t& word, BitField field, std::uint32_t value)
{
    PtrBitManipulator(&word).SetField(field.shift, field.width, value);
}

} // namespace

// Outputs share one numbering: LVPECL outputs come first, and LVDS outputs start at lvpeclOutputs.
// Methods that take an output number subtract m_lvpeclCount to index m_lvds. The body builds
// tables and writes no register.
Ad951x_Base_Tb::Ad951x_Base_Tb(IAd951x_Tb_Hdw* hardware, unsigned lvpeclOutputs,
                               unsigned lvdsOutputs)
    : PllTimebaseDevice(2, lvpeclOutputs + lvdsOutputs), m_hardware(hardware),
      m_vcoRange(std::make_unique<RangedVcxoControl>(L::DefaultVcoRange.minimum,
                                                     L::DefaultVcoRange.maximum)),
      m_lvpeclCount(lvpeclOutputs), m_lvdsCount(lvdsOutputs),
      m_outputCount(lvpeclOutputs + lvdsOutputs), m_lvpecl(lvpeclOutputs), m_lvds(lvdsOutputs),
      m_passthrough(lvpeclOutputs + lvdsOutputs, false)
{
    BuildDividerTables();
}

Ad951x_Base_Tb::~Ad951x_Base_Tb() = default;

// The divider lists must stay in ascending order. Planning code walks m_channelDividers backwards
// to try the largest first, and takes front() as the smallest, 1.
void Ad951x_Base_Tb::BuildDividerTables()
{
    m_channelDividers = {1};
    // Gives 1, 2, 4, 6 and so on up to 32; apart from 1, odd ratios are not offered to the
    // planner.
    for (std::uint32_t d = 2; d <= 32; d += 2)
        m_channelDividers.push_back(d);
    m_legalDividers.insert(m_channelDividers.begin(), m_channelDividers.end());
    m_vcoModeDividers.clear();
    m_vcoDividerCodes.clear();
    for (std::uint32_t d = L::MinVcoDivider; d <= L::MaxVcoDivider; ++d) {
        m_vcoModeDividers.push_back(d);
        // The register code is the distance from the smallest VCO divider, so that divider has
        // code 0 and the next one code 1.
        m_vcoDividerCodes[d] = d - L::MinVcoDivider;
    }
    // With a clock input in place of the VCO, the sole candidate is 1, so the input reaches the
    // distribution undivided. SetUseVco swaps this list with the VCO one.
    m_clockInputDividers = {1};
    m_vcoDividerCandidates = m_vcoModeDividers;
}

// Sends the low 8 bits of value. The first refused write sets m_writeFailed and zeroes every
// output's actual frequency, since the chip's state is then unknown; Reapply sees the latch and
// runs the full set-up.
void Ad951x_Base_Tb::Write(std::uint16_t address, std::uint32_t value)
{
    // The writes after one not taken would finish a partial plan.
    if (m_writeFailed)
        return;
    if (m_hardware->TryWriteRegister(address, static_cast<std::uint8_t>(value)))
        return;
    m_writeFailed = true;
    for (unsigned o = 0; o < m_outputCount; ++o)
        SetActualFrequency(o, 0.0);
    m_log.Log("Ad951x register 0x" + Hex(address) + " not written: chip unprogrammed");
}

double Ad951x_Base_Tb::ReferenceFrequency()
{
    return InputFrequency(static_cast<unsigned>(ReferenceSource()));
}

// --- PllTimebaseDevice ---

void Ad951x_Base_Tb::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    // An output beyond the count is ignored, which also keeps the index into m_lvds in range.
    if (output >= m_outputCount)
        return;
    if (output < m_lvpeclCount)
        WriteLvpeclDivider(output, divider);
    else
        WriteLvdsDivider(output - m_lvpeclCount, divider);
}

bool Ad951x_Base_Tb::IsValidDivider(unsigned, std::uint32_t divider)
{
    return IsLegalDivider(divider);
}

// The output number is ignored because all outputs draw on the same divider table.
void Ad951x_Base_Tb::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    NearestLegalDividers(ratio, lower, upper);
}

// The chip has power-down fields, not enable fields, so the sense is inverted here. The field is
// changed in the stored driver word, which keeps the level or current already set there.
void Ad951x_Base_Tb::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output >= m_outputCount)
        return;
    if (output < m_lvpeclCount) {
        auto& driver = m_lvpecl[output].driver;
        SetField(driver, L::LvpeclPowerDown, enabled ? 0 : L::LvpeclPowerDown.Mask());
        Write(static_cast<std::uint16_t>(LvpeclDriver + ChipOutputNumber(output)), driver);
        return;
    }
    const unsigned i = output - m_lvpeclCount;
    auto& driver = m_lvds[i].driver;
    SetField(driver, L::LvdsPowerDown, !enabled);
    Write(static_cast<std::uint16_t>(LvdsDriver + i), driver);
}

// The order matters. The latch is cleared first or every later write would be dropped; part IDs
// are loaded before the ID lookup, and output numbers before LoadDefaults, which addresses LVPECL
// registers through them. ConfigureOutputs follows LoadDefaults so that its settings are not
// overwritten by the defaults.
void Ad951x_Base_Tb::Initialize()
{
    m_log.Log("Reset PLL");
    m_writeFailed = false; // the chip is reset and programmed anew
    ResetChip();
    LoadPartIds();
    LoadOutputNumbers();
    if (m_useVco) {
        std::uint8_t id = 0;
        if (!m_hardware->TryReadRegister(PartId, id)) {
            m_log.Log("PLL ID not read, VCO range kept");
        } else {
            // The largest value stands for "not found". It fails the Variants test below, so an
            // unknown ID leaves the VCO range as it was, and the log shows the huge number.
            std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
            for (std::size_t i = 0; i < m_partIds.size(); ++i)
                if (m_partIds[i] == id) {
                    position = i;
                    break;
                }
            if (position < L::Variants)
                m_vcoRange->SetRange(L::VcoRanges[position].minimum,
                                     L::VcoRanges[position].maximum);
            m_log.LogUInt64("PLL ID: ", position, 10);
        }
    }
    LoadDefaults();
    ConfigureOutputs();
    BeforeUpdate();
    Update();
    AfterUpdate();
    UpdateRegisters();
}

void Ad951x_Base_Tb::LoadDefaults()
{
    Write(ReferenceControl, 0x01);
    Write(StatusPin, 0x00);
    if (m_lvdsCount != 0)
        for (std::uint16_t r = LvdsDriver; r < LvdsDriver + m_lvdsCount; ++r)
            Write(r, 0x01);
    for (unsigned o = 0; o < m_lvpeclCount; ++o)
        SetLvpeclLevel(o, 2);
    for (unsigned o = m_lvpeclCount; o < m_outputCount; ++o)
        SetLvdsCurrent(o, 1);
    // These four are stored, not written. They reach the chip when WriteChargePump next runs, and
    // the PLL stays marked as powered down until FrequencyModeUpdate clears the flag.
    m_pfdPolarity = true;
    m_chargePumpCurrent = 7;
    m_chargePumpMode = 3;
    m_pllPowerDown = 1;
}

void Ad951x_Base_Tb::Reapply()
{
    // A chip left part-programmed gets its whole set-up again, not the plan alone.
    if (m_writeFailed)
        Initialize();
    BeforeReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    // These signals go straight to the hardware object, not through Write, so a latched failure
    // does not hold them back.
    m_hardware->SetControlFlag(m_controlFlag != 0);
    m_hardware->SetReferenceSelect(ReferenceSelect != 1);
    m_hardware->SetClockModeSelect(ClockModeSelect != 1);
}

// Works in two halves: everything up to the tuning event only plans, apart from the serial port
// set-up, and each refusal there puts the saved plan back; counters and dividers are written after
// that. A zero rate or reference leaves plan and chip alone.
void Ad951x_Base_Tb::FrequencyModeUpdate()
{
    TraceScope scope(m_log, "Ad951x_Base_Tb::FrequencyModeUpdate");
    const double rate = Rate();
    const double reference = ReferenceFrequency();
    if (rate == 0.0 || reference == 0.0)
        return;
    // R must fit the counter before anything changes: a phase-detector target above twice the
    // reference (or none) would divide by zero further on.
    const double pfd = PfdFrequency();
    // Rounds to the nearest whole R: a 10 MHz reference with a 3 MHz target gives 3, while a 25
    // MHz target gives 0 and is refused. The negated test below also refuses NaN.
    const double r = pfd > 0.0 ? std::floor(reference / pfd + 0.5) : 0.0;
    if (!(r >= 1.0 && r <= MaxR)) {
        m_log.LogDouble("Ad951x::R out of range, plan kept; phase detector = ", pfd);
        return;
    }

    // Must be taken before ChooseVcoFrequency, which overwrites the VCO frequency, dividers and
    // rate scale.
    const PlanState previous = SavePlan();
    WriteSerialPortConfig();
    ChooseVcoFrequency();
    if (!ComputeRN(reference)) {
        RestorePlan(previous);
        return;
    }
    // B is capped at MaxB inside, so the quotient N / P is worked out again below to notice that
    // the cap was hit.
    ComputePrescaler(m_n, m_vcoFrequency, m_p, m_b, m_a, &m_log);
    LogCounters();
    // A capped B would put the VCO far below its plan, where it never locks.
    if (m_p == 0 || m_n / m_p > MaxB) {
        m_log.LogDouble("Ad951x::N out of range for the B counter, plan kept; VCO = ",
                        m_vcoFrequency);
        RestorePlan(previous);
        return;
    }
    m_log.Log("Pll Tuning Event");
    if (PllTuningHandler.IsConnected()) {
        // A handler may change the counters, so they are logged again afterwards and R is checked
        // for 0 before it is used as a divisor.
        Ad951xPllTuningEvent event(this, m_r, m_p, m_b, m_a);
        PllTuningHandler.Fire(event);
    }
    m_log.Log("Final Values");
    LogCounters();
    if (m_r == 0) {
        m_log.Log("Ad951x::R of 0 from the tuning event, nothing written");
        RestorePlan(previous);
        return;
    }
    // N is rebuilt from the final counters because P, B and A may not reproduce the planned N.
    // With P = 3 and a planned N of 100, B is 33 and A is 0, so N becomes 99; at an 8 MHz
    // phase-detector rate the VCO runs at 792 MHz, not 800 MHz. Output frequencies are then
    // derived from that figure.
    const std::uint32_t n = m_p * m_b + m_a;
    m_vcoFrequency = n * reference / m_r;
    m_log.LogDouble("Ad951x::Final Vco Freq = ", m_vcoFrequency);
    m_vcoRange->SetVcoFrequency(m_vcoFrequency);

    WriteRDivider(m_r);
    WritePrescaler(m_p, m_b);
    WriteBCounter(m_b);
    WriteACounter(m_a);
    // Cleared before WriteChargePump, which packs this flag into the register it writes.
    m_pllPowerDown = 0;
    WriteChargePump();
    SetClockInputPath(true);
    WriteVcoDivider(m_vcoDivider);
    PlanOutputDividers();
    // The new counters and dividers must be in force before calibration, which tunes the VCO
    // against them.
    UpdateRegisters();
    CalibrateVco();
}

// Turns the wished VCO frequency into one the counters can make, and replaces m_vcoFrequency with
// it. A 10 MHz reference with R = 10 and a wish of 1500.4 MHz gives N = 1500 and a VCO of 1500
// MHz. The caller must already have checked that R is at least 1.
bool Ad951x_Base_Tb::ComputeRN(double reference)
{
    m_r = static_cast<std::uint32_t>(std::floor(reference / PfdFrequency() + 0.5));
    const double n = WindowedN(reference, m_r);
    // Checked before the cast, because converting an out-of-range double to an integer is
    // undefined. The negated form catches NaN too.
    if (!(n >= 0.0 && n <= std::numeric_limits<std::uint32_t>::max())) {
        m_log.LogDouble("Ad951x::N out of range, nothing written; VCO = ", m_vcoFrequency);
        return false;
    }
    m_n = static_cast<std::uint32_t>(n);
    m_vcoFrequency = reference * m_n / m_r;
    m_log.LogDouble("Ad9516::Actual Vco Freq = ", m_vcoFrequency);
    return true;
}

// How far the VCO moves when N changes by one. It uses the rounded R, so 10 MHz with a 3 MHz
// target gives 3.33 MHz; 0 means there is no usable R.
double Ad951x_Base_Tb::VcoStep()
{
    const double reference = ReferenceFrequency();
    const double pfd = PfdFrequency();
    const double r = pfd > 0.0 ? std::floor(reference / pfd + 0.5) : 0.0;
    return r >= 1.0 ? reference / r : 0.0;
}

// Total division from m_vcoFrequency to the active output. Passthrough skips the VCO divider as
// well, so it counts as 1 whatever m_vcoDivider holds. The result can be 0 while no VCO divider is
// chosen, which WindowedN tests for.
double Ad951x_Base_Tb::ActiveDivision() const
{
    return m_masterPassthrough ? 1.0 : static_cast<double>(m_vcoDivider) * m_masterDivider;
}

// Returns the N nearest the planned VCO frequency, moved if needed so that the active output stays
// inside the rate window. It stays a double so that callers can range-check it before conversion.
double Ad951x_Base_Tb::WindowedN(double reference, std::uint32_t r) const
{
    double n = std::floor(r * m_vcoFrequency / reference + 0.5);
    const double k = ActiveDivision();
    if (r == 0 || !(k > 0.0))
        return n;
    // The window's lower bound is open: a rate on it, rounded either way, is outside.
    const auto output = [&](double count) { return reference * count / r / k; };
    if (m_rateAbove > 0.0 && output(n) <= m_rateAbove + FrequencyTolerance) {
        // Starts at or just below the bound and steps up until the output clears it. With a bound
        // of 100 MHz, division by 10 and 3 MHz per count, it starts at 333 (99.9 MHz) and stops at
        // 334 (100.2 MHz), given a tolerance under 0.2 MHz.
        n = std::floor(m_rateAbove * k * r / reference);
        while (output(n) <= m_rateAbove + FrequencyTolerance)
            n += 1.0;
    } else if (output(n) > m_rateAtMost) {
        n = std::floor(m_rateAtMost * k * r / reference);
        // The upper bound itself is allowed, so this loop corrects floating-point rounding in the
        // line above; it stops at 0 to keep N from going negative.
        while (n > 0.0 && output(n) > m_rateAtMost)
            n -= 1.0;
    }
    return n;
}

// The lower bound is exclusive and the upper inclusive. A lower bound of 0 or less switches that
// side off. The window is read during planning, so a new one affects the next plan.
void Ad951x_Base_Tb::SetRateWindow(double above, double atMost)
{
    m_rateAbove = above;
    m_rateAtMost = atMost;
}

// Dry run: tells what rate the planner would make, writes no register and puts the plan members
// back before returning. 0 means no rate, no reference, or counters out of range. The P, B, A
// split and the tuning event are not part of the forecast.
double Ad951x_Base_Tb::PlannedRate(double rate)
{
    const double reference = ReferenceFrequency();
    if (rate == 0.0 || reference == 0.0)
        return 0.0;
    const PlanState previous = SavePlan();
    double made = 0.0;
    if (!FrequencyMode()) {
        PlanMasterDivider(rate);
        made = reference / ActiveDivision();
    } else if (const double pfd = PfdFrequency(); pfd > 0.0) {
        const auto r = static_cast<std::uint32_t>(std::floor(reference / pfd + 0.5));
        ChooseVcoPlan(rate);
        const double n = WindowedN(reference, r);
        if (r >= 1 && r <= MaxR && n >= 0.0)
            made = reference * n / r / ActiveDivision();
    }
    RestorePlan(previous);
    return made;
}

// The values are matched to PlanState by position, so their order must follow its fields. A new
// plan member has to be added here and in RestorePlan, or a refused plan would leave it changed.
Ad951x_Base_Tb::PlanState Ad951x_Base_Tb::SavePlan() const
{
    return {m_r,
            m_n,
            m_p,
            m_b,
            m_a,
            m_vcoFrequency,
            m_vcoDivider,
            m_masterDivider,
            m_masterPassthrough,
            m_rateScale};
}

void Ad951x_Base_Tb::RestorePlan(const PlanState& state)
{
    m_r = state.r;
    m_n = state.n;
    m_p = state.p;
    m_b = state.b;
    m_a = state.a;
    m_vcoFrequency = state.vcoFrequency;
    m_vcoDivider = state.vcoDivider;
    m_masterDivider = state.masterDivider;
    m_masterPassthrough = state.masterPassthrough;
    m_rateScale = state.rateScale;
}

void Ad951x_Base_Tb::LogCounters()
{
    m_log.LogInt64("Ad951x::N = ", m_n, 10);
    m_log.LogInt64("Ad951x::R = ", m_r, 10);
    m_log.LogInt64("Ad951x::P = ", m_p, 10);
    m_log.LogInt64("Ad951x::B = ", m_b, 10);
    m_log.LogInt64("Ad951x::A = ", m_a, 10);
}

// Plans for the current rate and logs the result. When the rate cannot be made, rate times
// m_rateScale is the rate chosen in its place.
void Ad951x_Base_Tb::ChooseVcoFrequency()
{
    const double rate = Rate();
    if (!ChooseVcoPlan(rate))
        m_log.LogDouble("Ad951x::rate not made, planned at the nearest = ", rate * m_rateScale);
    m_log.LogDouble("Vco Frequency: ", m_vcoFrequency);
    m_log.LogInt64("Vco Divider: ", m_vcoDivider, 10);
    m_log.LogBool("Master Passthru: ", m_masterPassthrough);
    m_log.LogInt64("Master Divider: ", m_masterDivider, 10);
}

// Returns true when the plan fits the rate itself, with m_rateScale at 1, and false when
// ChooseNearestPlan had to substitute another rate. It touches plan members only, which lets
// PlannedRate use it as a trial.
bool Ad951x_Base_Tb::ChooseVcoPlan(double rate)
{
    m_rateScale = 1.0;
    if (!InRateWindow(rate)) {
        ChooseNearestPlan(rate);
        return false;
    }
    if (m_vcoRange->IsValidFrequency(rate)) {
        m_vcoFrequency = rate;
        // Set to 0 because ChooseVcoDivider reads 0 as "nothing chosen yet" and then falls back to
        // the last candidate. The active output bypasses this divider, but the other outputs still
        // need one.
        m_vcoDivider = 0;
        m_masterPassthrough = true;
        m_masterDivider = 1;
        ChooseVcoDivider();
        return true;
    }
    for (std::uint32_t d : m_vcoDividerCandidates) {
        // Tries the largest channel divider first, so the first VCO frequency in range is the
        // highest for this d. For 100 MHz, d = 2 and a VCO range of 1500 to 2100 MHz, 12 gives
        // 2400 MHz and is passed over, and 10 gives 2000 MHz. If rate times m then exceeds the
        // distribution limit, the search moves on to the next d.
        for (auto m = m_channelDividers.rbegin(); m != m_channelDividers.rend(); ++m) {
            if (!m_vcoRange->IsValidFrequency(rate * *m * d))
                continue;
            if (rate * *m <= MaxDistributionFrequency) {
                m_vcoFrequency = rate * *m * d;
                m_vcoDivider = d;
                m_masterDivider = *m;
                m_masterPassthrough = false;
                return true;
            }
            break;
        }
    }
    ChooseNearestPlan(rate);
    return false;
}

// Clamps the VCO into the allowed span for every divider pair and keeps the pair whose output
// lands closest to rate. Needs a nonzero rate, since it ends by dividing by it; both planning
// entry points return early on 0.
double Ad951x_Base_Tb::ChooseNearestPlan(double rate)
{
    const double low = m_vcoRange->MinFrequency();
    const double high = m_vcoRange->MaxFrequency();
    // The VCO frequencies that put the active output, divided by k, within the rate window: its
    // lower bound is open, so they start a phase-detector step above it.
    const double step = VcoStep();
    const auto from = [&](double k) {
        return m_rateAbove > 0.0 ? std::max(low, m_rateAbove * k + step) : low;
    };
    // The active output straight from the VCO, within the rate window when it reaches it.
    double vco = std::clamp(rate, low, high);
    const bool directFits = from(1.0) <= std::min(high, m_rateAtMost);
    if (directFits)
        vco = std::clamp(rate, from(1.0), std::min(high, m_rateAtMost));
    // When the direct route misses the window, its clamped frequency remains as a last resort, and
    // the first pair that fits replaces it however far off it is.
    bool found = directFits;
    double best = vco;
    // 0 marks the direct route from the VCO, and is turned into m_masterPassthrough at the end.
    std::uint32_t bestD = 0;
    std::uint32_t bestM = 1;
    for (std::uint32_t d : m_vcoDividerCandidates) {
        // Caps the VCO so that its frequency after division by d stays within the distribution
        // limit; a d whose cap lies below the VCO minimum cannot be used.
        const double top = std::min(high, MaxDistributionFrequency * d);
        if (top < low)
            continue;
        for (std::uint32_t m : m_channelDividers) {
            const double k = static_cast<double>(d) * m;
            const double to = std::min(top, m_rateAtMost * k);
            if (from(k) > to)
                continue;
            const double v = std::clamp(rate * k, from(k), to);
            // The strict comparison keeps the earlier choice on a tie: the direct route first,
            // then smaller dividers.
            if (!found || std::fabs(v / k - rate) < std::fabs(best - rate)) {
                found = true;
                vco = v;
                best = v / k;
                bestD = d;
                bestM = m;
            }
        }
    }
    m_vcoFrequency = vco;
    m_masterDivider = bestM;
    m_masterPassthrough = bestD == 0;
    m_vcoDivider = bestD;
    // Other outputs are scaled by the same factor, so their ratios to the active one hold. With a
    // VCO minimum of 1500 MHz and a largest division of 6 x 32 = 192, a rate of 5 MHz becomes
    // 7.8125 MHz and the scale 1.5625.
    m_rateScale = best / rate;
    if (bestD == 0)
        ChooseVcoDivider();
    return best;
}

// Picks the first VCO divider from which the other outputs in use can be reached by a channel
// divider. Needs m_vcoFrequency and m_rateScale to be set already.
void Ad951x_Base_Tb::ChooseVcoDivider()
{
    std::uint32_t lastExamined = 0;
    for (std::uint32_t d : m_vcoDividerCandidates) {
        lastExamined = d;
        const double c = m_vcoFrequency / d;
        if (c > MaxDistributionFrequency)
            continue;
        bool fits = true;
        for (unsigned i = 0; i < m_outputCount && fits; ++i) {
            const double f = OutputFrequency(i) * m_rateScale;
            // Skipped outputs put no demand on the distribution: the active one has its own plan,
            // a zero frequency follows the active one, and one equal to the VCO is passed through.
            if (!OutputUsed(i) || i == ActiveOutput() || f == 0.0 ||
                std::fabs(f - m_vcoFrequency) < FrequencyTolerance)
                continue;
            // 0.03125 is 1/32, the reach of the largest channel divider. A 2000 MHz VCO divided by
            // 2 gives 1000 MHz, which serves outputs from 31.25 to 1000 MHz.
            fits = c * 0.03125 <= f && f <= c;
        }
        if (fits) {
            m_vcoDivider = d;
            return;
        }
    }
    if (m_vcoDivider == 0)
        m_vcoDivider = lastExamined;
}

// Splits N into P * B + A. Up to 900 MHz the prescaler is fixed and A is 0, so a remainder of N /
// P is lost; above that A carries the remainder.
void Ad951x_Base_Tb::ComputePrescaler(std::uint32_t n, double hz, std::uint32_t& p,
                                      std::uint32_t& b, std::uint32_t& a, TraceLog* log)
{
    if (log) {
        log->LogDouble("Ad9511 Advanced P,B,A for VcoRate: ", hz);
        log->LogInt64("   and N: ", n, 10);
    }
    bool fixed = true;
    if (hz <= 3e8)
        p = 1;
    else if (hz <= 6e8)
        p = 2;
    else if (hz <= 9e8)
        p = 3;
    else {
        fixed = false;
        // Together with the bands above, this keeps hz / P at 300 MHz or less for any VCO up to 3
        // GHz: 2.4 GHz over 8 is exactly 300 MHz.
        p = hz <= 1e9 ? 4 : hz <= 2.4e9 ? 8 : hz <= 3e9 ? 16 : 32;
    }
    const std::uint32_t q = n / p;
    if (q > MaxB)
        b = MaxB;
    else if (q == 2) {
        b = 1;
        if (fixed)
            p = 2;
    } else if (q <= 1)
        b = 1;
    else
        b = q;
    if (fixed)
        a = 0;
    else {
        // For N = 2001 at 2 GHz, P is 8, B is 250 and A is 1, which gives back 2001.
        a = n - p * b;
        if (a > L::MaxA)
            a = L::MaxA;
    }
}

// Uses the chip as a plain divider of the reference. m_vcoFrequency then holds the reference
// clock, so PlanOutputDividers serves both modes unchanged.
void Ad951x_Base_Tb::DividerModeUpdate()
{
    TraceScope scope(m_log, "Ad951x_Base_Tb::DividerModeUpdate");
    if (Rate() == 0.0 || ReferenceFrequency() == 0.0)
        return;
    WriteSerialPortConfig();
    SetClockInputPath(false);
    m_pllPowerDown = 1;
    WriteChargePump();
    ChooseMasterDivider();
    PlanOutputDividers();
    UpdateRegisters();
    CalibrateVco();
}

void Ad951x_Base_Tb::ChooseMasterDivider()
{
    const double clock = ReferenceFrequency();
    PlanMasterDivider(Rate());
    // At or below the limit SetClockInputPath bypasses the VCO divider, so its register does not
    // matter. Both places must compare against the same limit.
    if (clock > MaxDistributionFrequency)
        WriteVcoDivider(m_vcoDivider);
    m_log.LogDouble("Reference: ", clock);
    m_log.LogBool("Master Passthru: ", m_masterPassthrough);
    m_log.LogInt64("Master Divider: ", m_masterDivider, 10);
}

void Ad951x_Base_Tb::PlanMasterDivider(double rate)
{
    const double clock = ReferenceFrequency();
    m_rateScale = 1.0;
    // Above the distribution limit the input path routes the clock through the VCO divider
    // (input path 0): plan with the divider that is then written, the smallest that suffices.
    m_vcoDivider = 1;
    if (clock > MaxDistributionFrequency) {
        // Starts from the largest divider, which stands if none brings the clock under the limit.
        // The map is walked in ascending order, so the first hit is the smallest.
        m_vcoDivider = m_vcoDividerCodes.rbegin()->first;
        for (const auto& [divider, code] : m_vcoDividerCodes) {
            if (clock / divider <= MaxDistributionFrequency) {
                m_vcoDivider = divider;
                break;
            }
        }
    }
    m_vcoFrequency = clock;
    const double distribution = clock / m_vcoDivider;
    const bool direct = m_vcoDivider == 1;
    bool found = false;
    for (auto m = m_channelDividers.rbegin(); m != m_channelDividers.rend(); ++m) {
        if (std::fabs(distribution - rate * *m) >= FrequencyTolerance)
            continue;
        if (rate * *m <= MaxDistributionFrequency) {
            m_masterDivider = *m;
            // Passing the clock straight through is possible only if neither the VCO divider nor
            // the channel divider has to divide.
            m_masterPassthrough = direct && *m == 1;
            found = true;
        }
        break;
    }
    if (!found) {
        std::uint32_t lower = 0;
        std::uint32_t upper = 0;
        NearestLegalDividers(static_cast<float>(distribution / rate), lower, upper);
        // The larger divider is preferred, so the output tends to come out below the rate, not
        // above it. With 1000 MHz in the distribution, a rate of 300 MHz and neighbours 2 and 4,
        // it takes 4 and makes 250 MHz, provided 1200 MHz is within the limit.
        if (rate * upper <= MaxDistributionFrequency) {
            m_masterDivider = upper;
        } else if (rate * lower <= MaxDistributionFrequency) {
            m_masterDivider = lower;
        } else {
            // No divider brings the rate within the distribution: the fastest output there
            // is, never the previous plan's divider.
            m_masterDivider = m_channelDividers.front();
        }
        // A neighbour of 0 would pass the limit tests above, and callers divide by this value.
        if (m_masterDivider == 0)
            m_masterDivider = 1;
        m_masterPassthrough = direct && m_masterDivider == 1;
    }
}

// Gives each used output its divider and records the frequency it really makes. The active output,
// and any with no frequency of its own, take the master plan; the rest divide the distribution
// frequency c. Needs the VCO frequency, both dividers and the rate scale to be final.
void Ad951x_Base_Tb::PlanOutputDividers()
{
    const double c = m_vcoDivider != 0 ? m_vcoFrequency / m_vcoDivider : m_vcoFrequency;
    for (unsigned i = 0; i < m_outputCount; ++i) {
        if (!OutputUsed(i)) {
            SetActualFrequency(i, 0.0);
            continue;
        }
        const double f = OutputFrequency(i) * m_rateScale;
        bool passthrough = false;
        std::uint32_t divider = 1;
        if (i == ActiveOutput() || f == 0.0) {
            passthrough = m_masterPassthrough;
            divider = m_masterDivider;
        } else if (std::fabs(m_vcoFrequency - f) < FrequencyTolerance) {
            passthrough = true;
        } else {
            const float x = static_cast<float>(c / f);
            // An output asked to run faster than the distribution cannot be divided down to its
            // rate, so it takes the undivided clock.
            if (x < 1.0f) {
                passthrough = true;
            } else {
                std::uint32_t lower = 0;
                std::uint32_t upper = 0;
                FindDividers(i, x, lower, upper);
                // Compares resulting frequencies, not ratios. For c = 1000 MHz and x = 2.9,
                // divider 2 is 155 MHz off and 4 is 95 MHz off, so 4 wins although 2.9 is nearer
                // to 2. A tie goes to the upper one.
                divider =
                    std::fabs(c / x - c / upper) > std::fabs(c / lower - c / x) ? lower : upper;
            }
        }
        m_log.LogInt("Output: ", static_cast<int>(i), 10);
        m_log.LogBool("Passthrough: ", passthrough);
        m_log.LogInt64("Divider: ", divider, 10);
        SetDivider(i, divider);
        SetPassthrough(i, passthrough);
        // The divider is read back, so the figure reflects what the output holds. Without the
        // m_writeFailed test this would overwrite the zeros Write stored when the chip refused a
        // register.
        if (Divider(i) != 0)
            SetActualFrequency(i, m_writeFailed ? 0.0
                                  : passthrough ? m_vcoFrequency
                                                : c / Divider(i));
        m_log.LogDouble("Out Freq: ", f);
        m_log.LogDouble("FreqActual: ", ActualFrequency(i));
    }
}

// The flag is kept for every output, but just the LVPECL outputs have a direct bit to write; for
// an LVDS output no register changes.
void Ad951x_Base_Tb::SetPassthrough(unsigned output, bool on)
{
    if (output < m_passthrough.size())
        m_passthrough[output] = on;
    if (output >= m_lvpeclCount)
        return;
    auto& control = m_lvpecl[output].dividerControl;
    SetField(control, L::DividerDirectBit, on);
    Write(L::LvpeclDividerOf(ChipOutputNumber(output)) + L::DividerControl, control);
}

bool Ad951x_Base_Tb::Passthrough(unsigned output) const
{
    return output < m_passthrough.size() && m_passthrough[output];
}

void Ad951x_Base_Tb::WriteLvpeclDivider(unsigned output, std::uint32_t divider)
{
    auto& record = m_lvpecl[output];
    const std::uint16_t base = L::LvpeclDividerOf(ChipOutputNumber(output));
    Write(base + L::DividerCycles, DividerCycleCode(divider, record.duty));
    // A ratio of 1 is made by bypassing the divider: the high and low fields each count one cycle
    // more than their value, so the cycle register cannot go below 2.
    Write(base + L::DividerBypass, L::DividerBypassBit.Put(divider == 1));
    SetField(record.dividerControl, L::DividerDutyBit, record.duty != 0.0f);
    Write(base + L::DividerControl, record.dividerControl);
}

void Ad951x_Base_Tb::WriteLvdsDivider(unsigned index, std::uint32_t divider)
{
    auto& record = m_lvds[index];
    const std::uint16_t base = L::LvdsDividerOf(index);
    // This cycle word carries the whole ratio; the second one is written as 0 each time.
    record.cycle = DividerCycleCode(divider, record.duty);
    Write(base + L::DividerCycles, record.cycle);
    record.cycle2 = 0;
    Write(base + L::LvdsDividerCycles2, record.cycle2);
    SetField(record.bypass, L::LvdsDividerBypassBit, divider == 1);
    SetField(record.bypass, L::LvdsDividerBypassSpare, true);
    Write(base + L::LvdsDividerBypass, record.bypass);
    SetField(record.dutyControl, L::DividerDutyBit, record.duty != 0.0f);
    Write(base + L::LvdsDividerDuty, record.dutyControl);
}

// --- chip operations ---

void Ad951x_Base_Tb::ResetChip()
{
    m_hardware->ResetPulse();
}

// LVPECL driver registers are addressed by the chip's own output number, LVDS ones by index, so a
// variant with other outputs fitted needs its m_outputNumbers loaded first.
void Ad951x_Base_Tb::SetLvpeclLevel(unsigned output, unsigned level)
{
    if (output >= m_lvpeclCount)
        return;
    auto& driver = m_lvpecl[output].driver;
    SetField(driver, L::LvpeclLevel, level);
    Write(static_cast<std::uint16_t>(LvpeclDriver + ChipOutputNumber(output)), driver);
}

// Takes the common output number, not an LVDS index; an LVPECL or out-of-range number is ignored.
void Ad951x_Base_Tb::SetLvdsCurrent(unsigned output, unsigned value)
{
    if (output < m_lvpeclCount || output >= m_outputCount)
        return;
    const unsigned i = output - m_lvpeclCount;
    auto& driver = m_lvds[i].driver;
    SetField(driver, L::LvdsCurrent, value);
    Write(static_cast<std::uint16_t>(LvdsDriver + i), driver);
}

void Ad951x_Base_Tb::SetLvdsCmosSelect(unsigned output, bool cmos)
{
    if (output < m_lvpeclCount || output >= m_outputCount)
        return;
    const unsigned i = output - m_lvpeclCount;
    auto& driver = m_lvds[i].driver;
    SetField(driver, L::LvdsCmosSelect, cmos);
    Write(static_cast<std::uint16_t>(LvdsDriver + i), driver);
}

// A divider without a code writes nothing, and the register keeps its former value.
void Ad951x_Base_Tb::WriteVcoDivider(std::uint32_t divider)
{
    const auto code = m_vcoDividerCodes.find(divider);
    if (code != m_vcoDividerCodes.end())
        Write(VcoDivider, code->second);
}

bool Ad951x_Base_Tb::IsLocked()
{
    return m_hardware->IsLocked();
}

// Source 1 maps to input 0, and every other value to input 1.
void Ad951x_Base_Tb::SelectReferenceSource(std::int32_t source)
{
    Write(ReferenceControl, 0x01);
    SetReferenceSource(source == 1 ? 0 : 1);
}

// The PLL takes the internal VCO, or a clock input with the VCO divider bypassed. In divider mode
// the clock goes through the VCO divider only above the distribution limit, as PlanMasterDivider
// assumes.
void Ad951x_Base_Tb::SetClockInputPath(bool pllMode)
{
    if (pllMode)
        Write(InputPath, m_useVco ? L::InputFromVco.Mask() : L::InputBypassVcoDivider.Mask());
    else
        Write(InputPath, ReferenceFrequency() <= MaxDistributionFrequency
                             ? L::InputBypassVcoDivider.Mask()
                             : 0u);
}

// Goes round Write: a latched failure neither blocks it nor is set by it, and the stored driver
// and divider words are not updated, so a later field change can overwrite what was written here.
void Ad951x_Base_Tb::WriteChipRegister(std::uint16_t address, std::uint8_t value)
{
    m_hardware->WriteRegister(address, value);
}

std::uint8_t Ad951x_Base_Tb::ReadChipRegister(std::uint16_t address)
{
    return m_hardware->ReadRegister(address);
}

// Takes ownership: the previous control is deleted, and the caller must not delete the new one.
// Null keeps the current control. Limits set on the old control are not carried over.
void Ad951x_Base_Tb::SetVcxoControl(IVcxoControl* control)
{
    if (control)
        m_vcoRange.reset(control);
}

void Ad951x_Base_Tb::SetVcoMaximum(double hz)
{
    m_vcoRange->SetRange(m_vcoRange->MinFrequency(), hz);
}

double Ad951x_Base_Tb::VcoMaximum()
{
    return m_vcoRange->MaxFrequency();
}

// Sets the VCO minimum to 32 times the output frequency, 32 being the largest channel divider: 50
// MHz gives 1600 MHz. The VCO divider is not counted.
void Ad951x_Base_Tb::SetMinimumOutputFrequency(double hz)
{
    m_vcoRange->SetRange(32 * hz, m_vcoRange->MaxFrequency());
}

double Ad951x_Base_Tb::MinimumOutputFrequency()
{
    return m_vcoRange->MinFrequency() * 0.03125;
}

// Stored only; it reaches the chip when that output's divider is next written. 0 asks for the even
// split.
void Ad951x_Base_Tb::SetDutyCycle(unsigned output, float duty)
{
    if (output >= m_outputCount)
        return;
    if (output < m_lvpeclCount)
        m_lvpecl[output].duty = duty;
    else
        m_lvds[output - m_lvpeclCount].duty = duty;
}

// Changes the planner's choices at once, but the chip's input path follows at the next
// frequency-mode update.
void Ad951x_Base_Tb::SetUseVco(bool on)
{
    m_useVco = on;
    m_vcoDividerCandidates = on ? m_vcoModeDividers : m_clockInputDividers;
}

bool Ad951x_Base_Tb::IsLegalDivider(std::uint32_t divider) const
{
    return m_legalDividers.count(divider) != 0;
}

bool Ad951x_Base_Tb::IsLegalVcoDivider(std::uint32_t divider) const
{
    return m_vcoDividerCodes.count(divider) != 0;
}

std::uint32_t Ad951x_Base_Tb::NextDividerAbove(float x) const
{
    // The namespace must be spelled out, since the member of the same name hides the free
    // function.
    return Corvane::NextDividerAbove(m_channelDividers, x);
}

std::uint32_t Ad951x_Base_Tb::NextDividerBelow(float x) const
{
    return Corvane::NextDividerBelow(m_channelDividers, x);
}

void Ad951x_Base_Tb::NearestLegalDividers(float x, std::uint32_t& lower, std::uint32_t& upper) const
{
    Corvane::NearestLegalDividers(m_channelDividers, m_legalDividers, FrequencyTolerance, x, lower,
                                  upper);
}

// Gives 0 for an output with no entry in the table, as when the numbers have not been loaded.
std::uint32_t Ad951x_Base_Tb::ChipOutputNumber(unsigned output) const
{
    return output < m_outputNumbers.size() ? m_outputNumbers[output] : 0;
}

// Codes a divider as high and low cycle counts, each stored less one in the range 0 to 15. Divider
// 8 at duty 0.25 is high for 2 and low for 6, stored as 1 and 5. A duty that does not fit falls
// through to the even split.
std::uint32_t Ad951x_Base_Tb::DividerCycleCode(std::uint32_t divider, float duty)
{
    if (duty != 0.0f) {
        const float high = std::trunc(static_cast<float>(divider) * duty);
        const float h = high - 1.0f;
        const float l = static_cast<float>(divider) - high - 1.0f;
        if (h >= 0.0f && h <= 15.0f && l >= 0.0f && l <= 15.0f)
            return L::CyclesHigh.Put(static_cast<std::uint32_t>(h)) |
                   L::CyclesLow.Put(static_cast<std::uint32_t>(l));
    }
    // An odd divider spends its extra cycle high: 5 gives 2 and 1, meaning 3 cycles high and 2
    // low. For 32 both fields reach 15.
    const std::uint32_t half = divider / 2 - 1;
    return L::CyclesHigh.Put(half + (divider & 1u)) | L::CyclesLow.Put(half);
}

std::uint32_t Ad951x_Base_Tb::PrescalerCode(std::uint32_t p)
{
    return L::PrescalerCodeOf(p);
}

void Ad951x_Base_Tb::WriteSerialPortConfig()
{
    Write(SerialPortConfig, L::SerialPortDefault);
}

// The chip buffers register writes and applies them together when this bit is set, so a group of
// changes takes effect at once.
void Ad951x_Base_Tb::UpdateRegisters()
{
    Write(UpdateAll, L::UpdateAllBit.Mask());
}

// Calibration starts when the bit goes from 0 to 1, so the 0 has to be applied by its own update
// first; with a single update the chip might see no change. The sleep gives it time to run.
void Ad951x_Base_Tb::CalibrateVco()
{
    Write(VcoCalibration, 0x00);
    UpdateRegisters();
    Write(VcoCalibration, L::CalibrateVco.Mask());
    UpdateRegisters();
    TimeSource().SleepMs(1);
}

// Splits R over two byte registers: 300 is written as 0x2C and then 0x01.
void Ad951x_Base_Tb::WriteRDivider(std::uint32_t r)
{
    Write(RLow, r & 0xFFu);
    Write(RHigh, (r >> 8) & 0xFFu);
}

// With B at 1 the B counter is bypassed, so this register depends on B and must be rewritten when
// B changes.
void Ad951x_Base_Tb::WritePrescaler(std::uint32_t p, std::uint32_t b)
{
    Write(Prescaler, L::PrescalerCodeField.Put(PrescalerCode(p)) | L::BCounterBypass.Put(b == 1));
}

void Ad951x_Base_Tb::WriteACounter(std::uint32_t a)
{
    Write(ACounter, a & 0xFFu);
}

void Ad951x_Base_Tb::WriteBCounter(std::uint32_t b)
{
    Write(BLow, b & 0xFFu);
    Write(BHigh, (b >> 8) & 0xFFu);
}

// Builds the whole register from the members, so a change to one of them takes effect only after
// this is called again. Positive polarity is the cleared state of the bit.
void Ad951x_Base_Tb::WriteChargePump()
{
    Write(ChargePump, L::PllPowerDown.Put(m_pllPowerDown) |
                          L::ChargePumpMode.Put(m_chargePumpMode) |
                          L::ChargePumpCurrent.Put(m_chargePumpCurrent) |
                          L::PfdPolarityNegative.Put(!m_pfdPolarity));
}

} // namespace Corvane
