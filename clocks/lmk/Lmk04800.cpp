/*
 * Plans and programs a clock chip with two PLLs through a serial word port. The planner and the
 * field setters work on m_image, a copy of the chip's registers, and WriteDataRegisters sends it.
 * Initialize resets the chip, reads its registers into the image, lays defaults and a new plan
 * over them and writes the result; Reapply does the same without the reset while the image is
 * still valid. m_imageRead guards this order: nothing is sent from an image that was not read
 * back, and a failed Program clears the flag and reports the outputs as stopped.
 */
#include "clocks/lmk/Lmk04800.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

namespace Corvane {

namespace {

using L = Lmk04800Layout;

// The field `bits` of pair register `pair`; a pair above the last selects pair 0.
L::RegisterField PairField(unsigned pair, BitField bits)
{
    return {pair < L::Pairs ? pair : 0, bits};
}

} // namespace

// --- VCO view ---

double Lmk04800::InternalVcxo::MinFrequency()
{
    return m_owner->m_vcoMinimum;
}

double Lmk04800::InternalVcxo::MaxFrequency()
{
    return m_owner->m_vcoMaximum;
}

bool Lmk04800::InternalVcxo::IsValidFrequency(double hz)
{
    return m_owner->IsValidVcoFrequency(hz);
}

double Lmk04800::InternalVcxo::ClampFrequency(double hz)
{
    return m_owner->ClampVcoFrequency(hz);
}

void Lmk04800::InternalVcxo::SetVcoFrequency(double hz)
{
    m_owner->Vco_SetVcoFrequency(hz);
}

// --- construction ---

Lmk04800::Lmk04800(IAddressingSpace& space, const RegisterIndexes* indexes, std::int32_t mode)
    : PllTimebaseDevice(2, L::Outputs), m_mode(mode), m_control(space, indexes->control),
      m_data(space, indexes->data)
{
    // SetOutputDividers raises the divider of an output whose frequency would pass this ceiling.
    m_outputMaxima.fill(1.5e9f);
    SetVcoRange(L::DefaultVariant);
    BuildValueTables();
}

Lmk04800::~Lmk04800() = default;

void Lmk04800::BuildValueTables()
{
    for (std::uint32_t code = 0; code < std::size(L::PreDividerOfCode); ++code) {
        const std::uint32_t v = L::PreDividerOfCode[code];
        m_preDividers.push_back(v);
        m_preCodes[v] = code;
        m_preValues[code] = v;
    }
    // The values are listed apart from the code loop below, which meets 2 twice and would list it
    // twice. Their ascending order decides which prescaler SplitPrescaler tries first.
    for (std::uint32_t v = 2; v <= 8; ++v) {
        m_prescalers.push_back(v);
        m_vcoDividers.push_back(v);
    }
    // Codes 1 and 2 both read as 2; the later, 2, is the one written.
    for (std::uint32_t code = 0; code < 8; ++code) {
        const std::uint32_t v = L::PrescalerOfCode(code);
        m_prescalerCodes[v] = m_vcoDividerCodes[v] = code;
        m_prescalerValues[code] = m_vcoDividerValues[code] = v;
    }
}

// --- image ---

void Lmk04800::SetField(unsigned reg, int shift, int width, std::uint32_t value)
{
    if (reg >= ImageWords)
        return;
    // A value too wide for its field is stored as the field's largest value, so it cannot spill
    // into neighbouring bits: 40 in a 5-bit field becomes 31. A negative int cast by a caller
    // arrives as a huge number and ends at the maximum too.
    const std::uint32_t mask = BitField{0, width}.Mask();
    if (value > mask) {
        m_log.Log("Lmk04800::value " + std::to_string(value) + " for register " +
                  std::to_string(reg) + " clamped to " + std::to_string(mask));
        value = mask;
    }
    m_image[reg] = (m_image[reg] & ~(mask << shift)) | value << shift;
}

std::uint32_t Lmk04800::Field(unsigned reg, int shift, int width) const
{
    return reg < ImageWords ? BitField{shift, width}.Get(m_image[reg]) : 0;
}

void Lmk04800::SetImageWord(std::uint8_t index, std::uint32_t value)
{
    if (index < ImageWords)
        m_image[index] = value;
}

std::uint32_t Lmk04800::ImageWord(std::uint8_t index) const
{
    return index < ImageWords ? m_image[index] : 0;
}

void Lmk04800::SetMode(int mode)
{
    SetField(L::Mode, static_cast<std::uint32_t>(mode));
}

void Lmk04800::SetPairPowerDown(unsigned pair, bool on)
{
    SetField(PairField(pair, L::PairPowerDown), on);
}

void Lmk04800::SetPairBit30(unsigned pair, bool on)
{
    // The bit exists in registers 3 and 4 only as far as this setter goes; a pair other than 4
    // lands in register 3.
    SetField(pair == 4 ? 4 : 3, L::PairBit30.shift, L::PairBit30.width, on);
}

void Lmk04800::SetPairDelaySelect(unsigned pair, int value)
{
    SetField(PairField(pair, L::PairDelaySelect), static_cast<std::uint32_t>(value));
}

void Lmk04800::SetPairDigitalDelay(unsigned pair, std::uint32_t delay)
{
    // Delays outside 5 to 522 are moved to the nearer end, so 0 is stored as 5 and 600 as 522.
    SetField(PairField(pair, L::PairDigitalDelay), std::clamp<std::uint32_t>(delay, 5, 522));
}

void Lmk04800::SetPairHalfStep(unsigned pair, bool on)
{
    SetField(PairField(pair, L::PairHalfStep), on);
}

void Lmk04800::SetOutputFormat(unsigned output, int format, bool remember)
{
    if (output >= L::Outputs)
        return;
    // With remember false the field changes but m_formats keeps the earlier format, which is how
    // ApplyOutputEnable can switch an output off and later bring its format back.
    SetField(L::FormatOf(output), static_cast<std::uint32_t>(format));
    if (remember)
        m_formats[output] = format;
}

void Lmk04800::SetR11PairBit(unsigned pair, bool on)
{
    // A pair out of range is ignored here, whereas setters that go through PairField fall back to
    // pair 0.
    if (pair < L::Pairs)
        SetField(L::R11PairBit(pair), on);
}

void Lmk04800::SetOscinFrequencyRange(double referenceMHz, double pdf2MHz)
{
    // Both arguments are in MHz. A reference of 122.88 gives range 1, and one above 255 gives 4,
    // not 3.
    const std::uint32_t range = referenceMHz <= 63    ? 0
                                : referenceMHz <= 127 ? 1
                                : referenceMHz <= 255 ? 2
                                                      : 4;
    SetField(L::OscinRange, range);
    SetField(L::FastPdf2, pdf2MHz > 100);
}

// --- values ---

std::uint32_t Lmk04800::PreDividerCode(std::uint32_t v) const
{
    // The code lookups return 0 for a value without a code, and the reverse lookups further down
    // return 1 for an unknown code. Neither reports the miss, so callers must pass legal values if
    // they need to rely on the result.
    const auto it = m_preCodes.find(v);
    return it != m_preCodes.end() ? it->second : 0;
}

std::uint32_t Lmk04800::PrescalerCode(std::uint32_t v) const
{
    const auto it = m_prescalerCodes.find(v);
    return it != m_prescalerCodes.end() ? it->second : 0;
}

std::uint32_t Lmk04800::VcoDividerCode(std::uint32_t v) const
{
    const auto it = m_vcoDividerCodes.find(v);
    return it != m_vcoDividerCodes.end() ? it->second : 0;
}

std::uint32_t Lmk04800::PreDividerOfCode(std::uint32_t c) const
{
    const auto it = m_preValues.find(c);
    return it != m_preValues.end() ? it->second : 1;
}

std::uint32_t Lmk04800::PrescalerOfCode(std::uint32_t c) const
{
    const auto it = m_prescalerValues.find(c);
    return it != m_prescalerValues.end() ? it->second : 1;
}

std::uint32_t Lmk04800::VcoDividerOfCode(std::uint32_t c) const
{
    const auto it = m_vcoDividerValues.find(c);
    return it != m_vcoDividerValues.end() ? it->second : 1;
}

bool Lmk04800::IsValidVcoFrequency(double hz) const
{
    return m_vcoMinimum <= hz && hz <= m_vcoMaximum;
}

double Lmk04800::ClampVcoFrequency(double hz) const
{
    return std::clamp(hz, m_vcoMinimum, m_vcoMaximum);
}

std::uint32_t Lmk04800::RoundedRatio(double a, double b)
{
    // The negated comparison also catches NaN. With the upper limit checked too, the conversion to
    // 32 bits and the rounding step below cannot overflow; 0 stands for a ratio that cannot be
    // used.
    if (b == 0.0 || !(a / b >= 0.0) || a / b > 4294967295.0)
        return 0;
    const double q = a / b;
    const double whole = std::trunc(q);
    // An exact half rounds down: 24.5 gives 24 and 24.6 gives 25.
    return static_cast<std::uint32_t>(whole) + (q - whole > 0.5 ? 1u : 0u);
}

void Lmk04800::SplitPrescaler(std::uint32_t n, std::uint32_t& p, std::uint32_t& n2) const
{
    // Takes the smallest prescaler that divides n, so 245 becomes 5 * 49. When none from 2 to 8
    // fits, the product falls short of n: 121 becomes 2 * 60 = 120. The caller therefore has to
    // work out the VCO frequency again from p and n2. An n of 0 or 1 yields n2 = 0, which
    // FrequencyModeUpdate refuses.
    for (std::uint32_t candidate : m_prescalers) {
        if (n % candidate == 0) {
            p = candidate;
            n2 = n / candidate;
            return;
        }
    }
    p = 2;
    n2 = n >> 1;
}

std::uint32_t Lmk04800::ImageOutputDivider(unsigned output) const
{
    // The two outputs of a pair share one divider register, so outputs 4 and 5 both read register
    // 2.
    return output < L::Outputs ? Field(output / 2, L::PairDivider.shift, L::PairDivider.width) : 1;
}

// --- uWire ---

bool Lmk04800::WaitControlBit(int bit)
{
    // Returns as soon as the bit is seen and gives up after UWirePolls tests, with a delay of 1 us
    // after each failed one.
    for (int i = 0; i < UWirePolls; ++i) {
        if (m_control.TestBit(bit))
            return true;
        TimeSource().DelayUs(1);
    }
    return false;
}

// Drops the result, so a caller learns of a failed write only from the log; code that must react
// uses TryWrite or Program.
void Lmk04800::Write(std::uint8_t reg, std::uint32_t value)
{
    (void)TryWrite(reg, value);
}

bool Lmk04800::TryWrite(std::uint8_t reg, std::uint32_t value)
{
    if (reg != ReadBackRegister)
        m_log.Log("Lmk04800::Write 0x" + Hex(value) + " to reg " + Hex(reg));
    // The register number replaces whatever the value holds in those bits, so image words need not
    // carry their own number.
    const std::uint32_t word = (value & ~L::UWireRegister.Mask()) | L::UWireRegister.Put(reg);
    // A busy engine is not fed: it could drop the word.
    if (!WaitControlBit(ReadyBit)) {
        m_log.Log(" Lmk04800 UWire Port Ready Failure (>5us), write of reg " + Hex(reg) +
                  " not made");
        return false;
    }
    m_data.Write(word);
    TimeSource().SleepMs(1);
    // A transfer the engine did not finish within the wait did not reach the chip.
    if (!WaitControlBit(ReadyBit)) {
        m_log.Log(" Lmk04800 UWire Port write of reg " + Hex(reg) + " not finished (>5us)");
        return false;
    }
    return true;
}

bool Lmk04800::Program(std::uint8_t reg, std::uint32_t value)
{
    // Used where a lost word makes the image unreliable. WriteDisable and the read command call
    // TryWrite instead, because their failure does not leave a half-written plan.
    if (TryWrite(reg, value))
        return true;
    // The chip holds part of a plan: the image no longer tells what it holds and no output is
    // known to run until the next Initialize or Reapply reads it anew.
    m_writeFailed = true;
    m_imageRead = false;
    ReportNoOutputs();
    return false;
}

void Lmk04800::ReportNoOutputs()
{
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetActualFrequency(o, 0.0);
}

std::uint32_t Lmk04800::Read(std::uint8_t reg)
{
    // A failed read returns this 0, which looks the same as a register holding 0. TryRead tells
    // the two apart.
    std::uint32_t value = 0;
    (void)TryRead(reg, value);
    return value;
}

bool Lmk04800::TryRead(std::uint8_t reg, std::uint32_t& value)
{
    const std::uint32_t word = L::ReadBackSelect.Put(reg);
    if (!WaitControlBit(ReadyBit)) {
        m_log.Log(" Lmk04800 UWire Port Ready Failure (>5us), read of reg " + Hex(reg) + " failed");
        return false;
    }
    // A read takes two transfers: the first stores the wanted register number in the read-back
    // register, and once the valid bit is set the data word holds that register's content. On
    // failure the caller's value is left untouched.
    if (!TryWrite(ReadBackRegister, word))
        return false;
    if (!WaitControlBit(ValidBit)) {
        m_log.Log(" Lmk04800 UWire Port DataValid Failure (>5us), read of reg " + Hex(reg) +
                  " failed");
        return false;
    }
    value = m_data.Read();
    m_log.Log("Lmk04800::Read 0x" + Hex(value) + " from reg " + Hex(reg));
    return true;
}

bool Lmk04800::ReadBackRegisters()
{
    // Reads into a copy and takes it over only when every register was read, so a failure midway
    // cannot mix fresh words with old ones. The old image stays but is marked unread.
    auto image = m_image;
    for (const auto& range : L::DataRanges)
        for (unsigned r = range[0]; r <= range[1]; ++r)
            if (!TryRead(static_cast<std::uint8_t>(r), image[r])) {
                m_imageRead = false;
                return false;
            }
    m_image = image;
    m_imageRead = true;
    return true;
}

void Lmk04800::WriteDataRegisters()
{
    TraceScope scope(m_log, "Lmk04800::WriteDataRegisters()");
    // An image never read back holds the planner's guesses over the chip's own words; a write
    // not taken was said when it failed.
    if (!m_imageRead) {
        if (!m_writeFailed)
            m_log.Log("Lmk04800 registers not written: the chip was never read");
        return;
    }
    // Stops at the first word not taken. Program has then cleared m_imageRead, so later calls send
    // nothing until the chip has been read again.
    for (const auto& range : L::DataRanges)
        for (unsigned r = range[0]; r <= range[1]; ++r)
            if (!Program(static_cast<std::uint8_t>(r), m_image[r]))
                return;
}

void Lmk04800::WriteDataRegistersHeld()
{
    // The hold bit surrounds the whole transfer. It is dropped even when WriteDataRegisters
    // returns early, so a failed write does not leave it set.
    SetControlHold(true);
    WriteDataRegisters();
    SetControlHold(false);
}

void Lmk04800::SetControlHold(bool on)
{
    m_control.SetBit(HoldBit, on);
}

bool Lmk04800::SetReset(bool on)
{
    // Works on the chip's own word instead of the image, because PrepareImage calls this before
    // the image has been read back. The other bits of the register are therefore kept.
    std::uint32_t value = 0;
    if (!TryRead(static_cast<std::uint8_t>(L::Reset.reg), value)) {
        // A chip this driver put in reset is let out of it all the same, with the word the
        // reset went in with: nothing of the failed read is written.
        if (on || !m_resetWord) {
            m_log.Log("Lmk04800 reset not written: reset register not read");
            return false;
        }
        m_log.Log("Lmk04800 reset register not read: reset released with the word it was set by");
        value = *m_resetWord;
    }
    value = (value & ~L::Reset.bits.Mask()) | L::Reset.bits.Put(on);
    // A release not taken keeps the word of the reset for the next one.
    if (!Program(static_cast<std::uint8_t>(L::Reset.reg), value))
        return false;
    // The word is remembered only after the chip took the reset, and forgotten once the release
    // went through. It is what allows a release when the register cannot be read.
    m_resetWord = on ? std::optional<std::uint32_t>(value) : std::nullopt;
    return true;
}

void Lmk04800::ApplyChipEnable(const bool* enabled)
{
    // Changes the image and waits; the chip sees the bit only when WriteDataRegisters or
    // WriteDisable sends the word. The pointer is dereferenced unchecked and must not be null.
    SetField(L::ChipEnable, *enabled);
    TimeSource().SleepMs(10);
}

void Lmk04800::SetVcoRange(unsigned variant)
{
    // An unknown variant keeps the range already in force.
    if (variant >= std::size(L::VcoRanges))
        return;
    m_vcoVariant = variant;
    m_vcoMinimum = L::VcoRanges[variant].minimum;
    m_vcoMaximum = L::VcoRanges[variant].maximum;
}

void Lmk04800::Vco_SetVcoFrequency(double hz)
{
    TraceScope scope(m_log, "Lmk04800::Vco_SetVcoFrequency()");
    // Only records and logs the planned frequency; the counters that produce it are set by
    // FrequencyModeUpdate.
    m_vcoFrequency = hz;
    m_log.Log("VCO Values");
    m_log.LogDouble("Lmk04800::Output Vco Freq (MHz) =", hz / 1e6);
}

// --- module operations ---

void Lmk04800::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Must be set before Initialize runs, since PrepareImage copies this flag into the chip-enable
    // field after the reset has cleared it.
    m_enabled = enabled;
    ApplyChipEnable(&m_enabled);
    if (m_enabled) {
        Initialize();
        // The read-back of Initialize replaced the image; the chip stays enabled. An Initialize
        // that failed a read or a write left the image unread: Reapply resets the chip and reads
        // it anew.
        SetField(L::ChipEnable, true);
        Reapply();
    } else if (!WriteDisable()) {
        // The chip runs on: so does the driver, and the next disable tries again.
        m_enabled = true;
        SetField(L::ChipEnable, true);
    } else {
        ReportNoOutputs();
    }
}

