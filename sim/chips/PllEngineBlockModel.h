#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace Sim {

// A clock chip's block of two words behind a serial engine: the engine's status word is the PLL
// control word on write, every other word belongs to the engine.
class PllEngineBlockModel : public BlockModel
{
public:
    std::uint32_t Read(std::uint32_t index) override
    {
        std::uint32_t value = m_engine.Read(index);
        std::lock_guard hold(m_mutex);
        if (index == m_pllWord && m_neverValid && m_validBit >= 0)
            value &= ~(1u << m_validBit);
        return value;
    }

    void Write(std::uint32_t index, std::uint32_t value) override
    {
        if (index != m_pllWord) {
            m_engine.Write(index, value);
            return;
        }
        std::uint32_t previous = 0;
        {
            std::lock_guard hold(m_mutex);
            previous = m_pllControl;
            m_pllControl = value;
        }
        PllControlWritten(previous, value);
    }

    SerialEngineModel& Engine() { return m_engine; }
    std::uint32_t PllControl() const
    {
        std::lock_guard hold(m_mutex);
        return m_pllControl;
    }
    // Faults: the engine never reports ready, or never read data valid.
    void SetNeverReady(bool on) { m_engine.SetNeverReady(on); }
    void SetNeverValid(bool on)
    {
        std::lock_guard hold(m_mutex);
        m_neverValid = on;
    }

protected:
    PllEngineBlockModel(const SerialEngineModel::Layout& layout, ISerialChip& chip,
                        std::function<std::uint32_t()> extraStatus, std::uint32_t pllControl)
        : m_engine(layout), m_pllWord(layout.statusWord), m_validBit(layout.validBit),
          m_pllControl(pllControl)
    {
        m_engine.AttachChip(&chip);
        m_engine.SetExtraStatus(std::move(extraStatus));
    }

    // Called after the PLL control word changed, outside the lock.
    virtual void PllControlWritten(std::uint32_t, std::uint32_t) {}

private:
    SerialEngineModel m_engine;
    const std::uint32_t m_pllWord;
    const int m_validBit;
    mutable std::mutex m_mutex; // guards the two fields below
    std::uint32_t m_pllControl;
    bool m_neverValid = false;
};

} // namespace Sim
