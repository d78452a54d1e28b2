#pragma once

#include <cstdint>

namespace Corvane {

// The two board-logic words an LMK0482x is reached through, and the chip registers the driver
// touches. Driver, chip model and tests all read these numbers from here.
struct Lmk04820Layout
{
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

    static constexpr std::uint32_t ImageWords = 512;
    static constexpr unsigned Outputs = 14;
    static constexpr unsigned Pairs = 7;

    // Chip registers; per-pair registers are at base + 8 × pair.
    enum Register : std::uint32_t {
        Reset = 0x000,
        ChipEnable = 0x002,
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

    static constexpr std::uint32_t PairRegister(std::uint32_t base, unsigned pair)
    {
        return base + 8 * pair;
    }

    // Mask revisions read from 0x006.
    static constexpr std::uint32_t Lmk04820Revision = 32;
    static constexpr std::uint32_t Lmk04821Revision = 36;
};

} // namespace Corvane
