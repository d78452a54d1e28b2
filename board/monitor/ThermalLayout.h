#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// Thermal monitor in window 2, with the fan/temperature chip behind an indirect window.
struct ThermalLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W2;
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t Cfg0 = 1;
    static constexpr std::uint32_t Cfg1 = 2;
    static constexpr std::uint32_t Io = 3;
    static constexpr std::uint32_t Words = 4;

    // Control word.
    static constexpr int ControlBit0 = 0;
    static constexpr int StatusBit5 = 5;
    static constexpr int StatusBit6 = 6;
    static constexpr int ChipFittedBit = 7;
    static constexpr BitField LogicTemperature{8, 8};
    // Temperature settings.
    static constexpr BitField Setting{0, 8};
    // Indirect window, write side.
    static constexpr BitField ChipAddress{0, 8};
    static constexpr BitField WriteData{8, 8};
    static constexpr int ReadBit = 16;
    // Indirect window, read side.
    static constexpr int ReadyBit = 22;
    static constexpr int ReadValidBit = 23;
    static constexpr BitField ReadData{24, 8};

    // Chip registers.
    static constexpr std::uint32_t ChipTemperature = 0;
    static constexpr std::uint32_t ChipConfig3 = 3;
    static constexpr std::uint32_t ChipRegister25 = 25;
    static constexpr std::uint32_t ChipStatus51 = 51;
    static constexpr int ChipBusyBit = 7; // of register 51
    static constexpr std::uint32_t ChipTachLow = 70;
    static constexpr std::uint32_t ChipTachHigh = 71;
    static constexpr std::uint32_t ChipCurveFirst = 80;
};

} // namespace Corvane
