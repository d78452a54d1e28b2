/*
 * Adapts the general CDCE72010 driver to this module: which outputs are used, where the reference
 * frequencies come from and which VCXO the PLL tunes. The VCXO choice lives in two places, the
 * flag that Vcxo reads and the path bits in the device map, and SelectVcxo changes both together.
 */
#include "timing/melk/MelkTimingClock.h"

#include "timing/melk/MelkTimingDeviceMap.h"
#include "timing/melk/MelkTimingMuxes.h"

namespace Corvane {

namespace {

using L = MelkTimingLayout;

// Output types of the module's board, CDCE72010 codes (26 switches an output off).
struct OutputDefault
{
    bool used;
    std::uint32_t type;
};
// Indexed by output number: 0, 1, 6 and 8 are in use.
constexpr OutputDefault OutputDefaults[Cdce72010::OutputCount] = {
    {true, 32},  {true, 32}, {false, 26}, {false, 26}, {false, 26},
    {false, 26}, {true, 8},  {false, 26}, {true, 8},   {false, 26},
};

} // namespace

Melk_TimingClock::Melk_TimingClock(Melk_TimingDeviceMap* map)
    : IMelk_TimingClock(map->Space(), {static_cast<std::int32_t>(L::ClockControl),
                                       static_cast<std::int32_t>(L::ClockSerialData)}),
      m_map(map)
{
    m_melkLog.SetPrefix("Melk_TimingClock");
    SetInputFrequency(0, ReferenceHz);
    SetInputFrequency(1, ReferenceHz);
    SelectActiveOutput();
}

Melk_TimingClock::~Melk_TimingClock() = default;

void Melk_TimingClock::BeforeUpdate()
{
    // Without an attached source the 10 MHz references set by the constructor stay. With one, the
    // input mux must be up to date first, since its achieved rates are copied here.
    if (!m_inputSource)
        return;
    SetInputFrequency(0, m_inputSource->ActualFrequency(0));
    SetInputFrequency(1, m_inputSource->ActualFrequency(1));
}

void Melk_TimingClock::ApplyDefaults()
{
    SetRegister11Bit23(true);
    SetRegister11Bit6(true);
    SetRegister0Field(1);
    SetRegister1Flags(true, false, false, false, false);
    SetRegister8Field(1);
    SetRegister8Flags(true, false, true, false);
    for (unsigned i = 0; i < OutputCount; ++i) {
        SetOutputUsed(i, OutputDefaults[i].used);
        SetOutputType(i, OutputDefaults[i].type, true);
    }
    SetRegister9Flags(false, false);
    SetRegister7Bit9(false);
    SetOutputMaximum(6, Output6MaximumHz);
    SetOutputMaximum(8, Output8MaximumHz);
    SetRegister0Bit9(true);
    SelectVcxo(0);
    SelectedReference = 1;
    SelectReference(1);
}

IVcxoControl& Melk_TimingClock::Vcxo()
{
    // Any non-zero choice counts as the fixed-range VCXO, which this clock owns; the other belongs
    // to the map.
    if (m_fixedVcxo != 0)
        return m_fixedRange;
    return m_map->Vcxo();
}

void Melk_TimingClock::SelectVcxo(int fixed)
{
    m_fixedVcxo = fixed;
    m_map->SelectVcxoPath(fixed);
}

} // namespace Corvane
