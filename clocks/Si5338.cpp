/*
 * Plans the clock chip's frequencies and programs them by way of m_image, an in-memory copy of its
 * registers. LoadRegisterImage fills the image from the chip, the setters and FrequencyModeUpdate
 * change only the image, and ProgramSteps sends it out in an ordered series of steps. The image
 * must have been read before anything is programmed; m_imageLoaded guards that, and
 * m_programFailed stops the remaining writes after one has failed. The derived class at the end
 * supplies one board's settings through OnInit, which runs after each image load that PrepareImage
 * makes.
 */
#include "clocks/Si5338.h"

#include "clocks/Si5338Layout.h"

#include "device/BitManipulator.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace Corvane {

namespace {

using L = Si5338Layout;
using enum Si5338Layout::Register;

// Guards casts to 32 bits, which are undefined for NaN, negative or too large values. The limit is
// exactly 2^32, so 4294967295.5 passes and truncates, while 4294967296 does not.
bool FitsUnsigned32(double value)
{
    return std::isfinite(value) && value >= 0.0 &&
           value < static_cast<double>(std::numeric_limits<std::uint32_t>::max()) + 1.0;
}

} // namespace

Si5338::Si5338(I2CDevice* device) : PllTimebaseDevice(4, Outputs), m_device(device)
{
    BuildDividerTables();
}

Si5338::~Si5338() = default;

// Codes are the powers of two in order: 1 is code 0, 8 is code 3, 32 is code 5. The list must stay
// ascending, as the next larger and next smaller searches take the first match.
void Si5338::BuildDividerTables()
{
    std::uint32_t code = 0;
    for (std::uint32_t d : {1u, 2u, 4u, 8u, 16u, 32u}) {
        m_legalDividers.push_back(d);
        m_codeOfDivider[d] = code;
        m_dividerOfCode[code] = d;
        ++code;
    }
}

// --- image fields ---

void Si5338::SetField(unsigned reg, int shift, int width, std::uint32_t value)
{
    // The mask keeps the index to 8 bits, as in the chip access methods.
    PtrBitManipulator(&m_image[reg & 0xFF]).SetField(shift, width, value);
}

std::uint32_t Si5338::Field(unsigned reg, int shift, int width) const
{
    return (m_image[reg & 0xFF] >> shift) & PtrBitManipulator::FieldMask(width);
}

void Si5338::SetBit(unsigned reg, int bit, bool on)
{
    PtrBitManipulator(&m_image[reg & 0xFF]).SetBit(bit, on);
}

// --- chip access ---

int Si5338::Read(unsigned reg)
{
    const int value = m_device->ReadRegister(reg & 0xFF);
    m_trace.Log("Si5338::Read 0x" + Hex(static_cast<unsigned>(value)) + " from reg " +
                std::to_string(reg));
    return value;
}

bool Si5338::TryRead(unsigned reg, std::uint8_t& value)
{
    if (!m_device->TryReadRegister(reg & 0xFF, value)) {
        m_trace.Log("Si5338::Read failed from reg " + std::to_string(reg & 0xFF));
        return false;
    }
    m_trace.Log("Si5338::Read 0x" + Hex(value) + " from reg " + std::to_string(reg & 0xFF));
    return true;
}

void Si5338::Write(unsigned reg, unsigned value)
{
    (void)TryWrite(reg, value);
}

bool Si5338::TryWrite(unsigned reg, unsigned value)
{
    m_trace.Log("Si5338::Write 0x" + Hex(value & 0xFF) + " to reg " + std::to_string(reg & 0xFF));
    if (!m_device->TryWrite(reg & 0xFF, static_cast<std::uint8_t>(value & 0xFF))) {
        m_trace.Log("Si5338::Write failed to reg " + std::to_string(reg & 0xFF));
        return false;
    }
    return true;
}

// The first failed write latches m_programFailed and later calls do nothing, so callers can issue
// a run of writes and check the flag once at the end.
void Si5338::Program(unsigned reg, unsigned value)
{
    if (m_programFailed)
        return;
    if (!TryWrite(reg, value)) {
        m_log.Log("Si5338: register " + std::to_string(reg & 0xFF) +
                  " not written, the chip is not programmed");
        Unprogrammed();
    }
}

void Si5338::Unprogrammed()
{
    // The chip holds part of a plan: no output is known to run, and the image no longer tells
    // what the chip holds.
    m_programFailed = true;
    // Forces a new read of the chip: ProgramSteps refuses to run until LoadRegisterImage succeeds,
    // and ReapplySteps starts with that read.
    m_imageLoaded = false;
    for (unsigned o = 0; o < Outputs; ++o)
        SetActualFrequency(o, 0.0);
}

