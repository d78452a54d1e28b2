#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The state words of an FMC site: control/status, a control word, bidirectional signal
// controls and six clock status counters; on a second window the VADJ status and the FMC clock
// controls. "Low" bits are active when they read 0.
struct FmcInformationLayout
{
    // Control/status word.
    static constexpr int Bit0Low = 0;
    static constexpr int Bit1Low = 1;
    static constexpr int Bit2 = 2;
    static constexpr int VadjPowerGood = 3;
    static constexpr BitField StatusField{4, 3};
    static constexpr int PowerGoodLow = 16;
    static constexpr int Bit17Low = 17;

    static constexpr int BidirBits = 4;
    static constexpr int ClockStatusRegisters = 6;
    static constexpr BitField ClockCount{0, 10};

    // Second window.
    static constexpr BitField VadjStatus{0, 4};
    static constexpr int ClockCtrlBit0 = 0;
    static constexpr int ClockCtrlBit1 = 1;

    // The power-good waits: this many tests, this long apart.
    static constexpr int PowerGoodPolls = 10;
    static constexpr int PowerGoodPauseMs = 100;
};

// Word indexes on the first window, in the order a device map passes them.
struct FmcInformationRecord
{
    std::uint32_t controlStatus;
    std::uint32_t control;
    std::uint32_t bidirControl;
    std::uint32_t clockStatus[FmcInformationLayout::ClockStatusRegisters];
};

// Word indexes on the second window.
struct FmcInformationRecord2
{
    std::uint32_t vadjStatus;
    std::uint32_t clockCtrl;
};

} // namespace Corvane
