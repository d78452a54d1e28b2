#pragma once

#include "timing/ModuleSettingsFile.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::Harlo_Clock {

// The settings of the Harlo carrier used as clock module, in "HarloClockSettings0.ini" of the
// user's configuration folder: loaded when built, written back when destroyed. The fields
// without a key are run-time state and the values no key sets.
class ApplicationSettings : public ModuleSettingsSaver
{
public:
    static constexpr const char* FileName = "HarloClockSettings0.ini";
    // The pulse generator takes at most 32 entries; no list read from a file grows beyond it.
    static constexpr std::size_t MaxListEntries = 32;
    static constexpr unsigned MissingPulseValue = 256;
    static constexpr int DirectionBits = 4;
    static constexpr int DefaultFrameSize = 16384;
    static constexpr int DefaultDecimationFactor = 1;
    static constexpr double DefaultOutputFrequency = 3100.0; // MHz
    static constexpr double DefaultReferenceRate = 10.0;     // MHz

    // The rules of the keys other doors set too (the timing page's fields).
    struct KeyRules
    {
        ValueRule<double> OutputFrequency;
        ValueRule<double> ReferenceRate;
        ValueRule<int> FrameSize;
        ValueRule<int> TriggerInSec;
    };
    static const KeyRules& Rules();

    // The file of the user's configuration folder (LocateModuleSettings).
    ApplicationSettings();
    // The file at `path`, used unchanged.
    explicit ApplicationSettings(const std::string& path);
    // The file at `file.path`; its lines go where the refused values' lines go.
    explicit ApplicationSettings(const ModuleSettingsFile& file);
    ~ApplicationSettings() override;

    // The path of FileName in the user's configuration folder (created when missing), else the
    // bare name in the working folder.
    static std::string DefaultPath();

    // Keys, in the file's order.
    int Target = 0;
    unsigned SampleClockSource = 1;    // 0 external sample clock, 1 the PLL
    unsigned ReferenceClockSource = 1; // 0 reference input 1, 1 reference input 2
    double OutputFrequency = DefaultOutputFrequency;
    double ReferenceRate = DefaultReferenceRate;
    int ExtClkSrc = 0;
    bool LowLatencyTrigger = false;
    int WhichGps = 0; // 0 the CSAC receiver, 1 the IEEE-1588 receiver
    int PpsSource = 0;
    int EdgeTrigger = 0;
    int Framed = 0;
    int FrameSize = DefaultFrameSize;
    int TriggerSource = 0;
    bool DecimationEnable = false;
    int DecimationFactor = DefaultDecimationFactor;
    int TriggerType = 0;
    int TriggerInSec = 1;
    bool TriggerActivate = false; // the software trigger the next Open writes
    bool PulseEnable = false;
    unsigned PulsePeriod = 10000000;
    bool PulseFiniteFrames = false;
    bool PulseFiniteFrameRearm = false;
    unsigned PulseFiniteFrameCount = 100;
    std::string PulsePatternIniFile = "PulsePattern.ini";
    bool Xmc0Enable = false;
    int Xmc0Voltage = 0;
    std::vector<char> Xmc0Direction = std::vector<char>(DirectionBits, 0);
    bool Xmc1Enable = false;
    int Xmc1Voltage = 0;
    std::vector<char> Xmc1Direction = std::vector<char>(DirectionBits, 0);
    bool OutputEnable = false;
    int IoVoltage = 0;

    // No key binds these.
    std::string IdRomName;
    std::string IdRomRevision;
    // Digital-I/O port A drives the mezzanine control bits 8 to 30 and nothing else; the data
    // words start cleared and the XMC settings set their bits afterwards.
    int DioDirection = 0x7FFFFF00;
    int DioDataA = 0;
    int DioDataB = 0;
    int EpochCount = 0;
    struct GpsReportTexts
    {
        std::string Utc;
        std::string Latitude;
        std::string Longitude;
        std::string Quality;
        std::string Satellites;
        std::string Lock;
    } LastGpsReport;
    bool EchoGpsSentences = false;
    // CLKin0_R, CLKin1_R, CLKin2_R, N1, R2, N2, N2_Cal, N2_Pre, OD, Feedback_OD.
    std::array<int, 10> PllOverride{};
    bool PllOverrideEnabled = false;
    std::vector<unsigned> PulseDelays;
    std::vector<unsigned> PulseWidths;

    // Reads the delays and widths from the pulse pattern file at `path` (used unchanged; a
    // missing file gives empty lists). Returns the lines about counts it did not trust.
    std::vector<std::string> LoadPulsePattern(const std::string& path);

private:
    void RegisterSettings();
};

} // namespace Corvane::Harlo_Clock
