#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The trigger logic of the external clock boards: software trigger, trigger configuration and
// decimation words, and on the Quessa board the external sync select and SerDes control words.
struct FmcTriggerLayout
{
    // Software trigger word.
    static constexpr int SoftwareTriggerBit = 0;
    static constexpr int RunBit = 1;
    static constexpr int PpsArmBit = 2; // the Harlo carrier only

    // Trigger configuration word; bits 24-28 have no field.
    static constexpr BitField FrameCount{0, 24};
    static constexpr int EdgeTriggerBit = 29;
    static constexpr int FramedBit = 30;
    static constexpr int ExternalTriggerBit = 31;

    // Decimation word; bits 12-31 have no field.
    static constexpr BitField Decimation{0, 12};

    // External sync select word.
    static constexpr int ExtTriggerSelectBit = 0;

    // SerDes control word: fourteen single-bit controls and the P2S data pattern.
    enum SerDesBit : int {
        S2pReset = 0,
        S2pLowRate = 1,
        S2pShift = 2,
        S2pInputB = 3,
        S2pCalibrationDone = 4,
        S2pCheckStrobe = 5,
        S2pDataValid = 6,
        S2pDataAligned = 7,
        P2sReset = 8,
        P2sLowRate = 9,
        P2sPhaseReset = 10,
        P2sOverride = 11,
        PulserCalibrationStart = 12,
        PulserCalibrationDone = 13,
    };
    static constexpr int SerDesControlBits = 14;
    static constexpr BitField SerDesData{16, 16};
};

// Word indexes of the Harlo trigger system, in the order its device map passes them.
struct HarloTriggerRecord
{
    std::uint32_t softwareTrigger;
    std::uint32_t triggerCfg;
    std::uint32_t decimation;
};

// Word indexes of the Quessa trigger system, in the order its device map passes them.
struct QuessaTriggerRecord
{
    std::uint32_t extSyncSelect;
    std::uint32_t serDesControl;
    std::uint32_t softwareTrigger;
    std::uint32_t triggerCfg;
    std::uint32_t decimation;
};

// Where the two boards place them in window 0 of their logic space.
struct FmcTriggerPlacement
{
    static constexpr HarloTriggerRecord Harlo{20, 21, 22};
    static constexpr QuessaTriggerRecord Quessa{8, 11, 12, 13, 14};
};

} // namespace Corvane