bool Lmk04800::WriteDisable()
{
    // A chip reported disabled is off. Its other bits of the word come from the chip when the
    // image was never read back.
    std::uint32_t word = m_image[L::ChipEnable.reg];
    if (!m_imageRead && !TryRead(static_cast<std::uint8_t>(L::ChipEnable.reg), word)) {
        m_log.Log("Lmk04800 disable not written: chip-enable register not read");
        return false;
    }
    // The remaining bits come from word, which is either the image or the register just read, and
    // the enable bit comes from the image, where ApplyChipEnable has already put the new state.
    const std::uint32_t enable = L::ChipEnable.bits.Mask();
    word = (word & ~enable) | (m_image[L::ChipEnable.reg] & enable);
    // Sent with TryWrite so that a failure leaves m_imageRead as it is; SetEnabled then goes back
    // to the enabled state and the image can still be used.
    return TryWrite(static_cast<std::uint8_t>(L::ChipEnable.reg), word);
}

bool Lmk04800::IsLocked()
{
    return m_control.TestBit(LockedBit);
}

void Lmk04800::SetExternalClockMode(bool external)
{
    // Leaving external clock mode restores the mode given to the constructor. m_mode itself is not
    // changed, so FeedbackFrequency goes on following the constructor's mode.
    SetMode(external ? static_cast<int>(L::ModeExternalClock) : m_mode);
}