// --- image operations ---

void Si5338::SetInputConfiguration(int code, float frequency)
{
    // The code's low bits go to InputConfigLow, the rest to InputConfigHigh.
    SetField(InputConfig, L::InputConfigHigh,
             static_cast<std::uint32_t>(code) >> L::InputConfigLow.width);
    SetField(InputDividerReg, L::InputConfigLow, static_cast<std::uint32_t>(code));
    std::uint32_t range = 0;
    // Only code 22 uses the frequency: 25 MHz gives range 2. From 30 MHz up the range stays 0.
    if (code == 22) {
        if (frequency < 11e6f)
            range = 0;
        else if (frequency < 19e6f)
            range = 1;
        else if (frequency < 26e6f)
            range = 2;
        else if (frequency < 30e6f)
            range = 3;
    }
    SetField(InputConfig, L::InputRange, range);
}

void Si5338::SetFeedbackInputConfiguration(unsigned code)
{
    // The high part is a single flag here, set when any bit above the low field is set, unlike the
    // input path, which stores the shifted bits.
    SetField(InputConfig, L::FeedbackInputHigh, (code >> L::InputConfigLow.width) != 0);
    SetField(FeedbackDividerReg, L::InputConfigLow, code);
}

// The type is not the source number: type 4 selects source 0, for example. The source number picks
// which input frequency the planner uses and which clock CheckPllClockIn tests, so it must agree
// with the configuration code set beside it.
void Si5338::SelectReferenceSource(unsigned type)
{
    switch (type) {
    case 1:
        SetInputConfiguration(9, static_cast<float>(InputFrequency(1)));
        SetReferenceSource(1);
        break;
    case 2:
        SetFeedbackInputConfiguration(5);
        SetReferenceSource(2);
        break;
    case 3:
        SetFeedbackInputConfiguration(0);
        SetReferenceSource(3);
        break;
    case 4:
        SetInputConfiguration(22, static_cast<float>(InputFrequency(0)));
        SetReferenceSource(0);
        break;
    default:
        SetInputConfiguration(0, static_cast<float>(InputFrequency(0)));
        SetReferenceSource(0);
        break;
    }
}

void Si5338::SetPfdReferenceSelect(int type)
{
    SetField(InputDividerReg, L::ReferenceSelect, static_cast<std::uint32_t>(type));
    // Tells FrequencyModeUpdate which divider sits before the phase detector: 1 for the input
    // divider, 2 for the feedback input divider, 0 for none.
    m_pfdReferenceKind = type == 2 ? 1 : type == 3 ? 2 : 0;
}

void Si5338::SetFeedbackSelect(bool external, int code)
{
    SetField(KPhiReg, L::ExternalFeedback, external);
    SetField(FeedbackDividerReg, L::ReferenceSelect, static_cast<std::uint32_t>(code));
}

// An illegal divider is stored as the code for 1, because CodeOfDivider falls back to it.
void Si5338::SetInputDivider(unsigned divider)
{
    SetField(InputDividerReg, L::InputDividerCode, CodeOfDivider(divider));
}

void Si5338::SetFeedbackInputDivider(unsigned divider)
{
    SetField(FeedbackDividerReg, L::InputDividerCode, CodeOfDivider(divider));
}

// Decodes the image and not the chip. An unknown code gives 1, so the planner can divide by the
// result without a zero check.
unsigned Si5338::InputDivider()
{
    return DividerOfCode(Field(InputDividerReg, L::InputDividerCode));
}

unsigned Si5338::FeedbackInputDivider()
{
    return DividerOfCode(Field(FeedbackDividerReg, L::InputDividerCode));
}

void Si5338::SetPllEnabled(bool on)
{
    SetField(PllReg, L::PllEnable, on ? L::PllEnabled : 0);
}

void Si5338::SetDriverPowerDown(unsigned output, bool on)
{
    if (output < Outputs)
        SetField(OutputConfig + output, L::DriverPowerDown, on);
}

void Si5338::SetMultisynthPowerDown(unsigned output, bool on)
{
    if (output < Outputs)
        SetField(OutputConfig + output, L::MultisynthPowerDown, on);
}

void Si5338::SetOutputDividerSource(unsigned output, int source)
{
    if (output < Outputs)
        SetField(OutputConfig + output, L::DividerSource, static_cast<std::uint32_t>(source));
}

void Si5338::SetDriverSupply(unsigned output, int code)
{
    if (output < Outputs)
        SetField(DriverSupply, L::SupplyOf(output), static_cast<std::uint32_t>(code));
}

