#pragma once

#include "clocks/SpiDevices.h"
#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The LTC2494 behind its SPI engine: a write word carrying the 16-bit input word and a read
// word carrying the 24-bit conversion result and the ready flag, and the converter's own words.
struct Ltc2494Layout
{
    using Engine = LTC2494SpiDevice::Layout;

    // Window-relative words of the engine when its two words sit side by side.
    static constexpr std::uint32_t Write = 0;
    static constexpr std::uint32_t ReadWord = 1;
    static constexpr std::uint32_t Words = 2;

    static constexpr BitField Input{Engine::InputShift, Engine::InputWidth};    // write
    static constexpr BitField Result{Engine::ResultShift, Engine::ResultWidth}; // read
    static constexpr int ReadyBit = Engine::ReadyBit;                           // read

    // Input word.
    static constexpr std::uint32_t Preamble = 1u << 15; // bits 15, 14 = 1, 0
    static constexpr int EnBit = 13;
    static constexpr BitField ChannelCode{8, 5};
    static constexpr int SglBit = 4;                // of the channel code
    static constexpr int OddBit = 3;                // of the channel code
    static constexpr BitField ChannelAddress{0, 3}; // of the channel code
    static constexpr int En2Bit = 7;
    static constexpr int ImBit = 6; // internal temperature sensor
    static constexpr int FaBit = 5;
    static constexpr int FbBit = 4;
    static constexpr int SpdBit = 3;
    static constexpr int Gs2Bit = 2;
    static constexpr int Gs1Bit = 1;
    static constexpr int Gs0Bit = 0;

    // Result word: bits 4-19 hold the code; bit 20 marks a negative code (code - 0xFFFF).
    static constexpr BitField Code{4, 16};
    static constexpr int NegativeBit = 20;
    static constexpr int SignBit = 21; // set for inputs at or above zero
    static constexpr double CountsPerFullScale = 65536.0;
    static constexpr double KelvinPerCount = 0.204;
    static constexpr double ZeroCelsius = 273.0;
};

} // namespace Corvane
