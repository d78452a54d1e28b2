#include "sim/chips/Cdce72010Model.h"

namespace Sim {

namespace {

unsigned DividerRegister(unsigned output)
{
    return output == 0 ? 1 : output == 9 ? 8 : output;
}

} // namespace

Cdce72010Model::Cdce72010Model() : Cdce72010Model(Config{}) {}

Cdce72010Model::Cdce72010Model(const Config& config) : m_config(config)
{
    m_registers = config.reset;
}

void Cdce72010Model::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    if (SelectReadBack(address, data))
        return;
    if (address >= m_registers.size())
        return;
    m_registers[address] = data;
    if (address == 11) {
        const double vco = VcoLocked();
        m_locked = !m_neverLock && !DividerModeLocked() && vco > 0.0 &&
                   vco >= m_config.vcoMinimum && vco <= m_config.vcoMaximum;
    }
}

bool Cdce72010Model::DividerModeLocked() const
{
    return Field(m_registers[11], 24, 2) == 3;
}

double Cdce72010Model::ReferenceLocked() const
{
    const std::uint32_t select = Field(m_registers[0], 6, 2);
    return select == 0 ? 0.0 : m_config.inputHz[select == 2 ? 1 : 0];
}

double Cdce72010Model::VcoLocked() const
{
    const std::uint32_t m = Field(m_registers[10], 4, 14) + 1;
    const std::uint32_t n = Field(m_registers[10], 18, 14) + 1;
    const std::uint32_t r = Field(m_registers[11], 4, 1) ? 2 : 1;
    const std::uint32_t fb = OutputDividerOfCode(Field(m_registers[11], 9, 7));
    const std::uint32_t x = Field(m_registers[6], 6, 1) ? 2 : 1;
    return ReferenceLocked() * n * fb * x / (static_cast<double>(r) * m);
}

double Cdce72010Model::ReferenceFrequency() const
{
    std::lock_guard hold(m_mutex);
    return ReferenceLocked();
}

double Cdce72010Model::VcoFrequency() const
{
    std::lock_guard hold(m_mutex);
    return VcoLocked();
}

std::uint32_t Cdce72010Model::OutputDivider(unsigned output) const
{
    std::lock_guard hold(m_mutex);
    return output < 10 ? OutputDividerOfCode(Field(m_registers[DividerRegister(output)], 17, 7))
                       : 0;
}

double Cdce72010Model::OutputFrequency(unsigned output) const
{
    if (output >= 10)
        return 0.0;
    const std::uint32_t divider = OutputDivider(output);
    std::lock_guard hold(m_mutex);
    const std::uint32_t own = m_registers[output];
    const std::uint32_t shared = m_registers[DividerRegister(output)];
    if (divider == 0 || Field(own, 26, 6) == 26 || !(shared & (1u << 24)))
        return 0.0;
    if (DividerModeLocked())
        return ReferenceLocked() / divider;
    return m_locked ? VcoLocked() / divider : 0.0;
}

void Cdce72010Model::SetNeverLock(bool on)
{
    std::lock_guard hold(m_mutex);
    m_neverLock = on;
    if (on)
        m_locked = false;
}

} // namespace Sim
