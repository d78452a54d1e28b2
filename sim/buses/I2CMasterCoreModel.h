#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/I2CSlave.h"
#include "sim/buses/RecentHistory.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// An I2C master core in the board logic: prescale, control, transmit/receive and a command word
// that reads back as status. A command runs at once against the attached slaves, byte by byte;
// the transfer-in-progress bit then stays set for a configurable number of status reads. While
// the core-enable bit is clear, commands are ignored. After a write the no-ACK bit is the
// slave's answer; after a read it reports that no slave drove the byte.
class I2CMasterCoreModel : public BlockModel
{
public:
    // Window-relative word indexes.
    struct Layout
    {
        std::uint32_t prescaleLow = 0;
        std::uint32_t prescaleHigh = 1;
        std::uint32_t control = 2;
        std::uint32_t data = 3;
        std::uint32_t command = 4; // reads as status
    };

    enum ControlBits : std::uint32_t { CoreEnable = 1u << 7, InterruptEnable = 1u << 6 };
    enum CommandBits : std::uint32_t {
        StartBit = 1u << 7,
        StopBit = 1u << 6,
        ReadBit = 1u << 5,
        WriteBit = 1u << 4,
        NackBit = 1u << 3,
        InterruptAck = 1u << 0,
    };
    enum StatusBits : std::uint32_t {
        NoAck = 1u << 7,
        BusBusy = 1u << 6,
        ArbitrationLost = 1u << 5,
        TransferInProgress = 1u << 1,
        InterruptFlag = 1u << 0,
    };

    I2CMasterCoreModel();
    explicit I2CMasterCoreModel(const Layout& layout);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    I2CSlaveSet& Slaves() { return m_slaves; }
    // Attaching the block to a board window stays visible beside attaching a slave.
    using BlockModel::Attach;
    void Attach(std::uint8_t address, II2CSlave& slave) { m_slaves.Attach(address, slave); }

    std::uint32_t Prescale() const;
    std::uint32_t Control() const;
    // The most recent command words written, enabled or not, with the transmit byte at that time.
    struct Command
    {
        std::uint32_t code;
        std::uint32_t transmit;
        bool operator==(const Command&) const = default;
    };
    std::vector<Command> Commands() const;
    void ClearCommands();

    // Status reads that still show transfer in progress after each command (0 at start).
    void SetBusyReads(int reads);
    // Faults: the transfer never ends; every START loses arbitration; reads after `bytes`
    // good bytes of a transfer find no slave driving the line (negative: off).
    void SetTransferStuck(bool stuck);
    void SetArbitrationLost(bool lost);
    void SetReadFailureAfter(int bytes);

private:
    void RunCommand(std::uint32_t code);

    const Layout m_layout;
    I2CSlaveSet m_slaves;

    mutable std::mutex m_mutex; // guards everything below
    std::uint32_t m_prescaleLow = 0xFF;
    std::uint32_t m_prescaleHigh = 0xFF;
    std::uint32_t m_control = 0;
    std::uint32_t m_transmit = 0;
    std::uint32_t m_receive = 0;
    std::uint32_t m_status = 0;
    bool m_expectAddress = false;
    int m_busyReads = 0;
    int m_busyLeft = 0;
    bool m_stuck = false;
    bool m_arbitrationLost = false;
    int m_readFailureAfter = -1;
    int m_bytesRead = 0;
    RecentHistory<Command> m_commands;
};

} // namespace Sim
