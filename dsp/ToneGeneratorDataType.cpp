#include "dsp/ToneGeneratorDataType.h"

#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

ToneGeneratorDataType ToneGeneratorDataType::BothTonesFrom(const ToneGeneratorDataType& record)
{
    return {record.freq1, record.ph1, record.gain1, record.freq1, record.ph1, record.gain1};
}

void RegisterToneSettings(Corvane::IniSettingsStore& store, const std::string& name,
                          ToneGeneratorDataType& tone)
{
    const struct
    {
        const char* suffix;
        float* field;
    } keys[] = {{"-tone_freq1", &tone.freq1}, {"-tone_ph1", &tone.ph1},
                {"-tone_gain1", &tone.gain1}, {"-tone_freq2", &tone.freq2},
                {"-tone_ph2", &tone.ph2},     {"-tone_gain2", &tone.gain2}};
    for (const auto& key : keys)
        store.Add(Corvane::IniSetting<float>(name + key.suffix, key.field, *key.field));
}
