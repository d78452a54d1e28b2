#pragma once

#include <array>
#include <cstdint>

namespace Corvane {

// The four QSFP cages of a carrier board: per cage a control word and an I2C pin word.
struct HarloQSfpLayout
{
    static constexpr int Cages = 4;
    // Control word of a cage.
    static constexpr int ModuleEnableNBit = 0; // the line itself; the transceiver inverts it
    static constexpr int ModuleResetNBit = 4;  // stored inverted
    static constexpr int LowPowerNBit = 12;    // stored inverted
    static constexpr int InterruptNBit = 16;   // stored inverted, read only
    static constexpr int ModuleAbsentBit = 20; // read only
    // I2C word of a cage.
    static constexpr int SdaDriveBit = 0;
    static constexpr int SclDriveBit = 4;
    static constexpr int SdaInBit = 8;
    static constexpr int SclInBit = 12;
    static constexpr std::uint8_t TransceiverAddressByte = 0xA0;
    // {control 0, I2C 0, control 1, I2C 1, ...} as the carrier's map places them.
    static constexpr std::array<std::uint32_t, 8> CarrierRecord{12, 13, 14, 15, 16, 17, 18, 19};
};

} // namespace Corvane
