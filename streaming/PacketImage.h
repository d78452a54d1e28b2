#pragma once

#include "streaming/Buffer.h"
#include "streaming/BufferManagers.h"
#include "support/EventHandler.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace Corvane {

// A run of words: where it starts and how many words it holds.
struct PacketImageSegment
{
    std::uint32_t* words = nullptr;
    std::uint64_t count = 0;
};

// Packet words in a ring, as pieces that may wrap around the ring's end. The buffer manager
// tells the header layout of the first packet.
struct PacketImage
{
    IOvraniaBufferManager* manager = nullptr;
    std::uint64_t words = 0;
    std::vector<PacketImageSegment> segments;

    std::uint64_t Words() const { return words; }
    std::uint32_t HeaderWords() const;
    std::uint64_t PayloadWords() const;
    // Fields of the first packet's header; 0 without pieces.
    std::uint32_t PacketSize() const;
    std::uint32_t PeripheralId() const;
    void SetPeripheralId(std::uint32_t id);
    // The image's words into `out`: first its header words, then its data words.
    void ToBuffer(Buffer& out) const;
    void ToBufferWords(Buffer& out, std::uint64_t n) const;
};

class BasicPacketImageParser;

// One whole packet found by the parser.
class PacketImageParserImageAvailable : public Tether::Event
{
public:
    PacketImageParserImageAvailable(BasicPacketImageParser* parser, PacketImage image)
        : parser(parser), image(std::move(image))
    {
    }
    BasicPacketImageParser* parser;
    PacketImage image;
};

// Collects ring pieces, joins those that continue each other and cuts the words into whole
// packets by the size in their headers. Used by one thread only.
class BasicPacketImageParser
{
public:
    explicit BasicPacketImageParser(IOvraniaBufferManager* manager);
    virtual ~BasicPacketImageParser() = default;

    // One event per whole packet, on the thread that calls DeliverImages.
    Tether::EventHandler<PacketImageParserImageAvailable> OnImageAvailable;

    // Appends the image's pieces; returns how many were taken.
    std::size_t AddSegments(const PacketImage& image);
    // Announces every whole packet collected; an incomplete one stays queued.
    void DeliverImages();
    // The next whole packet, removed from the queue, or an image without pieces. A header whose
    // size is below the header length is reported and everything queued is dropped.
    PacketImage NextImage();
    std::uint64_t QueuedWords() const;
    // Copies the words still queued (the start of a packet that runs on into the next image)
    // into the parser's own storage: the ring words they came from go back to the board with
    // their image.
    void KeepQueuedWords();
    std::uint64_t Delivered() const { return m_delivered; }
    void Reset();
    void SetBufferManager(IOvraniaBufferManager* manager) { m_manager = manager; }

private:
    IOvraniaBufferManager* m_manager;
    std::deque<PacketImageSegment> m_pieces;
    std::vector<std::uint32_t> m_kept; // queued words copied out of a released image
    std::uint64_t m_delivered = 0;
    TraceLog m_log;
};

} // namespace Corvane
