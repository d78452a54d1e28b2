/*
 * Serves DMA allocate and free requests with anonymous host mappings and translates between the
 * buffers' bus and host addresses. One State, shared by DmaMemory, the registered node and its
 * connections, holds the buffers keyed by host address. A request enters through Control, which
 * calls Allocate or Free; Close releases what that connection still owns. Unmapping takes
 * `mappings` exclusively and then `lock`, while allocation and lookups take `lock` alone and so go
 * on while a writer holds the mappings.
 */
#include "sim/DmaMemory.h"

#include "device/DriverRecords.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

namespace Sim {

namespace {

constexpr std::uint64_t PageBytes = 4096;
constexpr std::uint64_t FourGiB = 1ULL << 32;

// Rounds up to a multiple of `unit`, which must not be 0: 4097 with unit 4096 gives 8192 / 4096 *
// 4096 = 8192, and 4096 stays 4096. The sum must fit in 64 bits.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

} // namespace

struct DmaMemory::State
{
    struct Allocation
    {
        Buffer buffer;
        // The page-rounded length munmap needs; buffer.bytes keeps the requested size, which
        // bounds the address lookups.
        std::uint64_t mappedBytes;
        std::uint64_t owner; // connection that allocated it
    };

    // Held shared by writers of host memory, unique by every unmap; taken before `lock`.
    mutable std::shared_mutex mappings;
    // Atomic because Unmaps() reads it without `lock`.
    std::atomic<std::uint64_t> unmaps{0};
    mutable std::mutex lock;
    // Ordered by host address so that BusAddress can search it; lookups by bus address have to
    // scan.
    std::map<std::uintptr_t, Allocation> byHost;
    std::uint64_t nextBus;
    bool failAllocations = false;
    // All ones means no limit and is not counted down; another value drops by one per success
    // until 0 refuses.
    std::uint64_t allowedAllocations = ~0ULL;
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::atomic<std::uint64_t> nextConnection{1};

    // Runs when the last shared owner lets go, so no lock is needed.
    ~State()
    {
        for (auto& [host, a] : byHost)
            ::munmap(a.buffer.host, a.mappedBytes);
    }

    bool Allocate(std::uint64_t bytes, std::uint64_t owner, Buffer& out)
    {
        std::lock_guard hold(lock);
        // The 1 TiB ceiling also keeps the page rounding below from overflowing.
        if (failAllocations || allowedAllocations == 0 || bytes == 0 || bytes > (1ULL << 40))
            return false;
        const std::uint64_t mappedBytes = RoundUp(bytes, PageBytes);
        // Resident from the start, as a driver's DMA memory is: the board's first pass through
        // a ring costs no page faults.
        void* host = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (host == MAP_FAILED)
            return false;
        std::uint64_t bus = nextBus;
        // Moves a mapping that would cross a 4 GiB line up to that line: with the cursor at
        // 0xFFFFF000 and 0x2000 bytes, the last byte would be 0x100000FFF, so the buffer starts at
        // 0x100000000. A mapping larger than 4 GiB has to cross one anyway and stays at the
        // cursor.
        if (mappedBytes <= FourGiB && bus / FourGiB != (bus + mappedBytes - 1) / FourGiB)
            bus = RoundUp(bus, FourGiB);
        nextBus = bus + mappedBytes;
        out = Buffer{host, bus, bytes};
        byHost.emplace(reinterpret_cast<std::uintptr_t>(host), Allocation{out, mappedBytes, owner});
        ++allocations;
        // Counted only here, after success, so a failed mmap uses up none of the allowance.
        if (allowedAllocations != ~0ULL)
            --allowedAllocations;
        return true;
    }

    // Matches only the exact start of a buffer; an address inside one, or one already freed, gives
    // false. Waits for every MappingHold to end, so a thread must not call it while holding one
    // itself.
    bool Free(std::uintptr_t host)
    {
        std::unique_lock unmapping(mappings);
        std::lock_guard hold(lock);
        auto it = byHost.find(host);
        if (it == byHost.end())
            return false;
        Release(it);
        return true;
    }

