#pragma once

#include "device/AddressingSpace.h"
#include "device/BmManager.h"
#include "device/MemoryRegion.h"
#include "device/OsDevice.h"
#include "device/PciDeviceId.h"
#include "support/Event.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace CorvaneKernel {

// Where a driver's debug notes go (the packet board installs one).
class IDeviceDriverDebugUI
{
public:
    virtual ~IDeviceDriverDebugUI() = default;
    virtual void NotifyDebug(int code, std::uint32_t value) = 0;
};

class DeviceDriver;

// The device debug hook every driver installs: forwards to the driver.
class StandardOsDeviceDebugUI : public Osal::IOsDeviceDebugUI
{
public:
    explicit StandardOsDeviceDebugUI(DeviceDriver* driver) : m_driver(driver) {}
    void RecordInterrupt(std::uint32_t word) override;
    void NotifyDebug(int code, std::uint32_t value) override;

private:
    DeviceDriver* m_driver;
};

// What a board's code holds to reach its board: opens the board by device index, maps its
// regions, runs the resource life cycle and hands out the mapped addresses.
//
// Spaces bound with BindSpace get the region's base while the driver is open and lose it when
// it closes, so no register access after Close touches memory that is no longer mapped.
class DeviceDriver : private Corvane::ISpaceBinder
{
public:
    // Scans for boards of the identity; throws Corvane::OstrelException when the scan fails.
    explicit DeviceDriver(const PciDeviceId& id, std::int32_t primaryRegionNumber = 0);
    virtual ~DeviceDriver();
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;

    virtual int Open();
    virtual int Close();
    virtual void InitializeResources();
    virtual void FinalizeResources();
    virtual void ReleaseResources();
    virtual void RecordInterrupt(std::uint32_t word);
    virtual void NotifyDebug(int code, std::uint32_t value);

    // Closes and reopens on the new board when open.
    int SetTarget(int index);
    int Target() const { return m_deviceIndex; }
    bool IsOpen() const { return m_open; }
    int ReinitializeResources();

    std::int64_t DeviceCount() { return m_device->DeviceCount(); }
    std::vector<std::string> DeviceDescriptions() const { return m_device->DeviceDescriptions(); }
    std::uint32_t* MappedBase() const;
    const Osal::MemoryRegion& PrimaryRegion() const { return m_primary; }
    std::int64_t PendingInterrupts() { return m_device->PendingInterrupts(); }
    std::uint32_t NextInterrupt() { return m_device->NextInterrupt(); }
    int EnableInterrupts() { return m_device->EnableInterrupts(); }
    int DisableInterrupts() { return m_device->DisableInterrupts(); }
    int ClearInterruptHandler() { return m_device->ClearInterruptHandler(); }
    std::uint32_t QueryWord() { return m_device->QueryWord(); }
    void SetAcknowledgeRegister(Corvane::IAddressingSpace& space, std::uint32_t index)
    {
        m_device->SetAcknowledgeRegister(space, index);
    }
    void ClearInterruptQueue();
    // Throws with "[vendor, device, index] " in front of the text.
    [[noreturn]] void ReportError(const std::string& text);

    Osal::OsDevice& Device() { return *m_device; }

    // Installs the driver debug hook (owned from now on).
    void SetDebugUI(IDeviceDriverDebugUI* hook);

    // Region 0 is the primary region, 1 the second region of the two-region kinds.
    void BindSpace(Corvane::AddressingSpace& space, int region = 0);
    void UnbindSpace(Corvane::AddressingSpace& space);

    // Four values kept for the board code; nothing here reads them.
    std::uint32_t UserValue(int i) const { return m_record[3 + i]; }
    void SetUserValue(int i, std::uint32_t value) { m_record[3 + i] = value; }

protected:
    // Maps the second region; kinds with one call it from InitializeResources.
    void MapSecondRegion();
    std::uint32_t* SecondBase() const;
    // Forgets every mapped address; runs when the driver closes or fails to open.
    virtual void ForgetRegions();

    std::unique_ptr<Osal::OsDevice> m_device;
    std::int32_t m_deviceIndex = 0;
    Osal::MemoryRegion m_primary;
    std::int32_t m_primaryRegionNumber;
    Osal::MemoryRegion m_second;
    std::int32_t m_secondRegionNumber = 1;

private:
    void ForgetSpace(Corvane::AddressingSpace* space) override;
    void GiveBases();
    void TakeBases();

    std::array<std::uint32_t, 7> m_record{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0};
    bool m_open = false;
    std::unique_ptr<IDeviceDriverDebugUI> m_debugUI;
    std::vector<std::pair<Corvane::AddressingSpace*, int>> m_bound;
};

// A driver whose open starts the interrupt waiter and whose close stops it. The waiter queues
// the board's interrupt words, records them in a history of the last 1000 and sets the
// interrupt event for each.
class IsrDeviceDriver : public DeviceDriver
{
public:
    static constexpr int HistorySize = 1000;

    // The interrupt configuration sent to the board is b, a, d; c is kept.
    IsrDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                    std::uint32_t d);
    ~IsrDeviceDriver() override;

    int Open() override;
    int Close() override;
    void RecordInterrupt(std::uint32_t word) override;

    void SetInterruptConfig();
    Corvane::Event& InterruptEvent() { return m_event; }

    std::int32_t HistoryNextIndex() const { return m_historyNext; }
    bool HistoryWrapped() const { return m_historyWrapped; }
    std::int32_t HistoryTotal() const { return m_historyTotal; }
    const std::array<std::uint32_t, HistorySize>& History() const { return m_history; }
    // Positions 0 up to the next write position, read while the waiter may record.
    std::vector<std::uint32_t> HistoryUpToNext() const;

