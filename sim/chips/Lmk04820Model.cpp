/*
 * Models a clock chip with two PLLs as an image of byte registers, from which frequencies and lock
 * states are computed on each query. The clock runs from PLL2's VCO or from an input through the
 * distribution mux to the pair dividers and the SYSREF divider, and can come back from there as
 * the feedback of PLL1. WriteRegister logs writes, protects read-only registers and counts soft
 * resets, sync edges and pulser bursts. Join and the non-public helpers ending in Locked work on
 * the registers without locking, so their callers hold m_mutex.
 */
#include "sim/chips/Lmk04820Model.h"

#include <cmath>
#include <iterator>
#include <map>

namespace Sim {

namespace {

using L = Corvane::Lmk04820Layout;

// The VCO1 divider of a code; 0 for a code without one.
std::uint32_t Vco1DividerOfCode(std::uint32_t code)
{
    // The position in the table gives the divider, not the code itself: entry 0 stands for
    // MinVco1Divider, entry 1 for one more.
    for (std::uint32_t i = 0; i < std::size(L::Vco1DividerCodes); ++i)
        if (L::Vco1DividerCodes[i] == code)
            return L::MinVco1Divider + i;
    return 0;
}

} // namespace

Lmk04820Model::Lmk04820Model() : Lmk04820Model(Config{}) {}

Lmk04820Model::Lmk04820Model(const Config& config) : m_config(config)
{
    // Needs no lock here, as no other thread can reach the object during construction.
    ResetLocked();
}

void Lmk04820Model::ResetLocked()
{
    // Clearing comes first, because the table below lists only some of the registers and the rest
    // must read 0.
    m_registers.fill(0);
    const std::map<std::uint32_t, std::uint8_t> resetValues = {
        {L::ChipEnable, 0x01},       {L::DeviceType, 0x06},       {L::ProductHigh, 0x5C},
        {L::ProductLow, 0x21},       {L::VendorHigh, 0x3A},       {L::VendorLow, 0x7E},
        {L::VcoMux, 0x04},           {L::SysrefSource, 0x03},     {L::SysrefDividerHigh, 0x0C},
        {L::SysrefDividerLow, 0x00}, {L::SysrefDelayHigh, 0x00},  {L::SysrefDelayLow, 0x08},
        {L::PowerDown, 0x0F},        {L::SyncControl, 0x11},      {L::ClockInputs, 0x18},
        {L::ClockInputSelect, 0x3A}, {L::Clkin0RLow, 0x78},       {L::Clkin1RLow, 0x96},
        {L::Clkin2RLow, 0x96},       {L::Pll1NLow, 0x78},         {L::Pll1Window, 0xD4},
        {L::Pll2RLow, 0x02},         {L::Pll2Control, 0xA4},      {L::Pll2NLow, 0x0C},
        {L::FixedA, L::FixedAValue}, {L::FixedB, L::FixedBValue}, {L::VariantA, 0x15},
        {L::VariantB, 0x33}};
    for (const auto& [address, value] : resetValues)
        m_registers[address] = value;
    // The pairs share one set of reset values; PairRegister finds the address of each pair's copy.
    for (unsigned p = 0; p < L::Pairs; ++p) {
        m_registers[L::PairRegister(L::PairDivider, p)] = 0x02;
        m_registers[L::PairRegister(L::PairDigitalDelay, p)] = 0x55;
        m_registers[L::PairRegister(L::PairPowerDown, p)] = 0xF9;
        m_registers[L::PairRegister(L::PairFormat, p)] = 0x33;
    }
    // The revision comes from the configuration, so it survives a soft reset.
    m_registers[L::MaskRevision] = m_config.maskRevision;
}

void Lmk04820Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (address >= m_registers.size())
        return;
    // Only the low 8 bits count: 0x1A5 is logged and stored as 0xA5.
    const auto value = static_cast<std::uint8_t>(data);
    // Logged ahead of the checks below, so Writes() also shows stores to read-only registers and
    // the soft reset itself. An address outside the image is not logged.
    m_writes.Add({address, value});
    if (L::ReadOnly(address))
        return;
    // A soft reset restores the registers alone. The counters, the write log, the input
    // frequencies and the never-lock fault stay as they are, and the resetting byte is not stored.
    if (address == L::Reset && L::SoftResetBit.Get(value)) {
        ++m_softResets;
        ResetLocked();
        return;
    }
    // Must be read before the store, as the sync edge below compares the old and new values.
    const std::uint8_t before = m_registers[address];
    m_registers[address] = value;
    // An edge is the polarity bit going from 1 to 0 while the new value has sync enabled. Writing
    // the same value again does not count a second one.
    if (address == L::SyncControl && L::SyncPolarity.Get(before) && !L::SyncPolarity.Get(value) &&
        L::SyncEnable.Get(value))
        ++m_syncEdges;
    // Each write here counts as a burst, even with an unchanged value, but only if the SYSREF mux
    // was set to the pulser beforehand.
    if (address == L::SysrefPulseCount &&
        L::SysrefMux.Get(m_registers[L::SysrefSource]) == L::SysrefMuxPulser)
        ++m_pulserBursts;
}

