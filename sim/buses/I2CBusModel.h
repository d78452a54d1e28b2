#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/I2CSlave.h"
#include "sim/buses/RecentHistory.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// An open-drain I2C bus on pins of one register word. The host writes the drive bits (1
// releases a line, 0 pulls it low) and reads the input bits: SDA in = SDA drive AND every
// slave's SDA, SCL in = SCL drive. The model decodes START, repeated START and STOP (SDA
// changing while SCL is high), samples bits on SCL rising edges and changes its own SDA on
// falling edges, and hands address and data bytes to the slaves attached by 7-bit address.
// Other bits of the word read back as written.
class I2CBusModel : public BlockModel
{
public:
    // Window-relative word of the pins and their bit positions; boards place them differently.
    struct Pins
    {
        std::uint32_t word = 0;
        int sclDrive = 0;
        int sdaDrive = 1;
        int sclIn = 2;
        int sdaIn = 3;
    };

    I2CBusModel();
    explicit I2CBusModel(const Pins& pins);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    I2CSlaveSet& Slaves() { return m_slaves; }
    // Attaching the block to a board window stays visible beside attaching a slave.
    using BlockModel::Attach;
    void Attach(std::uint8_t address, II2CSlave& slave) { m_slaves.Attach(address, slave); }

    // The SDA level at every SCL rising edge, while recording is on (off at construction).
    void RecordBits(bool on);
    std::vector<bool> SampledBits() const;
    void ClearBits();

    bool SclLine() const;
    bool SdaLine() const;

private:
    enum class State { Idle, Address, WriteData, SlaveAck, ReadData, MasterAck, Ignore };

    bool SdaLineLocked() const { return m_sdaDrive && m_slaveSda; }
    void Rising();
    void Falling();
    void DriveReadBit();

    const Pins m_pins;
    I2CSlaveSet m_slaves;

    mutable std::mutex m_mutex; // guards the pin and decoder state below
    std::uint32_t m_word;
    bool m_scl = true;
    bool m_sdaDrive = true;
    bool m_slaveSda = true;
    State m_state = State::Idle;
    int m_bits = 0;
    std::uint8_t m_shift = 0;
    bool m_ackGiven = false; // the answer to the byte just received
    bool m_afterAddress = false;
    bool m_recording = false;
    RecentHistory<bool> m_sampled;
};

} // namespace Sim
