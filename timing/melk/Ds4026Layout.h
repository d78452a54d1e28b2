#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The DS4026 tunable oscillator's byte registers, as its driver and the simulated chip read
// them.
struct Ds4026Layout
{
    // Register 0: the output-disable bit and the high seven tuning bits; register 1: the low
    // eight tuning bits.
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t TuningLow = 1;
    static constexpr BitField OutputDisable = Bit(7);
    static constexpr BitField TuningHigh{0, 7};
    static constexpr std::uint32_t TuningMask = 0x7FFF; // the 15 bits that reach the chip
    static constexpr int TuningHighShift = 8;

    // Registers 2 and 3: a 12-bit unsigned temperature, bits 11-4 then bits 3-0 in 7-4.
    static constexpr std::uint32_t TemperatureHigh = 2;
    static constexpr std::uint32_t TemperatureLow = 3;
    static constexpr BitField TemperatureLowBits{4, 4};
    static constexpr double DegreesPerCount = 0.0625;

    static constexpr std::uint32_t Registers = 4;
};

} // namespace Corvane
