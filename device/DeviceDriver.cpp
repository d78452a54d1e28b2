/*
 * Opens a board, maps its regions and undoes both on close, with derived drivers adding
 * interrupts, DMA buffers or a second region by overriding the steps. Open runs
 * InitializeResources, then FinalizeResources, then hands the mapped bases to the bound spaces.
 * Close releases the resources and withdraws the bases before the device itself closes. Interrupt
 * words travel from the device through the debug hook to the driver's RecordInterrupt.
 */
#include "device/DeviceDriver.h"

#include "support/OstrelException.h"

#include <algorithm>
#include <sstream>

namespace CorvaneKernel {

// The call is virtual on the driver, so an IsrDeviceDriver stores the word in its history while a
// plain DeviceDriver drops it.
void StandardOsDeviceDebugUI::RecordInterrupt(std::uint32_t word)
{
    m_driver->RecordInterrupt(word);
}

void StandardOsDeviceDebugUI::NotifyDebug(int code, std::uint32_t value)
{
    m_driver->NotifyDebug(code, value);
}

DeviceDriver::DeviceDriver(const PciDeviceId& id, std::int32_t primaryRegionNumber)
    : m_device(std::make_unique<Osal::OsDevice>(id, new StandardOsDeviceDebugUI(this))),
      m_primaryRegionNumber(primaryRegionNumber)
{
}

DeviceDriver::~DeviceDriver()
{
    // Inside this destructor only DeviceDriver's own overrides are reached, so derived destructors
    // call their own Close first and this call then returns at once.
    Close();
    // A space may outlive the driver, so it must not keep a binder pointer to it.
    for (auto& [space, region] : m_bound)
        space->SetBinder(nullptr);
}

int DeviceDriver::Open()
{
    if (m_open)
        return 1;
    m_device->Open(m_deviceIndex);
    try {
        InitializeResources();
    } catch (...) {
        // Leave nothing open behind a driver that is not open.
        ForgetRegions();
        m_device->Close();
        throw;
    }
    try {
        FinalizeResources();
    } catch (...) {
        // InitializeResources has succeeded by now, so what it allocated must be released while
        // the device is still open.
        ReleaseResources();
        ForgetRegions();
        m_device->Close();
        throw;
    }
    m_open = true;
    GiveBases();
    return 1;
}

int DeviceDriver::Close()
{
    if (!m_open)
        return 1;
    // Must come before the device closes, since the overrides free their DMA regions through it.
    ReleaseResources();
    TakeBases();
    ForgetRegions();
    m_device->Close();
    m_open = false;
    return 1;
}

void DeviceDriver::InitializeResources()
{
    m_device->RegionDescriptor(m_primary, m_primaryRegionNumber);
}

void DeviceDriver::FinalizeResources() {}

void DeviceDriver::ReleaseResources() {}

void DeviceDriver::RecordInterrupt(std::uint32_t) {}

void DeviceDriver::NotifyDebug(int code, std::uint32_t value)
{
    if (m_debugUI)
        m_debugUI->NotifyDebug(code, value);
}

int DeviceDriver::SetTarget(int index)
{
    if (index == m_deviceIndex)
        return 1;
    // Close and Open are virtual, so an interrupt driver also stops and restarts its interrupts.
    // If DeviceDriver::Open throws, the driver stays closed and keeps the new index.
    if (m_open) {
        Close();
        m_deviceIndex = index;
        Open();
    } else {
        m_deviceIndex = index;
    }
    return 1;
}

int DeviceDriver::ReinitializeResources()
{
    InitializeResources();
    FinalizeResources();
    GiveBases();
    return 1;
}

std::uint32_t* DeviceDriver::MappedBase() const
{
    return m_primary.mapped ? static_cast<std::uint32_t*>(m_primary.address) : nullptr;
}

std::uint32_t* DeviceDriver::SecondBase() const
{
    return m_second.mapped ? static_cast<std::uint32_t*>(m_second.address) : nullptr;
}

void DeviceDriver::MapSecondRegion()
{
    m_device->RegionDescriptor(m_second, m_secondRegionNumber);
}

void DeviceDriver::ForgetRegions()
{
    m_primary = Osal::MemoryRegion{};
    m_second = Osal::MemoryRegion{};
}

void DeviceDriver::ClearInterruptQueue()
{
    if (m_open)
        m_device->ClearInterruptQueue();
}

// Vendor 4660, device 22 and target 0 give "[4660, 22, 0] " before the text. The function is
// declared noreturn, so ThrowError must not return.
void DeviceDriver::ReportError(const std::string& text)
{
    const PciDeviceId id = m_device->PciId();
    std::ostringstream message;
    message << '[' << id.vendor << ", " << id.device << ", " << m_deviceIndex << "] " << text;
    m_device->Support().ThrowError(message.str());
}

void DeviceDriver::SetDebugUI(IDeviceDriverDebugUI* hook)
{
    m_debugUI.reset(hook);
}

void DeviceDriver::BindSpace(Corvane::AddressingSpace& space, int region)
{
    if (space.Binder() && space.Binder() != this)
        throw Corvane::OstrelException("Space is bound to another driver.");
    // Dropping an existing entry first keeps a space in the list once, so binding it again can
    // change its region.
    UnbindSpace(space);
    space.SetBinder(this);
    m_bound.emplace_back(&space, region);
    // A closed driver gives null here, and the next Open supplies the real base through GiveBases.
    // A region other than 0 counts as the second.
    space.SetBase(m_open ? (region == 0 ? MappedBase() : SecondBase()) : nullptr);
}

void DeviceDriver::UnbindSpace(Corvane::AddressingSpace& space)
{
    ForgetSpace(&space);
    space.SetBinder(nullptr);
}

// Removes only the list entry and leaves the space itself untouched.
void DeviceDriver::ForgetSpace(Corvane::AddressingSpace* space)
{
    std::erase_if(m_bound, [space](const auto& entry) { return entry.first == space; });
}

void DeviceDriver::GiveBases()
{
    for (auto& [space, region] : m_bound)
        space->SetBase(region == 0 ? MappedBase() : SecondBase());
}

void DeviceDriver::TakeBases()
{
    for (auto& [space, region] : m_bound)
        space->SetBase(static_cast<std::uint32_t*>(nullptr));
}

// With a=1, b=2, c=3, d=4 the array holds {4, 1, 2}, which SetInterruptConfig passes on in that
// order; 3 is only stored.
IsrDeviceDriver::IsrDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, std::uint32_t d)
    : DeviceDriver(id, 0), m_config{d, a, b}, m_kept(c)
{
}

