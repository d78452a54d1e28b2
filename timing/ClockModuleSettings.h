#pragma once

#include "settings/ValueRule.h"

#include <cstdint>

// The clock-module settings the timing tab edits and the clock proxy hands to every module
// before it opens or starts. What a module makes of each field is its wrapper's business.
// The initial values are those of a freshly configured timing module, so the tab shows sensible
// values when no module is enabled.
struct ClockModuleSettings
{
    double ReferenceRate = 20.0;           // MHz
    std::int32_t ReferenceClockSource = 0; // position in the module's reference source list
    double SampleClockRate = 250.0;        // MHz
    std::int32_t SampleClockSource = 0;    // position in the module's sample clock source list
    std::int32_t TriggerSource = 0;
    std::int32_t FrameMode = 0;
    std::int32_t FrameSize = 16384;
    std::int32_t TriggerType = 0;
    std::int32_t ExtClockSource = 0; // position in the module's external clock source list
    std::int32_t PpsSource = 0;
    std::int32_t TriggerInSec = 1; // seconds until a trigger-in fires

    bool operator==(const ClockModuleSettings&) const = default;
};

// The rules of the record's numeric fields, as the settings file of the module they are handed
// to keeps the keys they map to: what the timing page admits, the module's file loads back.
struct ClockFieldRules
{
    Corvane::ValueRule<double> ReferenceRate;
    Corvane::ValueRule<double> SampleClockRate;
    Corvane::ValueRule<int> FrameSize;
    Corvane::ValueRule<int> TriggerInSec;
};
