#include "timing/quessa/QuessaClockSettings.h"

#include "platform/UserFolders.h"
#include "support/TraceLog.h"

#include <algorithm>
#include <type_traits>

namespace Corvane::Quessa_Clock {

namespace {

// One list of the pulse pattern: "P0".. of one section, counted by its "ArraySize". Read only.
class PulseList final : public IIniSaveable
{
public:
    PulseList(std::string section, std::vector<unsigned>* target)
        : m_section(std::move(section)), m_target(target)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        m_target->clear();
        if (auto line = ReadBoundedList(protocol, m_section, "P", *m_target,
                                        PulsePattern::DefaultElement, PulsePattern::MaxCount)) {
            TraceLog log(true, 5);
            log.Log("Pulse pattern: " + *line);
        }
    }
    void Save(IniProtocol&) override {}
    IIniSaveable* Clone() const override { return new PulseList(*this); }

private:
    std::string m_section;
    std::vector<unsigned>* m_target;
};

void AddPulseLists(IniSettingsStore& store, std::vector<unsigned>& delays,
                   std::vector<unsigned>& widths)
{
    store.Add(PulseList("Delay", &delays));
    store.Add(PulseList("Width", &widths));
}

} // namespace

void PulsePattern::Read(IniProtocol& protocol, std::vector<unsigned>& delays,
                        std::vector<unsigned>& widths)
{
    IniSettingsStore store;
    AddPulseLists(store, delays, widths);
    store.Load(protocol);
}

ApplicationSettings::ApplicationSettings()
    : ApplicationSettings(Platform::SettingsFilePath(FileName))
{
}

ApplicationSettings::ApplicationSettings(const std::string& path) : IniSaver(path, false, true)
{
    RegisterAndLoad();
}

ApplicationSettings::~ApplicationSettings()
{
    ClampTarget();
    Save();
}

void ApplicationSettings::RegisterAndLoad()
{
    // The members' initial values are the keys' defaults.
    const auto key = [this](const char* name, auto& field) {
        Add(IniSetting<std::remove_reference_t<decltype(field)>>(name, &field, field));
    };
    key("Target", Target);
    key("ExtClockSrcSelection", ExtClockSrcSelection);
    key("ReferenceClockSource", ReferenceClockSource);
    key("ReferenceRate", ReferenceRate);
    key("SampleClockSource", SampleClockSource);
    key("Clk.SampleRate", SampleRate);
    key("ExternalTrigger", ExternalTrigger);
    key("EdgeTrigger", EdgeTrigger);
    key("Framed", Framed);
    key("FrameSize", FrameSize);
    key("ExtTriggerSrcSelection", ExtTriggerSrcSelection);
    key("DecimationEnable", DecimationEnable);
    key("DecimationFactor", DecimationFactor);
    key("TriggerType", TriggerType);
    key("PpsSource", PpsSource);
    key("TriggerInSec", TriggerInSec);
    key("Pulse.Enable", PulseEnable);
    key("Pulse.Period", PulsePeriod);
    key("Pulse.FiniteFrames", PulseFiniteFrames);
    key("Pulse.FiniteFrameRearm", PulseFiniteFrameRearm);
    key("Pulse.FiniteFrameCount", PulseFiniteFrameCount);
    key("Pulse.PulsePatternINIFile", PulsePatternIniFile);
    key("Debug Script", DebugScript);
    key("DebugVerbosity", DebugVerbosity);
    Load();
    ClampTarget();
}

void ApplicationSettings::ClampTarget()
{
    Target = std::max(Target, 0);
}

void ApplicationSettings::LoadPulsePattern()
{
    PulseDelays.clear();
    PulseWidths.clear();
    IniReader reader(PulsePatternIniFile);
    AddPulseLists(reader, PulseDelays, PulseWidths);
    reader.Load();
}

} // namespace Corvane::Quessa_Clock
