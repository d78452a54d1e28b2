// The merge parser: any packets, stream ids, output sizes and order of operations.

#include "fuzz/FuzzSupport.h"
#include "streaming/OvraMergeParser.h"

#include <cstdlib>
#include <vector>

using namespace Corvane;

namespace {

// Turns the input into a sequence of merge parser operations, while a sink connected to the data
// event reads every word of each announced buffer. Stream ids and the first output size come
// first; after that each turn takes at least an operation byte, so the loop ends with the input. A
// last merge and flush follow.
struct Sink
{
    // Sum of the low bits of the words read, not a number of events.
    std::uint64_t announced = 0;
    void OnData(OvraMergeParserDataAvailable& event)
    {
        // Touch every announced word: an output larger than its storage shows here.
        const auto* words = event.buffer->Words();
        for (std::uint64_t i = 0; i < event.buffer->DataSizeInWords(); ++i)
            announced += words[i] & 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    OvraMergeParser parser;
    Sink sink;
    parser.OnDataAvailable.Connect(&sink, &Sink::OnData);
    // Zero to three ids, each 0 to 3, so the list can be empty or hold duplicates: bytes 2, 5, 1
    // give the ids 1 and 1.
    std::vector<std::uint32_t> ids(in.Byte() % 4);
    for (auto& id : ids)
        id = in.Byte() % 4;
    parser.SetStreamIds(ids);
    parser.SetOutputSize(in.Byte());
    while (!in.Empty()) {
        switch (in.Byte() % 6) {
        case 0: {
            OvraBuffer buffer(in.Byte());
            for (std::uint64_t i = 0; i < buffer.DataSizeInWords(); ++i)
                buffer.DataArray().Words()[i] = in.Word();
            parser.Feed(buffer);
            break;
        }
        case 1:
            parser.MergeOne();
            break;
        case 2:
            parser.MergeAll();
            break;
        case 3:
            parser.SetOutputSize(in.Byte());
            break;
        case 4:
            parser.FlushAll();
            break;
        // Only 5 arrives here; one more byte picks between a reset and setting the same ids again.
        default:
            if (in.Byte() & 1)
                parser.Reset();
            else
                parser.SetStreamIds(ids);
            break;
        }
        // Asks by position in the id list, not by id value.
        for (std::size_t e = 0; e < ids.size(); ++e)
            (void)parser.FillBytes(e);
    }
    parser.MergeAll();
    parser.FlushAll();
    return 0;
}