std::uint32_t Lmk04820Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

std::uint8_t Lmk04820Model::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

std::vector<Lmk04820Model::Write> Lmk04820Model::Writes() const
{
    std::lock_guard hold(m_mutex);
    // Returns a copy, so the caller can walk it without the lock while further writes arrive.
    return m_writes.Snapshot();
}

void Lmk04820Model::ClearWrites()
{
    std::lock_guard hold(m_mutex);
    m_writes.Clear();
}

void Lmk04820Model::SetClockInput(unsigned input, double hz)
{
    std::lock_guard hold(m_mutex);
    if (input < L::ClkinCount)
        m_config.clkinHz[input] = hz;
}

std::uint32_t Lmk04820Model::Join(const Corvane::Lmk04820Layout::SplitCounter& counter) const
{
    // A counter spans two or three byte registers with its highest bits in register top. Top field
    // 1, middle byte 0x02 and low byte 0x03 join to 0x10203, or 66051.
    std::uint32_t value = m_registers[counter.Low()];
    if (counter.words == 3)
        value |= static_cast<std::uint32_t>(m_registers[counter.top + 1]) << 8;
    // The mask keeps only the counter's bits, so other fields in the top register do not leak into
    // the value.
    const std::uint32_t topField =
        Corvane::BitField{0, counter.topWidth}.Get(m_registers[counter.top]);
    // The top field moves up by 8 bits in a two-register counter and by 16 in a three-register
    // one.
    return value | topField << (8 * (counter.words - 1));
}

std::uint32_t Lmk04820Model::Pll2R() const
{
    std::lock_guard hold(m_mutex);
    return Join(L::Pll2R);
}

std::uint32_t Lmk04820Model::Pll2N() const
{
    std::lock_guard hold(m_mutex);
    return Join(L::Pll2N);
}

std::uint32_t Lmk04820Model::Pll2Prescaler() const
{
    std::lock_guard hold(m_mutex);
    return L::Pll2PrescalerOfCode(L::Pll2PrescalerCode.Get(m_registers[L::Pll2Control]));
}

std::uint32_t Lmk04820Model::Pll1N() const
{
    std::lock_guard hold(m_mutex);
    return Join(L::Pll1N);
}

std::uint32_t Lmk04820Model::ClkinR(unsigned input) const
{
    std::lock_guard hold(m_mutex);
    return input < L::ClkinCount ? Join(L::ClkinR(input)) : 0;
}

double Lmk04820Model::VcoLocked() const
{
    const std::uint32_t r = Join(L::Pll2R);
    const std::uint32_t n = Join(L::Pll2N);
    // Guards the division by r below; a zero n is treated as no VCO clock as well.
    if (r == 0 || n == 0)
        return 0.0;
    const std::uint8_t control = m_registers[L::Pll2Control];
    const std::uint32_t p = L::Pll2PrescalerOfCode(L::Pll2PrescalerCode.Get(control));
    const double reference = m_config.vcxoHz * (L::Pll2Doubler.Get(control) ? 2 : 1);
    // The product starts with a double, so it cannot overflow as an integer. A 100 MHz VCXO
    // without the doubler, p 2, n 15 and r 1 give 3000 MHz.
    return reference * p * n / r;
}

