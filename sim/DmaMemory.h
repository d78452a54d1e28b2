#pragma once

#include "platform/DeviceInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace Sim {

// The simulated DMA memory driver: registered at the driver's device path, it answers the
// allocate and free codes with zeroed, page-aligned host memory and bus addresses. Bus
// addresses are handed out upwards from a cursor (by default just below 4 GiB, so the first
// buffers lie below the boundary and later ones above it); no buffer straddles a 4 GiB line.
// Buffers still allocated through a connection are freed when that connection closes. A board
// model that writes host memory outside its own lock holds the mappings while it writes: a free
// then waits for it, and the model learns of the free through the unmap count.
class DmaMemory
{
public:
    static constexpr std::uint64_t DefaultFirstBusAddress = 0xFF000000ULL;

    explicit DmaMemory(std::uint64_t firstBusAddress = DefaultFirstBusAddress);
    ~DmaMemory();
    DmaMemory(const DmaMemory&) = delete;
    DmaMemory& operator=(const DmaMemory&) = delete;

    struct Buffer
    {
        void* host;
        std::uint64_t bus;
        std::uint64_t bytes;
    };

    // The bus address the next buffer gets (rounded up to a page).
    void SetNextBusAddress(std::uint64_t bus);
    // While set, every allocation request fails.
    void FailAllocations(bool fail);
    // Lets `successes` more allocations succeed, then fails every later one.
    void FailAfter(std::uint64_t successes);

    // In bus-address order, which is the order of allocation until the cursor is moved.
    std::vector<Buffer> Buffers() const;
    // The host address of a bus address inside a buffer, or null.
    void* HostAddress(std::uint64_t bus) const;
    // The host address of `bytes` from `bus` when they all lie in one buffer, or null.
    void* HostRange(std::uint64_t bus, std::uint64_t bytes) const;

    // While the returned lock is held no buffer is unmapped.
    using MappingHold = std::shared_lock<std::shared_mutex>;
    [[nodiscard]] MappingHold HoldMappings() const;
    // Buffers unmapped so far; stable while the mappings are held.
    std::uint64_t Unmaps() const;
    // The bus address of a host address inside a buffer, or 0.
    std::uint64_t BusAddress(const void* host) const;
    std::uint64_t Allocations() const;
    std::uint64_t Frees() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    Platform::RegistrationId m_registration;
};

} // namespace Sim
