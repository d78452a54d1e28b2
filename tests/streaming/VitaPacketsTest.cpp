/*
 * Feeds hand-built packets to the parser, combiner, packer and merge parser and compares the words
 * that come out. VitaWords gives each payload counting values, so a lost, repeated or misplaced
 * word shows up as a wrong number. Small sinks connected to the classes' events keep what is
 * announced, and the tests inspect them once the call that drives the class has returned. Words
 * still held inside a class are checked through its fill or queue counts.
 */
#include "streaming/OvraMergeParser.h"
#include "streaming/PacketHeaders.h"
#include "streaming/VitaPacketCombiner.h"
#include "streaming/VitaPacketPacker.h"
#include "streaming/VitaPacketParser.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace {

// Words of one VITA packet: size field `size`, stream id, payload words `base`, `base` + 1, ...
// and a trailer carrying `pad` pad bytes.
std::vector<std::uint32_t> VitaWords(std::uint32_t size, std::uint32_t streamId, std::uint32_t base,
                                     std::uint32_t pad = 0)
{
    // Indexes 0 to 6 are the header and the last word is the trailer, so the payload has size - 8
    // words: size 12 gives four, at indexes 7 to 10, and size 8 or less gives none.
    std::vector<std::uint32_t> w(size, 0);
    w[0] = 0x1C000000u | size;
    if (size > 1)
        w[1] = 0x10000u | streamId;
    for (std::uint32_t i = 7; i + 1 < size; ++i)
        w[i] = base + (i - 7);
    if (size > 0)
        w[size - 1] = 0x00F00000u | (pad << 8);
    return w;
}

OvraBuffer BufferOf(const std::vector<std::uint32_t>& words)
{
    // All the given words become data words; the buffer's own header is separate and is not filled
    // here.
    OvraBuffer b(words.size());
    std::copy(words.begin(), words.end(), b.Words());
    return b;
}

std::vector<std::uint32_t> ImageWords(const VitaImage& image)
{
    // Flattens the segments into one run, so a comparison does not depend on where the source
    // buffers were split.
    std::vector<std::uint32_t> out(image.TotalWords());
    image.CopyOut(0, out.size(), out.data());
    return out;
}

std::vector<std::uint32_t> DataOf(Buffer& b)
{
    return std::vector<std::uint32_t>(b.Words(), b.Words() + b.SizeInWords());
}

struct ImageSink
{
    std::vector<VitaImage> images;
    void OnImage(VitaPacketParserImageAvailable& e) { images.push_back(e.image); }
};

} // namespace

TEST(VitaPacketParser, PacketSpanningTwoBuffersIsCutWhenComplete)
{
    VitaPacketParser parser;
    ImageSink sink;
    parser.OnImageAvailable.Connect(&sink, &ImageSink::OnImage);

    std::vector<std::uint32_t> words = VitaWords(24, 5, 100);
    const std::vector<std::uint32_t> next = VitaWords(20, 5, 200);
    // Six words are too few to complete the second packet, so they must stay queued after the
    // first is cut.
    words.insert(words.end(), next.begin(), next.begin() + 6);

    // The braces hold two iterators, which build a temporary vector from that range.
    parser.Append(BufferOf({words.begin(), words.begin() + 10}));
    parser.Parse();
    EXPECT_TRUE(sink.images.empty());
    EXPECT_EQ(parser.TraceList().back(), VitaPacketParser::kTraceParseEnd);

    parser.Append(BufferOf({words.begin() + 10, words.end()}));
    parser.Parse();
    ASSERT_EQ(sink.images.size(), 1u);
    // The image refers to both source buffers: the 10 words of the first and the 14 that complete
    // the 24-word packet from the second.
    ASSERT_EQ(sink.images[0].Segments().size(), 2u);
    EXPECT_EQ(sink.images[0].Segments()[0].length, 10u);
    EXPECT_EQ(sink.images[0].Segments()[1].length, 14u);
    EXPECT_EQ(ImageWords(sink.images[0]),
              std::vector<std::uint32_t>(words.begin(), words.begin() + 24));
    EXPECT_EQ(parser.QueuedWords(), 6u);
    const auto trace = parser.TraceList();
    ASSERT_GE(trace.size(), 2u);
    // The extraction mark carries the number of words left in the queue, here 30 - 24 = 6.
    EXPECT_EQ(trace[trace.size() - 2], VitaPacketParser::kTraceExtracted | 6u);
    EXPECT_EQ(trace.back(), VitaPacketParser::kTraceParseEnd);
}

