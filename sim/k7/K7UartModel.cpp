/*
 * Simulates byte UARTs as register words that a driver polls, with no clock of their own: the
 * reads themselves move the bytes. Received bytes queue up, a read of the control word shows their
 * count, and reads of the receive word take them. Written bytes wait in the transmit queue until
 * reads of the transmit word drain them into the sent text. The block model routes a word index to
 * one of its UARTs, each with its own lock, or to a plain word.
 */
#include "sim/k7/K7UartModel.h"

#include <algorithm>

namespace Sim {

using L = Corvane::K7UartLayout;

std::uint32_t K7UartModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::Control: {
        // The head byte is offered once: that is where its transfer is counted.
        const std::uint64_t head = m_received - m_rx.size();
        // The bytes received less those still waiting give the number of the head byte, and
        // m_offered equals it until that byte is first shown. With 5 received and 3 waiting the
        // head is 2; the first poll raises m_offered to 3, so polling again does not count the
        // byte twice.
        if (!m_rx.empty() && !m_rxStalled && m_offered == head) {
            ++m_offered;
            m_rxStalled = m_faults.NextRead() != BusFault::None;
        }
        const bool silent = m_neverRxReady || m_rxStalled;
        const auto count = silent ? 0u : static_cast<std::uint32_t>(m_rx.size());
        return (m_control & L::BaudIncrement.Mask()) | L::RxCount.Put(count) |
               (count ? 1u << L::RxDataReadyBit : 0u);
    }
    case L::Transmit: {
        // Draining comes before the fill is worked out, so a poll already reports the room it
        // made: 16 waiting bytes at 4 per poll read as 12, with ready set.
        if (!m_neverTxReady) {
            for (std::uint32_t i = 0; i < m_drainPerPoll && !m_tx.empty(); ++i) {
                m_sent.push_back(static_cast<char>(m_tx.front()));
                m_tx.pop_front();
            }
        }
        const auto fill = static_cast<std::uint32_t>(m_tx.size());
        return L::TxFill.Put(std::min<std::uint32_t>(fill, L::TxFill.Mask() >> L::TxFill.shift)) |
               (fill < L::TxFifoBytes ? 1u << L::TxReadyBit : 0u);
    }
    case L::Receive:
        // An empty read repeats the last byte without the flag bit, so the flag tells a fresh byte
        // from a stale one.
        if (m_rx.empty() || m_neverRxReady || m_rxStalled) {
            ++m_emptyReads;
            return L::RxData.Put(m_lastRx);
        }
        m_lastRx = m_rx.front();
        m_rx.pop_front();
        return L::RxData.Put(m_lastRx) | 1u << L::RxFlagBit;
    default:
        return 0;
    }
}

void K7UartModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index == L::Control) {
        m_control = value & L::BaudIncrement.Mask();
    } else if (index == L::Transmit) {
        // A full FIFO drops the byte, as the logic does.
        if (m_tx.size() < L::TxFifoBytes)
            m_tx.push_back(static_cast<std::uint8_t>(L::TxData.Get(value)));
    }
}

void K7UartModel::SetFault(Fault fault, bool on)
{
    std::lock_guard hold(m_lock);
    (fault == Fault::NeverTxReady ? m_neverTxReady : m_neverRxReady) = on;
}

void K7UartModel::Receive(const std::string& bytes)
{
    std::lock_guard hold(m_lock);
    for (char c : bytes)
        if (m_rx.size() < RxCapacity) {
            // A byte dropped at capacity must not raise m_received, or the head number worked out
            // in Read would be wrong.
            m_rx.push_back(static_cast<std::uint8_t>(c));
            ++m_received;
        }
}

std::string K7UartModel::Sent() const
{
    std::lock_guard hold(m_lock);
    return m_sent;
}

std::uint32_t K7UartModel::TxFill() const
{
    std::lock_guard hold(m_lock);
    return static_cast<std::uint32_t>(m_tx.size());
}

std::uint32_t K7UartModel::BaudIncrement() const
{
    std::lock_guard hold(m_lock);
    return L::BaudIncrement.Get(m_control);
}

std::uint32_t K7UartModel::EmptyReads() const
{
    std::lock_guard hold(m_lock);
    return m_emptyReads;
}

K7UartBlockModel::K7UartBlockModel(std::uint32_t uarts, std::uint32_t words) : m_words(words, 0)
{
    for (std::uint32_t i = 0; i < uarts; ++i)
        m_uarts.push_back(std::make_unique<K7UartModel>());
}

std::uint32_t K7UartBlockModel::Read(std::uint32_t index)
{
    // Plain words keep their block index: with two UARTs of three words, index 4 is word 1 of UART
    // 1 and index 6 is m_words[6].
    const std::uint32_t uart = index / L::Words;
    if (uart < m_uarts.size())
        return m_uarts[uart]->Read(index % L::Words);
    std::lock_guard hold(m_lock);
    return index < m_words.size() ? m_words[index] : 0;
}

void K7UartBlockModel::Write(std::uint32_t index, std::uint32_t value)
{
    const std::uint32_t uart = index / L::Words;
    if (uart < m_uarts.size())
        return m_uarts[uart]->Write(index % L::Words, value);
    std::lock_guard hold(m_lock);
    if (index < m_words.size())
        m_words[index] = value;
}

// Looks in m_words directly, so an index inside the UART words gives the stored word, not a UART
// register.
std::uint32_t K7UartBlockModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index < m_words.size() ? m_words[index] : 0;
}

void K7UartBlockModel::SetWord(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (index < m_words.size())
        m_words[index] = value;
}

} // namespace Sim
