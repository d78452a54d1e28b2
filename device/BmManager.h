#pragma once

#include "device/AddressingSpace.h"
#include "device/BusMasterLayout.h"
#include "device/MemoryRegion.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace CorvaneKernel {

namespace Osal {
class OsDevice;
}

// What a bus-master manager needs of its driver: the primary region's address, or null while
// it is not mapped.
class IPmRequires_PortBaseAddr
{
public:
    virtual ~IPmRequires_PortBaseAddr() = default;
    virtual std::uint32_t* PortBaseAddr() = 0;
};

// The manager's information view: the packet interrupt scheme finds its rings through it.
class IDeviceDriverBmManagerUI
{
public:
    virtual void* IncomingAddress() = 0;
    virtual void* OutgoingAddress() = 0;
    virtual std::uint64_t IncomingBusAddress() = 0;
    virtual std::uint64_t OutgoingBusAddress() = 0;
    // Where a bus address reported by the board lies in the region.
    virtual std::int64_t IncomingOffset(std::uint64_t busAddress) = 0;
    virtual std::int64_t OutgoingOffset(std::uint64_t busAddress) = 0;
    virtual void WriteRegisters() = 0;
    virtual void EndOfPass() {}
    virtual ~IDeviceDriverBmManagerUI() = default;
};

// Owns the DMA memory of a packet driver and tells the board where it lies. Region 1 is the
// outgoing (host to board) region, any other number the incoming one.
class IDeviceDriverBmManager
{
public:
    virtual IDeviceDriverBmManagerUI& UI() = 0;
    virtual void AllocateRegion(int region, std::int32_t words) = 0;
    virtual void FreeRegion(int region) = 0;
    // Gives the manager's register space the owner's port base (null when not mapped).
    virtual void AttachSpace() = 0;
    virtual void WriteRegisters() = 0;
    virtual ~IDeviceDriverBmManager() = default;
};

// Two contiguous DMA regions; the board gets their bus addresses and sizes in words.
class StandardPacketBmManager : public IDeviceDriverBmManager
{
public:
    using RegisterTable = std::array<std::uint32_t, 6>;
    // Outgoing and incoming bus address bits 0-31, then bits 32-63, then the two sizes.
    static constexpr RegisterTable StandardTable{
        BusMasterLayout::OutgoingBusLow,  BusMasterLayout::IncomingBusLow,
        BusMasterLayout::OutgoingBusHigh, BusMasterLayout::IncomingBusHigh,
        BusMasterLayout::OutgoingWords,   BusMasterLayout::IncomingWords};

    StandardPacketBmManager(IPmRequires_PortBaseAddr& owner, Osal::OsDevice& device,
                            const RegisterTable& table);
    ~StandardPacketBmManager() override;

    IDeviceDriverBmManagerUI& UI() override { return m_ui; }
    void AllocateRegion(int region, std::int32_t words) override;
    void FreeRegion(int region) override;
    void AttachSpace() override;
    void WriteRegisters() override;

    Osal::MemoryRegion& Region(int region) { return region == 1 ? m_outgoing : m_incoming; }
    std::int64_t IncomingOffset(std::uint64_t busAddress) const;
    std::int64_t OutgoingOffset(std::uint64_t busAddress) const;
    // Signed word offset of a bus address, given by its bits 0-31, in a region at `regionBus`.
    static std::int64_t WordOffset(std::uint64_t regionBus, std::uint32_t low);

    class ChannelSizeRegister : public Corvane::ShadowRegister
    {
    public:
        ChannelSizeRegister(Corvane::IAddressingSpace& space, std::uint32_t index);
        Corvane::RegisterBitGroup size;
    };

private:
    class StandardPMUI : public IDeviceDriverBmManagerUI
    {
    public:
        explicit StandardPMUI(StandardPacketBmManager& manager) : m_manager(manager) {}
        void* IncomingAddress() override { return m_manager.m_incoming.address; }
        void* OutgoingAddress() override { return m_manager.m_outgoing.address; }
        std::uint64_t IncomingBusAddress() override { return m_manager.m_incoming.busAddress; }
        std::uint64_t OutgoingBusAddress() override { return m_manager.m_outgoing.busAddress; }
        std::int64_t IncomingOffset(std::uint64_t bus) override
        {
            return m_manager.IncomingOffset(bus);
        }
        std::int64_t OutgoingOffset(std::uint64_t bus) override
        {
            return m_manager.OutgoingOffset(bus);
        }
        void WriteRegisters() override { m_manager.WriteRegisters(); }

    private:
        StandardPacketBmManager& m_manager;
    };

    IPmRequires_PortBaseAddr* m_owner;
    Osal::OsDevice* m_device;
    StandardPMUI m_ui;
    Osal::MemoryRegion m_incoming;
    Osal::MemoryRegion m_outgoing;
    Corvane::AddressingSpace m_space;
    Corvane::ShadowRegister m_outgoingLow;
    Corvane::ShadowRegister m_incomingLow;
    Corvane::ShadowRegister m_outgoingHigh;
    Corvane::ShadowRegister m_incomingHigh;
    ChannelSizeRegister m_outgoingSize;
    ChannelSizeRegister m_incomingSize;
};

