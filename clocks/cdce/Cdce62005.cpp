/*
 * Plans and programs a PLL clock chip with five outputs through an in-memory register image. In
 * frequency mode the reference is divided to a phase-detector rate, a VCO frequency is sought that
 * an output divider can bring to the requested rate, and each used output then gets its own
 * divider; in divider mode the reference itself feeds the output dividers. Planning changes only
 * the image, which WriteDataRegisters then sends out. Initialize loads the defaults and must come
 * before Reapply, which plans again, writes, calibrates the VCO and pulses a control bit.
 */
#include "clocks/cdce/Cdce62005.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace Corvane {

namespace {

using L = Cdce62005Layout;

std::uint32_t Lookup(const std::map<std::uint32_t, std::uint32_t>& map, std::uint32_t key,
                     std::uint32_t missing)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : missing;
}

} // namespace

// Control and status are two Register objects on one index: the code sets bits through m_control
// and reads the lock bit through m_status. Formats start as OutputOff, so enabling an output has
// no effect until a format is remembered for it.
Cdce62005::Cdce62005(IAddressingSpace& space, const RegisterIndexes& indexes)
    : PllTimebaseDevice(L::Inputs, L::Outputs),
      m_control(space, static_cast<std::uint32_t>(indexes.control)),
      m_status(space, static_cast<std::uint32_t>(indexes.control)),
      m_data(space, static_cast<std::uint32_t>(indexes.data))
{
    m_outputMaxima.fill(1.5e9f);
    m_formats.fill(OutputOff);
    BuildDividerTables();
}

Cdce62005::~Cdce62005() = default;

// Each table row holds a divider value and its register code. The value lists keep the table's
// order, which matters: Vco_SetVcoFrequency takes the first prescaler that fits, and
// FindFeedbackDividers ends its inner loop early on the assumption that m_fbA ascends.
void Cdce62005::BuildDividerTables()
{
    for (const auto& e : L::FeedbackCodes) {
        m_fbA.push_back(e[0]);
        m_fbACodes[e[0]] = e[1];
        m_fbAValues[e[1]] = e[0];
    }
    for (const auto& e : L::BypassCodes) {
        m_fbB.push_back(e[0]);
        m_fbBCodes[e[0]] = e[1];
        m_fbBValues[e[1]] = e[0];
    }
    for (const auto& e : L::PrescalerCodes) {
        m_prescalers.push_back(e[0]);
        m_prescalerCodes[e[0]] = e[1];
        m_prescalerValues[e[1]] = e[0];
    }
}

// --- image ---

void Cdce62005::SetField(unsigned reg, int shift, int width, std::uint32_t value)
{
    if (reg >= L::Registers)
        return;
    const std::uint32_t mask = BitField{0, width}.Mask();
    // Clamping keeps an oversized value from spilling into neighbouring fields. With a width of 2
    // the mask is 3, so a value of 5 is logged and stored as 3.
    if (value > mask) {
        m_log.Log("Cdce62005::value " + std::to_string(value) + " for register " +
                  std::to_string(reg) + " clamped to " + std::to_string(mask));
        value = mask;
    }
    m_image[reg] = (m_image[reg] & ~(mask << shift)) | value << shift;
}

std::uint32_t Cdce62005::Field(unsigned reg, int shift, int width) const
{
    return reg < L::Registers ? BitField{shift, width}.Get(m_image[reg]) : 0;
}

void Cdce62005::SetImageWord(unsigned reg, std::uint32_t value)
{
    if (reg < L::Registers)
        m_image[reg] = value;
}

void Cdce62005::SetOutputMux(unsigned output, std::uint32_t value)
{
    if (output < L::Outputs)
        SetField(output, L::OutputMux, value);
}

void Cdce62005::SetOutputPhase(unsigned output, unsigned divider, unsigned step)
{
    if (output < L::Outputs && CdceConversion::IsValidDivider(divider))
        SetField(output, L::Phase, DividerStage(divider, step));
}

