/*
 * Operates a UART through control, transmit and receive registers, and groups two such UARTs with
 * mode and digital I/O registers. Baud rates are converted to a clamped increment and back.
 * Sending and receiving poll ready bits for a bounded number of tries; on a timeout the code logs
 * and gives up, so unsent bytes are dropped and reads end early. The dual part's Reset and SetMode
 * do nothing while it is disabled.
 */
#include "timing/k7/K7Uart.h"

#include "support/OsHelpers.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

using L = K7UartLayout;

K7UartPart::K7UartPart(IAddressingSpace& space, const Record& record)
    : m_control(space, record.control), m_transmit(space, record.transmit),
      m_receive(space, record.receive), m_baud(m_control, L::BaudIncrement),
      m_rxCount(m_control, L::RxCount), m_txData(m_transmit, L::TxData),
      m_rxData(m_receive, L::RxData)
{
}

namespace {

// Extracting the field from its own mask gives the largest value the field can hold.
constexpr std::int64_t MaxIncrement = L::BaudIncrement.Get(L::BaudIncrement.Mask());

// The rate in increment steps, before the field's range applies.
std::int64_t Steps(std::uint32_t rate)
{
    // Adding 0.5 before the truncating cast rounds to the nearest step.
    return static_cast<std::int64_t>(rate * L::BaudScale + 0.5);
}

} // namespace

std::uint32_t K7UartPart::IncrementOf(std::uint32_t rate)
{
    // The register holds steps minus one. A rate of 0 gives 0 - 1 = -1, which the clamp raises to
    // 0; without it the cast to unsigned would yield a huge increment.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(Steps(rate) - 1, 0, MaxIncrement));
}

std::int64_t K7UartPart::RateOf(std::uint32_t increment)
{
    // Inverse of IncrementOf: adds the one back, divides by the scale and rounds. The result can
    // differ slightly from the rate requested, since increments are whole numbers.
    return static_cast<std::int64_t>((increment + 1.0) / L::BaudScale + 0.5);
}

void K7UartPart::SetBaudRate(std::uint32_t rate)
{
    const std::uint32_t increment = IncrementOf(rate);
    // The unclamped and clamped values differ only when the clamp took effect, so a rate that was
    // merely rounded is not logged. The nearest limit is still written.
    if (Steps(rate) - 1 != increment)
        m_log.Log(" K7 Uart baud rate " + std::to_string(rate) + " outside " +
                  std::to_string(RateOf(0)) + " to " +
                  std::to_string(RateOf(static_cast<std::uint32_t>(MaxIncrement))) + ": " +
                  std::to_string(RateOf(increment)) + " used");
    m_baud.Write(increment);
}

std::int64_t K7UartPart::BaudRate()
{
    return RateOf(m_baud.Read());
}

bool K7UartPart::WaitTxReady()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        if (m_transmit.TestBit(L::TxReadyBit))
            return true;
        SleepMs(L::ReadyPauseMs);
    }
    m_log.Log(" K7 Uart Tx Ready Wait Failure (>10ms)");
    return false;
}

bool K7UartPart::WaitRxReady()
{
    for (int tries = 0; tries < L::ReadyTries; ++tries) {
        if (m_control.TestBit(L::RxDataReadyBit))
            return true;
        SleepMs(L::ReadyPauseMs);
    }
    m_log.Log(" K7 Uart Rx Data Ready Wait Failure (>10ms)");
    return false;
}

void K7UartPart::WriteChar(std::uint8_t c)
{
    // A byte written into a FIFO that stayed full would be lost unseen.
    if (!WaitTxReady()) {
        m_log.Log(" K7 Uart Tx Fifo Full: 1 bytes dropped");
        return;
    }
    m_txData.Write(c);
}

bool K7UartPart::TryReadChar(std::uint8_t& c)
{
    c = 0;
    if (!WaitRxReady())
        return false;
    c = static_cast<std::uint8_t>(m_rxData.Read());
    return true;
}

std::uint8_t K7UartPart::ReadChar()
{
    // A timeout also returns 0, which looks the same as a received zero byte; callers that must
    // tell them apart need TryReadChar.
    std::uint8_t c = 0;
    (void)TryReadChar(c);
    return c;
}

void K7UartPart::Write(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The 4-bit fill count reads 15 for a full FIFO too: without the ready bit there is no
        // room at all.
        const std::uint32_t word = m_transmit.Read();
        // Fill count and ready bit come from the same read of the word, so they describe one
        // moment. The loop can then send a burst of that size without polling before each byte.
        const std::uint32_t fill = L::TxFill.Get(word);
        const bool ready = Bit(L::TxReadyBit).Get(word) != 0;
        const std::size_t room = ready && fill < L::TxFifoBytes ? L::TxFifoBytes - fill : 0;
        const std::size_t n = std::min(room, bytes.size() - sent);
        for (std::size_t i = 0; i < n; ++i)
            m_txData.Write(static_cast<std::uint8_t>(bytes[sent + i]));
        sent += n;
        // Leaves before the wait below, so the final burst does not need room for more. Returning
        // means the bytes were handed over, not that they have left the line.
        if (sent == bytes.size())
            return;
        if (!WaitTxReady()) {
            m_log.Log(" K7 Uart Tx Fifo Full: " + std::to_string(bytes.size() - sent) +
                      " bytes dropped");
            return;
        }
    }
}

bool K7UartPart::Read(std::string& out, std::uint32_t count)
{
    out.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t c = 0;
        // Bytes received before the timeout stay in `out`, so a false result can come with partial
        // data.
        if (!TryReadChar(c))
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool K7UartPart::ReadAll(std::string& out)
{
    // The count is taken once, before reading; bytes that arrive meanwhile are left for a later
    // call.
    return Read(out, RxCount());
}

K7DualUart::K7DualUart(IRequires_Nothing& requirements, IAddressingSpace& space,
                       const Record& record)
    : m_requirements(&requirements), m_uart0(space, {record[0], record[1], record[2]}),
      m_uart1(space, {record[3], record[4], record[5]}), m_mode(space, record[Layout::Mode]),
      m_spare(space, record[Layout::Spare]), m_data(space, record[Layout::DioData]),
      m_direction(space, record[Layout::DioDirection])
{
}

void K7DualUart::Reset()
{
    if (!Enabled())
        return;
    // By RateOf's formula an increment of 49 stands for 50 steps of the baud scale.
    m_uart0.SetBaudIncrement(49);
    m_uart1.SetBaudIncrement(49);
    SetMode(3);
}

void K7DualUart::SetMode(int kind)
{
    if (!Enabled())
        return;
    // Kinds 1 to 3 are written as a two-bit number: 1 sets bit 0, 2 sets bit 1, 3 sets both.
    // Anything else, such as 0 or 5, clears both. The bits are written separately, so going from 1
    // to 2 passes briefly through 0.
    const bool known = kind >= 1 && kind <= 3;
    m_mode.SetBit(Layout::ModeBit0, known && (kind & 1));
    m_mode.SetBit(Layout::ModeBit1, known && (kind & 2));
}

} // namespace Corvane