// Memory aligned to a power-of-two boundary inside a larger raw block.
class AlignedBlock
{
public:
    explicit AlignedBlock(std::uint64_t alignment = 4096) : m_alignment(alignment) {}
    ~AlignedBlock() { Release(); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;

    // Takes bytes + alignment bytes; the aligned pointer always lies above the raw one.
    void* Allocate(std::uint64_t bytes);
    // Uses memory given from outside; nothing is allocated or freed.
    void* Attach(void* memory);
    void Release();
    bool IsEmpty() const { return m_aligned == nullptr; }
    void SetAlignment(std::uint64_t alignment) { m_alignment = alignment; }
    std::uint64_t Alignment() const { return m_alignment; }
    void* Aligned() const { return m_aligned; }
    // x + alignment - x mod alignment.
    std::uint64_t RoundUp(std::uint64_t x) const { return x + m_alignment - x % m_alignment; }

private:
    // Keeps `raw` and returns the aligned pointer above it.
    void* Hold(char* raw, bool owned);

    char* m_raw = nullptr;
    bool m_owned = false;
    void* m_aligned = nullptr;
    std::uint64_t m_alignment;
};

// Regions made of pages: the board gets a page table per direction (one 64-bit bus address
// per page) in DMA memory, with the page size and count. The owner gives the pages and the
// page size; allocating without a page size is refused.
class ScatterGatherPacketBmManager : public IDeviceDriverBmManager
{
public:
    using RegisterTable = std::array<std::uint32_t, 8>;
    static constexpr RegisterTable StandardTable{
        ScatterGatherLayout::IncomingPageWords, ScatterGatherLayout::OutgoingPageWords,
        ScatterGatherLayout::IncomingTableLow,  ScatterGatherLayout::OutgoingTableLow,
        ScatterGatherLayout::IncomingTableHigh, ScatterGatherLayout::OutgoingTableHigh,
        ScatterGatherLayout::IncomingPages,     ScatterGatherLayout::OutgoingPages};

    ScatterGatherPacketBmManager(IPmRequires_PortBaseAddr& owner, Osal::OsDevice& device,
                                 const RegisterTable& table);
    ~ScatterGatherPacketBmManager() override;

    IDeviceDriverBmManagerUI& UI() override { return m_ui; }
    // Throws Corvane::OstrelException while the region's page size is below one word.
    void AllocateRegion(int region, std::int32_t words) override;
    void FreeRegion(int region) override;
    void AttachSpace() override;
    void WriteRegisters() override;

    struct PageTable
    {
        AlignedBlock block{4096};
        std::vector<std::uint64_t> pages; // bus address of each page, in order
        std::uint32_t pageBytes = 0;
        std::size_t next = 0;
    };

    PageTable& Pages(int region) { return region == 1 ? m_outgoingPages : m_incomingPages; }
    void SetPages(int region, std::uint32_t pageBytes, std::vector<std::uint64_t> pages);
    Osal::MemoryRegion& TableRegion(int region)
    {
        return region == 1 ? m_outgoingTable : m_incomingTable;
    }
    // Byte offset in the region of a bus address, or 0 when no page holds it.
    static std::int64_t PageOffset(const PageTable& table, std::uint64_t busAddress);

private:
    class ScatterGatherPMUI : public IDeviceDriverBmManagerUI
    {
    public:
        explicit ScatterGatherPMUI(ScatterGatherPacketBmManager& manager) : m_manager(manager) {}
        void* IncomingAddress() override { return m_manager.m_incomingPages.block.Aligned(); }
        void* OutgoingAddress() override { return m_manager.m_outgoingPages.block.Aligned(); }
        std::uint64_t IncomingBusAddress() override { return 0; }
        std::uint64_t OutgoingBusAddress() override { return 0; }
        std::int64_t IncomingOffset(std::uint64_t bus) override
        {
            return PageOffset(m_manager.m_incomingPages, bus);
        }
        std::int64_t OutgoingOffset(std::uint64_t bus) override
        {
            return PageOffset(m_manager.m_outgoingPages, bus);
        }
        void WriteRegisters() override { m_manager.WriteRegisters(); }

    private:
        ScatterGatherPacketBmManager& m_manager;
    };

    IPmRequires_PortBaseAddr* m_owner;
    Osal::OsDevice* m_device;
    ScatterGatherPMUI m_ui;
    PageTable m_incomingPages;
    PageTable m_outgoingPages;
    Osal::MemoryRegion m_incomingTable;
    Osal::MemoryRegion m_outgoingTable;
    Corvane::AddressingSpace m_space;
    std::array<std::unique_ptr<Corvane::Register>, 8> m_registers;
};

} // namespace CorvaneKernel