    void FreeOwnedBy(std::uint64_t owner)
    {
        std::unique_lock unmapping(mappings);
        std::lock_guard hold(lock);
        // Release returns the position after the erased entry, which keeps the loop valid while it
        // removes entries.
        for (auto it = byHost.begin(); it != byHost.end();)
            it = it->second.owner == owner ? Release(it) : std::next(it);
    }

    // Unmaps one allocation under both locks; the position after it.
    std::map<std::uintptr_t, Allocation>::iterator
    Release(std::map<std::uintptr_t, Allocation>::iterator it)
    {
        ::munmap(it->second.buffer.host, it->second.mappedBytes);
        ++frees;
        ++unmaps;
        return byHost.erase(it);
    }
};

namespace {

using namespace CorvaneKernel::Osal;
using Platform::ControlResult;
namespace DeviceError = Platform::DeviceError;

class DmaConnection : public Platform::IDeviceConnection
{
public:
    explicit DmaConnection(std::shared_ptr<DmaMemory::State> state)
        : m_state(std::move(state)), m_id(m_state->nextConnection++)
    {
    }

    ControlResult Control(std::uint32_t code, const void* in, std::uint32_t inBytes, void* out,
                          std::uint32_t outBytes) override
    {
        if (code == IoctlDmaAllocate) {
            if (in == nullptr || inBytes < sizeof(DmaAllocateRequest))
                return {false, 0, DeviceError::InvalidParameter};
            // Checked before allocating; otherwise a short reply buffer would leave an allocation
            // whose address the caller never learns.
            if (out == nullptr || outBytes < sizeof(DmaReply))
                return {false, 0, DeviceError::InsufficientBuffer};
            DmaAllocateRequest request;
            std::memcpy(&request, in, sizeof request);
            DmaMemory::Buffer buffer{};
            if (!m_state->Allocate(request.size, m_id, buffer))
                return {false, 0, DeviceError::NotEnoughMemory};
            DmaReply reply{};
            reply.address = reinterpret_cast<std::uintptr_t>(buffer.host);
            reply.secondAddress = 0;
            reply.busAddress = buffer.bus;
            std::memcpy(out, &reply, sizeof reply);
            return {true, sizeof reply, DeviceError::Success};
        }
        if (code == IoctlDmaFree) {
            if (in == nullptr || inBytes < sizeof(DmaFreeRequest))
                return {false, 0, DeviceError::InvalidParameter};
            DmaFreeRequest request;
            std::memcpy(&request, in, sizeof request);
            if (!m_state->Free(static_cast<std::uintptr_t>(request.address)))
                return {false, 0, DeviceError::InvalidParameter};
            return {true, 0, DeviceError::Success};
        }
        return {false, 0, DeviceError::InvalidFunction};
    }

    // Frees by connection id, so buffers of other connections stay mapped; with none left it does
    // nothing.
    void Close() override { m_state->FreeOwnedBy(m_id); }

private:
    std::shared_ptr<DmaMemory::State> m_state;
    std::uint64_t m_id;
};

class DmaNode : public Platform::IDeviceNode
{
public:
    explicit DmaNode(std::shared_ptr<DmaMemory::State> state) : m_state(std::move(state)) {}

