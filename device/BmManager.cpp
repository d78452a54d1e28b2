/*
 * Manages the DMA memory of a packet driver and writes its location to the board. One manager uses
 * a contiguous region per direction, the other a table of page addresses per direction. In both,
 * the regions must be allocated and AttachSpace called on a mapped port before WriteRegisters,
 * which sends the addresses held at that moment. The offset methods go the other way, turning a
 * bus address into a position in the region: in words for the contiguous manager, in bytes for the
 * paged one.
 */
#include "device/BmManager.h"

#include "device/OsDevice.h"
#include "support/OstrelException.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace CorvaneKernel {

namespace {

constexpr std::uint64_t FourGiB = 1ULL << 32;

std::uint32_t Low(std::uint64_t v)
{
    return static_cast<std::uint32_t>(v);
}
std::uint32_t High(std::uint64_t v)
{
    return static_cast<std::uint32_t>(v >> 32);
}

} // namespace

StandardPacketBmManager::ChannelSizeRegister::ChannelSizeRegister(Corvane::IAddressingSpace& space,
                                                                  std::uint32_t index)
    : ShadowRegister(space, index, 0), size(*this, BusMasterLayout::RingWords)
{
}

StandardPacketBmManager::StandardPacketBmManager(IPmRequires_PortBaseAddr& owner,
                                                 Osal::OsDevice& device, const RegisterTable& table)
    : m_owner(&owner), m_device(&device), m_ui(*this), m_outgoingLow(m_space, table[0], 0),
      m_incomingLow(m_space, table[1], 0), m_outgoingHigh(m_space, table[2], 0),
      m_incomingHigh(m_space, table[3], 0), m_outgoingSize(m_space, table[4]),
      m_incomingSize(m_space, table[5])
{
}

StandardPacketBmManager::~StandardPacketBmManager() = default;

void StandardPacketBmManager::AllocateRegion(int region, std::int32_t words)
{
    m_device->AllocateDmaRegion(Region(region), static_cast<std::uint32_t>(words) * 4u, false);
}

void StandardPacketBmManager::FreeRegion(int region)
{
    m_device->FreeDmaRegion(Region(region), false);
}

void StandardPacketBmManager::AttachSpace()
{
    // Copies the port base as it is now, so this must be called again after the port is mapped
    // anew or unmapped.
    m_space.SetBase(m_owner->PortBaseAddr());
}

void StandardPacketBmManager::WriteRegisters()
{
    m_outgoingHigh.Write(High(m_outgoing.busAddress));
    m_outgoingLow.Write(Low(m_outgoing.busAddress));
    m_incomingHigh.Write(High(m_incoming.busAddress));
    m_incomingLow.Write(Low(m_incoming.busAddress));
    // Region sizes are in bytes and the registers take words: 0x1000000 bytes are written as
    // 0x400000.
    m_outgoingSize.Write(m_outgoing.size / 4);
    m_incomingSize.Write(m_incoming.size / 4);
}

// For a region at 0x1FFFFF000 and a low word of 0x1000, the high part becomes 2, the full address
// 0x200001000, and the result 0x2000 / 4 = 0x800 words.
std::int64_t StandardPacketBmManager::WordOffset(std::uint64_t regionBus, std::uint32_t low)
{
    std::uint64_t full = low;
    if (regionBus >= FourGiB) {
        // Bits 32-63 come from the region; the low word wrapped past a 4 GiB line when it lies
        // below the region's own low word.
        std::uint64_t high = regionBus >> 32;
        if (Low(regionBus) > low)
            ++high;
        full = (high << 32) | low;
    }
    // The cast comes before the division so that an address below the region gives a negative
    // offset: region 0x10000 and low word 0xFFF0 give -4. This arises just for regions below 4
    // GiB, as above that a smaller low word counts as a wrap.
    return static_cast<std::int64_t>(full - regionBus) / 4;
}

std::int64_t StandardPacketBmManager::IncomingOffset(std::uint64_t busAddress) const
{
    return WordOffset(m_incoming.busAddress, Low(busAddress));
}

std::int64_t StandardPacketBmManager::OutgoingOffset(std::uint64_t busAddress) const
{
    return WordOffset(m_outgoing.busAddress, Low(busAddress));
}

void* AlignedBlock::Allocate(std::uint64_t bytes)
{
    Release();
    // The extra alignment bytes make room for the shift in Hold, which leaves at least the
    // requested bytes above the aligned pointer. On failure the block stays empty, as Release has
    // already run.
    char* raw = new (std::nothrow) char[bytes + m_alignment];
    return raw ? Hold(raw, true) : nullptr;
}

