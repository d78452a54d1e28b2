/*
 * Models a clock chip with two PLLs and the serial block in front of it. A store to the block's
 * data word passes through the engine to the chip, which finds the register number inside the
 * word; lock and frequencies are computed from the registers on each query. A read-back first
 * selects a register with a write, then loads the data word. Both classes keep the hold bit: the
 * chip to drop its lock, the block to report it and count writes. Each class has its own mutex,
 * and the chip's private helpers ending in Locked need the chip's held.
 */
#include "sim/chips/Lmk04800Model.h"

#include <cmath>

namespace Sim {

namespace {

using L = Corvane::Lmk04800Layout;
using Corvane::Bit;

} // namespace

Lmk04800Model::Lmk04800Model() : Lmk04800Model(Config{}) {}

Lmk04800Model::Lmk04800Model(const Config& config) : m_config(config) {}

// The address argument is ignored, because the word carries its own register number.
void Lmk04800Model::WriteRegister(std::uint32_t, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    const unsigned reg = L::UWireRegister.Get(data);
    if (reg == L::ReadBackRegister) {
        m_readBack = L::ReadBackSelect.Get(data);
        return;
    }
    if (reg == L::Reset.reg && L::Reset.bits.Get(data)) {
        m_registers.fill(0);
        // Each word restarts as its bare register number, so register 5 holds 5. The word that
        // caused the reset is not stored.
        for (unsigned r = 0; r < m_registers.size(); ++r)
            m_registers[r] = r;
        ++m_resets;
        m_inReset = true;
        return;
    }
    // Only a write to this same register with the reset bit clear ends the reset; writes to other
    // registers are stored but leave m_inReset set.
    if (reg == L::Reset.reg)
        m_inReset = false;
    m_registers[reg] = data;
}

std::uint32_t Lmk04800Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    return address < m_registers.size() ? m_registers[address] : 0;
}

std::uint32_t Lmk04800Model::ReadBack() const
{
    std::lock_guard hold(m_mutex);
    return m_readBack < m_registers.size() ? m_registers[m_readBack] : 0;
}

std::uint32_t Lmk04800Model::Register(unsigned reg) const
{
    std::lock_guard hold(m_mutex);
    return reg < m_registers.size() ? m_registers[reg] : 0;
}

void Lmk04800Model::SetRegister(unsigned reg, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (reg < m_registers.size())
        m_registers[reg] = value;
}

int Lmk04800Model::Resets() const
{
    std::lock_guard hold(m_mutex);
    return m_resets;
}

bool Lmk04800Model::InReset() const
{
    std::lock_guard hold(m_mutex);
    return m_inReset;
}

std::uint32_t Lmk04800Model::FieldLocked(const Corvane::Lmk04800Layout::RegisterField& field) const
{
    return field.bits.Get(m_registers[field.reg]);
}

unsigned Lmk04800Model::InputLocked() const
{
    // Only code 1 selects the second input; other codes fall back to the first.
    return FieldLocked(L::ClkinSelect) == 1 ? 1 : 0;
}

bool Lmk04800Model::ExternalLocked() const
{
    return FieldLocked(L::Mode) == L::ModeExternalClock;
}

double Lmk04800Model::Vco2Locked() const
{
    const std::uint32_t r2 = FieldLocked(L::Pll2R);
    const std::uint32_t n2 = FieldLocked(L::Pll2N);
    const std::uint32_t p = L::PrescalerOfCode(FieldLocked(L::Pll2Prescaler));
    // For example, a 100 MHz VCXO with p 2, n2 30 and r2 2 gives 3000 MHz. An R of 0 gives 0
    // instead of a division by zero.
    return r2 == 0 ? 0.0 : m_config.vcxoHz * (p * n2) / r2;
}

double Lmk04800Model::Vco2Frequency() const
{
    std::lock_guard hold(m_mutex);
    return Vco2Locked();
}

std::uint32_t Lmk04800Model::PairDivider(unsigned pair) const
{
    std::lock_guard hold(m_mutex);
    return pair < L::Pairs ? L::PairDivider.Get(m_registers[pair]) : 0;
}

double Lmk04800Model::OutputLocked(unsigned output) const
{
    if (output >= L::Outputs)
        return 0.0;
    // Two outputs share a pair word: outputs 4 and 5 both use register 2. The format is looked up
    // for each output on its own.
    const std::uint32_t pairWord = m_registers[output / 2];
    const std::uint32_t divider = L::PairDivider.Get(pairWord);
    const std::uint32_t format = FieldLocked(L::FormatOf(output));
    if (divider == 0 || format == 0 || L::PairPowerDown.Get(pairWord))
        return 0.0;
    const double clock = ExternalLocked() ? m_config.clkinHz[InputLocked()] : Vco2Locked();
    return clock / divider;
}

double Lmk04800Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    // An external clock needs no lock. The lock is tested here and not in OutputLocked because
    // LockedLocked calls OutputLocked for its feedback, and a test there would recurse.
    return ExternalLocked() || LockedLocked() ? OutputLocked(output) : 0.0;
}

