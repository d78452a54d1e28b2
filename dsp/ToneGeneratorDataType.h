#pragma once

#include "settings/ValueRule.h"

#include <string>

namespace Corvane {
class IniSettingsStore;
}

// The settings of one two-tone generator: frequencies in MHz, phases in degrees, gains as
// fractions of full scale. Only tone 1 reaches the hardware; tone 2 is stored and saved.
struct ToneGeneratorDataType
{
    float freq1{};
    float ph1{};
    float gain1{};
    float freq2{};
    float ph2{};
    float gain2{};

    // Both tones set from the first three values of `record`, as a generator starts out.
    static ToneGeneratorDataType BothTonesFrom(const ToneGeneratorDataType& record);
};

// The rules of a generator's six keys, named as RegisterToneSettings names them: any finite
// frequency and phase, gains inside (-2, 2). The window's tone table checks by the same rules.
struct ToneRecordRules
{
    Corvane::ValueRule<float> Frequency1;
    Corvane::ValueRule<float> Phase1;
    Corvane::ValueRule<float> Gain1;
    Corvane::ValueRule<float> Frequency2;
    Corvane::ValueRule<float> Phase2;
    Corvane::ValueRule<float> Gain2;
};
ToneRecordRules ToneRules(const std::string& name);

// The six keys name + "-tone_freq1" .. name + "-tone_gain2", bound to `tone`, defaults the
// values it holds now, each under its rule.
void RegisterToneSettings(Corvane::IniSettingsStore& store, const std::string& name,
                          ToneGeneratorDataType& tone);