void* AlignedBlock::Attach(void* memory)
{
    Release();
    // Hold moves this pointer up as well, so the given memory needs the same spare alignment
    // bytes.
    return Hold(static_cast<char*>(memory), false);
}

void* AlignedBlock::Hold(char* raw, bool owned)
{
    m_raw = raw;
    m_owned = owned;
    const auto address = reinterpret_cast<std::uintptr_t>(m_raw);
    // Moves up by 1 to m_alignment bytes. With 4096, an address ending in 0x010 moves by 4080, and
    // one already aligned moves by a full 4096.
    m_aligned = m_raw + (m_alignment - address % m_alignment);
    return m_aligned;
}

void AlignedBlock::Release()
{
    if (m_owned)
        delete[] m_raw;
    m_raw = nullptr;
    m_owned = false;
    m_aligned = nullptr;
}

ScatterGatherPacketBmManager::ScatterGatherPacketBmManager(IPmRequires_PortBaseAddr& owner,
                                                           Osal::OsDevice& device,
                                                           const RegisterTable& table)
    : m_owner(&owner), m_device(&device), m_ui(*this)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        m_registers[i] = std::make_unique<Corvane::Register>(m_space, table[i]);
}

ScatterGatherPacketBmManager::~ScatterGatherPacketBmManager() = default;

void ScatterGatherPacketBmManager::SetPages(int region, std::uint32_t pageBytes,
                                            std::vector<std::uint64_t> pages)
{
    // Allocated tables are not touched here; AllocateRegion copies the pages, so they must be set
    // before it.
    PageTable& table = Pages(region);
    table.pageBytes = pageBytes;
    table.pages = std::move(pages);
    table.next = 0;
}

void ScatterGatherPacketBmManager::AllocateRegion(int region, std::int32_t words)
{
    PageTable& table = Pages(region);
    const std::uint32_t pageWords = table.pageBytes / 4;
    // Also stops a division by zero below, and throws before any memory is allocated.
    if (pageWords == 0)
        throw Corvane::OstrelException("Scatter-gather page size not set.");
    // One 8-byte entry per whole page: 4096 words in pages of 4096 bytes make 4 entries, or 32
    // bytes of table.
    const std::uint64_t entries = static_cast<std::uint32_t>(words) / pageWords;
    Osal::MemoryRegion& dma = TableRegion(region);
    m_device->AllocateDmaRegion(dma, static_cast<std::uint32_t>(entries * 8), false);

    auto* entry = static_cast<std::uint64_t*>(dma.address);
    table.next = 0;
    // Stops at the shorter of page list and table. Afterwards next is 0 if the whole list was
    // copied, otherwise the first page left out: 5 pages into 4 entries leave it at 4.
    for (std::size_t i = 0; i < table.pages.size() && i < entries; ++i) {
        entry[i] = table.pages[table.next];
        table.next = table.next + 1 == table.pages.size() ? 0 : table.next + 1;
    }
}

void ScatterGatherPacketBmManager::FreeRegion(int region)
{
    m_device->FreeDmaRegion(TableRegion(region), false);
}

void ScatterGatherPacketBmManager::AttachSpace()
{
    m_space.SetBase(m_owner->PortBaseAddr());
}

void ScatterGatherPacketBmManager::WriteRegisters()
{
    // The indices follow the order of RegisterTable, which differs from the write order here: 2
    // and 3 are the low halves, 4 and 5 the high ones.
    const auto& r = m_registers;
    r[0]->Write(m_incomingPages.pageBytes / 4);
    r[1]->Write(m_outgoingPages.pageBytes / 4);
    r[4]->Write(High(m_incomingTable.busAddress));
    r[2]->Write(Low(m_incomingTable.busAddress));
    r[5]->Write(High(m_outgoingTable.busAddress));
    r[3]->Write(Low(m_outgoingTable.busAddress));
    r[6]->Write(static_cast<std::uint32_t>(m_incomingPages.pages.size()));
    r[7]->Write(static_cast<std::uint32_t>(m_outgoingPages.pages.size()));
}

std::int64_t ScatterGatherPacketBmManager::PageOffset(const PageTable& table,
                                                      std::uint64_t busAddress)
{
    for (std::size_t i = 0; i < table.pages.size(); ++i) {
        const std::uint64_t page = table.pages[i];
        // With 0x1000-byte pages at 0x10000 and 0x50000, address 0x50020 lies in page 1 and gives
        // 0x1020. The first byte of page 0 also gives 0, the same as no match.
        if (page <= busAddress && busAddress < page + table.pageBytes)
            return static_cast<std::int64_t>(busAddress + i * table.pageBytes - page);
    }
    return 0;
}

} // namespace CorvaneKernel
