/*
 * Plans and programs an AD9510 clock chip through a serial engine behind registers. The planner
 * searches divider and counter combinations for the one closest to a target; the timebase writes
 * the result, then gives each used output its own divider. Initialize and Reapply run the full
 * order: soft reset, plan, chip settings, then a sync that puts the written registers into force.
 * Driver and charge-pump settings live in m_pll, so they can be written again after a reset. The
 * first failed write latches m_writeFailed, which blocks later writes and holds the achieved
 * frequencies at 0 until one of those two starts over.
 */
#include "clocks/ad9510/Ad9510.h"

#include "clocks/DividerSearch.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace Corvane {

namespace {

using L = Ad9510Layout;

// The word with `field` set to `value`.
constexpr std::uint32_t With(std::uint32_t word, BitField field, std::uint32_t value)
{
    // The field is cleared first, so that bits of the old value do not remain set under the new
    // one.
    return (word & ~field.Mask()) | field.Put(value);
}

// A value wider than its field is clamped to the field's range.
std::uint32_t ClampField(std::uint32_t value, std::uint32_t maximum, const char* what,
                         TraceLog& log)
{
    if (value <= maximum)
        return value;
    log.Log(std::string("Ad9510_Tb::") + what + " " + std::to_string(value) + " clamped to " +
            std::to_string(maximum));
    return maximum;
}

} // namespace

// --- planner ---

Ad9510PllPlanner::Ad9510PllPlanner(IVcxoControl* vcxo) : Vcxo(vcxo)
{
    BuildDividerList(OutputDividers);
    if (PostDividersOn)
        BuildPostDividerList();
}

// Gives 1, 2, 4 and so on to 32, or every number from 1 to 32 with odd dividers allowed. The
// ascending order matters: the planner takes back() as the largest divider, and its ties go to the
// later entry.
void Ad9510PllPlanner::BuildDividerList(std::vector<std::int32_t>& list) const
{
    list.assign(1, 1);
    for (std::int32_t d = 2; d <= 32; ++d)
        if (AllowOddDividers || d % 2 == 0)
            list.push_back(d);
}

// Style 1 offers 1 to 1024, style 2 four fixed powers of two without 1, and any other style the
// same choice as the output dividers.
void Ad9510PllPlanner::BuildPostDividerList()
{
    PostDividers.clear();
    if (PostDividerStyle == 1) {
        for (std::int32_t d = 1; d <= 1024; ++d)
            PostDividers.push_back(d);
    } else if (PostDividerStyle == 2) {
        PostDividers = {32, 64, 128, 256};
    } else {
        BuildDividerList(PostDividers);
    }
}

// Switched off, the list holds a single 1 and is not empty: the search loops must still run once,
// and Calculate reads back().
void Ad9510PllPlanner::SetPostDividerEnabled(bool on)
{
    PostDividersOn = on;
    if (on)
        BuildPostDividerList();
    else
        PostDividers = {1};
}

void Ad9510PllPlanner::SetAllowOddDividers(bool on)
{
    AllowOddDividers = on;
    BuildPostDividerList();
    if (PostDividersOn)
        BuildPostDividerList();
    else
        PostDividers = {1};
}

// Puts the target, clamped to the reachable range, into t. With AllowDecimation a slow target is
// first multiplied up: a minimum of 3.125 MHz and a target of 1 MHz give a decimation of 3 and a
// Target of 3 MHz, which the clamp lifts to 3.125 MHz. The result tells whether the target was in
// range as asked, before decimation. Target itself is overwritten, so it has to be set again for
// each plan.
bool Ad9510PllPlanner::PrepareTarget(double& t)
{
    const bool inRange = MinimumOutput <= Target && Target <= MaximumOutput;
    if (!inRange && AllowDecimation && Target > 0.0 && Target < MinimumOutput) {
        // Nearest integer, a fraction of exactly one half going down; a target so slow that
        // no decimation counter holds the factor stays out of range.
        const double decimation = std::ceil(MinimumOutput / Target - 0.5);
        // Checked before the cast, because converting a double beyond the int32 range is
        // undefined.
        if (decimation <= std::numeric_limits<std::int32_t>::max()) {
            Decimation = static_cast<std::int32_t>(decimation);
            Target *= Decimation;
        }
    }
    // std::clamp needs its lower bound not to exceed the upper one, hence the inner max.
    t = std::clamp(Target, MinimumOutput, std::max(MinimumOutput, MaximumOutput));
    return inRange;
}

// Divides down in stages: a clock of 122.88 MHz with output divider 4, post divider 2 and no fixed
// divide or decimation gives 30.72 MHz and then 15.36 MHz.
void Ad9510PllPlanner::FinishRates(double clock)
{
    const double path = static_cast<double>(FixedDivide) * OutputDivider;
    OutputDividerRate = clock / path;
    PostDividerRate = clock / (path * PostDivider);
    DecimatedRate = clock / (path * PostDivider * Decimation);
}

