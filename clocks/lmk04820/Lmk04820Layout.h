#pragma once

#include "device/BitField.h"
#include "device/SerialEngineLayout.h"

#include <cstdint>

namespace Corvane {

// The two board-logic words an LMK0482x is reached through, and the chip registers the driver
// touches. Driver, chip model and tests all read these numbers from here.
struct Lmk04820Layout
{
    // The block's two words.
    static constexpr std::uint32_t PllWord = 0;
    static constexpr std::uint32_t SpiWord = 1;

    // PLL control/status word.
    static constexpr int Pll1LockedBit = 13;
    static constexpr int Pll2LockedBit = 14;
    static constexpr int SpiReadyBit = 30;
    static constexpr int ReadValidBit = 31;

    // SPI word: command on write, read data on read.
    static constexpr int AddressShift = 0;
    static constexpr int AddressWidth = 13;
    static constexpr int ReadBit = 15;
    static constexpr int DataShift = 16;
    static constexpr int DataWidth = 8;
    static constexpr int ReadDataShift = 24;
    static constexpr BitField SpiAddress{AddressShift, AddressWidth};
    static constexpr BitField SpiWriteData{DataShift, DataWidth};
    static constexpr BitField SpiReadData{ReadDataShift, 8};

    static constexpr std::uint32_t ImageWords = 512;
    static constexpr unsigned Outputs = 14;
    static constexpr unsigned Pairs = 7;

    // Chip registers; per-pair registers are at base + 8 × pair.
    enum Register : std::uint32_t {
        Reset = 0x000,
        ChipEnable = 0x002,
        DeviceType = 0x003,
        ProductHigh = 0x004,
        ProductLow = 0x005,
        MaskRevision = 0x006,
        VendorHigh = 0x00C,
        VendorLow = 0x00D,
        PairDivider = 0x100,
        PairDigitalDelay = 0x101,
        PairUnused = 0x102,
        PairAnalogDelay = 0x103,
        PairSysrefControl = 0x104,
        PairSysrefAnalogDelay = 0x105,
        PairPowerDown = 0x106,
        PairFormat = 0x107,
        VcoMux = 0x138,
        SysrefSource = 0x139,
        SysrefDividerHigh = 0x13A,
        SysrefDividerLow = 0x13B,
        SysrefDelayHigh = 0x13C,
        SysrefDelayLow = 0x13D,
        SysrefPulseCount = 0x13E,
        FeedbackControl = 0x13F,
        PowerDown = 0x140,
        DynamicDelay = 0x141,
        SyncControl = 0x143,
        SyncDisable = 0x144,
        FixedAfterReadBack = 0x145,
        ClockInputs = 0x146,
        ClockInputSelect = 0x147,
        Holdover = 0x150,
        Clkin0RHigh = 0x153,
        Clkin0RLow = 0x154,
        Clkin1RHigh = 0x155,
        Clkin1RLow = 0x156,
        Clkin2RHigh = 0x157,
        Clkin2RLow = 0x158,
        Pll1NHigh = 0x159,
        Pll1NLow = 0x15A,
        Pll1Window = 0x15B,
        Pll1DldHigh = 0x15C,
        Pll1DldLow = 0x15D,
        Pll1LockDetect = 0x15F,
        Pll2RHigh = 0x160,
        Pll2RLow = 0x161,
        Pll2Control = 0x162,
        Pll2NCalTop = 0x163,
        Pll2NCalMid = 0x164,
        Pll2NCalLow = 0x165,
        Pll2NTop = 0x166,
        Pll2NMid = 0x167,
        Pll2NLow = 0x168,
        Pll2Window = 0x169,
        Pll2LockDetect = 0x16E,
        FixedA = 0x171,
        FixedB = 0x172,
        LastNNeighbour = 0x173,
        Vco1Divider = 0x174,
        VariantA = 0x17C,
        VariantB = 0x17D,
    };

    static constexpr std::uint32_t PairStride = 8;
    static constexpr std::uint32_t PairRegister(std::uint32_t base, unsigned pair)
    {
        return base + PairStride * pair;
    }
    // Registers the chip never lets a write change.
    static constexpr bool ReadOnly(std::uint32_t address)
    {
        return (address >= DeviceType && address <= MaskRevision) || address == VendorHigh ||
               address == VendorLow;
    }

