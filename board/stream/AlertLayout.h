#pragma once

#include "board/map/LogicWindows.h"

#include <cstdint>

namespace Corvane {

// The alert system in window 4, and the alert packets it sends.
struct AlertLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W4;
    static constexpr std::uint32_t Enable = 0;
    static constexpr std::uint32_t Control = 1;
    static constexpr std::uint32_t SoftwareAlert = 2;
    static constexpr std::uint32_t Force = 3;
    static constexpr std::uint32_t Words = 4;

    static constexpr int AlertsOnBit = 0;
    static constexpr int RolloverResetBit = 1;

    static constexpr std::uint32_t StreamId = 0xFF; // peripheral id of alert packets
    static constexpr std::uint32_t PayloadWords = 32;
    static constexpr std::uint32_t TimestampWord = 1;
    static constexpr std::uint32_t DataWordOffset = 4; // data of the alert with bit b: b + 4

    // Alert bits.
    static constexpr int RolloverBit = 0;
    static constexpr int SoftwareBit = 1;
    static constexpr int TemperatureBit = 3;
    static constexpr int TriggerBit = 24;
};

} // namespace Corvane