// Tries each post divider, output divider and R in the phase-detector window, and keeps the
// counters whose output lies closest to the target. The plan is left in the members; true means
// that the target was in range and a combination was taken.
bool Ad9510PllPlanner::Calculate()
{
    R = OutputDivider = PostDivider = Decimation = 1;
    const double vmin = Vcxo->MinFrequency();
    const double vmax = Vcxo->MaxFrequency();
    // The slowest output comes from the lowest oscillator frequency through the largest dividers,
    // the fastest from the highest one through the fixed divide alone.
    MinimumOutput =
        vmin / (static_cast<double>(FixedDivide) * PostDividers.back() * OutputDividers.back());
    MaximumOutput = vmax / FixedDivide;
    double t = 0.0;
    const bool inRange = PrepareTarget(t);

    // PfdTolerance is a percentage. With a target of 1 MHz, a tolerance of 10 and a 10 MHz
    // reference the window is 0.9 to 1.1 MHz, so R runs from 9 to 11.
    const double tolerance = PfdTolerance / 100.0 * std::fabs(PfdTarget);
    bool taken = false;
    // A reference or phase-detector window that allows no R makes no plan.
    if (Reference > 0.0 && std::isfinite(Reference) && PfdTarget - tolerance > 0.0) {
        // R has 14 bits: no plan divides by more.
        const auto rBound = [&](double pfd) {
            // Limited to MaxR while still a double, which keeps the cast in range for a very small
            // phase-detector rate.
            return static_cast<std::int64_t>(std::min(std::trunc(Reference / pfd), MaxR));
        };
        const std::int64_t rMin = rBound(PfdTarget + tolerance);
        const std::int64_t rMax = rBound(PfdTarget - tolerance);
        double best = std::numeric_limits<double>::max();
        for (std::int32_t p : PostDividers) {
            for (std::int32_t d : OutputDividers) {
                // rMin is 0 when the reference is slower than the upper edge of the window;
                // starting at 1 avoids dividing by 0. If rMax is 0 too, the loop does not run.
                for (std::int64_t r = std::max<std::int64_t>(rMin, 1); r <= rMax; ++r) {
                    const double div = static_cast<double>(FixedDivide) * d * p;
                    // The oscillator frequency that would hit the target exactly, held to what the
                    // oscillator can reach.
                    double vco = t * div;
                    if (vco < vmin)
                        vco = vmin;
                    else if (vco > vmax)
                        vco = vmax;
                    const double pfd = Reference / static_cast<double>(r);
                    const double nTrial = std::trunc(vco / pfd);
                    // Written as a negation so that NaN is skipped along with values too large for
                    // the cast below.
                    if (!(nTrial <= std::numeric_limits<std::int32_t>::max()))
                        continue;
                    const auto n = static_cast<std::int32_t>(nTrial);
                    std::int32_t cp = 0, cbits = 0, cb = 0, ca = 0;
                    ComputePrescaler(n, cp, cbits, cb, ca, vco);
                    // Recomputed from the counters, because truncation and the prescaler split may
                    // not reproduce the wanted frequency. The error is judged on what the chip
                    // would really make.
                    const double fv = pfd * (cp * cb + ca);
                    const double out = fv / div;
                    const double error = std::fabs(t - out);
                    // Multiplying by p takes the post divider out again, so the limit applies to
                    // the rate before it.
                    if (LimitMasterPll && out * p > MasterPll_MaxOutput)
                        continue;
                    // An equal error does not skip the candidate, so among equals the last one
                    // tried wins: the larger R, then the larger output divider, then the larger
                    // post divider.
                    if (error > best)
                        continue;
                    if (!Vcxo->IsValidFrequency(fv))
                        continue;
                    R = static_cast<std::int32_t>(r);
                    PostDivider = p;
                    P = cp;
                    PBits = cbits;
                    B = cb;
                    A = ca;
                    OutputDivider = d;
                    best = error;
                    taken = true;
                }
            }
        }
    }
    ActualPfdRate = Reference / R;
    VcoFrequency = std::clamp(static_cast<double>(B * P + A) * Reference / R, vmin, vmax);
    FinishRates(VcoFrequency);
    return inRange && taken;
}

// Plans without the PLL: the reference itself is divided, so R stays 1 and the phase-detector and
// VCO rates are reported as 0. For 30 MHz from 100 MHz with even dividers and no post divider, 4
// wins with 25 MHz over 2 with 50 MHz.
bool Ad9510PllPlanner::CalculateDividerMode()
{
    R = OutputDivider = PostDivider = Decimation = 1;
    MinimumOutput = Reference / (static_cast<double>(FixedDivide) * PostDividers.back() *
                                 OutputDividers.back());
    MaximumOutput = Reference / FixedDivide;
    double t = 0.0;
    const bool inRange = PrepareTarget(t);
    double best = std::numeric_limits<double>::max();
    bool taken = false;
    for (std::int32_t p : PostDividers) {
        for (std::int32_t d : OutputDividers) {
            const double out = Reference / (static_cast<double>(FixedDivide) * d * p);
            if (LimitMasterPll && out > MasterPll_MaxOutput)
                continue;
            // As in Calculate, a later candidate with the same error replaces the earlier one.
            if (std::fabs(t - out) <= best) {
                OutputDivider = d;
                PostDivider = p;
                best = std::fabs(t - out);
                taken = true;
            }
        }
    }
    ActualPfdRate = 0.0;
    VcoFrequency = 0.0;
    FinishRates(Reference);
    return inRange && taken;
}

