#pragma once

#include "settings/IniSaver.h"

#include <array>

namespace Corvane::Melk_Clock {

// Source type, divider position and phase of one output of a CDCE clock mux.
struct MuxOutputSettings
{
    int Source = 0;
    int DivIdx = 0; // position in the CDCE divider list
    unsigned Phase = 0;
};

// The keyed settings of one Melk timing module, in the settings file's only group. Frequencies
// in MHz.
struct Settings
{
    std::array<MuxOutputSettings, 5> InMux{};
    double FrontPanelInputRate = 20.0;
    double PllFrequency = 250.0;
    unsigned PllOutPhase = 0;
    unsigned DebugOutPhase = 0;
    double PhaseDetectorFrequency = 0.01;
    int PllBoost = 0;
    int ExtClockSrc = 0;
    bool GpsEnabled = true;
    std::array<MuxOutputSettings, 4> OutMux{};
    std::array<MuxOutputSettings, 4> PxiMux{};
    int ExternalTrigger = 0;
    int Framed = 0;
    int FrameSize = 16384;
    bool TriggerMasterEnable = true;
    bool TriggerActivate = true;
    int TriggerSampleClockSrc = 0;
    int TriggerType = 0;
    int PpsSource = 0;
    int TriggerInSec = 1;

    // Binds every key to this record, in the file's key order.
    void RegisterSettings(IniSettingsStore& store);
};

} // namespace Corvane::Melk_Clock
