#pragma once

#include "board/map/LogicWindows.h"
#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// Aurora serial-link ports: two windows, each with a port of six words from word 0 (with the
// SFP lines and I2C pins of its four transceivers) and one of four words from word 32.
struct AuroraLayout
{
    static constexpr std::uint32_t Window0 = LogicWindows::W8;
    static constexpr std::uint32_t Window1 = LogicWindows::W9;
    static constexpr std::uint32_t First = 0;
    static constexpr std::uint32_t Second = 32;
    static constexpr std::uint32_t Words = 6;
    static constexpr std::uint32_t SecondWords = 4;
    // Offsets from a port's first word.
    static constexpr std::uint32_t TestControl = 0;
    static constexpr std::uint32_t ControlStatus = 1;
    static constexpr std::uint32_t Port0 = 2;
    static constexpr std::uint32_t Port1 = 3;
    static constexpr std::uint32_t SfpControl = 4;
    static constexpr std::uint32_t SfpI2c = 5;

    static constexpr std::uint32_t Absent = 0xBADA55; // test control of a board without links

    // Test control word.
    static constexpr int TxTestBit = 0;
    static constexpr int RxTestBit = 1;
    static constexpr BitField ErrorCount{16, 16};
    // Control/status word.
    static constexpr int Control0Bit = 0;
    static constexpr int Control1Bit = 1;
    static constexpr int Control2Bit = 2;
    static constexpr BitField Lanes{3, 3};
    static constexpr int StrobeBit = 6;
    static constexpr int Channel7Bit = 7;
    static constexpr int Channel8Bit = 8;
    static constexpr BitField HostControl{0, 9};
    static constexpr int HardErrorBit = 23;
    static constexpr int SoftErrorBit = 24;
    static constexpr int FrameErrorBit = 25;
    static constexpr int ChannelUpBit = 30;
    static constexpr int PllLockBit = 31;
    // SFP lines of transceiver t.
    static constexpr int ModuleEnableNBit = 0; // + t, stored inverted
    static constexpr int RateSelect0Bit = 4;   // + 2t
    static constexpr int RateSelect1Bit = 5;   // + 2t
    static constexpr int TxFaultBit = 12;      // + t
    static constexpr int RxLossBit = 16;       // + t
    static constexpr int ModuleAbsentBit = 20; // + t
    static constexpr BitField CageLines{12, 12};
    // I2C pins of transceiver t.
    static constexpr int SdaDriveBit = 0; // + t
    static constexpr int SclDriveBit = 4; // + t
    static constexpr int SdaInBit = 8;    // + t
    static constexpr int SclInBit = 12;   // + t
    static constexpr BitField CagePins{0, 16};
    // QSFP lines.
    static constexpr int QModuleEnableNBit = 0;
    static constexpr int QModuleResetNBit = 4;
    static constexpr int QLowPowerBit = 12;
    static constexpr int QInterruptNBit = 16;
    static constexpr int QModuleAbsentBit = 20;
    static constexpr std::uint8_t TransceiverAddressByte = 0xA0;
};

} // namespace Corvane