void Lmk04800::SelectReferenceSource(int source)
{
    m_selectedReference = source;
    SetReferenceSource(source);
}

void Lmk04800::SetReferenceSource(int source)
{
    // Only source 1 selects input 1; other numbers, 2 or -1 for instance, select input 0. The
    // field and the base class get this same number, while m_selectedReference keeps the number as
    // it was asked for.
    const int number = source == 1 ? 1 : 0;
    m_log.Log("Lmk04800::SetReferenceSource");
    m_log.LogInt("...source=", source, 10);
    m_log.LogInt("...source_no=", number, 10);
    SetField(L::ClkinSelect, static_cast<std::uint32_t>(number));
    PllTimebaseDevice::SetReferenceSource(number);
}

// --- timebase ---

void Lmk04800::SetOutputFrequency(unsigned output, double hz)
{
    // Both outputs of a pair get the frequency because they share a divider: a request for output
    // 5 also sets output 4.
    PllTimebaseDevice::SetOutputFrequency(output & ~1u, hz);
    PllTimebaseDevice::SetOutputFrequency(output | 1u, hz);
}

void Lmk04800::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    m_log.LogInt64("output = ", output, 10);
    m_log.LogInt64("divide_by = ", divider, 10);
    // An illegal divider or output leaves the old divider in the image. A legal one is stored as
    // the plain number, without a code table.
    if (!IsValidDividerValue(divider) || output >= L::Outputs)
        return;
    SetField(output / 2, L::PairDivider.shift, L::PairDivider.width, divider);
    m_log.Log("...set register image");
}

