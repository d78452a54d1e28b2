/*
 * Cuts incoming buffers into VITA packets and gathers their payload by stream id. Feed queues
 * packet records that share the source buffer, MergeOne copies one packet into its output and
 * fires OnDataAvailable whenever that output is full, and Flush announces partly filled ones. Only
 * the id list behind StreamIds has a lock; the queue and the outputs need calls from one thread at
 * a time.
 */
#include "streaming/OvraMergeParser.h"

#include "streaming/BlockCopy.h"
#include "streaming/PacketHeaders.h"

#include <algorithm>

namespace Corvane {

namespace {

// Lower limit for the step through a buffer: with a size field of 0, Feed would otherwise never
// advance.
constexpr std::uint64_t kMinimumPacketWords = 12;
constexpr std::uint64_t kHeaderBytes = 28;

std::uint32_t WordOf(const Buffer& buffer, std::uint64_t index)
{
    return index < buffer.DataSizeInWords() ? buffer.DataArray().Words()[index] : 0;
}

} // namespace

void OvraMergeParser::SetStreamIds(const std::vector<std::uint32_t>& ids)
{
    // Feed filters by this unlocked copy; the locked one serves StreamIds.
    m_filter = ids;
    {
        CriticalSectionLock hold(m_idsLock);
        m_ids = ids;
    }
    // Entries added here have no data words yet, so SetOutputSize has to follow.
    m_entries.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Entry& entry = m_entries[i];
        entry.streamId = ids[i];
        entry.output.ClearHeader();
        OvraHeaderDatagram(entry.output).SetPeripheralId(static_cast<std::uint32_t>(i));
    }
}

void OvraMergeParser::StreamIds(std::vector<std::uint32_t>& out)
{
    CriticalSectionLock hold(m_idsLock);
    out = m_ids;
}

void OvraMergeParser::SetOutputSize(std::uint64_t words)
{
    m_outputSize = words;
    for (auto& entry : m_entries) {
        // What an output holds beyond the new size is announced first, never cut off or
        // overrun.
        if (entry.fill > words * 4)
            Flush(entry);
        entry.output.Resize(words);
        entry.output.UpdateHeaderSize();
    }
}

void OvraMergeParser::Feed(const OvraBuffer& buffer)
{
    // One copy is shared by the packets queued below and lives until the last of them is merged or
    // reset.
    auto shared = std::make_shared<const Buffer>(buffer);
    std::uint64_t remaining = buffer.DataSizeInWords();
    std::uint64_t offset = 0;
    while (remaining != 0) {
        const std::uint64_t size = WordOf(buffer, offset) & 0xFFFFu;
        const std::uint64_t step = std::max(size, kMinimumPacketWords);
        const std::uint32_t id = WordOf(buffer, offset + 1) & 0xFFFFu;
        // With 30 words left and a size of 20, the first packet takes 20 and the next is cut to
        // the remaining 10.
        const std::uint64_t take = std::min(step, remaining);
        if (std::find(m_filter.begin(), m_filter.end(), id) != m_filter.end())
            m_packets.push_back(Packet{shared, offset, take});
        else
            ++m_skipped;
        offset += step;
        remaining -= take;
    }
}

void OvraMergeParser::MergeOne()
{
    if (m_packets.empty())
        return;
    const Packet& packet = m_packets.front();
    const std::uint32_t* words = packet.source->DataArray().Words() + packet.offset;
    const std::uint32_t id = packet.length > 1 ? words[1] & 0xFFFFu : 0;
    auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                              [id](const Entry& e) { return e.streamId == id; });
    // An output of size 0 must not enter the loop below: its space would stay 0 and the loop would
    // not end.
    if (entry != m_entries.end() && entry->output.DataSizeInBytes() > 0 && packet.length > 0) {
        const std::uint64_t pad = (words[packet.length - 1] >> 8) & 0xF;
        // A 12-word packet with 2 pad bytes has 48 bytes, so its payload runs from byte 28 up to
        // 42, which is 14 bytes.
        const std::uint64_t bytes = packet.length * 4;
        // Payload bytes: after the header, before the trailer word and the pad bytes. A packet
        // too short for those carries none.
        const std::uint64_t end = bytes >= kHeaderBytes + pad + 4 ? bytes - pad - 4 : kHeaderBytes;
        std::uint64_t b = kHeaderBytes;
        const auto* source = reinterpret_cast<const std::uint8_t*>(words);
        // One packet can fill an output more than once. With 32 of 40 bytes used and 14 to copy,
        // the first pass copies 8 and announces, the second copies 6 and stops.
        for (;;) {
            const std::uint64_t space = entry->output.DataSizeInBytes() - entry->fill;
            const std::uint64_t n = std::min(end - b, space);
            // Repeated on each pass, since a handler may have kept a copy that shares these words.
            entry->output.MakeUnique();
            auto* target = reinterpret_cast<std::uint8_t*>(entry->output.Words());
            FastCopy8(source + b, target + entry->fill, static_cast<int>(n));
            b += n;
            entry->fill += n;
            if (n < space)
                break;
            entry->fill = 0;
            OvraMergeParserDataAvailable event(this, &entry->output);
            OnDataAvailable.Fire(event);
            if (b == end)
                break;
        }
    }
    // Removed last, because `packet` and `words` refer to the front element.
    m_packets.pop_front();
}

void OvraMergeParser::MergeAll()
{
    while (!m_packets.empty())
        MergeOne();
}

void OvraMergeParser::Flush(Entry& entry)
{
    // Whole words: a last partial word is kept, not cut off.
    entry.output.Resize((entry.fill + 3) / 4);
    entry.fill = 0;
    // Keeps the header's size field in step with the shortened data before handlers read it.
    entry.output.UpdateHeaderSize();
    OvraMergeParserDataAvailable event(this, &entry.output);
    OnDataAvailable.Fire(event);
    entry.output.Resize(m_outputSize);
    entry.output.UpdateHeaderSize();
}

void OvraMergeParser::FlushAll()
{
    for (auto& entry : m_entries)
        if (entry.fill != 0)
            Flush(entry);
}

void OvraMergeParser::Reset()
{
    // Gathered bytes are dropped without an event; ids, output sizes and the skipped count stay.
    m_packets.clear();
    for (auto& entry : m_entries)
        entry.fill = 0;
}

} // namespace Corvane
