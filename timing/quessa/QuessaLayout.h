#pragma once

#include "device/BitField.h"
#include "device/PciInterruptLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/PacketInterfaceLayout.h"
#include "timing/fmc/FmcClockAdaptersLayout.h"
#include "timing/fmc/FmcTriggerLayout.h"

#include <cstdint>

namespace Corvane {

// The Quessa board's registers: PCI-space words, the three windows of its logic space and the
// word of each part inside its window. The device map, the board's simulated blocks and the
// tests all read these.
struct QuessaLayout
{
    // PCI space (first region).
    static constexpr std::uint32_t InterruptEnable = PacketDeviceMapLayout::InterruptEnable;
    static constexpr std::uint32_t PciLogicVersion = PciLogicVersionLayout::Version;
    static constexpr std::uint32_t InterruptStatus = CorvaneKernel::PciInterruptLayout::Status;
    static constexpr std::uint32_t PciControl = PacketInterfaceLayout::Control;
    static constexpr BitField InterruptState{0, 8};
    // PciControl: bits 0 and 3 are pulsed by the master reset; bit 1 is a plain control bit.
    static constexpr int MasterResetBit0 = 0;
    static constexpr int ControlBit1 = 1;
    static constexpr int MasterResetBit3 = 3;
    // The driver's interrupt configuration value beside the status word.
    static constexpr std::uint32_t InterruptConfigValue = 1;

    // Logic space (second region): word offsets of the windows.
    static constexpr std::uint32_t Window0 = 0;
    static constexpr std::uint32_t Window1 = 0x100;
    static constexpr std::uint32_t Window2 = 0x200;
    static constexpr std::uint32_t WindowWords = 0x100;

    // The identification EEPROM's pins: a word of the logic space (inside window 0).
    static constexpr std::uint32_t PmcEeprom = 4;
    static constexpr std::int32_t IdromSecondArea = PmcIdromLayout::QuessaSecondArea;

    // Window 0.
    static constexpr std::uint32_t LogicVersion = 0;
    static constexpr std::uint32_t LedReset = 1;
    static constexpr std::uint32_t SubRevision = 2;
    static constexpr std::uint32_t BitstreamDate = 2;
    static constexpr FmcClockRecord Clock = FmcClockPlacement::Quessa; // 6, 7, 5
    static constexpr QuessaTriggerRecord Trigger = FmcTriggerPlacement::Quessa;
    // The pulse-repetition generator: trigger enable, interval, trigger parameters, capture.
    static constexpr std::uint32_t PriFirst = 15;
    static constexpr std::uint32_t PriWords = 4;
    static constexpr std::uint32_t Window0Words = PriFirst + PriWords;
    // Window 1: the QSPI flash engine (address/control, data, command).
    static constexpr std::uint32_t FlashFirst = 0;
    static constexpr std::uint32_t FlashWords = 3;
    // Window 2: the thermal monitor (control, two configuration words, indirect chip access).
    static constexpr std::uint32_t ThermalFirst = 0;
    static constexpr std::uint32_t ThermalWords = 4;

    // The board type and chip codes of the logic version word.
    static constexpr std::uint32_t BoardType = 4;
    static constexpr std::uint32_t ChipLx75t = 0;
    static constexpr std::uint32_t ChipLx25t = 1;

    // Forth device numbers.
    static constexpr int FanDevice = 0;
    static constexpr int PllDevice = 1;
};

// What the board's PLL driver plans and calibrates with.
struct QuessaPllLayout
{
    static constexpr double ReferenceHz = 40e6;
    static constexpr double VcxoHz = 100e6;
    static constexpr double OscinHz = 100e6;
    static constexpr double InputHz = 10e6;
    // At and above this rate outputs 8 and 10 run at half the rate and the SerDes modules leave
    // their low-rate modes.
    static constexpr double LowRateLimitHz = 1.45e9;
    // The analog delay of the clock output the P2S calibration moves, in 25 ps steps.
    static constexpr unsigned DelayOutput = 10;
    static constexpr double DelayStepSeconds = 25e-12;
    static constexpr int ScanDelays = 24;
    static constexpr int S2pAttempts = 5;
    static constexpr int ShiftChecks = 16;
    static constexpr std::uint32_t ClockPattern = 0x0707;
    static constexpr std::uint32_t CapturePattern = 0x00FF;
    // Format code of a running output; 0 powers it down.
    static constexpr std::uint32_t OutputFormat = 5;
    static constexpr std::uint32_t PoweredDown = 0;
    static constexpr int ReferenceInput = 2;
    static constexpr std::int32_t OperatingMode = 2;
    static constexpr std::int32_t InitialSyncMode = 1;
    static constexpr std::int32_t LowLatencySync = FmcClockAdaptersLayout::LowLatencySync;
    static constexpr std::int32_t SysrefSyncMethod = 1;
};

} // namespace Corvane