bool Lmk04800::IsValidDivider(unsigned, std::uint32_t divider)
{
    return IsValidDividerValue(divider);
}

void Lmk04800::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    // 4294967040 is the largest float below 2^32, so the conversion that follows stays in range
    // and t + 1 cannot wrap.
    const float whole = std::trunc(std::clamp(ratio, 0.0f, 4294967040.0f));
    const auto t = static_cast<std::uint32_t>(whole);
    // Both ends stay legal, so no stale divider is kept.
    lower = std::clamp<std::uint32_t>(t, 1, MaxDivider());
    // A ratio of 12.4 gives 12 and 13, and a whole ratio of 12 gives the same pair. A ratio of 0.3
    // gives 1 and 1.
    upper = std::min<std::uint32_t>(t + 1, MaxDivider());
}

void Lmk04800::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output >= L::Outputs)
        return;
    if (enabled)
        SetOutputFormat(output, m_formats[output], true);
    else
        SetOutputFormat(output, 0, false);
}

bool Lmk04800::PrepareImage()
{
    // The reset clears the chip's plan; a chip that cannot be read is not known to run one.
    ReportNoOutputs();
    m_writeFailed = false; // the chip is reset and read anew
    // The order matters: the reset is set and released first, so the read-back picks up the chip's
    // state after reset and not the old plan. A step that fails skips the rest.
    if (!SetReset(true) || !SetReset(false) || !ReadBackRegisters()) {
        // A failed register read inside SetReset does not clear this flag itself, and a stale true
        // would let WriteDataRegisters send the old image.
        m_imageRead = false;
        m_log.Log("Lmk04800 not programmed: the chip could not be read");
        return false;
    }
    // The reset cleared the chip enable with the rest of the register file.
    SetField(L::ChipEnable, m_enabled);
    // Defaults go in after the read-back, which would overwrite them, and before OnInit, so that
    // the hook can change them.
    ApplyDefaults();
    OnInit();
    return true;
}

