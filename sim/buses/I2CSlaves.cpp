/*
 * Models two kinds of I2C slave that keep an address between transfers: a register file that
 * stores each byte as it arrives, and an EEPROM that gathers a write and commits it at STOP. For
 * both, a write transfer starts by setting the address, and a read continues from wherever it
 * stands, so a random read is an address write, a repeated START and a read.
 */
#include "sim/buses/I2CSlaves.h"

#include "support/TimeSource.h"

namespace Sim {

// At least one register, because the pointer arithmetic takes the remainder by the size.
I2CRegisterSlave::I2CRegisterSlave(std::size_t registers) : m_registers(registers ? registers : 1)
{
}

bool I2CRegisterSlave::Select(std::uint8_t, bool read)
{
    std::lock_guard hold(m_mutex);
    if (m_absent || (read && m_readRefused))
        return false;
    // Only a write expects a pointer byte; a read keeps the pointer set by the transfer before it.
    m_expectPointer = !read;
    return true;
}

bool I2CRegisterSlave::Receive(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    if (m_expectPointer) {
        m_pointer = byte % m_registers.size();
        m_expectPointer = false;
        return true;
    }
    // The hook runs before the store is logged and with the lock held, so an override must use
    // m_registers directly: Register and SetRegister would lock the mutex again.
    RegisterWritten(m_pointer, byte);
    ++m_writtenBytes;
    m_stores.Add({m_pointer, byte});
    m_pointer = (m_pointer + 1) % m_registers.size();
    return true;
}

std::uint8_t I2CRegisterSlave::Transmit()
{
    std::lock_guard hold(m_mutex);
    const std::uint8_t value = RegisterRead(m_pointer);
    m_pointer = (m_pointer + 1) % m_registers.size();
    return value;
}

std::uint8_t I2CRegisterSlave::Register(std::size_t index) const
{
    std::lock_guard hold(m_mutex);
    // Reads the stored byte without calling RegisterRead, so looking at a register triggers none
    // of a derived chip's read behaviour and leaves the pointer alone.
    return index < m_registers.size() ? m_registers[index] : 0;
}

void I2CRegisterSlave::SetRegister(std::size_t index, std::uint8_t value)
{
    std::lock_guard hold(m_mutex);
    if (index < m_registers.size())
        m_registers[index] = value;
}

std::size_t I2CRegisterSlave::Pointer() const
{
    std::lock_guard hold(m_mutex);
    return m_pointer;
}

void I2CRegisterSlave::SetAbsent(bool absent)
{
    std::lock_guard hold(m_mutex);
    m_absent = absent;
}

void I2CRegisterSlave::SetReadRefused(bool refused)
{
    std::lock_guard hold(m_mutex);
    m_readRefused = refused;
}

std::vector<I2CRegisterSlave::Store> I2CRegisterSlave::Stores() const
{
    std::lock_guard hold(m_mutex);
    return m_stores.Snapshot();
}

std::size_t I2CRegisterSlave::WrittenBytes() const
{
    std::lock_guard hold(m_mutex);
    return m_writtenBytes;
}

void I2CRegisterSlave::RegisterWritten(std::size_t index, std::uint8_t value)
{
    m_registers[index] = value;
}

std::uint8_t I2CRegisterSlave::RegisterRead(std::size_t index)
{
    return m_registers[index];
}

I2CEepromSlave::I2CEepromSlave() : I2CEepromSlave(Config{}) {}

I2CEepromSlave::I2CEepromSlave(const Config& config)
    : m_config(config), m_memory(config.sizeBytes ? config.sizeBytes : 1, 0xFF)
{
}

bool I2CEepromSlave::BusyLocked() const
{
    // The caller holds the lock. The cycle ends by the clock alone, with no event to clear it.
    return m_stuckBusy || Corvane::TimeSource().NowNs() < m_busyUntil;
}

bool I2CEepromSlave::Select(std::uint8_t address, bool read)
{
    std::lock_guard hold(m_mutex);
    if (BusyLocked())
        return false;
    // With one address byte, address 0x53 gives block 3, and a following byte of 0x10 then points
    // at 0x310. The block is only used when that byte arrives, so a read ignores it and goes on
    // from m_address.
    m_block = m_config.addressBytes == 1 ? (address & 7) : 0;
    if (read) {
        m_addressBytesDue = 0;
    } else {
        m_addressBytesDue = m_config.addressBytes;
        m_pending.clear();
    }
    return true;
}

bool I2CEepromSlave::Receive(std::uint8_t byte)
{
    std::lock_guard hold(m_mutex);
    const std::size_t size = m_memory.size();
    if (m_addressBytesDue > 0) {
        // The high byte comes first and the remainder is taken once both are in: 0x12 then 0x34
        // gives 0x1234, which is 0x234 in a 4096-byte memory.
        if (m_config.addressBytes == 2 && m_addressBytesDue == 2)
            m_address = std::size_t{byte} << 8;
        else if (m_config.addressBytes == 2)
            m_address = (m_address | byte) % size;
        else
            m_address = ((std::size_t{m_block} << 8) | byte) % size;
        if (--m_addressBytesDue == 0)
            m_pendingOffset = 0;
        return true;
    }
    // Bytes past the page end wrap to its start, as the chip's page latch does.
    const std::size_t page = m_config.pageBytes ? m_config.pageBytes : 1;
    // The mask finds the page start only if the page size is a power of 2. With 16-byte pages and
    // address 0x1E, three bytes go to 0x1E, 0x1F and 0x10.
    const std::size_t base = m_address & ~(page - 1);
    const std::size_t at = base + ((m_address - base + m_pendingOffset) % page);
    m_pending.emplace_back(at % size, byte);
    ++m_pendingOffset;
    return true;
}

std::uint8_t I2CEepromSlave::Transmit()
{
    std::lock_guard hold(m_mutex);
    const std::uint8_t value = m_memory[m_address];
    m_address = (m_address + 1) % m_memory.size();
    return value;
}

void I2CEepromSlave::Restarted()
{
    std::lock_guard hold(m_mutex);
    m_pending.clear(); // only a STOP starts the write cycle
}

void I2CEepromSlave::Stopped()
{
    std::lock_guard hold(m_mutex);
    // A read, or a write that only set the address, leaves nothing pending and so starts no write
    // cycle.
    if (m_pending.empty())
        return;
    // Applied in order of arrival, so when a write wraps over its own start the later byte wins.
    for (const auto& [at, value] : m_pending)
        m_memory[at] = value;
    const std::size_t page = m_config.pageBytes ? m_config.pageBytes : 1;
    const std::size_t base = m_address & ~(page - 1);
    // The address ends after the last byte but inside the page: three bytes from 0x1E leave it at
    // 0x11.
    m_address = base + ((m_address - base + m_pendingOffset) % page);
    m_pending.clear();
    ++m_pageWrites;
    m_busyUntil = Corvane::TimeSource().NowNs() + m_config.writeCycleNs;
}

std::vector<std::uint8_t> I2CEepromSlave::Contents() const
{
    std::lock_guard hold(m_mutex);
    return m_memory;
}

void I2CEepromSlave::Load(std::size_t address, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard hold(m_mutex);
    // Goes straight into memory, wrapping at its end, with no write cycle and no count in
    // m_pageWrites.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        m_memory[(address + i) % m_memory.size()] = bytes[i];
}

std::size_t I2CEepromSlave::CurrentAddress() const
{
    std::lock_guard hold(m_mutex);
    return m_address;
}

bool I2CEepromSlave::Busy() const
{
    std::lock_guard hold(m_mutex);
    return BusyLocked();
}

void I2CEepromSlave::SetStuckBusy(bool stuck)
{
    std::lock_guard hold(m_mutex);
    m_stuckBusy = stuck;
}

std::size_t I2CEepromSlave::PageWrites() const
{
    std::lock_guard hold(m_mutex);
    return m_pageWrites;
}

} // namespace Sim
