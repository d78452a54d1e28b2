/*
 * Builds the board's register map over two address spaces and drives its life cycle. Opening finds
 * the board through the driver, masks interrupts, starts the interrupt thread and then resets the
 * hardware; closing masks, stops the thread and closes the driver. Start and Stop work on an open
 * map and begin with the PLL outputs. The sub-devices get their clock objects from the map's
 * Create functions, and raw word access is checked against the size of the mapped region.
 */
#include "timing/quessa/QuessaDeviceMap.h"

#include "support/CloseOnThrow.h"
#include "timing/BoardKind.h"
#include "timing/quessa/QuessaPll.h"

#include <typeinfo>

namespace Corvane {

namespace {

using L = QuessaLayout;

constexpr int PriClockRatio = 1;

// Converts a region's size in bytes to whole 32-bit words: 4096 bytes give 1024, so the last valid
// index is 1023. A partial word at the end is not counted.
std::uint32_t Words(const CorvaneKernel::Osal::MemoryRegion& region)
{
    return static_cast<std::uint32_t>(region.size / sizeof(std::uint32_t));
}

} // namespace

double QuessaPriClockDevice::ClockRate()
{
    // Asked of the map on each call and not stored, so the pulse clock follows a change of the
    // PLL's rate.
    return m_map->PllRate();
}

QuessaDeviceMap::QuessaDeviceMap()
    : IUsesPmcEeprom(logic, L::PmcEeprom, L::IdromSecondArea, 0),
      m_driver(std::make_unique<QuessaDeviceDriver>()), m_window0(logic, L::Window0),
      m_window1(logic, L::Window1), m_window2(logic, L::Window2),
      m_info(*this, m_window0, pci,
             {L::LogicVersion, L::BitstreamDate, L::SubRevision, L::PciLogicVersion}, false),
      m_ledReset(*this, m_window0, L::LedReset), m_clock(*this, m_window0, L::Clock),
      m_trigger(*this, m_window0, L::Trigger),
      m_pri(*this, true, m_window0,
            {L::PriFirst, L::PriFirst + 1, L::PriFirst + 2, L::PriFirst + 3}),
      m_thermal(*this, m_window2,
                {L::ThermalFirst, L::ThermalFirst + 1, L::ThermalFirst + 2, L::ThermalFirst + 3}),
      m_loader(*this, m_window1, {L::FlashFirst, L::FlashFirst + 1, L::FlashFirst + 2}),
      m_pciControl(pci), m_resetBit0(m_pciControl, L::MasterResetBit0),
      m_controlBit1(m_pciControl, L::ControlBit1), m_resetBit3(m_pciControl, L::MasterResetBit3),
      m_interruptStatus("QuessaDeviceMap::InterruptStatusRegister", pci, L::InterruptStatus),
      m_interruptEnable("QuessaDeviceMap::InterruptEnableRegister", pci, L::InterruptEnable, 0),
      m_interrupt(*this)
{
    m_log.SetPrefix("QuessaDeviceMap");
    // Space 0 is the PCI region and space 1 the logic region, matching the primary and second
    // regions that PciMapped and LogicMapped measure.
    m_driver->BindSpace(pci, 0);
    m_driver->BindSpace(logic, 1);
    // Left to the constructor body, when every member exists, because resolving may call back into
    // the map for its PLL, frame and pulse clock devices.
    m_clock.ResolveRequirements();
    m_trigger.ResolveRequirements();
    m_pri.ResolveRequirements();
}

QuessaDeviceMap::~QuessaDeviceMap()
{
    Close();
    // Close returns early on a closed map, so the thread is stopped here in that case as well.
    m_interrupt.Stop();
    // The spaces sit in a base class and outlive the driver, which is a member, so they are
    // unbound while the driver still exists.
    m_driver->UnbindSpace(pci);
    m_driver->UnbindSpace(logic);
}

// --- requirement suppliers ---

IPriClockDevice* QuessaDeviceMap::CreatePriClockDevice(int)
{
    return new QuessaPriClockDevice(*this, PriClockRatio);
}

Lmk04820* QuessaDeviceMap::CreatePll()
{
    return new Quessa_Pll(
        this, m_window0,
        {static_cast<std::int32_t>(L::Clock.pllControl), static_cast<std::int32_t>(L::Clock.spi)});
}

IFrameCalcDevice* QuessaDeviceMap::CreateFrameCalcDevice(int)
{
    return new QuessaFrameCalcDevice();
}

double QuessaDeviceMap::PllRate()
{
    return m_clock.Rate();
}

Quessa_Pll* QuessaDeviceMap::Pll()
{
    return dynamic_cast<Quessa_Pll*>(m_clock.Pll());
}

Quessa_Pll& QuessaDeviceMap::ActivePll()
{
    // The map only ever makes a Quessa_Pll; a missing driver is reported as a failed
    // conversion, never dereferenced.
    Quessa_Pll* pll = Pll();
    if (!pll)
        throw std::bad_cast();
    return *pll;
}

// --- interrupts ---

void QuessaDeviceMap::InterruptEnable(std::uint32_t state)
{
    TraceScope scope(m_log, "QuessaDeviceMap::InterruptEnable()");
    // Bits above the low 8 are dropped before tracing and writing: state 0x101 is logged and
    // written as 1.
    const std::uint32_t bits = L::InterruptState.Get(state);
    m_log.LogInt("state=", static_cast<int>(bits), 10);
    m_interruptEnable.Write(L::InterruptState.Put(bits));
}

void QuessaDeviceMap::InterruptDispatch(std::uint32_t)
{
    TraceScope scope(m_log, "QuessaDeviceMap::InterruptDispatch()");
}

// --- life cycle ---

void QuessaDeviceMap::Open()
{
    if (m_driver->IsOpen())
        return;
    OpenOwnBoardType(*m_driver, m_info, m_target, L::BoardType, "Quessa");
    // From here until Release, an exception closes the map again, so a failed reset does not leave
    // the driver open or the thread running.
    CloseOnThrow guard(*this);
    // Masked before the thread starts. Open itself does not switch interrupts on; that is left to
    // a later InterruptEnable call.
    InterruptEnable(0u);
    m_interrupt.Start();
    OpenHardware();
    guard.Release();
}

void QuessaDeviceMap::SetTarget(int index)
{
    if (index == m_target)
        return;
    // Stored before the reopening because Open reads it; on a closed map it simply waits for the
    // next Open. If the reopening throws, the new index stays, and a retry has to call Open, as
    // the same index returns early above.
    m_target = index;
    if (!IsOpen())
        return;
    Close();
    Open();
}

void QuessaDeviceMap::Close()
{
    if (!m_driver->IsOpen())
        return;
    // Needs the driver still open, as it writes a board register. The thread is stopped next
    // because it takes its event and pending words from the driver that is closed last.
    InterruptEnable(0u);
    m_interrupt.Stop();
    m_driver->Close();
}

void QuessaDeviceMap::OpenHardware()
{
    TraceScope scope(m_log, "QuessaDeviceMap::OpenHardware()");
    // The master reset comes before the individual resets, so that it cannot undo what they set
    // up.
    MReset();
    m_ledReset.ApplicationReset();
    m_info.Reset();
    m_ledReset.Reset();
    m_clock.Reset();
    m_trigger.Reset();
    m_pri.Reset();
    m_thermal.Reset();
}

void QuessaDeviceMap::MReset()
{
    m_log.Log("+QuessaDeviceMap::MReset()");
    // The two bits are pulsed with opposite polarity: bit 3 goes low and is left set, then bit 0
    // goes high and is left clear. Swapping either pair would leave that bit at the other level.
    m_resetBit3.Clear();
    m_resetBit3.Set();
    m_resetBit0.Set();
    m_resetBit0.Clear();
    m_log.Log("-QuessaDeviceMap::MReset()");
}

void QuessaDeviceMap::PreconfigureHardware()
{
    TraceScope scope(m_log, "QuessaDeviceMap::PreconfigureHardware()");
    m_clock.Preconfigure();
    m_trigger.Preconfigure();
}

void QuessaDeviceMap::ConfigureHardware()
{
    TraceScope scope(m_log, "QuessaDeviceMap::ConfigureHardware()");
    m_ledReset.ApplicationReset();
    m_info.Configure();
    m_ledReset.Configure();
    m_clock.Configure();
    m_trigger.Configure();
    m_pri.Configure();
    m_thermal.Configure();
}

void QuessaDeviceMap::Start()
{
    TraceScope scope(m_log, "QuessaDeviceMap::Start()");
    // ActivePll throws std::bad_cast when there is no PLL driver, which here happens before any
    // sub-device has been configured.
    ActivePll().EnableAllOutputs(true, false);
    PreconfigureHardware();
    ConfigureHardware();
}

void QuessaDeviceMap::Stop()
{
    TraceScope scope(m_log, "QuessaDeviceMap::Stop()");
    // Fetched once, so a missing PLL driver throws before any output is changed. The map stays
    // open afterwards, with its interrupt thread running.
    Quessa_Pll& pll = ActivePll();
    pll.EnableAllOutputs(false, true);
    pll.EnableAllTriggerOutputs(false, true);
    pll.Logic_SerDes_Disable();
}

// --- direct access ---

bool QuessaDeviceMap::LogicMapped(std::uint32_t index) const
{
    // The open test comes first, so the region is only consulted while the driver is open. The
    // index counts from the start of the whole logic space, not of a window: word 3 of window 2 is
    // 0x203.
    return m_driver->IsOpen() && !logic.IsNull() && index < Words(m_driver->SecondRegion());
}

bool QuessaDeviceMap::PciMapped(std::uint32_t index) const
{
    return m_driver->IsOpen() && !pci.IsNull() && index < Words(m_driver->PrimaryRegion());
}

std::uint32_t QuessaDeviceMap::LogicPeek(std::uint32_t index)
{
    return LogicMapped(index) ? logic.Read(index) : 0;
}

void QuessaDeviceMap::LogicPoke(std::uint32_t index, std::uint32_t value)
{
    if (LogicMapped(index))
        logic.Write(index, value);
}

std::uint32_t QuessaDeviceMap::PciPeek(std::uint32_t index)
{
    return PciMapped(index) ? pci.Read(index) : 0;
}

void QuessaDeviceMap::PciPoke(std::uint32_t index, std::uint32_t value)
{
    if (PciMapped(index))
        pci.Write(index, value);
}

// --- identity ---

std::string QuessaDeviceMap::ChipName(std::uint32_t code)
{
    switch (code) {
    case L::ChipLx75t:
        return "LX75T";
    case L::ChipLx25t:
        return "LX25T";
    default:
        return "Unknown";
    }
}

std::string QuessaDeviceMap::BoardName()
{
    return m_info.BoardType() == L::BoardType ? "Quessa" : "Unknown";
}

std::string QuessaDeviceMap::RevisionText()
{
    // Revision 0 gives "A" and 2 gives "C".
    return std::string(1, static_cast<char>('A' + m_info.PcbRevision()));
}

} // namespace Corvane