TEST(VitaPacketParser, EveryPacketArrivesWholeAndInOrderWhateverTheSplits)
{
    // Packets of sizes 12..40 (and one with a corrupt size of 5, cut as 12 words) in one
    // stream of words, handed over in pieces of odd lengths.
    std::vector<std::vector<std::uint32_t>> packets;
    std::vector<std::uint32_t> stream;
    for (std::uint32_t i = 0; i < 60; ++i) {
        std::vector<std::uint32_t> p = VitaWords(12 + (i * 7) % 29, i, i * 1000);
        if (i == 30) {
            // The packet is made exactly as long as the parser's cut for such a size; any other
            // length would shift the start of every packet after it.
            p.assign(12, 0xEE);
            p[0] = 5;
        }
        packets.push_back(p);
        stream.insert(stream.end(), p.begin(), p.end());
    }

    VitaPacketParser parser;
    ImageSink sink;
    parser.OnImageAvailable.Connect(&sink, &ImageSink::OnImage);
    // The lengths do not line up with the packet sizes: a piece of 1 word can leave a packet
    // barely begun, while one of 61 can complete more than one packet in a single Parse.
    const std::size_t pieces[] = {1, 3, 17, 5, 33, 2, 61, 9};
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        // The last piece is shortened to what remains of the stream.
        const std::size_t n = std::min(pieces[k % 8], stream.size() - at);
        parser.Append(BufferOf({stream.begin() + at, stream.begin() + at + n}));
        parser.Parse();
        at += n;
    }

    ASSERT_EQ(sink.images.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(ImageWords(sink.images[i]), packets[i]) << "packet " << i;
    EXPECT_EQ(parser.QueuedWords(), 0u);
}

TEST(VitaPacketParser, ImagesKeepTheirWordsWhenTheSourceIsReused)
{
    VitaPacketParser parser;
    ImageSink sink;
    parser.OnImageAvailable.Connect(&sink, &ImageSink::OnImage);
    OvraBuffer source = BufferOf(VitaWords(12, 1, 7));
    parser.Append(source);
    parser.Parse();
    // The writer unshares before writing; the image keeps the old words.
    source.MakeUnique();
    // Index 7 is the first payload word, the one PayloadWord(0) reads below. Without the unsharing
    // above, this write would land in storage the image may still refer to.
    source.Words()[7] = 0xDEAD;
    ASSERT_EQ(sink.images.size(), 1u);
    EXPECT_EQ(sink.images[0].PayloadWord(0), 7u);
}

TEST(VitaPacketParser, TraceListWrapsOrDrops)
{
    for (bool wraps : {true, false}) {
        VitaPacketParser parser;
        parser.SetTraceWraps(wraps);
        // Three words never make a packet, so each Parse adds just its end mark. The loop parses
        // once more than the limit: a wrapping list starts over and holds 1 mark, the other drops
        // the extra mark and stays at the limit.
        parser.Append(BufferOf({1, 2, 3}));
        for (std::uint32_t i = 0; i <= VitaPacketParser::kTraceLimit; ++i)
            parser.Parse();
        EXPECT_EQ(parser.TraceList().size(), wraps ? 1u : VitaPacketParser::kTraceLimit);
    }
}

TEST(VitaPacketParser, PeekAroundShowsWordsAroundTheFront)
{
    VitaPacketParser parser;
    std::vector<std::uint32_t> words(20);
    for (std::uint32_t i = 0; i < 20; ++i)
        words[i] = i + 1;
    // After the cut the front word is 15, which read as a size exceeds the 6 words waiting, so
    // nothing more is taken.
    words[0] = 14; // a 14-word packet, then 6 words waiting
    parser.Append(BufferOf(words));
    parser.Parse();
    // Half of the words asked for lie before the front and half from it on: 11 to 14 were already
    // cut, 15 to 18 are still queued.
    EXPECT_EQ(parser.PeekAround(8), (std::vector<std::uint32_t>{11, 12, 13, 14, 15, 16, 17, 18}));
    // Eight words before the front start at index 6, so entry 13 is index 19, the last queued
    // word.
    EXPECT_EQ(parser.PeekAround(16)[13], 20u);
    EXPECT_EQ(parser.PeekAround(16)[14], 0u); // beyond the queued words
}

