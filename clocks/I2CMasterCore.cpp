/*
 * Moves bytes between a register-mapped master core and one slave by loading a byte, issuing a
 * command code and polling the status until the transfer ends. The register transfers are built
 * from WriteAddressByte, WriteByte and ReadByte, which share WaitTransfer, and they stop at the
 * first byte that fails. They turn the core on themselves through m_enabled, so Reset can leave it
 * off. SetI2CFrequency derives both the prescaler and the poll delay from the bus clock, so the
 * two change together.
 */
#include "clocks/I2CMasterCore.h"

#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <cmath>

namespace Corvane {

// Command and status share one index: a write there is a command, a read gives the status. No bus
// frequency is set here; Reset or SetI2CFrequency loads the prescaler.
I2C_MasterCore::I2C_MasterCore(IAddressingSpace& space, const RegisterIndexes& indexes,
                               int addressByte)
    : m_prescaleLow(space, indexes.prescaleLow), m_prescaleHigh(space, indexes.prescaleHigh),
      m_control(space, indexes.control), m_transmit(space, indexes.transmit),
      m_command(space, indexes.command), m_status(space, indexes.command),
      m_addressByte(addressByte)
{
    m_log.LogInt("I2C_MasterCore Wait Time Us: ", m_waitTimeUs, 10);
}

I2C_MasterCore::~I2C_MasterCore() = default;

// Leaves the core off with the prescaler reloaded. Clearing m_enabled is what makes the next
// transfer set the enable bit again.
void I2C_MasterCore::Reset()
{
    m_enabled = false;
    SetCoreEnableBit(false);
    SetI2CFrequency(m_busFrequency);
}

// A rejected frequency leaves the prescaler, m_busFrequency and the wait time as they were. For
// 400 kHz, 100 MHz / (5 * 400 kHz) is 50, so the prescale is 49.
void I2C_MasterCore::SetI2CFrequency(double hz)
{
    // The negated comparison also catches NaN, which would pass a plain hz <= 0 test.
    if (!(hz > 0.0) || !std::isfinite(hz)) {
        m_log.LogDouble("I2C_MasterCore::SetI2CFrequency() skipped, bad frequency", hz);
        return;
    }
    // The prescaler holds 16 bits: faster than a fifth of the core clock it would wrap, far
    // slower it would not fit.
    const double prescale = std::trunc(m_coreClock / (5.0 * hz)) - 1.0;
    if (!(prescale >= 0.0 && prescale <= MaxPrescale)) {
        m_log.LogDouble("I2C_MasterCore::SetI2CFrequency() skipped, frequency out of range", hz);
        return;
    }
    m_busFrequency = hz;
    SetPrescale(static_cast<std::uint32_t>(prescale));
    // Fifty bus clock periods in microseconds, about 125 at 400 kHz, so a slower bus is polled
    // less often.
    m_waitTimeUs = static_cast<int>(std::trunc((1.0 / hz) * 5.0 * 1000000.0 * 10.0));
    m_log.LogInt("I2C_MasterCore::SetI2CFrequency() Wait Time Us: ", m_waitTimeUs, 10);
}

void I2C_MasterCore::SetPrescale(std::uint32_t prescale)
{
    m_prescaleLow.Write(prescale & 0xFF);
    m_prescaleHigh.Write(prescale >> 8);
}

// Only a repeated switch-on is skipped; switching off writes the bit each time.
void I2C_MasterCore::Enable(bool on)
{
    if (on && m_enabled)
        return;
    m_enabled = on;
    SetCoreEnableBit(on);
}

void I2C_MasterCore::SetCoreEnableBit(bool on)
{
    m_control.SetBit(CoreEnableBit, on);
}

bool I2C_MasterCore::Acknowledged()
{
    return !m_status.TestBit(NoAckBit);
}

void I2C_MasterCore::WriteTransmit(std::uint8_t byte)
{
    m_transmit.Write(byte);
}

std::uint8_t I2C_MasterCore::ReadReceive()
{
    // Transmit and receive share one index: writing loads the byte to send, reading gives the byte
    // received.
    return static_cast<std::uint8_t>(m_transmit.Read() & 0xFF);
}

void I2C_MasterCore::WriteCommandCode(std::uint32_t code)
{
    m_command.Write(code);
}

void I2C_MasterCore::EnableOnce()
{
    if (!m_enabled) {
        m_enabled = true;
        SetCoreEnableBit(true);
    }
}

// With m_retries at 10 the status is tested up to 11 times with 10 delays between, about 5 ms at a
// 500 us wait.
bool I2C_MasterCore::WaitTransfer()
{
    for (int retriesLeft = m_retries;; --retriesLeft) {
        if (!m_status.TestBit(TransferInProgressBit))
            return true;
        if (retriesLeft <= 0) {
            m_log.Log("I2C_MasterCore TIP retries failed");
            return false;
        }
        DelayMicroseconds(m_waitTimeUs);
    }
}

// The address must be in its 8-bit form with bit 0 clear, since rw is ORed into it: 0xA0 becomes
// 0xA1 for a read.
bool I2C_MasterCore::WriteAddressByte(int addressByte, int rw)
{
    WriteTransmit(static_cast<std::uint8_t>(addressByte | rw));
    WriteCommandCode(StartWrite);
    return WaitTransfer();
}

// Only the low 8 bits are sent. The stop flag belongs on the last byte, because it ends the
// transaction.
bool I2C_MasterCore::WriteByte(std::uint32_t byte, bool stop)
{
    WriteTransmit(static_cast<std::uint8_t>(byte));
    WriteCommandCode(stop ? WriteStop : WriteCode);
    return WaitTransfer();
}

// The receive register is read even after a timeout, so the result counts only when finished is
// true.
std::uint8_t I2C_MasterCore::ReadByte(bool last, bool& finished)
{
    WriteCommandCode(last ? ReadNackStop : ReadAckCode);
    finished = WaitTransfer();
    return ReadReceive();
}

void I2C_MasterCore::Write(std::uint32_t reg, std::uint8_t value)
{
    (void)TryWrite(reg, value);
}

// Sends address, register and value; the number in the log line tells which of the three failed.
bool I2C_MasterCore::TryWrite(std::uint32_t reg, std::uint8_t value)
{
    // A byte whose transfer never ended was not taken, whatever the no-ACK bit shows.
    EnableOnce();
    if (!WriteAddressByte(m_addressByte, 0) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 1");
        return false;
    }
    if (!WriteByte(reg, false) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 2");
        return false;
    }
    if (!WriteByte(value, true) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 3");
        return false;
    }
    return true;
}

std::uint8_t I2C_MasterCore::Read(std::uint32_t reg)
{
    std::uint8_t value = 0;
    (void)TryRead(reg, value);
    return value;
}

// The value is changed only on success, which is how Read returns 0 after a failure.
bool I2C_MasterCore::TryRead(std::uint32_t reg, std::uint8_t& value)
{
    EnableOnce();
    if (!WriteAddressByte(m_addressByte, 0) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 4");
        return false;
    }
    if (!WriteByte(reg, false) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 5");
        return false;
    }
    // A second start without a stop turns the bus round to reading while the slave keeps the
    // register just selected.
    if (!WriteAddressByte(m_addressByte, 1) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() no ACK 6");
        return false;
    }
    bool finished = false;
    const std::uint8_t byte = ReadByte(true, finished);
    // After a read the no-ACK bit says that no slave drove the byte.
    if (!finished || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::Reg() read failed, reg 0x" + Hex(reg));
        return false;
    }
    value = byte;
    return true;
}

bool I2C_MasterCore::MultiRegW(std::uint32_t reg, const std::vector<std::uint32_t>& bytes)
{
    if (bytes.empty()) {
        m_log.Log("I2C_MasterCore::MultiRegW() no bytes");
        return false;
    }
    EnableOnce();
    if (!WriteAddressByte(m_addressByte, 0) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegW() no ACK 1");
        return false;
    }
    if (!WriteByte(reg, false) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegW() no ACK 2");
        return false;
    }
    // Sends all but the last byte, which must carry the stop. A single entry skips this loop.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (!WriteByte(bytes[i], false) || !Acknowledged()) {
            m_log.LogInt("I2C_MasterCore::MultiRegW() no ACK 3, Byte", static_cast<int>(i), 10);
            return false;
        }
    }
    if (!WriteByte(bytes.back(), true) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegW() no ACK 3, Last Byte");
        return false;
    }
    return true;
}

