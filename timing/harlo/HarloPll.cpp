/*
 * Prepares the clock chip of the Harlo carrier through its LMK04820 base class. The constructor
 * passes on the chip's register positions, the input rates and the active output. OnInit then
 * turns the output table into base-class calls and selects feedback and reference. At run time
 * SetAdcClock spreads one sample rate over the outputs, and EnableAllOutputs switches them as a
 * group.
 */
#include "timing/harlo/HarloPll.h"

#include "timing/harlo/HarloLayout.h"

namespace Corvane {

namespace {

// Output formats of the carrier's plan: 0 powered down, 5 and 6 the chip's other formats.
constexpr std::uint32_t PoweredDown = 0;
constexpr std::uint32_t FormatA = 5;
constexpr std::uint32_t FormatB = 6;
constexpr unsigned UnusedPair = 1; // outputs 2 and 3

struct OutputPlan
{
    unsigned output;
    bool used;
    std::uint32_t format;
    bool noSysref;
};

// Output 6 counts as used although its format is powered down, because OnInit takes the zero-delay
// feedback from it.
constexpr OutputPlan kOutputs[] = {
    {0, true, FormatA, false},      {1, true, FormatA, true},   {2, false, PoweredDown, false},
    {3, false, PoweredDown, false}, {4, true, FormatA, false},  {5, true, FormatA, false},
    {6, true, PoweredDown, false},  {7, true, FormatA, false},  {8, true, FormatA, false},
    {9, true, FormatB, false},      {10, true, FormatA, false}, {11, true, FormatB, false},
    {12, true, FormatA, false},     {13, true, FormatA, true},
};

} // namespace

Harlo_Pll::Harlo_Pll(IAddressingSpace& window, HarloDeviceMap* map)
    : Lmk04820(window,
               {static_cast<std::int32_t>(HarloLayout::LmkPllControl),
                static_cast<std::int32_t>(HarloLayout::LmkSpi)},
               OperatingMode, SyncRouting),
      m_map(map)
{
    FeedbackAdjust = true;
    for (unsigned input = 0; input < 3; ++input)
        SetInputFrequency(input, InputHz);
    SelectActiveOutput();
}

Harlo_Pll::~Harlo_Pll() = default;

// The divider steps up at 400 MHz, 800 MHz and 1.6 GHz, which keeps the result within 400 MHz for
// rates up to 3.2 GHz. For example 399 MHz passes unchanged, 400 MHz gives 200 MHz and 1 GHz gives
// 250 MHz.
double Harlo_Pll::Output4Frequency(double hz)
{
    if (hz >= 1.6e9)
        return hz / 8;
    if (hz >= 8e8)
        return hz / 4;
    if (hz >= 4e8)
        return hz / 2;
    return hz;
}

// Outputs 1 and 13, the two marked noSysref in the table, get no rate here.
void Harlo_Pll::SetAdcClock(double hz)
{
    for (unsigned output : {0u, 2u, 3u})
        SetOutputFrequency(output, hz);
    SetOutputFrequency(4, Output4Frequency(hz));
    for (unsigned output = 5; output <= 12; ++output)
        SetOutputFrequency(output, hz);
}

void Harlo_Pll::OnInit()
{
    TraceScope scope(m_log, "Harlo_Pll::OnInit()");
    SetClockInputType(0, true);
    SetClockInputType(1, false);
    SetClockInputType(2, false);
    SetOutputPairPowerDown(UnusedPair, true);
    for (const OutputPlan& plan : kOutputs) {
        SetOutputUsed(plan.output, plan.used);
        SetOutputFormat(plan.output, plan.format, true, false);
        if (plan.noSysref)
            DisableSysrefOutput(plan.output);
    }
    // Zero-delay feedback from output 6: the operating mode's feedback path with that source.
    FeedbackMux = FeedbackFromOutput6;
    // The qualifier is needed because this class's own OperatingMode constant hides the base
    // function of that name.
    SetOperatingMode(Lmk04820::OperatingMode());
    MaxOutputFrequency[4] = static_cast<float>(Output4LimitHz);
    for (unsigned output : SyncSwitchedOutputs)
        SyncSwitched[output] = 1;
    SelectReferenceSource(0);
    SetSyncPolarity(true, false);
}

void Harlo_Pll::EnableAllOutputs(bool on)
{
    TraceScope scope(m_log, "Harlo_Pll::EnableAllOutputs()");
    for (unsigned output : SwitchedOutputs)
        SetOutputEnabled(output, on);
    WriteDataRegisters();
}

} // namespace Corvane
