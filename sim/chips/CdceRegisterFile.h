#pragma once

#include "clocks/cdce/CdceLayout.h"
#include "sim/buses/SerialEngineModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Sim {

// What the CDCE clock chips share: a file of N 32-bit registers addressed by the register
// number of a serial word, the read command that selects the register the next read returns,
// and the lock state. Corvane::CdceLayout places the bits.
template <std::size_t N> class CdceRegisterFile : public ISerialChip
{
public:
    std::uint32_t ReadRegister(std::uint32_t address) override
    {
        std::lock_guard hold(m_mutex);
        return address < N ? m_registers[address] : 0;
    }
    std::uint32_t ReadBack() const
    {
        std::lock_guard hold(m_mutex);
        return m_readBack < N ? m_registers[m_readBack] : 0;
    }
    std::uint32_t Register(unsigned reg) const
    {
        std::lock_guard hold(m_mutex);
        return reg < N ? m_registers[reg] : 0;
    }
    bool Locked() const
    {
        std::lock_guard hold(m_mutex);
        return m_locked;
    }

protected:
    // The field of register `reg` (the caller holds m_mutex).
    std::uint32_t FieldLocked(unsigned reg, Corvane::BitField bits) const
    {
        return reg < N ? bits.Get(m_registers[reg]) : 0;
    }
    std::uint32_t FieldLocked(const Corvane::CdceLayout::RegisterField& field) const
    {
        return FieldLocked(field.reg, field.bits);
    }
    // Takes a read-back select (the caller holds m_mutex); false for any other register.
    bool SelectReadBack(std::uint32_t address, std::uint32_t data)
    {
        if (address != Corvane::CdceLayout::ReadCommand)
            return false;
        m_readBack = Corvane::CdceLayout::ReadSelect.Get(data);
        return true;
    }

    mutable std::mutex m_mutex; // guards everything below and the chip's own state
    std::array<std::uint32_t, N> m_registers{};
    unsigned m_readBack = 0;
    bool m_locked = false;
    bool m_neverLock = false;
};

} // namespace Sim