void Si5338::SetDriverFormat(unsigned output, int format, int invert)
{
    if (output >= Outputs)
        return;
    SetField(DriverFormat + output, L::Format, static_cast<std::uint32_t>(format));
    SetField(DriverFormat + output, L::Invert, static_cast<std::uint32_t>(invert));
}

void Si5338::SetDriverTrim(int output, int trim)
{
    const auto t = static_cast<std::uint32_t>(trim);
    switch (output) {
    case 0:
        SetField(Trim0, L::Trim0Output0, t);
        break;
    case 1:
        // Output 1's trim straddles two registers: its low bits go to the first, the rest to the
        // second.
        SetField(Trim0, L::Trim0Output1Low, t);
        SetField(Trim1, L::Trim1Output1High, t >> L::Trim0Output1Low.width);
        break;
    case 2:
        SetField(Trim1, L::Trim1Output2, t);
        break;
    case 3:
        SetField(Trim2, L::Trim2Output3, t);
        break;
    default:
        break;
    }
}

void Si5338::SetOutputPhaseControl(unsigned output, int code)
{
    if (output < Outputs)
        SetField(PhaseControl + L::PhaseControlStride * output, L::PhaseStep,
                 static_cast<std::uint32_t>(code));
}

// Writes the packed parameters into consecutive image registers starting at r. In the last one
// only the P3 field is replaced, which keeps the fixed bit LoadRegisterImage sets in the feedback
// multisynth.
void Si5338::SetMultisynthAt(unsigned r, unsigned p1, unsigned p2, unsigned p3)
{
    const auto packed = L::PackMultisynth({p1, p2, p3});
    const unsigned last = L::MultisynthRegisters - 1;
    for (unsigned k = 0; k < last; ++k)
        m_image[r + k] = packed[k];
    // The top of the last register is not the multisynth's.
    SetField(r + last, L::P3Top, L::P3Top.Get(packed[last]));
}

void Si5338::SetMultisynth(unsigned index, unsigned p1, unsigned p2, unsigned p3)
{
    // The index wraps at 4, so 5 would address output 1.
    SetMultisynthAt(L::OutputMultisynthOf(index & 3), p1, p2, p3);
}

void Si5338::SetFeedbackMultisynth(unsigned p1, unsigned p2, unsigned p3)
{
    SetMultisynthAt(FeedbackMultisynth, p1, p2, p3);
}

// Computes (2500 / v)^3 * (v / p) * (k / q) in MHz, rounded to nearest. With a phase detector at
// 25 MHz and a VCO at 2.5 GHz, k is 925 and q 1599, so 100 * 925 / 1599 is 57.8 and 58 is stored.
void Si5338::SetKPhi(double pfd, double vco)
{
    const double k = pfd >= 15e6 ? 925 : pfd >= 8e6 ? 325 : 185;
    const double q = vco >= 2.425e9 ? 1599 : 2132;
    const double v = vco / 1e6;
    const double p = pfd / 1e6;
    const double x = 2500 / v;
    const double raw = std::floor(x * x * x * (v / p) * (k / q) + 0.5);
    constexpr std::uint32_t maxKPhi = L::KPhi.Mask() >> L::KPhi.shift;
    // A result that is not finite or does not fit is treated as too large; the clamp below then
    // keeps the value between 1 and the field's maximum.
    std::uint32_t kphi = FitsUnsigned32(raw) ? static_cast<std::uint32_t>(raw) : maxKPhi;
    m_trace.LogInt64("Si5338::Untrimmed KPhi = ", kphi, 10);
    if (kphi == 0)
        kphi = 1;
    else if (kphi > maxKPhi)
        kphi = maxKPhi;
    m_trace.LogInt64("Si5338::KPhi = ", kphi, 10);
    SetField(KPhiReg, L::KPhi, kphi);
}

// Uses the same frequency limits as SetKPhi (8 MHz, 15 MHz and 2.425 GHz), so the loop settings
// fall in the same bands as its constants. A 10 MHz phase detector gives 1 for both selects.
void Si5338::SetLoopBandwidth(double pfd, double vco)
{
    std::uint32_t bwSel = 2;
    std::uint32_t rSel = 3;
    if (pfd >= 15e6)
        bwSel = rSel = 0;
    else if (pfd >= 8e6)
        bwSel = rSel = 1;
    const std::uint32_t avar = vco < 2.425e9 ? 1 : 0;
    m_trace.LogInt64("Si5338::BWSel = ", bwSel, 10);
    m_trace.LogInt64("Si5338::RSel  = ", rSel, 10);
    m_trace.LogInt64("Si5338::Avar  = ", avar, 10);
    SetField(LoopReg, L::BandwidthSelect, bwSel);
    SetField(LoopReg, L::RSelect, rSel);
    SetField(LoopReg, L::Avar, avar);
}