void Cdce62005::SetDividerEnable(unsigned output, bool on)
{
    if (output < L::Outputs)
        SetField(output, L::DividerEnable, on);
}

bool Cdce62005::DividerEnabled(unsigned output) const
{
    return output < L::Outputs && Field(output, L::DividerEnable) != 0;
}

void Cdce62005::SetOutputBit25(unsigned output, bool on)
{
    if (output < L::Outputs)
        SetField(output, L::OutputFlag, on);
}

// With remember false the format is written to the image but m_formats keeps the old one;
// ApplyOutputEnable relies on this to turn an output off and later restore it.
void Cdce62005::SetOutputFormat(unsigned output, std::int32_t format, bool remember)
{
    if (output >= L::Outputs)
        return;
    if (remember)
        m_formats[output] = format;
    SetField(output, L::OutputType, static_cast<std::uint32_t>(format));
    SetDividerEnable(output, format != OutputOff);
}

unsigned Cdce62005::ImageDivider(unsigned output) const
{
    return output < L::Outputs ? DividerForCode(Field(output, L::DividerCode)) : 1;
}

// Both reference inputs get the same code, which is why ReferencePreDivider reads just the first.
// A value other than 2 is taken as 1.
void Cdce62005::SetReferencePreDivider(std::uint32_t rp)
{
    const std::uint32_t code = rp == 2 ? L::PreDivideBy2 : L::PreDivideBy1;
    SetField(L::ReferencePreDivider0, code);
    SetField(L::ReferencePreDivider1, code);
}

std::uint32_t Cdce62005::ReferencePreDivider() const
{
    return Field(L::ReferencePreDivider0) == L::PreDivideBy2 ? 2 : 1;
}

// The chip field holds M minus 1, split over two registers. M is limited to 1 to 8 first, so 0 is
// stored as 0 (M of 1) and 12 is stored as 7 (M of 8).
void Cdce62005::SetReferenceDividerM(std::uint32_t m)
{
    const std::uint32_t v = std::clamp<std::uint32_t>(m, 1, 8) - 1;
    SetField(L::MLow, v & BitField{0, L::MLow.bits.width}.Mask());
    SetField(L::MHigh, v >> L::MLow.bits.width);
}

std::uint32_t Cdce62005::ReferenceDividerM() const
{
    return Field(L::MLow) + (Field(L::MHigh) << L::MLow.bits.width) + 1;
}

void Cdce62005::SetInputDividerI(std::uint32_t i)
{
    SetField(L::InputDivider, std::max<std::uint32_t>(i, 1) - 1);
}

std::uint32_t Cdce62005::InputDividerI() const
{
    return Field(L::InputDivider) + 1;
}

// A value that fails the check leaves the field at its previous divider, without a message. The
// check has to agree with the code map, since at() throws for a missing key.
void Cdce62005::SetFeedbackDividerA(std::uint32_t value)
{
    if (IsValidFeedbackDivider(value))
        SetField(L::FeedbackCode, m_fbACodes.at(value));
}

void Cdce62005::SetFeedbackDividerB(std::uint32_t value)
{
    if (IsValidBypassDivider(value))
        SetField(L::BypassCode, m_fbBCodes.at(value));
}

void Cdce62005::SetPrescaler(std::uint32_t value)
{
    if (IsValidPrescaler(value))
        SetField(L::PrescalerCode, m_prescalerCodes.at(value));
}

std::uint32_t Cdce62005::FeedbackDividerA() const
{
    return FeedbackDividerForCode(Field(L::FeedbackCode));
}

std::uint32_t Cdce62005::FeedbackDividerB() const
{
    return BypassDividerForCode(Field(L::BypassCode));
}

std::uint32_t Cdce62005::Prescaler() const
{
    return PrescalerForCode(Field(L::PrescalerCode));
}

