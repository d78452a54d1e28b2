/*
 * Translates between the common clock-module record and the settings record inside the Melk
 * application object, and supplies the source names and limits for those fields. GetSettings and
 * SetSettings copy field by field in opposite directions, so a field added to one needs its pair
 * in the other. SetSettings assigns straight into the application's own record.
 */
#include "timing/MelkClockWrapper.h"

MelkClockWrapper::MelkClockWrapper(std::string name, std::int64_t index)
    : ClockWrapper(std::make_unique<Corvane::Melk_Clock::ApplicationIo>(int(index)),
                   std::move(name), index)
{
}

ClockInfo MelkClockWrapper::OpenInfo()
{
    return FullInfo();
}

void MelkClockWrapper::GetSettings(ClockModuleSettings& record)
{
    const auto& s = m_application->Record();
    record.ReferenceRate = s.FrontPanelInputRate;
    // The common record has one reference source where the module keeps one per mux entry. Entry 0
    // can speak for them all because SetSettings gives every entry the same source; OutMux works
    // alike.
    record.ReferenceClockSource = s.InMux[0].Source;
    record.SampleClockRate = s.PllFrequency;
    record.SampleClockSource = s.OutMux[0].Source;
    record.TriggerSource = s.ExternalTrigger;
    record.FrameMode = s.Framed;
    record.FrameSize = s.FrameSize;
    record.TriggerType = s.TriggerType;
    record.ExtClockSource = s.ExtClockSrc;
    record.PpsSource = s.PpsSource;
    record.TriggerInSec = s.TriggerInSec;
}

void MelkClockWrapper::SetSettings(const ClockModuleSettings& record)
{
    auto& s = m_application->Record();
    s.FrontPanelInputRate = record.ReferenceRate;
    for (auto& output : s.InMux)
        output.Source = record.ReferenceClockSource;
    s.PllFrequency = record.SampleClockRate;
    for (auto& output : s.OutMux)
        output.Source = record.SampleClockSource;
    s.ExternalTrigger = record.TriggerSource;
    s.Framed = record.FrameMode;
    s.FrameSize = record.FrameSize;
    s.TriggerType = record.TriggerType;
    s.ExtClockSrc = record.ExtClockSource;
    s.PpsSource = record.PpsSource;
    s.TriggerInSec = record.TriggerInSec;
}

std::vector<std::string> MelkClockWrapper::ReferenceClockSources()
{
    return {"Internal", "Front Panel", "Gps"};
}

std::vector<std::string> MelkClockWrapper::SampleClockSources()
{
    return {"Internal", "External"};
}

std::vector<std::string> MelkClockWrapper::ExternalClockSources()
{
    return {"Front Panel"};
}

std::vector<std::string> MelkClockWrapper::ExternalTriggerSources()
{
    return {"Front Panel"};
}

ClockFieldRules MelkClockWrapper::FieldRules()
{
    const auto& r = Corvane::Melk_Clock::Settings::Rules();
    // The order is positional, as in TimingRules::RecordRules: reference rate, sample rate, frame
    // size, trigger seconds.
    return {r.FrontPanelInputRate, r.PllFrequency, r.FrameSize, r.TriggerInSec};
}
