#include "timing/melk/MelkClockSettings.h"

#include <string>

namespace Corvane::Melk_Clock {

namespace {

template <std::size_t N>
void RegisterMux(IniSettingsStore& store, const std::string& mux,
                 std::array<MuxOutputSettings, N>& outputs)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::string key = mux + std::to_string(i);
        store.Add(IniSetting<int>(key + "Source", &outputs[i].Source, 0));
        store.Add(IniSetting<int>(key + "DivIdx", &outputs[i].DivIdx, 0));
        store.Add(IniSetting<unsigned>(key + "Phase", &outputs[i].Phase, 0u));
    }
}

} // namespace

void Settings::RegisterSettings(IniSettingsStore& store)
{
    const Settings defaults;
    RegisterMux(store, "InMux", InMux);
    store.Add(IniSetting<double>("FrontPanelInputRate", &FrontPanelInputRate,
                                 defaults.FrontPanelInputRate));
    store.Add(IniSetting<double>("PllFrequency", &PllFrequency, defaults.PllFrequency));
    store.Add(IniSetting<unsigned>("PllOutPhase", &PllOutPhase, defaults.PllOutPhase));
    store.Add(IniSetting<unsigned>("DebugOutPhase", &DebugOutPhase, defaults.DebugOutPhase));
    store.Add(IniSetting<double>("PhaseDetectorFrequency", &PhaseDetectorFrequency,
                                 defaults.PhaseDetectorFrequency));
    store.Add(IniSetting<int>("PllBoost", &PllBoost, defaults.PllBoost));
    store.Add(IniSetting<int>("ExtClockSrc", &ExtClockSrc, defaults.ExtClockSrc));
    store.Add(IniSetting<bool>("GpsEnabled", &GpsEnabled, defaults.GpsEnabled));
    RegisterMux(store, "OutMux", OutMux);
    RegisterMux(store, "PxiMux", PxiMux);
    store.Add(IniSetting<int>("ExternalTrigger", &ExternalTrigger, defaults.ExternalTrigger));
    store.Add(IniSetting<int>("Framed", &Framed, defaults.Framed));
    store.Add(IniSetting<int>("FrameSize", &FrameSize, defaults.FrameSize));
    store.Add(IniSetting<bool>("TriggerMasterEnable", &TriggerMasterEnable,
                               defaults.TriggerMasterEnable));
    store.Add(IniSetting<bool>("TriggerActivate", &TriggerActivate, defaults.TriggerActivate));
    store.Add(IniSetting<int>("TriggerSampleClockSrc", &TriggerSampleClockSrc,
                              defaults.TriggerSampleClockSrc));
    store.Add(IniSetting<int>("TriggerType", &TriggerType, defaults.TriggerType));
    store.Add(IniSetting<int>("PpsSource", &PpsSource, defaults.PpsSource));
    store.Add(IniSetting<int>("TriggerInSec", &TriggerInSec, defaults.TriggerInSec));
}

void Settings::SetRoutingLabels()
{
    if (Chassis != 0)
        RoutingLabels = {"DSTAR A: ", "DSTAR B: ", "DSTAR C: ", "Pxi In: "};
    else
        RoutingLabels = {"Out 0: ", "Out 1: ", "Out 2: ", "Out 3: "};
}

} // namespace Corvane::Melk_Clock
