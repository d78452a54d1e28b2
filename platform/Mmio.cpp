/*
 * Redirects 32-bit loads and stores to handlers by address. One process-wide table holds the
 * registered ranges in sorted order. An access first checks an atomic count and, when that is not
 * zero, takes the shared lock and looks up its address, falling back to plain memory when no range
 * holds it. Registering and unregistering take the same lock exclusively.
 */
#include "platform/Mmio.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace Platform::Mmio {

namespace {

struct Region
{
    std::uintptr_t begin;
    std::uintptr_t end;
    // Not owned: nothing here deletes it, so it must outlive its registration.
    IHandler* handler;
    RegionId id;
};

struct Table
{
    std::shared_mutex lock;
    std::vector<Region> regions; // sorted by begin, never overlapping
    RegionId nextId = 1;
    // Lets accesses skip the lock entirely while no region is registered (real hardware).
    std::atomic<std::size_t> count{0};
};

Table& TheTable()
{
    static Table table;
    return table;
}

// The region holding `address`, or null; called with the lock held.
const Region* Find(const Table& t, std::uintptr_t address)
{
    // Finds the first region that starts after the address, so the one before it is the sole
    // candidate. With [0x100, 0x200) and [0x300, 0x400), address 0x250 finds the second, steps
    // back to the first and fails its end test.
    auto it = std::upper_bound(t.regions.begin(), t.regions.end(), address,
                               [](std::uintptr_t a, const Region& r) { return a < r.begin; });
    if (it == t.regions.begin())
        return nullptr;
    --it;
    return address < it->end ? &*it : nullptr;
}

} // namespace

RegionId RegisterRegion(void* base, std::size_t bytes, IHandler* handler)
{
    if (base == nullptr || bytes == 0 || handler == nullptr)
        throw std::invalid_argument("Mmio: empty region or no handler");
    auto& t = TheTable();
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const Region region{begin, begin + bytes, handler, 0};
    std::unique_lock lock(t.lock);
    // Ranges are half-open: [0x100, 0x200) and [0x200, 0x300) touch without overlapping. Checked
    // before the insert, so a refusal leaves the table as it was.
    for (const auto& r : t.regions)
        if (region.begin < r.end && r.begin < region.end)
            throw std::invalid_argument("Mmio: region overlaps a registered region");
    auto pos = std::lower_bound(t.regions.begin(), t.regions.end(), region,
                                [](const Region& a, const Region& b) { return a.begin < b.begin; });
    auto inserted = t.regions.insert(pos, region);
    // Ids count up from 1; the placeholder 0 is replaced before the lock is let go.
    inserted->id = t.nextId++;
    t.count.store(t.regions.size(), std::memory_order_release);
    return inserted->id;
}

void UnregisterRegion(RegionId id)
{
    auto& t = TheTable();
    std::unique_lock lock(t.lock);
    std::erase_if(t.regions, [id](const Region& r) { return r.id == id; });
    t.count.store(t.regions.size(), std::memory_order_release);
}

std::uint32_t Read32(const volatile std::uint32_t* address)
{
    auto& t = TheTable();
    if (t.count.load(std::memory_order_acquire) != 0) {
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        std::shared_lock lock(t.lock);
        if (const Region* r = Find(t, a))
            return r->handler->Read32(a - r->begin);
    }
    return *address;
}

void Write32(volatile std::uint32_t* address, std::uint32_t value)
{
    auto& t = TheTable();
    if (t.count.load(std::memory_order_acquire) != 0) {
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        std::shared_lock lock(t.lock);
        if (const Region* r = Find(t, a)) {
            r->handler->Write32(a - r->begin, value);
            return;
        }
    }
    *address = value;
}

} // namespace Platform::Mmio
