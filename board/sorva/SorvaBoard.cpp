/*
 * Ties the board object to its embedded device map and opens the clock chips and the first ADC to
 * a Forth console. AddWords defines the console's device numbers, and the Device methods switch on
 * those same numbers to reach the chip through m_map. The map needs the board while it is built
 * and the board needs the map afterwards, so the constructor links them in two steps and the
 * destructor stops any stream before closing.
 */
#include "board/sorva/SorvaBoard.h"

#include "console/FiclSystem.h"
#include <exception>
#include <string>

namespace Corvane {

// These numbers must match ForthDevice, which the Device methods switch on. Vcxo has a number but
// no case there: reads give 0 and writes do nothing.
const char* const Tarvo_Sorva::kDeviceConstants =
    "  0 constant Pll   1 constant Vcxo  2 constant SioPll";
const char* const Tarvo_Sorva::kAdcConstant = "  3 constant Adc0Spi ";
// Lists only the constants that exist.
const char* const Tarvo_Sorva::kHelpWord =
    ": ?Tarvo_Sorva     cr .\" --- SubDevice Constants --- \"     cr .\"   Pll  Vcxo  SioPll "
    "Adc0Spi\"     cr      cr .\" ---- Tarvo_Sorva Definitions ---- \"     cr .\"   l@  ( addr -- "
    "data )  fetch from logic space  \"     cr .\"   l!  ( data addr  -- ) : store to logic "
    "space   \"     cr .\"   p@  ( addr -- data ) : fetch from pci space  \"     cr .\"   p!  ( "
    "data addr -- ) : store to pci space   \"     cr .\"   d@  ( addr dev -- data ) : fetch from "
    "sub-device space \"     cr .\"   d!  ( data addr dev -- ) : store to sub-device space \"     "
    "cr .\"   dFreq  ( f:freq dev -- ) : Set device frequency \"     cr .\"   dFreqActual  ( dev "
    "-- f:freq) : read actual frequency \"     cr .\"   ?Tarvo_Sorva  : display this message \"  "
    "   cr  ; ";
// Calls ?Tarvo_Sorva, so it can only be compiled after kHelpWord has been evaluated.
const char* const Tarvo_Sorva::kHyphenHelpWord = ": ?Tarvo-Sorva  ?Tarvo_Sorva  ; ";
// In standard Forth, running a marker word forgets it and what was defined after it. Evaluated
// after the constants and help words, app leaves those in place.
const char* const Tarvo_Sorva::kMarker = "marker app";
const char* const Tarvo_Sorva::kLoadedMessage = "Tarvo_Sorva-specific wordset loaded \n";

Tarvo_Sorva::Tarvo_Sorva() : TarvoBoard(nullptr), m_map(*this)
{
    // The map is a member and so is built after the base class, which starts with a null pointer
    // and gets the finished map here.
    AttachMap(&m_map);
}

Tarvo_Sorva::~Tarvo_Sorva()
{
    // A stream left linked would call into the board after it is gone; unlinking stops a
    // running one, so the close below is not refused.
    UnlinkStream();
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        Close();
    } catch (const std::exception& e) {
        // The map's destruction closes the device anyway.
        m_map.MapLog().Log(std::string("Tarvo_Sorva close failed: ") + e.what());
    }
}

ITarvoClockIo& Tarvo_Sorva::ClockIo()
{
    return m_map.Ad9516Clock().ClockIo();
}

ITarvo_Ad951x_RawClockDevices& Tarvo_Sorva::RawClockDevices()
{
    return m_map.Ad9516Clock().RawDevices();
}

void Tarvo_Sorva::AddWords(FiclSystem* system)
{
    if (!system)
        return;
    system->Evaluate(kDeviceConstants);
    system->Evaluate(kAdcConstant);
    system->Evaluate(kHelpWord);
    system->Evaluate(kHyphenHelpWord);
    system->Evaluate(kMarker);
    system->TextOut(kLoadedMessage);
    TarvoBoard::AddWords(system);
}

// Gives 0 for an unknown device or a missing PLL or ADC, which a caller cannot tell from a
// register that holds 0.
int Tarvo_Sorva::DeviceRead(int device, int address)
{
    switch (device) {
    case PllDevice:
        if (Tarvo_Sorva_PllAdapter* pll = m_map.Pll())
            return pll->Chip().ReadChipRegister(std::uint16_t(address));
        return 0;
    case SioPllDevice:
        return m_map.SioPll().Device().ReadRegister(std::uint32_t(address));
    case Adc0SpiDevice:
        return int(m_map.Adc0().Read(std::uint32_t(address)));
    default:
        return 0;
    }
}

void Tarvo_Sorva::DeviceWrite(int device, int address, int value)
{
    switch (device) {
    case PllDevice:
        // PLL and SioPll values are cut to 8 bits, so 0x1FF is written as 0xFF; the ADC path keeps
        // 16 bits.
        if (Tarvo_Sorva_PllAdapter* pll = m_map.Pll())
            pll->Chip().WriteChipRegister(std::uint16_t(address), std::uint8_t(value));
        break;
    case SioPllDevice:
        if (!m_map.SioPll().Device().WriteRegister(std::uint32_t(address), std::uint8_t(value)))
            m_map.MapLog().LogInt("SioPll register write not acknowledged", address, 10);
        break;
    case Adc0SpiDevice:
        // A word not taken was said by the register access; the console word returns nothing.
        (void)m_map.Adc0().Write(std::uint32_t(address), std::uint32_t(value));
        break;
    default:
        break;
    }
}

void Tarvo_Sorva::DeviceFrequency(int device, float frequency)
{
    if (device != PllDevice)
        return;
    if (Tarvo_Sorva_PllAdapter* pll = m_map.Pll()) {
        // The rate has to be set before Reapply. The PLL's lock is not waited for here, unlike in
        // the map's Initialize and PreconfigureBoard.
        pll->SetRate(frequency);
        pll->Reapply();
    }
}

float Tarvo_Sorva::DeviceActualFrequency(int device)
{
    if (device != PllDevice)
        return 0.0f;
    Tarvo_Sorva_PllAdapter* pll = m_map.Pll();
    return pll ? float(pll->ActualRate()) : 0.0f;
}

} // namespace Corvane
