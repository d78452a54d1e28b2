#pragma once

#include <cstdint>

namespace Corvane {

// The clock control word some FMC clock adapters carry beside their chip.
struct FmcClockAdaptersLayout
{
    static constexpr int ExternalClockSelectBit = 0;
    // Reference inputs of the LMK04820 as the adapters name them.
    static constexpr std::int32_t Clkin0 = 0;
    static constexpr std::int32_t Clkin1 = 1;
    static constexpr std::int32_t Clkin2 = 2;
    // LMK04820 sync modes.
    static constexpr std::int32_t SyncToLogic = 1;
    static constexpr std::int32_t LowLatencySync = 2;
    // The LMK04800's operating mode for an external clock.
    static constexpr std::int32_t Lmk04800ExternalClockMode = 16;
    // CDCE62005 reference codes.
    static constexpr int CdcePrimary = 1;
    static constexpr int CdceSecondary = 2;
    static constexpr int CdceAuxiliary = 4;
};

// Word indexes of an adapter, in the order its device map passes them: the chip's PLL control
// and SPI words, then the clock control word (unused by the adapters without one).
struct FmcClockRecord
{
    std::uint32_t pllControl;
    std::uint32_t spi;
    std::uint32_t clockControl;
    std::uint32_t reserved;
};

// Where the two boards place them in window 0 of their logic space.
struct FmcClockPlacement
{
    static constexpr FmcClockRecord Harlo{6, 7, 0, 0};
    static constexpr FmcClockRecord Quessa{6, 7, 5, 0};
};

} // namespace Corvane
