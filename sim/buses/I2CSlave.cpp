/*
 * Routes the bytes of one I2C bus to the slave each transfer picks. A START clears the selection,
 * an acknowledged address byte sets it, and data bytes then go to that slave until a STOP, a
 * repeated START or the master's NACK of a read byte. Slaves are called with the set's
 * non-recursive lock held, so they must not call back into the set.
 */
#include "sim/buses/I2CSlave.h"

namespace Sim {

void I2CSlaveSet::Attach(std::uint8_t address, II2CSlave& slave)
{
    std::lock_guard hold(m_mutex);
    m_slaves[address & 0x7F] = &slave;
}

II2CSlave* I2CSlaveSet::At(std::uint8_t address) const
{
    std::lock_guard hold(m_mutex);
    const auto it = m_slaves.find(address & 0x7F);
    return it == m_slaves.end() ? nullptr : it->second;
}

void I2CSlaveSet::Detach(std::uint8_t address)
{
    std::lock_guard hold(m_mutex);
    const auto it = m_slaves.find(address & 0x7F);
    if (it == m_slaves.end())
        return;
    // Compares the slave, not the address, since the transfer may have selected it through another
    // of its addresses. Without this, later bytes would go through a pointer its owner may have
    // destroyed.
    if (m_selected == it->second)
        m_selected = nullptr;
    m_slaves.erase(it);
}

void I2CSlaveSet::Start()
{
    std::lock_guard hold(m_mutex);
    // Reads m_busy before it is set below: a START without a STOP in between is a repeated one.
    m_events.Add({m_busy ? I2CEvent::RepeatedStart : I2CEvent::Start});
    if (m_selected && m_busy)
        m_selected->Restarted();
    m_selected = nullptr;
    m_reading = false;
    m_busy = true;
    m_undriven = false;
    m_stalled = false;
}

std::size_t I2CSlaveSet::Acknowledged() const
{
    std::lock_guard hold(m_mutex);
    return m_acknowledged;
}

void I2CSlaveSet::Stop()
{
    std::lock_guard hold(m_mutex);
    m_events.Add({I2CEvent::Stop});
    if (m_selected)
        m_selected->Stopped();
    m_selected = nullptr;
    m_reading = false;
    m_busy = false;
}

bool I2CSlaveSet::AddressByte(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    const bool read = byte & 1;
    const auto it = m_slaves.find(byte >> 1);
    // A byte of 0xA1 is address 0x50 with the read flag. Absent addresses draw no fault, so
    // probing an empty address does not shift the count.
    const BusFault fault = it == m_slaves.end() ? BusFault::None
                           : read               ? m_faults.NextRead()
                                                : m_faults.NextWrite();
    bool ack = false;
    // A NoAck fault is tested first, so the slave never learns of the transfer and its state stays
    // as it was.
    if (fault != BusFault::NoAck && it != m_slaves.end() && it->second->Select(byte >> 1, read)) {
        ack = true;
        m_selected = it->second;
        m_reading = read;
        m_undriven = fault == BusFault::Short;
        m_stalled = fault == BusFault::Timeout;
    }
    m_acknowledged += ack;
    m_events.Add({I2CEvent::Address, byte, ack});
    return ack;
}

bool I2CSlaveSet::WriteByte(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    const BusFault fault =
        m_selected != nullptr && !m_reading ? m_faults.NextWrite() : BusFault::None;
    m_stalled = m_stalled || fault == BusFault::Timeout;
    const bool ack =
        m_selected != nullptr && !m_reading && fault == BusFault::None && m_selected->Receive(byte);
    m_acknowledged += ack;
    m_events.Add({I2CEvent::Write, byte, ack});
    return ack;
}

std::uint8_t I2CSlaveSet::ReadByte()
{
    std::lock_guard hold(m_mutex);
    // An undriven read skips Transmit, so the slave's own pointer does not move.
    const std::uint8_t byte =
        m_selected && m_reading && !m_undriven ? m_selected->Transmit() : 0xFF;
    m_events.Add({I2CEvent::Read, byte, false});
    return byte;
}

void I2CSlaveSet::MasterAck(bool ack)
{
    std::lock_guard hold(m_mutex);
    // ReadByte logged the byte with a false ack because the master answers only afterwards; the
    // answer is filled in here.
    if (!m_events.Empty() && m_events.Last().kind == I2CEvent::Read)
        m_events.Last().ack = ack;
    if (m_selected && m_reading) {
        m_selected->MasterAcknowledged(ack);
        if (!ack) // the slave lets go of the line until the next START
            m_selected = nullptr;
    }
}

bool I2CSlaveSet::Reading() const
{
    std::lock_guard hold(m_mutex);
    return m_selected && m_reading && !m_undriven;
}

bool I2CSlaveSet::Stalled() const
{
    std::lock_guard hold(m_mutex);
    return m_stalled;
}

bool I2CSlaveSet::Selected() const
{
    std::lock_guard hold(m_mutex);
    return m_selected != nullptr;
}

bool I2CSlaveSet::Busy() const
{
    std::lock_guard hold(m_mutex);
    return m_busy;
}

std::vector<I2CEvent> I2CSlaveSet::Events() const
{
    std::lock_guard hold(m_mutex);
    return m_events.Snapshot();
}

void I2CSlaveSet::ClearEvents()
{
    std::lock_guard hold(m_mutex);
    m_events.Clear();
}

} // namespace Sim
