/*
 * Drives the carrier through m_map, the device map that holds the sub-devices, and serves the
 * Forth words from that same map. Start switches the PLL outputs on, resets the application logic
 * and then configures the sub-devices; Stop switches the outputs off again. RawAccess and
 * DeviceAccess answer whether an access may go ahead, because the device reads and writes do not
 * check for an open carrier themselves.
 */
#include "timing/harlo/Harlo.h"

#include "console/FiclSystem.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace Corvane {

const char* const Harlo::kDeviceConstants =
    " 0 constant Pll  1 constant Fan 2 constant XmcI2c0 3 constant XmcI2c1 4 constant SerLink";
const char* const Harlo::kHelpWord =
    ": ?Harlo     cr .\" --- SubDevice Constants --- \"     cr .\"   Pll Fan XmcI2c0  XmcI2c1 "
    "SerLink\"     cr      cr .\" ---- Harlo Definitions ---- \"     cr .\"   l@  ( addr -- data "
    ")  fetch from logic space  \"     cr .\"   l!  ( data addr  -- ) : store to logic space   "
    "\"     cr .\"   p@  ( addr -- data ) : fetch from pci space  \"     cr .\"   p!  ( data addr "
    "-- ) : store to pci space   \"     cr .\"   d@  ( addr dev -- data ) : fetch from sub-device "
    "space \"     cr .\"   d!  ( data addr dev -- ) : store to sub-device space \"     cr .\"   "
    "dFreq  ( f:freq dev -- ) : Set device frequency \"     cr .\"   dFreqActual  ( dev -- "
    "f:freq) : read actual frequency \"     cr .\"   ?Harlo  : display this message \"     cr  ; ";
const char* const Harlo::kMarker = "marker app";
const char* const Harlo::kLoadedMessage = "Harlo-specific wordset loaded \n";

Harlo::~Harlo()
{
    // An exception that leaves a destructor ends the program, so a standard exception from Close
    // is logged here instead.
    try {
        Close();
    } catch (const std::exception& e) {
        // The map's destruction closes the device anyway.
        m_map.Log().Log(std::string("Harlo close failed: ") + e.what());
    }
}

Harlo_Pll& Harlo::Pll()
{
    Lmk04820* pll = m_map.ClockAdapter().Pll();
    if (!pll)
        throw std::logic_error("the Harlo clock adapter holds no PLL");
    return dynamic_cast<Harlo_Pll&>(*pll);
}

void Harlo::AddWords(FiclSystem* system)
{
    if (!system)
        return;
    // The constants and ?Harlo go in ahead of the marker. Running a Forth marker removes itself
    // and what was defined after it, so the word app leaves these in place.
    system->Evaluate(kDeviceConstants);
    system->Evaluate(kHelpWord);
    system->Evaluate(kMarker);
    system->TextOut(kLoadedMessage);
}

FiclRawAccess Harlo::RawAccess(FiclRegisterSpace space, int index)
{
    if (!IsOpen())
        return FiclRawAccess::NotOpen;
    // The index is tested against the range of the space it is meant for; a space other than Logic
    // counts as PCI.
    const bool reachable =
        space == FiclRegisterSpace::Logic ? m_map.LogicReachable(index) : m_map.PciReachable(index);
    return reachable ? FiclRawAccess::Allowed : FiclRawAccess::OutOfRange;
}

FiclRawAccess Harlo::DeviceAccess(int)
{
    // The device number is not looked at: while the carrier is open, a number that names no device
    // reads as 0 and its writes are dropped by the default cases below.
    return IsOpen() ? FiclRawAccess::Allowed : FiclRawAccess::NotOpen;
}

