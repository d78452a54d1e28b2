#pragma once

#include <cstdint>

namespace Corvane {

// The Si570 oscillator's registers as its driver and the simulated chip both read them.
struct Si570Layout
{
    // Registers 7-12 hold HS_DIV (7: bits 5-7), N1 and RFREQ.
    static constexpr std::uint32_t FirstImageRegister = 7;
    static constexpr std::uint32_t ImageRegisters = 6;
    static constexpr std::uint32_t ControlRegister = 135;
    static constexpr std::uint32_t FreezeRegister = 137;
    static constexpr std::uint32_t ResetBit = 0x80;     // control
    static constexpr std::uint32_t NewFreqBit = 0x40;   // control
    static constexpr std::uint32_t RecallBit = 0x01;    // control
    static constexpr std::uint32_t FreezeDcoBit = 0x10; // freeze
    static constexpr double DcoMinimum = 4.85e9;
    static constexpr double DcoMaximum = 5.67e9;
    static constexpr double RfreqScale = 268435456.0; // 2^28

    // The HS_DIV divider of a 3-bit code; unused codes read as 11.
    static constexpr std::uint32_t HsDivOfCode(std::uint32_t code)
    {
        constexpr std::uint32_t values[] = {4, 5, 6, 7, 11, 9};
        return code < 6 ? values[code] : 11;
    }
    // The code of an HS_DIV divider; 11 and any divider without a code give 7 (11).
    static constexpr std::uint32_t CodeOfHsDiv(std::uint32_t hsdiv)
    {
        switch (hsdiv) {
        case 4:
            return 0;
        case 5:
            return 1;
        case 6:
            return 2;
        case 7:
            return 3;
        case 9:
            return 5;
        default:
            return 7;
        }
    }
};

} // namespace Corvane
