/*
 * Translates the small source numbers of the clock I/O interfaces into calls on an LMK04800, a
 * CDCE62005 or a pair of AD9510 chips. Where the first two need their driver they fetch it through
 * Pll() and tolerate null: setters then do nothing and getters return a fixed number. The AD9510
 * pair sits in a wrapper that exists from construction but gets its chips in ResolveRequirements,
 * which therefore has to come before Reset and Preconfigure.
 */
#include "timing/fmc/FmcLibraryClockAdapters.h"

namespace Corvane {

namespace {

using L = FmcClockAdaptersLayout;

} // namespace

// --- LMK04800 ---

FmcLMK_Clock::FmcLMK_Clock(IRequires_LmkFmcClocks& supplier, IAddressingSpace& space,
                           const FmcClockRecord& record)
    : FmcPllClockAdapter(supplier), m_control(space, record.clockControl)
{
}

void FmcLMK_Clock::SetSampleClockSource(int source)
{
    Lmk04800* pll = Pll();
    if (!pll)
        return;
    // Any number but 1 means external, so 0 and 2 both set the flag to 1, which SampleClockSource
    // reports as 0.
    const bool external = source != 1;
    pll->ExternalClockFlag = external ? 1 : 0;
    pll->SetFrequencyMode(!external);
    pll->SetExternalClockMode(external);
}

int FmcLMK_Clock::SampleClockSource()
{
    const Lmk04800* pll = Pll();
    return pll && pll->ExternalClockFlag == 0 ? 1 : 0;
}

void FmcLMK_Clock::FmcClockIo::SetExtClockSrcSelection(int selection)
{
    // This bit lives in the module's control word, not in the PLL, so it can be set with no driver
    // present.
    m_owner->m_control.externalClockSelect.Assign(selection != 0);
}

int FmcLMK_Clock::FmcClockIo::ExtClockSrcSelection()
{
    return m_owner->m_control.externalClockSelect.Test() ? 1 : 0;
}

void FmcLMK_Clock::FmcClockIo::SetReferenceClockSource(int source)
{
    if (Lmk04800* pll = m_owner->Pll())
        pll->SelectReferenceSource(source == 2 ? 0 : 1);
}

int FmcLMK_Clock::FmcClockIo::ReferenceClockSource()
{
    const Lmk04800* pll = m_owner->Pll();
    // Sources 0 and 1 share reference index 1, so setting 1 reads back as 0.
    return pll && pll->SelectedReference() == 0 ? 2 : 0;
}

// --- CDCE62005 ---

void FmcAFE_Clock::SetSampleClockSource(int source)
{
    Cdce62005* pll = Pll();
    if (!pll)
        return;
    const bool external = source != 1;
    pll->ExternalClock = external ? 1 : 0;
    pll->SetFrequencyMode(!external);
    pll->SetExternalClockMode(external);
}

int FmcAFE_Clock::SampleClockSource()
{
    const Cdce62005* pll = Pll();
    return pll && pll->ExternalClock == 0 ? 1 : 0;
}

void FmcAFE_Clock::FmcClockIo::SetReferenceClockSource(int source)
{
    Cdce62005* pll = m_owner->Pll();
    if (!pll)
        return;
    // Unlisted sources fall to the secondary input: 7 is stored as code 2 and reads back as 1.
    const int code = source == 0   ? L::CdcePrimary
                     : source == 2 ? L::CdceAuxiliary
                                   : L::CdceSecondary;
    pll->ReferenceSelect = code;
    pll->SelectReferenceSource(code);
}

int FmcAFE_Clock::FmcClockIo::ReferenceClockSource()
{
    const Cdce62005* pll = m_owner->Pll();
    // The primary input also reads as 0, so callers can't tell a missing driver from it.
    if (!pll)
        return 0;
    return pll->ReferenceSelect == L::CdcePrimary     ? 0
           : pll->ReferenceSelect == L::CdceSecondary ? 1
                                                      : 2;
}

// --- dual AD9510 ---

FmcAd9510Duo_Clock::FmcAd9510Duo_Clock(IRequires_Ad9510DuoFmcClocks& supplier)
    : m_supplier(&supplier)
{
    m_duo.SetAutoApply(false);
}

void FmcAd9510Duo_Clock::ResolveRequirements()
{
    if (!Enabled())
        return;
    m_duo.SetPrimary(m_supplier->CreatePrimary());
    m_duo.SetSecondary(m_supplier->CreateSecondary());
}

void FmcAd9510Duo_Clock::Reset()
{
    if (Enabled())
        m_duo.Initialize();
}

void FmcAd9510Duo_Clock::Preconfigure()
{
    if (Enabled())
        m_duo.Reapply();
}

void FmcAd9510Duo_Clock::SetExternalClockSelect(int selection)
{
    m_duo.SetExternalClockSelect(selection == 1 ? 1 : 0);
}

int FmcAd9510Duo_Clock::ExternalClockSelect()
{
    return m_duo.ExternalClockSelect() == 1 ? 1 : 0;
}

void FmcAd9510Duo_Clock::AdClockIo::SetClockSource(int source)
{
    if (source == 1)
        m_owner->m_duo.SetClockMode(1);
    else
        m_owner->m_duo.UseDirectClock();
}

void FmcAd9510Duo_Clock::AdClockIo::SetReferenceSource(int source)
{
    Ad9510Duo_Tb& duo = m_owner->m_duo;
    // Rejected before the cast, which would turn -1 into a huge unsigned index.
    if (source < 0)
        return;
    const unsigned input = duo.InputOfSourceIndex(static_cast<unsigned>(source));
    if (duo.InputEnabled(input))
        duo.SetReferenceSource(static_cast<std::int32_t>(input));
}

bool FmcAd9510Duo_Clock::AdClockIo::ReferenceSource()
{
    Ad9510Duo_Tb& duo = m_owner->m_duo;
    // The bool keeps only zero or non-zero: logical sources 1 and 2 both read as true.
    return duo.SourceIndexOfInput(static_cast<unsigned>(duo.ReferenceSource())) != 0;
}

void FmcAd9510Duo_Clock::AdClockIo::SetReferenceFrequency(double hz)
{
    Ad9510Duo_Tb& duo = m_owner->m_duo;
    // The qualified name calls the PllTimebaseDevice version directly, bypassing any override;
    // ReferenceFrequency picks its input the same way, so both address the same one.
    duo.SetInputFrequency(static_cast<unsigned>(duo.PllTimebaseDevice::ReferenceSource()), hz);
}

double FmcAd9510Duo_Clock::AdClockIo::ReferenceFrequency()
{
    Ad9510Duo_Tb& duo = m_owner->m_duo;
    return duo.InputFrequency(static_cast<unsigned>(duo.PllTimebaseDevice::ReferenceSource()));
}

} // namespace Corvane
