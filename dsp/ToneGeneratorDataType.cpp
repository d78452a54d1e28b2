/*
 * Builds tone records and ties their values to settings keys. ToneRules makes the key names and
 * limits, and RegisterToneSettings pairs each rule with a pointer to the field it governs.
 */
#include "dsp/ToneGeneratorDataType.h"

#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

// Tone 2 of `record` is ignored: a record starting 71, 0, 1 gives both tones 71, 0, 1.
ToneGeneratorDataType ToneGeneratorDataType::BothTonesFrom(const ToneGeneratorDataType& record)
{
    return {record.freq1, record.ph1, record.gain1, record.freq1, record.ph1, record.gain1};
}

ToneRecordRules ToneRules(const std::string& name)
{
    using Rule = Corvane::ValueRule<float>;
    // Open ends refuse -2 and 2 themselves.
    const auto gain = [&name](const char* suffix) {
        return Rule(name + suffix, -2.0f, 2.0f, Rule::Ends::Open);
    };
    return {Rule::Any(name + "-tone_freq1"), Rule::Any(name + "-tone_ph1"), gain("-tone_gain1"),
            Rule::Any(name + "-tone_freq2"), Rule::Any(name + "-tone_ph2"), gain("-tone_gain2")};
}

void RegisterToneSettings(Corvane::IniSettingsStore& store, const std::string& name,
                          ToneGeneratorDataType& tone)
{
    const ToneRecordRules rules = ToneRules(name);
    // The rules are held by reference, so `rules` has to live until the loop ends.
    const struct
    {
        const Corvane::ValueRule<float>& rule;
        float* field;
    } keys[] = {{rules.Frequency1, &tone.freq1}, {rules.Phase1, &tone.ph1},
                {rules.Gain1, &tone.gain1},      {rules.Frequency2, &tone.freq2},
                {rules.Phase2, &tone.ph2},       {rules.Gain2, &tone.gain2}};
    for (const auto& key : keys)
        store.Add(Corvane::CheckedIniSetting<float>(key.rule, key.field, *key.field));
}
