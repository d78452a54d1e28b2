/*
 * Creates the clock chips at ResolveRequirements, initialises them at Reset and refreshes them at
 * Preconfigure. The steps have to run in that order, since the later ones act on the devices made
 * by the first and skip those that are null. SetVcxoControl and SetReferenceSource act at once,
 * outside these steps.
 */
#include "board/frontend/GenericClock.h"

namespace Corvane {

TarvoAFE_Clock::TarvoAFE_Clock(IRequires_StdClocks& requirements, IAddressingSpace& window,
                               const Record& record)
    : m_requirements(&requirements), m_control(window, record.clockControl)
{
}

TarvoAFE_Clock::~TarvoAFE_Clock()
{
    m_pll.reset();
    m_vcxo.reset();
    m_linkage.reset();
}

void TarvoAFE_Clock::ResolveRequirements()
{
    if (!Enabled())
        return;
    // The VCXO is created on the linkage's I2C device, so the linkage has to exist first.
    m_linkage.reset(m_requirements->StdClockSource());
    m_vcxo.reset(m_requirements->StdClockFor(m_linkage ? m_linkage->I2cDevice() : nullptr));
    m_pll.reset(m_requirements->StdPll());
}

void TarvoAFE_Clock::Reset()
{
    if (!Enabled())
        return;
    // A board that answered with fewer devices gets what it has set up.
    if (m_linkage) {
        m_linkage->Reset();
        m_linkage->SetControl(true);
    }
    if (m_vcxo)
        m_vcxo->Initialize();
    if (m_pll) {
        // Enable does nothing on a PLL that is already on, so Initialize follows to set the chip
        // up again on a repeated Reset.
        m_pll->Enable(true);
        m_pll->Initialize();
    }
}

void TarvoAFE_Clock::Preconfigure()
{
    if (!Enabled())
        return;
    if (m_vcxo)
        m_vcxo->Reapply();
    if (m_pll)
        m_pll->Reapply();
}

void TarvoAFE_Clock::SetVcxoControl(bool on)
{
    if (m_linkage)
        m_linkage->SetControl(on);
}

void TarvoAFE_Clock::TarvoClockIo::SetReferenceSource(int source)
{
    // Source 1 selects input 2, any other source input 1; the choice is stored even without a PLL.
    m_owner->m_referenceSelection = source == 1 ? 2 : 1;
    Tell(&IStdPll::SelectReference, m_owner->m_referenceSelection);
}

Tarvo_ClockMux::Tarvo_ClockMux(IRequires_ClockMux& requirements, int mux)
    : m_requirements(&requirements), m_number(mux)
{
}

Tarvo_ClockMux::~Tarvo_ClockMux() = default;

void Tarvo_ClockMux::ResolveRequirements()
{
    m_mux.reset(m_requirements->CreateClockMux(m_number));
}

void Tarvo_ClockMux::Reset()
{
    if (Enabled() && m_mux)
        m_mux->Initialize();
}

void Tarvo_ClockMux::Preconfigure()
{
    if (Enabled() && m_mux)
        m_mux->Update();
}

} // namespace Corvane
