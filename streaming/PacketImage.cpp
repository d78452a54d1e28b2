/*
 * Cuts a stream of word runs into packets without copying them. The parser queues runs, reads each
 * packet's size from its header through the buffer manager, and fires an event with an image that
 * points at the packet's pieces. The usual order is AddSegments, DeliverImages, then
 * KeepQueuedWords, which saves an unfinished packet before the source memory is reused. An image
 * can copy itself into a Buffer when its words are needed for longer.
 */
#include "streaming/PacketImage.h"

#include "streaming/BlockCopy.h"

#include <algorithm>

namespace Corvane {

std::uint32_t PacketImage::HeaderWords() const
{
    return manager ? manager->HeaderSizeInWords() : 0;
}

std::uint64_t PacketImage::PayloadWords() const
{
    return words - HeaderWords();
}

std::uint32_t PacketImage::PacketSize() const
{
    if (segments.empty() || manager == nullptr)
        return 0;
    // The manager gets only the first piece's address, so the header words it reads must lie
    // together in that piece.
    return manager->PacketSize(segments.front().words);
}

std::uint32_t PacketImage::PeripheralId() const
{
    if (segments.empty() || manager == nullptr)
        return 0;
    return manager->PeripheralId(segments.front().words);
}

void PacketImage::SetPeripheralId(std::uint32_t id)
{
    if (!segments.empty() && manager != nullptr)
        manager->SetPeripheralId(segments.front().words, id);
}

void PacketImage::ToBuffer(Buffer& out) const
{
    ToBufferWords(out, PayloadWords());
}

void PacketImage::ToBufferWords(Buffer& out, std::uint64_t n) const
{
    const std::uint64_t h = HeaderWords();
    // Caps the request at the payload present: 10 words with a 3-word header and n = 20 give 7. An
    // image shorter than its header gives 0 instead of wrapping.
    out.Resize(std::min(n, words > h ? words - h : 0));
    // Both arrays are unshared before their addresses are taken below, so the copy cannot write
    // into words another buffer shares.
    out.HeaderArray().MakeUnique();
    out.MakeUnique();

    // Header words first, then data words, across piece boundaries.
    struct Target
    {
        std::uint32_t* words;
        std::uint64_t count;
    };
    // The header target takes its length from the buffer, which must agree with the manager's
    // header size for the payload to start at the right word.
    const Target targets[2] = {{out.HeaderArray().Words(), out.HeaderSizeInWords()},
                               {out.Words(), out.SizeInWords()}};
    std::size_t piece = 0;
    std::uint64_t pieceOffset = 0;
    for (const Target& target : targets) {
        std::uint64_t done = 0;
        while (done < target.count && piece < segments.size()) {
            const PacketImageSegment& s = segments[piece];
            // Each run ends at whichever comes first, the target's end or the piece's. With a
            // 3-word header, 5 data words and pieces of 2 and 6, the runs are 2, 1 and 5.
            const std::uint64_t run = std::min(target.count - done, s.count - pieceOffset);
            CopyWords(s.words + pieceOffset, target.words + done, run);
            done += run;
            pieceOffset += run;
            // An empty piece also passes this test with a run of 0, so the loop still advances.
            if (pieceOffset == s.count) {
                ++piece;
                pieceOffset = 0;
            }
        }
    }
}

BasicPacketImageParser::BasicPacketImageParser(IOvraniaBufferManager* manager)
    : m_manager(manager), m_log(true, 5)
{
}

// Queues addresses, not words, so the source must stay intact until its packets are handled or
// KeepQueuedWords runs. The result counts the segments offered, including empty and merged ones.
std::size_t BasicPacketImageParser::AddSegments(const PacketImage& image)
{
    for (const PacketImageSegment& piece : image.segments) {
        if (piece.count == 0)
            continue;
        if (!m_pieces.empty()) {
            PacketImageSegment& last = m_pieces.back();
            // Kept words live in the parser's own vector. A new piece that happens to start right
            // behind them belongs to other memory and must stay separate.
            const bool kept =
                last.words >= m_kept.data() && last.words < m_kept.data() + m_kept.size();
            if (!kept && last.words + last.count == piece.words) {
                last.count += piece.count;
                continue;
            }
        }
        m_pieces.push_back(piece);
    }
    return image.segments.size();
}

std::uint64_t BasicPacketImageParser::QueuedWords() const
{
    std::uint64_t words = 0;
    for (const PacketImageSegment& piece : m_pieces)
        words += piece.count;
    return words;
}

PacketImage BasicPacketImageParser::NextImage()
{
    PacketImage image;
    image.manager = m_manager;
    if (m_pieces.empty() || m_manager == nullptr)
        return image;

    const std::uint64_t size = m_manager->PacketSize(m_pieces.front().words);
    if (size < m_manager->HeaderSizeInWords()) {
        // A corrupt header: nothing behind it can be framed, so the queue goes.
        m_log.LogInt("BasicPacketImageParser: bad packet size, dropping queued words",
                     static_cast<std::int32_t>(size), 10);
        m_pieces.clear();
        return image;
    }
    // Nothing is taken until the whole packet is queued, which also guarantees that the loop below
    // never runs out of pieces.
    if (QueuedWords() < size)
        return image;

    std::uint64_t remainder = size;
    while (remainder > 0) {
        PacketImageSegment& front = m_pieces.front();
        // For a size of 8 and pieces of 5 and 6, the first is taken whole, then 3 words of the
        // second; its other 3 stay queued as the start of the next packet.
        if (front.count > remainder) {
            image.segments.push_back({front.words, remainder});
            front.words += remainder;
            front.count -= remainder;
            remainder = 0;
        } else {
            image.segments.push_back(front);
            remainder -= front.count;
            m_pieces.pop_front();
        }
    }
    image.words = size;
    return image;
}

void BasicPacketImageParser::DeliverImages()
{
    while (!m_pieces.empty()) {
        PacketImage image = NextImage();
        // No segments means that the next packet is incomplete or the queue was dropped, so there
        // is nothing more to deliver.
        if (image.segments.empty())
            return;
        // Counted before the image is moved into the event, so the total already includes it when
        // handlers run.
        m_delivered += image.words;
        PacketImageParserImageAvailable event(this, std::move(image));
        OnImageAvailable.Fire(event);
    }
}

// Gathers the unfinished packet into one run owned by the parser. Images that still point into the
// previous kept words become invalid here.
void BasicPacketImageParser::KeepQueuedWords()
{
    std::vector<std::uint32_t> kept(QueuedWords());
    std::uint64_t at = 0;
    for (const PacketImageSegment& piece : m_pieces) {
        CopyWords(piece.words, kept.data() + at, piece.count);
        at += piece.count;
    }
    // The pieces may point into the old kept words: they go only now.
    m_kept.swap(kept);
    m_pieces.clear();
    // No zero-length piece is queued, so an empty queue still means that no words are waiting.
    if (!m_kept.empty())
        m_pieces.push_back({m_kept.data(), m_kept.size()});
}

// Drops any partial packet, so the next words added must begin with a packet header.
void BasicPacketImageParser::Reset()
{
    m_pieces.clear();
    m_kept.clear();
    m_delivered = 0;
}

} // namespace Corvane
