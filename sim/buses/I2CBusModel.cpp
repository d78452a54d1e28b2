/*
 * Decodes a bit-banged I2C bus from successive writes to one register word. Write compares the new
 * drive bits with the old: SDA edges while the clock is high become START or STOP, and clock edges
 * go to Rising, which samples, or Falling, which advances the state and sets the slave's SDA.
 * Whole bytes pass to m_slaves, and the answers show up in the input bits of Read. Rising, Falling
 * and DriveReadBit rely on the caller holding m_mutex.
 */
#include "sim/buses/I2CBusModel.h"

#include "device/BitField.h"

namespace Sim {

I2CBusModel::I2CBusModel() : I2CBusModel(Pins{}) {}

// Both drive bits start set, matching m_scl and m_sdaDrive, so an idle bus reads as released
// before the first write.
I2CBusModel::I2CBusModel(const Pins& pins)
    : m_pins(pins), m_word(Corvane::Bit(pins.sclDrive).Mask() | Corvane::Bit(pins.sdaDrive).Mask())
{
}

std::uint32_t I2CBusModel::Read(std::uint32_t index)
{
    if (index != m_pins.word)
        return 0;
    std::lock_guard hold(m_mutex);
    std::uint32_t value =
        m_word & ~(Corvane::Bit(m_pins.sclIn).Mask() | Corvane::Bit(m_pins.sdaIn).Mask());
    if (m_scl)
        value |= Corvane::Bit(m_pins.sclIn).Mask();
    if (SdaLineLocked())
        value |= Corvane::Bit(m_pins.sdaIn).Mask();
    return value;
}

void I2CBusModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != m_pins.word)
        return;
    std::lock_guard hold(m_mutex);
    m_word = value;
    const bool scl = value & Corvane::Bit(m_pins.sclDrive).Mask();
    const bool sdaDrive = value & Corvane::Bit(m_pins.sdaDrive).Mask();

    // A data change comes before a clock change written in the same store.
    if (sdaDrive != m_sdaDrive) {
        // Edges are judged on the combined line, not the drive bit: while a slave holds SDA low, a
        // change by the host makes no START or STOP.
        const bool before = SdaLineLocked();
        m_sdaDrive = sdaDrive;
        const bool after = SdaLineLocked();
        // Accepted in every state, so a repeated START drops a partly received byte and begins a
        // new address.
        if (m_scl && before && !after) {
            m_slaves.Start();
            m_state = State::Address;
            m_bits = 0;
            m_shift = 0;
            m_slaveSda = true;
        } else if (m_scl && !before && after) {
            m_slaves.Stop();
            m_state = State::Idle;
            m_slaveSda = true;
        }
    }
    if (scl != m_scl) {
        m_scl = scl;
        if (scl)
            Rising();
        else
            Falling();
    }
}

void I2CBusModel::Rising()
{
    const bool sda = SdaLineLocked();
    if (m_recording)
        m_sampled.Add(sda);
    switch (m_state) {
    case State::Address:
    case State::WriteData:
        if (m_bits < 8) {
            // Most significant bit first; eight samples of 1010 0001 build 0xA1.
            m_shift = static_cast<std::uint8_t>(m_shift << 1 | (sda ? 1 : 0));
            ++m_bits;
        }
        break;
    case State::ReadData:
        ++m_bits;
        break;
    case State::MasterAck:
        m_ackGiven = !sda;
        m_slaves.MasterAck(m_ackGiven);
        break;
    default:
        break;
    }
}

void I2CBusModel::Falling()
{
    switch (m_state) {
    case State::Address:
    case State::WriteData:
        // The first fall after a START finds m_bits at 0 and does nothing. The fall after the
        // eighth rise delivers the byte, and the answer then holds SDA through the ninth clock.
        if (m_bits == 8) {
            m_afterAddress = m_state == State::Address;
            m_ackGiven =
                m_afterAddress ? m_slaves.AddressByte(m_shift) : m_slaves.WriteByte(m_shift);
            m_slaveSda = !m_ackGiven;
            m_state = State::SlaveAck;
        }
        break;
    case State::SlaveAck:
        // The acknowledge clock is over, so SDA is released for the host unless a read bit is
        // driven below.
        m_slaveSda = true;
        m_bits = 0;
        m_shift = 0;
        if (!m_ackGiven) {
            // Ignore lasts until the next START or STOP; clock edges do nothing in it.
            m_state = State::Ignore;
        } else if (m_afterAddress && m_slaves.Reading()) {
            m_shift = m_slaves.ReadByte();
            m_state = State::ReadData;
            DriveReadBit();
        } else {
            m_state = State::WriteData;
        }
        break;
    case State::ReadData:
        if (m_bits == 8) {
            m_slaveSda = true; // the master answers in the ninth clock
            m_state = State::MasterAck;
        } else {
            DriveReadBit();
        }
        break;
    case State::MasterAck:
        if (m_ackGiven) {
            m_bits = 0;
            m_shift = m_slaves.ReadByte();
            m_state = State::ReadData;
            DriveReadBit();
        } else {
            m_state = State::Ignore;
        }
        break;
    default:
        break;
    }
}

void I2CBusModel::DriveReadBit()
{
    // Rising advances m_bits, which picks the bit from the top down: for 0xA0, counts 0, 1 and 2
    // drive 1, 0 and 1.
    m_slaveSda = (m_shift >> (7 - m_bits)) & 1;
}

void I2CBusModel::RecordBits(bool on)
{
    std::lock_guard hold(m_mutex);
    m_recording = on;
}

std::vector<bool> I2CBusModel::SampledBits() const
{
    std::lock_guard hold(m_mutex);
    return m_sampled.Snapshot();
}

void I2CBusModel::ClearBits()
{
    std::lock_guard hold(m_mutex);
    m_sampled.Clear();
}

bool I2CBusModel::SclLine() const
{
    std::lock_guard hold(m_mutex);
    return m_scl;
}

bool I2CBusModel::SdaLine() const
{
    std::lock_guard hold(m_mutex);
    return SdaLineLocked();
}

} // namespace Sim
