#include "engine/ProviderSettings.h"

#include "engine/AppConstants.h"
#include "engine/SettingsFiles.h"
#include "platform/UserFolders.h"

#include <cmath>
#include <sstream>

namespace Corvane {

namespace {
const char* const SettingsName = "Settings.ini";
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
      PhaseDetectorFrequency(AppConstants::DefaultPhaseDetectorFrequency()),
      m_defaults{SampleClockSource,      ExtClockSrcSelection, ReferenceClockSource,
                 ExtTriggerSrcSelection, PacketSize,           SampleRate}
{
    m_log.SetPrefix("Drc_ProviderSettings");
}

Drc_ProviderSettings::~Drc_ProviderSettings() = default;

void Drc_ProviderSettings::RegisterKeys()
{
    m_defaults = {SampleClockSource,      ExtClockSrcSelection, ReferenceClockSource,
                  ExtTriggerSrcSelection, PacketSize,           SampleRate};
    Add(IniSetting<int>("BMSize", &BMSize, BMSize));
    Add(IniSetting<int>("PacketSize", &PacketSize, PacketSize));
    Add(IniSetting<int>("SampleClockSource", &SampleClockSource, SampleClockSource));
    Add(IniSetting<float>("SampleRate", &SampleRate, SampleRate));
    Add(IniSetting<float>("DacSampleRate", &DacSampleRate, DacSampleRate));
    Add(IniSetting<int>("ExtClockSrcSelection", &ExtClockSrcSelection, ExtClockSrcSelection));
    Add(IniSetting<int>("ReferenceClockSource", &ReferenceClockSource, ReferenceClockSource));
    Add(IniSetting<float>("ReferenceRate", &ReferenceRate, ReferenceRate));
    Add(IniSetting<std::vector<char>>("AlertEnable", "Alert", &AlertEnable,
                                      AppConstants::DefaultAlertEnables()));
    Add(IniSetting<int>("ExternalTrigger", &ExternalTrigger, ExternalTrigger));
    Add(IniSetting<int>("ExtTriggerSrcSelection", &ExtTriggerSrcSelection, ExtTriggerSrcSelection));
    Add(IniSetting<int>("EdgeTrigger", &EdgeTrigger, EdgeTrigger));
    Add(IniSetting<int>("TriggerDelay", &TriggerDelay, TriggerDelay));
    Add(IniSetting<int>("Framed", &Framed, Framed));
    Add(IniSetting<int>("FrameSize", &FrameSize, FrameSize));
    Add(IniSetting<bool>("LoggerEnable", &LoggerEnable, LoggerEnable));
    Add(IniSetting<bool>("PlotEnable", &PlotEnable, PlotEnable));
    Add(IniSetting<bool>("OverwriteTvx", &OverwriteTvx, OverwriteTvx));
    Add(IniSetting<bool>("ContinuousLogging", &ContinuousLogging, ContinuousLogging));
    Add(IniSetting<float>("SamplingDuration", &SamplingDuration, SamplingDuration));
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
    Add(IniSetting<double>("PhaseDetectorFrequency", &PhaseDetectorFrequency,
                           PhaseDetectorFrequency));
    Add(IniSetting<int>("TsfMode", &TsfMode, TsfMode));
    Add(IniSetting<int>("TimerInterval", &TimerInterval, TimerInterval));
    Add(IniSetting<float>("CalibOffset", &CalibOffset, CalibOffset));
    Add(IniSetting<std::string>("DestinationDirectory", &DestinationDirectory,
                                DestinationDirectory));
    Add(IniSetting<float>("PowerMeterCalibrationOffset", &PowerMeterCalibrationOffset,
                          PowerMeterCalibrationOffset));
    Load();
    CheckValues();
}

void Drc_ProviderSettings::CheckValues()
{
    const std::string file = SettingsName;
    (void)KeepInRange(SampleClockSource, 0, 1, m_defaults.SampleClockSource, file,
                      "SampleClockSource", m_log);
    (void)KeepInRange(ExtClockSrcSelection, 0, 1, m_defaults.ExtClockSrcSelection, file,
                      "ExtClockSrcSelection", m_log);
    (void)KeepInRange(ReferenceClockSource, 0, 1, m_defaults.ReferenceClockSource, file,
                      "ReferenceClockSource", m_log);
    (void)KeepInRange(ExtTriggerSrcSelection, 0, 1, m_defaults.ExtTriggerSrcSelection, file,
                      "ExtTriggerSrcSelection", m_log);
}

void Drc_ProviderSettings::KeepPacketSizeValid(std::uint32_t maxPacketWords, const Report& report)
{
    if (PacketSize >= 1 && static_cast<std::uint32_t>(PacketSize) <= maxPacketWords)
        return;
    report("PacketSize " + std::to_string(PacketSize) + " is out of range; using " +
           std::to_string(m_defaults.PacketSize));
    PacketSize = m_defaults.PacketSize;
}

void Drc_ProviderSettings::KeepSampleRateValid(const Report& report)
{
    if (std::isfinite(SampleRate) && SampleRate > 0.0f)
        return;
    std::ostringstream line;
    line << "SampleRate " << SampleRate << " is out of range; using " << m_defaults.SampleRate;
    report(line.str());
    SampleRate = m_defaults.SampleRate;
}

} // namespace Corvane
