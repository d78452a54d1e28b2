#pragma once

#include "board/map/LogicWindows.h"
#include "clocks/ad951x/Ad9516Layout.h"
#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Corvane {

// Analog front end in window 7: converter engines and test signals, the converters' channel,
// trigger and calibration registers.
struct FrontEndLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W7;
    // The AD9516's block: its PLL word and serial-engine word.
    static constexpr std::uint32_t Ad9516Block = 0;
    static constexpr std::uint32_t Ad9516Pll = Ad9516Block + Ad9516Layout::PllWord;
    static constexpr std::uint32_t Ad9516Serial = Ad9516Block + Ad9516Layout::SerialWord;
    static constexpr std::uint32_t ClockControl = 3;
    static constexpr std::uint32_t TestControl = 4;
    static constexpr std::uint32_t Engine = 5;
    static constexpr std::uint32_t SoftwareTrigger = 6;
    static constexpr std::uint32_t ExtSyncSelect = 7;
    static constexpr std::uint32_t AdcEnable = 8;
    static constexpr std::uint32_t AdcTriggerCfg = 9;
    static constexpr std::uint32_t AdcDecimation = 10;
    static constexpr std::uint32_t First = ClockControl; // words 3-10 form one block
    static constexpr std::uint32_t Words = 8;
    static constexpr std::uint32_t AdcSpiWrite = 16;
    static constexpr std::uint32_t AdcSpiRead = 17;
    // The ADC's engine, from AdcSpiWrite on: the standard converter engine word.
    static constexpr SerialEngineLayout AdcSpiEngine{};
    static constexpr std::uint32_t AdcGain = 80;
    static constexpr std::uint32_t AdcOffset = 96;
    static constexpr std::uint32_t AdcCalChannels = 2;
    static constexpr std::uint32_t DacEnable = 128;
    static constexpr std::uint32_t DacTriggerCfg = 129;
    static constexpr std::uint32_t DacDecimation = 130;
    static constexpr std::uint32_t DacReset = 131;
    static constexpr std::uint32_t DacRateIncrement = 132;
    static constexpr std::uint32_t DacLatency = 152;
    static constexpr std::uint32_t DacLatencyRegisters = 8;
    static constexpr std::uint32_t DacGain = 208;
    static constexpr std::uint32_t DacOffset = 224;
    static constexpr std::uint32_t Channels = 16;

    // Clock control, test control, engine, software trigger and sync select words.
    static constexpr int ExtClockSelectBit = 0;
    static constexpr int InputTestEnableBit = 0;
    static constexpr BitField InputTestMode{4, 8};
    static constexpr int OutputTestEnableBit = 16;
    static constexpr BitField OutputTestMode{20, 8};
    static constexpr int InputBit = 0;
    static constexpr int OutputBit = 16;
    static constexpr int ExtSyncBit = 0;
    // Converter words.
    static constexpr BitField ChannelEnables{0, 16};
    static constexpr BitField UpperFlags{16, 16};
    static constexpr BitField FrameSize{0, 24};
    static constexpr int EdgeTriggerBit = 29;
    static constexpr int FramedBit = 30;
    static constexpr int TriggerEnableBit = 31;
    static constexpr BitField Decimation{0, 12};
    static constexpr BitField Resets{0, 16};
    // DAC latency calibration words.
    static constexpr int LatencyEnableBit = 0;
    static constexpr BitField LatencyValue{4, 4};
    static constexpr BitField LatencySpare{8, 4};
    static constexpr BitField LatencyResult0{24, 4};
    static constexpr BitField LatencyResult1{28, 4};
};