// A linear fit that falls as the VCO rises: 2.5 GHz gives 20.67 - 16.675 = 3.995, truncated to 3.
// Results outside 1 to 63 are stored as 0.
void Si5338::SetSlewCal(double vco)
{
    const double raw = std::trunc(vco / 1e6 * -6.67 / 1000 + 20.67);
    const std::uint32_t value = raw > 0.0 && raw < 64.0 ? static_cast<std::uint32_t>(raw) : 0;
    m_trace.LogInt64("Si5338::SlewCal = ", value, 10);
    SetField(PllReg, L::SlewCal, value);
}

void Si5338::SetPiCal()
{
    m_trace.LogInt("Si5338::PiCal = ", 7, 10);
    SetField(PiCalReg, L::PiCal, 7);
}

void Si5338::SetAllOutputsEnabled(bool enabled)
{
    // The chip's bit disables, hence the inversion.
    SetField(OutputEnable, L::AllOutputsDisable, !enabled);
}

void Si5338::SetLossOfLockPaused(bool paused)
{
    SetField(LossOfLock, L::LossOfLockPause, paused);
}

void Si5338::SetFcalOverride(bool enabled)
{
    SetField(LoopReg, L::FcalOverride, enabled);
}

// --- image to chip ---

void Si5338::WriteAllOutputsEnabled(bool enabled)
{
    SetAllOutputsEnabled(enabled);
    Program(OutputEnable);
}

void Si5338::WriteLossOfLockPaused(bool paused)
{
    SetLossOfLockPaused(paused);
    Program(LossOfLock);
}

void Si5338::WriteFcalOverride(bool enabled)
{
    SetFcalOverride(enabled);
    Program(LoopReg);
}

void Si5338::WriteRegisterMap()
{
    for (const auto& range : L::MapRanges)
        for (unsigned r = range[0]; r <= range[1]; ++r)
            Program(r);
    Program(OutputEnable);
}

void Si5338::SoftReset()
{
    m_trace.Log("Si5338::Soft Reset");
    Program(SoftResetReg, L::SoftResetBit.Mask());
}

// Reads into a local array first, so a read that fails half way does not mix old and new registers
// in m_image. It still clears m_imageLoaded, which blocks programming until a full read succeeds.
bool Si5338::LoadRegisterImage()
{
    std::array<std::uint32_t, L::Registers> image{};
    for (unsigned r = 0; r < L::Registers; ++r) {
        std::uint8_t value = 0;
        if (!TryRead(r, value)) {
            m_imageLoaded = false;
            m_log.Log("Si5338: register " + std::to_string(r) + " not read, nothing written");
            return false;
        }
        image[r] = value;
    }
    m_image = image;
    m_imageLoaded = true;
    // The image matches the chip again, so an earlier failed write no longer matters.
    m_programFailed = false;
    // These fixed fields are forced after the copy, since the values read from the chip would
    // otherwise replace them.
    SetField(Trim2, L::Trim2Fixed, true);
    SetField(Fcal2, L::Fcal2Fixed, L::Fcal2FixedCode);
    SetField(FeedbackMultisynth + L::MultisynthRegisters - 1, L::MultisynthFixed, true);
    SetField(Fixed116, L::Fixed116Bit, true);
    SetField(LossOfLock, L::LossOfLockSetting, L::LossOfLockDefault);
    return true;
}

// Copies the chip's own calibration results into the registers the override uses. All three are
// read before the image is touched, so a failed read changes nothing; a failed write also returns
// false, and the override then stays off.
bool Si5338::CopyFcalValues()
{
    std::uint8_t results[3] = {};
    const unsigned registers[3] = {FcalResult2, FcalResult1, FcalResult0};
    for (int i = 0; i < 3; ++i) {
        if (!TryRead(registers[i], results[i])) {
            m_log.Log("Si5338: FCAL result register " + std::to_string(registers[i]) +
                      " not read, override left off");
            return false;
        }
    }
    m_image[FcalResult2] = results[0];
    m_image[FcalResult1] = results[1];
    m_image[FcalResult0] = results[2];
    // Only part of this register is the result; the fixed code beside it is written again. The
    // other two registers are copied whole.
    SetField(Fcal2, L::Fcal2Result, m_image[FcalResult2]);
    SetField(Fcal2, L::Fcal2Fixed, L::Fcal2FixedCode);
    m_image[Fcal1] = m_image[FcalResult1];
    m_image[Fcal0] = m_image[FcalResult0];
    Program(Fcal2);
    Program(Fcal1);
    Program(Fcal0);
    return !m_programFailed;
}

