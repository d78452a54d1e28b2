#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The carrier's timing control, 10 GbE control and custom interrupt source words.
struct HarloPeripheralsLayout
{
    static constexpr int SourceSelectA = 0; // timing control: the IEEE-1588 module is the source
    static constexpr int SourceSelectB = 4; // timing control: the CSAC module is the source
    static constexpr BitField TenGbField{0, 2};
    static constexpr int TenGbBits[] = {4, 5, 6, 7};
    static constexpr BitField CustomIntSource{0, 2};
};

// One XMC site's I2C pins and presence bit.
struct XmcI2CLayout
{
    static constexpr int SdaOut = 0;
    static constexpr int SclOut = 1;
    static constexpr int SdaIn = 2;
    static constexpr int SclIn = 3;
    static constexpr int PresentLow = 4;
    static constexpr int AddressByte = 0xAA;
};

// Two 2-bit multiplexer fields.
struct K7SourceSelectorLayout
{
    static constexpr BitField SourceA{0, 2};
    static constexpr BitField SourceB{4, 2};
};

} // namespace Corvane
