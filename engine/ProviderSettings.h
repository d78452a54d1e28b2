#pragma once

#include "settings/IniSaver.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Corvane {

// "Settings.ini": the acquisition, clock, trigger, alert, logging and plotting settings shared by
// every provider and board module; the DSP collections add their per-channel keys to the same
// file. Read when constructed, written back when destroyed. Keys are registered by RegisterKeys,
// after the board modules have written their defaults into the fields.
class Drc_ProviderSettings : public IniSaver
{
public:
    Drc_ProviderSettings();
    // Reads `path` as the file (tests and tools).
    explicit Drc_ProviderSettings(const std::string& path);
    ~Drc_ProviderSettings() override;

    // Registers every key with the field's current value as its default, then loads and checks
    // them.
    void RegisterKeys();
    // Source selections outside 0 and 1 take their default, with a line naming the key.
    void CheckValues();
    // Values no stream runs with take their default, with one line to `report`: a PacketSize
    // outside 1 to `maxPacketWords`, a SampleRate that is not a positive number.
    using Report = std::function<void(const std::string&)>;
    void KeepPacketSizeValid(std::uint32_t maxPacketWords, const Report& report);
    void KeepSampleRateValid(const Report& report);

    static constexpr float DefaultSamplingDuration = 1.0f;

    int BMSize = 32;
    int PacketSize;
    int SampleClockSource = 1;
    float SampleRate;
    float DacSampleRate;
    int ExtClockSrcSelection = 0;
    int ReferenceClockSource = 1;
    float ReferenceRate = 10.0f;
    std::vector<char> AlertEnable;
    int ExternalTrigger = 0;
    int EdgeTrigger = 1;
    int ExtTriggerSrcSelection = 0;
    int TriggerDelay = 2;
    int Framed = 0;
    int FrameSize = 0x4000;
    bool LoggerEnable = true;
    bool PlotEnable = true;
    // Samples expected for SamplingDuration; set by the window before each start, never stored.
    // 0: no limit.
    std::uint64_t ExpectedDataAmount = 0;
    float SamplingDuration = DefaultSamplingDuration;
    bool OverwriteTvx = true;
    bool AutoStop = true;
    bool ContinuousLogging = false;
    bool Utc = true;
    bool ExternalPps = false;
    bool EnablePowerMeterReads = false;
    bool EnableArithmeticOflowReads = false;
    bool EnablePlotting = true;
    bool EnableFFTLogging = false;
    bool EnableDateTimeLogging = false;
    bool LoggerWriteThrough = false;
    bool LoggerWriteCoalesce = true;
    float PowerMeterCalibrationOffset = 0.0f;
    bool AdcCalibrated = true;
    bool Help = true;
    int TsfMode = 1;
    std::string DebugScript;
    std::string DestinationDirectory = ".\\";
    double PhaseDetectorFrequency;
    int TimerInterval = 1000;
    float CalibOffset = 0.0f;

private:
    // The effective defaults, taken when the keys are registered.
    struct Defaults
    {
        int SampleClockSource;
        int ExtClockSrcSelection;
        int ReferenceClockSource;
        int ExtTriggerSrcSelection;
        int PacketSize;
        float SampleRate;
    };

    Defaults m_defaults;
    TraceLog m_log{true, 5};
};

} // namespace Corvane
