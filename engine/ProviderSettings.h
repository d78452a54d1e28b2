#pragma once

#include "settings/IniSaver.h"
#include "settings/ValueRule.h"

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

    // The rules of the numeric keys; the window's fields check what they take by the same ones.
    struct KeyRules
    {
        ValueRule<int> BMSize;
        ValueRule<int> PacketSize; // the largest bus-master region's limit; see PacketSizeRule
        ValueRule<int> SampleClockSource;
        ValueRule<float> SampleRate; // up to the board's limit, which its refusals name
        ValueRule<float> DacSampleRate;
        ValueRule<int> ExtClockSrcSelection;
        ValueRule<int> ReferenceClockSource;
        ValueRule<float> ReferenceRate;
        ValueRule<int> ExternalTrigger;
        ValueRule<int> ExtTriggerSrcSelection;
        ValueRule<int> EdgeTrigger;
        ValueRule<int> TriggerDelay;
        ValueRule<int> Framed;
        ValueRule<int> FrameSize;
        ValueRule<float> SamplingDuration;
        ValueRule<float> PowerMeterCalibrationOffset;
        ValueRule<int> TsfMode;
        ValueRule<double> PhaseDetectorFrequency;
        ValueRule<int> TimerInterval;
        ValueRule<float> CalibOffset;
    };
    static const KeyRules& Rules();
    // PacketSize under the payload limit of one bus-master region.
    static ValueRule<int> PacketSizeRule(std::uint32_t maxPacketWords);
    // The fastest rate whose count of hertz a 32-bit word holds; the rates in MHz stop there.
    static constexpr double MaxRateHz = 4294967295.0;
    static constexpr float MaxRate = static_cast<float>(MaxRateHz / 1e6);
    // The board's frame size field counts 24 bits of frame units of 8 or 16 samples (the
    // granularity follows the sample clock); FrameSize stops where the smaller unit does, and
    // the start refuses a size that is no multiple of the unit in use.
    static constexpr int MinFrameGranularity = 8;
    static constexpr std::int64_t MaxFrameSize = std::int64_t{0xFFFFFF} * MinFrameGranularity;
    // One year: the longest SamplingDuration.
    static constexpr float MaxSamplingDuration = 365.0f * 24 * 3600;

    // Registers every key with the field's current value as its default, then loads and checks
    // them. A stored value its rule refuses takes that default, with one line (see
    // SetRefusalSink), and the file keeps the default.
    void RegisterKeys();
    // A PacketSize beyond what the BMSize region takes gets its default, with one line.
    void CheckValues();
    // Values no stream runs with take their default, with one line to `report`: a PacketSize
    // outside 1 to `maxPacketWords`, a SampleRate its rule refuses.
    using Report = std::function<void(const std::string&)>;
    void KeepPacketSizeValid(std::uint32_t maxPacketWords, const Report& report);
    void KeepSampleRateValid(const Report& report);
    // The frame size a board whose frame units count `unit` samples frames at: FrameSize when it
    // is a whole number of them, else the whole number below it (one unit at least), which a
    // framed run says to `report` in one line. The setting keeps what was asked: each board cuts
    // it by its own unit.
    int WholeFrameSize(unsigned unit, const Report& report) const;
    // The board runs at the rate its clock makes, `hz` (0: none known; the nearest rate to the
    // asked one the clock makes): a SampleRate the file keeps otherwise (at its six digits) is
    // said in one line, with the rate as the key keeps it. The setting keeps what was asked: the
    // rate in use is the board's own, and the next board asks for the same.
    void TakeClockRate(double hz, const Report& report) const;
    // What a board's clock is set up from: its sources, its reference and the rate asked.
    struct ClockRequest
    {
        int SampleClockSource;
        int ExtClockSrcSelection;
        int ReferenceClockSource;
        float ReferenceRate;
        float SampleRate;
        bool operator==(const ClockRequest&) const = default;
    };
    ClockRequest Clock() const
    {
        return {SampleClockSource, ExtClockSrcSelection, ReferenceClockSource, ReferenceRate,
                SampleRate};
    }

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
    // The seconds ExpectedDataAmount stands for, set with it: each board's start then counts
    // its own samples of them once its clock runs, at that clock's rate, with its own channels
    // and sample format. 0: the amount holds for every board as it is. Never stored.
    float ExpectedDataSeconds = 0.0f;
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
    // The effective defaults of the values the start checks, taken when the keys are registered.
    struct Defaults
    {
        int PacketSize;
        float SampleRate;
    };

    Defaults m_defaults;
};

} // namespace Corvane
