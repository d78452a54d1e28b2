#pragma once

#include <cstddef>
#include <cstdint>

// Every load and store of board memory goes through Read32 and Write32. An address inside a
// region registered with a handler is handed to that handler, in program order; any other
// address is one volatile 32-bit access.
namespace Platform::Mmio {

class IHandler
{
public:
    virtual ~IHandler() = default;
    // `offset` is the byte offset of the word from the start of the registered region.
    virtual std::uint32_t Read32(std::size_t offset) = 0;
    virtual void Write32(std::size_t offset, std::uint32_t value) = 0;
};

using RegionId = std::uint64_t;

// Routes accesses to [base, base + bytes) to `handler` until the region is unregistered.
// Throws std::invalid_argument for an empty region or one that overlaps a registered one.
// Handlers run under a shared lock: they must not register or unregister regions.
RegionId RegisterRegion(void* base, std::size_t bytes, IHandler* handler);

// Removes a region; returns after any handler call in progress for it has ended.
void UnregisterRegion(RegionId id);

std::uint32_t Read32(const volatile std::uint32_t* address);
void Write32(volatile std::uint32_t* address, std::uint32_t value);

} // namespace Platform::Mmio
