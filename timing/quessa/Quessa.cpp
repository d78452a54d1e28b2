/*
 * Serves a Forth console's register, device and frequency words from one device map. AddWords
 * gives a Forth system the board's constants and help, and the transfer methods convert between
 * console integers and unsigned register words. RawAccess and DeviceAccess answer separately
 * whether an access may go ahead; the transfer methods here do not repeat those tests, so the
 * question comes first.
 */
#include "timing/quessa/Quessa.h"

#include "console/FiclSystem.h"
#include "timing/quessa/QuessaPll.h"

namespace Corvane {

// These numbers must agree with FanDevice and PllDevice, which the device methods compare against.
const char* const Quessa::kDeviceConstants = " 0 constant Fan 1 constant Pll";
// The adjacent literals join into one Forth definition, so the spaces at their ends matter: Forth
// separates its words by blanks.
const char* const Quessa::kHelpWord =
    ": ?Quessa cr .\" --- SubDevice Constants --- \" cr .\"   Fan  Pll\" cr cr .\" ---- Quessa "
    "Definitions ---- \" cr .\"   l@  ( addr -- data )  fetch from logic space  \" cr .\"   l!  "
    "( data addr  -- ) : store to logic space   \" cr .\"   p@  ( addr -- data ) : fetch from "
    "pci space  \" cr .\"   p!  ( data addr -- ) : store to pci space   \" cr .\"   d@  ( addr "
    "dev -- data ) : fetch from sub-device space \" cr .\"   d!  ( data addr dev -- ) : store to "
    "sub-device space \" cr .\"   dFreq  ( f:freq dev -- ) : Set device frequency \" cr .\"   "
    "dFreqActual  ( dev -- f:freq) : read actual frequency \" cr .\"   ?Quessa  : display this "
    "message \" cr ;";
const char* const Quessa::kMarker = "marker app";
const char* const Quessa::kLoadedMessage = "Quessa-specific wordset loaded \n";

Quessa::Quessa() = default;

Quessa::~Quessa() = default;

void Quessa::AddWords(FiclSystem* system)
{
    if (!system)
        return;
    system->Evaluate(kDeviceConstants);
    system->Evaluate(kHelpWord);
    // A Forth marker, when executed, forgets itself and what was defined after it. Evaluated last,
    // it leaves the constants and the help word in place.
    system->Evaluate(kMarker);
    system->TextOut(kLoadedMessage);
}

int Quessa::LogicRead(int index)
{
    // A word with its top bit set reaches the console as a negative number: 0xFFFFFFFF reads as
    // -1.
    return static_cast<int>(m_map.LogicPeek(static_cast<std::uint32_t>(index)));
}

void Quessa::LogicWrite(int index, int value)
{
    m_map.LogicPoke(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(value));
}

int Quessa::PciRead(int index)
{
    return static_cast<int>(m_map.PciPeek(static_cast<std::uint32_t>(index)));
}

void Quessa::PciWrite(int index, int value)
{
    m_map.PciPoke(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(value));
}

FiclRawAccess Quessa::RawAccess(FiclRegisterSpace space, int index)
{
    // Tested first, so a closed board reports NotOpen whatever the index, and its regions are not
    // consulted.
    if (!m_map.IsOpen())
        return FiclRawAccess::NotOpen;
    const auto word = static_cast<std::uint32_t>(index);
    const bool mapped =
        space == FiclRegisterSpace::Logic ? m_map.LogicMapped(word) : m_map.PciMapped(word);
    // The sign is tested on the original index because the cast turns -1 into 4294967295, which
    // the region test alone would judge as a large offset.
    return index >= 0 && mapped ? FiclRawAccess::Allowed : FiclRawAccess::OutOfRange;
}

FiclRawAccess Quessa::DeviceAccess(int)
{
    // The device number plays no part: on an open board device 7 is allowed, and DeviceRead then
    // returns 0.
    return m_map.IsOpen() ? FiclRawAccess::Allowed : FiclRawAccess::NotOpen;
}

int Quessa::DeviceRead(int device, int address)
{
    switch (device) {
    case FanDevice:
        return m_map.ThermalDevice().ReadChipRegister(static_cast<std::uint32_t>(address));
    case PllDevice:
        if (Quessa_Pll* pll = m_map.Pll())
            return static_cast<int>(pll->ReadRegister(static_cast<std::uint32_t>(address)));
        // A 0 can thus mean no PLL object as well as a register that holds 0.
        return 0;
    default:
        return 0;
    }
}

void Quessa::DeviceWrite(int device, int address, int value)
{
    switch (device) {
    case FanDevice:
        m_map.ThermalDevice().WriteChipRegister(static_cast<std::uint32_t>(address),
                                                static_cast<std::uint32_t>(value));
        break;
    case PllDevice:
        if (Quessa_Pll* pll = m_map.Pll())
            pll->WriteRegister(static_cast<std::uint32_t>(address),
                               static_cast<std::uint32_t>(value));
        break;
    default:
        break;
    }
}

void Quessa::DeviceFrequency(int device, float frequency)
{
    if (device != PllDevice)
        return;
    if (Quessa_Pll* pll = m_map.Pll()) {
        // The qualified name calls the PllTimebaseDevice version without virtual dispatch. The
        // rate must be set before Reapply, which plans from it.
        pll->PllTimebaseDevice::SetRate(static_cast<double>(frequency));
        pll->Reapply();
    }
}

float Quessa::DeviceActualFrequency(int device)
{
    if (device != PllDevice)
        return 0.0f;
    // The float result keeps about seven significant digits: 123456789 would come back as
    // 123456792.
    if (Quessa_Pll* pll = m_map.Pll())
        return static_cast<float>(pll->PllTimebaseDevice::ActualRate());
    return 0.0f;
}

} // namespace Corvane
