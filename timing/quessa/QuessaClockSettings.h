#pragma once

#include "timing/ModuleSettingsFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Quessa_Clock {

// The keyed settings of the Quessa board, in the settings file's unnamed section. Rates in MHz.
// Loaded when built, written back when destroyed.
class ApplicationSettings : public ModuleSettingsSaver
{
public:
    static constexpr const char* FileName = "QuessaClockSettings0.ini";
    // The planning values a tuning listener may force, in the order of the tuning event.
    static constexpr std::size_t PllOverrideCount = 10;
    static constexpr int DefaultFrameSize = 16384;
    static constexpr int DefaultDecimationFactor = 1;
    static constexpr float DefaultReferenceRate = 10.0f;
    static constexpr float DefaultSampleRate = 400.0f;

    // The rules of the keys other doors set too (the timing page's fields).
    struct KeyRules
    {
        ValueRule<float> ReferenceRate;
        ValueRule<float> SampleRate;
        ValueRule<int> FrameSize;
        ValueRule<int> TriggerInSec;
    };
    static const KeyRules& Rules();

    // The file in the user's settings folder (LocateModuleSettings).
    ApplicationSettings();
    // Reads and writes `path` as the file (tests and tools).
    explicit ApplicationSettings(const std::string& path);
    // Reads and writes `file.path`; its lines go where the refused values' lines go.
    explicit ApplicationSettings(const ModuleSettingsFile& file);
    ~ApplicationSettings() override;

    int Target = 0; // board index among the Quessa boards the driver found
    int ExtClockSrcSelection = 0;
    int ReferenceClockSource = 1;
    float ReferenceRate = DefaultReferenceRate;
    int SampleClockSource = 1;
    float SampleRate = DefaultSampleRate;
    int ExternalTrigger = 0;
    int EdgeTrigger = 0;
    int Framed = 0;
    int FrameSize = DefaultFrameSize;
    int ExtTriggerSrcSelection = 0;
    bool DecimationEnable = false;
    int DecimationFactor = DefaultDecimationFactor;
    int TriggerType = 1;          // carried for the clock-module record only
    int PpsSource = 1;            // carried for the clock-module record only
    int TriggerInSec = 1;         // carried for the clock-module record only
    bool TriggerActivate = false; // the software trigger the next Open writes
    bool PulseEnable = false;
    unsigned PulsePeriod = 10000000; // generator clock ticks
    bool PulseFiniteFrames = false;
    bool PulseFiniteFrameRearm = false;
    unsigned PulseFiniteFrameCount = 100; // the generator takes at most 65535
    std::string PulsePatternIniFile = "PulsePattern.ini";
    std::string DebugScript;
    int DebugVerbosity = 5;

    // Without a key. Nothing in the program sets the override; with it set the tuning listener
    // replaces the PLL plan's values by these.
    bool PllOverride = false;
    std::array<std::uint32_t, PllOverrideCount> PllOverrideValues{};

    // Filled from the pulse pattern file at each Start.
    std::vector<unsigned> PulseDelays;
    std::vector<unsigned> PulseWidths;

    // Exchanged with the board's identification EEPROM.
    std::string IdRomName;
    std::string IdRomRevision;

    // Reads the pulse pattern file named by PulsePatternIniFile (relative to the working folder)
    // into PulseDelays and PulseWidths; a missing file leaves both empty. Returns the lines of
    // the values and counts it refused, each led by the file's name.
    std::vector<std::string> LoadPulsePattern();

private:
    void RegisterAndLoad();
    // A negative board index selects the first board.
    void ClampTarget();
};

// The pulse pattern: delays under [Delay], widths under [Width], each "P0".. counted by its
// section's "ArraySize" (read as ReadListLength reads it). An element key that is missing reads
// as DefaultElement.
struct PulsePattern
{
    static constexpr unsigned DefaultElement = 256;
    // Counts above this are cut to it (with a line): the file is outside input, and the
    // generator takes far fewer entries anyway.
    static constexpr std::size_t MaxCount = 4096;

    // Replaces both lists by what `protocol` holds.
    static void Read(IniProtocol& protocol, std::vector<unsigned>& delays,
                     std::vector<unsigned>& widths);
};

} // namespace Corvane::Quessa_Clock