// Pulse-repetition-interval trigger generators of the front end: four words each.
struct PriLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W7;
    static constexpr std::uint32_t Input = 11;
    static constexpr std::uint32_t Output = 133;
    // Offsets from a generator's first word.
    static constexpr std::uint32_t TriggerEnable = 0;
    static constexpr std::uint32_t Interval = 1;
    static constexpr std::uint32_t TriggerParameters = 2;
    static constexpr std::uint32_t CaptureWindow = 3;
    static constexpr std::uint32_t Words = 4;

    static constexpr int EnableBit = 0;
    static constexpr int NotRunningBit = 1;
    static constexpr int ControlBit2 = 2;
    static constexpr int ControlBit3 = 3;
    static constexpr int SpareBit = 8;
    static constexpr BitField ControlField{16, 16};
    static constexpr BitField IntervalUnits{0, 32};
    static constexpr BitField Entry{0, 24};
};

// The ADC's on-chip calibration control and its four result words.
struct AdcCalibratorLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W7;
    static constexpr std::uint32_t Control = 20;
    static constexpr std::uint32_t FirstResult = 21;
    static constexpr std::uint32_t Results = 4;
    static constexpr std::uint32_t Words = 1 + Results;

    static constexpr int StartBit = 0;
    static constexpr int Bit4 = 4;
    static constexpr int Bit5 = 5;
    static constexpr int DoneBit = 6;
    static constexpr BitField ClockMhz{8, 12};
    static constexpr BitField ResultLow{0, 12};
    static constexpr BitField ResultHigh{12, 12};
    static constexpr int ResultFlagBit = 24;
};

// The ADC's sampling mode, one rule for the board's clock, its frame unit, its calibration and
// the ADC itself. Above 1.8 GHz the ADC takes a sample on both edges of the AD9516's clock, which
// then runs at half the sample rate, and a logic clock carries 16 samples, else 8. The ADC learns
// its mode from the clock field of its calibration start, so that field is above 1800 exactly
// when the rate is above 1.8 GHz.
struct SorvaAdcMode
{
    static constexpr std::uint32_t BothEdgesAboveMhz = 1800;
    static constexpr double BothEdgesAboveHz = BothEdgesAboveMhz * 1e6;

    // Samples a cycle of the AD9516's clock at the sample rate `hz`.
    static constexpr std::uint32_t SamplesPerCycle(double hz)
    {
        return hz > BothEdgesAboveHz ? 2u : 1u;
    }
    // The sampling modes the board has, by samples a cycle: one edge up to 1.8 GHz, both above.
    static constexpr std::uint32_t Modes[] = {1u, 2u};
    // The AD9516 clock rates of a mode: above the first, at most the second (Hz).
    static constexpr double ClockAbove(std::uint32_t samplesPerCycle)
    {
        return samplesPerCycle == 2 ? BothEdgesAboveHz / 2 : 0.0;
    }
    static constexpr double ClockAtMost(std::uint32_t samplesPerCycle)
    {
        return samplesPerCycle == 2 ? std::numeric_limits<double>::infinity() : BothEdgesAboveHz;
    }
    // Samples a logic clock carries with the ADC taking `samplesPerCycle`.
    static constexpr int LogicClockSamples(std::uint32_t samplesPerCycle)
    {
        return 8 * int(samplesPerCycle);
    }
    // Samples a logic clock carries at the sample rate `hz`.
    static constexpr int SamplesPerLogicClock(double hz)
    {
        return LogicClockSamples(SamplesPerCycle(hz));
    }
    // The calibration's clock field for the sample rate `hz`: whole MHz, truncated, and 1801 for
    // a rate between 1800 and 1801 MHz.
    static double CalibrationMhz(double hz)
    {
        const double whole = std::trunc(hz / 1e6);
        return SamplesPerCycle(hz) == 2 ? std::max(whole, double(BothEdgesAboveMhz + 1)) : whole;
    }
    // Samples a cycle the ADC takes after a calibration started with the clock field `mhz`.
    static constexpr std::uint32_t CalibratedSamplesPerCycle(std::uint32_t mhz)
    {
        return mhz > BothEdgesAboveMhz ? 2u : 1u;
    }
};

} // namespace Corvane
