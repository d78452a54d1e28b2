#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace Sim {

// A clock chip's block of two words behind a serial engine: word 0 is the PLL control word on
// write and the engine's status on read, every other word belongs to the engine.
class PllEngineBlockModel : public BlockModel
{
public:
    std::uint32_t Read(std::uint32_t index) override
    {
        std::uint32_t value = m_engine.Read(index);
        std::lock_guard hold(m_mutex);
        if (index == 0 && m_neverValid)
            value &= ~(1u << 31);
        return value;
    }

    void Write(std::uint32_t index, std::uint32_t value) override
    {
        if (index != 0) {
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
        : m_engine(layout), m_pllControl(pllControl)
    {
        m_engine.AttachChip(&chip);
        m_engine.SetExtraStatus(std::move(extraStatus));
    }

    // Called after word 0 changed, outside the lock.
    virtual void PllControlWritten(std::uint32_t, std::uint32_t) {}

private:
    SerialEngineModel m_engine;
    mutable std::mutex m_mutex; // guards the two fields below
    std::uint32_t m_pllControl;
    bool m_neverValid = false;
};

} // namespace Sim