// Five of the arguments fill consecutive bits from Register5FirstOption, with the second bit held
// at 1. Argument c belongs to register 6 and is written apart.
void Cdce62005::SetReg5Options(bool a, bool b, bool c, bool d, bool e, bool f)
{
    const bool options[] = {a, true, b, d, e, f};
    int bit = L::Register5FirstOption;
    for (bool option : options)
        SetField(L::Register5Options, Bit(bit++), option);
    SetField(L::Register6Bit16, c);
}

void Cdce62005::SetReg6Bits28To29(bool bit28, bool bit29)
{
    SetField(L::Register6Bit28, bit28);
    SetField(L::Register6Bit29, bit29);
}

std::uint32_t Cdce62005::CodeForFeedbackDivider(std::uint32_t v) const
{
    return Lookup(m_fbACodes, v, 0);
}

std::uint32_t Cdce62005::CodeForBypassDivider(std::uint32_t v) const
{
    return Lookup(m_fbBCodes, v, 7);
}

std::uint32_t Cdce62005::CodeForPrescaler(std::uint32_t v) const
{
    return Lookup(m_prescalerCodes, v, 0);
}

std::uint32_t Cdce62005::FeedbackDividerForCode(std::uint32_t c) const
{
    return Lookup(m_fbAValues, c, 1);
}

std::uint32_t Cdce62005::BypassDividerForCode(std::uint32_t c) const
{
    return Lookup(m_fbBValues, c, 1);
}

std::uint32_t Cdce62005::PrescalerForCode(std::uint32_t c) const
{
    return Lookup(m_prescalerValues, c, 1);
}

// --- VCO ---

bool Cdce62005::IsValidVcxoFrequency(double hz)
{
    return (3.5e8 <= hz && hz <= 7.85e8) || (8.75e8 <= hz && hz <= 1.178e9);
}

// Frequencies in the gap between the two bands go to the nearer edge, with the split at its
// middle, 830 MHz: 820 MHz becomes 785 MHz and 840 MHz becomes 875 MHz. Values above the upper
// band end at 1.178 GHz.
double Cdce62005::ClampVcxoFrequency(double hz)
{
    if (hz < 3.5e8)
        return 3.5e8;
    if (IsValidVcxoFrequency(hz))
        return hz;
    if (hz > 7.85e8 && hz <= 8.3e8)
        return 7.85e8;
    if (hz > 8.3e8 && hz < 8.75e8)
        return 8.75e8;
    return 1.178e9;
}

// Here hz is the frequency after the prescaler, so the VCO itself runs at hz times the prescaler.
// The first prescaler in table order that puts this product between VcoLow and VcoHigh is used,
// and the product then decides the high or low range.
void Cdce62005::Vco_SetVcoFrequency(double hz)
{
    TraceScope scope(m_log, "Cdce62005::Vco_SetVcoFrequency()");
    double f = hz;
    std::uint32_t chosen = 0;
    for (std::uint32_t p : m_prescalers) {
        if (L::VcoLow / p <= f && f <= L::VcoHigh / p) {
            chosen = p;
            break;
        }
    }
    // No prescaler fits, so the request moves to the closest band edge over the whole prescaler
    // list. m_vcoOutput then holds that edge and not the requested frequency.
    if (chosen == 0) {
        double best = std::numeric_limits<double>::max();
        double edge = f;
        for (std::uint32_t p : m_prescalers) {
            for (double e : {L::VcoLow / p, L::VcoHigh / p}) {
                if (std::fabs(e - f) < best) {
                    best = std::fabs(e - f);
                    edge = e;
                    chosen = p;
                }
            }
        }
        f = edge;
    }
    m_vcoOutput = f;
    const bool high = f * chosen >= L::HighRangeFrom;
    SetVcoHighRange(high);
    SetPrescaler(chosen);
    m_log.Log("VCO Values");
    m_log.LogInt64("Cdce62005::VcoPs = ", chosen, 10);
    m_log.LogBool("Cdce62005::Vco Uses High Range = ", high);
    m_log.LogDouble("Cdce62005::Internal Vco Freq (MHz) = ", chosen * f / 1e6);
    m_log.LogDouble("Cdce62005::Output Vco Freq (MHz) =", f / 1e6);
}

