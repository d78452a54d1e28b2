/*
 * Keeps each chip's registers twice, as written and as in effect, and works out dividers,
 * frequencies and lock from the second copy at every query, so no derived value can go stale. A
 * serial command goes from the block's Write into the engine, which calls back into the block's
 * private register methods; these pick the chip by the select bit and pass on the bare address.
 * Helpers such as RLocked expect the caller to hold the chip's mutex, whereas Locked reports the
 * PLL and takes the mutex itself.
 */
#include "sim/chips/Ad9510Model.h"

namespace Sim {

namespace {

using L = Corvane::Ad9510Layout;

constexpr std::uint32_t ChipSelect = Corvane::Bit(L::ChipSelectBit).Mask();

} // namespace

Ad9510Model::Ad9510Model() : Ad9510Model(Config{}) {}

Ad9510Model::Ad9510Model(const Config& config)
    : m_config(config), m_reference(config.referenceHz), m_clockInput(config.clockInputHz)
{
}

void Ad9510Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (address >= m_buffer.size())
        return;
    const auto value = static_cast<std::uint8_t>(data);
    // A soft reset clears both copies without waiting for an update, and the write itself is not
    // stored, so the reset bit does not stay set. R is then 0, which makes the VCXO frequency 0.
    if (address == L::SerialConfig && L::SoftResetBit.Get(value)) {
        m_buffer.fill(0);
        m_active.fill(0);
        return;
    }
    m_buffer[address] = value;
    if (address == L::UpdateRegisters && L::UpdateBit.Get(value)) {
        // The copy carries the update bit just stored, so it is cleared on both sides; otherwise
        // it would read back as set.
        m_active = m_buffer;
        m_active[L::UpdateRegisters] = 0;
        m_buffer[L::UpdateRegisters] = 0;
        ++m_updates;
    }
}

std::uint32_t Ad9510Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    // Reads see the active copy: a value written but not yet updated still reads back as the old
    // one.
    return address < m_active.size() ? m_active[address] : 0;
}

std::uint8_t Ad9510Model::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    return address < m_active.size() ? m_active[address] : 0;
}

void Ad9510Model::SetReference(double hz)
{
    std::lock_guard hold(m_mutex);
    m_reference = hz;
}

void Ad9510Model::SetClockInput(double hz)
{
    std::lock_guard hold(m_mutex);
    m_clockInput = hz;
}

std::uint32_t Ad9510Model::RLocked() const
{
    return static_cast<std::uint32_t>(m_active[L::RHigh]) << 8 | m_active[L::RLow];
}

// With P 16, B 7 and A 8, N is 16 * 7 + 8 = 120 for a dual-modulus prescaler and 112 otherwise,
// where A is ignored. A bypassed B counter counts as 1, whatever its registers hold.
std::uint32_t Ad9510Model::NLocked() const
{
    const std::uint8_t prescaler = m_active[L::Prescaler];
    const std::uint32_t p = L::PrescalerOfCode[L::PrescalerCode.Get(prescaler)];
    const std::uint32_t b = L::BCounterBypass.Get(prescaler)
                                ? 1
                                : L::BHighBits.Get(m_active[L::BHigh]) << 8 | m_active[L::BLow];
    const std::uint32_t a = L::ACounterBits.Get(m_active[L::ACounter]);
    const bool dual = L::DualModulus(p);
    return dual ? p * b + a : p * b;
}

double Ad9510Model::VcxoLocked() const
{
    const std::uint32_t r = RLocked();
    // R is 0 after a reset, hence the guard. With N 120, R 100 and a 100 MHz reference the result
    // is 120 MHz, inside the default range.
    return r == 0 ? 0.0 : NLocked() * m_reference / r;
}

std::uint32_t Ad9510Model::R() const
{
    std::lock_guard hold(m_mutex);
    return RLocked();
}

std::uint32_t Ad9510Model::N() const
{
    std::lock_guard hold(m_mutex);
    return NLocked();
}

double Ad9510Model::VcxoFrequency() const
{
    std::lock_guard hold(m_mutex);
    const double f = VcxoLocked();
    // A VCXO asked to leave its range gives 0 here, not the nearest limit.
    return f >= m_config.vcxoMinimum && f <= m_config.vcxoMaximum ? f : 0.0;
}

