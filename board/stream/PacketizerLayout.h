#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"
#include "streaming/OvraHeaderLayout.h"

#include <cstdint>

namespace Corvane {

// Ovra depacketizer registers in window 0.
struct DepacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t Default = 8;
    static constexpr std::uint32_t FirstStream = 9;
    static constexpr std::uint32_t Streams = 8;
    // Each register holds a peripheral id where the packet header holds it.
    static constexpr BitField Id = OvraHeaderLayout::Id;
    static constexpr std::uint32_t DefaultId = 27;
};

// Ovra packetizer registers in window 3.
struct PacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W3;
    static constexpr std::uint32_t StreamEnable = 0;
    static constexpr std::uint32_t ControlWord = 1;
    static constexpr std::uint32_t FirstPacket = 3;
    static constexpr std::uint32_t ForcedSizeEnable = 34;
    static constexpr std::uint32_t PacketInterval = 35;
    static constexpr std::uint32_t Streams = 8;
    static constexpr std::uint32_t Words = 36;

    // A stream's packet register is word 0 of the header its packets carry.
    static constexpr BitField Size = OvraHeaderLayout::Size;
    static constexpr BitField Id = OvraHeaderLayout::Id;
    static constexpr BitField Forced{0, 8};
    static constexpr BitField Interval{0, 22};
    static constexpr double IntervalUnitsPerSecond = 250000.0; // 4 us units
    static constexpr std::uint32_t HeaderWords = OvraHeaderLayout::HeaderWords;
    static constexpr std::uint32_t DefaultDataWords = 8192;
};

// VITA packetizer and depacketizer registers in window 7.
struct VitaPacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W7;
    static constexpr std::uint32_t Timestamp = 32;
    static constexpr std::uint32_t TimestampControl = 33;
    static constexpr std::uint32_t FirstPacketSize = 48;
    static constexpr std::uint32_t FirstStreamId = 64;
    static constexpr std::uint32_t FirstDepacketizerStreamId = 192;
    static constexpr std::uint32_t Streams = 16;

    static constexpr int TimestampEnableBit = 0;
    static constexpr int ExternalPpsBit = 1;
    static constexpr BitField Tsi{2, 2};
    static constexpr BitField Tsf{4, 2};
    // The VITA-49 fractional timestamp codes: none, the sample count, the real time in
    // picoseconds, a free-running count (of sample clocks).
    static constexpr std::uint32_t TsfNone = 0;
    static constexpr std::uint32_t TsfSampleCount = 1;
    static constexpr std::uint32_t TsfRealTime = 2;
    static constexpr std::uint32_t TsfFreeCount = 3;
    static constexpr BitField IdLow{0, 16};
    static constexpr BitField IdHigh{16, 16};
    static constexpr std::uint32_t HeaderWords = 7;
    static constexpr std::uint32_t TrailerWords = 1;
    static constexpr std::uint32_t FirstStreamIdLow = 0x100;
};

} // namespace Corvane
