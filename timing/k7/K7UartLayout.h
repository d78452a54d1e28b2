#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// One byte UART of the Kintex-7 logic: three words (control, transmit, receive) relative to the
// UART's first word.
struct K7UartLayout
{
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t Transmit = 1;
    static constexpr std::uint32_t Receive = 2;
    static constexpr std::uint32_t Words = 3;

    static constexpr BitField BaudIncrement{0, 16}; // control
    static constexpr BitField RxCount{20, 10};      // control
    static constexpr int RxDataReadyBit = 31;       // control
    static constexpr BitField TxData{0, 8};         // transmit: each write queues one byte
    static constexpr BitField TxFill{8, 4};         // transmit
    static constexpr int TxReadyBit = 31;           // transmit
    static constexpr BitField RxData{0, 8};         // receive: each read takes one byte
    static constexpr BitField RxNibble{8, 4};       // receive
    static constexpr int RxFlagBit = 31;            // receive

    static constexpr std::uint32_t TxFifoBytes = 16;
    static constexpr double BaudScale = 0.00524288; // 2^19 / 10^8
    static constexpr int ReadyTries = 10;
    static constexpr int ReadyPauseMs = 1;
};

// Two UARTs with a mode word and a digital-I/O port.
struct K7DualUartLayout
{
    static constexpr std::uint32_t Uart0 = 0;
    static constexpr std::uint32_t Uart1 = 3;
    static constexpr std::uint32_t Mode = 6;
    static constexpr std::uint32_t Spare = 7;
    static constexpr std::uint32_t DioData = 8;
    static constexpr std::uint32_t DioDirection = 9;
    static constexpr std::uint32_t Words = 10;
    static constexpr int ModeBit0 = 0;
    static constexpr int ModeBit1 = 1;
};

// Two UARTs with the serial link, reset line and pulse of the carrier's time sources.
struct HarloGpsUartLayout
{
    static constexpr std::uint32_t Uart0 = 0;
    static constexpr std::uint32_t Uart1 = 3;
    static constexpr std::uint32_t Status = 6;
    static constexpr std::uint32_t Spare = 7;
    static constexpr std::uint32_t Pulse = 8;
    static constexpr std::uint32_t Words = 9;
    static constexpr int StatusFlag1Bit = 5;
    static constexpr int ResetLineBit = 7; // active low
    static constexpr int PulseBit = 0;
};

} // namespace Corvane

namespace Corvane {

// Three UARTs and a mode word with the GPS enable bit.
struct K7SysTripleUartLayout
{
    static constexpr std::uint32_t Uart0 = 0;
    static constexpr std::uint32_t Uart1 = 3;
    static constexpr std::uint32_t Uart2 = 6;
    static constexpr std::uint32_t Mode = 9;
    static constexpr std::uint32_t Spare = 10;
    static constexpr std::uint32_t Pulse = 11;
    static constexpr std::uint32_t Words = 12;
    static constexpr int ModeBit0 = 0;
    static constexpr int ModeBit1 = 1;
    static constexpr int ResetBit3 = 3;
    static constexpr int ResetBit4 = 4;
    static constexpr int StatusFlag1Bit = 5;
    static constexpr int GpsEnableBit = 7; // high: enabled; low holds the receiver in reset
    static constexpr int PulseBit = 0;
};

} // namespace Corvane
