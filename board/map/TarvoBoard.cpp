/*
 * Presents a Tarvo board to the application as one object, forwarding nearly everything to the
 * device map it points to. The map may be attached after construction, but it has to be there
 * before the forwarding methods are used, since they dereference it untested. Little is decided
 * here: control modes are renumbered, bus master sizes are turned from bytes into words, and raw
 * register access is checked against the open state and region size. Destruction first unlinks the
 * stream manager, while the board can still take its call back.
 */
#include "board/map/TarvoBoard.h"

#include "board/map/DeviceMap.h"
#include "board/map/StreamEventCallbacks.h"

namespace Corvane {

namespace {

// Board control modes 1 and 2 are the hardware's 2 and 1.
std::uint32_t SwapControlMode(std::uint32_t mode)
{
    // The swap is its own inverse, so the getter and setter share it: 1 is written as 2 and read
    // back as 1. Any other mode, negative ones included, becomes 0.
    return mode == 1 ? 2 : mode == 2 ? 1 : 0;
}

} // namespace

TarvoBoard::TarvoBoard(TarvoDeviceMap* map)
    : IIsAVitaPacketStreamBoard(map ? static_cast<PacketDeviceMap*>(map) : nullptr), m_map(map)
{
}

TarvoBoard::~TarvoBoard()
{
    UnlinkStream();
}

void TarvoBoard::UnlinkStream()
{
    // Makes a second call harmless, so the destructor can run this even when the stream was
    // unlinked earlier.
    if (!ManagerLink().IsConnected())
        return;
    // The stream stops when it runs and calls AttachStreamManager(nullptr) back.
    ManagerLink().Target()->DisconnectDevice();
    // Covers a manager that did not call back during the disconnect, so that no link to this board
    // remains.
    if (ManagerLink().IsConnected())
        AttachStreamManager(nullptr);
}

// The base class keeps its own pointer to the map, so both are changed together; updating one
// alone would leave the two halves of the board on different maps.
void TarvoBoard::AttachMap(TarvoDeviceMap* map)
{
    m_map = map;
    SetDeviceMap(map);
}

void TarvoBoard::Reset()
{
    // The qualified name calls PacketDeviceImpl's own version even if the map's class overrides
    // it. The other calls written this way do the same.
    m_map->PacketDeviceImpl::ResetPacketInterface();
}

IPacketStreamDeviceInternals* TarvoBoard::DeviceInternals()
{
    return PacketDevice();
}

void TarvoBoard::Trace(std::uint32_t code, std::int32_t value)
{
    m_map->PacketDeviceImpl::Trace(code, value);
}

PacketDeviceMap* TarvoBoard::PacketDevice()
{
    return m_map;
}

void TarvoBoard::SendCommand(std::uint32_t command, std::uint32_t value)
{
    m_map->PacketDeviceImpl::Trace(command, static_cast<std::int32_t>(value));
}

void TarvoBoard::Open()
{
    m_map->OpenWithPlugins();
}

void TarvoBoard::Close()
{
    m_map->CloseWithPlugins();
}

bool TarvoBoard::TakeAbandonedInterruptWait()
{
    return m_map->Driver().Device().TakeAbandonedWait();
}

bool TarvoBoard::InterruptWaiterDeferred()
{
    return m_map->Driver().Device().WaiterDeferred();
}

bool TarvoBoard::IsOpen()
{
    return m_map->PacketDeviceImpl::IsOpen();
}

ITarvoClockIo& TarvoBoard::ClockIo()
{
    return m_map->GenericClock().ClockIo();
}

void TarvoBoard::AddWords(FiclSystem* system)
{
    // The board passes itself as the pins, so events still reach its own handlers before the
    // console's hooks. This replaces the callbacks held before; a null system leaves them as they
    // are.
    if (system)
        m_map->SetStreamDeviceEventCallbacks(
            std::make_unique<FiclStreamDeviceEventCallbacks>(this, system));
}

// `index` counts 32-bit words, while the region sizes are in bytes. A region of 4096 bytes has
// 1024 words, so index 1023 is allowed and 1024 is out of range. A closed board answers NotOpen
// whatever the index.
FiclRawAccess TarvoBoard::RawAccess(FiclRegisterSpace space, int index)
{
    if (!IsOpen())
        return FiclRawAccess::NotOpen;
    const auto& driver = m_map->Driver();
    const std::uint64_t bytes = space == FiclRegisterSpace::Logic ? driver.SecondRegion().size
                                                                  : driver.PrimaryRegion().size;
    // The sign is tested before the cast, which would turn a negative index into a huge unsigned
    // one.
    if (index < 0 || std::uint64_t(index) >= bytes / 4)
        return FiclRawAccess::OutOfRange;
    return FiclRawAccess::Allowed;
}

// The argument is ignored: only the open state decides, with no range check as in RawAccess.
FiclRawAccess TarvoBoard::DeviceAccess(int)
{
    return IsOpen() ? FiclRawAccess::Allowed : FiclRawAccess::NotOpen;
}

// The packet device refuses (reads 0, drops the write) anything RawAccess does not allow.
int TarvoBoard::LogicRead(int index)
{
    return static_cast<int>(m_map->PacketDeviceImpl::LogicRead(std::uint32_t(index)));
}

void TarvoBoard::LogicWrite(int index, int value)
{
    m_map->PacketDeviceImpl::LogicWrite(std::uint32_t(index), std::uint32_t(value));
}

int TarvoBoard::PciRead(int index)
{
    return static_cast<int>(m_map->PacketDeviceImpl::PciRead(std::uint32_t(index)));
}

void TarvoBoard::PciWrite(int index, int value)
{
    m_map->PacketDeviceImpl::PciWrite(std::uint32_t(index), std::uint32_t(value));
}

std::int64_t TarvoBoard::DeviceCount()
{
    return m_map->PacketDeviceImpl::DeviceCount();
}

std::vector<std::string> TarvoBoard::DeviceDescriptions()
{
    return m_map->Driver().DeviceDescriptions();
}

int TarvoBoard::Target()
{
    return m_map->PacketDeviceImpl::Target();
}

void TarvoBoard::SetTarget(int index)
{
    m_map->PacketDeviceImpl::SetTarget(index);
}

bool TarvoBoard::PciControlBit1()
{
    return m_map->PciControlBit1();
}

void TarvoBoard::SetPciControlBit1(bool on)
{
    m_map->SetPciControlBit1(on);
}

int TarvoBoard::PciControlMode()
{
    return int(SwapControlMode(m_map->PciControlMode()));
}

void TarvoBoard::SetPciControlMode(int mode)
{
    // Modes go through the same swap as in PciControlMode, so callers see one numbering in both
    // directions.
    m_map->SetPciControlMode(SwapControlMode(std::uint32_t(mode)));
}

bool TarvoBoard::LedBit1()
{
    return m_map->Peripherals().LedBit1();
}

void TarvoBoard::SetLedBit1(bool on)
{
    m_map->Peripherals().SetLedBit1(on);
}

bool TarvoBoard::LedBit2()
{
    return m_map->Peripherals().LedBit2();
}

void TarvoBoard::SetLedBit2(bool on)
{
    m_map->Peripherals().SetLedBit2(on);
}

// Method and type share a name, and the `class` keyword makes clear that the type is meant.
class FpaLoadThread& TarvoBoard::FpaLoadThread()
{
    return m_map->FpaLoader().LoadThread();
}

IOvraPacketizer& TarvoBoard::OvraPacketizer()
{
    return m_map->Packetizer();
}

IVitaPacketizer& TarvoBoard::VitaPacketizer()
{
    return m_map->VitaPacketizer();
}

// Returns the same map object as VitaPacketizer, seen through its timestamp interface.
IVitaTimestamp& TarvoBoard::VitaTimestamp()
{
    return m_map->VitaPacketizer();
}

IOvraDepacketizer& TarvoBoard::OvraDepacketizer()
{
    return m_map->Depacketizer();
}

IVitaDepacketizer& TarvoBoard::VitaDepacketizer()
{
    return m_map->VitaDepacketizer();
}

IUsesTarvoAlerts& TarvoBoard::Alerts()
{
    return m_map->Alerts();
}

ITarvoThermalDevice& TarvoBoard::Thermal()
{
    return m_map->Thermal();
}

AdvancedDioPortIntf& TarvoBoard::DigitalIo()
{
    return m_map->DigitalIo();
}

ITarvoLogicVersionInfo& TarvoBoard::LogicVersionInfo()
{
    return m_map->Info();
}

ITarvoAurora& TarvoBoard::Aurora(int port)
{
    return m_map->Aurora(port);
}

IIdRom& TarvoBoard::IdromIo()
{
    return m_map->IdromIo();
}

// The packet device counts in 32-bit words, so the division drops any odd bytes: 4098 bytes become
// 1024 words.
void TarvoBoard::SetBusMasterSize(std::uint32_t bytes)
{
    m_map->PacketDeviceImpl::SetBusMasterSize(bytes / 4);
}

void TarvoBoard::SetIncomingBusMasterSize(std::uint32_t bytes)
{
    m_map->PacketDeviceImpl::SetIncomingSize(bytes / 4);
}

void TarvoBoard::SetOutgoingBusMasterSize(std::uint32_t bytes)
{
    m_map->PacketDeviceImpl::SetOutgoingSize(bytes / 4);
}

std::uint32_t TarvoBoard::IncomingBusMasterSize()
{
    // Back to bytes. A size that was not a multiple of 4 reads back rounded down, so 4098 set here
    // earlier would be 4096 if the device kept the word count.
    return m_map->PacketDeviceImpl::IncomingSize() * 4;
}

std::uint32_t TarvoBoard::OutgoingBusMasterSize()
{
    return m_map->PacketDeviceImpl::OutgoingSize() * 4;
}

void TarvoBoard::SetScatterGather(bool on)
{
    m_map->SetScatterGather(on);
}

} // namespace Corvane
