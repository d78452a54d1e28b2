// ID-ROM pages as read from a board's flash: load check, page-0 fields, calibration section.
#include "board/flash/Idrom.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Presents the input as board flash and reads it through two ID-ROM page types and a calibration
// section. The in-memory device ignores the page number, so page 0 and page 1 interpret the same
// 1024 words. Load results are dropped, so the field reads and the calibration run even when a
// load reports failure.
class BytesRom : public Corvane::IIdRomDevice
{
public:
    BytesRom(const std::uint8_t* data, std::size_t size) : m_words(1024, 0xFFFFFFFFu)
    {
        // Input past 4096 bytes is cut off, and a short one leaves 0xFF behind it: 6 bytes fill
        // word 0 and the low half of word 1.
        std::memcpy(m_words.data(), data, std::min(size, m_words.size() * 4));
    }
    void ErasePage(std::int32_t) override {}
    bool ReadPage(std::int32_t, std::uint32_t* words, std::uint32_t count) override
    {
        // A request for more than 1024 words still succeeds, with the caller's remaining words
        // left untouched.
        std::copy_n(m_words.begin(), std::min<std::uint32_t>(count, 1024), words);
        return true;
    }
    void WritePage(std::int32_t, const std::uint32_t*, std::uint32_t) override {}
    std::uint32_t JedecId() override { return 0; }
    std::uint32_t DeviceId() override { return 0; }

private:
    std::vector<std::uint32_t> m_words;
};

class Sink : public Corvane::IGainCalibrationDevice
{
public:
    void SetOffset(std::uint32_t, std::int32_t) override {}
    void SetGain(std::uint32_t, std::int32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BytesRom rom(data, size);
    Corvane::TarvoSystemIdromPage page0(&rom, 0);
    (void)page0.Load();
    (void)page0.CharText();
    (void)page0.PackedText();
    (void)page0.String(page0.ValueA(), page0.ValueB());
    (void)page0.Double(std::uint32_t(page0.ValueC()));

    Corvane::TarvoIdromPage page1(&rom, 1);
    (void)page1.Load();
    Sink sink;
    Corvane::TarvoCalibrationSection section(&page1, 0, 2, 0x10000, &sink);
    section.Apply();
    return 0;
}
