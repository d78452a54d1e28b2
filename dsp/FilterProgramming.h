#pragma once

#include "dsp/FilterConfig.h"

namespace Lumo {

// A filter record into a DDC or DUC lowpass filter: CIC shift and rate, then each FIR stage's
// start address followed by its coefficients, Cfir, PFir, Fir1, Fir2.
template <class LowPass> void ProgramLowPass(LowPass& sub, unsigned core, const FilterConfig& f)
{
    const auto shift = [](std::int32_t n) { return static_cast<unsigned>(n); };
    sub.SetCicLsb(core, shift(f.Cic.ShiftNum), f.Cic.ShiftDir != 0);
    sub.SetCicRate(core, shift(f.Cic.CicRate));
    sub.SetCfirStartAddress(core, shift(f.Cfir.ShiftNum), f.Cfir.ShiftDir != 0);
    sub.LoadCfirCoefficients(core, f.Cfir.Coefficients);
    sub.SetPfirStartAddress(core, shift(f.PFir.ShiftNum), f.PFir.ShiftDir != 0);
    sub.LoadPfirCoefficients(core, f.PFir.Coefficients);
    sub.SetFir1StartAddress(core, shift(f.Fir1.ShiftNum), f.Fir1.ShiftDir != 0);
    sub.LoadFir1Coefficients(core, f.Fir1.Coefficients);
    sub.SetFir2StartAddress(core, shift(f.Fir2.ShiftNum), f.Fir2.ShiftDir != 0);
    sub.LoadFir2Coefficients(core, f.Fir2.Coefficients);
}

// The polyphase start address, then bank i from section "Poly" + i.
template <class Polyphase>
void ProgramPolyphase(Polyphase& sub, unsigned core, const FilterConfig& f)
{
    sub.SetStartAddress(core, static_cast<unsigned>(f.Poly.ShiftNum), f.Poly.ShiftDir != 0);
    for (std::size_t i = 0; i < f.Poly.Sections.size(); ++i)
        sub.LoadCoefficients(core, static_cast<unsigned>(i), f.Poly.Sections[i].Coefficients);
}

// A filter record into every lowpass and polyphase submodule of a channel (each held by pointer,
// its Sub() the submodule).
template <class LowPasses, class Polyphases>
void ProgramFilters(LowPasses& lowPass, Polyphases& polyphase, unsigned core, const FilterConfig& f)
{
    for (auto& l : lowPass)
        ProgramLowPass(l->Sub(), core, f);
    for (auto& p : polyphase)
        ProgramPolyphase(p->Sub(), core, f);
}

} // namespace Lumo
