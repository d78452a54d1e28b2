#pragma once

#include "clocks/cdce/CdceLayout.h"
#include "sim/BlockModel.h"
#include "sim/buses/SerialEngineModel.h"

#include <cstdint>
#include <mutex>

namespace Sim {

// The board-logic block in front of a CDCE chip: the control word on write and status on read
// (the lock bit), and the serial data word: a store sends one 32-bit word that carries its
// register number, a load returns the register read back. There is no ready or valid
// handshake. Corvane::CdceLayout places the words and bits.
template <class Chip> class CdceBlockModel : public BlockModel
{
public:
    explicit CdceBlockModel(Chip& chip) : m_chip(chip), m_engine(EngineLayout())
    {
        m_engine.AttachChip(&chip);
    }

    std::uint32_t Read(std::uint32_t index) override
    {
        if (index == L::DataWord)
            return m_chip.ReadBack();
        if (index != L::ControlWord)
            return 0;
        return Corvane::Bit(L::LockedBit).Put(m_chip.Locked());
    }

    void Write(std::uint32_t index, std::uint32_t value) override
    {
        if (index == L::DataWord) {
            m_engine.Write(L::DataWord, value);
        } else if (index == L::ControlWord) {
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

    static SerialEngineModel::Layout EngineLayout() { return L::Engine; }

private:
    using L = Corvane::CdceLayout;

    Chip& m_chip;
    SerialEngineModel m_engine;
    mutable std::mutex m_mutex; // guards the field below
    std::uint32_t m_control = 0;
};

} // namespace Sim