// Splits the feedback divide n into prescaler P and counters B and A, so that n is P * B + A where
// the counters allow it. For n = 1001 with a dual-modulus P of 8 this gives B = 125 and A = 1.
void Ad9510PllPlanner::ComputePrescaler(std::int32_t n, std::int32_t& p, std::int32_t& pBits,
                                        std::int32_t& b, std::int32_t& a, double hz)
{
    bool dual = false;
    // P grows with the oscillator frequency, which keeps the prescaler output at or below 300 MHz
    // for inputs up to 2.4 GHz.
    if (hz <= 3e8)
        p = 1;
    else if (hz <= 6e8)
        p = 2;
    else if (hz <= 9e8)
        p = 3;
    else if (hz <= 1e9)
        p = 4;
    else
        p = 8;
    pBits = static_cast<std::int32_t>(L::CodeOfPrescaler(static_cast<std::uint32_t>(p)));
    // The A counter is used with a dual-modulus prescaler only; otherwise A is 0 and a remainder
    // of n / P is lost.
    dual = L::DualModulus(static_cast<std::uint32_t>(p));
    const std::int32_t q = n / p;
    if (q > std::int32_t(L::MaxB)) {
        b = std::int32_t(L::MaxB);
    } else if (q == 2) {
        // B is never left at 2. With a single-modulus P of 1, n = 2 becomes P = 2 and B = 1, the
        // same total divide.
        b = 1;
        if (!dual) {
            p = 2, a = 0;
            pBits = static_cast<std::int32_t>(L::CodeOfPrescaler(2));
            return;
        }
    } else if (q <= 1) {
        // B must be at least 1, even when n is smaller than P.
        b = 1;
    } else {
        b = q;
    }
    // The lower clamp matters when n is below P: n - P * B is then negative.
    a = dual ? std::clamp(n - p * b, 0, std::int32_t(L::MaxA)) : 0;
}

// --- timebase ---

Ad9510_Tb::Ad9510_Tb(IAddressingSpace& space, const RegisterIndexes& indexes,
                     std::int32_t chipNumber)
    : SerialPllTimebaseDevice(2, L::Outputs),
      m_vcxo(std::make_unique<RangedVcxoControl>(1e8, 1.4e8)), m_planner(m_vcxo.get()),
      m_chipNumber(chipNumber), m_pllControl(space, static_cast<std::uint32_t>(indexes.pll)),
      m_pllStatus(space, static_cast<std::uint32_t>(indexes.pll)),
      m_spiControl(space, static_cast<std::uint32_t>(indexes.serial)),
      m_spiStatus(space, static_cast<std::uint32_t>(indexes.serial))
{
    // The channel dividers are 1 and the even numbers to 32. The vector keeps them in order for
    // neighbour searches, the set answers whether a divider is legal; both must hold the same
    // numbers.
    m_channelDividers.push_back(1);
    for (std::uint32_t d = 2; d <= 32; d += 2)
        m_channelDividers.push_back(d);
    m_legalDividers.insert(m_channelDividers.begin(), m_channelDividers.end());
    // Input frequencies are still 0 at this point. Both update methods set the reference anew
    // before they plan.
    m_planner.Reference = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    m_planner.FixedDivide = 1;
    m_planner.AllowDecimation = false;
    m_outputMaxima.fill(1.65e9f);
    SetInputEnabled(0, true);
    MapInput(0, 0);
    SetInputEnabled(1, true);
    MapInput(1, 1);
}

Ad9510_Tb::~Ad9510_Tb() = default;

// Tests before it sleeps, so a ready engine costs no wait. ReadyPolls pauses of 1 ms allow
// ReadyPolls + 1 tests, the last one after the final pause.
bool Ad9510_Tb::WaitForStatus(int bit)
{
    for (int pauses = 0;; ++pauses) {
        if (m_pllStatus.TestBit(bit))
            return true;
        if (pauses == ReadyPolls)
            return false;
        TimeSource().SleepMs(1);
    }
}

// Builds the whole command word in the shadow before the one Flush, so address, data and direction
// go out together. A read leaves the old write data in the word.
void Ad9510_Tb::LoadCommand(std::uint16_t address, bool read, std::uint8_t value)
{
    std::uint32_t word = m_spiControl.Shadow();
    word = With(word, L::SpiAddress, address);
    if (!read)
        word = With(word, L::SpiWriteData, value);
    word = With(word, Bit(L::ReadBit), read);
    // One select bit tells chip 0 from any other chip number.
    word = With(word, Bit(L::ChipSelectBit), m_chipNumber != 0);
    m_spiControl.SetShadow(word);
    m_spiControl.Flush();
}