void Lmk04800::Initialize()
{
    // These three values are taken before planning. Reapply plans with the stored ones and does
    // not ask for them again, so a changed VCXO frequency or phase-detector target needs an
    // Initialize.
    m_boardReference = ReferenceFrequency();
    m_pll2Reference = VcxoFrequency();
    m_targetPdf2 = TargetPdf2Frequency();
    if (!PrepareImage())
        return;
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegisters();
    ReportDisabledChip();
}

void Lmk04800::ReportDisabledChip()
{
    // The plan went in with the chip enable off: the chip makes none of it.
    if (!Field(L::ChipEnable))
        ReportNoOutputs();
}

void Lmk04800::Reapply()
{
    // An image never read back would write the planner's guesses over the chip's own words.
    if (!m_imageRead && !PrepareImage()) {
        m_log.Log("Lmk04800::Reapply() stopped: the chip could not be read");
        return;
    }
    // When PrepareImage was not needed, the chip is not reset: the new plan is laid over the
    // present image and sent with the hold bit raised.
    OnReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegistersHeld();
    ReportDisabledChip();
}

void Lmk04800::ApplyDefaults()
{
    // Sets only the named fields; other bits keep what the chip returned after its reset. Like the
    // rest of the plan, these values reach the chip with the next WriteDataRegisters.
    SetR12Bits7To6(false);
    SetR13Bits31To27(7);
    SetPairBit30(3, false);
    SetPairBit30(4, false);
    for (unsigned pair = 0; pair <= 5; ++pair) {
        SetPairPowerDown(pair, false);
        SetPairDigitalDelay(pair, 5);
    }
    SetR11Bit26(true);
    SetR11Bit17(false);
    SetR11Bit15(false);
    SetR11Bits19To18(0);
    SetR11Bits14To12(0);
    SetR11Bit16(false);
    for (unsigned pair = 0; pair <= 5; ++pair)
        SetR11PairBit(pair, false);
    SetR26Bits31To30();
    SetR10Bit11(true);
    SetFeedbackMux(0);
}

void Lmk04800::TracePlan(std::uint32_t c0, std::uint32_t r1, std::uint32_t n1, std::uint32_t r2,
                         std::uint32_t n2, std::uint32_t p, std::uint32_t d)
{
    m_log.LogInt64("Lmk04800::CLKin0_PreR1 = ", c0, 10);
    m_log.LogInt64("Lmk04800::R1 = ", r1, 10);
    m_log.LogInt64("Lmk04800::N1 = ", n1, 10);
    m_log.LogInt64("Lmk04800::R2 = ", r2, 10);
    m_log.LogInt64("Lmk04800::N2 = ", n2, 10);
    m_log.LogInt64("Lmk04800::N2_Pre = ", p, 10);
    m_log.LogInt64("Lmk04800::Output Divider = ", d, 10);
}

