#pragma once

#include <cstdint>

namespace CorvaneKernel {

// The interrupt words of a board's PCI register space (word indexes).
struct PciInterruptLayout
{
    // Named in the driver's interrupt configuration; the host's code never touches it.
    static constexpr std::uint32_t Status = 0x19000;
    // Written with 0 after each interrupt word the driver takes, on boards that name it.
    static constexpr std::uint32_t Acknowledge = 0x18400;
};

} // namespace CorvaneKernel
