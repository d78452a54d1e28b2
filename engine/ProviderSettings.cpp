#include "engine/ProviderSettings.h"

#include "engine/AppConstants.h"
#include "engine/BoardModule.h"
#include "platform/UserFolders.h"

#include <limits>

namespace Corvane {

namespace {

const char* const SettingsName = "Settings.ini";

constexpr int MiB = 1024 * 1024;
constexpr int MaxInt = std::numeric_limits<int>::max();

// A choice of a two-row list, or a flag stored as 0 or 1.
ValueRule<int> Selection(const char* key)
{
    return ValueRule<int>(key, 0, 1);
}

ValueRule<float> Rate(const char* key)
{
    return ValueRule<float>(key, 0.0f, Drc_ProviderSettings::MaxRate,
                            ValueRule<float>::Ends::OpenLow);
}

} // namespace

const Drc_ProviderSettings::KeyRules& Drc_ProviderSettings::Rules()
{
    using R = ValueRule<int>;
    static const KeyRules rules{
        R("BMSize", 4, Tarvo_Sorva_Drc::MaxBusMasterMegabytes),
        PacketSizeRule(Tarvo_Sorva_Drc::PacketSizeLimit(
            static_cast<std::uint32_t>(Tarvo_Sorva_Drc::MaxBusMasterMegabytes) * MiB)),
        Selection("SampleClockSource"),
        Rate("SampleRate"),
        Rate("DacSampleRate"),
        Selection("ExtClockSrcSelection"),
        Selection("ReferenceClockSource"),
        Rate("ReferenceRate"),
        Selection("ExternalTrigger"),
        Selection("ExtTriggerSrcSelection"),
        Selection("EdgeTrigger"),
        R("TriggerDelay", 0, MaxInt),
        Selection("Framed"),
        R("FrameSize", 0, MaxInt),
        ValueRule<float>("SamplingDuration", 0.0f, MaxSamplingDuration),
        ValueRule<float>::Any("PowerMeterCalibrationOffset"),
        R("TsfMode", 0, MaxInt),
        ValueRule<double>("PhaseDetectorFrequency", 0.0, MaxRateHz,
                          ValueRule<double>::Ends::OpenLow),
        R::Any("TimerInterval"),
        ValueRule<float>::Any("CalibOffset"),
    };
    return rules;
}

ValueRule<int> Drc_ProviderSettings::PacketSizeRule(std::uint32_t maxPacketWords)
{
    const auto high = static_cast<int>(std::min<std::uint32_t>(maxPacketWords, MaxInt));
    return ValueRule<int>("PacketSize", 1, high).ShownInHex();
}

Drc_ProviderSettings::Drc_ProviderSettings()
    : Drc_ProviderSettings(Platform::SettingsFilePath(SettingsName))
{
}

Drc_ProviderSettings::Drc_ProviderSettings(const std::string& path)
    : IniSaver(path, false, true), PacketSize(static_cast<int>(AppConstants::DefaultPacketSize())),
      SampleRate(static_cast<float>(AppConstants::DefaultSampleRate())),
      DacSampleRate(static_cast<float>(AppConstants::DefaultSampleRate())),
      AlertEnable(AppConstants::DefaultAlertEnables()),
      PhaseDetectorFrequency(AppConstants::DefaultPhaseDetectorFrequency()), m_defaults{PacketSize,
                                                                                        SampleRate}
{
}

Drc_ProviderSettings::~Drc_ProviderSettings() = default;

void Drc_ProviderSettings::RegisterKeys()
{
    m_defaults = {PacketSize, SampleRate};
    const KeyRules& r = Rules();
    const auto checked = [this](const auto& rule, auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        Add(CheckedIniSetting<T>(rule, &field, field));
    };
    checked(r.BMSize, BMSize);
    checked(r.PacketSize, PacketSize);
    checked(r.SampleClockSource, SampleClockSource);
    checked(r.SampleRate, SampleRate);
    checked(r.DacSampleRate, DacSampleRate);
    checked(r.ExtClockSrcSelection, ExtClockSrcSelection);
    checked(r.ReferenceClockSource, ReferenceClockSource);
    checked(r.ReferenceRate, ReferenceRate);
    Add(IniSetting<std::vector<char>>("AlertEnable", "Alert", &AlertEnable,
                                      AppConstants::DefaultAlertEnables()));
    checked(r.ExternalTrigger, ExternalTrigger);
    checked(r.ExtTriggerSrcSelection, ExtTriggerSrcSelection);
    checked(r.EdgeTrigger, EdgeTrigger);
    checked(r.TriggerDelay, TriggerDelay);
    checked(r.Framed, Framed);
    checked(r.FrameSize, FrameSize);
    Add(IniSetting<bool>("LoggerEnable", &LoggerEnable, LoggerEnable));
    Add(IniSetting<bool>("PlotEnable", &PlotEnable, PlotEnable));
    Add(IniSetting<bool>("OverwriteTvx", &OverwriteTvx, OverwriteTvx));
    Add(IniSetting<bool>("ContinuousLogging", &ContinuousLogging, ContinuousLogging));
    checked(r.SamplingDuration, SamplingDuration);
    Add(IniSetting<bool>("AutoStop", &AutoStop, AutoStop));
    Add(IniSetting<bool>("Utc", &Utc, Utc));
    Add(IniSetting<bool>("ExternalPps", &ExternalPps, ExternalPps));
    Add(IniSetting<bool>("EnablePowerMeterReads", &EnablePowerMeterReads, EnablePowerMeterReads));
    Add(IniSetting<bool>("EnableArithmeticOflowReads", &EnableArithmeticOflowReads,
                         EnableArithmeticOflowReads));
    Add(IniSetting<bool>("EnablePlotting", &EnablePlotting, EnablePlotting));
    Add(IniSetting<bool>("EnableFFTLogging", &EnableFFTLogging, EnableFFTLogging));
    Add(IniSetting<bool>("EnableDateTimeLogging", &EnableDateTimeLogging, EnableDateTimeLogging));
    Add(IniSetting<bool>("LoggerWriteCoalesce", &LoggerWriteCoalesce, LoggerWriteCoalesce));
    Add(IniSetting<bool>("LoggerWriteThrough", &LoggerWriteThrough, LoggerWriteThrough));
    Add(IniSetting<bool>("Help", &Help, Help));
    Add(IniSetting<bool>("AdcCalibrated", &AdcCalibrated, AdcCalibrated));
    Add(IniSetting<std::string>("Debug Script", &DebugScript, DebugScript));
    checked(r.PhaseDetectorFrequency, PhaseDetectorFrequency);
    checked(r.TsfMode, TsfMode);
    checked(r.TimerInterval, TimerInterval);
    checked(r.CalibOffset, CalibOffset);
    Add(IniSetting<std::string>("DestinationDirectory", &DestinationDirectory,
                                DestinationDirectory));
    checked(r.PowerMeterCalibrationOffset, PowerMeterCalibrationOffset);
    Load();
    CheckValues();
}

void Drc_ProviderSettings::CheckValues()
{
    const std::uint32_t region =
        static_cast<std::uint32_t>(Tarvo_Sorva_Drc::BusMasterMegabytes(BMSize)) * MiB;
    const auto checked = PacketSizeRule(Tarvo_Sorva_Drc::PacketSizeLimit(region))
                             .Keep(PacketSize, m_defaults.PacketSize);
    if (!checked.Refused())
        return;
    PacketSize = checked.Value;
    Protocol().WriteInt("PacketSize", PacketSize);
    Protocol().ReportRefusal(checked.Refusal);
}

void Drc_ProviderSettings::KeepPacketSizeValid(std::uint32_t maxPacketWords, const Report& report)
{
    const auto checked = PacketSizeRule(maxPacketWords).Keep(PacketSize, m_defaults.PacketSize);
    if (checked.Refused())
        report(checked.Refusal);
    PacketSize = checked.Value;
}

void Drc_ProviderSettings::KeepSampleRateValid(const Report& report)
{
    const auto checked = Rules().SampleRate.Keep(SampleRate, m_defaults.SampleRate);
    if (checked.Refused())
        report(checked.Refusal);
    SampleRate = checked.Value;
}

} // namespace Corvane
