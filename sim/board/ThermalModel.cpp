/*
 * Simulates the thermal monitor's register words and the chip reached through the indirect Io
 * word. A write to Io runs one chip access at once and leaves its result in m_ioData and m_valid,
 * which later reads of Io report. The setters change the simulated temperature, fan speed and
 * faults from outside the register interface. After construction, state is touched under m_lock,
 * and the warning hook runs once that lock is released.
 */
#include "sim/board/ThermalModel.h"

#include "board/monitor/ThermalLayout.h"

namespace Sim {

using L = Corvane::ThermalLayout;

ThermalModel::ThermalModel()
{
    m_chip[L::ChipTemperature] = 38;
    UpdateTach();
}

// The caller holds m_lock, except in the constructor. The count falls as speed rises: 3000 rpm
// gives 5400000 / 3000 = 1800 = 0x708, stored as 0x08 low and 0x07 high. The low two bits are
// dropped, and a stopped fan gives 0, which also avoids dividing by zero.
void ThermalModel::UpdateTach()
{
    const std::uint32_t count = m_fanRpm > 0 ? 5400000u / std::uint32_t(m_fanRpm) : 0;
    m_chip[L::ChipTachLow] = std::uint8_t(count & 0xFC);
    m_chip[L::ChipTachHigh] = std::uint8_t(count >> 8);
}

std::uint32_t ThermalModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::Control: {
        std::uint32_t word = m_control & 0x7F;
        if (!m_absent)
            word |= 1u << L::ChipFittedBit;
        word |= L::LogicTemperature.Put(std::uint32_t(m_logicTemperature));
        return word;
    }
    case L::Cfg0:
        return m_cfg0;
    case L::Cfg1:
        return m_cfg1;
    case L::Io: {
        // Reading changes state: each read during a stall uses up one count, so polling is what
        // ends it. With m_stallLeft at 2, two reads show not ready and the third shows ready.
        std::uint32_t word = 0;
        if (m_stallLeft > 0)
            --m_stallLeft;
        else if (!m_absent && !m_neverReady)
            word |= 1u << L::ReadyBit;
        if (m_valid && !m_absent && !m_neverValid)
            word |= 1u << L::ReadValidBit | L::ReadData.Put(m_ioData);
        return word;
    }
    default:
        return 0;
    }
}

void ThermalModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::Control:
        m_control = value & 0x7F;
        break;
    case L::Cfg0:
        m_cfg0 = value;
        break;
    case L::Cfg1:
        m_cfg1 = value;
        break;
    case L::Io: {
        if (m_absent || m_neverReady)
            break; // nobody takes the access
        const std::uint32_t address = L::ChipAddress.Get(value);
        const bool read = (value >> L::ReadBit) & 1u;
        // Cleared before either kind of access, so data from an earlier read cannot pass for the
        // result of this one.
        m_valid = false;
        if (read) {
            if (m_faults.NextRead() != BusFault::None)
                break; // the read never completes
            m_ioData = m_chip[address];
            m_valid = true;
            if (m_recording)
                m_accesses.push_back({address, m_ioData, true});
        } else {
            if (m_faults.NextWrite() != BusFault::None) {
                m_stallLeft = m_stallReads;
                break;
            }
            const auto data = std::uint8_t(L::WriteData.Get(value));
            if (address != L::ChipStatus51) // status stays idle
                m_chip[address] = data;
            // Failed accesses have left the switch by now and go unrecorded; a write to
            // ChipStatus51 is recorded although it was not stored.
            if (m_recording)
                m_accesses.push_back({address, data, false});
        }
        break;
    }
    default:
        break;
    }
}

void ThermalModel::SetTemperature(int degrees)
{
    std::function<void(int)> hook;
    {
        std::lock_guard hold(m_lock);
        // The setting's low byte is signed, so 0xF6 means -10.
        const int setPoint = int(std::int8_t(m_cfg0 & 0xFF));
        const int before = int(std::int8_t(m_chip[L::ChipTemperature]));
        m_chip[L::ChipTemperature] = std::uint8_t(degrees);
        // Only an upward crossing warns. At a setting of 80, going from 79 to 81 calls the hook,
        // 81 to 85 does not, and the temperature must be set to 80 or lower before it can warn
        // again.
        if (degrees > setPoint && before <= setPoint)
            hook = m_onWarning;
    }
    // Called on a copy with m_lock released, so the hook may call back into this model without
    // deadlocking on the non-recursive mutex.
    if (hook)
        hook(degrees);
}

void ThermalModel::SetLogicTemperature(int degrees)
{
    std::lock_guard hold(m_lock);
    m_logicTemperature = degrees;
}

void ThermalModel::SetFanRpm(int rpm)
{
    std::lock_guard hold(m_lock);
    m_fanRpm = rpm;
    UpdateTach();
}

void ThermalModel::SetStallReads(int reads)
{
    std::lock_guard hold(m_lock);
    m_stallReads = reads;
}

void ThermalModel::SetFault(Fault fault, bool on)
{
    std::lock_guard hold(m_lock);
    switch (fault) {
    case Fault::ChipAbsent:
        m_absent = on;
        break;
    case Fault::NeverReady:
        m_neverReady = on;
        break;
    case Fault::NeverReadValid:
        m_neverValid = on;
        break;
    }
}

void ThermalModel::OnWarning(std::function<void(int)> hook)
{
    std::lock_guard hold(m_lock);
    m_onWarning = std::move(hook);
}

std::uint8_t ThermalModel::ChipRegister(std::uint32_t address) const
{
    std::lock_guard hold(m_lock);
    return m_chip[address & 0xFF];
}

void ThermalModel::SetChipRegister(std::uint32_t address, std::uint8_t value)
{
    std::lock_guard hold(m_lock);
    // Bypasses the host's path: it can change ChipStatus51, and a new temperature stored this way
    // calls no warning hook.
    m_chip[address & 0xFF] = value;
}

void ThermalModel::RecordChipAccesses(bool on)
{
    std::lock_guard hold(m_lock);
    m_recording = on;
}

std::vector<ThermalModel::Access> ThermalModel::ChipAccesses() const
{
    std::lock_guard hold(m_lock);
    return m_accesses;
}

std::uint32_t ThermalModel::ControlWord() const
{
    std::lock_guard hold(m_lock);
    return m_control;
}

} // namespace Sim
