#pragma once

#include <cstdint>

namespace Corvane {

// The I2C ID-ROM images: a 256-byte page (or two, switched by page-select writes) and an
// 8 KiB EEPROM with 16-bit addresses. The last word of each image is the wrapping sum of the
// words before it.
struct AdvI2CIdromLayout
{
    static constexpr std::uint32_t PageWords = 64;
    static constexpr std::uint32_t MaxWords = 2 * PageWords;
    // Address bytes of the page-select commands (a register write of 0 to register 0).
    static constexpr int SelectPage0 = 0x6C;
    static constexpr int SelectPage1 = 0x6E;
    static constexpr std::uint32_t SelectRegister = 0;
    static constexpr std::uint8_t SelectData = 0;
    // Settling time around the page writes of a two-page image.
    static constexpr int PageWriteSettleMs = 100;

    static constexpr std::uint32_t WideWords = 2048;
};

} // namespace Corvane