TEST(VitaImage, ImageToBufferSplitsHeaderPayloadAndTrailer)
{
    const auto words = VitaWords(15, 3, 40);
    VitaImage image;
    // Segments of 4, 4, 4 and 3 words make the 7-word header cross a segment border and the
    // payload start on the last word of the second segment, so the copy cannot rely on parts
    // matching segments.
    for (std::size_t at = 0; at < words.size(); at += 4) {
        VitaSegment s;
        s.buffer = BufferOf({words.begin() + at, words.begin() + std::min(at + 4, words.size())});
        s.length = s.buffer.DataSizeInWords();
        image.Segments().push_back(s);
    }
    VitaBuffer out;
    ImageToBuffer(image, out);
    EXPECT_EQ(out.DataSizeInWords(), 7u);
    EXPECT_EQ(out.HeaderArray().Words()[1], words[1]);
    // The payload is 15 - 8 = 7 words, counting up from 40.
    EXPECT_EQ(DataOf(out), (std::vector<std::uint32_t>{40, 41, 42, 43, 44, 45, 46}));
    EXPECT_EQ(out.TrailerArray().Words()[0], words[14]);

    VitaBuffer payloadOnly;
    ImagePayloadToBuffer(image, payloadOnly);
    EXPECT_EQ(DataOf(payloadOnly), DataOf(out));
}

namespace {

struct CombinerSink
{
    // Keeps a copy of each announced buffer, which lets a test check that later output does not
    // change an earlier one.
    std::vector<VitaBuffer> buffers;
    void OnData(VitaPacketCombinerDataAvailable& e) { buffers.push_back(e.buffer); }
};

VitaImage ImageOf(const std::vector<std::uint32_t>& words)
{
    VitaImage image;
    VitaSegment s;
    s.buffer = BufferOf(words);
    s.length = words.size();
    image.Segments().push_back(s);
    return image;
}

} // namespace

TEST(VitaPacketCombiner, FillsFixedBuffersFromSuccessivePayloads)
{
    VitaPacketCombiner combiner(8);
    CombinerSink sink;
    combiner.OnDataAvailable.Connect(&sink, &CombinerSink::OnData);

    combiner.Combine(ImageOf(VitaWords(13, 9, 100))); // payload 5
    EXPECT_TRUE(sink.buffers.empty());
    combiner.Combine(ImageOf(VitaWords(13, 9, 200))); // 3 fill the output, 2 wait
    ASSERT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(DataOf(sink.buffers[0]),
              (std::vector<std::uint32_t>{100, 101, 102, 103, 104, 200, 201, 202}));
    VitaHeaderDatagram header(sink.buffers[0]);
    // The size is written for the combined packet, not taken from an input: 7 header words + 8
    // data words + 1 trailer word.
    EXPECT_EQ(header.PacketSize(), 16u);
    EXPECT_EQ(header.StreamId(), 9u);
    // The words 203 and 204 did not fit and already sit in the next output.
    EXPECT_EQ(combiner.Fill(), 2u);

    // A packet with pad bytes ends the output at once.
    combiner.Combine(ImageOf(VitaWords(10, 9, 300, 2))); // payload 2
    ASSERT_EQ(sink.buffers.size(), 2u);
    // The pad count ends the output early but trims nothing: 301 is still delivered whole, after
    // the two words that were waiting.
    EXPECT_EQ(DataOf(sink.buffers[1]), (std::vector<std::uint32_t>{203, 204, 300, 301}));
    EXPECT_EQ(VitaHeaderDatagram(sink.buffers[1]).PacketSize(), 12u);
    EXPECT_EQ(combiner.Fill(), 0u);
    // The first announcement kept its words.
    EXPECT_EQ(sink.buffers[0].Words()[0], 100u);
}