bool Lmk04800Model::LockedLocked() const
{
    if (m_neverLock || m_hold || !FieldLocked(L::ChipEnable))
        return false;
    const double vco2 = Vco2Locked();
    if (vco2 < m_config.vcoMinimum || vco2 > m_config.vcoMaximum)
        return false;
    const unsigned input = InputLocked();
    const std::uint32_t pre =
        L::PreDividerOfCode[FieldLocked(input == 1 ? L::Clkin1PreDivider : L::Clkin0PreDivider)];
    const std::uint32_t r1 = FieldLocked(L::Pll1R);
    const std::uint32_t n1 = FieldLocked(L::Pll1N);
    if (r1 == 0 || n1 == 0)
        return false;
    // The VCXO feeds PLL1 back directly unless zero-delay mode names a valid pair.
    double feedback = m_config.vcxoHz;
    if (FieldLocked(L::Mode) == L::ModeZeroDelay) {
        const std::uint32_t mux = FieldLocked(L::FeedbackMux);
        // The mux counts pairs, so 2 * mux is the pair's even output. If that output is off, the
        // feedback is 0 and a running reference cannot balance it.
        if (mux < L::Pairs)
            feedback = OutputLocked(2 * mux);
    }
    const double pfdR = m_config.clkinHz[input] / pre / r1;
    const double pfdN = feedback / n1;
    // The tolerance is relative and absorbs rounding only. With a 100 MHz VCXO and 10 MHz at the
    // reference side, n1 10 balances, while n1 11 gives about 9.09 MHz and does not.
    return std::fabs(pfdR - pfdN) <= 1e-9 * pfdR;
}

bool Lmk04800Model::Locked() const
{
    std::lock_guard hold(m_mutex);
    return LockedLocked();
}

void Lmk04800Model::SetHold(bool on)
{
    std::lock_guard hold(m_mutex);
    m_hold = on;
}

void Lmk04800Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

// --- block ---

Lmk04800BlockModel::Lmk04800BlockModel(Lmk04800Model& chip) : m_chip(chip), m_engine(EngineLayout())
{
    m_engine.AttachChip(&chip);
    // The callback captures this, so the block must stay at one address; its mutex member already
    // rules out copying.
    m_engine.SetExtraStatus([this] { return Bit(L::LockedBit).Put(m_chip.Locked()); });
}

SerialEngineModel::Layout Lmk04800BlockModel::EngineLayout()
{
    return L::Engine;
}

std::uint32_t Lmk04800BlockModel::Read(std::uint32_t index)
{
    if (index == L::DataWord) {
        {
            // The inner scope releases the block's mutex before ReadBack takes the chip's, so the
            // two are not nested.
            std::lock_guard hold(m_mutex);
            if (m_readLost)
                return ~0u; // nothing was shifted in
        }
        return m_chip.ReadBack();
    }
    if (index != L::ControlWord)
        return 0;
    std::uint32_t status = m_engine.Read(L::ControlWord);
    std::lock_guard hold(m_mutex);
    const Corvane::BitField valid = Bit(L::ValidBit);
    // The valid bit is rebuilt from this block's own record. It needs a ready engine and a pending
    // read, and it stays set over repeated loads until the next data word store.
    status &= ~valid.Mask();
    if (Bit(L::ReadyBit).Get(status) && m_readPending && !m_neverValid)
        status |= valid.Mask();
    if (m_hold)
        status |= Bit(L::HoldBit).Mask();
    return status;
}

void Lmk04800BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index == L::ControlWord) {
        const bool on = Bit(L::HoldBit).Get(value) != 0;
        {
            std::lock_guard hold(m_mutex);
            m_hold = on;
        }
        // Called after the scope above has released the block's mutex, since SetHold takes the
        // chip's.
        m_chip.SetHold(on);
        return;
    }
    if (index != L::DataWord)
        return;
    const bool read = L::UWireRegister.Get(value) == L::ReadBackRegister;
    // A read-back select the busy engine dropped never shows valid data.
    if (!m_engine.Feed(value)) {
        std::lock_guard hold(m_mutex);
        m_readLost = read;
        m_readPending = false;
        return;
    }
    std::lock_guard hold(m_mutex);
    // The && short-circuits, so ordinary writes do not consult the read fault counter. A faulted
    // read-back makes the next load return all ones and keeps the valid bit clear.
    m_readLost = read && m_engine.Faults().NextRead() != BusFault::None;
    m_readPending = read && !m_readLost;
    // Read-back selects count too, but words the engine dropped have already returned above.
    if (m_hold)
        ++m_heldWrites;
}

void Lmk04800BlockModel::SetNeverValid(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverValid = on;
}

int Lmk04800BlockModel::HeldWrites() const
{
    std::lock_guard hold(m_mutex);
    return m_heldWrites;
}

} // namespace Sim