// --- chip access ---

void Cdce62005::Write(std::uint8_t reg, std::uint32_t value)
{
    m_log.Log("Cdce62005::Write 0x" + Hex(value) + " to reg " + Hex(reg));
    m_data.Write((value & ~L::RegisterNumber.Mask()) | L::RegisterNumber.Put(reg));
    TimeSource().SleepMs(1);
}

// The first word asks for the register and the second access fetches the answer from the same data
// register, so the two must stay together. The result does not touch the image; ReadAllRegisters
// stores it.
std::uint32_t Cdce62005::Read(std::uint8_t reg)
{
    Write(ReadCommand, L::ReadSelect.Put(reg));
    TimeSource().SleepMs(1);
    const std::uint32_t value = m_data.Read();
    m_log.Log("Cdce62005::Read 0x" + Hex(value) + " from reg " + Hex(reg));
    return value;
}

// Sends words 0 to 7 only, whereas ReadAllRegisters runs over L::Registers. Vco_Calibrate writes
// its register directly.
void Cdce62005::WriteDataRegisters()
{
    TraceScope scope(m_log, "Cdce62005::WriteDataRegisters()");
    for (std::uint8_t i = 0; i < 8; ++i)
        Write(i, m_image[i]);
}

void Cdce62005::ReadAllRegisters()
{
    for (std::uint8_t i = 0; i < L::Registers; ++i)
        m_image[i] = Read(i);
}

void Cdce62005::LoadDefaultImage()
{
    std::copy(std::begin(L::DefaultImage), std::end(L::DefaultImage), m_image.begin());
    m_log.Log("Cdce62005::register values replaced by the default image");
}

void Cdce62005::DriveChipEnable(const bool* enabled)
{
    m_control.SetBit(L::EnableBit, *enabled);
    TimeSource().SleepMs(10);
}

// A repeated call with the same state does nothing, so it cannot be used to reprogram a running
// chip; Reapply does that. The enable line is driven, with its 10 ms wait, before Initialize
// starts the register traffic.
void Cdce62005::SetEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    DriveChipEnable(&m_enabled);
    if (on) {
        Initialize();
        Reapply();
    }
}

bool Cdce62005::IsLocked()
{
    return m_status.TestBit(LockedBit);
}

// Setting the bit first makes the following clear a real falling edge whatever state the bit was
// in. The bit is left high.
void Cdce62005::PulseControlBit7()
{
    m_control.SetBit(L::ControlBit7, true);
    m_control.SetBit(L::ControlBit7, false);
    m_control.SetBit(L::ControlBit7, true);
}

bool Cdce62005::Vco_Calibrate()
{
    TraceScope scope(m_log, "Cdce62005::Vco_Calibrate()");
    if (ExternalClock == 1) {
        m_log.Log("External Clock - no calibration");
        return true;
    }
    // Two writes are needed so that the start bit rises while the arm bit is already set. Both
    // words bypass m_image, so the image does not show them.
    Write(CalibrationRegister, L::CalibrationArm.Mask());
    Write(CalibrationRegister, L::CalibrationArm.Mask() | L::CalibrationStart.Mask());
    // The lock is tested before each pause, so a PLL that is already locked returns at once. A
    // timeout is reported through the result and the log; the registers stay as written.
    for (int poll = 0; poll < LockPolls; ++poll) {
        if (IsLocked()) {
            m_log.Log("PLL Locked...");
            return true;
        }
        TimeSource().DelayUs(LockPollPauseUs);
    }
    m_log.Log("PLL Lock Wait Failure (>50ms)");
    return false;
}

// --- reference and clock source ---

