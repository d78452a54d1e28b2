#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"
#include "timing/k7/K7UartLayout.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// One Kintex-7 byte UART (three words). Written bytes enter a 16-byte transmit FIFO; every read
// of the transmit word moves up to `drainPerPoll` of them onto the line. Received bytes wait in
// the receive buffer (up to 1023); every read of the receive word takes one. `Faults` counts
// each received byte as a read when data ready first shows it: the one chosen never comes, and
// the receiver stays silent from then on.
class K7UartModel final : public BlockModel
{
public:
    enum class Fault {
        NeverTxReady, // the transmit FIFO never drains
        NeverRxReady, // data ready never rises and the receive count stays 0
    };

    explicit K7UartModel(std::uint32_t drainPerPoll = 4) : m_drainPerPoll(drainPerPoll) {}

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetFault(Fault fault, bool on);
    TransferFaults& Faults() { return m_faults; }
    // Bytes arriving from the far end.
    void Receive(const std::string& bytes);
    // Bytes that left the FIFO onto the line, in order.
    std::string Sent() const;
    std::uint32_t TxFill() const;
    std::uint32_t BaudIncrement() const;
    // Reads of the receive word that found no byte.
    std::uint32_t EmptyReads() const;

    static constexpr std::uint32_t RxCapacity = 1023;

private:
    const std::uint32_t m_drainPerPoll;
    mutable std::mutex m_lock;
    std::uint32_t m_control = 0;
    std::deque<std::uint8_t> m_tx;
    std::string m_sent;
    std::deque<std::uint8_t> m_rx;
    std::uint32_t m_lastRx = 0;
    std::uint32_t m_emptyReads = 0;
    bool m_neverTxReady = false;
    bool m_neverRxReady = false;
    TransferFaults m_faults;
    std::uint64_t m_received = 0; // bytes that ever entered the receive buffer
    std::uint64_t m_offered = 0;  // of them, those data ready has shown (counted as reads)
    bool m_rxStalled = false;
};

// A part of `uarts` UARTs (three words each, from word 0) followed by plain words up to
// `words`: the dual UART, the GPS UARTs and the triple UART.
class K7UartBlockModel final : public BlockModel
{
public:
    K7UartBlockModel(std::uint32_t uarts, std::uint32_t words);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    K7UartModel& Uart(std::uint32_t i) { return *m_uarts.at(i); }
    std::uint32_t Word(std::uint32_t index) const;
    void SetWord(std::uint32_t index, std::uint32_t value);

private:
    std::vector<std::unique_ptr<K7UartModel>> m_uarts;
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_words;
};

} // namespace Sim