IsrDeviceDriver::~IsrDeviceDriver()
{
    // Needed here because the base destructor would reach only DeviceDriver::Close, which does not
    // disable interrupts.
    IsrDeviceDriver::Close();
}

int IsrDeviceDriver::Open()
{
    // On a driver that is already open, only the interrupt setup below runs again.
    if (!IsOpen())
        DeviceDriver::Open();
    // The event is cleared and the handler installed before interrupts are enabled, so an old
    // signal is not taken for a new one and the first interrupt finds its event.
    m_event.Reset();
    SetInterruptConfig();
    m_device->SetInterruptHandler(&m_event);
    m_device->EnableInterrupts();
    return 1;
}

int IsrDeviceDriver::Close()
{
    if (!IsOpen())
        return 1;
    // Interrupts stop before the base class releases resources and closes the device.
    m_device->DisableInterrupts();
    m_device->ClearInterruptHandler();
    m_event.Reset();
    return DeviceDriver::Close();
}

void IsrDeviceDriver::SetInterruptConfig()
{
    m_device->SetInterruptConfig(m_config[0], m_config[1], m_config[2]);
}

void IsrDeviceDriver::RecordInterrupt(std::uint32_t word)
{
    std::lock_guard hold(m_historyLock);
    ++m_historyTotal;
    if (m_historyNext <= HistorySize - 1)
        m_history[m_historyNext++] = word;
    // Wrapping here keeps the next position within 0 to 999 between calls. The 1000th word fills
    // slot 999 and resets the position to 0; the 1001st overwrites slot 0 and leaves the position
    // at 1, with the total at 1001.
    if (m_historyNext == HistorySize) {
        m_historyNext = 0;
        m_historyWrapped = true;
    }
}

