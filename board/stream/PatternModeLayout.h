#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// DAC pattern playback: its mode word (word 7 of window 0) and the command packets the host
// sends the pattern logic.
struct PatternModeLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t Mode = 7;

    static constexpr BitField Low{0, 4};
    static constexpr BitField Status{4, 4};
    static constexpr BitField ModeField{8, 4};
    static constexpr BitField TestControl{12, 4};
    static constexpr BitField TestErrors{16, 4};
    static constexpr std::uint32_t On = 2;
    static constexpr std::uint32_t Off = 0;

    // Command packets: a single command is an Ovra packet of four body words; a set carries
    // one 12-word VITA packet (7 header words, 4 body words, 1 trailer) per stream.
    static constexpr std::uint32_t CommandDataWords = 4;
    static constexpr std::uint32_t CommandPacketWords = 12;
    static constexpr std::uint32_t StreamIdFlag = 0x8000;
    static constexpr std::uint32_t SinglePeripheralFlag = 0x80;
    static constexpr BitField Code{0, 8};
    static constexpr int PositionBit16 = 16;
    static constexpr int PositionBit17 = 17;
    static constexpr int FlagBit = 18;
};

} // namespace Corvane