// The size of the list is the request. If 4 bytes are asked for and index 2 fails, 2 remain; a
// failure before the first data byte empties the list.
bool I2C_MasterCore::MultiRegR(std::uint32_t reg, std::vector<std::uint32_t>& bytes)
{
    if (bytes.empty()) {
        m_log.Log("I2C_MasterCore::MultiRegR() no bytes");
        return false;
    }
    EnableOnce();
    if (!WriteAddressByte(m_addressByte, 0) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegR() no ACK 4");
        bytes.clear();
        return false;
    }
    if (!WriteByte(reg, false) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegR() no ACK 5");
        bytes.clear();
        return false;
    }
    if (!WriteAddressByte(m_addressByte, 1) || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegR() no ACK 6");
        bytes.clear();
        return false;
    }
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        bool finished = false;
        const std::uint8_t b = ReadByte(false, finished);
        if (!finished || !Acknowledged()) {
            m_log.LogInt("I2C_MasterCore::MultiRegR() no ACK 7, Byte", static_cast<int>(i), 10);
            bytes.resize(i); // the i bytes before it were read correctly
            return false;
        }
        bytes[i] = b;
    }
    bool finished = false;
    // The last byte is answered with a NACK and a stop, which tells the slave to send no more.
    const std::uint8_t b = ReadByte(true, finished);
    if (!finished || !Acknowledged()) {
        m_log.Log("I2C_MasterCore::MultiRegR() no ACK 7, Last Byte");
        bytes.pop_back();
        return false;
    }
    bytes.back() = b;
    return true;
}

} // namespace Corvane