    // Fields of the chip registers.
    static constexpr BitField SoftResetBit = Bit(7);          // Reset
    static constexpr BitField SpiThreeWireOff = Bit(4);       // Reset
    static constexpr BitField ChipEnableBit = Bit(0);         // ChipEnable
    static constexpr BitField DeviceClockDivider{0, 5};       // PairDivider; code 0 divides by 32
    static constexpr BitField DeviceClockMux{0, 2};           // PairAnalogDelay
    static constexpr std::uint32_t DeviceClockBypass = 2;     // the mux passes the clock undivided
    static constexpr BitField SysrefOutputMux = Bit(5);       // PairSysrefControl: odd output
    static constexpr BitField SysrefOutputPowerDown = Bit(0); // PairPowerDown
    static constexpr BitField PairPowerDownBit = Bit(3);      // PairPowerDown
    static constexpr BitField EvenFormat{0, 3};               // PairFormat; 0: off
    static constexpr BitField OddFormat{4, 3};
    static constexpr BitField VcoMuxSelect{5, 2}; // VcoMux: the distribution's source
    static constexpr std::uint32_t VcoMuxVco0 = 0;
    static constexpr std::uint32_t VcoMuxVco1 = 1;
    static constexpr std::uint32_t VcoMuxClkin1 = 2;
    static constexpr BitField SysrefMux{0, 2}; // SysrefSource
    static constexpr std::uint32_t SysrefMuxPulser = 2;
    static constexpr BitField Pll1NclkMux = Bit(3); // FeedbackControl: N from the feedback mux
    static constexpr BitField FeedbackMux{1, 2};    // FeedbackControl
    static constexpr std::uint32_t FeedbackOutput6 = 0;
    static constexpr std::uint32_t FeedbackOutput8 = 1;
    static constexpr std::uint32_t FeedbackSysref = 2;
    static constexpr BitField Pll1PowerDown = Bit(7); // PowerDown
    static constexpr BitField VcoLdoPowerDown = Bit(6);
    static constexpr BitField VcoPowerDown = Bit(5);
    static constexpr BitField SyncPolarity = Bit(5); // SyncControl
    static constexpr BitField SyncEnable = Bit(4);
    static constexpr BitField ClkinSelect{4, 3};       // ClockInputSelect
    static constexpr BitField Pll2Doubler = Bit(0);    // Pll2Control
    static constexpr BitField Pll2PrescalerCode{5, 3}; // Pll2Control
    static constexpr BitField Vco1DividerCode{0, 5};   // Vco1Divider
    // Fields only the driver sets.
    static constexpr BitField OutputDriveLevel = Bit(5); // PairDivider
    static constexpr BitField InputDriveLevel = Bit(6);
    static constexpr BitField DigitalDelayHigh{4, 4}; // PairDigitalDelay
    static constexpr BitField DigitalDelayLow{0, 4};
    static constexpr BitField AnalogDelayMux = Bit(2); // PairAnalogDelay
    static constexpr BitField AnalogDelay{3, 5};
    static constexpr BitField SysrefDigitalDelay{1, 4}; // PairSysrefControl
    static constexpr BitField EvenHalfStep = Bit(6);
    static constexpr BitField OddHalfStep = Bit(0);
    static constexpr BitField SysrefAnalogDelayEnable = Bit(4); // PairSysrefAnalogDelay
    static constexpr BitField SysrefAnalogDelay{0, 4};
    static constexpr BitField DigitalDelayPowerDown = Bit(7); // PairPowerDown
    static constexpr BitField HalfStepPowerDown = Bit(6);
    static constexpr BitField AnalogDelayGlitchlessPowerDown = Bit(5);
    static constexpr BitField AnalogDelayPowerDown = Bit(4);
    static constexpr BitField SysrefDisableMode{1, 2};
    static constexpr BitField EvenPolarity = Bit(3); // PairFormat
    static constexpr BitField OddPolarity = Bit(7);
    static constexpr BitField OscoutMux = Bit(4); // VcoMux
    static constexpr BitField OscoutFormat{0, 4};
    static constexpr BitField SysrefClkin0Mux = Bit(2); // SysrefSource
    static constexpr BitField SysrefPulses{0, 2};       // SysrefPulseCount
    static constexpr BitField Pll2NclkMux = Bit(4);     // FeedbackControl
    static constexpr BitField FeedbackMuxEnable = Bit(0);
    static constexpr BitField OscinPowerDown = Bit(4); // PowerDown
    static constexpr BitField SysrefGlobalPowerDown = Bit(3);
    static constexpr BitField SysrefPowerDown = Bit(2);
    static constexpr BitField SysrefDelayPowerDown = Bit(1);
    static constexpr BitField SysrefPulserPowerDown = Bit(0);
    static constexpr BitField SysrefClear = Bit(7); // SyncControl
    static constexpr BitField SyncOneShot = Bit(6);
    static constexpr BitField SyncPll2Dld = Bit(3);
    static constexpr BitField SyncPll1Dld = Bit(2);
    static constexpr BitField SyncMode{0, 2};
    static constexpr BitField SyncDisableSysref = Bit(7); // SyncDisable
    // ClockInputs: type and enable bits of CLKin0, CLKin1 and CLKin2.
    static constexpr BitField ClkinType(unsigned input) { return Bit(static_cast<int>(input)); }
    static constexpr BitField ClkinEnable(unsigned input)
    {
        return Bit(static_cast<int>(3 + input));
    }
    static constexpr BitField ClkinSelectPolarity = Bit(7); // ClockInputSelect
    static constexpr BitField Clkin0OutMux{0, 2};
    static constexpr BitField Clkin1OutMux{2, 2};
    static constexpr BitField HoldoverEnable = Bit(0); // Holdover
    static constexpr BitField HoldoverHitlessSwitch = Bit(1);
    static constexpr BitField Pll2CrystalEnable = Bit(1); // Pll2Control
    static constexpr BitField OscinFrequencyRange{2, 3};
    static constexpr BitField Pll1ChargePump{0, 4}; // Pll1Window
    static constexpr BitField Pll1WindowSize{6, 2};
    static constexpr BitField Pll1DldHighBits{0, 6}; // Pll1DldHigh
    static constexpr BitField Pll2WindowSize{5, 2};  // Pll2Window
    static constexpr BitField LockDetectMux{3, 5};   // Pll1LockDetect and Pll2LockDetect
    static constexpr BitField LockDetectType{0, 3};
    static constexpr BitField DynamicDelayEnables{0, 4}; // DynamicDelay