TEST(VitaPacketCombiner, ShortPacketAddsNothingAndAnnouncesNothing)
{
    VitaPacketCombiner combiner(4);
    CombinerSink sink;
    combiner.OnDataAvailable.Connect(&sink, &CombinerSink::OnData);
    // Neither packet has a payload: 5 words are less than header and trailer together, and 8 are
    // exactly those.
    combiner.Combine(ImageOf(VitaWords(5, 1, 0)));
    combiner.Combine(ImageOf(VitaWords(8, 1, 0)));
    EXPECT_TRUE(sink.buffers.empty());
    EXPECT_EQ(combiner.Fill(), 0u);
}

namespace {

struct PackerSink
{
    std::vector<OvraBuffer> buffers;
    int required = 0;
    void OnData(VitaPacketPackerDataAvailable& e) { buffers.push_back(e.buffer); }
    void OnRequired(VitaPacketPackerDataRequired&) { ++required; }
};

} // namespace

TEST(VitaPacketPacker, PacksWholeBuffersAndAsksForMore)
{
    VitaPacketPacker packer(8);
    PackerSink sink;
    packer.OnDataAvailable.Connect(&sink, &PackerSink::OnData);
    packer.OnDataRequired.Connect(&sink, &PackerSink::OnRequired);

    // With its 4 header words this input is 8 words long and exactly fills one output of the
    // packer.
    OvraBuffer input = BufferOf({10, 11, 12, 13});
    for (int i = 0; i < 4; ++i)
        input.HeaderArray().Words()[i] = 0xA0 + i;
    packer.Pack(input);
    packer.Pack(input);
    ASSERT_EQ(sink.buffers.size(), 2u);
    // An output that is filled exactly is announced without a request for more; the request comes
    // only when a Pack leaves room.
    EXPECT_EQ(sink.required, 0);
    // The input's header words are packed as ordinary data, in front of its data words.
    EXPECT_EQ(DataOf(sink.buffers[0]),
              (std::vector<std::uint32_t>{0xA0, 0xA1, 0xA2, 0xA3, 10, 11, 12, 13}));
    EXPECT_EQ(packer.Fill(), 0u);

    OvraBuffer small(1);
    small.Words()[0] = 77;
    packer.Pack(small); // 5 words: room remains
    EXPECT_EQ(sink.buffers.size(), 2u);
    EXPECT_EQ(sink.required, 1);

    packer.Flush();
    ASSERT_EQ(sink.buffers.size(), 3u);
    EXPECT_EQ(sink.buffers[2].DataSizeInWords(), 5u);
    // The output's own 4 header words count too: 5 + 4 = 9 here, and 8 + 4 = 12 for a full output.
    EXPECT_EQ(OvraHeaderDatagram(sink.buffers[2]).PacketSize(), 9u);

    // A full output announced after a flush carries the full size, not the flushed one.
    packer.Pack(input);
    ASSERT_EQ(sink.buffers.size(), 4u);
    EXPECT_EQ(OvraHeaderDatagram(sink.buffers[3]).PacketSize(), 12u);
    // The flushed buffer must keep its size after the next output is written, so the two may not
    // share a header.
    EXPECT_EQ(OvraHeaderDatagram(sink.buffers[2]).PacketSize(), 9u);
}

namespace {

struct MergeSink
{
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> outputs;
    void OnData(OvraMergeParserDataAvailable& e)
    {
        // The words are copied out during the event. The peripheral id tells which output was
        // announced: the position of the stream in the configured list, not the stream id.
        outputs.emplace_back(OvraHeaderDatagram(*e.buffer).PeripheralId(), DataOf(*e.buffer));
    }
};

} // namespace

