#pragma once

#include "timing/k7/K7UartLayout.h"

#include <cstdint>

namespace Corvane {

// The IEEE-1588 time module's words: control, 64-bit time, general words, the EEPROM's I2C pins
// and the serial line's UART.
struct K7Ieee1588Layout
{
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t TimeLow = 1;
    static constexpr std::uint32_t TimeHigh = 2;
    static constexpr std::uint32_t General3 = 3;
    static constexpr std::uint32_t I2C = 4;
    static constexpr std::uint32_t Uart = 5; // control, transmit, receive
    static constexpr std::uint32_t General8 = 8;
    static constexpr std::uint32_t General9 = 9;
    static constexpr std::uint32_t Words = 10;

    static constexpr int EnableBit = 0;
    static constexpr int PllResetBit = 1;
    static constexpr int PllLockedBit = 2;
    static constexpr int ControlBit12 = 12;
    static constexpr int ControlBit13 = 13;
    static constexpr int ControlBit14 = 14;

    static constexpr int SdaOut = 0;
    static constexpr int SclOut = 1;
    static constexpr int SdaIn = 2;
    static constexpr int SclIn = 4;
    static constexpr int BusEnable = 5;
    static constexpr int EepromAddressByte = 0xA0;
};

} // namespace Corvane
