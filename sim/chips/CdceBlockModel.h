#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/SerialEngineModel.h"

#include <cstdint>
#include <mutex>

namespace Sim {

// The board-logic block in front of a CDCE chip: word 0 is control on write and status on read
// (lock in bit 4), word 1 the serial data word: a store sends one 32-bit word with the register
// in bits 3:0, a load returns the register read back. There is no ready or valid handshake.
template <class Chip> class CdceBlockModel : public BlockModel
{
public:
    explicit CdceBlockModel(Chip& chip) : m_chip(chip), m_engine(EngineLayout())
    {
        m_engine.AttachChip(&chip);
    }

    std::uint32_t Read(std::uint32_t index) override
    {
        if (index == 1)
            return m_chip.ReadBack();
        if (index != 0)
            return 0;
        return m_chip.Locked() ? 1u << 4 : 0u;
    }

    void Write(std::uint32_t index, std::uint32_t value) override
    {
        if (index == 1) {
            m_engine.Write(1, value);
        } else if (index == 0) {
            std::lock_guard hold(m_mutex);
            m_control = value;
        }
    }

    SerialEngineModel& Engine() { return m_engine; }
    std::uint32_t Control() const
    {
        std::lock_guard hold(m_mutex);
        return m_control;
    }

    static SerialEngineModel::Layout EngineLayout()
    {
        SerialEngineModel::Layout layout;
        layout.commandWord = 1;
        layout.statusWord = 0xFFFF; // no handshake
        layout.readDataWord = 0xFFFF;
        layout.address = {0, 4};
        layout.data = {0, 32};
        layout.readFlag = -1;
        return layout;
    }

private:
    Chip& m_chip;
    SerialEngineModel m_engine;
    mutable std::mutex m_mutex; // guards the field below
    std::uint32_t m_control = 0;
};

} // namespace Sim
