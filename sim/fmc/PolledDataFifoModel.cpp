/*
 * Models a FIFO behind a single data word, with plain storage for the words around it. Read() and
 * Write() change the queue, while Word(), Queued() and Dropped() look at the state without
 * disturbing it.
 */
#include "sim/fmc/PolledDataFifoModel.h"

namespace Sim {

std::uint32_t PolledDataFifoModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_mutex);
    if (index != Data)
        return index < Words ? m_words[index] : 0;
    if (m_fifo.empty())
        return 0;
    const std::uint32_t value = m_fifo.front();
    m_fifo.pop_front();
    return value;
}

void PolledDataFifoModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_mutex);
    if (index == Data) {
        // When full, the new word is the one lost; those already queued keep their order.
        if (m_fifo.size() < m_depth)
            m_fifo.push_back(value);
        else
            ++m_dropped;
        return;
    }
    if (index < Words)
        m_words[index] = value;
}

std::uint32_t PolledDataFifoModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_mutex);
    // The data word has no stored value to show, so it gives 0 here and the queue is left alone.
    return index < Words && index != Data ? m_words[index] : 0;
}

std::vector<std::uint32_t> PolledDataFifoModel::Queued() const
{
    std::lock_guard hold(m_mutex);
    return {m_fifo.begin(), m_fifo.end()};
}

std::size_t PolledDataFifoModel::Dropped() const
{
    std::lock_guard hold(m_mutex);
    return m_dropped;
}

} // namespace Sim