// The result can be dropped because a failure is remembered in m_writeFailed; callers may run
// their sequence to its end without checking each step.
void Ad9510_Tb::WriteRegister(std::uint16_t address, std::uint8_t value)
{
    (void)TryWriteRegister(address, value);
}

// Waits for the engine before the command and again after it. A timeout at either point marks the
// chip unprogrammed and returns false, and so does every call after that until the latch is
// cleared.
bool Ad9510_Tb::TryWriteRegister(std::uint16_t address, std::uint8_t value)
{
    // A write not taken ended the sequence: the writes after it would finish a partial plan.
    if (m_writeFailed)
        return false;
    if (!WaitForStatus(PllStatusRegister::ReadyBit)) {
        m_log.Log("PLL SPI WR ready timeout error! register 0x" + Hex(address) +
                  " not written, chip unprogrammed");
        Unprogrammed();
        return false;
    }
    LoadCommand(address, false, value);
    m_log.Log("Ad9510_Tb::Port[0x" + Hex(address) + "]=0x" + Hex(value));
    // The engine reports nothing of a write: one still busy after the wait did not reach the chip.
    if (!WaitForStatus(PllStatusRegister::ReadyBit)) {
        m_log.Log("PLL SPI WR timeout error! register 0x" + Hex(address) +
                  " not written, chip unprogrammed");
        Unprogrammed();
        return false;
    }
    return true;
}

// Dividers and driver shadows are kept, so that Reapply has something to program from.
void Ad9510_Tb::Unprogrammed()
{
    // The chip holds part of a plan: no output is known to run until the next Initialize or
    // Reapply programs it whole.
    m_writeFailed = true;
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetActualFrequency(o, 0.0);
}

// Returns 0 on a timeout, which a caller cannot tell from a register holding 0. Unlike a failed
// write, a failed read does not set m_writeFailed.
std::uint8_t Ad9510_Tb::ReadRegister(std::uint16_t address)
{
    const bool ready = WaitForStatus(PllStatusRegister::ReadyBit);
    if (!ready)
        m_log.Log("PLL SPI RD ready timeout error!");
    LoadCommand(address, true, 0);
    if (!WaitForStatus(PllStatusRegister::ValidBit)) {
        m_log.Log("PLL SPI RD data valid timeout error!");
        return 0;
    }
    // A request the busy engine took late is followed by another register's data.
    if (!ready)
        return 0;
    return static_cast<std::uint8_t>(L::SpiReadData.Get(m_spiStatus.Read()));
}

// An illegal divider or unknown output is ignored without a log line. The range check is needed
// because DividerRegister would send an unknown output to the registers of output 0.
void Ad9510_Tb::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    if (!IsLegalDivider(divider) || output >= L::Outputs)
        return;
    WriteRegister(DividerRegister(output, L::DividerCycles),
                  static_cast<std::uint8_t>(DividerCycleCode(divider)));
    WriteRegister(DividerRegister(output, L::DividerBypass),
                  static_cast<std::uint8_t>(DividerBypassCode(divider)));
}

// The output number is ignored, since all outputs share one set of dividers.
bool Ad9510_Tb::IsValidDivider(unsigned, std::uint32_t divider)
{
    return IsLegalDivider(divider);
}

void Ad9510_Tb::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    NearestLegalDividers(ratio, lower, upper);
}

// Changes just the power-down field in the driver's shadow, so a disabled output keeps its level
// or current for when it is enabled again. LVPECL uses a multi-bit power-down code, LVDS a single
// bit that is set when off.
void Ad9510_Tb::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output >= L::Outputs)
        return;
    if (output < L::LvpeclOutputs) {
        auto& shadow = m_pll.lvpecl[output];
        shadow = With(shadow, L::LvpeclPowerDown, enabled ? 0u : L::LvpeclOff);
        WriteRegister(static_cast<std::uint16_t>(LvpeclDriver + output),
                      static_cast<std::uint8_t>(shadow));
        return;
    }
    // The LVDS shadows count from 0, so the number of LVPECL outputs is taken off the device-wide
    // output number.
    auto& shadow = m_pll.lvds[output - L::LvpeclOutputs];
    shadow = With(shadow, L::LvdsPowerDown, !enabled);
    WriteRegister(static_cast<std::uint16_t>(LvdsDriver + output - L::LvpeclOutputs),
                  static_cast<std::uint8_t>(shadow));
}

void Ad9510_Tb::WriteChipSettings()
{
    WriteChargePumpMode();
    WriteChargePumpCurrent();
    WriteAntibacklash();
}

// Unlike Reapply, this resets the chip even when there is no rate or reference to plan. The driver
// defaults follow the reset, which would otherwise undo them, and the sync comes last so that it
// covers all the writes before it.
void Ad9510_Tb::Initialize()
{
    m_pll.pfdRate = PfdFrequency();
    m_writeFailed = false; // the chip is reset and programmed anew
    SoftReset();
    LoadOutputDefaults();
    ConfigureOutputs();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteChipSettings();
    SyncOutputs();
}

