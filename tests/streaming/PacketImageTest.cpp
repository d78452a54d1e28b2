/*
 * Checks how a parser cuts ring memory into whole packets, and how the resulting images read,
 * patch and copy their words. Plain vectors play the board's ring: pointers into them become
 * segments, AddSegments queues those, and DeliverImages hands each complete packet to the
 * connected collector while an incomplete tail stays queued. Words the parser has not kept are
 * still the vector's own, so the vector must outlive any reading of an image, and KeepQueuedWords
 * must run before ring words are reused. Two tests bypass the parser and build images by hand,
 * setting the manager themselves.
 */
#include "streaming/PacketImage.h"

#include "streaming/OvraHeaderLayout.h"
#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace Corvane;

namespace {

// Ring words holding Ovra packets of the given sizes; data words carry (packet << 16) | index.
std::vector<std::uint32_t> Packets(std::initializer_list<std::uint32_t> sizes)
{
    std::vector<std::uint32_t> words;
    std::uint32_t packet = 0;
    for (std::uint32_t size : sizes) {
        // The size counts this word too, so the loop adds size - 1 data words: with {6, 6} the
        // second header lands at index 6 and the run ends at 12.
        words.push_back(OvraHeaderLayout::Word0(0x20u + packet, size));
        for (std::uint32_t i = 1; i < size; ++i)
            words.push_back(packet << 16 | i);
        ++packet;
    }
    return words;
}

// The total is the sum of the piece counts. Pieces stay pointers into the caller's storage, and
// the manager is not set here.
PacketImage Image(std::initializer_list<PacketImageSegment> pieces)
{
    PacketImage image;
    image.segments = pieces;
    for (const auto& piece : pieces)
        image.words += piece.count;
    return image;
}

// Copies each event's image, which copies the segment pointers but not the words behind them.
struct Collector
{
    std::vector<PacketImage> images;
    void OnImage(PacketImageParserImageAvailable& event) { images.push_back(event.image); }
};

struct ParserTest : ::testing::Test
{
    OvraBufferManager manager;
    // Takes the manager's address, so the manager is declared first and destroyed after the
    // parser.
    BasicPacketImageParser parser{&manager};
    Collector collector;
    void SetUp() override { parser.OnImageAvailable.Connect(&collector, &Collector::OnImage); }
};

} // namespace

TEST_F(ParserTest, AdjacentPiecesJoin)
{
    std::vector<std::uint32_t> ring(64);
    parser.AddSegments(Image({{ring.data(), 10}, {ring.data() + 10, 6}}));
    parser.AddSegments(Image({{ring.data() + 16, 4}}));
    EXPECT_EQ(parser.QueuedWords(), 20u);
    // A piece that does not continue the last one stays separate.
    parser.AddSegments(Image({{ring.data() + 30, 4}}));
    EXPECT_EQ(parser.QueuedWords(), 24u);
    PacketImage next = parser.NextImage();
    EXPECT_TRUE(next.segments.empty()); // header of size 0 in a zeroed ring
}

TEST_F(ParserTest, DeliversWholePacketsAndKeepsTheRest)
{
    std::vector<std::uint32_t> ring = Packets({40, 40, 30});
    parser.AddSegments(Image({{ring.data(), 100}}));
    parser.DeliverImages();
    ASSERT_EQ(collector.images.size(), 2u);
    EXPECT_EQ(collector.images[0].words, 40u);
    EXPECT_EQ(collector.images[1].PeripheralId(), 0x21u);
    // 100 words hold two packets of 40 and the first 20 words of the third, which wait for its
    // last 10.
    EXPECT_EQ(parser.QueuedWords(), 20u);
    EXPECT_EQ(parser.Delivered(), 80u);

    parser.AddSegments(Image({{ring.data() + 100, 10}}));
    parser.DeliverImages();
    ASSERT_EQ(collector.images.size(), 3u);
    EXPECT_EQ(collector.images[2].PacketSize(), 30u);
    EXPECT_EQ(parser.QueuedWords(), 0u);
    EXPECT_EQ(parser.Delivered(), 110u);
}

// A packet that runs on into the next image is kept by the parser: the ring words of the image
// before go back to the board and may be overwritten before the rest arrives.
TEST_F(ParserTest, KeptWordsSurviveTheReleaseOfTheirImage)
{
    const std::vector<std::uint32_t> packets = Packets({40, 40, 30});
    std::vector<std::uint32_t> ring = packets;
    parser.AddSegments(Image({{ring.data(), 60}}));
    parser.DeliverImages();
    // Must come before the overwrite below: the queued 20 words are the header and first part of
    // packet 1, still in the ring until now.
    parser.KeepQueuedWords();
    EXPECT_EQ(parser.QueuedWords(), 20u);
    std::fill_n(ring.begin(), 60, 0xDEADu); // the board writes the next packets
    parser.AddSegments(Image({{ring.data() + 60, 50}}));
    parser.DeliverImages();
    ASSERT_EQ(collector.images.size(), 3u);
    // Only images 1 and 2 are examined, since image 0 points at ring words that have been
    // overwritten.
    const PacketImage& across = collector.images[1];
    EXPECT_EQ(across.PacketSize(), 40u);
    OvraBuffer buffer;
    across.ToBuffer(buffer);
    const std::vector<std::uint32_t> words(buffer.Words(), buffer.Words() + 36);
    // Packet 1 spans words 40 to 79; its four header words go to the header array, leaving 36 from
    // index 44.
    EXPECT_EQ(words, std::vector<std::uint32_t>(packets.begin() + 44, packets.begin() + 80));
    EXPECT_EQ(collector.images[2].PacketSize(), 30u);
}

