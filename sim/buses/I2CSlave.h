#pragma once

#include "sim/buses/RecentHistory.h"
#include "sim/buses/TransferFaults.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Sim {

// An I2C slave chip as its bus sees it, one byte at a time. The bus (bit-banged pins or a
// master core) calls it only while it is the selected slave of a transfer.
class II2CSlave
{
public:
    virtual ~II2CSlave() = default;

    // The master sent this slave's 7-bit address with the read flag; true acknowledges.
    virtual bool Select(std::uint8_t address, bool read) = 0;
    // The master wrote a byte; true acknowledges.
    virtual bool Receive(std::uint8_t byte) = 0;
    // The next byte the master reads.
    virtual std::uint8_t Transmit() = 0;
    // The master's answer to the byte just read (false: NACK, the read ends).
    virtual void MasterAcknowledged(bool ack) { (void)ack; }
    // A repeated START ended the transfer this slave took part in.
    virtual void Restarted() {}
    // A STOP ended it.
    virtual void Stopped() {}
};

// One decoded bus event; `value` is the address byte (address << 1 | read) or the data byte.
struct I2CEvent
{
    enum Kind { Start, RepeatedStart, Stop, Address, Write, Read };
    Kind kind;
    std::uint8_t value = 0;
    bool ack = false; // Address, Write: the slave's answer; Read: the master's

    bool operator==(const I2CEvent&) const = default;
};

// The slaves of one bus by 7-bit address and the byte-level protocol both bus models share:
// which slave a transfer selected, and the record of events for tests. Thread-safe.
// `Faults` counts address bytes to a present slave with the read flag as reads, and address
// bytes without it and the bytes written to a selected slave as writes (a register read's
// pointer among them); the one chosen fails: no acknowledge (a written byte is then not
// taken), a short reply (the slave acknowledges its address and then drives no byte), or a
// timeout (the transfer stalls until the next START; only a master core can see it).
class I2CSlaveSet
{
public:
    // One slave may sit at several addresses (a 24Cxx takes its block bits from the address).
    void Attach(std::uint8_t address, II2CSlave& slave);
    void Detach(std::uint8_t address);
    // The slave at an address, null for none: tests take one off the bus and put it back.
    II2CSlave* At(std::uint8_t address) const;

    // Bus conditions and bytes in the order the bus sees them.
    void Start();
    void Stop();
    // Address byte (7-bit address << 1 | read); true when a slave acknowledged.
    bool AddressByte(std::uint8_t byte);
    // A byte written by the master; true when acknowledged. With no slave selected: NACK.
    bool WriteByte(std::uint8_t byte);
    // The byte the selected slave sends (0xFF, the released line, with none).
    std::uint8_t ReadByte();
    void MasterAck(bool ack);

    // The transfer is reading from a selected slave.
    bool Reading() const;
    bool Selected() const;
    // True between a START and a STOP.
    bool Busy() const;
    // The transfer stalled (a timeout fault) and has not been restarted.
    bool Stalled() const;
    TransferFaults& Faults() { return m_faults; }
    // Address bytes and written bytes acknowledged so far: a test compares runs by it.
    std::size_t Acknowledged() const;

    // The most recent events, oldest first.
    std::vector<I2CEvent> Events() const;
    void ClearEvents();

private:
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::uint8_t, II2CSlave*> m_slaves;
    II2CSlave* m_selected = nullptr;
    bool m_reading = false;
    bool m_busy = false;
    bool m_undriven = false; // a short reply: the selected slave drives no byte
    bool m_stalled = false;
    std::size_t m_acknowledged = 0;
    RecentHistory<I2CEvent> m_events;
    TransferFaults m_faults;
};

} // namespace Sim
