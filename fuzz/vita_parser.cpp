// The VITA packet parser over buffers of any content and any cut.

#include "fuzz/FuzzSupport.h"
#include "streaming/VitaPacketParser.h"

#include <cstdlib>

using namespace Corvane;

namespace {

struct Sink
{
    std::uint64_t words = 0;
    void OnImage(VitaPacketParserImageAvailable& event) { words += event.image.TotalWords(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    VitaPacketParser parser;
    Sink sink;
    parser.OnImageAvailable.Connect(&sink, &Sink::OnImage);
    std::uint64_t appended = 0;
    while (!in.Empty()) {
        const std::uint8_t op = in.Byte();
        // One byte steers each round: the upper six bits give the buffer length, 0 to 63 words,
        // bit 0 asks for a parse and bit 1 for an extract and a peek. For example, 0x0B appends 2
        // words and does both.
        const std::size_t words = op >> 2;
        Buffer buffer(words);
        for (std::size_t i = 0; i < words; ++i)
            buffer.DataArray().Words()[i] = in.Word();
        parser.Append(buffer);
        appended += words;
        if (op & 1)
            parser.Parse();
        if (op & 2) {
            (void)parser.ExtractPacket();
            (void)parser.PeekAround(7);
        }
    }
    // Buffers whose byte had bit 0 clear may still be waiting unparsed.
    parser.Parse();
    (void)parser.TraceList();
    if (parser.QueuedWords() > appended)
        std::abort();
    return 0;
}
