#pragma once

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

// The six keys name + "-tone_freq1" .. name + "-tone_gain2", bound to `tone`, defaults the
// values it holds now.
void RegisterToneSettings(Corvane::IniSettingsStore& store, const std::string& name,
                          ToneGeneratorDataType& tone);