void Si5338::ProgramDevice()
{
    TimedSteps steps;
    ProgramSteps(steps);
    steps.RunNow();
}

// Queues the programming sequence without touching the chip yet. The steps capture this object and
// read the image when they run, so the object must outlive them, and image changes made by an
// earlier step are still sent.
void Si5338::ProgramSteps(TimedSteps& steps)
{
    if (!m_imageLoaded) {
        m_log.Log("Si5338: not programmed, its registers were never read");
        return;
    }
    // Outputs go off and loss-of-lock is paused before the map changes, so no output runs from a
    // half-written plan.
    steps.Add([this] {
        m_programFailed = false;
        WriteAllOutputsEnabled(false);
        WriteLossOfLockPaused(true);
    });
    // WriteRegisterMap in pieces: each bit-banged write takes a few hundred microseconds.
    for (const auto& range : L::MapRanges)
        for (unsigned first = range[0]; first <= range[1]; first += MapWritesPerStep) {
            const unsigned last = std::min(first + MapWritesPerStep - 1, range[1]);
            steps.Add([this, first, last] {
                for (unsigned r = first; r <= last; ++r)
                    Program(r);
            });
        }
    steps.Add(
        [this] {
            // Sends the per-output enable bits while the all-outputs disable bit, set in the first
            // step, is still in the image.
            Program(OutputEnable);
            if (m_programFailed)
                return;
            // The result is only traced; a missing clock does not stop the sequence.
            CheckPllClockIn();
            // The override must be off before the reset, or the VCO would keep the calibration of
            // the previous plan instead of finding its own.
            WriteFcalOverride(false);
            SoftReset();
            WriteLossOfLockPaused(false);
        },
        LockWaitMs);
    // Runs after the lock wait, because the calibration results are only meaningful once the PLL
    // has settled on the new plan. A missing lock is traced and does not stop the step.
    steps.Add([this] {
        if (m_programFailed)
            return;
        CheckPllLockStatus();
        // Without the chip's own results the override would fix the VCO to unread values; the
        // locked chip's outputs are enabled all the same.
        if (CopyFcalValues())
            WriteFcalOverride(true);
        // If a calibration write failed, Program ignores this call and the chip's outputs stay
        // off.
        WriteAllOutputsEnabled(true);
    });
}

// --- status ---

std::optional<bool> Si5338::ReadStatusBit(int bit)
{
    std::uint8_t value = 0;
    if (!TryRead(Status, value)) {
        m_log.Log("Si5338: status register not read");
        return std::nullopt;
    }
    m_image[Status] = value;
    return Bit(bit).Get(m_image[Status]);
}

bool Si5338::IsPllLocked()
{
    const auto notLocked = ReadStatusBit(L::NotLocked.shift);
    // The chip reports the fault condition, so locked means that the read worked and the bit is
    // clear. The two clock checks follow the same rule.
    return notLocked && !*notLocked;
}

bool Si5338::IsInputClockPresent()
{
    const auto lost = ReadStatusBit(L::InputLost.shift);
    return lost && !*lost;
}

bool Si5338::IsFeedbackClockPresent()
{
    const auto lost = ReadStatusBit(L::FeedbackLost.shift);
    return lost && !*lost;
}

void Si5338::CheckPllLockStatus()
{
    m_trace.Log("Si5338::Check Pll LockStatus");
    const bool locked = IsPllLocked();
    m_trace.LogInt("Si5338::Lock = ", locked ? 1 : 0, 10);
    if (!locked)
        m_trace.Log("Si5338::Lock FAILED");
    m_trace.LogInt64("Si5338::R218 = ", m_image[Status], 10);
}

void Si5338::CheckPllClockIn()
{
    m_trace.Log("Si5338::Check Pll ClockIn");
    // Sources 0 and 1 come in through the clock input, 2 and 3 through the feedback input, as
    // SelectReferenceSource sets them up.
    const bool present = ReferenceSource() == 0 || ReferenceSource() == 1
                             ? IsInputClockPresent()
                             : IsFeedbackClockPresent();
    m_trace.LogInt("Si5338::Bit = ", present ? 1 : 0, 10);
    m_trace.LogInt64("Si5338::R218 = ", m_image[Status], 10);
}

// --- dividers ---

bool Si5338::IsValidOutputDivider(unsigned divider) const
{
    return m_codeOfDivider.count(divider) != 0;
}

