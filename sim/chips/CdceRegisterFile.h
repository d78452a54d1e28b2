#pragma once

#include "sim/buses/SerialEngineModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Sim {

// What the CDCE clock chips share: a file of N 32-bit registers addressed by bits 3:0 of a
// serial word, command 14 whose bits 7:4 select the register the next read returns, the lock
// state and the code table of their output dividers.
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
    static constexpr std::uint32_t Field(std::uint32_t word, int shift, int width)
    {
        return (word >> shift) & ((1u << width) - 1);
    }
    // Divider of a 7-bit output divider code: a prescaler (2-5) and an even second stage, or a
    // bypass; 0 for codes the chips do not define.
    static constexpr std::uint32_t OutputDividerOfCode(std::uint32_t code)
    {
        if (code == 32)
            return 1;
        if (code >= 64 && code <= 67)
            return code - 62;
        if (code < 32)
            return (code % 4 + 2) * 2 * (code / 4 + 1);
        return 0;
    }
    // Takes a read-back select (the caller holds m_mutex); false for any other register.
    bool SelectReadBack(std::uint32_t address, std::uint32_t data)
    {
        if (address != 14)
            return false;
        m_readBack = Field(data, 4, 4);
        return true;
    }

    mutable std::mutex m_mutex; // guards everything below and the chip's own state
    std::array<std::uint32_t, N> m_registers{};
    unsigned m_readBack = 0;
    bool m_locked = false;
    bool m_neverLock = false;
};

} // namespace Sim
