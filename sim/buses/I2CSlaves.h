#pragma once

#include "sim/buses/I2CSlave.h"
#include "sim/buses/RecentHistory.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// A chip with a file of byte registers: a write's first byte sets the register pointer, later
// bytes are stored at it; reads start at the pointer. The pointer advances after each byte and
// wraps at the end of the file. Chip models derive and give registers behaviour.
class I2CRegisterSlave : public II2CSlave
{
public:
    explicit I2CRegisterSlave(std::size_t registers = 256);

    bool Select(std::uint8_t address, bool read) override;
    bool Receive(std::uint8_t byte) override;
    std::uint8_t Transmit() override;

    std::uint8_t Register(std::size_t index) const;
    void SetRegister(std::size_t index, std::uint8_t value);
    std::size_t Pointer() const;
    // Fault: the chip does not answer its address.
    void SetAbsent(bool absent);
    // Fault: the chip takes writes (and a register pointer) but does not answer its address
    // with the read flag, so the read phase of every read goes unacknowledged.
    void SetReadRefused(bool refused);
    // Register bytes stored by writes so far.
    std::size_t WrittenBytes() const;
    struct Store
    {
        std::size_t index;
        std::uint8_t value;
        bool operator==(const Store&) const = default;
    };
    // The most recent stores, oldest first.
    std::vector<Store> Stores() const;

protected:
    // Called with the lock held; the default stores and returns the plain byte.
    virtual void RegisterWritten(std::size_t index, std::uint8_t value);
    virtual std::uint8_t RegisterRead(std::size_t index);

    mutable std::mutex m_mutex; // guards the file, the pointer and the flags

    std::vector<std::uint8_t> m_registers;

private:
    std::size_t m_pointer = 0;
    bool m_expectPointer = false;
    bool m_absent = false;
    bool m_readRefused = false;
    std::size_t m_writtenBytes = 0;
    RecentHistory<Store> m_stores;
};

// A 24Cxx-style serial EEPROM. With one address byte it answers the eight addresses of its
// device code and takes bits 2-0 of the address as the high address bits (the block); with two
// address bytes it takes the whole address from them. A write fills a page buffer that wraps
// inside its page and is stored at STOP; the write cycle that follows keeps the chip busy, and
// a busy chip does not acknowledge its address. Reads run on through the whole memory.
class I2CEepromSlave : public II2CSlave
{
public:
    struct Config
    {
        std::size_t sizeBytes = 2048; // a power of 2
        std::size_t pageBytes = 16;   // a power of 2
        int addressBytes = 1;         // 1 or 2
        std::int64_t writeCycleNs = 5'000'000;
    };

    I2CEepromSlave();
    explicit I2CEepromSlave(const Config& config);

    bool Select(std::uint8_t address, bool read) override;
    bool Receive(std::uint8_t byte) override;
    std::uint8_t Transmit() override;
    void Restarted() override;
    void Stopped() override;

    std::vector<std::uint8_t> Contents() const;
    void Load(std::size_t address, const std::vector<std::uint8_t>& bytes);
    std::size_t CurrentAddress() const;
    bool Busy() const;
    // Fault: a write cycle that never ends.
    void SetStuckBusy(bool stuck);
    // Page writes stored so far.
    std::size_t PageWrites() const;

private:
    bool BusyLocked() const;

    const Config m_config;
    mutable std::mutex m_mutex; // guards everything below
    std::vector<std::uint8_t> m_memory;
    std::size_t m_address = 0;
    std::uint8_t m_block = 0;
    int m_addressBytesDue = 0;
    std::vector<std::pair<std::size_t, std::uint8_t>> m_pending;
    std::size_t m_pendingOffset = 0;
    std::int64_t m_busyUntil = 0;
    bool m_stuckBusy = false;
    std::size_t m_pageWrites = 0;
};

} // namespace Sim
