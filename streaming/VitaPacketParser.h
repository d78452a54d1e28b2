#pragma once

#include "streaming/Buffer.h"
#include "streaming/VitaImage.h"
#include "support/CriticalSection.h"
#include "support/EventHandler.h"

#include <cstdint>
#include <vector>

namespace Corvane {

class VitaPacketParser;

// One whole VITA packet cut out of the parser's queue.
class VitaPacketParserImageAvailable : public Tether::Event
{
public:
    VitaPacketParserImageAvailable(VitaPacketParser* parser, VitaImage image)
        : parser(parser), image(std::move(image))
    {
    }
    VitaPacketParser* parser;
    VitaImage image;
};

// Cuts whole VITA-49 packets out of the data words of the buffers appended to it; a packet may
// start in one buffer and end in a later one. No words are copied: each packet is announced as
// segments that share the buffers' storage. Used by one thread at a time.
class VitaPacketParser
{
public:
    // Packets whose size field says less are taken as this many words, so a corrupt size
    // never stalls the cut.
    static constexpr std::uint64_t kMinimumPacketWords = 12;
    static constexpr std::uint32_t kTraceLimit = 10000;
    static constexpr std::uint32_t kTraceExtracted = 0x81000000u;
    static constexpr std::uint32_t kTraceParseEnd = 0x6F000000u;

    VitaPacketParser() = default;
    virtual ~VitaPacketParser() = default;
    VitaPacketParser(const VitaPacketParser&) = delete;
    VitaPacketParser& operator=(const VitaPacketParser&) = delete;

    Tether::EventHandler<VitaPacketParserImageAvailable> OnImageAvailable;

    // Queues the buffer's data words.
    void Append(const Buffer& buffer);
    // Announces every whole packet queued; an incomplete one waits for the next Append.
    void Parse();
    // The next whole packet, or an image without words when none is complete.
    VitaImage ExtractPacket();
    std::uint64_t QueuedWords() const { return m_queue.TotalWords(); }
    void Clear() { m_queue.Segments().clear(); }
    // The n words around the front of the queue (half before it), 0 where there are none.
    std::vector<std::uint32_t> PeekAround(std::size_t n) const;

    // One entry per extraction and one per parse; a full list is emptied first (wrapping) or
    // the entry dropped.
    std::vector<std::uint32_t> TraceList();
    void SetTraceWraps(bool wraps);

private:
    void Record(std::uint32_t entry);

    VitaImage m_queue;
    CriticalSection m_traceLock;
    std::vector<std::uint32_t> m_trace;
    std::uint32_t m_traceLimit = kTraceLimit;
    bool m_traceWraps = true;
};

} // namespace Corvane
