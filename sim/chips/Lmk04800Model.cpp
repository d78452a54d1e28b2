#include "sim/chips/Lmk04800Model.h"

#include <cmath>

namespace Sim {

namespace {

constexpr std::uint32_t Field(std::uint32_t word, int shift, int width)
{
    return (word >> shift) & ((1u << width) - 1);
}

std::uint32_t PrescalerOfCode(std::uint32_t code)
{
    return code == 0 ? 8 : code == 1 ? 2 : code;
}

constexpr std::uint32_t PreDividerOfCode[4] = {1, 2, 4, 8};

} // namespace

Lmk04800Model::Lmk04800Model() : Lmk04800Model(Config{}) {}

Lmk04800Model::Lmk04800Model(const Config& config) : m_config(config) {}

void Lmk04800Model::WriteRegister(std::uint32_t, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    const unsigned reg = data & 0x1F;
    if (reg == 31) {
        m_readBack = Field(data, 16, 5);
        return;
    }
    if (reg == 0 && (data & (1u << 17))) {
        m_registers.fill(0);
        for (unsigned r = 0; r < m_registers.size(); ++r)
            m_registers[r] = r;
        ++m_resets;
        return;
    }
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

double Lmk04800Model::Vco2Locked() const
{
    const std::uint32_t r2 = Field(m_registers[28], 20, 12);
    const std::uint32_t n2 = Field(m_registers[30], 5, 18);
    const std::uint32_t p = PrescalerOfCode(Field(m_registers[30], 24, 3));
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
    return pair < 6 ? Field(m_registers[pair], 5, 11) : 0;
}

double Lmk04800Model::OutputLocked(unsigned output) const
{
    if (output > 11)
        return 0.0;
    const std::uint32_t pairWord = m_registers[output / 2];
    const std::uint32_t divider = Field(pairWord, 5, 11);
    const std::uint32_t format = Field(m_registers[6 + output / 4], 16 + 4 * (output % 4), 4);
    if (divider == 0 || format == 0 || (pairWord & (1u << 31)))
        return 0.0;
    const bool external = Field(m_registers[11], 27, 5) == 16;
    const unsigned input = Field(m_registers[13], 9, 3) == 1 ? 1 : 0;
    const double clock = external ? m_config.clkinHz[input] : Vco2Locked();
    return clock / divider;
}

double Lmk04800Model::OutputFrequency(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    const bool external = Field(m_registers[11], 27, 5) == 16;
    return external || LockedLocked() ? OutputLocked(output) : 0.0;
}

bool Lmk04800Model::LockedLocked() const
{
    if (m_neverLock || m_hold || !(m_registers[1] & (1u << 17)))
        return false;
    const double vco2 = Vco2Locked();
    if (vco2 < m_config.vcoMinimum || vco2 > m_config.vcoMaximum)
        return false;
    const unsigned input = Field(m_registers[13], 9, 3) == 1 ? 1 : 0;
    const std::uint32_t pre = PreDividerOfCode[Field(m_registers[27], input == 1 ? 22 : 20, 2)];
    const std::uint32_t r1 = Field(m_registers[27], 6, 14);
    const std::uint32_t n1 = Field(m_registers[28], 6, 14);
    if (r1 == 0 || n1 == 0)
        return false;
    double feedback = m_config.vcxoHz;
    if (Field(m_registers[11], 27, 5) == 2) {
        const std::uint32_t mux = Field(m_registers[10], 5, 3);
        if (mux <= 5)
            feedback = OutputLocked(2 * mux);
    }
    const double pfdR = m_config.clkinHz[input] / pre / r1;
    const double pfdN = feedback / n1;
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
    m_engine.SetExtraStatus([this] { return m_chip.Locked() ? 1u << 9 : 0u; });
}

SerialEngineModel::Layout Lmk04800BlockModel::EngineLayout()
{
    SerialEngineModel::Layout layout;
    layout.commandWord = 1;
    layout.statusWord = 0;
    layout.readDataWord = 0xFFFF; // reads are answered by the block
    layout.address = {0, 5};
    layout.data = {0, 32};
    layout.readFlag = -1;
    layout.readyBit = 30;
    layout.validBit = 31;
    return layout;
}

std::uint32_t Lmk04800BlockModel::Read(std::uint32_t index)
{
    if (index == 1)
        return m_chip.ReadBack();
    if (index != 0)
        return 0;
    std::uint32_t status = m_engine.Read(0);
    std::lock_guard hold(m_mutex);
    status &= ~(1u << 31);
    if ((status & (1u << 30)) && m_readPending && !m_neverValid)
        status |= 1u << 31;
    if (m_hold)
        status |= 1u << 7;
    return status;
}

void Lmk04800BlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index == 0) {
        const bool on = (value & (1u << 7)) != 0;
        {
            std::lock_guard hold(m_mutex);
            m_hold = on;
        }
        m_chip.SetHold(on);
        return;
    }
    if (index != 1)
        return;
    {
        std::lock_guard hold(m_mutex);
        m_readPending = (value & 0x1F) == 31;
        if (m_hold)
            ++m_heldWrites;
    }
    m_engine.Write(1, value);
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
