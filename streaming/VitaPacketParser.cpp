/*
 * Append puts a buffer's data words at the end of m_queue without copying them, and Parse cuts
 * packets off the front until ExtractPacket returns an image without words. Boundaries come from
 * the size field in the first queued word, so the queue must begin at the start of a packet. The
 * trace list has its own lock; the queue has none.
 */
#include "streaming/VitaPacketParser.h"

#include <algorithm>

namespace Corvane {

void VitaPacketParser::Append(const Buffer& buffer)
{
    const std::uint64_t words = buffer.DataSizeInWords();
    if (words == 0)
        return;
    VitaSegment segment;
    segment.buffer.AssignData(buffer);
    segment.length = words;
    m_queue.Segments().push_back(std::move(segment));
}

VitaImage VitaPacketParser::ExtractPacket()
{
    VitaImage image;
    if (m_queue.Segments().empty())
        return image;
    const std::uint64_t size = m_queue.PacketSize();
    // A size field of 0 or 5 takes 12 words.
    std::uint64_t need = std::max<std::uint64_t>(size, kMinimumPacketWords);
    if (m_queue.TotalWords() < need) {
        // The queue is left as it was. The lone empty segment still totals 0 words, which is what
        // ends the loop in Parse.
        image.Segments().push_back(VitaSegment{});
        return image;
    }
    auto& queue = m_queue.Segments();
    while (need != 0) {
        VitaSegment& front = queue.front();
        // The total checked above covers need, so the queue cannot run out in this loop. With
        // segments of 30 and 50 words and a need of 40, the first moves over whole and the second
        // is split into 10 words for the image and 40 that stay, at an offset 10 higher.
        if (front.length <= need) {
            need -= front.length;
            image.Segments().push_back(std::move(front));
            queue.pop_front();
        } else {
            VitaSegment part = front;
            part.length = need;
            image.Segments().push_back(std::move(part));
            front.offset += need;
            front.length -= need;
            need = 0;
        }
    }
    return image;
}

void VitaPacketParser::Parse()
{
    if (m_queue.Segments().empty())
        return;
    for (;;) {
        VitaImage image = ExtractPacket();
        if (image.TotalWords() == 0)
            break;
        // Holds the words left after the cut in the low 24 bits: 300 left gives 0x8100012C.
        Record(kTraceExtracted | (static_cast<std::uint32_t>(QueuedWords()) & 0xFFFFFFu));
        VitaPacketParserImageAvailable event(this, std::move(image));
        OnImageAvailable.Fire(event);
    }
    Record(kTraceParseEnd);
}

std::vector<std::uint32_t> VitaPacketParser::PeekAround(std::size_t n) const
{
    std::vector<std::uint32_t> out(n, 0);
    const auto& queue = m_queue.Segments();
    if (queue.empty())
        return out;
    const VitaSegment& front = queue.front();
    const std::uint64_t half = n / 2;
    // Words before the offset were already cut off but are still in the storage. With n 8 and
    // offset 10 the result starts at word 6; with offset 2 it starts at word 0, so the front is
    // then at index 2 and not 4.
    const std::uint64_t start = front.offset >= half ? front.offset - half : 0;
    const std::uint64_t end = front.offset + front.length;
    const std::uint32_t* words = front.buffer.DataArray().Words();
    for (std::size_t i = 0; i < n && start + i < end; ++i)
        out[i] = words[start + i];
    return out;
}

std::vector<std::uint32_t> VitaPacketParser::TraceList()
{
    CriticalSectionLock hold(m_traceLock);
    return m_trace;
}

void VitaPacketParser::SetTraceWraps(bool wraps)
{
    CriticalSectionLock hold(m_traceLock);
    m_traceWraps = wraps;
}

void VitaPacketParser::Record(std::uint32_t entry)
{
    CriticalSectionLock hold(m_traceLock);
    if (m_trace.size() >= m_traceLimit) {
        if (!m_traceWraps)
            return;
        m_trace.clear();
    }
    m_trace.push_back(entry);
}

} // namespace Corvane