TEST(OvraMergeParser, SortsPayloadBytesByStreamId)
{
    OvraMergeParser merge;
    MergeSink sink;
    merge.OnDataAvailable.Connect(&sink, &MergeSink::OnData);
    merge.SetStreamIds({7, 8});
    // The size counts data words, while FillBytes counts bytes.
    merge.SetOutputSize(5);

    std::vector<std::uint32_t> words;
    // Each packet carries 4 payload words, or 16 bytes; the pad of 4 in the last one leaves it 12.
    for (const auto& p : {VitaWords(12, 7, 100), VitaWords(12, 9, 500), VitaWords(12, 8, 200),
                          VitaWords(12, 7, 300, 4)}) {
        words.insert(words.end(), p.begin(), p.end());
    }
    merge.Feed(BufferOf(words));
    EXPECT_EQ(merge.Skipped(), 1u); // stream 9 is not configured
    EXPECT_EQ(merge.QueuedPackets(), 3u);
    merge.MergeAll();

    // Stream 7 fills its output across two packets; the second one's last 4 bytes are pad.
    ASSERT_EQ(sink.outputs.size(), 1u);
    EXPECT_EQ(sink.outputs[0].first, 0u);
    // Stream 7 brings 4 + 3 words. Five go out here and 301 and 302 remain, which are the 8 bytes
    // checked next; 303 is pad and appears in no output.
    EXPECT_EQ(sink.outputs[0].second, (std::vector<std::uint32_t>{100, 101, 102, 103, 300}));
    EXPECT_EQ(merge.FillBytes(0), 8u);
    EXPECT_EQ(merge.FillBytes(1), 16u);

    // Announces the partly filled outputs in list order, stream 7 before stream 8.
    merge.FlushAll();
    ASSERT_EQ(sink.outputs.size(), 3u);
    EXPECT_EQ(sink.outputs[1].second, (std::vector<std::uint32_t>{301, 302}));
    EXPECT_EQ(sink.outputs[2].first, 1u);
    EXPECT_EQ(sink.outputs[2].second, (std::vector<std::uint32_t>{200, 201, 202, 203}));
}

TEST(OvraMergeParser, PartialPacketAtTheEndIsQueuedWithTheWordsPresent)
{
    OvraMergeParser merge;
    merge.SetStreamIds({4});
    merge.SetOutputSize(16);
    std::vector<std::uint32_t> words = VitaWords(14, 4, 1);
    const auto half = VitaWords(20, 4, 50);
    // The header claims 20 words but only 9 are there.
    words.insert(words.end(), half.begin(), half.begin() + 9);
    merge.Feed(BufferOf(words));
    EXPECT_EQ(merge.QueuedPackets(), 2u);
    merge.MergeAll(); // must stay inside the words present
    EXPECT_EQ(merge.QueuedPackets(), 0u);
    // The first packet gives 14 - 8 = 6 words. The second is measured by its 9 present words, less
    // 7 for the header and 1 for the trailer, which leaves 1.
    EXPECT_EQ(merge.FillBytes(0), 6u * 4 + 1 * 4);
}

TEST(OvraMergeParser, SmallerOutputSizeAnnouncesWhatTheOutputHoldsFirst)
{
    OvraMergeParser merge;
    MergeSink sink;
    merge.OnDataAvailable.Connect(&sink, &MergeSink::OnData);
    merge.SetStreamIds({3});
    // Larger than the 32 payload words of one packet, so the first merge fills part of the output
    // and announces nothing.
    merge.SetOutputSize(40);
    merge.Feed(BufferOf(VitaWords(40, 3, 1000)));
    merge.MergeOne();
    EXPECT_EQ(merge.FillBytes(0), 32u * 4);

    // The output already holds 32 words, more than the new size, so they leave as one announcement
    // before the size takes effect.
    merge.SetOutputSize(4);
    ASSERT_EQ(sink.outputs.size(), 1u);
    EXPECT_EQ(sink.outputs[0].second.size(), 32u);
    EXPECT_EQ(merge.FillBytes(0), 0u);

    merge.Feed(BufferOf(VitaWords(40, 3, 2000)));
    merge.MergeOne();
    // The second packet's 32 words go out in eight outputs of 4, after the one announced by the
    // size change.
    ASSERT_EQ(sink.outputs.size(), 9u);
    std::vector<std::uint32_t> all;
    for (const auto& output : sink.outputs) {
        EXPECT_LE(output.second.size(), 32u);
        all.insert(all.end(), output.second.begin(), output.second.end());
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t base : {1000u, 2000u})
        for (std::uint32_t i = 0; i < 32; ++i)
            expected.push_back(base + i);
    // Joining the outputs shows that the size change neither lost, repeated nor reordered a word.
    EXPECT_EQ(all, expected);
}
