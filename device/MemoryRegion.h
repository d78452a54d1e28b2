#pragma once

#include <cstdint>

namespace CorvaneKernel::Osal {

// One mapped board region (kind 0 first region, 2 second region) or one DMA buffer (kind -1).
struct MemoryRegion
{
    void* address = nullptr;         // where the region or buffer is mapped in this process
    std::uint64_t secondAddress = 0; // passed through from the driver's answer
    std::uint64_t busAddress = 0;    // physical (bus) address
    std::uint32_t size = 0;          // bytes
    std::uint64_t start = 0;         // the bus address again
    std::int32_t kind = 0;
    std::int32_t reserved = 0;
    bool mapped = false;
};

} // namespace CorvaneKernel::Osal
