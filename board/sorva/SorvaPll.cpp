/*
 * Wraps the board's AD9516 driver for the clock sub-device, keeping negative input numbers away
 * from it and switching between its starting VCO range and the wide one.
 */
#include "board/sorva/SorvaPll.h"

namespace Corvane {

// The range is read through m_pll, declared first and so already filled; `pll` is empty by then.
Tarvo_Sorva_PllAdapter::Tarvo_Sorva_PllAdapter(std::unique_ptr<Tarvo_Sorva_Pll> pll)
    : m_pll(std::move(pll)), m_defaultMinimum(m_pll->VcoRange().MinFrequency()),
      m_defaultMaximum(m_pll->VcoRange().MaxFrequency())
{
}

void Tarvo_Sorva_PllAdapter::SetInputFrequency(int input, double hz)
{
    if (input >= 0)
        m_pll->SetInputFrequency(unsigned(input), hz);
}

double Tarvo_Sorva_PllAdapter::InputFrequency(int input)
{
    return input >= 0 ? m_pll->InputFrequency(unsigned(input)) : 0.0;
}

void Tarvo_Sorva_PllAdapter::ChooseVcoRange(std::uint32_t variant)
{
    if (variant == SorvaPllLayout::WideVcoVariant)
        m_pll->SetVcoRange(SorvaPllLayout::WideVcoMinimum, SorvaPllLayout::WideVcoMaximum);
    else
        m_pll->SetVcoRange(m_defaultMinimum, m_defaultMaximum);
}

} // namespace Corvane