void Ad9510_Tb::Reapply()
{
    // The soft reset clears the counters: with nothing to plan the chip keeps what it runs. A
    // reference at 0 Hz (its source unprogrammed, which said so) leaves no output known.
    const double f = OutputFrequency(ActiveOutput());
    const double fref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    if (Unfed(fref))
        return;
    // Negated comparisons, so that NaN is refused too. This has to stand before the soft reset,
    // after which the running setup is gone.
    if (!(f > 0.0) || !(fref > 0.0) || !std::isfinite(f) || !std::isfinite(fref)) {
        m_log.Log("Ad9510_Tb::no rate or reference to plan, chip left as it is");
        return;
    }
    // A chip a failed write left unprogrammed is reset and programmed whole here.
    m_writeFailed = false;
    SoftReset();
    // The reset also cleared the clock input choice, so it is written again before the plan.
    WriteRegister(ClockSelect, static_cast<std::uint8_t>(L::ClockInputSelect.Put(ClockMode != 1)));
    BeforeReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteChipSettings();
    // The drivers are restored from their shadows, so levels, currents and power-down states
    // survive the reset.
    for (unsigned o = 0; o < L::LvpeclOutputs; ++o)
        WriteRegister(static_cast<std::uint16_t>(LvpeclDriver + o),
                      static_cast<std::uint8_t>(m_pll.lvpecl[o]));
    for (unsigned o = 0; o < L::LvdsOutputs; ++o)
        WriteRegister(static_cast<std::uint16_t>(LvdsDriver + o),
                      static_cast<std::uint8_t>(m_pll.lvds[o]));
    SyncOutputs();
}

// Plans the PLL for the active output, lets the tuning event adjust the counters, then writes them
// and divides the VCO frequency down for each used output.
void Ad9510_Tb::FrequencyModeUpdate()
{
    TraceScope scope(m_log, "Ad9510_Tb::FrequencyModeUpdate()");
    // Unprogrammed: the plan would reach neither the chip nor, on its behalf, anything else.
    if (m_writeFailed)
        return;
    const double f = OutputFrequency(ActiveOutput());
    const double fref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    // A zero rate or reference means there is nothing to plan and is passed over silently; other
    // unusable values are logged below.
    if (f == 0.0 || fref == 0.0)
        return;
    if (!(f > 0.0) || !(fref > 0.0) || !std::isfinite(f) || !std::isfinite(fref)) {
        m_log.Log("Ad9510_Tb::rate or reference out of range, no plan");
        return;
    }
    m_planner.Reference = fref;
    m_planner.Target = f;
    m_planner.Calculate();
    m_log.LogInt64("Ad9510_Tb::R = ", m_planner.R, 10);
    m_log.LogInt64("Ad9510_Tb::P = ", m_planner.P, 10);
    m_log.LogInt64("Ad9510_Tb::P_bits = ", m_planner.PBits, 10);
    m_log.LogInt64("Ad9510_Tb::B = ", m_planner.B, 10);
    m_log.LogInt64("Ad9510_Tb::A = ", m_planner.A, 10);
    m_log.LogInt64("Ad9510_Tb::OD = ", m_planner.OutputDivider, 10);
    m_log.LogInt64("Ad9510_Tb::PostDivider = ", m_planner.PostDivider, 10);
    m_log.LogInt64("Ad9510_Tb::Decimation = ", m_planner.Decimation, 10);
    m_log.Log("Pll Tuning Event");

    // Local copies go to the event by reference and are what gets written, so a handler has the
    // last word on the counters without touching the planner's own results.
    auto r = static_cast<std::uint32_t>(m_planner.R);
    auto pBits = static_cast<std::uint32_t>(m_planner.PBits);
    auto b = static_cast<std::uint32_t>(m_planner.B);
    auto a = static_cast<std::uint32_t>(m_planner.A);
    auto od = static_cast<std::uint32_t>(m_planner.OutputDivider);
    if (PllTuningHandler.IsConnected()) {
        Ad9510Tb_PllTuningEvent event(r, pBits, b, a, od);
        PllTuningHandler.Fire(event);
    }
    // The event carries the prescaler bits and not P, so P is derived again in case a handler
    // changed them.
    const std::uint32_t p = PrescalerOfBits(pBits);
    m_log.LogInt64("Ad9510_Tb::R = ", r, 10);
    m_log.LogInt64("Ad9510_Tb::P = ", p, 10);
    m_log.LogInt64("Ad9510_Tb::P_bits = ", pBits, 10);
    m_log.LogInt64("Ad9510_Tb::B = ", b, 10);
    m_log.LogInt64("Ad9510_Tb::A = ", a, 10);
    m_log.LogInt64("Ad9510_Tb::OutDiv = ", od, 10);

    m_pll.pfdRate = m_planner.PfdTarget;
    m_pll.actualPfdRate = m_planner.ActualPfdRate;
    m_pll.vcoFrequency = m_planner.VcoFrequency;
    m_pll.outputDividerRate = m_planner.OutputDividerRate;
    m_pll.postDividerRate = m_planner.PostDividerRate;
    m_log.LogDouble("Ad9510_Tb::VcoFrequency = ", m_pll.vcoFrequency);
    m_log.LogDouble("Ad9510_Tb::PFD Rate = ", m_pll.pfdRate);
    m_log.LogDouble("Ad9510_Tb::PFD Rate Actual= ", m_pll.actualPfdRate);
    m_log.LogInt64("Ad9510_Tb::Decimation = ", m_planner.Decimation, 10);
    // The oscillator control gets the planned frequency before any counter is written.
    m_vcxo->SetVcoFrequency(m_pll.vcoFrequency);

    // A listener may leave counters the chip cannot divide by.
    if (r == 0 || b == 0 || od == 0) {
        m_log.Log("Ad9510_Tb::zero counter from the tuning event, nothing written");
        return;
    }
    WriteACounter(a);
    WriteBCounter(b);
    // A B of 1 is made by bypassing the counter, so this bit has to follow B whenever B changes.
    WriteRegister(Prescaler, static_cast<std::uint8_t>(L::PrescalerCode.Put(PrescalerCode(p)) |
                                                       L::BCounterBypass.Put(b == 1)));
    WriteRDivider(r);
    PlanOutputDividers(m_pll.vcoFrequency, od);
}

