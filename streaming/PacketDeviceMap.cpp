/*
 * Connects a packet device to the interrupt scheme that serves its rings, and to the stream that a
 * board attaches. The map owns the scheme; the scheme reaches back through DeviceToScheme, which
 * forwards to the map or straight to the device. A stream manager connected to a board is passed
 * on as its internals to the map, which then puts its own plug-in into the device and starts the
 * scheme's threads. Configuration is built as timed steps, and Start and Stop wrap the packet
 * engine in events for board code. Credit can come from Start and from the scheme's drop callback,
 * so a lock guards the credit register.
 */
#include "streaming/PacketDeviceMap.h"

#include "device/BmManager.h"
#include "device/DeviceDriver.h"
#include "streaming/TraceCodes.h"

namespace Corvane {

// ---- registers

PacketInterruptRegMixin::CreditQueueRegister::CreditQueueRegister(IAddressingSpace& space,
                                                                  std::uint32_t index)
    : CachedShadowRegister(space, index, 0), credit(*this, PacketDeviceMapLayout::CreditWords),
      channel(*this, PacketDeviceMapLayout::CreditChannel)
{
}

PacketInterruptRegMixin::InterruptEnableRegister::InterruptEnableRegister(IAddressingSpace& space,
                                                                          std::uint32_t index)
    : ShadowRegister(space, index, 0)
{
}

// ---- device to scheme

namespace PacketDevMap {

Event& DeviceToScheme::InterruptEvent()
{
    return m_map->Device().InterruptEvent();
}
std::uint64_t DeviceToScheme::PendingInterrupts()
{
    return m_map->Device().PendingInterrupts();
}
std::uint32_t DeviceToScheme::NextInterrupt()
{
    return m_map->Device().NextInterrupt();
}
void DeviceToScheme::Trace(std::uint32_t code, std::int32_t value)
{
    m_map->Device().Trace(code, value);
}
void DeviceToScheme::TraceDetails(std::span<const TracePoint> points)
{
    m_map->Device().TraceAll(points);
}
bool DeviceToScheme::TraceRegisterValues()
{
    return PacketDeviceMap::RegisterTracesOn();
}
CorvaneKernel::IDeviceDriverBmManagerUI* DeviceToScheme::BusMasterInfo()
{
    return m_map->Device().BusMasterInfo();
}
// Asks the map and not the device, so the scheme gets the ring size really allocated while the
// device is open.
std::uint32_t DeviceToScheme::IncomingSize()
{
    return m_map->IncomingSize();
}
std::uint32_t DeviceToScheme::OutgoingSize()
{
    return m_map->OutgoingSize();
}
bool DeviceToScheme::IsAlertPacket(std::uint32_t peripheralId)
{
    return m_map->IsAlertPacket(peripheralId);
}
bool DeviceToScheme::Accept(Buffer& buffer)
{
    return m_map->Accept(buffer);
}
void DeviceToScheme::OnCustomInterrupt(std::int32_t code)
{
    m_map->OnCustomInterrupt(code);
}
// Gives the address of the map's own link, so the result is non-null even while no stream is
// attached; the link itself has to be asked whether it is connected.
PacketStreamInternalsLink* DeviceToScheme::StreamLink()
{
    return &m_map->StreamLink();
}
std::uint32_t DeviceToScheme::ReadPciWord(std::uint32_t index)
{
    return m_map->PciSpace().Read(index);
}
void DeviceToScheme::SetBusMasterSize(std::uint32_t words)
{
    m_map->SetBusMasterSize(words);
}

void PacketDevicePluginImpl::OnOpen()
{
    m_map->StartInterrupts();
}
void PacketDevicePluginImpl::OnClose()
{
    m_map->StopInterrupts();
}

} // namespace PacketDevMap

// ---- map

PacketDeviceMap::PacketDeviceMap(IPacketDevice* device, IAddressingSpace& pciSpace,
                                 const RegisterTable& registers,
                                 std::unique_ptr<IPacket_DeviceToScheme> scheme)
    : m_device(device), m_pciSpace(&pciSpace), m_registers(registers),
      m_creditQueue(pciSpace, registers[1]), m_interruptEnable(pciSpace, registers[0])
{
    // Without a scheme link from the caller, the default one is used, which points back at this
    // map; the map must therefore outlive its scheme.
    if (!scheme)
        scheme = std::make_unique<PacketDevMap::DeviceToScheme>(this);
    m_scheme = std::make_unique<PacketInterruptScheme>(std::move(scheme));
    // Words the scheme reports through this callback are credited on channel 1, the channel Start
    // uses for its first credit.
    m_scheme->SetDropCredit([this](std::uint32_t words) { Credit(1, words); });
}

// The device must still be alive here. The scheme goes only after the plug-ins' OnClose, because
// the stream plug-in's OnClose stops interrupts through it.
PacketDeviceMap::~PacketDeviceMap()
{
    auto* device = dynamic_cast<BasicPacketDeviceImpl*>(m_device);
    // The check captures this map and makes Close throw while a stream runs; an exception leaving
    // a destructor would end the program.
    if (device != nullptr)
        device->SetStreamingCheck(nullptr);
    if (m_device->IsOpen()) {
        // Stream plug-in first, then board plug-in, the same order CloseWithPlugins keeps.
        for (int place : {IPacketDevice::kStreamPlugin, IPacketDevice::kBoardPlugin}) {
            if (IPacketDevicePlugin* plugin = m_device->Plugin(place))
                plugin->OnClose();
        }
        m_device->Close();
    }
    m_scheme.reset();
    // A plug-in left in the device would call back into this map.
    if (dynamic_cast<PacketDevMap::PacketDevicePluginImpl*>(
            m_device->Plugin(IPacketDevice::kStreamPlugin)) != nullptr) {
        m_device->SetPlugin(IPacketDevice::kStreamPlugin, nullptr);
    }
}

void PacketDeviceMap::FireEvent(Tether::EventHandler<Tether::NotifyEvent>& pin)
{
    Tether::NotifyEvent event;
    pin.Fire(event);
}

void PacketDeviceMap::Configure()
{
    TimedSteps steps;
    ConfigureSteps(steps);
    steps.RunNow();
}

// Only builds the list; the work happens when the steps run. The m_preconfigured test sits inside
// its step, so it sees the flag as it is at that moment. Clearing the flag there gives one
// single-time event however often Preconfigure was called before.
void PacketDeviceMap::ConfigureSteps(TimedSteps& steps)
{
    steps.Add([this] { m_scheme->ResetRings(); });
    steps.AddSteps([this](TimedSteps& part) { BoardConfigureSteps(part); });
    steps.Add([this] {
        if (m_preconfigured) {
            FireEvent(OnSingleTimeAtStartConfig);
            m_preconfigured = false;
        }
    });
}

void PacketDeviceMap::BoardConfigureSteps(TimedSteps& steps)
{
    steps.Add([this] { FireEvent(OnConfigure); });
}

// Does nothing while the transmit switch is off.
void PacketDeviceMap::StartTransmit()
{
    if (m_transmitSwitch)
        m_scheme->StartTransmit();
}

void PacketDeviceMap::Preconfigure()
{
    FireEvent(OnPreconfig);
    m_preconfigured = true;
}

// Interrupt enables and the first credit are in place before the engine starts, so the first data
// finds both ready.
void PacketDeviceMap::Start()
{
    FireEvent(OnBeforeStreamStart);
    SetStreamInterruptEnables(true);
    const std::uint32_t ring = IncomingSize();
    // The comparison also keeps the unsigned subtraction from wrapping: a ring no larger than the
    // reserve gets no starting credit at all.
    if (m_startCreditSwitch && ring > kStartCreditReserve)
        Credit(1, ring - kStartCreditReserve);
    m_device->StartPacketEngine();
    FireEvent(OnAfterStreamStart);
}

void PacketDeviceMap::Stop()
{
    FireEvent(OnBeforeStreamStop);
    m_device->StopPacketEngine();
    FireEvent(OnAfterStreamStop);
}

// Any channel other than the receive channel is traced with the transmit status register.
void PacketDeviceMap::Credit(std::uint32_t channel, std::uint32_t words)
{
    const std::uint32_t status = channel == PacketDeviceMapLayout::ReceiveChannel
                                     ? kReceiveCreditStatus
                                     : kTransmitCreditStatus;
    // Sampled once, so the before and after readings are either both traced or both left out. Six
    // points are the maximum, four with register traces off.
    const bool readStatus = RegisterTracesOn();
    // The trace words go together after the write.
    TracePoint points[6];
    std::size_t n = 0;
    if (readStatus)
        points[n++] = {TraceCode::CreditStatusBefore,
                       static_cast<std::int32_t>(m_pciSpace->Read(status))};
    {
        // Channel and word count form one request, so the lock spans both fields and the flush;
        // otherwise two threads could mix one's channel with the other's count. The status reads
        // lie outside it and may include another thread's credit.
        CriticalSectionLock hold(m_creditLock);
        m_creditQueue.channel.Write(channel);
        m_creditQueue.credit.Write(words);
        m_creditQueue.Flush();
    }
    points[n++] = {TraceCode::CreditChannel, static_cast<std::int32_t>(channel)};
    points[n++] = {TraceCode::CreditWords, static_cast<std::int32_t>(words)};
    if (readStatus)
        points[n++] = {TraceCode::CreditStatusAfter,
                       static_cast<std::int32_t>(m_pciSpace->Read(status))};
    // A trace word keeps only 24 bits of its value, so the halves preserve the full count:
    // 0x01020304 shows as 0x020304 in CreditWords, but as 0x0304 and 0x0102 here.
    points[n++] = {TraceCode::CreditWordsLow, static_cast<std::int32_t>(words & 0xFFFFu)};
    points[n++] = {TraceCode::CreditWordsHigh, static_cast<std::int32_t>(words >> 16)};
    TraceAll(std::span<const TracePoint>(points, n));
}

void PacketDeviceMap::NotifyTransmit()
{
    m_scheme->NotifyTransmit();
}

bool PacketDeviceMap::IsAlertPacket(std::uint32_t)
{
    return false;
}

bool PacketDeviceMap::Accept(Buffer&)
{
    return true;
}

void PacketDeviceMap::ResetPacketInterface()
{
    m_device->ResetPacketInterface();
}

// Both parts go into one list, so the reset and its settling waits finish before the rings and the
// board are configured.
void PacketDeviceMap::ResetAndConfigureSteps(TimedSteps& steps)
{
    m_device->ResetPacketInterfaceSteps(steps);
    ConfigureSteps(steps);
}

void PacketDeviceMap::Trace(std::uint32_t code, std::int32_t value)
{
    m_device->Trace(code, value);
}

void PacketDeviceMap::TraceAll(std::span<const TracePoint> points)
{
    m_device->TraceAll(points);
}

std::uint64_t PacketDeviceMap::PendingStatusCount()
{
    return m_scheme->PendingStatusCount();
}

std::uint64_t PacketDeviceMap::IncomingWordsWritten()
{
    return m_scheme->IncomingWordsWritten();
}

void PacketDeviceMap::SetBusMasterSize(std::uint32_t words)
{
    m_device->SetBusMasterSize(words);
}

// Size in 32-bit words of region 0 (incoming) or 1 (outgoing) as allocated now. 0 means no figure:
// another device type, a closed driver, an unmapped region or an unknown manager. For
// scatter-gather, 256 pages of 4096 bytes give 262144 words.
std::uint32_t PacketDeviceMap::AllocatedWords(int region)
{
    auto* device = dynamic_cast<PacketDeviceImpl*>(m_device);
    if (device == nullptr || !device->Driver().IsOpen())
        return 0;
    CorvaneKernel::IDeviceDriverBmManager& manager = device->Driver().BmManager();
    if (auto* standard = dynamic_cast<CorvaneKernel::StandardPacketBmManager*>(&manager))
        return standard->Region(region).address != nullptr ? standard->Region(region).size / 4 : 0;
    if (auto* pages = dynamic_cast<CorvaneKernel::ScatterGatherPacketBmManager*>(&manager)) {
        const auto& table = pages->Pages(region);
        return static_cast<std::uint32_t>(table.pages.size() * table.pageBytes / 4);
    }
    return 0;
}

// A size set on the device counts only from the next open, so the allocated size wins and the
// configured one is the fallback.
std::uint32_t PacketDeviceMap::IncomingSize()
{
    const std::uint32_t allocated = AllocatedWords(0);
    return allocated != 0 ? allocated : m_device->IncomingSize();
}

std::uint32_t PacketDeviceMap::OutgoingSize()
{
    const std::uint32_t allocated = AllocatedWords(1);
    return allocated != 0 ? allocated : m_device->OutgoingSize();
}

// Threads come first, so the custom interrupt is enabled only once they exist; StopInterrupts
// reverses the order.
void PacketDeviceMap::StartInterrupts()
{
    m_scheme->CreateThreads();
    SetCustomInterruptEnable(true);
}

void PacketDeviceMap::StopInterrupts()
{
    SetCustomInterruptEnable(false);
    m_scheme->StopThreads();
}

void PacketDeviceMap::SetIncomingSize(std::uint32_t words)
{
    m_device->SetIncomingSize(words);
}

void PacketDeviceMap::SetOutgoingSize(std::uint32_t words)
{
    m_device->SetOutgoingSize(words);
}

void PacketDeviceMap::OnCustomInterrupt(std::int32_t) {}

// Null means detach: the link is dropped and the scheme told, while the plug-in and the streaming
// check stay in the device. The check then answers false, since it tests the connection before
// touching the target.
void PacketDeviceMap::AttachStreamInternals(IPacketStreamManagerInternals* internals)
{
    if (internals == nullptr) {
        m_link.Disconnect();
        m_scheme->StreamDetached();
        return;
    }
    if (auto* device = dynamic_cast<BasicPacketDeviceImpl*>(m_device)) {
        device->SetStreamingCheck(
            [this] { return m_link.IsConnected() && m_link.Target()->IsStreaming(); });
    }
    m_device->SetPlugin(IPacketDevice::kStreamPlugin,
                        std::make_unique<PacketDevMap::PacketDevicePluginImpl>(this));
    // OpenWithPlugins runs OnOpen only when it opens the device itself, so for a device already
    // open the call has to be made here.
    m_device->Plugin(IPacketDevice::kStreamPlugin)->OnOpen();
    m_link.Connect(internals);
}

void PacketDeviceMap::FillRing(std::int32_t ring, std::uint32_t value, bool increment)
{
    m_scheme->FillRing(ring, value, increment);
}

void PacketDeviceMap::SetStreamInterruptEnables(bool on)
{
    // Starts from the shadow and writes once, so both stream bits change together and the custom
    // interrupt bit keeps its state.
    std::uint32_t value = m_interruptEnable.Shadow();
    const std::uint32_t bits = (1u << InterruptEnableRegister::kIncomingBit) |
                               (1u << InterruptEnableRegister::kTransmitBit);
    value = on ? value | bits : value & ~bits;
    m_interruptEnable.Write(value);
}

void PacketDeviceMap::SetCustomInterruptEnable(bool on)
{
    m_interruptEnable.SetBit(InterruptEnableRegister::kCustomBit, on);
}

// ---- board side

void VitaPacketStreamManagerSafeLink::OnConnect()
{
    // A board without a device map is skipped, so connecting a manager then attaches nothing to a
    // device.
    if (PacketDeviceMap* map = m_owner->DeviceMap())
        map->AttachStreamInternals(Target()->Internals());
}

void VitaPacketStreamManagerSafeLink::OnDisconnect()
{
    if (PacketDeviceMap* map = m_owner->DeviceMap())
        map->AttachStreamInternals(nullptr);
}

void IIsAVitaPacketStreamBoard::AttachStreamManager(IVitaPacketStreamManager* manager)
{
    if (manager != nullptr)
        m_managerLink.Connect(manager);
    else
        m_managerLink.Disconnect();
}

void PacketStreamManagerSafeLink::OnConnect()
{
    if (PacketDeviceMap* map = m_owner->DeviceMap())
        map->AttachStreamInternals(Target()->Internals());
}

void PacketStreamManagerSafeLink::OnDisconnect()
{
    if (PacketDeviceMap* map = m_owner->DeviceMap())
        map->AttachStreamInternals(nullptr);
}

// Null disconnects the current manager; the link's callbacks above carry either change on to the
// device map.
void IIsAPacketStreamBoard::AttachStreamManager(IPacketStreamManager* manager)
{
    if (manager != nullptr)
        m_managerLink.Connect(manager);
    else
        m_managerLink.Disconnect();
}

} // namespace Corvane
