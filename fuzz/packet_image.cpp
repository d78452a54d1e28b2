// The packet image parser over ring words of any content, cut into pieces of any size.

#include "fuzz/FuzzSupport.h"
#include "streaming/PacketImage.h"

#include <vector>

using namespace Corvane;

namespace {

struct Sink
{
    std::uint64_t words = 0;
    void OnImage(PacketImageParserImageAvailable& event)
    {
        words += event.image.Words();
        OvraBuffer buffer;
        event.image.ToBuffer(buffer);
        event.image.ToBufferWords(buffer, event.image.Words() / 2);
        (void)event.image.PeripheralId();
        (void)event.image.PayloadWords();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    PmcBufferManager pmc;
    OvraBufferManager ovra;
    IOvraniaBufferManager* manager = (in.Byte() & 1) ? static_cast<IOvraniaBufferManager*>(&pmc)
                                                     : static_cast<IOvraniaBufferManager*>(&ovra);
    // The ring: the rest of the input as words, after a table of piece lengths.
    const std::size_t pieces = in.Byte() % 8 + 1;
    std::vector<std::uint64_t> lengths(pieces);
    for (auto& length : lengths)
        length = in.Byte();
    std::vector<std::uint32_t> ring(in.Left() / 4 + 1);
    for (auto& word : ring)
        word = in.Word();

    BasicPacketImageParser parser(manager);
    Sink sink;
    parser.OnImageAvailable.Connect(&sink, &Sink::OnImage);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces && at < ring.size(); ++i) {
        PacketImage image;
        image.manager = manager;
        // A piece may wrap to the start of the ring, as the board's ring does.
        const auto count = std::min<std::uint64_t>(lengths[i], ring.size() - at);
        image.segments.push_back({ring.data() + at, count});
        image.words = count;
        at += count;
        if (at == ring.size())
            at = 0;
        parser.AddSegments(image);
        if (lengths[i] & 1)
            parser.DeliverImages();
    }
    parser.DeliverImages();
    while (!parser.NextImage().segments.empty()) {
    }
    return 0;
}
