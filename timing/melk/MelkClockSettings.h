#pragma once

#include "settings/IniSaver.h"

#include <array>
#include <cstdint>
#include <string>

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

    // Fields without a key. Nothing in the program sets them; they hold the values of a
    // plain module: no chassis routing, no per-output flags, the reference oscillator on at
    // its centre tuning, GPS epochs not echoed.
    int Chassis = 0; // non-zero: the DSTAR routing labels
    std::array<std::string, 4> RoutingLabels;
    int InMuxOutputFlag = 0;
    int OutMuxOutputFlag = 0;
    int PxiMuxOutputFlag = 0;
    int ReferenceOscillatorEnable = 1;
    int ReferenceOscillatorTuning = 0;
    bool GpsReport = false;
    bool PxiFirstRouting = false;
    bool PxiSecondRouting = false;
    bool PxiControl = false;

    // What Start achieved, MHz (dividers as positions in the CDCE divider list or as
    // dividers where named so).
    template <std::size_t N> struct MuxStatus
    {
        std::array<double, 3> Inputs{};
        std::array<double, N> Outputs{};
    };
    MuxStatus<5> InMuxStatus;
    MuxStatus<4> OutMuxStatus;
    MuxStatus<4> PxiMuxStatus;
    struct PllStatus
    {
        unsigned Output1DivIdx = 0;
        unsigned Output8DivIdx = 0;
        std::array<double, 2> ReferenceInputs{};
        double ActualRate = 0.0;
        double Output8Frequency = 0.0;
    } Pll;
    struct TriggerStatus
    {
        double SampleClockInput = 0.0;
        double OutMux4Frequency = 0.0;
        std::uint32_t OutMux4Divider = 0;
        double PxiMux4Frequency = 0.0;
        std::uint32_t PxiMux4Divider = 0;
    } Trigger;

    // The rules of the keys other doors set too (the timing page's fields).
    struct KeyRules
    {
        ValueRule<double> FrontPanelInputRate;
        ValueRule<double> PllFrequency;
        ValueRule<int> FrameSize;
        ValueRule<int> TriggerInSec;
    };
    static const KeyRules& Rules();

    // Binds every key to this record, in the file's key order.
    void RegisterSettings(IniSettingsStore& store);
    // The four routing labels the chassis flag chooses.
    void SetRoutingLabels();
};

} // namespace Corvane::Melk_Clock