// Plans backwards from the wanted rate: PLL2 and its VCO first, then the output dividers, then the
// feedback source, and last PLL1, whose N counter divides that feedback. The listener sees the
// finished plan, and everything that depends on its numbers is worked out again before it goes
// into the image.
void Lmk04800::FrequencyModeUpdate()
{
    m_log.Log("Lmk04800::FrequencyModeUpdate()");
    const double input = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    // A missing input or rate is not an error and leaves the image and the outputs alone without a
    // log line.
    if (input == 0.0 || Rate() == 0.0)
        return;
    if (!std::isfinite(input) || input < 0.0 || !std::isfinite(Rate()) || Rate() < 0.0) {
        m_log.Log("Lmk04800::input frequency or rate out of range, no plan");
        return;
    }
    const double g = m_pll2Reference;
    m_log.LogDouble("PLL2 Reference = ", g);
    if (!(g > 0.0) || !std::isfinite(g) || !(m_targetPdf2 > 0.0)) {
        m_log.Log("Lmk04800::no PLL2 reference or phase-detector target, no plan");
        return;
    }
    // R2 is at least 1: the phase detector cannot run faster than its reference.
    if (m_targetPdf2 > g) {
        m_log.Log("Lmk04800::phase-detector target above the PLL2 reference, no plan");
        return;
    }
    // A plan refused after the tuning event leaves the image and the outputs as they were.
    const auto image = m_image;
    std::array<double, L::Outputs> actual{};
    std::array<std::uint32_t, L::Outputs> dividers{};
    for (unsigned o = 0; o < L::Outputs; ++o) {
        actual[o] = ActualFrequency(o);
        dividers[o] = Divider(o);
    }
    // SetOutputDividers and SelectFeedbackOutput have already changed the image and the reported
    // outputs by the time the listener's values are checked, so a refusal has to put back all
    // three: image, actual frequencies and stored dividers.
    const auto restore = [&] {
        m_image = image;
        for (unsigned o = 0; o < L::Outputs; ++o) {
            SetActualFrequency(o, actual[o]);
            StoreDivider(o, dividers[o]);
        }
    };
    double pdf2 = m_targetPdf2;
    double vco2 = 0.0;
    std::uint32_t d = 1, r2 = 0, n2 = 0, p = 2;
    CalculateBackEndPLL(g, vco2, d, r2, n2, p, pdf2);
    m_log.LogDouble("Target PDF2 = ", m_targetPdf2);
    m_log.LogDouble("Actual PDF2 = ", pdf2);
    // The VCO frequency follows from the counters, not from the wish: SplitPrescaler may have
    // dropped a count and R2 is rounded. With g = 100 MHz, p = 5, n2 = 49 and r2 = 10 it is 2.45
    // GHz.
    vco2 = g * static_cast<std::uint32_t>(p * n2) / r2;
    m_log.LogDouble("Mid Vco2Freq = ", vco2);
    // This first pass has to come before the feedback choice, which compares the actual output
    // frequencies, and before the PLL1 plan, which may use one of them.
    SetOutputDividers(vco2, d);
    SelectFeedbackOutput();
    m_log.LogDouble("N Input Freq = ", FeedbackFrequency());
    std::uint32_t c0 = 1, c1 = 1, r1 = 1, n1 = 1;
    CalculateFrontEndPLL(c0, c1, r1, n1);
    // The two legs of PLL1's phase detector, logged side by side; they agree when an exact R1 and
    // N1 were found.
    const double pdf1r = input / r1;
    const double vco1 = pdf1r * n1;
    const double pdf1n = FeedbackFrequency() / n1;
    m_log.LogDouble("Mid Vco1Freq = ", vco1);
    m_log.LogDouble("N Input Freq = ", FeedbackFrequency());
    m_log.LogDouble("Vco1 = ", g);
    m_log.LogDouble("Pfd1 (R Leg) = ", pdf1r);
    m_log.LogDouble("Pfd1 (N Leg) = ", pdf1n);
    TracePlan(c0, r1, n1, r2, n2, p, d);
    m_log.LogDouble("Vco2Freq (medium) = ", vco2);

    m_log.Log("Pll Tuning Event");
    if (PllTuningHandler.IsConnected()) {
        // The event gets pointers to the local values, so what the listener stores takes effect in
        // the lines below.
        Lmk04800PllTuningEvent event(&c0, &c1, &r1, &n1, &r2, &n2, &p, &d);
        PllTuningHandler.Fire(event);
    }
    m_log.Log("Final Values");
    TracePlan(c0, r1, n1, r2, n2, p, d);
    // r1, r2 and d are divisors in what follows, and a zero N counter would describe a PLL without
    // feedback count.
    if (r1 == 0 || r2 == 0 || d == 0 || n1 == 0 || n2 == 0) {
        m_log.Log("Lmk04800::zero divider from the tuning event, nothing programmed");
        restore();
        return;
    }
    const double finalVco1 = input / r1 * n1;
    vco2 = g * static_cast<std::uint32_t>(p * n2) / r2;
    m_log.LogDouble("Final Vco1Freq = ", finalVco1);
    m_log.LogDouble("Final Vco2Freq = ", vco2);
    Vco_SetVcoFrequency(vco2);
    SetClkin0PreDivider(c0);
    SetClkin1PreDivider(c1);
    SetPll1R(r1);
    SetPll1N(n1);
    SetPll2R(r2);
    SetPll2N(n2);
    SetPll2NCal(n2);
    SetPll2Prescaler(p);
    SetR10Bit12(false);
    SetR26Bit29(false);
    SetOscinFrequencyRange(g / 1e6, m_targetPdf2 / 1e6);
    // Repeats the first pass because the listener may have changed d or the counters behind the
    // VCO frequency.
    SetOutputDividers(vco2, d);
}

