/*
 * Translates between the common clock-module record and the Quessa application's own record. The
 * common record holds rates as doubles and the board as floats, so SetSettings narrows them
 * through AsFloat and FieldRules adapts the rate rules to match. The other fields are copied as
 * they are, in the same pairs both ways.
 */
#include "timing/QuessaClockWrapper.h"

#include <limits>

namespace {

// A rate beyond a float's range becomes an infinity, which Start refuses with a line; the plain
// conversion of such a double is undefined.
float AsFloat(double value)
{
    // The range test comes before the cast: 1e39 is above the largest float, about 3.4e38, and
    // gives infinity. A NaN fails both comparisons and stays a NaN through the cast.
    constexpr double most = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (value > most)
        return inf;
    if (value < -most)
        return -inf;
    return static_cast<float>(value);
}

} // namespace

QuessaClockWrapper::QuessaClockWrapper(std::string name, std::int64_t index)
    : ClockWrapper(std::make_unique<Corvane::Quessa_Clock::ApplicationIo>(nullptr), std::move(name),
                   index)
{
}

ClockInfo QuessaClockWrapper::OpenInfo()
{
    ClockInfo info = InfoHead();
    info.Temperature = m_application->Temperature();
    return info; // no GPS reading: the board has no GPS
}

void QuessaClockWrapper::GetSettings(ClockModuleSettings& record)
{
    const auto& s = m_application->Record();
    // A rate that was set may read back slightly changed, since it has been through a float: 10.1
    // returns as about 10.1000004.
    record.ReferenceRate = s.ReferenceRate;
    record.ReferenceClockSource = s.ReferenceClockSource;
    record.SampleClockRate = s.SampleRate;
    record.SampleClockSource = s.SampleClockSource;
    record.TriggerSource = s.ExternalTrigger;
    record.FrameMode = s.Framed;
    record.FrameSize = s.FrameSize;
    record.TriggerType = s.TriggerType;
    record.ExtClockSource = s.ExtClockSrcSelection;
    record.PpsSource = s.PpsSource;
    record.TriggerInSec = s.TriggerInSec;
}

void QuessaClockWrapper::SetSettings(const ClockModuleSettings& record)
{
    auto& s = m_application->Record();
    // The board keeps its rates as 32-bit floats.
    s.ReferenceRate = AsFloat(record.ReferenceRate);
    s.ReferenceClockSource = record.ReferenceClockSource;
    s.SampleRate = AsFloat(record.SampleClockRate);
    s.SampleClockSource = record.SampleClockSource;
    s.ExternalTrigger = record.TriggerSource;
    s.Framed = record.FrameMode;
    s.FrameSize = record.FrameSize;
    s.TriggerType = record.TriggerType;
    s.ExtClockSrcSelection = record.ExtClockSource;
    s.PpsSource = record.PpsSource;
    s.TriggerInSec = record.TriggerInSec;
}

std::vector<std::string> QuessaClockWrapper::ExternalClockSources()
{
    // The same names serve the external clock and the external trigger, so a change to SourceNames
    // shows in both lists.
    return Corvane::Quessa_Clock::ApplicationIo::SourceNames();
}

std::vector<std::string> QuessaClockWrapper::ExternalTriggerSources()
{
    return Corvane::Quessa_Clock::ApplicationIo::SourceNames();
}

ClockFieldRules QuessaClockWrapper::FieldRules()
{
    // The board keeps its rates as 32-bit floats.
    using Rule = Corvane::ValueRule<double>;
    const auto& r = Corvane::Quessa_Clock::ApplicationSettings::Rules();
    // The order is positional: reference rate, sample rate, frame size, trigger seconds.
    return {Rule::KeptAsFloat(r.ReferenceRate), Rule::KeptAsFloat(r.SampleRate), r.FrameSize,
            r.TriggerInSec};
}
