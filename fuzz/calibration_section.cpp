// Calibration sections of an ID-ROM page in every layout the board code can ask for (start,
// channel count, scale), over page contents from the flash: reads, applies and edits stay
// inside the page.

#include "board/flash/Idrom.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Corvane;

namespace {

// Holds a single page in memory: the page number is ignored, so every page reads and writes the
// same words.
class BytesRom : public IIdRomDevice
{
public:
    // Words the input does not reach stay 0xFFFFFFFF, the same value ErasePage leaves; input
    // beyond one page is cut off.
    explicit BytesRom(std::string_view bytes) : m_words(TarvoIdromPage::PageWords, 0xFFFFFFFFu)
    {
        std::memcpy(m_words.data(), bytes.data(), std::min(bytes.size(), m_words.size() * 4));
    }
    void ErasePage(std::int32_t) override { std::fill(m_words.begin(), m_words.end(), ~0u); }
    bool ReadPage(std::int32_t, std::uint32_t* words, std::uint32_t count) override
    {
        // A count above the page size copies one page and leaves the rest of the caller's buffer
        // as it was.
        std::copy_n(m_words.begin(), std::min<std::size_t>(count, m_words.size()), words);
        return true;
    }
    void WritePage(std::int32_t, const std::uint32_t* words, std::uint32_t count) override
    {
        std::copy_n(words, std::min<std::size_t>(count, m_words.size()), m_words.begin());
    }
    std::uint32_t JedecId() override { return 0; }
    std::uint32_t DeviceId() override { return 0; }

private:
    std::vector<std::uint32_t> m_words;
};

class Sink : public IGainCalibrationDevice
{
public:
    void SetOffset(std::uint32_t, std::int32_t) override {}
    void SetGain(std::uint32_t, std::int32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    // Start spans -50 to 1149 and channels -10 to 689, so negative values occur too; an empty
    // input gives -50 and -10.
    const auto start = static_cast<std::int32_t>(in.Word() % 1200) - 50;
    const auto channels = static_cast<std::int32_t>(in.Word() % 700) - 10;
    const auto scale = static_cast<std::int32_t>(in.Word());
    const std::uint8_t edits = in.Byte();
    BytesRom rom(in.Bytes(in.Left()));
    TarvoIdromPage page(&rom, 1);
    (void)page.Load();
    Sink sink;
    TarvoCalibrationSection section(&page, start, channels, scale, &sink);
    (void)section.IsValid();
    section.Apply();
    // Goes two channels past the count: 689 channels end at c = 690, and a negative count still
    // tries 0 and 1. The code passed to CodeToGain reaches 0xFFFFFFFF at c = 255 and wraps after
    // that.
    for (std::uint32_t c = 0; c < std::uint32_t(std::max(0, channels)) + 2 && c < 800; ++c) {
        (void)section.Offset(c);
        (void)section.Gain(c);
        (void)section.CodeToGain(c * 0x01010101u);
    }
    if (edits & 1) {
        section.SetOffset(edits, 0.5f);
        // The channel equals the count, one past the last index.
        section.SetGain(std::uint32_t(std::max(0, channels)), 2.0f);
        section.SetValid(true);
        (void)section.Store();
    }
    // The bits are independent: 7 stores, then applies defaults, then clears.
    if (edits & 2)
        section.ApplyDefaults();
    if (edits & 4)
        section.Clear();
    return 0;
}