// Strictly larger: 4 gives 8. At 32 and above there is nothing larger and 32 is returned.
unsigned Si5338::NextLargerDivider(unsigned n) const
{
    if (m_legalDividers.empty())
        return 0;
    for (std::uint32_t d : m_legalDividers)
        if (d > n)
            return d;
    return 32;
}

// Strictly smaller, searched from the top: 4 gives 2. For 0 and 1 the answer is 1.
unsigned Si5338::NextSmallerDivider(unsigned n) const
{
    if (m_legalDividers.empty())
        return 0;
    for (auto d = m_legalDividers.rbegin(); d != m_legalDividers.rend(); ++d)
        if (*d < n)
            return *d;
    return 1;
}

unsigned Si5338::CodeOfDivider(unsigned divider) const
{
    const auto it = m_codeOfDivider.find(divider);
    return it == m_codeOfDivider.end() ? m_codeOfDivider.at(1) : it->second;
}

unsigned Si5338::DividerOfCode(unsigned code) const
{
    const auto it = m_dividerOfCode.find(code);
    return it == m_dividerOfCode.end() ? 1 : it->second;
}

// Turns the ratio a + b/c into the chip's three parameters: p1 holds the scaled whole part less an
// offset, p2 the remainder over c, and p3 is c. A whole ratio with c of 1 therefore gives p2 = 0
// and p3 = 1. Call it only with a ratio that MultisynthCanMake accepted, as a negative p1 would
// wrap to a huge value.
Si5338::Multisynth Si5338::EncodeMultisynth(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    if (c == 0)
        c = 1;
    const double x = (static_cast<double>(a) * c + b) * L::MultisynthScale;
    Multisynth m;
    const double p1 = std::floor(x / c - L::MultisynthOffset);
    m.p1 = static_cast<std::uint32_t>(static_cast<std::int64_t>(p1));
    m.p2 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) % c);
    m.p3 = c;
    return m;
}

// Indexes below FeedbackIndex are the outputs and FeedbackIndex itself is the feedback; larger
// ones are ignored. Zero is stored as 1 because the planner divides by the denominator.
void Si5338::SetDenominator(unsigned index, std::uint32_t c)
{
    if (index <= FeedbackIndex)
        m_denominators[index] = c == 0 ? 1 : c;
}

std::uint32_t Si5338::Denominator(unsigned index) const
{
    return index <= FeedbackIndex ? m_denominators[index] : 0;
}

void Si5338::SetRounding(unsigned index, bool on)
{
    if (index <= FeedbackIndex)
        m_rounding[index] = on ? 1 : 0;
}

Si5338::Ratio Si5338::MultisynthRatio(unsigned index) const
{
    return index <= FeedbackIndex ? m_ratios[index] : Ratio{};
}

// --- PllTimebaseDevice ---

void Si5338::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    // Illegal dividers are dropped here; without the check CodeOfDivider would quietly turn them
    // into 1.
    if (output < Outputs && IsValidOutputDivider(divider))
        SetField(OutputConfig + output, L::RDividerCode, CodeOfDivider(divider));
}

bool Si5338::IsValidDivider(unsigned, std::uint32_t divider)
{
    return IsValidOutputDivider(divider);
}

// Gives the legal neighbours of the truncated ratio: 5.7 gives 4 and 8. A ratio that is itself
// legal is not returned, so 4 gives 2 and 8.
void Si5338::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    const float t = std::trunc(ratio);
    // NaN, negative and too large ratios become 0, which yields 1 for both neighbours.
    const unsigned n = t > 0.0f && t < 4294967295.0f ? static_cast<unsigned>(t) : 0;
    upper = NextLargerDivider(n);
    lower = NextSmallerDivider(n);
}

void Si5338::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output < Outputs)
        SetField(OutputEnable, L::OutputDisable(output), !enabled);
}

bool Si5338::PrepareImage()
{
    if (!LoadRegisterImage()) {
        // Nothing was programmed: no output is known to run at a planned frequency.
        for (unsigned o = 0; o < Outputs; ++o)
            SetActualFrequency(o, 0.0);
        return false;
    }
    SetPllEnabled(true);
    for (unsigned o = 0; o < Outputs; ++o)
        SetOutputDividerSource(o, static_cast<int>(L::OwnMultisynth));
    for (unsigned o = 0; o < Outputs; ++o)
        SetDivider(o, 1);
    // Runs last so that a derived class can override the defaults above, such as the divider
    // source of one output.
    OnInit();
    return true;
}

// Reads the chip, plans, then programs. If the read fails, nothing is planned or written.
void Si5338::Initialize()
{
    if (!PrepareImage())
        return;
    BeforeUpdate();
    Update();
    AfterUpdate();
    ProgramDevice();
}

