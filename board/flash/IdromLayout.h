#pragma once

#include "board/flash/FlashRomLayout.h"

#include <cstdint>

namespace Corvane {

// The board's ID-ROM in its SPI flash: pages of one flash sector each from the start of the
// flash, the last word of a page the wrapping sum of the others. Page 0 holds the system
// fields, pages 1 and 2 the input and output calibration sections.
struct IdromLayout
{
    static constexpr std::uint32_t Pages = 4;
    static constexpr std::uint32_t PageWords = FlashRomLayout::PageWords;
    static constexpr std::uint32_t ChecksumWord = PageWords - 1;
    static constexpr std::uint32_t ErasedWord = 0xFFFFFFFF;

    // Page 0: a text of one character a word (0-terminated while it fits), then the fields.
    static constexpr std::uint32_t SystemPage = 0;
    static constexpr std::uint32_t CharText = 0;
    static constexpr std::uint32_t CharTextWords = 16;
    static constexpr std::uint32_t CharA = 16;
    static constexpr std::uint32_t ValueA = 17;
    static constexpr std::uint32_t ValueB = 18;
    static constexpr std::uint32_t CharB = 19;
    static constexpr std::uint32_t ValueC = 20;
    static constexpr std::uint32_t ValueD = 21;
    static constexpr std::uint32_t Flag = 22;
    static constexpr std::uint32_t PackedText = 23;
    static constexpr std::uint32_t PackedTextWords = 5;
    static constexpr std::uint32_t ValueE = 28;
    static constexpr std::uint32_t ValueF = 29;
    static constexpr std::uint32_t ValueG = 30;
    static constexpr std::uint32_t SystemWords = 31;

    // A calibration section: n offsets, then n gains (floats), then its valid word.
    static constexpr std::uint32_t InputCalibrationPage = 1;
    static constexpr std::uint32_t OutputCalibrationPage = 2;
    static constexpr std::uint32_t CalibrationStart = 0;
    static constexpr std::uint32_t CalibrationValid = 1;
    static constexpr std::uint32_t OffsetWord(std::uint32_t channel) { return channel; }
    static constexpr std::uint32_t GainWord(std::uint32_t channels, std::uint32_t channel)
    {
        return channels + channel;
    }
    static constexpr std::uint32_t ValidWord(std::uint32_t channels) { return 2 * channels; }
};

} // namespace Corvane