private:
    std::array<std::uint32_t, 3> m_config;
    [[maybe_unused]] std::uint32_t m_kept;
    Corvane::Event m_event{false, false};
    mutable std::mutex m_historyLock; // guards the four history fields below
    std::int32_t m_historyNext = 0;
    bool m_historyWrapped = false;
    std::int32_t m_historyTotal = 0;
    std::array<std::uint32_t, HistorySize> m_history{};
};

// Two bus-master regions: incoming (board to host, region 0) and outgoing (region 1).
class BusMasterDeviceDriver : public IsrDeviceDriver
{
public:
    using IsrDeviceDriver::IsrDeviceDriver;

    virtual void AllocateRegion(int region, std::int32_t words) = 0;
    virtual void FreeRegion(int region) = 0;

    // Sizes in 32-bit words; they take effect at the next open.
    void SetBusMasterSize(std::int32_t words)
    {
        m_incomingSize = words;
        m_outgoingSize = words;
    }
    void SetIncomingSize(std::int32_t words) { m_incomingSize = words; }
    std::int32_t IncomingSize() const { return m_incomingSize; }
    void SetOutgoingSize(std::int32_t words) { m_outgoingSize = words; }
    std::int32_t OutgoingSize() const { return m_outgoingSize; }
    void SetAllocationFlag(std::uint8_t flag) { m_allocationFlag = flag; }
    std::uint8_t AllocationFlag() const { return m_allocationFlag; }

protected:
    // Allocates incoming then outgoing; frees the incoming one when the outgoing one fails.
    void AllocateBothRegions();

    std::int32_t m_incomingSize = 0x80000;
    std::int32_t m_outgoingSize = 0x80000;
    std::uint8_t m_allocationFlag = 0;
};

// A packet board: its bus-master manager owns the DMA regions and programs the board.
class PacketBusMasterDeviceDriver : public BusMasterDeviceDriver
{
public:
    enum ManagerKind { StandardManager = 0, ScatterGatherManager = 1, OtherManager = 2 };

    PacketBusMasterDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c);
    ~PacketBusMasterDeviceDriver() override;

    void InitializeResources() override;
    void FinalizeResources() override;
    void ReleaseResources() override;
    void AllocateRegion(int region, std::int32_t words) override;
    void FreeRegion(int region) override;

    void UseStandardBmManager();
    void UseScatterGatherBmManager();
    // Takes ownership; the first form marks the manager as of another kind.
    void UseBmManager(IDeviceDriverBmManager* manager);
    void UseBmManager(IDeviceDriverBmManager* manager, bool keepKind);
    IDeviceDriverBmManager& BmManager() { return *m_manager; }
    int BmManagerKind() const { return m_managerKind; }

    class Supplies_PortBaseAddr : public IPmRequires_PortBaseAddr
    {
    public:
        explicit Supplies_PortBaseAddr(PacketBusMasterDeviceDriver* driver) : m_driver(driver) {}
        std::uint32_t* PortBaseAddr() override { return m_driver->MappedBase(); }

    private:
        PacketBusMasterDeviceDriver* m_driver;
    };

protected:
    void ForgetRegions() override;

private:
    std::unique_ptr<IDeviceDriverBmManager> m_manager;
    int m_managerKind = StandardManager;
    Supplies_PortBaseAddr m_portBase{this};
};

class DualRegionDeviceDriver : public PacketBusMasterDeviceDriver
{
public:
    DualRegionDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b,
                           std::int32_t secondRegionNumber = 1);
    ~DualRegionDeviceDriver() override;

    void InitializeResources() override;
    std::uint32_t* SecondRegionBase() const { return SecondBase(); }
    const Osal::MemoryRegion& SecondRegion() const { return m_second; }
};

class DualRegionIsrDeviceDriver : public IsrDeviceDriver
{
public:
    DualRegionIsrDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b,
                              std::int32_t secondRegionNumber = 1);
    ~DualRegionIsrDeviceDriver() override;

    void InitializeResources() override;
    std::uint32_t* SecondRegionBase() const { return SecondBase(); }
    const Osal::MemoryRegion& SecondRegion() const { return m_second; }
};

// Bus-master regions held by the driver itself, allocated directly from the DMA memory driver.
class SimpleBusMasterDeviceDriver : public BusMasterDeviceDriver
{
public:
    SimpleBusMasterDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c, std::uint32_t d);
    ~SimpleBusMasterDeviceDriver() override;

    void InitializeResources() override;
    void ReleaseResources() override;
    void AllocateRegion(int region, std::int32_t words) override;
    void FreeRegion(int region) override;

    Osal::MemoryRegion& Region(int region) { return region == 1 ? m_outgoing : m_incoming; }
    void* IncomingAddress() const { return m_incoming.address; }
    void* OutgoingAddress() const { return m_outgoing.address; }
    std::uint64_t IncomingBusAddress() const { return m_incoming.busAddress; }
    std::uint64_t OutgoingBusAddress() const { return m_outgoing.busAddress; }

private:
    Osal::MemoryRegion m_incoming;
    Osal::MemoryRegion m_outgoing;
};

class TiCpuDeviceDriver : public SimpleBusMasterDeviceDriver
{
public:
    TiCpuDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b);
    ~TiCpuDeviceDriver() override;

    void InitializeResources() override;
    std::uint32_t* SecondRegionBase() const { return SecondBase(); }
};

// Two mapped regions, no interrupts, no DMA.
class DualPortDeviceDriver : public DeviceDriver
{
public:
    DualPortDeviceDriver(const PciDeviceId& id, std::int32_t primaryRegionNumber,
                         std::int32_t secondRegionNumber);
    ~DualPortDeviceDriver() override;

    void InitializeResources() override;
    std::uint32_t* SecondRegionBase() const { return SecondBase(); }
};

} // namespace CorvaneKernel
