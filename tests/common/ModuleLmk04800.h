/*
 * Answers the clock-chip base class's board-specific questions with fixed values, over an
 * addressing space the test supplies.
 */
#pragma once

#include "clocks/lmk/Lmk04800.h"

namespace TestSupport {

// A module's LMK04800: 10 MHz references, a 100 MHz VCXO, the converter clock on output 0.
class ModuleLmk04800 final : public Corvane::Lmk04800
{
public:
    explicit ModuleLmk04800(Corvane::IAddressingSpace& space) : Lmk04800(space, &kIndexes, 0)
    {
        SetInputFrequency(0, 10e6);
        SetInputFrequency(1, 10e6);
        SetAutoApply(false);
    }
    unsigned AdcOutputIndex() override { return 0; }
    unsigned DacOutputIndex() override { return 0; }
    void SetAdcClock(double hz) override { SetOutputFrequency(0, hz); }
    // Both converters share output 0, so only the ADC setter sets its frequency.
    void SetDacClock(double) override {}
    void OnInit() override
    {
        SetOutputUsed(0, true);
        SetOutputFormat(0, 1, true);
    }
    void OnReapply() override {}
    double ReferenceFrequency() override { return 10e6; }
    double VcxoFrequency() override { return 100e6; }
    double TargetPdf2Frequency() override { return 100e6; }

private:
    // Static, so the address handed to the base class is valid before this object's own part is
    // constructed.
    static constexpr Corvane::Lmk04800::RegisterIndexes kIndexes{0, 1};
};

} // namespace TestSupport