    // A counter split over two or three registers from `top`, whose top register holds only
    // `topWidth` bits.
    struct SplitCounter
    {
        std::uint32_t top;
        int topWidth;
        int words;

        constexpr int Width() const { return topWidth + 8 * (words - 1); }
        constexpr std::uint32_t Low() const { return top + static_cast<std::uint32_t>(words) - 1; }
    };
    static constexpr SplitCounter Pll1N{Pll1NHigh, 6, 2};
    static constexpr SplitCounter Pll2R{Pll2RHigh, 4, 2};
    static constexpr SplitCounter Pll2N{Pll2NTop, 2, 3};
    static constexpr SplitCounter Pll2NCal{Pll2NCalTop, 2, 3};
    static constexpr SplitCounter SysrefDivider{SysrefDividerHigh, 5, 2};
    static constexpr SplitCounter SysrefDelay{SysrefDelayHigh, 5, 2};
    static constexpr unsigned ClkinCount = 3;
    static constexpr SplitCounter ClkinR(unsigned input)
    {
        return {input == 0 ? Clkin0RHigh : input == 1 ? Clkin1RHigh : Clkin2RHigh, 6, 2};
    }

    // PLL2 prescaler codes: 0 is 8, 1 is 2, the others their own value.
    static constexpr std::uint32_t Pll2PrescalerOfCode(std::uint32_t code)
    {
        return code == 0 ? 8 : code == 1 ? 2 : code;
    }
    // Device clock divider codes: 0 is 32, the others their own value.
    static constexpr std::uint32_t DeviceClockDividerOfCode(std::uint32_t code)
    {
        return code == 0 ? 32 : code;
    }
    // What FixedA and FixedB hold: the chip's reset value, which programming keeps.
    static constexpr std::uint8_t FixedAValue = 0xAA;
    static constexpr std::uint8_t FixedBValue = 0x02;
    // VCO1 divider codes of the LMK04821, for dividers 2 to 8.
    static constexpr std::uint32_t Vco1DividerCodes[] = {0, 5, 20, 23, 30, 27, 10};
    static constexpr std::uint32_t MinVco1Divider = 2;

    // Mask revisions read from MaskRevision.
    static constexpr std::uint32_t Lmk04820Revision = 32;
    static constexpr std::uint32_t Lmk04821Revision = 36;

    // The VCO0 and VCO1 bands of each variant.
    struct VcoBands
    {
        double vco0Low, vco0High, vco1Low, vco1High;
    };
    static constexpr VcoBands Lmk04820Bands{2370e6, 2630e6, 2920e6, 3080e6};
    static constexpr VcoBands Lmk04821Bands{1930e6, 2075e6, 2920e6, 3080e6};
    static constexpr VcoBands OtherBands{1840e6, 1970e6, 2440e6, 2505e6};
    static constexpr VcoBands BandsOfRevision(std::uint32_t revision)
    {
        return revision == Lmk04820Revision   ? Lmk04820Bands
               : revision == Lmk04821Revision ? Lmk04821Bands
                                              : OtherBands;
    }

    // The SPI engine in front of the chip.
    static constexpr SerialEngineLayout Engine{.commandWord = SpiWord,
                                               .statusWord = PllWord,
                                               .readDataWord = SpiWord,
                                               .data = SpiWriteData,
                                               .address = SpiAddress,
                                               .readFlag = ReadBit,
                                               .readData = SpiReadData,
                                               .readyBit = SpiReadyBit,
                                               .validBit = ReadValidBit};
};

} // namespace Corvane
