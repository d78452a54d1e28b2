// FMC module EEPROM contents seen through the calibration images: the first byte sizes the
// local image (1 to 40 words), the second its reserved tail (0 to 3 words), the rest is the
// EEPROM (two pages past 256 bytes). The records found are copied into each image and saved
// back; a ranged image whose tail fits its ranges must read back what it saved.
#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/FmcStandardRomInfo.h"
#include "timing/fmc/FmcCalibrationIdrom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

std::vector<std::uint32_t> Words(Corvane::GeneralIdromImage& image)
{
    return {image.ConstData(), image.ConstData() + image.TotalWords()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t count = data[0] % 40 + 1;
    const std::int32_t tail = data[1] % 4;
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);

    // No EEPROM behind the image: every transfer fails, the records still change.
    Corvane::AdvI2CIdrom rom(nullptr);
    rom.SetTwoPages(bytes.size() > 256);
    rom.LoadBytes(bytes);
    Corvane::FmcStandardRomInfo info(&rom);
    (void)info.FromRomImage();

    for (const bool adc : {true, false}) {
        Corvane::FmcCalibrationIDROMImage image(&info, adc, 8);
        image.Resize(count, tail);
        image.ToLocalImage({image.Data(), count}, count);
        (void)image.Write();
    }

    Corvane::FmcRangedCalibrationIDROMImage ranged(&info, 8);
    ranged.Resize(count, tail);
    ranged.ToLocalImage(0, {ranged.Data(), count}, count);
    const auto loaded = Words(ranged);
    (void)ranged.Write();
    ranged.ToLocalImage(0, {ranged.Data(), count}, count);
    const auto ranges = info.MultiRecords().RangedTable().size();
    if (std::size_t(tail) <= ranges && Words(ranged) != loaded)
        std::abort();
    return 0;
}
