/*
 * Keeps a sparse map of 32-bit registers behind a serial engine and logs what passes over the bus.
 * WriteRegister and ReadRegister are logged, while Register and SetRegister reach the same map
 * without leaving a trace.
 */
#include "sim/buses/SerialChip.h"

namespace Sim {

void SerialRegisterChip::WriteRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    m_registers[address] = data;
    m_accesses.Add(Access{true, address, data});
}

std::uint32_t SerialRegisterChip::ReadRegister(std::uint32_t address)
{
    std::lock_guard hold(m_mutex);
    // Uses find because indexing the map would create an entry for every register read; the 0 for
    // an unwritten one is logged like any value.
    const auto it = m_registers.find(address);
    const std::uint32_t data = it == m_registers.end() ? 0 : it->second;
    m_accesses.Add(Access{false, address, data});
    return data;
}

std::uint32_t SerialRegisterChip::Register(std::uint32_t address) const
{
    std::lock_guard hold(m_mutex);
    const auto it = m_registers.find(address);
    return it == m_registers.end() ? 0 : it->second;
}

void SerialRegisterChip::SetRegister(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard hold(m_mutex);
    m_registers[address] = data;
}

std::vector<SerialRegisterChip::Access> SerialRegisterChip::Accesses() const
{
    std::lock_guard hold(m_mutex);
    return m_accesses.Snapshot();
}

} // namespace Sim