void Cdce62005::SelectReferenceSource(int code)
{
    // Put followed by Get cuts the code to the width of the field, where SetField alone would
    // clamp it to the largest value. Codes 2 and 4 then select sources 1 and 2 in the base class,
    // and other codes select source 0.
    SetField(L::ReferenceSelect, L::ReferenceSelect.bits.Get(L::ReferenceSelect.bits.Put(
                                     static_cast<std::uint32_t>(code))));
    PllTimebaseDevice::SetReferenceSource(code == 2 ? 1 : code == 4 ? 2 : 0);
    SetExternalClockMode(ExternalClock != 0);
}

// In external mode the mux is derived from ReferenceSelect, so that member has to hold the wanted
// code before this is called.
void Cdce62005::SetExternalClockMode(bool external)
{
    const std::uint32_t mux =
        !external
            ? L::MuxSynthesizer
            : L::MuxOfInput(L::InputOfReferenceSelect(static_cast<std::uint32_t>(ReferenceSelect)));
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetOutputMux(o, mux);
}

// --- timebase ---

void Cdce62005::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    if (output < L::Outputs && CdceConversion::IsValidDivider(divider))
        SetField(output, L::DividerCode, CodeForDivider(divider));
}

bool Cdce62005::IsValidDivider(unsigned, std::uint32_t divider)
{
    return CdceConversion::IsValidDivider(divider);
}

void Cdce62005::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    unsigned below = 0, above = 0;
    SplitDivider(ratio, below, above);
    lower = below;
    upper = above;
}

void Cdce62005::ApplyOutputEnable(unsigned output, bool on)
{
    if (output >= L::Outputs)
        return;
    if (on)
        SetOutputFormat(output, m_formats[output], true);
    else
        SetOutputFormat(output, OutputOff, false);
}

void Cdce62005::Initialize()
{
    m_control.SetBit(L::ControlBit5, true);
    m_control.SetBit(L::ControlBit2, true);
    m_control.SetBit(L::ControlBit1, true);
    ReadAllRegisters();
    LoadDefaultImage();
    // The chip now runs the default image: a plan refused below must not report the previous
    // one.
    for (unsigned o = 0; o < OutputCount(); ++o)
        SetActualFrequency(o, 0.0);
    OnInit();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegisters();
}

void Cdce62005::Reapply()
{
    // The dividers must be in the chip before calibration, since the VCO is calibrated against the
    // plan just written. Control bit 7 is pulsed last, whether or not the lock was reached.
    OnReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    m_control.Flush();
    WriteDataRegisters();
    Vco_Calibrate();
    PulseControlBit7();
}

void Cdce62005::TracePlan(std::uint32_t rp, std::uint32_t m, std::uint32_t i, std::uint32_t fbA,
                          std::uint32_t fbB, std::uint32_t d)
{
    m_log.LogInt64("Cdce62005::R_P = ", rp, 10);
    m_log.LogInt64("Cdce62005::M = ", m, 10);
    m_log.LogInt64("Cdce62005::I = ", i, 10);
    m_log.LogInt64("Cdce62005::FB_A = ", fbA, 10);
    m_log.LogInt64("Cdce62005::FB_B = ", fbB, 10);
    m_log.LogInt64("Cdce62005::Output Divider = ", d, 10);
}