std::vector<std::uint32_t> IsrDeviceDriver::HistoryUpToNext() const
{
    std::lock_guard hold(m_historyLock);
    // After a wrap this holds only the words since then: none after exactly 1000 words, the last
    // three after 1003.
    return {m_history.begin(), m_history.begin() + m_historyNext};
}

void BusMasterDeviceDriver::AllocateBothRegions()
{
    AllocateRegion(0, m_incomingSize);
    try {
        AllocateRegion(1, m_outgoingSize);
    } catch (const Corvane::OstrelException&) {
        // Open does not call ReleaseResources when InitializeResources throws, so the incoming
        // region has to be freed here.
        FreeRegion(0);
        throw;
    }
}

PacketBusMasterDeviceDriver::PacketBusMasterDeviceDriver(const PciDeviceId& id, std::uint32_t a,
                                                         std::uint32_t b, std::uint32_t c)
    : BusMasterDeviceDriver(id, a, b, c, 0),
      m_manager(std::make_unique<StandardPacketBmManager>(m_portBase, *m_device,
                                                          StandardPacketBmManager::StandardTable))
{
}

PacketBusMasterDeviceDriver::~PacketBusMasterDeviceDriver()
{
    // Must run while this class's overrides and m_manager still exist; from a base destructor,
    // ReleaseResources would resolve to the empty version and free nothing.
    PacketBusMasterDeviceDriver::Close();
}

void PacketBusMasterDeviceDriver::InitializeResources()
{
    DeviceDriver::InitializeResources();
    AllocateBothRegions();
}

void PacketBusMasterDeviceDriver::FinalizeResources()
{
    // The primary region is mapped by now, so the manager picks up the port base here before it
    // writes registers.
    m_manager->AttachSpace();
    m_manager->WriteRegisters();
}

void PacketBusMasterDeviceDriver::ReleaseResources()
{
    FreeRegion(0);
    FreeRegion(1);
}

void PacketBusMasterDeviceDriver::AllocateRegion(int region, std::int32_t words)
{
    m_manager->AllocateRegion(region, words);
}

void PacketBusMasterDeviceDriver::FreeRegion(int region)
{
    m_manager->FreeRegion(region);
}

void PacketBusMasterDeviceDriver::ForgetRegions()
{
    BusMasterDeviceDriver::ForgetRegions();
    m_manager->AttachSpace(); // the port base is null now
}

void PacketBusMasterDeviceDriver::UseStandardBmManager()
{
    if (m_managerKind == StandardManager)
        return;
    // Replaces and destroys the previous manager. This driver allocates regions and writes
    // registers through the new one only when the resource steps run again, as in the next Open.
    m_manager = std::make_unique<StandardPacketBmManager>(m_portBase, *m_device,
                                                          StandardPacketBmManager::StandardTable);
    m_managerKind = StandardManager;
}

void PacketBusMasterDeviceDriver::UseScatterGatherBmManager()
{
    if (m_managerKind == ScatterGatherManager)
        return;
    m_manager = std::make_unique<ScatterGatherPacketBmManager>(
        m_portBase, *m_device, ScatterGatherPacketBmManager::StandardTable);
    m_managerKind = ScatterGatherManager;
}

void PacketBusMasterDeviceDriver::UseBmManager(IDeviceDriverBmManager* manager)
{
    m_manager.reset(manager);
    m_managerKind = OtherManager;
}

// The bool only selects this overload; its value is ignored. The recorded kind stays, so
// UseStandardBmManager still returns early if that kind is standard.
void PacketBusMasterDeviceDriver::UseBmManager(IDeviceDriverBmManager* manager, bool)
{
    m_manager.reset(manager);
}