void Si5338::Reapply()
{
    TimedSteps steps;
    ReapplySteps(steps);
    steps.RunNow();
}

void Si5338::ReapplySteps(TimedSteps& steps)
{
    // Decided when the steps run: an Initialize whose read failed is made up for first.
    steps.AddSteps([this](TimedSteps& part) {
        if (!m_imageLoaded && !PrepareImage())
            return;
        // Queued ahead of the programming steps, so the update has finished changing the image
        // before the first register is sent.
        part.Add([this] {
            OnReapply();
            BeforeUpdate();
            Update();
            AfterUpdate();
        });
        ProgramSteps(part);
    });
}

void Si5338::SetAdcClock(double hz)
{
    SetOutputFrequency(AdcOutputIndex(), hz);
}

void Si5338::DividerModeUpdate()
{
    if (InputFrequency(static_cast<unsigned>(ReferenceSource())) == 0.0)
        return;
    (void)Rate();
}

// Checks that p1 fits its field. A ratio too small for the offset would make it negative, one too
// large would pass P1Maximum.
bool Si5338::MultisynthCanMake(const Ratio& ratio)
{
    const std::uint32_t c = ratio.c == 0 ? 1 : ratio.c;
    const double p1 =
        std::floor((static_cast<double>(ratio.a) * c + ratio.b) * L::MultisynthScale / c) -
        L::MultisynthOffset;
    return p1 >= 0.0 && p1 <= L::P1Maximum;
}

// Splits a ratio into a + b/c with the denominator configured for that index: 25.5 with c = 1000
// gives a = 25 and b = 500. With c = 1 the fraction is lost and 25 remains, unless rounding is on,
// which gives 26.
bool Si5338::PlanRatio(unsigned index, double ratio, Ratio& out)
{
    if (m_rounding[index])
        ratio = std::floor(ratio + 0.5);
    if (!FitsUnsigned32(ratio))
        return false;
    out.c = m_denominators[index];
    out.a = static_cast<std::uint32_t>(ratio);
    const double b = (ratio - out.a) * out.c;
    out.b = FitsUnsigned32(b) ? static_cast<std::uint32_t>(b) : 0;
    return true;
}

// Picks the feedback ratio that brings the VCO near VcoTarget, then one ratio per used output, and
// writes them to the image. Without a reference or a rate it returns at once, leaving the earlier
// plan in the image.
void Si5338::FrequencyModeUpdate()
{
    const double reference = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    if (reference == 0.0 || Rate() == 0.0)
        return;
    m_trace.Log("Si5338::FrequencyModeUpdate()");
    double pfd = reference;
    if (m_pfdReferenceKind == 1)
        pfd = reference / InputDivider();
    else if (m_pfdReferenceKind == 2)
        pfd = reference / FeedbackInputDivider();
    m_trace.LogDouble("Si5338::Reference() = ", reference);
    m_trace.LogDouble("Si5338::FPfd = ", pfd);

    // Everything is planned before anything changes: an output asked for 0 Hz, or ratios that
    // do not fit the counters, leave the previous plan in place.
    Ratio feedback;
    const double n = VcoTarget / pfd;
    if (!PlanRatio(FeedbackIndex, n, feedback) || !MultisynthCanMake(feedback)) {
        m_trace.LogDouble("Si5338::N out of range, plan kept: N_trial = ", n);
        return;
    }
    // Recomputed from the ratio actually chosen, since truncation or rounding can move it off the
    // target. A ratio of 100 at 25 MHz makes 2.5 GHz, and an output at 100 MHz then needs a ratio
    // of 25.
    const double vco = (feedback.a + static_cast<double>(feedback.b) / feedback.c) * pfd;
    std::array<Ratio, Outputs> ratios = {};
    for (unsigned o = 0; o < Outputs; ++o) {
        if (!OutputUsed(o))
            continue;
        const double f = OutputFrequency(o);
        // The negated test also rejects a NaN frequency, and it comes first so that the division
        // is never by zero.
        if (!(f > 0.0) || !PlanRatio(o, vco / f, ratios[o]) || !MultisynthCanMake(ratios[o])) {
            m_trace.LogDouble("Si5338::Output frequency not reachable, plan kept: Out Freq = ", f);
            m_log.LogInt("Si5338: no plan for output ", static_cast<int>(o), 10);
            return;
        }
    }

    // From here on nothing can fail, so the stored plan and the image change together.
    m_pfdFrequency = pfd;
    m_trace.LogDouble("Si5338::N_trial = ", m_rounding[FeedbackIndex] ? std::floor(n + 0.5) : n);
    m_trace.LogInt64("Si5338::N Int   = ", feedback.a, 10);
    m_trace.LogInt64("Si5338::N Num   = ", feedback.b, 10);
    m_trace.LogInt64("Si5338::N Denom = ", feedback.c, 10);
    m_ratios[FeedbackIndex] = feedback;
    m_vcoFrequency = vco;
    m_trace.LogDouble("Si5338::FVco = ", vco);
    for (unsigned o = 0; o < Outputs; ++o) {
        m_trace.LogInt("Si5338::Calculating M for output ", static_cast<int>(o), 10);
        if (!OutputUsed(o))
            continue;
        const Ratio& m = ratios[o];
        m_trace.LogDouble("Si5338::Out Freq = ", OutputFrequency(o));
        m_trace.LogDouble("Si5338::M_trial = ", m.a + static_cast<double>(m.b) / m.c);
        m_trace.LogInt64("Si5338::M Int   = ", m.a, 10);
        m_trace.LogInt64("Si5338::M Num   = ", m.b, 10);
        m_trace.LogInt64("Si5338::M Denom = ", m.c, 10);
        m_ratios[o] = m;
    }
    const Multisynth fb = EncodeMultisynth(feedback.a, feedback.b, feedback.c);
    SetFeedbackMultisynth(fb.p1, fb.p2, fb.p3);
    for (unsigned o = 0; o < Outputs; ++o) {
        if (!OutputUsed(o))
            continue;
        const Multisynth ms = EncodeMultisynth(m_ratios[o].a, m_ratios[o].b, m_ratios[o].c);
        SetMultisynth(o, ms.p1, ms.p2, ms.p3);
        // The output's own divider comes after the multisynth: 2.5 GHz with ratio 25 and divider 2
        // is reported as 50 MHz.
        const double divider = Divider(o) != 0 ? Divider(o) : 1;
        SetActualFrequency(
            o,
            vco / (m_ratios[o].a + static_cast<double>(m_ratios[o].b) / m_ratios[o].c) / divider);
    }
    // These depend on the phase detector and VCO frequencies just planned, so they must be redone
    // with every new plan.
    SetKPhi(pfd, vco);
    SetLoopBandwidth(pfd, vco);
    SetSlewCal(vco);
    SetPiCal();
    m_trace.Log("End of Si5338::FrequencyModeUpdate()");
}