// Writes no PLL counters and fires no tuning event: the reference feeds the output dividers
// directly.
void Ad9510_Tb::DividerModeUpdate()
{
    TraceScope scope(m_log, "Ad9510_Tb::DividerModeUpdate()");
    const double f = OutputFrequency(ActiveOutput());
    const double fref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    if (f == 0.0 || fref == 0.0)
        return;
    if (!(f > 0.0) || !(fref > 0.0) || !std::isfinite(f) || !std::isfinite(fref)) {
        m_log.Log("Ad9510_Tb::rate or reference out of range, no plan");
        return;
    }
    m_planner.Reference = fref;
    m_planner.Target = f;
    m_planner.CalculateDividerMode();
    m_log.LogInt64("Ad9510_Tb::OutDiv = ", m_planner.OutputDivider, 10);
    m_log.LogInt64("Ad9510_Tb::PostDivider = ", m_planner.PostDivider, 10);
    m_log.LogInt64("Ad9510_Tb::Decimation = ", m_planner.Decimation, 10);
    PlanOutputDividers(fref, static_cast<std::uint32_t>(m_planner.OutputDivider));
}

// Gives the active output the planned divider and any other used output with its own request the
// nearest one. With a clock of 122.88 MHz and a request of 10 MHz the ratio is 12.288; of the
// neighbours 12 (10.24 MHz) and 14 (8.78 MHz), 12 is closer.
void Ad9510_Tb::PlanOutputDividers(double clock, std::uint32_t outputDivider)
{
    for (unsigned i = 0; i < L::Outputs; ++i) {
        // An unused output reports 0 Hz, but its divider is not touched.
        if (!OutputUsed(i)) {
            SetActualFrequency(i, 0.0);
            continue;
        }
        const double f = OutputFrequency(i);
        std::uint32_t divider = outputDivider;
        double target = clock / outputDivider;
        // An output without a request of its own follows the active output's divider.
        if (i != ActiveOutput() && f != 0.0) {
            target = f;
            const auto ratio = static_cast<float>(clock / f);
            std::uint32_t lower = 0, upper = 0;
            FindDividers(i, ratio, lower, upper);
            // A neighbour of 0 makes its quotient infinite, so its error is infinite and the other
            // neighbour is chosen. With equal errors the upper divider wins.
            divider =
                std::fabs(clock / ratio - clock / upper) > std::fabs(clock / lower - clock / ratio)
                    ? lower
                    : upper;
        }
        // A target above the output's maximum is replaced by a divider based on that maximum: 2
        // GHz against 1.65 GHz asks for a divider above 1.21.
        if (m_outputMaxima[i] >= target)
            SetDivider(i, divider);
        else
            SetDivider(i, NextDividerAbove(static_cast<float>(clock / m_outputMaxima[i])));
        // SetDivider stores the divider even if its register write failed, so the failure flag is
        // needed here; without it the 0 Hz set by Unprogrammed would be overwritten.
        if (Divider(i) != 0)
            SetActualFrequency(i, m_writeFailed ? 0.0 : clock / Divider(i));
    }
}

// --- chip operations ---

void Ad9510_Tb::TraceControlAndStatus()
{
    m_log.LogInt64("Control Value()", m_pllControl.Shadow(), 16);
    m_log.LogInt64("Status Value()", m_pllStatus.Read(), 16);
}

// Sets the select bit for any source but 0. Nothing is planned again here; the next update reads
// the input frequency of the new source.
void Ad9510_Tb::SetReferenceSource(std::int32_t source)
{
    m_pllControl.SetBit(PllControlRegister::ReferenceSelectBit, source != 0);
    m_log.Log("Ad9510_Tb::SetReferenceSource()");
    TraceControlAndStatus();
    // The qualified name reaches the base version, which records the source; an unqualified call
    // would recurse.
    PllTimebaseDevice::SetReferenceSource(source);
}

