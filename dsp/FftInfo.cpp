#include "dsp/FftInfo.h"

#include "dsp/FftWindowTables.h"
#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

#include <limits>

std::string FftChannelName(int board, int core)
{
    std::string name("FFT [");
    name.append(std::to_string(board)).append("][").append(std::to_string(core)).append("]");
    return name;
}

FftRecordRules FftRules(const std::string& prefix, int sources)
{
    using Corvane::ValueRule;
    using Index = ValueRule<std::int32_t>;
    constexpr float fasdField = 65535.0f / 32768.0f;
    return {Index(prefix + "Source", 0,
                  sources > 0 ? sources - 1 : std::numeric_limits<std::int32_t>::max()),
            Index(prefix + "Window", 0, static_cast<std::int32_t>(FftWindowCount) - 1),
            ValueRule<float>(prefix + "Fasd", 0.0f, fasdField), Index(prefix + "OutputMode", 0, 1),
            Index(prefix + "TriggerMode", 0, 2),
            // The frame period 1 / Fps is a float.
            ValueRule<float>(prefix + "Fps", 1.0f / std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::max())};
}

void RegisterFftInfoSettings(Corvane::IniSettingsStore& store, const std::string& prefix,
                             FftInfo& info, int sources)
{
    using Corvane::CheckedIniSetting;
    using Corvane::IniSetting;
    const FftInfo defaults;
    const FftRecordRules rules = FftRules(prefix, sources);
    store.Add(Corvane::CheckedIniFlag(prefix + "Enable", &info.Enable, defaults.Enable));
    store.Add(CheckedIniSetting<int>(rules.Source, &info.Source, defaults.Source));
    store.Add(CheckedIniSetting<int>(rules.Window, &info.Window, defaults.Window));
    store.Add(CheckedIniSetting<float>(rules.Fasd, &info.Fasd, defaults.Fasd));
    store.Add(
        Corvane::CheckedIniFlag(prefix + "FasdEnable", &info.FasdEnable, defaults.FasdEnable));
    store.Add(CheckedIniSetting<int>(rules.OutputMode, &info.OutputMode, defaults.OutputMode));
    store.Add(CheckedIniSetting<int>(rules.TriggerMode, &info.TriggerMode, defaults.TriggerMode));
    store.Add(CheckedIniSetting<float>(rules.Fps, &info.Fps, defaults.Fps));
    store.Add(IniSetting<std::string>(prefix + "ThresholdFile", &info.ThresholdFile,
                                      defaults.ThresholdFile));
}
