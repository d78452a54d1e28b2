/*
 * Chains two clock stages: the primary is set first, its achieved frequency becomes the
 * secondary's input, and the secondary then works from that input. Initialize, Reapply and both
 * clock setters keep the order primary, FeedSecondary, secondary, CopySecondaryOutputs, because
 * each step uses the result of the one before. Reference and clock mode settings go to the
 * primary, while output indexes and reported frequencies come from the secondary.
 */
#include "clocks/ad9510/Ad9510Duo.h"

namespace Corvane {

Ad9510Duo_Tb::Ad9510Duo_Tb(Ad9510_Tb* primary, SerialPllTimebaseDevice* secondary)
    : PllTimebaseDevice(2, 4), m_primary(primary), m_secondary(secondary)
{
    // Index i here is the primary's input i too: Initialize and Reapply copy input frequencies
    // between the two without translation.
    SetInputEnabled(0, true);
    MapInput(0, 0);
    SetInputEnabled(1, true);
    MapInput(1, 1);
}

Ad9510Duo_Tb::~Ad9510Duo_Tb() = default;

void Ad9510Duo_Tb::Initialize()
{
    if (!HasChips())
        return;
    // Takes the primary's input frequencies up into this timebase. Reapply copies the other way,
    // so without this step it would overwrite the primary's values with whatever this object held.
    for (unsigned i = 0; i < 2; ++i)
        SetInputFrequency(i, m_primary->InputFrequency(i));
    m_primary->SetAutoApply(true);
    Ad9510PllPlanner& planner = m_primary->Planner();
    planner.SetPostDividerEnabled(true);
    // The style is stored before the list is built, and all settings are in place before the
    // primary's Initialize. Later changes to the public fields do not reach the planner until
    // Initialize runs again.
    planner.PostDividerStyle = PostDividerStyle;
    planner.BuildPostDividerList();
    planner.MasterPll_MaxOutput = MasterPll_MaxOutput;
    planner.LimitMasterPll = LimitMasterPll;
    TraceLog& log = m_primary->Log();
    log.LogInt64("Ad9510Duo_Tb::PostDividerStyle = ", PostDividerStyle, 10);
    log.LogBool("Ad9510Duo_Tb::LimitMasterPll = ", LimitMasterPll);
    log.LogDouble("Ad9510Duo_Tb::MasterPll_MaxOutput = ", MasterPll_MaxOutput);
    m_primary->Initialize();
    FeedSecondary();
    m_secondary->SetAutoApply(true);
    // A primary write not taken ends the pair's programming: the secondary, fed nothing, plans
    // nothing and reports 0 Hz (its Reapply writes nothing unfed), as after a failed Reapply.
    if (!m_primary->Programmed())
        m_secondary->Reapply();
    else
        m_secondary->Initialize();
    CopySecondaryOutputs(false);
}

void Ad9510Duo_Tb::FeedSecondary()
{
    const double f = m_primary->ActualClockFrequency();
    // Feeds the input the secondary has selected as its reference; its other inputs keep their
    // values.
    m_secondary->SetInputFrequency(static_cast<unsigned>(m_secondary->ReferenceSource()), f);
}

void Ad9510Duo_Tb::CopySecondaryOutputs(bool requested)
{
    for (unsigned o = 0; o < 4; ++o) {
        // Requests are copied only after a clock setter, which has just changed them in the
        // secondary; Initialize and Reapply refresh the achieved values alone.
        if (requested)
            SetOutputFrequency(o, m_secondary->OutputFrequency(o));
        SetActualFrequency(o, m_secondary->ActualFrequency(o));
    }
}

void Ad9510Duo_Tb::Reapply()
{
    if (!HasChips())
        return;
    for (unsigned i = 0; i < 2; ++i)
        m_primary->SetInputFrequency(i, InputFrequency(i));
    m_primary->Reapply();
    FeedSecondary();
    m_secondary->Reapply();
    CopySecondaryOutputs(false);
}

unsigned Ad9510Duo_Tb::AdcOutputIndex()
{
    return HasChips() ? m_secondary->AdcOutputIndex() : 0;
}

unsigned Ad9510Duo_Tb::DacOutputIndex()
{
    return HasChips() ? m_secondary->DacOutputIndex() : 0;
}

unsigned Ad9510Duo_Tb::AdcClockMultiplier()
{
    return HasChips() ? m_primary->AdcClockMultiplier() : 1;
}

unsigned Ad9510Duo_Tb::DacClockMultiplier()
{
    return HasChips() ? m_primary->DacClockMultiplier() : 1;
}

void Ad9510Duo_Tb::SetAdcClock(double hz)
{
    if (!HasChips())
        return;
    // The primary is asked for the rate divided by its multiplier, the secondary for the full
    // rate: with a multiplier of 4, 400 MHz asks 100 MHz of the primary and 400 MHz of the
    // secondary.
    m_primary->AdcView().SetRate(hz / m_primary->AdcClockMultiplier());
    FeedSecondary();
    m_secondary->AdcView().SetRate(hz);
    CopySecondaryOutputs(true);
}

// After a failed SetAdcClock the primary's Reapply here resets it and programs it whole.
void Ad9510Duo_Tb::SetDacClock(double hz)
{
    if (!HasChips())
        return;
    m_primary->DacView().SetRate(hz / m_primary->DacClockMultiplier());
    FeedSecondary();
    m_secondary->DacView().SetRate(hz);
    CopySecondaryOutputs(true);
}

void Ad9510Duo_Tb::WriteRegister(int chip, std::uint16_t address, std::uint8_t value)
{
    if (chip == 0 && m_primary)
        m_primary->WriteRegister(address, value);
    else if (chip != 0 && m_secondary)
        m_secondary->WriteRegister(address, value);
}

std::uint8_t Ad9510Duo_Tb::ReadRegister(int chip, std::uint16_t address)
{
    if (chip == 0)
        return m_primary ? m_primary->ReadRegister(address) : 0;
    // A missing chip reads as 0, which a caller cannot tell from a register holding 0.
    return m_secondary ? m_secondary->ReadRegister(address) : 0;
}

void Ad9510Duo_Tb::SetReferenceSource(std::int32_t source)
{
    if (!HasChips())
        return;
    PllTimebaseDevice::SetReferenceSource(source);
    m_primary->ReferenceSourceSetting = source;
    m_primary->SetReferenceSource(source);
}

std::int32_t Ad9510Duo_Tb::ReferenceSource() const
{
    return HasChips() ? m_primary->ReferenceSourceSetting : 1;
}

void Ad9510Duo_Tb::UseDirectClock()
{
    if (!HasChips())
        return;
    m_primary->ClockMode = 0;
    m_primary->SetFrequencyMode(false);
    m_primary->WriteClockSelect(0);
}

void Ad9510Duo_Tb::SetClockMode(std::int32_t mode)
{
    // This timebase's own frequency mode follows even without a primary; mode 1 alone turns it on.
    SetFrequencyMode(mode == 1);
    // Without a primary there is no chip to switch.
    if (!m_primary)
        return;
    m_primary->ClockMode = mode;
    m_primary->SetFrequencyMode(mode == 1);
    m_primary->WriteClockSelect(mode);
}

std::int32_t Ad9510Duo_Tb::ClockMode() const
{
    return HasChips() ? m_primary->ClockMode : 1;
}

void Ad9510Duo_Tb::SetExternalClockSelect(std::int32_t selection)
{
    if (HasChips())
        m_primary->StoreExternalClockSelect(selection);
}

std::int32_t Ad9510Duo_Tb::ExternalClockSelect() const
{
    return HasChips() ? m_primary->ExternalClockSelect() : 0;
}

std::int32_t Ad9510Duo_Tb::Decimation() const
{
    return HasChips() ? m_primary->Decimation() : 1;
}

bool Ad9510Duo_Tb::IsLocked()
{
    // Reports the primary's lock only; the secondary's state is not part of the answer.
    return m_primary ? m_primary->IsLocked() : false;
}

} // namespace Corvane
