/*
 * Plays a register-pointer sensor at the byte level of an I2C bus. Select() opens a transfer and
 * resets the byte counters, Receive() takes the pointer and then register data, and Transmit()
 * sends the register the pointer was left on. The pointer outlives a transfer, so a driver sets it
 * with a write and then reads.
 */
#include "sim/fmc/Tmp175Model.h"

#include <cmath>

namespace Sim {

Tmp175Model::Tmp175Model(std::uint16_t deviceId)
{
    m_registers[L::DeviceId] = deviceId;
    // Power-up limits of the chip: 75 and 80 °C.
    m_registers[L::LowLimit] = 75 * L::RawPerDegree;
    m_registers[L::HighLimit] = 80 * L::RawPerDegree;
}

bool Tmp175Model::Select(std::uint8_t, bool read)
{
    std::lock_guard hold(m_mutex);
    // The transfer state stays untouched when the sensor does not answer.
    if (m_absent)
        return false;
    m_expectPointer = !read;
    m_received = 0;
    m_transmitted = 0;
    return true;
}

bool Tmp175Model::Receive(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    if (m_expectPointer) {
        // Three bits keep the pointer within the eight registers.
        m_pointer = byte & 7u;
        m_expectPointer = false;
        return true;
    }
    ++m_bytesWritten;
    // Counts data bytes after the pointer. Bytes beyond a register's size are acknowledged and
    // counted but change nothing.
    const int index = m_received++;
    if (m_pointer == L::Configuration) {
        if (index == 0)
            m_configuration = byte;
    } else if (m_pointer == L::LowLimit || m_pointer == L::HighLimit) {
        std::uint16_t& reg = m_registers[m_pointer];
        // Each byte replaces its own half: 0x4B00 becomes 0x5000 after 0x50 and 0x5080 after a
        // following 0x80.
        if (index == 0)
            reg = static_cast<std::uint16_t>(byte << 8 | (reg & 0xFF));
        else if (index == 1)
            reg = static_cast<std::uint16_t>((reg & 0xFF00) | byte);
    }
    return true;
}

std::uint8_t Tmp175Model::Transmit()
{
    std::lock_guard hold(m_mutex);
    // Even counts send the upper byte, odd counts the lower, so a long read repeats the pair.
    const bool first = m_transmitted++ % 2 == 0;
    if (m_pointer == L::Configuration)
        return m_configuration;
    const std::uint16_t value = ValueLocked(m_pointer);
    return static_cast<std::uint8_t>(first ? value >> 8 : value & 0xFF);
}

std::uint16_t Tmp175Model::ValueLocked(std::uint32_t reg) const
{
    if (reg != L::Temperature)
        return m_registers[reg & 7u];
    // 9 bits at resolution 0 up to 12 at 3, from the top of the 16-bit word.
    const int bits = 9 + static_cast<int>(L::Resolution.Get(m_configuration));
    // The cast drops what is shifted above bit 15: 9 bits give 0xFF80, 12 bits give 0xFFF0.
    const std::uint16_t mask = static_cast<std::uint16_t>(0xFFFF << (16 - bits));
    return m_registers[L::Temperature] & mask;
}

void Tmp175Model::SetTemperature(double celsius)
{
    std::lock_guard hold(m_mutex);
    const double raw = std::round(celsius * L::RawPerDegree);
    // Clamped before the conversion, because a double outside the int16 range has no defined
    // result there. Going through int16 keeps negative values in two's complement, so a raw -1 is
    // stored as 0xFFFF.
    m_registers[L::Temperature] =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(raw < -32768  ? -32768
                                                             : raw > 32767 ? 32767
                                                                           : raw));
}

void Tmp175Model::SetDeviceId(std::uint16_t id)
{
    std::lock_guard hold(m_mutex);
    m_registers[L::DeviceId] = id;
}

void Tmp175Model::SetAbsent(bool absent)
{
    std::lock_guard hold(m_mutex);
    m_absent = absent;
}

std::uint8_t Tmp175Model::Configuration() const
{
    std::lock_guard hold(m_mutex);
    return m_configuration;
}

std::uint16_t Tmp175Model::Register(std::uint32_t reg) const
{
    std::lock_guard hold(m_mutex);
    return reg == L::Configuration ? m_configuration : ValueLocked(reg);
}

int Tmp175Model::BytesWritten() const
{
    std::lock_guard hold(m_mutex);
    return m_bytesWritten;
}

} // namespace Sim
