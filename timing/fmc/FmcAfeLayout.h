#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The CPLD of an FMC analog front end, reached over the SPI engine of the board logic
// (FmcCpldSpiDevice): the fields of its control register 0 and the status bit of register 2.
struct BriskoCpldLayout
{
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t Status = 2;
    static constexpr BitField ControlField0{0, 3};
    static constexpr BitField ControlField3{3, 2};
    static constexpr int ControlBit5 = 5;
    static constexpr int ControlBit6 = 6;
    static constexpr int StatusBit1 = 1;
    // Field 3 after a reset.
    static constexpr std::uint32_t ResetControlField3 = 2;
};

// The front end's common logic words: a two-channel test pattern, two software triggers and
// the external sync select.
struct FmcAfeCommonLayout
{
    static constexpr int TestEnable0 = 0;
    static constexpr BitField TestValue0{4, 8};
    static constexpr int TestEnable1 = 16;
    static constexpr BitField TestValue1{20, 8};
    static constexpr int SoftwareTrigger0 = 0;
    static constexpr int SoftwareTrigger1 = 16;
    static constexpr int ExtSyncSelectBit = 0;
    // Channel choices of the setters.
    static constexpr int Channel0 = 0;
    static constexpr int Channel1 = 1;
    static constexpr int BothChannels = 2;
};

} // namespace Corvane
