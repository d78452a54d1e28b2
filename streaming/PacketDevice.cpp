/*
 * Operates a packet board through its kernel driver and PCI registers: opening and closing, engine
 * control, resets, plugins and a trace buffer. The register objects work on address spaces that
 * have a base only while the driver is open, so Open comes before register access. Closing and
 * changing the target are refused while a stream runs. Trace words go into a fixed array whose
 * slots are claimed through an atomic counter, so threads can add them without a lock.
 * PacketDeviceImpl adds a second register region, board selection and range-checked word access.
 */
#include "streaming/PacketDevice.h"

#include "device/DeviceDriver.h"
#include "support/OsHelpers.h"
#include "support/OstrelException.h"

#include <string>

namespace Corvane {

// Passes the driver's debug notifications on to the device's trace. The device is borrowed and has
// to outlive the driver's use of this object.
StandardDeviceDriverDebugUI::StandardDeviceDriverDebugUI(BasicPacketDeviceImpl* device)
    : m_device(device)
{
}

void StandardDeviceDriverDebugUI::NotifyDebug(int code, std::uint32_t value)
{
    m_device->Trace(static_cast<std::uint32_t>(code), static_cast<std::int32_t>(value));
}

// The order of the register table matters: entries 0 to 4 are control, status, timer 1, timer 2
// and link control.
BasicPacketDeviceImpl::BasicPacketDeviceImpl(
    std::unique_ptr<CorvaneKernel::PacketBusMasterDeviceDriver> driver,
    const RegisterTable& registers)
    : m_driver(std::move(driver)), m_pciControl(m_pciSpace, registers[0]),
      m_pciStatus(m_pciSpace, registers[1]), m_timer1(m_pciSpace, registers[2]),
      m_timer2(m_pciSpace, registers[3]), m_linkControl(m_pciSpace, registers[4]), m_log(true, 5)
{
    m_traceWords = std::make_unique<std::atomic<std::uint32_t>[]>(kTraceLimit);
    m_driver->SetDebugUI(new StandardDeviceDriverDebugUI(this));
    // The driver gives the space its base while open and takes it back at close.
    m_driver->BindSpace(m_pciSpace, 0);
}

BasicPacketDeviceImpl::~BasicPacketDeviceImpl() = default;

void BasicPacketDeviceImpl::DeleteDriver()
{
    // IsOpen still works after this because it tests the pointer first; methods that go straight
    // to the driver must no longer be called.
    m_driver.reset();
}

bool BasicPacketDeviceImpl::IsOpen()
{
    return m_driver && m_driver->IsOpen();
}

void BasicPacketDeviceImpl::Open()
{
    if (IsOpen())
        return;
    m_driver->Open();
    // The base has to be in place before the control writes below, which go through this space.
    m_pciSpace.SetBase(m_driver->MappedBase());
    m_pciControl.SetBit(PciControlRegister::kInterfaceEnableBit, true);
    // The board's bit must agree with the bus-master manager the driver uses, so it is derived
    // from the driver here.
    m_pciControl.SetBit(PciControlRegister::kScatterGatherBit,
                        m_driver->BmManagerKind() ==
                            CorvaneKernel::PacketBusMasterDeviceDriver::ScatterGatherManager);
}

void BasicPacketDeviceImpl::RefuseWhileStreaming(const char* what)
{
    // Without a streaming query installed, or while the device is closed, nothing is refused.
    if (IsOpen() && m_streaming && m_streaming()) {
        const std::string text = std::string(what) + " refused: a stream is running on the device";
        Log().Log(text);
        throw OstrelException(text.c_str());
    }
}

void BasicPacketDeviceImpl::Close()
{
    // Throws before the driver is touched, so a refused device stays open.
    RefuseWhileStreaming("Close");
    m_driver->Close();
}

CorvaneKernel::IDeviceDriverBmManagerUI* BasicPacketDeviceImpl::BusMasterInfo()
{
    return &m_driver->BmManager().UI();
}

void BasicPacketDeviceImpl::SetBusMasterSize(std::uint32_t words)
{
    m_driver->SetBusMasterSize(static_cast<std::int32_t>(words));
}

void BasicPacketDeviceImpl::SetIncomingSize(std::uint32_t words)
{
    m_driver->SetIncomingSize(static_cast<std::int32_t>(words));
}

void BasicPacketDeviceImpl::SetOutgoingSize(std::uint32_t words)
{
    m_driver->SetOutgoingSize(static_cast<std::int32_t>(words));
}

std::uint32_t BasicPacketDeviceImpl::IncomingSize()
{
    return static_cast<std::uint32_t>(m_driver->IncomingSize());
}

std::uint32_t BasicPacketDeviceImpl::OutgoingSize()
{
    return static_cast<std::uint32_t>(m_driver->OutgoingSize());
}

Event& BasicPacketDeviceImpl::InterruptEvent()
{
    return m_driver->InterruptEvent();
}

std::uint64_t BasicPacketDeviceImpl::PendingInterrupts()
{
    const std::int64_t pending = m_driver->PendingInterrupts();
    // A negative count would become a huge number in the unsigned cast, so it is reported as 0.
    return pending > 0 ? static_cast<std::uint64_t>(pending) : 0;
}

std::uint32_t BasicPacketDeviceImpl::NextInterrupt()
{
    return m_driver->NextInterrupt();
}

void BasicPacketDeviceImpl::SetPciControlBit5Low(bool low)
{
    // The argument is inverted: true clears bit 5 and false sets it.
    m_pciControl.SetBit(PciControlRegister::kBit5, !low);
    Sleep(1);
}

void BasicPacketDeviceImpl::SetWaitOnStop(bool wait)
{
    m_waitOnStop = wait;
}

void BasicPacketDeviceImpl::StartPacketEngine()
{
    if (IsOpen())
        m_pciControl.SetBit(PciControlRegister::kEngineRunBit, true);
}

void BasicPacketDeviceImpl::StopPacketEngine()
{
    if (!IsOpen())
        return;
    // With waiting on, the order is stop request, acknowledge, run bit off, request off. The run
    // bit is cleared even when no acknowledge came, so a silent board delays the stop but does not
    // prevent it.
    if (m_waitOnStop) {
        m_pciControl.SetBit(PciControlRegister::kStopRequestBit, true);
        // The board acknowledges in status bit 7; give up quietly after about half a second.
        for (int attempt = 0; attempt < 49; ++attempt) {
            if (m_pciStatus.TestBit(PciStatusRegister::kStopAcknowledgeBit))
                break;
            Sleep(10);
        }
    }
    m_pciControl.SetBit(PciControlRegister::kEngineRunBit, false);
    if (m_waitOnStop)
        m_pciControl.SetBit(PciControlRegister::kStopRequestBit, false);
}

void BasicPacketDeviceImpl::SetPciControlBit10(bool on)
{
    m_pciControl.SetBit(PciControlRegister::kBit10, on);
}

void BasicPacketDeviceImpl::SetPciControlBit9(bool on)
{
    m_pciControl.SetBit(PciControlRegister::kBit9, on);
}

void BasicPacketDeviceImpl::ResetPacketInterface()
{
    // Runs at once the same steps that ResetPacketInterfaceSteps gives to a caller with its own
    // step list.
    TimedSteps steps;
    ResetPacketInterfaceSteps(steps);
    steps.RunNow();
}

void BasicPacketDeviceImpl::ResetPacketInterfaceSteps(TimedSteps& steps)
{
    // The engine is stopped before the interface is switched off and on, with a settling time
    // after each of these steps. The steps capture this device, which must therefore outlive them.
    steps.Add([this] { StopPacketEngine(); }, kResetSettleMs);
    steps.Add([this] { m_pciControl.SetBit(PciControlRegister::kInterfaceEnableBit, false); },
              kResetSettleMs);
    steps.Add([this] { m_pciControl.SetBit(PciControlRegister::kInterfaceEnableBit, true); },
              kResetSettleMs);
    steps.Add([this] {
        // Comes last, so that interrupts and trace words from before or during the reset are gone
        // when it ends.
        m_driver->ClearInterruptQueue();
        ClearTraceWords();
    });
}

namespace {

std::uint32_t TraceWord(std::uint32_t code, std::int32_t value)
{
    // The code takes the top 8 bits and the value the lower 24: code 5 with value -1 gives
    // 0x05FFFFFF. Value bits above the lower 24 are lost.
    return (code << 24) + (static_cast<std::uint32_t>(value) & 0xFFFFFFu);
}

} // namespace

// Reserves n consecutive slots and returns the first index, or npos when they don't fit and
// restarting is off. With two slots left and n = 3, a restarting trace returns 0 and sets the
// counter to 3. A failed exchange reloads `count`, so the fit is tested again with the current
// value.
std::size_t BasicPacketDeviceImpl::ClaimTrace(std::size_t n)
{
    std::size_t count = m_traceCount.load(std::memory_order_relaxed);
    std::size_t at;
    do {
        if (count + n > kTraceLimit && !m_restartTrace)
            return std::string::npos;
        // A buffer that cannot take them starts again with them.
        at = count + n > kTraceLimit ? 0 : count;
    } while (!m_traceCount.compare_exchange_weak(count, at + n, std::memory_order_acq_rel));
    return at;
}

void BasicPacketDeviceImpl::Trace(std::uint32_t code, std::int32_t value)
{
    const std::size_t at = ClaimTrace(1);
    // A word that gets no slot is dropped without notice.
    if (at != std::string::npos)
        m_traceWords[at].store(TraceWord(code, value), std::memory_order_release);
}

void BasicPacketDeviceImpl::TraceAll(std::span<const TracePoint> points)
{
    // A group larger than the whole buffer would not fit even after a restart.
    if (points.empty() || points.size() > kTraceLimit)
        return;
    // A single claim for the group keeps its words adjacent, with none from other threads between
    // them.
    const std::size_t at = ClaimTrace(points.size());
    if (at == std::string::npos)
        return;
    for (std::size_t i = 0; i < points.size(); ++i)
        m_traceWords[at + i].store(TraceWord(points[i].code, points[i].value),
                                   std::memory_order_release);
}

std::vector<std::uint32_t> BasicPacketDeviceImpl::TraceWords()
{
    // The counter rises before the words are stored, so a snapshot taken while another thread is
    // tracing can show a slot's former content.
    const std::size_t count = m_traceCount.load(std::memory_order_acquire);
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = m_traceWords[i].load(std::memory_order_acquire);
    return words;
}

void BasicPacketDeviceImpl::ClearTraceWords()
{
    // Only the counter goes back; old words stay in the array until they are overwritten.
    m_traceCount.store(0, std::memory_order_release);
}

std::uint32_t BasicPacketDeviceImpl::ReadPciStatus()
{
    m_lastStatus = m_pciStatus.Read();
    return m_lastStatus;
}

float BasicPacketDeviceImpl::PciBusClockMhz()
{
    return m_pciStatus.TestBit(PciStatusRegister::kClock66Bit) ? 66.6f : 33.3f;
}

int BasicPacketDeviceImpl::PciBusWidth()
{
    return m_pciStatus.TestBit(PciStatusRegister::kBus64Bit) ? 64 : 32;
}

std::uint32_t BasicPacketDeviceImpl::PciExpressLanes()
{
    return m_pciStatus.lanes.Read();
}

bool BasicPacketDeviceImpl::IsPciExpressGen2()
{
    return m_linkControl.generation.Read() == PacketInterfaceLayout::SecondGeneration;
}

std::uint32_t BasicPacketDeviceImpl::PciStatusByte2()
{
    return m_pciStatus.byte2.Read();
}

std::uint32_t BasicPacketDeviceImpl::PacketTimer1()
{
    return m_timer1.count.Read();
}

std::uint32_t BasicPacketDeviceImpl::PacketTimer2()
{
    return m_timer2.count.Read();
}

void BasicPacketDeviceImpl::SetPlugin(int place, std::unique_ptr<IPacketDevicePlugin> plugin)
{
    // For any other place the plugin is destroyed on return. Setting a place again destroys the
    // plugin it held.
    if (place == kStreamPlugin || place == kBoardPlugin)
        m_plugins[place] = std::move(plugin);
}

IPacketDevicePlugin* BasicPacketDeviceImpl::Plugin(int place)
{
    return place == kStreamPlugin || place == kBoardPlugin ? m_plugins[place].get() : nullptr;
}

bool BasicPacketDeviceImpl::OpenWithPlugins()
{
    // False means that the device was already open, and the plugins are not told a second time.
    if (IsOpen())
        return false;
    // The board plugin is opened first and closed last, so the stream plugin works only within the
    // time the board plugin is open.
    Open();
    for (int place : {kBoardPlugin, kStreamPlugin})
        if (m_plugins[place])
            m_plugins[place]->OnOpen();
    return true;
}

void BasicPacketDeviceImpl::CloseWithPlugins()
{
    if (!IsOpen())
        return;
    // Asked before the plugins are told, although Close asks again: a refusal there would come
    // after they had already shut down.
    RefuseWhileStreaming("Close");
    for (int place : {kStreamPlugin, kBoardPlugin})
        if (m_plugins[place])
            m_plugins[place]->OnClose();
    Close();
}

bool BasicPacketDeviceImpl::PciControlBit1()
{
    return m_pciControl.TestBit(PciControlRegister::kGeneralBit);
}

void BasicPacketDeviceImpl::SetPciControlBit1(bool on)
{
    m_pciControl.SetBit(PciControlRegister::kGeneralBit, on);
}

void BasicPacketDeviceImpl::SetPciControlMode(std::uint32_t mode)
{
    m_pciControl.mode.Write(mode);
}

std::uint32_t BasicPacketDeviceImpl::PciControlMode()
{
    return m_pciControl.mode.Read();
}

void BasicPacketDeviceImpl::SetPacketInterfaceEnable()
{
    m_pciControl.SetBit(PciControlRegister::kInterfaceEnableBit, true);
}

void BasicPacketDeviceImpl::PulseReset()
{
    // Blocks the caller for about 20 ms: 10 with the reset bit set and 10 after it is cleared.
    m_pciControl.SetBit(PciControlRegister::kResetBit, true);
    Sleep(10);
    m_pciControl.SetBit(PciControlRegister::kResetBit, false);
    Sleep(10);
}

void BasicPacketDeviceImpl::SetScatterGather(bool on)
{
    // The driver's manager is switched before the board's bit, and Open later sets that bit from
    // the manager kind.
    if (on)
        m_driver->UseScatterGatherBmManager();
    else
        m_driver->UseStandardBmManager();
    m_pciControl.SetBit(PciControlRegister::kScatterGatherBit, on);
}

// --- dual-region device ---

PacketDeviceImpl::PacketDeviceImpl(std::unique_ptr<CorvaneKernel::DualRegionDeviceDriver> driver,
                                   const RegisterTable& registers)
    : BasicPacketDeviceImpl(std::move(driver), registers),
      m_dualDriver(static_cast<CorvaneKernel::DualRegionDeviceDriver*>(&BaseDriver()))
{
    // Space 1 is the logic region; the base class has bound the PCI region as space 0.
    m_dualDriver->BindSpace(LogicSpace(), 1);
}

PacketDeviceImpl::~PacketDeviceImpl()
{
    // The base class owns the driver and would delete it only after this class's own members are
    // gone. m_dualDriver merely borrows the same object, so it is cleared too.
    DeleteDriver();
    m_dualDriver = nullptr;
}

void PacketDeviceImpl::Open()
{
    if (IsOpen())
        return;
    BasicPacketDeviceImpl::Open();
    // The base class's Open sets the PCI base only.
    LogicSpace().SetBase(m_dualDriver->SecondRegionBase());
}

std::int64_t PacketDeviceImpl::DeviceCount()
{
    return m_dualDriver->DeviceCount();
}

int PacketDeviceImpl::Target()
{
    return m_dualDriver->Target();
}

// Reopened through Open, so the new board gets its control word as well.
void PacketDeviceImpl::SetTarget(int index)
{
    if (index == m_dualDriver->Target())
        return;
    // Close checks as well, but asking here makes the log line and the exception name SetTarget.
    RefuseWhileStreaming("SetTarget");
    const bool wasOpen = IsOpen();
    if (wasOpen)
        Close();
    m_dualDriver->SetTarget(index);
    if (wasOpen)
        Open();
}

bool PacketDeviceImpl::InPciRegion(std::uint32_t index, const char* what)
{
    // The region size is in bytes and the index in words: 0x1000 bytes allow indexes 0 to 0x3FF. A
    // closed device refuses any index.
    if (IsOpen() && index < m_dualDriver->PrimaryRegion().size / 4)
        return true;
    Log().LogInt(std::string(what) + " refused: word index outside the open PCI region",
                 static_cast<int>(index), 16);
    return false;
}

bool PacketDeviceImpl::InLogicRegion(std::uint32_t index, const char* what)
{
    // Tested against the second region's own size, which can differ from that of the PCI region.
    if (IsOpen() && index < m_dualDriver->SecondRegion().size / 4)
        return true;
    Log().LogInt(std::string(what) + " refused: word index outside the open logic region",
                 static_cast<int>(index), 16);
    return false;
}

std::uint32_t PacketDeviceImpl::PciRead(std::uint32_t index)
{
    // A refused read gives 0, which looks like a register holding 0; the log line tells them
    // apart.
    return InPciRegion(index, "PciRead") ? PciSpace().Read(index) : 0;
}

void PacketDeviceImpl::PciWrite(std::uint32_t index, std::uint32_t value)
{
    if (InPciRegion(index, "PciWrite"))
        PciSpace().Write(index, value);
}

std::uint32_t PacketDeviceImpl::LogicRead(std::uint32_t index)
{
    return InLogicRegion(index, "LogicRead") ? LogicSpace().Read(index) : 0;
}

void PacketDeviceImpl::LogicWrite(std::uint32_t index, std::uint32_t value)
{
    // A refused write is logged and dropped, without an exception.
    if (InLogicRegion(index, "LogicWrite"))
        LogicSpace().Write(index, value);
}

} // namespace Corvane
