/*
 * Sets the output frequency of an Si570 oscillator over I2C by rewriting two dividers (HSDIV, N1)
 * and the DCO multiplier RFREQ, which are packed into six registers mirrored in m_image.
 * ApplyFrequency clamps the request, reads the image from the chip, then scales RFREQ alone for a
 * small change or picks new dividers for a large one. Both paths compute relative to m_current,
 * the frequency in force, so m_current moves only once the chip took the writes. When a write
 * fails, the image read beforehand is written back and the request is refused. A reset returns the
 * chip to its startup frequency.
 */
#include "clocks/Si570.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace Corvane {

namespace {

constexpr double MHz = 1e6;

// A double that fits converted to an unsigned 64-bit integer (truncating); 0 otherwise.
std::uint64_t ToUnsigned64(double value)
{
    // The 64-bit maximum rounds up to 2^64 as a double, so the comparison must be >=: 2^64 itself
    // no longer fits, and converting a value that does not fit is undefined.
    if (!std::isfinite(value) || value < 0.0 ||
        value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return 0;
    return static_cast<std::uint64_t>(value);
}

} // namespace

Si570::Si570(ISuppliesI2CDeviceRequirements* device, int grade, double startupMHz)
    : ClockBase(0), m_grade(grade), m_device(device), m_startupMHz(startupMHz),
      m_current(startupMHz * MHz)
{
    // N1 may be 1 or an even number up to 128. The list must stay ascending, because
    // SearchDividers stops at the first N1 that is too large.
    m_n1s.push_back(1);
    for (std::uint32_t n1 = 2; n1 <= 128; n1 += 2)
        m_n1s.push_back(n1);
    // Nothing is written to the chip here; the startup frequency is taken as the one in force.
    StoreFrequency(startupMHz * MHz);
}

Si570::~Si570() = default;

double Si570::MinFrequency()
{
    return 10 * MHz;
}

double Si570::MaxFrequency()
{
    if (m_grade == 0)
        return 1415 * MHz;
    return m_grade == 1 ? 810 * MHz : 280 * MHz;
}

bool Si570::IsValidFrequency(double hz)
{
    const double low = MinFrequency();
    const double high = MaxFrequency();
    if (m_grade != 0)
        return low <= hz && hz <= high;
    // Grade 0 has two gaps, between 945 and 970 MHz and between 1134 and 1213 MHz; the band edges
    // themselves are valid.
    return (low <= hz && hz <= 945 * MHz) || (970 * MHz <= hz && hz <= 1134 * MHz) ||
           (1213 * MHz <= hz && hz <= high);
}

double Si570::ClampFrequency(double hz)
{
    const double low = MinFrequency();
    const double high = MaxFrequency();
    if (m_grade != 0) {
        if (hz <= low)
            return low;
        return hz < high ? hz : high;
    }
    // Grade 0 requests inside a gap go to the nearer edge. The gaps split at their midpoints,
    // 957.5 and 1173.5 MHz, and a midpoint itself goes down: 950 MHz becomes 945, 960 MHz becomes
    // 970.
    if (hz < low)
        return low;
    if (hz <= 945 * MHz)
        return hz;
    if (hz <= 957.5 * MHz)
        return 945 * MHz;
    if (hz <= 970 * MHz)
        return 970 * MHz;
    if (hz <= 1134 * MHz)
        return hz;
    if (hz <= 1173.5 * MHz)
        return 1134 * MHz;
    if (hz <= 1213 * MHz)
        return 1213 * MHz;
    if (hz <= high)
        return hz;
    return high;
}

void Si570::SetVcoFrequency(double hz)
{
    SetFrequency(hz);
}

void Si570::Initialize()
{
    // The address goes first, since the reset below is written through the same device.
    if (m_resendAddress)
        m_device->SetAddressByte(m_addressByte);
    if (m_resetOnInitialize)
        ResetChip();
}

void Si570::Reapply()
{
    SetFrequency(m_current);
}

// Returns the frequency in force afterwards: the new startup value if the reset was taken,
// otherwise the previous one. The new startup value is kept in either case and counts at the next
// reset.
double Si570::SetStartupFrequency(double megahertz)
{
    m_startupMHz = megahertz;
    return ResetChip();
}

void Si570::ApplyFrequency(double hz)
{
    m_lastChangeRefused = false;
    if (!std::isfinite(hz) || hz <= 0.0) {
        m_log.LogDouble("Si570::Refused Frequency = ", hz);
        m_lastChangeRefused = true;
        // Stores the frequency still in force in place of the refused one.
        StoreFrequency(m_current);
        return;
    }
    if (!FrequencyKnown()) {
        RefuseChange(hz, "Si570: frequency in force unknown, not changed; asked for ");
        return;
    }
    // Both paths keep the output within the grade's bands.
    hz = ClampFrequency(hz);
    // Both paths compute from the chip's dividers and RFREQ.
    if (!ReadImage()) {
        RefuseChange(hz, "Si570: register read failed, frequency not changed; asked for ");
        return;
    }
    // The change is measured relative to the frequency in force: 100 to 101 MHz is 0.01. Testing
    // m_current first keeps the division away from zero.
    if (m_current != 0.0 && std::fabs(m_current - hz) / m_current < QuickUpdateLimit) {
        // RFREQ alone moves the DCO with the output; past the DCO's range only new dividers do.
        const double dco = hz * HsDiv() * N1();
        if (DcoMinimum <= dco && dco <= DcoMaximum) {
            QuickUpdate(hz);
            return;
        }
    }
    FullUpdate(hz);
}

void Si570::RefuseChange(double hz, const char* why)
{
    m_log.LogDouble(why, hz);
    m_lastChangeRefused = true;
    StoreFrequency(m_current);
}

void Si570::RestoreImage(const Image& before, bool unfreeze)
{
    m_image = before;
    // Each register, whatever the one before it did: a partial image must not stay behind.
    bool restored = true;
    // The write stands left of && so that it still runs after an earlier one failed; the other way
    // round, the first failure would skip the remaining registers.
    for (std::uint32_t i = 0; i < Layout::ImageRegisters; ++i)
        restored = TryWriteRegister(FirstImageRegister + i, m_image[i]) && restored;
    if (unfreeze)
        restored = UnfreezeDco() && restored;
    if (!restored)
        m_log.Log("Si570: the dividers in force before could not be written back");
}

void Si570::UndoChange(const Image& before, bool unfreeze, double hz)
{
    RestoreImage(before, unfreeze);
    RefuseChange(hz, "Si570: register write failed, frequency not changed; asked for ");
}

// A change is made whole from the frequency in force, so after one undone the next starts anew
// with the DCO frozen.
bool Si570::WriteFrozen()
{
    // The order matters: the registers are written one at a time, so the DCO is frozen until all
    // six agree, and the new frequency is announced only after the unfreeze. A failure skips the
    // remaining steps and can leave the DCO frozen, so callers must unfreeze it themselves.
    return FreezeDco() && WriteImage() && UnfreezeDco() && NewFrequency();
}

// The image was just read by ApplyFrequency.
void Si570::QuickUpdate(double hz)
{
    const Image before = m_image;
    const std::uint64_t old = Rfreq();
    // With the dividers and crystal unchanged, the output is proportional to RFREQ: going from 100
    // to 100.1 MHz multiplies it by 1.001.
    const std::uint64_t rfreq = ToUnsigned64(hz / m_current * static_cast<double>(old));
    SetRfreq(rfreq);
    m_log.LogDouble("Si570 Quick Update -- New Frequency = ", hz);
    m_log.LogDouble("Si570::Old Frequency = ", m_current);
    m_log.LogUInt64("Si570::Old RFreq = ", old, 16);
    m_log.LogUInt64("Si570::New RFreq = ", rfreq, 16);
    m_log.LogInt("Si570::HSDIV = ", static_cast<int>(HsDiv()), 10);
    m_log.LogInt("Si570::N1 = ", static_cast<int>(N1()), 10);
    if (!WriteImage()) {
        // No unfreeze is asked for, as this path never froze the DCO.
        UndoChange(before, false, hz);
        return;
    }
    m_current = hz;
}

void Si570::LogSettings(const char* frequencyText, double hz)
{
    m_log.LogDouble(frequencyText, hz);
    m_log.LogInt("Si570::HSDIV = ", static_cast<int>(HsDiv()), 10);
    m_log.LogInt("Si570::N1 = ", static_cast<int>(N1()), 10);
    m_log.LogUInt64("Si570::RFreq = ", Rfreq(), 16);
}

// The image was just read by ApplyFrequency.
void Si570::FullUpdate(double hz)
{
    m_log.LogDouble("Si570 Full Update -- New Frequency = ", hz);
    LogSettings("Si570::Frequency = ", m_current);

    double ratio = static_cast<double>(Rfreq()) / RfreqScale;
    if (ratio == 0.0)
        ratio = 1.0;
    // Works the crystal frequency back from what the chip runs now, so it must come before the
    // image gets new dividers. For example, 100 MHz with HSDIV 5, N1 10 and a multiplier of 50
    // gives 5 GHz / 50 = 100 MHz. The substitutes of 1.0 around it only prevent divisions by zero.
    double fxtal = m_current * HsDiv() * N1() / ratio;
    if (fxtal == 0.0)
        fxtal = 1.0;

    // Out-of-band requests take the grade's nearest band edge, not whatever divider pair
    // happens to come closest.
    hz = ClampFrequency(hz);
    std::uint32_t hsdiv = 0;
    std::uint32_t n1 = 0;
    // May change hz to the nearest frequency a divider pair can make; RFREQ, the trace and
    // m_current all use the changed value.
    SearchDividers(hz, hsdiv, n1);
    const std::uint64_t rfreq = ToUnsigned64(hsdiv * hz * n1 / fxtal * RfreqScale);

    const Image before = m_image;
    SetHsDiv(hsdiv);
    SetN1(n1);
    SetRfreq(rfreq);
    LogSettings("Si570::New Frequency = ", hz);

    if (!WriteFrozen()) {
        UndoChange(before, true, hz);
        return;
    }
    m_current = hz;
}

// Takes the first pair that puts the DCO within its range at hz, not the best of several. If none
// does, it returns the pair whose range edge lies closest and moves hz to that edge.
void Si570::SearchDividers(double& hz, std::uint32_t& hsdiv, std::uint32_t& n1) const
{
    double bestError = std::numeric_limits<double>::max();
    double bestFrequency = hz;
    std::uint32_t bestHs = 0;
    std::uint32_t bestN1 = 0;
    for (std::uint32_t hs : m_hsdivs) {
        for (std::uint32_t n : m_n1s) {
            const double p = static_cast<double>(hs) * n;
            // Grades 1 and 2 need a minimum total division: for grade 2 a product of 18 is
            // skipped, while 20 is allowed.
            if ((m_grade == 1 && p <= 5) || (m_grade == 2 && p <= 18))
                continue;
            const double low = DcoMinimum / p;
            const double high = DcoMaximum / p;
            if (low <= hz && hz <= high) {
                hsdiv = hs;
                n1 = n;
                return;
            }
            if (std::fabs(hz - low) < bestError) {
                bestError = std::fabs(hz - low);
                bestFrequency = low;
                bestHs = hs;
                bestN1 = n;
            }
            if (std::fabs(hz - high) < bestError) {
                bestError = std::fabs(hz - high);
                bestFrequency = high;
                bestHs = hs;
                bestN1 = n;
            }
            // The upper limit DcoMaximum / p falls as N1 grows, so no larger N1 can reach hz with
            // this HSDIV.
            if (hz > high)
                break;
        }
    }
    hsdiv = bestHs;
    n1 = bestN1;
    hz = bestFrequency;
}

void Si570::WriteRawSettings(std::uint32_t hsdiv, std::uint32_t n1, std::uint64_t rfreq)
{
    // New dividers on a chip at an unknown frequency would leave it at another unknown one.
    if (!FrequencyKnown()) {
        m_log.Log("Si570: frequency in force unknown, raw settings not written");
        return;
    }
    // What the chip runs, to write back should a write not be taken; the settings themselves
    // need nothing of it.
    const bool held = ReadImage();
    // Only worth restoring if the read succeeded: a failed ReadImage leaves m_image as it was,
    // which may not be what the chip holds. In that case the failure path below just releases the
    // DCO.
    const Image before = m_image;
    SetHsDiv(hsdiv);
    SetN1(n1);
    SetRfreq(rfreq);
    if (WriteFrozen())
        return;
    if (held)
        RestoreImage(before, true);
    else
        (void)UnfreezeDco();
    m_log.Log("Si570: raw settings not written");
}

// A reset that was taken makes the frequency known again, even after ForgetFrequency; one that was
// not leaves m_current alone.
double Si570::ResetChip()
{
    if (TryWriteRegister(ControlRegister, ResetBit))
        m_current = m_startupMHz * MHz;
    else
        m_log.LogDouble("Si570: reset not taken, frequency kept at ", m_current);
    StoreFrequency(m_current);
    return m_current;
}

void Si570::ForgetFrequency()
{
    // Zero marks the frequency as unknown.
    m_current = 0.0;
    StoreFrequency(m_current);
}

bool Si570::NewFrequency()
{
    return TryWriteRegister(ControlRegister, NewFreqBit | (m_resetWithNewFrequency ? ResetBit : 0));
}

bool Si570::Recall()
{
    return TryWriteRegister(ControlRegister, RecallBit | (m_resetWithNewFrequency ? ResetBit : 0));
}

bool Si570::FreezeDco()
{
    return TryWriteRegister(FreezeRegister, FreezeDcoBit);
}

bool Si570::UnfreezeDco()
{
    return TryWriteRegister(FreezeRegister, 0);
}

bool Si570::ReadImage()
{
    // Read into a local copy, so that a failure halfway leaves m_image whole instead of mixing old
    // and new registers.
    Image image{};
    for (std::uint32_t i = 0; i < Layout::ImageRegisters; ++i) {
        std::uint8_t value = 0;
        if (!TryReadRegister(FirstImageRegister + i, value))
            return false;
        image[i] = value;
    }
    m_image = image;
    return true;
}

bool Si570::WriteImage()
{
    for (std::uint32_t i = 0; i < Layout::ImageRegisters; ++i)
        if (!TryWriteRegister(FirstImageRegister + i, m_image[i]))
            return false;
    return true;
}

void Si570::WriteRegister(std::uint32_t reg, std::uint32_t value)
{
    (void)TryWriteRegister(reg, value);
}

bool Si570::TryWriteRegister(std::uint32_t reg, std::uint32_t value)
{
    // Traced before the attempt, so a failed write shows up as two lines. Only the low byte of
    // value is sent.
    m_log.Log("Si570::Write 0x" + Hex(value & 0xFFu) + " to reg " + Hex(reg & 0xFFu));
    if (!m_device->TryWrite(reg, static_cast<std::uint8_t>(value))) {
        m_log.Log("Si570::Write failed to reg " + Hex(reg & 0xFFu));
        return false;
    }
    return true;
}

std::uint32_t Si570::ReadRegister(std::uint32_t reg)
{
    const std::uint32_t value = m_device->Read(reg);
    m_log.Log("Si570::Read 0x" + Hex(value & 0xFFu) + " from reg " + Hex(reg & 0xFFu));
    return value;
}

bool Si570::TryReadRegister(std::uint32_t reg, std::uint8_t& value)
{
    if (!m_device->TryRead(reg, value)) {
        m_log.Log("Si570::Read failed from reg " + Hex(reg & 0xFFu));
        return false;
    }
    m_log.Log("Si570::Read 0x" + Hex(value) + " from reg " + Hex(reg & 0xFFu));
    return true;
}

std::uint32_t Si570::HsDiv() const
{
    return Si570Layout::HsDivOfCode((m_image[0] >> 5) & 7u);
}

void Si570::SetHsDiv(std::uint32_t hsdiv)
{
    // The low five bits stay, as they hold the top of N1.
    m_image[0] = (m_image[0] & 0x1Fu) | (Si570Layout::CodeOfHsDiv(hsdiv) << 5);
}

std::uint32_t Si570::N1() const
{
    return (((m_image[0] & 0x1Fu) << 2) | ((m_image[1] >> 6) & 3u)) + 1;
}

void Si570::SetN1(std::uint32_t n1)
{
    // N1 is stored less one in seven bits, five in the first register and two at the top of the
    // second, which covers 1 to 128. For N1 = 10 the field is 9: the first register gets 2, the
    // second gets 1 in bits 6-7, and N1() reads back (2 << 2 | 1) + 1 = 10.
    const std::uint32_t field = (n1 - 1) & 0x7Fu;
    m_image[0] = (m_image[0] & 0xE0u) | (field >> 2);
    m_image[1] = (m_image[1] & 0x3Fu) | ((field & 3u) << 6);
}

std::uint64_t Si570::Rfreq() const
{
    // RFREQ has 38 bits, the top six sharing a register with the bottom of N1, then four whole
    // bytes with the highest first.
    std::uint64_t rfreq = m_image[1] & 0x3Fu;
    for (int i = 2; i < 6; ++i)
        rfreq = (rfreq << 8) | (m_image[i] & 0xFFu);
    return rfreq;
}

void Si570::SetRfreq(std::uint64_t rfreq)
{
    // Bits above the 38th are dropped and the two N1 bits are kept. For 0x123456789 the six-bit
    // field gets 0x01 and the next four registers get 0x23, 0x45, 0x67 and 0x89.
    m_image[1] = (m_image[1] & 0xC0u) | static_cast<std::uint32_t>((rfreq >> 32) & 0x3Fu);
    for (int i = 2; i < 6; ++i)
        m_image[i] = static_cast<std::uint32_t>((rfreq >> (8 * (5 - i))) & 0xFFu);
}

} // namespace Corvane
