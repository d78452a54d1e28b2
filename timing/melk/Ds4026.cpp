/*
 * Sets the output enable and tuning of a DS4026 over I2C and reads its temperature. The setters
 * only store values; Apply sends both in two register writes. Failures go to a log of their own,
 * apart from the transfer trace.
 */
#include "timing/melk/Ds4026.h"

#include "support/StringUtils.h"

#include <array>
#include <limits>

namespace Corvane {

using L = Ds4026Layout;

Ds4026::Ds4026(I2CDevice* device) : m_device(device)
{
    m_log.SetPrefix("Ds4026");
    m_status.SetPrefix("Ds4026");
}

bool Ds4026::Write(std::uint32_t reg, std::uint8_t value)
{
    m_log.Log("Ds4026::Write 0x" + Hex(value) + " to reg " + std::to_string(reg));
    if (!m_device->TryWrite(reg, value)) {
        m_status.Log("Ds4026::Write to reg " + std::to_string(reg) + " not acknowledged");
        return false;
    }
    return true;
}

std::uint8_t Ds4026::Read(std::uint32_t reg)
{
    const std::uint8_t value = m_device->ReadRegister(reg);
    m_log.Log("Ds4026::Read 0x" + Hex(value) + " from reg " + std::to_string(reg));
    return value;
}

bool Ds4026::Apply()
{
    // The tuning splits over two registers: 0x1234 with the output enabled sends 0x12, then 0x34;
    // disabled, the first byte is 0x92.
    const auto tuning = static_cast<std::uint32_t>(m_tuning) & L::TuningMask;
    const std::uint32_t control =
        L::OutputDisable.Put(m_enabled ? 0 : 1) | L::TuningHigh.Put(tuning >> L::TuningHighShift);
    // A refused first write stops the second, so the low byte is not sent alone.
    m_applied = Write(L::Control, static_cast<std::uint8_t>(control)) &&
                Write(L::TuningLow, static_cast<std::uint8_t>(tuning & 0xFF));
    return m_applied;
}

std::uint32_t Ds4026::ReadTemperature()
{
    std::array<std::uint32_t, 2> bytes{};
    if (!m_device->ReadRegisters(L::TemperatureHigh, bytes)) {
        m_status.Log("Ds4026::ReadTemperature not acknowledged");
        // A released bus reads all ones: that is no temperature of the chip.
        m_temperature = std::numeric_limits<float>::quiet_NaN();
        return 0;
    }
    // Bytes 0x19 and 0x80 give code 0x198, or 408, and 408 * 0.0625 = 25.5 degrees.
    const std::uint32_t code = (bytes[0] & 0xFF) << 4 | L::TemperatureLowBits.Get(bytes[1]);
    m_temperature = static_cast<float>(code * L::DegreesPerCount);
    return code;
}

std::uint32_t Ds4026::ApplyAndReadTemperature()
{
    // A setting not taken is said by Apply and kept in Applied(); the temperature is read all
    // the same.
    (void)Apply();
    return ReadTemperature();
}

} // namespace Corvane