// The bit is inverted: selection 0 sets it. StoreExternalClockSelect also remembers the selection,
// this method does not.
void Ad9510_Tb::SetExternalClockSelect(std::int32_t selection)
{
    m_pllControl.SetBit(PllControlRegister::ExternalClockSelectBit, selection == 0);
    m_log.Log("Ad9510_Tb::SetExternalClockSelect()");
    TraceControlAndStatus();
}

void Ad9510_Tb::StoreExternalClockSelect(std::int32_t selection)
{
    m_externalClockSelect = selection;
    SetExternalClockSelect(selection);
}

// Mode 1 writes 0 to the select field and any other mode writes 1, the same rule Reapply applies
// to ClockMode.
void Ad9510_Tb::WriteClockSelect(std::int32_t mode)
{
    WriteRegister(ClockSelect, static_cast<std::uint8_t>(L::ClockInputSelect.Put(mode != 1)));
}

bool Ad9510_Tb::IsLocked()
{
    return m_pllStatus.TestBit(PllStatusRegister::LockedBit);
}

// Negative values become 0 before the cast; as unsigned numbers they would be huge and clamp to
// the maximum current. The value is only stored, and reaches the chip with WriteChargePumpCurrent.
void Ad9510_Tb::SetChargePumpCurrent(std::int32_t value)
{
    m_pll.chargePumpCurrent = static_cast<std::int32_t>(ClampField(
        static_cast<std::uint32_t>(std::max(value, 0)),
        L::ChargePumpCurrent.Mask() >> L::ChargePumpCurrent.shift, "charge pump current", m_log));
}

// Takes ownership and deletes the previous control. The planner holds a bare pointer to it, so
// both must change together. Null is ignored, because the planner uses the pointer without a
// check.
void Ad9510_Tb::SetVcxoControl(IVcxoControl* control)
{
    if (control == nullptr)
        return;
    m_vcxo.reset(control);
    m_planner.Vcxo = control;
}

// The level goes into the shadow as well as to the chip, so that Reapply can restore it. Numbers
// that are not LVPECL outputs are ignored.
void Ad9510_Tb::SetLvpeclLevel(unsigned output, std::uint32_t level)
{
    if (output >= L::LvpeclOutputs)
        return;
    auto& shadow = m_pll.lvpecl[output];
    shadow = With(
        shadow, L::LvpeclLevel,
        ClampField(level, L::LvpeclLevel.Mask() >> L::LvpeclLevel.shift, "LVPECL level", m_log));
    WriteRegister(static_cast<std::uint16_t>(LvpeclDriver + output),
                  static_cast<std::uint8_t>(shadow));
}

// Takes the device-wide output number, so the LVPECL numbers below the first LVDS output are
// ignored.
void Ad9510_Tb::SetLvdsCurrent(unsigned output, std::uint32_t value)
{
    if (output < L::LvpeclOutputs || output >= L::Outputs)
        return;
    auto& shadow = m_pll.lvds[output - L::LvpeclOutputs];
    shadow = With(
        shadow, L::LvdsCurrent,
        ClampField(value, L::LvdsCurrent.Mask() >> L::LvdsCurrent.shift, "LVDS current", m_log));
    // The LVDS/CMOS driver of output o sits right after the four LVPECL drivers.
    WriteRegister(static_cast<std::uint16_t>(LvpeclDriver + output),
                  static_cast<std::uint8_t>(shadow));
}

void Ad9510_Tb::SetLvdsCmosSelect(unsigned output, bool cmos)
{
    if (output < L::LvpeclOutputs || output >= L::Outputs)
        return;
    auto& shadow = m_pll.lvds[output - L::LvpeclOutputs];
    shadow = With(shadow, L::LvdsCmosSelect, cmos);
    WriteRegister(LvdsDriverRegister(output), static_cast<std::uint8_t>(shadow));
}

// Goes through the setters, so that shadows and chip agree and the other bits in each shadow are
// kept.
void Ad9510_Tb::LoadOutputDefaults()
{
    for (unsigned o = 0; o < L::LvpeclOutputs; ++o)
        SetLvpeclLevel(o, 2);
    for (unsigned o = L::LvpeclOutputs; o < L::Outputs; ++o)
        SetLvdsCurrent(o, 1);
}

// The second write clears the reset bit again; the chip would otherwise be held in reset.
void Ad9510_Tb::SoftReset()
{
    WriteRegister(SerialConfig, L::SerialConfigDefault | L::SoftResetBit.Mask());
    WriteRegister(SerialConfig, L::SerialConfigDefault);
}

// Sets the sync bit and then releases it. Each step needs its own update write, since a written
// value takes effect only with the update; without the first one the outputs would not be
// synchronised.
void Ad9510_Tb::SyncOutputs()
{
    WriteRegister(SyncControl, L::SyncBit.Mask());
    WriteRegister(UpdateRegisters, L::UpdateBit.Mask());
    WriteRegister(SyncControl, 0x00);
    WriteRegister(UpdateRegisters, L::UpdateBit.Mask());
}

