#include "dsp/FftInfo.h"

#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

std::string FftChannelName(int board, int core)
{
    std::string name("FFT [");
    name.append(std::to_string(board)).append("][").append(std::to_string(core)).append("]");
    return name;
}

void RegisterFftInfoSettings(Corvane::IniSettingsStore& store, const std::string& prefix,
                             FftInfo& info)
{
    using Corvane::IniSetting;
    const FftInfo defaults;
    store.Add(IniSetting<bool>(prefix + "Enable", &info.Enable, defaults.Enable));
    store.Add(IniSetting<int>(prefix + "Source", &info.Source, defaults.Source));
    store.Add(IniSetting<int>(prefix + "Window", &info.Window, defaults.Window));
    store.Add(IniSetting<float>(prefix + "Fasd", &info.Fasd, defaults.Fasd));
    store.Add(IniSetting<bool>(prefix + "FasdEnable", &info.FasdEnable, defaults.FasdEnable));
    store.Add(IniSetting<int>(prefix + "OutputMode", &info.OutputMode, defaults.OutputMode));
    store.Add(IniSetting<int>(prefix + "TriggerMode", &info.TriggerMode, defaults.TriggerMode));
    store.Add(IniSetting<float>(prefix + "Fps", &info.Fps, defaults.Fps));
    store.Add(IniSetting<std::string>(prefix + "ThresholdFile", &info.ThresholdFile,
                                      defaults.ThresholdFile));
}
