/*
 * Carries the shared settings record into the Harlo application's own settings and back, and gives
 * the rules and information row that go with them. The two copy methods must mirror each other,
 * since a field missing from one would be lost between ClockProxy's Add and its next hand-out.
 */
#include "timing/HarloClockWrapper.h"

HarloClockWrapper::HarloClockWrapper(std::string name, std::int64_t index)
    : ClockWrapper(std::make_unique<Corvane::Harlo_Clock::ApplicationIo>(nullptr), std::move(name),
                   index)
{
}

ClockInfo HarloClockWrapper::OpenInfo()
{
    return FullInfo();
}

void HarloClockWrapper::GetSettings(ClockModuleSettings& record)
{
    const auto& s = m_application->Settings();
    record.ReferenceRate = s.ReferenceRate;
    record.ReferenceClockSource = static_cast<std::int32_t>(s.ReferenceClockSource);
    record.SampleClockRate = s.OutputFrequency;
    record.SampleClockSource = static_cast<std::int32_t>(s.SampleClockSource);
    record.TriggerSource = s.TriggerSource;
    record.FrameMode = s.Framed;
    record.FrameSize = s.FrameSize;
    record.TriggerType = s.TriggerType;
    record.ExtClockSource = s.ExtClkSrc;
    record.PpsSource = s.PpsSource;
    record.TriggerInSec = s.TriggerInSec;
}

void HarloClockWrapper::SetSettings(const ClockModuleSettings& record)
{
    // A reference, so the assignments below change the application's settings in place.
    auto& s = m_application->Settings();
    s.ReferenceRate = record.ReferenceRate;
    // The application keeps source positions unsigned; a position of -1 would wrap to a huge
    // value.
    s.ReferenceClockSource = static_cast<unsigned>(record.ReferenceClockSource);
    s.OutputFrequency = record.SampleClockRate;
    s.SampleClockSource = static_cast<unsigned>(record.SampleClockSource);
    s.TriggerSource = record.TriggerSource;
    s.Framed = record.FrameMode;
    s.FrameSize = record.FrameSize;
    s.TriggerType = record.TriggerType;
    s.ExtClkSrc = record.ExtClockSource;
    s.PpsSource = record.PpsSource;
    s.TriggerInSec = record.TriggerInSec;
}

ClockFieldRules HarloClockWrapper::FieldRules()
{
    const auto& r = Corvane::Harlo_Clock::ApplicationSettings::Rules();
    // Filled by position, in the order ClockFieldRules declares its members. The first two share a
    // type, as do the last two, so swapping either pair would still compile.
    return {r.ReferenceRate, r.OutputFrequency, r.FrameSize, r.TriggerInSec};
}
