#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The GPS receiver port of a board logic: a UART (data, control, status) and the receiver's
// status and control words. The indexes are the default placement; a board passes its own.
struct GpsPortLayout
{
    static constexpr std::uint32_t UartData = 0;
    static constexpr std::uint32_t UartControl = 1;
    static constexpr std::uint32_t UartStatus = 2;
    static constexpr std::uint32_t GpsStatus = 3;
    static constexpr std::uint32_t GpsControl = 4;
    static constexpr std::uint32_t Words = 5;

    // UART status.
    static constexpr int TransmitReadyBit = 3;
    static constexpr BitField UartStatusField{5, 11};
    // GPS status.
    static constexpr int StatusBit1 = 1;
    static constexpr int StatusBit2 = 2;
    // GPS control: enable, hold (the receiver in reset) and a pulse bit.
    static constexpr int EnableBit = 0;
    static constexpr int HoldBit = 3;
    static constexpr int PulseBit = 4;
};

} // namespace Corvane