Tarvo_Sorva_SioPll::Tarvo_Sorva_SioPll(TarvoDeviceMap* map, I2CDevice* device)
    : Si5338(device), m_map(map)
{
    for (unsigned input = 0; input < 4; ++input)
        SetInputFrequency(input, ReferenceFrequency);
    // Selects the source number for good, but the input configuration it puts in the image is
    // overwritten by the first register load, which is why OnInit sets code 9 again.
    SelectReferenceSource(1);
    // Silences the detailed trace only; failures still go to m_log.
    m_trace.SetEnabled(false);
}

// Applies the board's settings to a freshly loaded image. Output 2 is unused: its driver and
// multisynth are powered down and it is not enabled.
void Tarvo_Sorva_SioPll::OnInit()
{
    // A denominator of 1 leaves whole-number ratios only, for the feedback as well as the outputs.
    for (unsigned i = 0; i <= FeedbackIndex; ++i)
        SetDenominator(i, 1);
    for (unsigned o = 0; o < Outputs; ++o) {
        SetDriverPowerDown(o, o == 2);
        SetMultisynthPowerDown(o, o == 2);
    }
    SetInputConfiguration(9, static_cast<float>(ReferenceFrequency));
    SetFeedbackInputConfiguration(2);
    // With type 0 the planner feeds the reference to the phase detector undivided.
    SetPfdReferenceSelect(0);
    SetFeedbackSelect(false, 5);
    // Replaces the own-multisynth source that PrepareImage has just given every output.
    SetOutputDividerSource(2, 7);
    for (unsigned o = 0; o < Outputs; ++o) {
        const bool used = o != 2;
        SetOutputUsed(o, used);
        SetDriverFormat(o, 6, 0);
        SetOutputEnabled(o, used);
    }
    for (int o = 0; o < 4; ++o)
        SetDriverTrim(o, 4);
    for (unsigned o = 0; o < Outputs; ++o)
        SetDriverSupply(o, 1);
    for (unsigned o = 0; o < Outputs; ++o)
        SetOutputPhaseControl(o, 0);
    // Output 2 gets a frequency too, but the planner skips it because it is marked unused.
    for (unsigned o = 0; o < Outputs; ++o)
        SetOutputFrequency(o, BoardFrequency);
}

} // namespace Corvane