void Lmk04800::CalculateBackEndPLL(double g, double& vco2, std::uint32_t& d, std::uint32_t& r2,
                                   std::uint32_t& n2, std::uint32_t& p, double& pdf2)
{
    const double rate = Rate();
    m_log.Log("Lmk04800::CalculateBackEndPLL()");
    m_log.LogDouble("Frequency()=", rate);
    bool found = false;
    // Counting down finds the largest usable divider and so the highest VCO frequency in range. A
    // 100 MHz rate with a range of 2.3 to 2.6 GHz gives divider 26 and 2.6 GHz, provided
    // MaxDivider allows it.
    for (std::uint32_t n = MaxDivider(); n >= 1; --n) {
        const double v = rate * n;
        if (m_vcoMinimum <= v && v <= m_vcoMaximum) {
            vco2 = v;
            d = n;
            found = true;
            break;
        }
    }
    if (!found) {
        // No multiple of the rate lies in the range, so the VCO goes to the limit nearest the
        // rate. A rate above the range gets divider 1.
        vco2 = ClampVcoFrequency(rate);
        // Below the range the quotient passes the largest divider: the slowest output is it.
        d = static_cast<std::uint32_t>(
            std::clamp(std::trunc(vco2 / rate), 1.0, static_cast<double>(MaxDivider())));
    }
    m_log.LogDouble("Vco2Rate=", vco2);
    // Lowers the phase-detector frequency by tens until a whole N hits the VCO frequency exactly.
    // For 2.45 GHz from a 100 MHz reference, 100 MHz gives 24 * 100 MHz and misses; 10 MHz gives
    // 245 * 10 MHz and fits, so R2 is 10.
    double r = std::trunc(g / pdf2);
    while (r <= MaxR2) {
        m_log.LogDouble("TestR = ", r);
        const std::uint32_t div = RoundedRatio(vco2, pdf2);
        m_log.LogInt64("Div = ", div, 10);
        m_log.LogDouble("PDF Actual = ", pdf2);
        m_log.LogDouble("Div*PdfActual = ", div * pdf2);
        if (div * pdf2 == vco2) {
            m_log.LogDouble("Exact PDF Actual = ", pdf2);
            m_log.LogDouble("Exact Div*PdfActual = ", div * pdf2);
            break;
        }
        r = std::trunc(g / (pdf2 / 10));
        // Leaves before pdf2 is lowered, so the last frequency within the R2 limit stays in use
        // and N is merely rounded to the nearest count.
        if (r > MaxR2)
            break;
        pdf2 = pdf2 / 10;
    }
    const std::uint32_t n = RoundedRatio(vco2, pdf2);
    SplitPrescaler(n, p, n2);
    r2 = RoundedRatio(g, pdf2);
}

double Lmk04800::CalculateFrontEndPLL(std::uint32_t& c0, std::uint32_t& c1, std::uint32_t& r1,
                                      std::uint32_t& n1)
{
    m_log.Log("Lmk04800::CalculateFrontEndPLL()");
    c0 = c1 = m_preDividers.front();
    const double f = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double fb = FeedbackFrequency();
    m_log.LogDouble("Start PDF1 = ", f);
    r1 = static_cast<std::uint32_t>(std::trunc(f / f));
    // Capped so that the conversion to 32 bits is defined for large inputs. In practice the 1 MHz
    // floor ends the search far sooner.
    const double countLimit = std::min(std::trunc(f), 4294967295.0);
    const auto count = static_cast<std::uint32_t>(countLimit);
    bool belowFloor = false;
    for (std::uint32_t i = 1; i < count; ++i) {
        // Takes the smallest R1 whose phase-detector frequency lies below 40 MHz and divides the
        // feedback exactly. For 100 MHz in and 125 MHz feedback, R1 of 1 and 2 are too fast, 3
        // misses, and 4 gives 25 MHz and N1 = 5.
        const double pdf = f / i;
        if (pdf >= 40e6)
            continue;
        if (pdf < 1e6) {
            // No exact fit down to 1 MHz: PLL1 falls back to R1 = 1 and a truncated N1.
            r1 = 1;
            belowFloor = true;
            break;
        }
        m_log.LogInt64("Try R1 = ", i, 10);
        m_log.LogDouble("Try PDF = ", pdf);
        const double m = RoundedRatio(fb, pdf) * pdf;
        if (m == fb) {
            r1 = i;
            m_log.LogDouble("Exact PDF1 Actual = ", pdf);
            m_log.LogDouble("Exact div*PDF1 = ", m);
            break;
        }
        m_log.LogDouble("div*PDF1 = ", m);
    }
    if (!belowFloor && r1 == 0)
        r1 = 1;
    n1 = static_cast<std::uint32_t>(std::trunc(fb / (f / r1)));
    if (n1 == 0)
        n1 = 1;
    return f / r1;
}

