// Replies of the IEEE-1588 module's serial register link, of any length, through the link's
// reads, the 64-bit value and the part's initialisation.
#include "timing/harlo/HarloTimeSources.h"
#include "timing/k7/K7Uart.h"

#include "support/TimeSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Requests go nowhere; replies are taken from the input, in whatever pieces the reads ask for.
class Uart final : public Corvane::IMulticharUart
{
public:
    void SetBaudRate(std::uint32_t) override {}
    std::int64_t BaudRate() override { return 0; }
    void WriteChar(std::uint8_t) override {}
    std::uint8_t ReadChar() override { return 0; }
    void Write(const std::string&) override {}
    bool ReadAll(std::string& out) override { return Read(out, std::uint32_t(-1)); }
    bool Read(std::string& out, std::uint32_t count) override
    {
        out.clear();
        while (out.size() < count && at < input.size())
            out.push_back(input[at++]);
        return out.size() == count;
    }
    bool RxFlag() override { return at < input.size(); }
    void RewriteRx() override {}
    std::uint32_t RxCount() override { return std::uint32_t(input.size() - at); }

    std::string input;
    std::size_t at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Corvane::ManualTimeSource clock;
    Corvane::ScopedTimeSource scoped(clock);
    Uart requests, replies;
    replies.input.assign(reinterpret_cast<const char*>(data), size);
    Corvane::HarloSerLink link(requests, replies);
    Corvane::FennikIeee1588 part(link);
    part.InitIeee1588();
    (void)part.ReadValue64();
    while (replies.at < replies.input.size()) {
        const std::size_t before = replies.at;
        (void)link.Read(0x900);
        if (replies.at == before)
            std::abort(); // every read takes what is there
    }
    (void)link.Read(0x901); // nothing left: reads 0
    return 0;
}