TEST_F(ParserTest, APacketAcrossTheRingEndIsOneImageOfTwoPieces)
{
    // Ring of 16 words; an 8-word packet starts 4 words before the end.
    std::vector<std::uint32_t> packet = Packets({8});
    std::vector<std::uint32_t> ring(16, 0);
    std::copy(packet.begin(), packet.begin() + 4, ring.begin() + 12);
    std::copy(packet.begin() + 4, packet.end(), ring.begin());
    parser.AddSegments(Image({{ring.data() + 12, 4}, {ring.data(), 4}}));
    parser.DeliverImages();
    ASSERT_EQ(collector.images.size(), 1u);
    ASSERT_EQ(collector.images[0].segments.size(), 2u);
    EXPECT_EQ(collector.images[0].segments[1].words, ring.data());

    // Converted, every word arrives, odd piece lengths included.
    OvraBuffer buffer;
    collector.images[0].ToBuffer(buffer);
    ASSERT_EQ(buffer.SizeInWords(), 4u);
    EXPECT_EQ(buffer.HeaderArray().Words()[0], packet[0]);
    EXPECT_TRUE(std::equal(packet.begin() + 4, packet.end(), buffer.Words()));
}

TEST_F(ParserTest, ToBufferCopiesOddPiecesWhole)
{
    std::vector<std::uint32_t> packet = Packets({11});
    // The header ends one word into the second piece, so the payload is 4 words from that piece
    // and 3 from the last.
    PacketImage image = Image({{packet.data(), 3}, {packet.data() + 3, 5}, {packet.data() + 8, 3}});
    image.manager = &manager;
    OvraBuffer buffer;
    image.ToBuffer(buffer);
    ASSERT_EQ(buffer.SizeInWords(), 7u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 4, buffer.HeaderArray().Words()));
    EXPECT_TRUE(std::equal(packet.begin() + 4, packet.end(), buffer.Words()));

    // The limit counts payload words, so the buffer ends with packet[5].
    image.ToBufferWords(buffer, 2);
    EXPECT_EQ(buffer.SizeInWords(), 2u);
    EXPECT_EQ(buffer.Words()[1], packet[5]);
}

// A corrupt size field must not stall the parser: it is reported, what was queued goes, and
// packets before it and after it get through.
TEST_F(ParserTest, BadSizeIsReportedAndDropped)
{
    // Both sizes are smaller than the four-word header, so neither can describe a packet.
    for (std::uint32_t badSize : {0u, 3u}) {
        collector.images.clear();
        parser.Reset();
        TestSupport::TraceCapture capture(5);
        std::vector<std::uint32_t> ring = Packets({6, 6});
        ring[6] = badSize; // second header
        ring.resize(20, 0);
        parser.AddSegments(Image({{ring.data(), 20}}));
        parser.DeliverImages();
        EXPECT_EQ(collector.images.size(), 1u) << badSize;
        // The first 6 words are delivered; the other 14, zeros included, are discarded together.
        EXPECT_EQ(parser.QueuedWords(), 0u) << badSize;
        ASSERT_EQ(capture.Bodies().size(), 1u);
        EXPECT_NE(capture.Bodies()[0].find("bad packet size"), std::string::npos);

        std::vector<std::uint32_t> next = Packets({5});
        parser.AddSegments(Image({{next.data(), 5}}));
        parser.DeliverImages();
        EXPECT_EQ(collector.images.size(), 2u) << badSize;
    }
}

TEST(PacketImage, AccessorsOfAnEmptyImageAreZero)
{
    OvraBufferManager manager;
    PacketImage image;
    image.manager = &manager;
    EXPECT_EQ(image.PacketSize(), 0u);
    EXPECT_EQ(image.PeripheralId(), 0u);
    // With no segments there is no header word to write, so this must have no effect.
    image.SetPeripheralId(5);
    EXPECT_EQ(image.HeaderWords(), 4u);

    std::vector<std::uint32_t> packet = {0x05000006, 1, 2, 3, 4, 5};
    PacketImage one;
    one.manager = &manager;
    one.words = 6;
    one.segments = {{packet.data(), 6}};
    one.SetPeripheralId(0x141);
    // The id fills the top byte, so 0x141 is cut to 0x41 and the size 6 below it survives. The
    // write goes straight through to the vector.
    EXPECT_EQ(packet[0], 0x41000006u);
    EXPECT_EQ(one.PayloadWords(), 2u);
}
