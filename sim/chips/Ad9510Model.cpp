#include "sim/chips/Ad9510Model.h"

namespace Sim {

namespace {

constexpr std::uint32_t UpdateRegister = 0x5A;
constexpr std::uint32_t ChipSelect = 0x400;
constexpr std::uint32_t PrescalerOfCode[8] = {1, 2, 2, 4, 8, 16, 32, 3};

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
    if (address == 0 && (value & 0x20)) {
        m_buffer.fill(0);
        m_active.fill(0);
        return;
    }
    m_buffer[address] = value;
    if (address == UpdateRegister && (value & 1)) {
        m_active = m_buffer;
        m_active[UpdateRegister] = 0;
        m_buffer[UpdateRegister] = 0;
        ++m_updates;
    }
}

std::uint32_t Ad9510Model::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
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
    return static_cast<std::uint32_t>(m_active[0x0B]) << 8 | m_active[0x0C];
}

std::uint32_t Ad9510Model::NLocked() const
{
    const std::uint32_t p = PrescalerOfCode[(m_active[0x0A] >> 2) & 7];
    const std::uint32_t b =
        (m_active[0x0A] & 0x40)
            ? 1
            : (static_cast<std::uint32_t>(m_active[0x05]) << 8 | m_active[0x06]) & 0x1FFF;
    const std::uint32_t a = m_active[0x04] & 0x3F;
    const bool dual = p >= 4;
    return dual ? p * b + a : p * b;
}

double Ad9510Model::VcxoLocked() const
{
    const std::uint32_t r = RLocked();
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
    if (output > 7)
        return 0;
    if (m_active[0x49 + 2 * output] & 0x80)
        return 1;
    const std::uint8_t code = m_active[0x48 + 2 * output];
    return (code & 0xFu) + 1 + (code >> 4) + 1;
}

double Ad9510Model::OutputFrequency(unsigned output) const
{
    const std::uint32_t divider = Divider(output);
    const bool useInput = Register(0x45) & 1;
    const double clock = useInput ? m_clockInput : (Locked() ? VcxoFrequency() : 0.0);
    std::lock_guard hold(m_mutex);
    if (divider == 0)
        return 0.0;
    const bool off =
        output < 4 ? (m_active[0x3C + output] & 3) == 3 : (m_active[0x40 + output - 4] & 1) != 0;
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
    m_engine.AttachChip(this);
    m_engine.SetExtraStatus([this] { return m_chip0.Locked() ? 1u << 13 : 0u; });
}

SerialEngineModel::Layout Ad9510BlockModel::EngineLayout()
{
    SerialEngineModel::Layout layout;
    layout.commandWord = 1;
    layout.statusWord = 0;
    layout.readDataWord = 1;
    layout.address = {0, 11}; // with the chip select
    layout.data = {16, 8};
    layout.readFlag = 12;
    layout.readData = {24, 8};
    layout.readyBit = 30;
    layout.validBit = 31;
    return layout;
}

Ad9510Model* Ad9510BlockModel::Selected(std::uint32_t address) const
{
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
    std::uint32_t value = m_engine.Read(index);
    std::lock_guard hold(m_mutex);
    if (index == 0 && m_neverValid)
        value &= ~(1u << 31);
    return value;
}

void Ad9510BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != 0) {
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
