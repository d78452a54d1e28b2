/*
 * Builds the Harlo carrier's register map, opens and resets the board, and runs its interrupt. The
 * constructor places the sub-devices on the bus windows, binds both spaces to the driver and then
 * lets the sub-devices fetch what they need through the Create methods. Open takes the driver
 * first, then the interrupt runner, then the hardware resets; Close undoes this with the driver
 * last. The GPS UART's callback switches interrupts through GpsInterruptEnable, and each
 * dispatched interrupt pumps the receiver in use. The runner's thread and the callers share
 * m_gpsInterrupts, guarded by m_enableLock.
 */
#include "timing/harlo/HarloDeviceMap.h"

#include "support/CloseOnThrow.h"
#include "timing/BoardKind.h"

#include <algorithm>

namespace Corvane {

namespace {

using L = HarloLayout;
using M = HarloMezzanineLayout;

bool InRegion(bool open, const CorvaneKernel::Osal::MemoryRegion& region, int index)
{
    // The index counts 32-bit words and the region size bytes: 4096 bytes allow indexes 0 to 1023.
    // The sign test comes before the cast, which would turn -1 into a huge index.
    return open && index >= 0 && std::uint64_t(index) < std::uint64_t(region.size) / 4;
}

} // namespace

// --- small parts ---

void HarloLTC2494::SetupPlan()
{
    // The plan is set up at every reset: start from empty lists so they do not grow.
    m_modes.assign(L::LtcScales.size(), SingleEnded);
    BuildChannelTable();
    en = en2 = true;
    fa = fb = spd = false;
    gs0 = gs1 = gs2 = false;
    m_scales.assign(L::LtcScales.begin(), L::LtcScales.end());
}

double HarloPriClockDevice::ClockRate()
{
    // Asked of the map at each call and not stored, so a change of the PLL's rate shows up at
    // once.
    return m_map->PriClockRate();
}

void Harlo_Mezzanine::SetOutputDirections(bool on)
{
    m_port->SetConfigLow(on ? M::OutputDirections : 0);
}

void Harlo_Mezzanine::SetXmcDirectionBit(int site, unsigned bit, bool value)
{
    const int first = site == 0 ? M::XmcDirectionSite0 : M::XmcDirectionSite1;
    // The offset is added to the site's first bit: bit 2 gives first + 2. An out-of-range bit
    // becomes offset 0, which keeps it from running into neighbouring fields.
    const unsigned offset = bit < M::XmcDirectionBits ? bit : 0;
    m_port->DataLow().SetBit(first + static_cast<int>(offset), value);
}

void Harlo_Mezzanine::SetXmcVoltage(int site, int code)
{
    const BitField field = site == 0 ? M::XmcVoltageSite0 : M::XmcVoltageSite1;
    m_port->DataLow().SetField(field.shift, field.width, static_cast<std::uint32_t>(code));
}

void Harlo_Mezzanine::SetIoVoltage(int code)
{
    m_port->DataLow().SetField(M::IoVoltage.shift, M::IoVoltage.width,
                               static_cast<std::uint32_t>(code));
}

void Harlo_Mezzanine::SetXmcEnable(int site, bool on)
{
    m_port->DataLow().SetBit(site == 0 ? M::XmcEnableSite0.shift : M::XmcEnableSite1.shift, on);
}

void Harlo_Mezzanine::SetOutputEnable(bool on)
{
    m_port->DataLow().SetBit(M::OutputEnable.shift, on);
}

void HarloIdRomTexts::SetText(int slot, const std::string& text)
{
    if (slot < 0 || slot >= L::IdRomTextSlots)
        return;
    // Slots lie end to end: with 20 entries each, slot 3 starts at entry 60. The product is formed
    // in 64 bits.
    m_idrom->PmcEeprom().SetText(std::int64_t(slot) * L::IdRomTextEntries, L::IdRomTextEntries,
                                 text);
}

std::string HarloIdRomTexts::Text(int slot) const
{
    if (slot < 0 || slot >= L::IdRomTextSlots)
        return std::string();
    return m_idrom->PmcEeprom().Text(std::int64_t(slot) * L::IdRomTextEntries, L::IdRomTextEntries);
}

HarloDetail::Spaces::Spaces()
{
    // All windows sit on the one logic space. They are declared after it and so are destroyed
    // before it.
    for (std::size_t i = 0; i < windows.size(); ++i)
        windows[i] =
            std::make_unique<WishboneBusSpace>(logic, static_cast<std::int32_t>(L::Windows[i]));
}

// --- the map ---

HarloDeviceMap::HarloDeviceMap()
    : IUsesPmcEeprom(*windows[0], L::PmcEeprom, L::IdromSecondArea, 1),
      m_driver(std::make_unique<HarloDeviceDriver>()),
      m_info(*this, *windows[0], pci,
             {L::LogicVersion, L::BitstreamDate, L::SubRevision, L::PciLogicVersion}, false),
      m_peripherals(*this, *windows[0], {L::ResetNLed}),
      m_carrier(*this, *windows[0], {L::TimingControl, L::TenGbControl, L::CustomIntSource}),
      m_clock(*this, *windows[0], FmcClockPlacement::Harlo),
      m_xmc(*this, *windows[0], {L::XmcSite0, L::XmcSite1}),
      m_qsfp(*this, *windows[0], Harlo_QSfp::Layout::CarrierRecord),
      m_trigger(*this, *windows[0], FmcTriggerPlacement::Harlo), m_selfMeasurement(*this),
      m_pri(*this, true, *windows[0], TarvoAFE_PulseRepetitionInterval::Record::At(L::PriFirst)),
      m_thermal(*this, *windows[L::ThermalWindow], {0, 1, 2, 3}),
      m_flash(*this, true, *windows[L::FlashWindow]),
      m_dio(*this, *windows[L::DigitalIoWindow], {0, 1, 2, 3}),
      m_dualUart(*this, *windows[L::DualUartWindow]),
      m_gpsUart(*this, std::make_unique<GpsCallback>(*this), *windows[L::GpsUartWindow]),
      m_pciControl(pci), m_interruptStatus(pci, L::InterruptStatus),
      m_interruptEnable(pci, L::InterruptEnable, 0), m_mezzanine(m_dio), m_idRomTexts(*this),
      m_interrupt(*this)
{
    m_driver->BindSpace(pci, 0);
    m_driver->BindSpace(logic, 1);
    m_serLink = std::make_unique<HarloSerLink>(m_gpsUart.Uart(0), m_gpsUart.Uart(1));
    m_ieee1588 = std::make_unique<FennikIeee1588>(*m_serLink);
    // Must come after m_ieee1588 is built: CreateGps dereferences it for the IEEE-1588 receiver.
    ResolveAllRequirements();
}

HarloDeviceMap::~HarloDeviceMap()
{
    Close();
    // Close returns early when the driver is not open, so the runner is stopped here for that case
    // as well.
    m_interrupt.Stop();
}

void HarloDeviceMap::ResolveAllRequirements()
{
    m_peripherals.ResolveRequirements();
    m_clock.ResolveRequirements();
    m_qsfp.ResolveRequirements();
    m_trigger.ResolveRequirements();
    m_pri.ResolveRequirements();
    m_gpsUart.ResolveRequirements();
    m_selfMeasurement.ResolveRequirements();
}

// --- requirements ---

IGps* HarloDeviceMap::CreateGps(int index)
{
    if (index == 0)
        return new Gps_CSACPlugin(std::make_unique<HarloCsacPlugin>(m_gpsUart));
    return new Gps_Ieee1588Plugin(std::make_unique<HarloIeee1588Plugin>(m_gpsUart, *m_ieee1588));
}

Lmk04820* HarloDeviceMap::CreatePll()
{
    return new Harlo_Pll(*windows[0], this);
}

IPriClockDevice* HarloDeviceMap::CreatePriClockDevice(int)
{
    return new HarloPriClockDevice(*this);
}

IFrameCalcDevice* HarloDeviceMap::CreateFrameCalcDevice(int)
{
    return new HarloFrameCalcDevice(1);
}

LTC2494* HarloDeviceMap::CreateLTC2494()
{
    return new HarloLTC2494(*windows[0], {L::LtcWrite, L::LtcRead}, "Harlo_LTC2494");
}

double HarloDeviceMap::PriClockRate()
{
    return m_clock.ActualRate();
}

Harlo_Pll* HarloDeviceMap::Pll()
{
    // Gives null both when the adapter holds no PLL and when the PLL is of another type, so
    // callers must test the result.
    return dynamic_cast<Harlo_Pll*>(m_clock.Pll());
}

// --- life cycle ---

void HarloDeviceMap::Open()
{
    m_log.Log("HarloDeviceMap::Open()");
    if (m_driver->IsOpen())
        return;
    OpenOwnBoardType(*m_driver, m_info, m_target, L::BoardType, "Harlo");
    // From here on an exception closes the map again; the Release at the end is what lets it stay
    // open.
    CloseOnThrow guard(*this);
    // Clears the remembered GPS request as well as the register, so the runner's own switch at
    // start-up does not turn interrupts on.
    GpsInterruptEnable(false);
    m_interrupt.Start();
    OpenHardware();
    guard.Release();
}

void HarloDeviceMap::OpenHardware()
{
    m_log.Log("+HarloDeviceMap::OpenHardware()");
    // The resets go from the whole board down to single sub-devices, so that a wide reset does not
    // wipe out what a sub-device's Reset has set up.
    MasterReset();
    m_peripherals.AppReset();
    // A sub-device is reset at open only if it is in this list; one that needs it must be added
    // here.
    for (ITarvoSubDevice* device : std::initializer_list<ITarvoSubDevice*>{
             &m_info, &m_peripherals, &m_clock, &m_xmc, &m_qsfp, &m_trigger, &m_pri, &m_thermal,
             &m_gpsUart, &m_dualUart, &m_selfMeasurement})
        device->Reset();
    // An unacknowledged read is only logged and the open goes on, so a successful Open does not
    // prove that the ID-ROM texts were read.
    if (!ReadPmcEeprom())
        m_log.Log("HarloDeviceMap::OpenHardware() ID-ROM read not acknowledged");
    m_log.Log("-HarloDeviceMap::OpenHardware()");
}

void HarloDeviceMap::MasterReset()
{
    m_log.Log("+HarloDeviceMap::MReset()");
    // The hold bit goes low and then high before the pulse bit goes high and low; the sequence
    // ends with hold set and pulse clear.
    m_pciControl.SetBit(L::MasterResetHold.shift, false);
    m_pciControl.SetBit(L::MasterResetHold.shift, true);
    m_pciControl.SetBit(L::MasterResetPulse.shift, true);
    m_pciControl.SetBit(L::MasterResetPulse.shift, false);
    m_log.Log("-HarloDeviceMap::MReset()");
}

void HarloDeviceMap::Reset()
{
    m_log.Log("+HarloDeviceMap::Reset()");
    m_log.Log("-HarloDeviceMap::Reset()");
}

void HarloDeviceMap::SetTarget(int index)
{
    if (index == m_target)
        return;
    // Stored even while closed, for the next Open to use. On an open map the reopening resets the
    // hardware, so earlier programming has to be applied again; if Open throws, the map stays
    // closed with the new target.
    m_target = index;
    if (!IsOpen())
        return;
    Close();
    Open();
}

void HarloDeviceMap::Close()
{
    m_log.Log("HarloDeviceMap::Close()");
    if (!m_driver->IsOpen())
        return;
    // The GPS request is cleared first, or the runner's switch-off on stopping would leave
    // interrupts on. The driver closes last because that switch still writes a register.
    GpsInterruptEnable(false);
    m_interrupt.Stop();
    m_driver->Close();
}

// --- interrupts ---

void HarloDeviceMap::InterruptEnable(bool state)
{
    TraceScope scope(m_log, "HarloDeviceMap::InterruptEnable()");
    m_log.LogInt("state=", state ? 1 : 0, 10);
    // Held across both the test and the write, so another thread cannot change the flag in
    // between.
    std::lock_guard hold(m_enableLock);
    // The condition is (state || m_gpsInterrupts): a call with false while GPS reception is on
    // still writes InterruptOn.
    m_interruptEnable.Write(state || m_gpsInterrupts ? L::InterruptOn : 0);
}

void HarloDeviceMap::GpsInterruptEnable(bool state)
{
    {
        // The inner block releases the lock before InterruptEnable takes it again; std::mutex is
        // not recursive, so holding it across the call would deadlock.
        std::lock_guard hold(m_enableLock);
        m_gpsInterrupts = state;
    }
    InterruptEnable(state);
}

void HarloDeviceMap::InterruptDispatch(std::uint32_t)
{
    TraceScope scope(m_log, "HarloDeviceMap::InterruptDispatch()");
    // The interrupt word is not looked at: any interrupt pumps the receiver, and without a
    // receiver nothing happens.
    if (IGps* gps = m_gpsUart.Gps())
        gps->PumpReceiver();
}

// --- direct access ---

bool HarloDeviceMap::PciReachable(int index) const
{
    return InRegion(m_driver->IsOpen(), m_driver->PrimaryRegion(), index);
}

bool HarloDeviceMap::LogicReachable(int index) const
{
    // The logic space is the driver's second region, matching its binding as space 1 in the
    // constructor.
    return InRegion(m_driver->IsOpen(), m_driver->SecondRegion(), index);
}

int HarloDeviceMap::PciPeek(int index)
{
    return PciReachable(index) ? static_cast<int>(pci.Read(std::uint32_t(index))) : 0;
}

void HarloDeviceMap::PciPoke(int index, int value)
{
    // The value is written as its 32-bit pattern: -1 goes out as 0xFFFFFFFF.
    if (PciReachable(index))
        pci.Write(std::uint32_t(index), std::uint32_t(value));
}

int HarloDeviceMap::LogicPeek(int index)
{
    return LogicReachable(index) ? static_cast<int>(logic.Read(std::uint32_t(index))) : 0;
}

void HarloDeviceMap::LogicPoke(int index, int value)
{
    if (LogicReachable(index))
        logic.Write(std::uint32_t(index), std::uint32_t(value));
}

void HarloDeviceMap::SetPciControlBit1(bool on)
{
    // MasterReset changes its bits through this same register object, whereas a PciPoke to that
    // word bypasses it.
    m_pciControl.SetBit(L::PciControlBit1.shift, on);
}

bool HarloDeviceMap::PciControlBit1()
{
    return m_pciControl.TestBit(L::PciControlBit1.shift);
}

} // namespace Corvane
