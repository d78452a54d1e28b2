#pragma once

#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <cstdint>

namespace Corvane {

// What the CDCE clock chips share, as their drivers, the simulated chips and the tests read it:
// the board logic's two words in front of a chip, the serial word with its register number,
// the read command, the fields of an output register and the output divider's codes.
struct CdceLayout
{
    // The block's words: control on write and status on read, and the serial data word (a
    // store sends one word, a load returns the register read back).
    static constexpr std::uint32_t ControlWord = 0;
    static constexpr std::uint32_t DataWord = 1;
    static constexpr int LockedBit = 4; // status
    static constexpr int EnableBit = 0; // control: the chip's enable line

    // Every serial word carries its register number in its low bits; the read command selects
    // the register the next load returns.
    static constexpr BitField RegisterNumber{0, 4};
    static constexpr std::uint32_t ReadCommand = 14;
    static constexpr BitField ReadSelect{4, 4};

    // One field of one register.
    struct RegisterField
    {
        unsigned reg;
        BitField bits;
    };

    // An output register.
    static constexpr BitField OutputMux{8, 2};
    static constexpr BitField Phase{10, 7};
    static constexpr BitField DividerCode{17, 7};
    static constexpr BitField DividerEnable = Bit(24);
    static constexpr BitField OutputFlag = Bit(25);
    static constexpr BitField OutputType{26, 6};
    static constexpr std::uint32_t OutputOff = 26;
    static constexpr std::uint32_t BypassDividerCode = 32; // divider 1

    // The divider of a 7-bit output divider code: codes 0-31 a prescaler (2-5) and an even
    // second stage (2-16), 32 the bypass, 64-67 the prescaler alone; 0 for codes without one.
    static constexpr std::uint32_t PrescalerOfCode(std::uint32_t code) { return code % 4 + 2; }
    static constexpr std::uint32_t SecondStageOfCode(std::uint32_t code)
    {
        return 2 * (code / 4 + 1);
    }
    static constexpr std::uint32_t OutputDividerOfCode(std::uint32_t code)
    {
        if (code < 32)
            return PrescalerOfCode(code) * SecondStageOfCode(code);
        if (code == BypassDividerCode)
            return 1;
        if (code >= 64 && code <= 67)
            return code - 62;
        return 0;
    }
    // Each divider the drivers use and the one code they write for it.
    static constexpr unsigned DividerCodes[][2] = {{1, BypassDividerCode},
                                                   {2, 64},
                                                   {3, 65},
                                                   {4, 66},
                                                   {5, 67},
                                                   {6, 1},
                                                   {8, 2},
                                                   {10, 3},
                                                   {12, 5},
                                                   {16, 6},
                                                   {18, 9},
                                                   {20, 7},
                                                   {24, 10},
                                                   {28, 24},
                                                   {30, 11},
                                                   {32, 14},
                                                   {36, 21},
                                                   {40, 15},
                                                   {42, 25},
                                                   {48, 22},
                                                   {50, 19},
                                                   {56, 26},
                                                   {60, 23},
                                                   {64, 30},
                                                   {70, 27},
                                                   {80, 31}};

    // The serial data register: whole words, no handshake and no read-back word.
    static constexpr SerialEngineLayout Engine{.commandWord = DataWord,
                                               .statusWord = 0xFFFF,
                                               .readDataWord = 0xFFFF,
                                               .data = {0, 32},
                                               .address = RegisterNumber,
                                               .readFlag = -1};
};

} // namespace Corvane
