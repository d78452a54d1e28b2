/*
 * Describes to three clock muxes what feeds them and how their outputs are routed, and ties a
 * Si570 VCXO to the frequency kept in the ID-ROM image. The input mux works from a fixed
 * oscillator rate and the front-panel rate. The output and PXI muxes read the achieved frequencies
 * of the devices attached to them, so those devices need current plans before a fed mux updates.
 * Enable bits, board options and the ID-ROM are reached through one shared device map, which must
 * outlive these objects.
 */
#include "timing/melk/MelkTimingMuxes.h"

#include "support/TimeSource.h"
#include "timing/melk/MelkTimingDeviceMap.h"

namespace Corvane {

namespace {

using L = MelkTimingLayout;

// The mux constructors take the index by address, so these stay at namespace scope, where their
// storage lasts for the whole program.
constexpr std::int32_t InputMuxIndex = L::InputMux;
constexpr std::int32_t OutputMuxIndex = L::OutputMux;
constexpr std::int32_t PxiMuxIndex = L::PxiMux;
constexpr int EnableSettleMs = 10;
constexpr double OscillatorHz = 10e6;
constexpr double MHz = 1e6;

// CDCE18005 output type codes the module's board writes.
constexpr std::uint32_t TypeOff = Cdce18005Layout::TypeOff;

// A braced list shorter than Outputs still compiles and fills the remaining types with 0, so
// callers spell out all the entries.
void SetTypes(Cdce18005& mux, const std::uint32_t (&types)[Cdce18005Layout::Outputs])
{
    for (unsigned o = 0; o < Cdce18005Layout::Outputs; ++o)
        mux.SetOutputType(o, types[o], true);
}

void SetSources(MuxTimebaseDevice& mux, const unsigned (&sources)[Cdce18005Layout::Outputs])
{
    for (unsigned o = 0; o < Cdce18005Layout::Outputs; ++o)
        mux.SetOutputSource(o, sources[o]);
}

} // namespace

// --- muxes ---

Melk_TimingMux::Melk_TimingMux(Melk_TimingDeviceMap* map, const std::int32_t* index)
    : Cdce18005(map->Space(), index), m_map(map)
{
}

void Melk_TimingMux::EnableHook(const bool& enabled)
{
    m_map->SetMuxEnable(*this, enabled);
    // The wait follows switching off as well as switching on, and holds the calling thread each
    // time.
    TimeSource().SleepMs(EnableSettleMs);
}

Melk_TimingInputMux::Melk_TimingInputMux(Melk_TimingDeviceMap* map)
    : Melk_TimingMux(map, &InputMuxIndex)
{
}

void Melk_TimingInputMux::BeforeUpdate()
{
    SetInputFrequency(0, OscillatorHz);
    // The map's rate is scaled from MHz to the Hz used for the other inputs: 25 becomes 25e6.
    SetInputFrequency(1, m_map->FrontPanelInputRate() * 1e6);
    SetInputFrequency(2, OscillatorHz);
}

void Melk_TimingInputMux::ApplyDefaults()
{
    SetField5A(2);
    SetControlFlags(false, false, false, true, true, false);
    SetTypes(*this, {32, 32, 32, 32, 4});
    SetField5B(1);
    SetField6Flags(true, true);
    // The position is the output and the value its source: output 0 takes source 0, outputs 1 and
    // 4 take source 2, outputs 2 and 3 take source 1.
    SetSources(*this, {0, 2, 1, 1, 2});
}

// Both numbers name outputs of the upstream devices, not of this mux.
Melk_TimingFedMux::Melk_TimingFedMux(Melk_TimingDeviceMap* map, const std::int32_t* index,
                                     unsigned clockOutput, unsigned inputMuxOutput)
    : Melk_TimingMux(map, index), m_clockOutput(clockOutput), m_inputMuxOutput(inputMuxOutput)
{
}

void Melk_TimingFedMux::BeforeUpdate()
{
    // The sources are optional and tested separately; without one, the frequency already set for
    // its inputs stays.
    if (m_clockSource)
        SetInputFrequency(0, m_clockSource->ActualFrequency(m_clockOutput));
    if (m_inputMuxSource) {
        SetInputFrequency(1, m_inputMuxSource->ActualFrequency(m_inputMuxOutput));
        SetInputFrequency(2, m_inputMuxSource->ActualFrequency(4));
    }
}

void Melk_TimingFedMux::SetOutputsEnabled(bool on)
{
    for (unsigned o = 0; o < 4; ++o)
        SetOutputEnabled(o, on);
    WriteAllRegisters();
}

Melk_TimingOutputMux::Melk_TimingOutputMux(Melk_TimingDeviceMap* map)
    : Melk_TimingFedMux(map, &OutputMuxIndex, 0, 2)
{
}

void Melk_TimingOutputMux::ApplyDefaults()
{
    SetField5A(2);
    SetControlFlags(true, false, false, false, false, false);
    // The board option moves outputs 0 to 3 together; output 4 has type 1 either way.
    const std::uint32_t type = m_map->UsesAlternateOutputType() ? 8 : 32;
    SetTypes(*this, {type, type, type, type, 1});
    SetField5B(1);
    SetField6Flags(true, true);
    SetSources(*this, {0, 0, 1, 1, 2});
}

Melk_TimingPxiMux::Melk_TimingPxiMux(Melk_TimingDeviceMap* map)
    : Melk_TimingFedMux(map, &PxiMuxIndex, 1, 3)
{
}

void Melk_TimingPxiMux::ApplyDefaults()
{
    SetField5A(2);
    SetControlFlags(true, false, false, false, false, false);
    // FirstRouting decides outputs 0 to 2 and SecondRouting output 3 alone. With only
    // SecondRouting set, the types are off, off, off, 8, 8. Changing either flag has no effect
    // until this method runs again.
    if (FirstRouting)
        SetTypes(*this, {32, 58, 58, SecondRouting ? 8u : TypeOff, 8});
    else
        SetTypes(*this, {TypeOff, TypeOff, TypeOff, SecondRouting ? 8u : TypeOff, 8});
    SetField5B(1);
    SetField6Flags(true, true);
    SetSources(*this, {0, 0, 1, 1, 2});
}

void Melk_TimingPxiMux::SetControlFlag(bool on)
{
    m_map->SetPxiControlFlag(on);
}

// --- VCXO ---

Melk_TimingVcxo::Melk_TimingVcxo(Melk_TimingDeviceMap* map, I2CDevice* device)
    : Si570(device, Grade, StartupMHz), m_map(map)
{
}

void Melk_TimingVcxo::Initialize()
{
    // Cleared before the early return below, so a refusal from an earlier call is not reported for
    // this one.
    m_refusedFrequency.reset();
    if (m_map->PmcEeprom().ReadFailed()) {
        // Its startup frequency is in the ID-ROM: a reset would leave a chip at a frequency
        // nothing here knows, and every later change would be computed from a guess.
        ForgetFrequency();
        Log().Log("Melk_TimingVcxo: ID-ROM not read, VCXO left unprogrammed until it is read");
        return;
    }
    if (HasStoredFrequency()) {
        const double stored = StoredFrequency();
        // The image is outside input: a frequency the chip cannot make (beyond its range or in
        // a gap between its bands) would become the base of every later plan.
        if (IsValidFrequency(stored * MHz)) {
            // This is the override below, so it also writes the same value and the marker back to
            // the image. It has to precede the base Initialize, which starts from the start-up
            // frequency.
            SetStartupFrequency(stored);
        } else {
            m_refusedFrequency = stored;
            Log().LogDouble("Melk_TimingVcxo: stored frequency refused, MHz", stored);
        }
    }
    // Also reached with no stored frequency or a refused one; the start-up frequency set earlier
    // then applies, at first StartupMHz.
    Si570::Initialize();
}

void Melk_TimingVcxo::Reapply()
{
    // Left unprogrammed by Initialize, which said so.
    if (FrequencyKnown())
        Si570::Reapply();
}

double Melk_TimingVcxo::SetStartupFrequency(double megahertz)
{
    const double hz = Si570::SetStartupFrequency(megahertz);
    // Records the requested megahertz, not the hertz returned by the base class, so the next
    // Initialize asks for the same value again.
    StoreFrequency(megahertz);
    return hz;
}

double Melk_TimingVcxo::StoredFrequency() const
{
    return HasStoredFrequency() ? m_map->VcxoSection().Double(0) : StartupMHz;
}

bool Melk_TimingVcxo::HasStoredFrequency() const
{
    // An image whose read failed holds no frequency of this module's.
    return !m_map->PmcEeprom().ReadFailed() &&
           m_map->VcxoSection().Int(L::SectionMarkerInt) == L::SectionValid;
}

void Melk_TimingVcxo::StoreFrequency(double megahertz)
{
    auto& section = m_map->VcxoSection();
    section.SetDouble(0, megahertz);
    // This marker is what HasStoredFrequency tests, so the value goes in before the section is
    // declared valid.
    section.SetInt(L::SectionMarkerInt, L::SectionValid);
}

} // namespace Corvane
