#pragma once

#include "streaming/Buffer.h"
#include "support/CriticalSection.h"
#include "support/EventHandler.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Corvane {

class OvraMergeParser;

class OvraMergeParserDataAvailable : public Tether::Event
{
public:
    OvraMergeParserDataAvailable(OvraMergeParser* parser, OvraBuffer* buffer)
        : parser(parser), buffer(buffer)
    {
    }
    OvraMergeParser* parser;
    OvraBuffer* buffer; // the entry's output, read in place
};

// Sorts VITA packets by stream id into one Ovra buffer per configured id, copying their payload
// bytes (pad bytes left out) back to back, and announces each output when it is full.
class OvraMergeParser
{
public:
    OvraMergeParser() = default;
    virtual ~OvraMergeParser() = default;
    OvraMergeParser(const OvraMergeParser&) = delete;
    OvraMergeParser& operator=(const OvraMergeParser&) = delete;

    Tether::EventHandler<OvraMergeParserDataAvailable> OnDataAvailable;

    // One output per id; output i carries peripheral id i.
    void SetStreamIds(const std::vector<std::uint32_t>& ids);
    void StreamIds(std::vector<std::uint32_t>& out);
    // An output holding more than the new size is announced first, shortened to what it holds.
    void SetOutputSize(std::uint64_t words);
    // Queues the buffer's packets whose stream id is configured; others are counted as skipped.
    void Feed(const OvraBuffer& buffer);
    void MergeOne();
    void MergeAll();
    // Announces every partly filled output, shortened to the words it holds.
    void FlushAll();
    void Reset();

    std::uint64_t Skipped() const { return m_skipped; }
    std::size_t QueuedPackets() const { return m_packets.size(); }
    std::uint64_t FillBytes(std::size_t entry) const { return m_entries.at(entry).fill; }

private:
    struct Packet
    {
        std::shared_ptr<const Buffer> source;
        std::uint64_t offset;
        std::uint64_t length;
    };
    struct Entry
    {
        std::uint32_t streamId = 0;
        std::uint64_t fill = 0; // bytes
        OvraBuffer output;
    };

    // Announces the entry's output shortened to its fill, then restores its size.
    void Flush(Entry& entry);

    std::vector<std::uint32_t> m_filter;
    std::uint64_t m_skipped = 0;
    std::deque<Packet> m_packets;
    CriticalSection m_idsLock;
    std::vector<std::uint32_t> m_ids;
    std::vector<Entry> m_entries;
    std::uint64_t m_outputSize = 0;
};

} // namespace Corvane