double Lmk04800::FeedbackFrequency()
{
    const double g = m_pll2Reference;
    if (m_mode == 0)
        return g;
    // In zero-delay mode PLL1 is fed by the chosen pair, read through its even output. Without a
    // valid pair it falls back to the PLL2 reference.
    if (m_mode == static_cast<int>(L::ModeZeroDelay))
        return m_feedbackSelection >= 0 && m_feedbackSelection < static_cast<std::int32_t>(L::Pairs)
                   ? ActualFrequency(2 * static_cast<unsigned>(m_feedbackSelection))
                   : g;
    m_log.Log("...unsupported operating mode");
    return g;
}

void Lmk04800::SelectFeedbackOutput()
{
    if (m_mode == static_cast<int>(L::ModeZeroDelay)) {
        const double adc = AdcView().ActualRate();
        const double dac = DacView().ActualRate();
        int winner = -1;
        double lowest = 1e10;
        for (unsigned o = 0; o < L::Outputs; o += 2) {
            // Only a used output running at exactly the ADC or DAC rate can feed back. The slowest
            // one wins, and on a tie the lower pair, because the comparison below is strict. With
            // no match, pair 0 is taken.
            const double f = ActualFrequency(o);
            if (!OutputUsed(o) || (f != adc && f != dac))
                continue;
            if (f < lowest) {
                lowest = f;
                winner = static_cast<int>(o);
            }
        }
        m_feedbackSelection = winner < 0 ? 0 : winner / 2;
    } else {
        m_feedbackSelection = static_cast<std::int32_t>(L::Pairs); // no pair feeds PLL1
    }
    SetFeedbackMux(m_feedbackSelection);
}

void Lmk04800::SetOutputDividers(double vco, std::uint32_t d)
{
    m_log.Log("Lmk04800::SetOutputDividers()");
    m_log.LogDouble("VcoFreq = ", vco);
    m_log.LogInt64("OutDiv = ", d, 10);
    for (unsigned o = 0; o < L::Outputs; ++o) {
        if (!OutputUsed(o)) {
            SetActualFrequency(o, 0.0);
            continue;
        }
        std::uint32_t candidate = d;
        double f = vco / d;
        // The active output, and outputs without a requested frequency, take the planned divider
        // d; the others look for their own.
        if (o != ActiveOutput() && OutputFrequency(o) != 0.0) {
            f = OutputFrequency(o);
            const auto ratio = static_cast<float>(vco / f);
            std::uint32_t lower = 0, upper = 0;
            FindDividers(o, ratio, lower, upper);
            const double target = vco / ratio;
            const double eL = std::fabs(vco / lower - target);
            const double eU = std::fabs(target - vco / upper);
            // Picks the divider whose frequency is nearer, and the upper one on a tie. 200 MHz
            // from 2.5 GHz is a ratio of 12.5: 12 misses by 8.3 MHz and 13 by 7.7 MHz, so 13 is
            // used.
            candidate = eU > eL ? lower : upper;
        }
        if (f <= m_outputMaxima[o]) {
            SetDivider(o, candidate);
        } else {
            // Rounding up keeps the output at or below its maximum: 2.5 GHz with a limit of 1.5
            // GHz gives divider 2 and 1.25 GHz.
            const auto raised = static_cast<std::uint32_t>(std::clamp(
                std::ceil(vco / m_outputMaxima[o]), 1.0, static_cast<double>(MaxDivider())));
            SetDivider(o, raised);
        }
        // The reported frequency comes from the stored divider, not from the candidate, and a
        // stored 0 must not be divided by.
        if (Divider(o) != 0)
            SetActualFrequency(o, vco / Divider(o));
    }
}

void Lmk04800::DividerModeUpdate()
{
    m_log.Log("Lmk04800::DividerModeUpdate()");
    const double input = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double rate = Rate();
    if (input == 0.0 || rate == 0.0)
        return;
    if (!std::isfinite(input) || input < 0.0 || !std::isfinite(rate) || rate < 0.0) {
        m_log.Log("Lmk04800::input frequency or rate out of range, no plan");
        return;
    }
    // No PLL is planned here; the outputs divide the input itself. 1 GHz at a 300 MHz rate gives
    // divider 3 and about 333 MHz. A rate of twice the input or more rounds to 0 and is raised to
    // 1.
    const std::uint32_t d = std::clamp(RoundedRatio(input, rate), 1u, MaxDivider());
    SetOutputDividers(input, d);
}

} // namespace Corvane