    // Each open gets a connection with its own id, which is what ties buffers to the handle that
    // closes.
    std::shared_ptr<Platform::IDeviceConnection> Open(std::uint32_t&) override
    {
        return std::make_shared<DmaConnection>(m_state);
    }

private:
    std::shared_ptr<DmaMemory::State> m_state;
};

} // namespace

DmaMemory::DmaMemory(std::uint64_t firstBusAddress) : m_state(std::make_shared<State>())
{
    // The cursor must be set before registration, which makes the node available to open.
    m_state->nextBus = RoundUp(firstBusAddress, PageBytes);
    Platform::DeviceNodeInfo info;
    info.path = DmaMemoryDevicePath;
    info.description = "Simulated DMA memory";
    m_registration = Platform::RegisterDevice(info, std::make_shared<DmaNode>(m_state));
}

DmaMemory::~DmaMemory()
{
    // Connections still open keep the State, and with it their buffers, alive through their own
    // shared pointers.
    Platform::UnregisterDevice(m_registration);
}

void DmaMemory::SetNextBusAddress(std::uint64_t bus)
{
    std::lock_guard hold(m_state->lock);
    // Existing buffers are not consulted, so the caller must choose a range clear of them.
    m_state->nextBus = RoundUp(bus, PageBytes);
}

void DmaMemory::FailAllocations(bool fail)
{
    std::lock_guard hold(m_state->lock);
    m_state->failAllocations = fail;
}

void DmaMemory::FailAfter(std::uint64_t successes)
{
    std::lock_guard hold(m_state->lock);
    m_state->allowedAllocations = successes;
}

std::vector<DmaMemory::Buffer> DmaMemory::Buffers() const
{
    std::lock_guard hold(m_state->lock);
    std::vector<Buffer> buffers;
    for (const auto& [host, a] : m_state->byHost)
        buffers.push_back(a.buffer);
    // The map is in host order, so bus order needs a sort.
    std::sort(buffers.begin(), buffers.end(),
              [](const Buffer& a, const Buffer& b) { return a.bus < b.bus; });
    return buffers;
}

void* DmaMemory::HostAddress(std::uint64_t bus) const
{
    std::lock_guard hold(m_state->lock);
    // The first test keeps the subtraction from wrapping. The padding up to the page end does not
    // count as part of the buffer.
    for (const auto& [host, a] : m_state->byHost)
        if (bus >= a.buffer.bus && bus - a.buffer.bus < a.buffer.bytes)
            return static_cast<char*>(a.buffer.host) + (bus - a.buffer.bus);
    return nullptr;
}

void* DmaMemory::HostRange(std::uint64_t bus, std::uint64_t bytes) const
{
    std::lock_guard hold(m_state->lock);
    // Compares with what is left after the offset instead of adding `bytes` to `bus`, which could
    // overflow. In a 0x1000-byte buffer, offset 0xF00 leaves 0x100 bytes, so a request for 0x101
    // gives null.
    for (const auto& [host, a] : m_state->byHost)
        if (bus >= a.buffer.bus && bus - a.buffer.bus < a.buffer.bytes &&
            bytes <= a.buffer.bytes - (bus - a.buffer.bus))
            return static_cast<char*>(a.buffer.host) + (bus - a.buffer.bus);
    return nullptr;
}

DmaMemory::MappingHold DmaMemory::HoldMappings() const
{
    // Take this before looking up a host address and keep it until the last write through the
    // pointer; a lookup alone does not keep the buffer mapped.
    return MappingHold(m_state->mappings);
}

std::uint64_t DmaMemory::Unmaps() const
{
    return m_state->unmaps.load();
}

std::uint64_t DmaMemory::BusAddress(const void* host) const
{
    const auto h = reinterpret_cast<std::uintptr_t>(host);
    std::lock_guard hold(m_state->lock);
    // Finds the first buffer starting above the address, so the one before it is the only one that
    // can contain it. At begin() no buffer starts at or below the address, or there are none.
    auto it = m_state->byHost.upper_bound(h);
    if (it == m_state->byHost.begin())
        return 0;
    --it;
    const auto& b = it->second.buffer;
    return h - it->first < b.bytes ? b.bus + (h - it->first) : 0;
}

std::uint64_t DmaMemory::Allocations() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->allocations;
}

std::uint64_t DmaMemory::Frees() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->frees;
}

} // namespace Sim