double Lmk04820Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

bool Lmk04820Model::EnabledLocked() const
{
    return L::ChipEnableBit.Get(m_registers[L::ChipEnable]) != 0;
}

// The clock entering the output dividers.
double Lmk04820Model::DistributionLocked() const
{
    if (!EnabledLocked())
        return 0.0;
    const std::uint32_t mux = L::VcoMuxSelect.Get(m_registers[L::VcoMux]);
    // This path bypasses PLL2, so the dividers run from the second clock input whatever the PLL2
    // counters hold.
    if (mux == L::VcoMuxClkin1)
        return m_config.clkinHz[1];
    return mux == L::VcoMuxVco0 || mux == L::VcoMuxVco1 ? VcoLocked() : 0.0;
}

double Lmk04820Model::SysrefLocked() const
{
    const std::uint32_t divider = Join(L::SysrefDivider);
    return divider ? DistributionLocked() / divider : 0.0;
}

double Lmk04820Model::OutputLocked(unsigned output) const
{
    if (output >= L::Outputs)
        return 0.0;
    const unsigned pair = output / 2;
    const std::uint8_t powerDown = m_registers[L::PairRegister(L::PairPowerDown, pair)];
    if (L::PairPowerDownBit.Get(powerDown))
        return 0.0;
    const std::uint8_t format = m_registers[L::PairRegister(L::PairFormat, pair)];
    const bool odd = output % 2 == 1;
    // Both outputs of a pair share one format register with a field each; a field of 0 switches
    // that output off.
    if ((odd ? L::OddFormat : L::EvenFormat).Get(format) == 0)
        return 0.0;
    // Checked before the mux, so this bit stops the odd output whichever clock it would carry. The
    // even output ignores it.
    if (odd && L::SysrefOutputPowerDown.Get(powerDown))
        return 0.0;
    if (odd && L::SysrefOutputMux.Get(m_registers[L::PairRegister(L::PairSysrefControl, pair)]))
        return SysrefLocked();
    // An odd output that is not switched to SYSREF carries the same pair clock as its even
    // neighbour.
    return FeedbackTapLocked(output);
}

double Lmk04820Model::FeedbackTapLocked(unsigned output) const
{
    // Zero-delay feedback taps the pair's divider ahead of the output buffer, so the buffer's
    // format (powered down included) does not stop it; a powered-down pair does.
    const unsigned pair = output / 2;
    if (L::PairPowerDownBit.Get(m_registers[L::PairRegister(L::PairPowerDown, pair)]))
        return 0.0;
    // In bypass the pair passes the distribution clock on undivided and its divider code has no
    // effect.
    if (L::DeviceClockMux.Get(m_registers[L::PairRegister(L::PairAnalogDelay, pair)]) ==
        L::DeviceClockBypass)
        return DistributionLocked();
    const std::uint32_t code =
        L::DeviceClockDivider.Get(m_registers[L::PairRegister(L::PairDivider, pair)]);
    return DistributionLocked() / L::DeviceClockDividerOfCode(code);
}

double Lmk04820Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return OutputLocked(output);
}

bool Lmk04820Model::Pll2LockedLocked() const
{
    const std::uint8_t powerDown = m_registers[L::PowerDown];
    if (m_neverLock || !EnabledLocked() || L::VcoPowerDown.Get(powerDown) ||
        L::VcoLdoPowerDown.Get(powerDown))
        return false;
    const std::uint32_t mux = L::VcoMuxSelect.Get(m_registers[L::VcoMux]);
    // The allowed bands depend on the revision register, so SetMaskRevision can change the lock
    // result without a change to the counters.
    const L::VcoBands bands = L::BandsOfRevision(m_registers[L::MaskRevision]);
    double vco = VcoLocked();
    if (mux == L::VcoMuxVco0)
        return vco >= bands.vco0Low && vco <= bands.vco0High;
    // With the mux on an input or on an unknown code, PLL2 does not report lock.
    if (mux != L::VcoMuxVco1)
        return false;
    // On this revision VcoLocked gives the clock behind the VCO1 divider, so the VCO runs that
    // many times faster: 1000 MHz behind a divider of 3 is checked as 3000 MHz. A code without a
    // divider makes the product 0.
    if (m_registers[L::MaskRevision] == L::Lmk04821Revision)
        vco *= Vco1DividerOfCode(L::Vco1DividerCode.Get(m_registers[L::Vco1Divider]));
    return vco >= bands.vco1Low && vco <= bands.vco1High;
}