bool Ad9510Model::Locked() const
{
    std::lock_guard hold(m_mutex);
    if (m_neverLock || m_updates == 0)
        return false;
    const double f = VcxoLocked();
    return f >= m_config.vcxoMinimum && f <= m_config.vcxoMaximum;
}

std::uint32_t Ad9510Model::Divider(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    if (output >= L::Outputs)
        return 0;
    const std::uint16_t base = L::DividerOf(output);
    if (L::DividerBypassBit.Get(m_active[base + L::DividerBypass]))
        return 1;
    const std::uint8_t code = m_active[base + L::DividerCycles];
    // Each half holds its cycle count less one: codes 1 and 1 divide by 4, and 0 and 0 by 2.
    // Dividing by 1 therefore takes the bypass bit.
    return L::CyclesHigh.Get(code) + 1 + L::CyclesLow.Get(code) + 1;
}

double Ad9510Model::OutputFrequency(unsigned output) const
{
    const std::uint32_t divider = Divider(output);
    const bool useInput = L::ClockInputSelect.Get(Register(L::ClockSelect));
    const double clock = useInput ? m_clockInput : (Locked() ? VcxoFrequency() : 0.0);
    // Taken only now because the calls above lock the same non-recursive mutex themselves; holding
    // it earlier would deadlock.
    std::lock_guard hold(m_mutex);
    // Divider gives 0 only for an output number out of range, so this also protects the register
    // index below.
    if (divider == 0)
        return 0.0;
    // An LVPECL output is off at one power-down code only, an LVDS output at any nonzero value.
    const bool off =
        output < L::LvpeclOutputs
            ? L::LvpeclPowerDown.Get(m_active[L::LvpeclDriver + output]) == L::LvpeclOff
            : L::LvdsPowerDown.Get(m_active[L::LvdsDriver + output - L::LvpeclOutputs]) != 0;
    return off ? 0.0 : clock / divider;
}

int Ad9510Model::Updates() const
{
    std::lock_guard hold(m_mutex);
    return m_updates;
}

void Ad9510Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
}

// --- block ---

Ad9510BlockModel::Ad9510BlockModel(Ad9510Model& chip0, Ad9510Model* chip1)
    : m_chip0(chip0), m_chip1(chip1), m_engine(EngineLayout())
{
    // The engine talks to the block rather than to a chip, so that one engine can serve both.
    m_engine.AttachChip(this);
    m_engine.SetExtraStatus([this] { return Corvane::Bit(L::LockedBit).Put(m_chip0.Locked()); });
}

SerialEngineModel::Layout Ad9510BlockModel::EngineLayout()
{
    static_assert(L::ChipSelectBit == L::SpiAddress.shift + L::SpiAddress.width);
    return L::Engine;
}

Ad9510Model* Ad9510BlockModel::Selected(std::uint32_t address) const
{
    // Null when the second chip is selected but absent: its writes then vanish and its reads give
    // 0.
    return (address & ChipSelect) ? m_chip1 : &m_chip0;
}

void Ad9510BlockModel::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    if (Ad9510Model* chip = Selected(address))
        chip->WriteRegister(address & ~ChipSelect, data);
}

std::uint32_t Ad9510BlockModel::ReadRegister(std::uint32_t address)
{
    Ad9510Model* chip = Selected(address);
    return chip ? chip->ReadRegister(address & ~ChipSelect) : 0;
}

std::uint32_t Ad9510BlockModel::Read(std::uint32_t index)
{
    // The engine is read before the block's own mutex is taken, so that mutex is not held while
    // the engine and chip lock theirs.
    std::uint32_t value = m_engine.Read(index);
    std::lock_guard hold(m_mutex);
    // Only the reported bit is hidden; the engine still completes the read and shows its data.
    if (index == L::PllWord && m_neverValid)
        value &= ~Corvane::Bit(L::ValidBit).Mask();
    return value;
}

void Ad9510BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != L::PllWord) {
        m_engine.Write(index, value);
        return;
    }
    std::lock_guard hold(m_mutex);
    m_pllControl = value;
}

std::uint32_t Ad9510BlockModel::PllControl() const
{
    std::lock_guard hold(m_mutex);
    return m_pllControl;
}

void Ad9510BlockModel::SetNeverValid(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverValid = on;
}

} // namespace Sim
