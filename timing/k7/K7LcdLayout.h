#pragma once

#include "device/BitField.h"

#include <cstddef>
#include <cstdint>

namespace Corvane {

// The character LCD behind the logic's parallel-bus bridge: a write word carrying one 10-bit bus
// word and a read word carrying the byte the module returned.
struct K7LcdLayout
{
    static constexpr std::uint32_t WriteWord = 0;
    static constexpr std::uint32_t ReadWord = 1;
    static constexpr std::uint32_t Words = 2;

    static constexpr BitField BusWord{0, 10}; // write
    static constexpr int RsBit = 9;           // of the bus word: 1 data, 0 instruction
    static constexpr int ReadBit = 8;         // of the bus word: 1 read
    static constexpr int WriteReadyBit = 31;  // write
    static constexpr BitField Byte{0, 8};     // read
    static constexpr int ControlBit = 30;     // read
    static constexpr int ReadValidBit = 31;   // read

    static constexpr std::uint32_t ReadBusyAndAddress = 0x100;
    static constexpr std::uint32_t ReadDataWord = 0x300;
    static constexpr std::uint32_t DataWrite = 0x200;
    static constexpr std::uint32_t BusyFlag = 0x80;

    // Instructions.
    static constexpr std::uint32_t Clear = 0x01;
    static constexpr std::uint32_t Home = 0x02;
    static constexpr std::uint32_t EntryMode = 0x04;
    static constexpr std::uint32_t DisplayControl = 0x08;
    static constexpr std::uint32_t Shift = 0x10;
    static constexpr std::uint32_t Function = 0x20;
    static constexpr std::uint32_t CgramAddress = 0x40;
    static constexpr std::uint32_t DdramAddress = 0x80;
    static constexpr std::uint32_t SecondLineAddress = 0x40;

    static constexpr int ReadyTries = 5;
    static constexpr int ReadyPauseUs = 500;
    static constexpr int BusyTries = 5;
};

// The application reset and LED bits of the LED/reset word.
struct K7LedResetLayout
{
    static constexpr int ApplicationResetBit = 0;
    static constexpr int Led1Bit = 1;
    static constexpr int Led2Bit = 2;
};

} // namespace Corvane

namespace Corvane {

// The serial LCD's pin word: 9-bit frames (RS bit, then the byte MSB first) clocked out on two
// pins; the module sends nothing back.
struct K7LcdSerialLayout
{
    static constexpr int DataOut = 0;
    static constexpr int ClockOut = 1;
    static constexpr int ClockIn = 3;
    static constexpr int AddressByte = 0x7C;
    static constexpr int FramePauseMs = 5;
    static constexpr std::size_t MaxCharacters = 56;
    static constexpr std::size_t LineCharacters = 16;
    static constexpr std::size_t FillerCharacters = 24;
    static constexpr std::uint8_t Filler = 0x69;
};

} // namespace Corvane

namespace Corvane {

// The external LEDs and push-buttons word of the LED/reset part (both active low).
struct K7LedButtonLayout
{
    static constexpr BitField ExtLeds{0, 4};
    static constexpr BitField Buttons{4, 6};
    static constexpr int DebounceDepth = 3;
    static constexpr int PollMs = 1;
};

} // namespace Corvane
