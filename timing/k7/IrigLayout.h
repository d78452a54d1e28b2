#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The IRIG real-time clock: BCD date word, DDS control, the DDS SPI engine (control and status
// share one word) and the DDS period words.
struct IrigLayout
{
    static constexpr std::uint32_t Date = 0;
    static constexpr std::uint32_t Unused = 1;
    static constexpr std::uint32_t DdsControl = 2;
    static constexpr std::uint32_t DdsSpi = 3;
    static constexpr std::uint32_t DdsSpiData = 4;
    static constexpr std::uint32_t DesiredCount = 5;
    static constexpr std::uint32_t FrequencyWord = 6;
    static constexpr std::uint32_t Words = 7;

    // Date word.
    static constexpr int InvalidBit = 0;
    static constexpr BitField SecondsUnits{1, 4};
    static constexpr BitField SecondsTens{5, 3};
    static constexpr BitField MinutesUnits{8, 4};
    static constexpr BitField MinutesTens{12, 3};
    static constexpr BitField HoursUnits{15, 4};
    static constexpr BitField HoursTens{19, 2};
    static constexpr BitField DayUnits{21, 4};
    static constexpr BitField DayTens{25, 4};
    static constexpr BitField DayHundreds{29, 2};

    // DDS control.
    static constexpr int RunEnableBit = 0;
    static constexpr int DdsResetBit = 1;
    static constexpr int CountLoadBit = 2;
    static constexpr int DdsFlagBit = 5;

    // DDS SPI control (written) and status (read).
    static constexpr BitField SpiAddress{0, 3};
    static constexpr int SpiReadBit = 4;
    static constexpr int SpiIdleBit = 31;

    static constexpr BitField DesiredCountField{0, 28};
    static constexpr std::uint32_t NominalFrequencyWord = 0x6666666;
    static constexpr std::uint32_t NominalDesiredCount = 99999;
};

} // namespace Corvane