// The image is changed only after the last check, so a refused request leaves the previous plan in
// place. For example, a 100 MHz reference with rp 1, m 1 and i 10 gives a phase-detector rate of
// 10 MHz; if fbA times fbB is 100, the VCO plan is 1000 MHz, and d of 4 yields 250 MHz.
void Cdce62005::FrequencyModeUpdate()
{
    const double ref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    if (ref == 0.0 || Rate() == 0.0)
        return;
    if (!UsableFrequencies(ref, Rate()))
        return;
    std::uint32_t rp = 1, m = 1, i = 1;
    FindReferenceDividers(rp, m, i);
    const double pfd = ref / rp / m / i;
    std::uint32_t d = 0, fbA = 0, fbB = 0;
    if (!FindVcoPlan(pfd, d, fbA, fbB)) {
        m_log.LogDouble("Cdce62005::no output divider brings the VCO in range, plan kept; rate = ",
                        Rate());
        return;
    }
    double vco =
        static_cast<std::uint32_t>(fbA * fbB) * ref / static_cast<std::uint32_t>(rp * m * i);
    TracePlan(rp, m, i, fbA, fbB, d);
    m_log.LogDouble("VcoFreq = ", vco);
    m_log.Log("Pll Tuning Event");
    if (OnPllTuning.IsConnected()) {
        Cdce62005PllTuningEvent event(rp, m, i, fbA, fbB, d);
        OnPllTuning.Fire(event);
    }
    m_log.Log("Final Values");
    TracePlan(rp, m, i, fbA, fbB, d);
    // A listener may have changed the dividers, so zeros are refused before they are divided by,
    // and the VCO frequency is computed again from the final values.
    const auto reference = static_cast<std::uint32_t>(rp * m * i);
    if (reference == 0 || d == 0) {
        m_log.Log("Cdce62005::zero divider from the tuning event, plan kept");
        return;
    }
    vco = static_cast<std::uint32_t>(fbA * fbB) * ref / reference;
    VcxoControl().SetVcoFrequency(vco);
    SetReferencePreDivider(rp);
    SetReferenceDividerM(m);
    SetInputDividerI(i);
    SetFeedbackDividerA(fbA);
    SetFeedbackDividerB(fbB);
    SetOutputDividers(vco, d);
}

void Cdce62005::FindReferenceDividers(std::uint32_t& rp, std::uint32_t& m, std::uint32_t& i)
{
    const double target = TargetPfdFrequency();
    const double ref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    std::uint32_t maxM = 8;
    if (ReferenceSelect == 4) {
        rp = 1;
        maxM = 1;
    } else {
        rp = ref > 2.5e8 || ref / target > 2048 ? 2 : 1;
    }
    double best = std::numeric_limits<double>::max();
    m = i = 1;
    for (std::uint32_t cm = 1; cm <= maxM; ++cm) {
        for (std::uint32_t ci = 1; ci <= 256; ++ci) {
            const double error = std::fabs(ref / rp / (cm * ci) - target);
            if (error == 0.0) {
                m = cm;
                i = ci;
                return;
            }
            if (error < best) {
                best = error;
                m = cm;
                i = ci;
            }
        }
    }
}

bool Cdce62005::FindVcoPlan(double pfd, std::uint32_t& outputDivider, std::uint32_t& fbA,
                            std::uint32_t& fbB)
{
    const double rate = Rate();
    double limit = m_vcxo.MaxFrequency();
    if (rate < 1.175e9)
        limit = 1.175e9;
    if (!(pfd > 0.0))
        return false;
    double best = std::numeric_limits<double>::max();
    bool found = false;
    const auto& dividers = ListedDividers();
    // Walks the divider list from its end and skips dividers whose VCO frequency is invalid or not
    // below the limit: at a rate of 100 MHz, 12 would need 1200 MHz and is passed over. The
    // smallest VCO error wins, and on a tie the divider met first is kept.
    for (auto it = dividers.rbegin(); it != dividers.rend(); ++it) {
        const double u = rate * *it;
        if (!(u < limit && m_vcxo.IsValidFrequency(u)))
            continue;
        std::uint32_t a = 0, b = 0;
        FindFeedbackDividers(u, pfd, a, b);
        const double error = std::fabs(a * pfd * b - u);
        if (error < best || !found) {
            best = error;
            outputDivider = *it;
            fbA = a;
            fbB = b;
            found = true;
        }
        if (error == 0.0)
            break;
    }
    return found;
}

