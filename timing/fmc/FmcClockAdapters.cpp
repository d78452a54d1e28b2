/*
 * Turns the clock I/O calls of the FMC adapters into operations on the LMK04820 driver each
 * adapter owns. The nested clock I/O objects hold only a pointer to their adapter and fetch the
 * driver through Pll() on each call, so a replaced driver is picked up at once. Choosing the
 * sample clock is shared, while reference sources are numbered differently per adapter and
 * translated to chip inputs on a set and back on a read.
 */
#include "timing/fmc/FmcClockAdapters.h"

namespace Corvane {

namespace {

using L = FmcClockAdaptersLayout;

} // namespace

NullTimebaseRate& NullTimebaseRate::Instance()
{
    // Built on the first call and shared by the adapters without a driver. A rate view fetched
    // before ResolveRequirements stays this one, so callers must ask again once the driver exists.
    static NullTimebaseRate instance;
    return instance;
}

// --- the shared LMK04820 adapter ---

void Lmk20ClockAdapter::SetSampleClockSource(int source)
{
    Lmk04820* pll = Pll();
    if (!pll)
        return;
    if (source == 1) {
        pll->ExternalClockModeFlag = 0;
        pll->SetFrequencyMode(true);
        pll->SetExternalClockMode(false);
        return;
    }
    // This replaces whatever reference was selected before, and the internal branch above selects
    // none, so going back to source 1 does not by itself bring the earlier input back.
    pll->SelectReferenceSource(L::Clkin1);
    pll->ExternalClockModeFlag = 1;
    pll->SetFrequencyMode(false);
    pll->SetExternalClockMode(true);
}

int Lmk20ClockAdapter::SampleClockSource()
{
    const Lmk04820* pll = Pll();
    if (!pll)
        return 0;
    // Answers from the driver's flag, not from the chip. A source of 5 takes the external path and
    // so reads back as 0.
    return pll->ExternalClockModeFlag == 0 ? 1 : 0;
}

// --- Harlo ---

HarloLMK20_Clock::HarloLMK20_Clock(IRequires_Lmk20FmcClocks& supplier, IAddressingSpace& space,
                                   const FmcClockRecord& record)
    : Lmk20ClockAdapter(supplier)
{
    (void)space;
    (void)record;
}

void HarloLMK20_Clock::HarloClockIo::SetReferenceClockSource(int source)
{
    if (Lmk04820* pll = m_owner->Pll())
        pll->SelectReferenceSource(source == 1 ? L::Clkin1 : source == 2 ? L::Clkin2 : L::Clkin0);
}

int HarloLMK20_Clock::HarloClockIo::ReferenceClockSource()
{
    const Lmk04820* pll = m_owner->Pll();
    if (!pll)
        return 0;
    const std::int32_t input = pll->SelectedReference();
    // Inverse of the setter's mapping: source 5 falls to input 0 and reads back as 0, the same
    // value a missing driver gives.
    return input == L::Clkin0 ? 0 : input == L::Clkin1 ? 1 : 2;
}

void HarloLMK20_Clock::HarloClockIo::SetLowLatencySync(bool on)
{
    if (Lmk04820* pll = m_owner->Pll())
        pll->SetSyncRouting(on ? L::LowLatencySync : L::SyncToLogic);
}

bool HarloLMK20_Clock::HarloClockIo::LowLatencySync()
{
    const Lmk04820* pll = m_owner->Pll();
    return pll && pll->SyncRouting() == L::LowLatencySync;
}

// --- Quessa ---

QuessaLMK20_Clock::QuessaLMK20_Clock(IRequires_Lmk20FmcClocks& supplier, IAddressingSpace& space,
                                     const FmcClockRecord& record)
    : Lmk20ClockAdapter(supplier), m_control(space, record.clockControl)
{
}

void QuessaLMK20_Clock::QuessaClockIo::SetExtClockSrcSelection(int selection)
{
    m_owner->m_control.externalClockSelect.Assign(selection != 0);
}

int QuessaLMK20_Clock::QuessaClockIo::ExtClockSrcSelection()
{
    return m_owner->m_control.externalClockSelect.Test() ? 0 : 1;
}

void QuessaLMK20_Clock::QuessaClockIo::SetReferenceClockSource(int source)
{
    // Sources 0 and 1 are crossed against the chip's inputs here: 0 selects input 1 and 1 selects
    // input 0, so Harlo's numbering must not be reused.
    if (Lmk04820* pll = m_owner->Pll())
        pll->SelectReferenceSource(source == 0 ? L::Clkin1 : source == 2 ? L::Clkin2 : L::Clkin0);
}

int QuessaLMK20_Clock::QuessaClockIo::ReferenceClockSource()
{
    const Lmk04820* pll = m_owner->Pll();
    if (!pll)
        return 0;
    const std::int32_t input = pll->SelectedReference();
    return input == L::Clkin1 ? 0 : input == L::Clkin0 ? 1 : 2;
}

bool QuessaLMK20_Clock::QuessaClockIo::SerDesCalibrationOk()
{
    const Lmk04820* pll = m_owner->Pll();
    return pll && pll->Synced();
}

// --- library LMK04820 ---

void FmcLMK20_Clock::FmcClockIo::SetReferenceClockSource(int source)
{
    Lmk04820* pll = m_owner->Pll();
    if (!pll || source < 0)
        return;
    // Negative sources are rejected above because the cast would turn them into huge indexes. A
    // source whose input is disabled leaves the present reference in place, without telling the
    // caller.
    const unsigned input = pll->InputOfSourceIndex(static_cast<unsigned>(source));
    if (pll->InputEnabled(input))
        pll->SelectReferenceSource(static_cast<std::int32_t>(input));
}

int FmcLMK20_Clock::FmcClockIo::ReferenceClockSource()
{
    const Lmk04820* pll = m_owner->Pll();
    if (!pll)
        return 0;
    return static_cast<int>(
        pll->SourceIndexOfInput(static_cast<unsigned>(pll->SelectedReference())));
}

} // namespace Corvane