bool Lmk04820Model::Pll1LockedLocked() const
{
    if (m_neverLock || !EnabledLocked() || L::Pll1PowerDown.Get(m_registers[L::PowerDown]))
        return false;
    std::uint32_t input = L::ClkinSelect.Get(m_registers[L::ClockInputSelect]);
    // A select value without an input behind it falls back to input 0, which also keeps the array
    // index in range.
    if (input >= L::ClkinCount)
        input = 0;
    const std::uint32_t r = Join(L::ClkinR(input));
    const std::uint32_t n = Join(L::Pll1N);
    const double reference = m_config.clkinHz[input];
    // Without the reference test, a stopped reference and a stopped feedback would compare as 0
    // and 0 and count as locked.
    if (r == 0 || n == 0 || reference <= 0.0)
        return false;
    double feedback = m_config.vcxoHz;
    const std::uint8_t control = m_registers[L::FeedbackControl];
    // The VCXO stays the feedback unless this mux is set and the second one names a known tap.
    if (L::Pll1NclkMux.Get(control)) {
        switch (L::FeedbackMux.Get(control)) {
        case L::FeedbackOutput6:
            feedback = FeedbackTapLocked(6);
            break;
        case L::FeedbackOutput8:
            feedback = FeedbackTapLocked(8);
            break;
        case L::FeedbackSysref:
            feedback = SysrefLocked();
            break;
        default:
            break;
        }
    }
    const double pdfR = reference / r;
    // 10 MHz with r 1 and a 100 MHz feedback with n 10 meet at 10 MHz and lock. The relative
    // tolerance is 0.01 Hz there, enough for rounding but not for a wrong counter.
    return std::fabs(pdfR - feedback / n) <= 1e-9 * pdfR;
}

bool Lmk04820Model::Pll1Locked() const
{
    std::lock_guard hold(m_mutex);
    return Pll1LockedLocked();
}

bool Lmk04820Model::Pll2Locked() const
{
    std::lock_guard hold(m_mutex);
    return Pll2LockedLocked();
}

int Lmk04820Model::SoftResets() const
{
    std::lock_guard hold(m_mutex);
    return m_softResets;
}

int Lmk04820Model::SyncEdges() const
{
    std::lock_guard hold(m_mutex);
    return m_syncEdges;
}

int Lmk04820Model::PulserBursts() const
{
    std::lock_guard hold(m_mutex);
    return m_pulserBursts;
}

void Lmk04820Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    // Lock is computed on each query, so the fault acts at once, and clearing it lets a valid plan
    // lock again without new writes.
    m_neverLock = on;
}

void Lmk04820Model::SetMaskRevision(std::uint8_t revision)
{
    std::lock_guard hold(m_mutex);
    // Stored in both places: the register shows the revision now, and the configuration restores
    // it after a soft reset.
    m_config.maskRevision = revision;
    m_registers[L::MaskRevision] = revision;
}

SerialEngineModel::Layout Lmk04820BlockModel::EngineLayout()
{
    return L::Engine;
}

Lmk04820BlockModel::Lmk04820BlockModel(Lmk04820Model& chip)
    : PllEngineBlockModel(
          EngineLayout(), chip,
          [&chip] {
              // The lambda holds a reference to the chip, so the chip must outlive the block. Each
              // of the two calls takes the chip's mutex on its own, so the caller must not hold
              // it.
              return Corvane::Bit(L::Pll1LockedBit).Put(chip.Pll1Locked()) |
                     Corvane::Bit(L::Pll2LockedBit).Put(chip.Pll2Locked());
          },
          0)
{
}

} // namespace Sim