// Compares the phase-detector rate each A and B pair would need with the one available. For a
// fixed B a larger A only lowers g, so once g falls below pfd the rest of the row can only be
// worse. The pair that crosses is still weighed before the break.
void Cdce62005::FindFeedbackDividers(double u, double pfd, std::uint32_t& fbA, std::uint32_t& fbB)
{
    double best = std::numeric_limits<double>::max();
    fbA = m_fbA.front();
    fbB = m_fbB.front();
    for (std::uint32_t b : m_fbB) {
        for (std::uint32_t a : m_fbA) {
            const double g = u / (static_cast<double>(a) * b);
            const double error = std::fabs(g - pfd);
            if (error < best) {
                best = error;
                fbA = a;
                fbB = b;
            }
            if (error == 0.0)
                return;
            if (g < pfd)
                break;
        }
    }
}

// Here x is the frequency entering the output dividers: the VCO plan or, in divider mode, the
// reference. The active output takes planDivider, as do outputs without a usable request of their
// own. planDivider must not be 0.
void Cdce62005::SetOutputDividers(double x, std::uint32_t planDivider)
{
    for (unsigned o = 0; o <= 4; ++o) {
        if (!OutputUsed(o)) {
            SetActualFrequency(o, 0.0);
            continue;
        }
        std::uint32_t candidate = planDivider;
        double request = x / planDivider;
        if (o != ActiveOutput() && OutputFrequency(o) > 0.0 && std::isfinite(OutputFrequency(o))) {
            request = OutputFrequency(o);
            // A ratio past every listed divider takes the largest; no float overflows.
            const auto ratio = static_cast<float>(std::min(x / request, 1e9));
            std::uint32_t lower = 0, upper = 0;
            FindDividers(o, ratio, lower, upper);
            // The choice goes by distance in output frequency, not in ratio. With x at 1000 MHz, a
            // ratio of 4.47 and neighbours 4 and 5, the target is 223.7 MHz; 200 MHz is closer
            // than 250 MHz, so 5 is taken although 4.47 lies nearer to 4.
            candidate =
                std::fabs(x / ratio - x / upper) > std::fabs(x / lower - x / ratio) ? lower : upper;
        }
        if (request <= m_outputMaxima[o])
            SetDivider(o, candidate);
        else
            SetDivider(o, NextListedDivider(static_cast<float>(x / m_outputMaxima[o])));
        // Reads the divider back so that the reported frequency follows what SetDivider kept and
        // not the candidate.
        const std::uint32_t d = Divider(o);
        if (d != 0)
            SetActualFrequency(o, x / d);
        // Above MaxEnabledDividerInput an output can run only with a divider of 1; otherwise its
        // divider is switched off and it reports 0 Hz.
        if (x <= MaxEnabledDividerInput || Divider(o) == 1) {
            SetDividerEnable(o, true);
        } else {
            SetDividerEnable(o, false);
            SetActualFrequency(o, 0.0);
        }
    }
}

bool Cdce62005::UsableFrequencies(double reference, double rate)
{
    if (std::isfinite(reference) && reference > 0.0 && std::isfinite(rate) && rate > 0.0)
        return true;
    m_log.Log("Cdce62005::reference or rate out of range, plan kept");
    return false;
}

void Cdce62005::DividerModeUpdate()
{
    const double ref = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double rate = Rate();
    if (ref == 0.0 || rate == 0.0)
        return;
    if (!UsableFrequencies(ref, rate))
        return;
    const double q = ref / rate;
    const double whole = std::trunc(q);
    // Rounds to the nearest whole divider, with an exact half going down: 2.5 gives 2 and 2.6
    // gives 3. The cap leaves room for the added 1 within 32 bits. A rate more than twice the
    // reference rounds to 0 and is raised to 1 below.
    auto divider =
        static_cast<std::uint32_t>(std::min(whole, 4294967294.0)) + (q - whole > 0.5 ? 1u : 0u);
    if (divider == 0)
        divider = 1;
    SetOutputDividers(ref, divider);
}

} // namespace Corvane
