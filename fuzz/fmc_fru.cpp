// FMC module EEPROM contents in the FRU layout: header, board area, every record kind. A
// parse that succeeds is written back; the written image must parse again and write the same
// bytes.
#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/FmcStandardRomInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Parses the bytes; when that succeeds and the objects fit, returns the written image.
bool ParseAndWrite(std::span<const std::uint8_t> bytes, bool twoPages,
                   std::vector<std::uint8_t>& written)
{
    Corvane::AdvI2CIdrom image(nullptr);
    image.SetTwoPages(twoPages);
    image.LoadBytes(bytes);
    Corvane::FmcStandardRomInfo info(&image);
    const bool parsed = info.FromRomImage();
    // The accessors a calibration manager uses, on whatever was found.
    if (auto* adc = info.AdcCalCoefficients())
        (void)adc->Float(std::uint32_t(adc->TotalWords()));
    if (!info.MultiRecords().RangedTable().empty())
        (void)info.AdcRangedCalCoefficients(std::int32_t(info.MultiRecords().RangedTable().size()) -
                                            1);
    if (!parsed || !info.ToRomImage())
        return false;
    written = image.ImageBytes();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool twoPages = size > 256;
    std::vector<std::uint8_t> first;
    if (!ParseAndWrite(std::span(data, size), twoPages, first))
        return 0;
    std::vector<std::uint8_t> second;
    if (!ParseAndWrite(first, twoPages, second) || second != first)
        std::abort();
    return 0;
}