// Splits R over two registers: 300 is written as 0x2C low and 0x01 high.
void Ad9510_Tb::WriteRDivider(std::uint32_t r)
{
    WriteRegister(RLow, static_cast<std::uint8_t>(r & 0xFF));
    WriteRegister(RHigh, static_cast<std::uint8_t>(r >> 8));
}

void Ad9510_Tb::WritePrescaler(std::uint32_t p, std::uint32_t b)
{
    WriteRegister(Prescaler, static_cast<std::uint8_t>(L::PrescalerCode.Put(PrescalerCode(p)) |
                                                       L::BCounterBypass.Put(b == 1)));
}

void Ad9510_Tb::WriteACounter(std::uint32_t a)
{
    WriteRegister(ACounter, static_cast<std::uint8_t>(a));
}

void Ad9510_Tb::WriteBCounter(std::uint32_t b)
{
    WriteRegister(BHigh, static_cast<std::uint8_t>(b >> 8));
    WriteRegister(BLow, static_cast<std::uint8_t>(b & 0xFF));
}

void Ad9510_Tb::WriteChargePumpMode()
{
    const std::uint32_t value =
        L::PfdPolarity.Put(m_pll.pfdPolarity) |
        L::StatusPin.Put(static_cast<std::uint32_t>(m_pll.statusPin)) |
        L::ChargePumpMode.Put(static_cast<std::uint32_t>(m_pll.chargePumpMode));
    WriteRegister(PfdControl, static_cast<std::uint8_t>(value));
}

void Ad9510_Tb::WriteChargePumpCurrent()
{
    WriteRegister(ChargePump, static_cast<std::uint8_t>(L::ChargePumpCurrent.Put(
                                  static_cast<std::uint32_t>(m_pll.chargePumpCurrent))));
}

void Ad9510_Tb::WriteAntibacklash()
{
    const std::uint32_t value =
        L::AntibacklashWidth.Put(static_cast<std::uint32_t>(m_pll.antibacklash)) |
        L::AntibacklashBit5.Put(m_pll.flag5) | L::AntibacklashBit6.Put(m_pll.flag6);
    WriteRegister(Antibacklash, static_cast<std::uint8_t>(value));
}

bool Ad9510_Tb::IsLegalDivider(std::uint32_t divider) const
{
    return m_legalDividers.count(divider) != 0;
}

std::uint32_t Ad9510_Tb::NextDividerAbove(float x) const
{
    return Corvane::NextDividerAbove(m_channelDividers, x);
}

std::uint32_t Ad9510_Tb::NextDividerBelow(float x) const
{
    return Corvane::NextDividerBelow(m_channelDividers, x);
}

void Ad9510_Tb::NearestLegalDividers(float x, std::uint32_t& lower, std::uint32_t& upper) const
{
    Corvane::NearestLegalDividers(m_channelDividers, m_legalDividers, IntegerTolerance, x, lower,
                                  upper);
}

// An unknown output falls back to output 0, so the address is valid but belongs to another output;
// callers check the number first.
std::uint16_t Ad9510_Tb::DividerRegister(unsigned output, std::uint16_t offset)
{
    const unsigned o = output < L::Outputs ? output : 0;
    return static_cast<std::uint16_t>(offset + L::DividerOf(o));
}

// The first LVDS output fails the strict comparison and gets the base register from the fallback,
// which is its own address.
std::uint16_t Ad9510_Tb::LvdsDriverRegister(unsigned output)
{
    return output > L::LvpeclOutputs && output < L::Outputs
               ? static_cast<std::uint16_t>(LvdsDriver + output - L::LvpeclOutputs)
               : static_cast<std::uint16_t>(LvdsDriver);
}

// Each field holds one less than its number of clock cycles. A divider of 6 gives 2 and 2, three
// cycles high and three low; an odd one puts the extra cycle in the high part, so 5 gives 2 and 1.
std::uint32_t Ad9510_Tb::DividerCycleCode(std::uint32_t divider)
{
    const std::uint32_t half = divider / 2 - 1;
    return L::CyclesHigh.Put(half + (divider & 1u)) | L::CyclesLow.Put(half);
}

// Dividing by 1 is done by bypassing the divider.
std::uint32_t Ad9510_Tb::DividerBypassCode(std::uint32_t divider)
{
    return L::DividerBypassBit.Put(divider == 1);
}

std::uint32_t Ad9510_Tb::PrescalerCode(std::uint32_t p)
{
    return L::CodeOfPrescaler(p);
}

std::uint32_t Ad9510_Tb::PrescalerOfBits(std::uint32_t bits) const
{
    // The bits may come from a tuning handler, so they are cut to the field's width before they
    // index the table.
    return static_cast<std::uint32_t>(
        m_planner.PrescalerTable[bits & (L::PrescalerCode.Mask() >> L::PrescalerCode.shift)]);
}

} // namespace Corvane
