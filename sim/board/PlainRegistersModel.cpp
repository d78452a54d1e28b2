/*
 * Stores a block of host-written words and builds the power-up contents of the packetizer and
 * depacketizer blocks. The vector given at construction fixes the block's size and is kept as the
 * reset copy beside the live words. Access to the live words is locked, and a stored write is then
 * reported to the callback.
 */
#include "sim/board/PlainRegistersModel.h"

#include "board/stream/PacketizerLayout.h"

#include <utility>

namespace Sim {

using namespace Corvane;

// m_words copies m_reset, which is declared and so initialised first, because the parameter has
// been moved from by then.
PlainRegistersModel::PlainRegistersModel(std::vector<std::uint32_t> resetValues)
    : m_reset(std::move(resetValues)), m_words(m_reset)
{
}

std::uint32_t PlainRegistersModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    return index < m_words.size() ? m_words[index] : 0;
}

void PlainRegistersModel::Write(std::uint32_t index, std::uint32_t value)
{
    {
        std::lock_guard hold(m_lock);
        if (index >= m_words.size())
            return;
        m_words[index] = value;
    }
    // The lock is released by now, so the callback may call Read or Word without deadlocking on
    // the non-recursive mutex.
    if (m_written)
        m_written(index, value);
}

void PlainRegistersModel::OnWrite(std::function<void(std::uint32_t, std::uint32_t)> written)
{
    m_written = std::move(written);
}

void PlainRegistersModel::Reset()
{
    std::lock_guard hold(m_lock);
    // The callback is not told of this change.
    m_words = m_reset;
}

std::uint32_t PlainRegistersModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index < m_words.size() ? m_words[index] : 0;
}

std::vector<std::uint32_t> PlainRegistersModel::DepacketizerResetValues()
{
    using L = DepacketizerLayout;
    std::vector<std::uint32_t> words(1 + L::Streams, 0);
    // Word 0 holds the default id and stream s sits one further on, so stream 3 uses word 4.
    words[0] = L::Id.Put(L::DefaultId);
    for (std::uint32_t s = 0; s < L::Streams; ++s)
        words[1 + s] = L::Id.Put(s);
    return words;
}

std::vector<std::uint32_t> PlainRegistersModel::PacketizerResetValues()
{
    using L = PacketizerLayout;
    std::vector<std::uint32_t> words(L::Words, 0);
    words[L::StreamEnable] = 1;
    for (std::uint32_t s = 0; s < L::Streams; ++s)
        words[L::FirstPacket + s] =
            L::Id.Put(s) | L::Size.Put(L::DefaultDataWords + L::HeaderWords);
    return words;
}

std::vector<std::uint32_t> PlainRegistersModel::VitaPacketizerResetValues()
{
    using L = VitaPacketizerLayout;
    std::vector<std::uint32_t> words(L::FirstStreamId + L::Streams - L::Timestamp, 0);
    // Layout indices count from the window's start, so Timestamp is subtracted to get an index
    // within this block.
    for (std::uint32_t s = 0; s < L::Streams; ++s)
        words[L::FirstStreamId + s - L::Timestamp] = L::FirstStreamIdLow + s;
    return words;
}

std::vector<std::uint32_t> PlainRegistersModel::VitaDepacketizerResetValues()
{
    using L = VitaPacketizerLayout;
    std::vector<std::uint32_t> words(L::Streams, 0);
    for (std::uint32_t s = 0; s < L::Streams; ++s)
        words[s] = L::FirstStreamIdLow + s;
    return words;
}

} // namespace Sim
