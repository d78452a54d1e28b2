#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace CorvaneKernel {

// The bus-master region registers of a packet board's PCI register space (word indexes). The
// standard manager gives the board each ring's bus address and size in words.
struct BusMasterLayout
{
    static constexpr std::uint32_t OutgoingBusLow = 0x15000; // bus address bits 0-31
    static constexpr std::uint32_t IncomingBusLow = 0x15001;
    static constexpr std::uint32_t OutgoingBusHigh = 0x15002; // bus address bits 32-63
    static constexpr std::uint32_t IncomingBusHigh = 0x15003;
    static constexpr std::uint32_t OutgoingWords = 0x15400;
    static constexpr std::uint32_t IncomingWords = 0x15401;

    static constexpr Corvane::BitField RingWords{0, 24};
};

// The same words as the scatter-gather manager uses them: a page table per direction (one 64-bit
// bus address per page) with the page size in words and the page count.
struct ScatterGatherLayout
{
    static constexpr std::uint32_t IncomingPageWords = BusMasterLayout::IncomingWords;
    static constexpr std::uint32_t OutgoingPageWords = BusMasterLayout::OutgoingWords;
    static constexpr std::uint32_t IncomingTableLow = BusMasterLayout::IncomingBusLow;
    static constexpr std::uint32_t OutgoingTableLow = BusMasterLayout::OutgoingBusLow;
    static constexpr std::uint32_t IncomingTableHigh = BusMasterLayout::IncomingBusHigh;
    static constexpr std::uint32_t OutgoingTableHigh = BusMasterLayout::OutgoingBusHigh;
    static constexpr std::uint32_t OutgoingPages = 0x15800;
    static constexpr std::uint32_t IncomingPages = 0x15801;
};

} // namespace CorvaneKernel