int Harlo::DeviceRead(int device, int address)
{
    const auto a = static_cast<std::uint32_t>(address);
    switch (device) {
    case PllDevice:
        // Without a PLL the read gives 0, where Pll() would throw into the Forth word.
        if (Lmk04820* pll = m_map.ClockAdapter().Pll())
            return static_cast<int>(pll->ReadRegister(a));
        return 0;
    case FanDevice:
        return m_map.Thermal().ReadChipRegister(a);
    case XmcI2c0:
    case XmcI2c1:
        // XmcI2c0 (2) passes false and XmcI2c1 (3) passes true, so one line serves both sites.
        return static_cast<int>(m_map.XmcI2C().SiteI2cDevice(device == XmcI2c1).ReadRegister(a));
    case SerLinkDevice:
        return static_cast<int>(m_map.SerLink().Read(address));
    default:
        return 0;
    }
}

void Harlo::DeviceWrite(int device, int address, int value)
{
    const auto a = static_cast<std::uint32_t>(address);
    // Forth cells are signed: -1 becomes 0xFFFFFFFF here, and the I2C case below keeps just the
    // low byte, 0xFF.
    const auto v = static_cast<std::uint32_t>(value);
    switch (device) {
    case PllDevice:
        if (Lmk04820* pll = m_map.ClockAdapter().Pll())
            pll->WriteRegister(a, v);
        break;
    case FanDevice:
        m_map.Thermal().WriteChipRegister(a, v);
        break;
    case XmcI2c0:
    case XmcI2c1:
        // An unacknowledged write is the I2C device's to log; the word has no result.
        (void)m_map.XmcI2C().SiteI2cDevice(device == XmcI2c1).WriteRegister(a, std::uint8_t(v));
        break;
    case SerLinkDevice:
        m_map.SerLink().Write(address, v);
        break;
    default:
        break;
    }
}

void Harlo::DeviceFrequency(int device, float hz)
{
    if (device != PllDevice)
        return;
    if (Lmk04820* pll = m_map.ClockAdapter().Pll()) {
        // A float carries 24 significant bits, so near 1 GHz the rate that arrives here moves in
        // steps of 64 Hz.
        pll->SetRate(static_cast<double>(hz));
        pll->Reapply();
    }
}

float Harlo::DeviceActualFrequency(int device)
{
    if (device != PllDevice)
        return 0.0f;
    if (Lmk04820* pll = m_map.ClockAdapter().Pll())
        return static_cast<float>(pll->ActualRate());
    return 0.0f;
}

void Harlo::Start()
{
    // Pll() throws when the adapter holds no PLL or another kind. Asking for it first means such a
    // start fails before the reset and the configuration.
    Harlo_Pll& pll = Pll();
    pll.EnableAllOutputs(true);
    pll.Reapply();
    HarloDeviceMap& map = m_map;
    // Preconfigure runs ahead of the application reset; the trigger system's Configure follows
    // after it, in the order of the list below.
    map.TriggerSystem().Preconfigure();
    map.ResetAndLeds().AppReset();
    for (ITarvoSubDevice* device : std::initializer_list<ITarvoSubDevice*>{
             &map.VersionInfo(), &map.ResetAndLeds(), &map.ClockAdapter(), &map.XmcI2C(),
             &map.QSfp(), &map.TriggerSystem(), &map.PulseGenerator(), &map.Thermal(),
             &map.GpsUart(), &map.DualUart(), &map.SelfMeasurement()})
        device->Configure();
}

void Harlo::Stop()
{
    Pll().EnableAllOutputs(false);
}

void Harlo::ReapplyPll()
{
    if (Lmk04820* pll = m_map.ClockAdapter().Pll())
        pll->Reapply();
}

void Harlo::SetCustomInterruptSource(int source)
{
    m_map.CarrierPeripherals().SetCustomIntSource(static_cast<std::uint32_t>(source));
}

int Harlo::CustomInterruptSource()
{
    return static_cast<int>(m_map.CarrierPeripherals().CustomIntSource());
}

std::string Harlo::BoardName()
{
    return m_map.VersionInfo().BoardType() == HarloLayout::BoardType ? "Harlo" : "Unknown";
}

char Harlo::PcbRevisionLetter()
{
    // Counts up from A: revision 0 gives "A", revision 2 gives "C".
    return static_cast<char>('A' + m_map.VersionInfo().PcbRevision());
}

} // namespace Corvane