DualRegionDeviceDriver::DualRegionDeviceDriver(const PciDeviceId& id, std::uint32_t a,
                                               std::uint32_t b, std::int32_t secondRegionNumber)
    : PacketBusMasterDeviceDriver(id, a, b, 0)
{
    m_secondRegionNumber = secondRegionNumber;
}

DualRegionDeviceDriver::~DualRegionDeviceDriver()
{
    DualRegionDeviceDriver::Close();
}

void DualRegionDeviceDriver::InitializeResources()
{
    PacketBusMasterDeviceDriver::InitializeResources();
    MapSecondRegion();
}

DualRegionIsrDeviceDriver::DualRegionIsrDeviceDriver(const PciDeviceId& id, std::uint32_t a,
                                                     std::uint32_t b,
                                                     std::int32_t secondRegionNumber)
    : IsrDeviceDriver(id, a, b, 0, 0)
{
    // Set after the base constructor has run, which is early enough because the number is first
    // used at open.
    m_secondRegionNumber = secondRegionNumber;
}

DualRegionIsrDeviceDriver::~DualRegionIsrDeviceDriver()
{
    DualRegionIsrDeviceDriver::Close();
}

void DualRegionIsrDeviceDriver::InitializeResources()
{
    IsrDeviceDriver::InitializeResources();
    MapSecondRegion();
}

SimpleBusMasterDeviceDriver::SimpleBusMasterDeviceDriver(const PciDeviceId& id, std::uint32_t a,
                                                         std::uint32_t b, std::uint32_t c,
                                                         std::uint32_t d)
    : BusMasterDeviceDriver(id, a, b, c, d)
{
}

SimpleBusMasterDeviceDriver::~SimpleBusMasterDeviceDriver()
{
    SimpleBusMasterDeviceDriver::Close();
}

void SimpleBusMasterDeviceDriver::InitializeResources()
{
    DeviceDriver::InitializeResources();
    AllocateBothRegions();
}

void SimpleBusMasterDeviceDriver::ReleaseResources()
{
    FreeRegion(0);
    FreeRegion(1);
}

void SimpleBusMasterDeviceDriver::AllocateRegion(int region, std::int32_t words)
{
    // Sizes are in words and the device takes bytes: the default 0x80000 words become 0x200000
    // bytes.
    m_device->AllocateDmaRegion(Region(region), static_cast<std::uint32_t>(words) * 4u,
                                m_allocationFlag != 0);
}

void SimpleBusMasterDeviceDriver::FreeRegion(int region)
{
    // The flag is read again here, so it should not change between allocating and freeing a
    // region.
    m_device->FreeDmaRegion(Region(region), m_allocationFlag != 0);
}

TiCpuDeviceDriver::TiCpuDeviceDriver(const PciDeviceId& id, std::uint32_t a, std::uint32_t b)
    : SimpleBusMasterDeviceDriver(id, a, b, 1, 1)
{
    m_secondRegionNumber = 1;
}

TiCpuDeviceDriver::~TiCpuDeviceDriver()
{
    TiCpuDeviceDriver::Close();
}

void TiCpuDeviceDriver::InitializeResources()
{
    SimpleBusMasterDeviceDriver::InitializeResources();
    MapSecondRegion();
}

// Here the caller chooses the primary region too, whereas the interrupt-driven kinds fix it at 0.
DualPortDeviceDriver::DualPortDeviceDriver(const PciDeviceId& id, std::int32_t primaryRegionNumber,
                                           std::int32_t secondRegionNumber)
    : DeviceDriver(id, primaryRegionNumber)
{
    m_secondRegionNumber = secondRegionNumber;
}

DualPortDeviceDriver::~DualPortDeviceDriver()
{
    DualPortDeviceDriver::Close();
}

void DualPortDeviceDriver::InitializeResources()
{
    DeviceDriver::InitializeResources();
    MapSecondRegion();
}

} // namespace CorvaneKernel
