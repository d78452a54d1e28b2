// ID-ROM images loaded from EEPROM bytes: the PMC image with its areas, texts and sections,
// the I2C page image and the general image with their sections, at indices and sizes that
// come from the input.
#include "fuzz/FuzzSupport.h"
#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/GeneralIdrom.h"
#include "images/idrom/PmcIdrom.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

class Sink : public Corvane::IGainCalibrationDevice
{
public:
    void SetOffset(std::uint32_t, std::int32_t) override {}
    void SetGain(std::uint32_t, std::int32_t) override {}
};

class BytesImage : public Corvane::GeneralIdromImage
{
public:
    BytesImage(std::span<const std::uint8_t> bytes, std::uint32_t words, std::int32_t tail)
        : GeneralIdromImage(words, tail), m_bytes(bytes)
    {
    }
    bool Load(std::uint32_t address, std::span<std::uint32_t> words, std::uint32_t count) override
    {
        for (std::uint32_t i = 0; i < count && i < words.size(); ++i) {
            std::uint32_t w = 0;
            for (std::uint32_t j = 0; j < 4; ++j) {
                const std::size_t p = 4 * (std::size_t(address) + i) + j;
                w |= std::uint32_t(p < m_bytes.size() ? m_bytes[p] : 0) << (8 * j);
            }
            words[i] = w;
        }
        return true;
    }
    bool Save(std::uint32_t, std::span<const std::uint32_t>, std::uint32_t) override
    {
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

std::int32_t Signed(Fuzz::Input& in)
{
    return std::int32_t(in.Word());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first 32 bytes steer the accesses; all of the input is the image.
    Fuzz::Input in(data, size);
    const std::span<const std::uint8_t> bytes(data, size);
    Sink sink;

    Corvane::PmcIdrom pmc(nullptr, Signed(in));
    pmc.LoadBytes(bytes);
    (void)pmc.Name();
    (void)pmc.RevisionMissing();
    (void)pmc.ChecksumMatches();
    (void)pmc.Text(Signed(in), Signed(in));
    const std::int32_t area = Signed(in) % 3 - 1;
    const std::int64_t index = Signed(in);
    (void)pmc.Double(area, index);
    pmc.SetShort(area, index, 1);
    Corvane::PmcIdromSection section(&pmc, area, Signed(in), Signed(in));
    (void)section.Double(index);
    section.SetByte(index, 1);

    Corvane::AdvI2CIdrom page(nullptr);
    page.SetTwoPages(size > 256);
    page.LoadBytes(bytes);
    Corvane::AdvI2CRomSection pageSection(&page, Signed(in), Signed(in), Signed(in) % 8);
    (void)pageSection.IsValid();
    pageSection.Clear();

    // Word counts stay small so an input cannot ask for gigabytes.
    const std::uint32_t words = in.Word() % 4096;
    BytesImage general(bytes, words, Signed(in) % 64);
    (void)general.Read();
    (void)general.ChecksumMatches();
    (void)general.Int(Signed(in));
    Corvane::GeneralCalibrationSection cal(&general, Signed(in) % 4096, Signed(in) % 64, 65536,
                                           &sink);
    cal.Apply();
    Corvane::GeneralRangedCalibrationSection ranged(&general, Signed(in) % 4096, Signed(in) % 17,
                                                    Signed(in) % 64, 1000, &sink);
    ranged.SetRangeOf(0, Signed(in));
    ranged.Apply();
    general.Resize(in.Word() % 4096, Signed(in));
    cal.Apply();
    ranged.Apply();
    return 0;
}
