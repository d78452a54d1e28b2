/*
 * Binds each settings field to an INI key and its rule, fills the fields while the object is built
 * and writes them back when it is destroyed. The constructors all lead to one that registers the
 * keys and then loads them. The pulse pattern is a separate file, read on request through two
 * read-only list settings that fill caller-supplied vectors.
 */
#include "timing/quessa/QuessaClockSettings.h"

#include "timing/SettingChecks.h"
#include "timing/fmc/FmcTriggerSystems.h"

#include <algorithm>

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
        // Emptied first so that a repeated load replaces the earlier elements instead of mixing
        // with them.
        m_target->clear();
        ReadBoundedList(protocol, m_section, "P", *m_target, PulsePattern::DefaultElement,
                        PulsePattern::MaxCount, TimingRules::PulseWord("P"));
    }
    void Save(IniProtocol&) override {}
    // The copy keeps the same target pointer, so a stored clone still fills the caller's vector.
    IIniSaveable* Clone() const override { return new PulseList(*this); }

private:
    std::string m_section;
    // Not owned: the vector must outlive every store that holds this setting or a clone of it.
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
    // The store is local, so its pointers to the caller's vectors are gone when the call returns.
    AddPulseLists(store, delays, widths);
    store.Load(protocol);
}

const ApplicationSettings::KeyRules& ApplicationSettings::Rules()
{
    namespace R = TimingRules;
    static const KeyRules rules{R::Rate<float>("ReferenceRate"), R::Rate<float>("Clk.SampleRate"),
                                R::NotNegative("FrameSize"), R::NotNegative("TriggerInSec")};
    return rules;
}

ApplicationSettings::ApplicationSettings() : ApplicationSettings(LocateModuleSettings(FileName)) {}

ApplicationSettings::ApplicationSettings(const std::string& path)
    : ApplicationSettings(ModuleSettingsFile{path, {}})
{
}

ApplicationSettings::ApplicationSettings(const ModuleSettingsFile& file) : ModuleSettingsSaver(file)
{
    // Runs in the body, once the member initialisers have set the fields, because each
    // registration takes the field's present value as the default.
    RegisterAndLoad();
}

ApplicationSettings::~ApplicationSettings()
{
    // Target is a public field and may have been changed since loading, so it is clamped again
    // before it is written. Saving belongs in this destructor because the registered settings
    // point at fields that no longer exist when the base destructor runs.
    ClampTarget();
    Save();
}

void ApplicationSettings::RegisterAndLoad()
{
    namespace R = TimingRules;
    // The members' initial values are the keys' defaults. Positions are those of the timing
    // page's lists (two rows each).
    const auto key = [this](ValueRule<int> rule, int& field) {
        // The field goes in twice: its address as the place to load into and save from, its value
        // as the default, such as 16384 for FrameSize.
        Add(CheckedIniSetting<int>(rule, &field, field));
    };
    const auto position = [&key](const char* name, int& field) {
        key(R::Position(name, 2), field);
    };
    const auto rate = [this](const ValueRule<float>& rule, float& field) {
        Add(CheckedIniSetting<float>(rule, &field, field));
    };
    const auto flag = [this](const char* name, bool& field) {
        Add(CheckedIniFlag(name, &field, field));
    };
    const auto text = [this](const char* name, std::string& field) {
        Add(IniSetting<std::string>(name, &field, field));
    };
    key(R::NotNegative("Target"), Target);
    position("ExtClockSrcSelection", ExtClockSrcSelection);
    position("ReferenceClockSource", ReferenceClockSource);
    rate(Rules().ReferenceRate, ReferenceRate);
    position("SampleClockSource", SampleClockSource);
    rate(Rules().SampleRate, SampleRate);
    position("ExternalTrigger", ExternalTrigger);
    position("EdgeTrigger", EdgeTrigger);
    position("Framed", Framed);
    key(Rules().FrameSize, FrameSize);
    position("ExtTriggerSrcSelection", ExtTriggerSrcSelection);
    flag("DecimationEnable", DecimationEnable);
    key(R::Field<int>("DecimationFactor", FmcTriggerSystemBase::MaxDecimation), DecimationFactor);
    position("TriggerType", TriggerType);
    position("PpsSource", PpsSource);
    key(Rules().TriggerInSec, TriggerInSec);
    flag("TriggerActivate", TriggerActivate);
    R::AddPulseGeneratorKeys(*this, *this);
    text("Pulse.PulsePatternINIFile", PulsePatternIniFile);
    text("Debug Script", DebugScript);
    key(R::NotNegative("DebugVerbosity"), DebugVerbosity);
    // Must follow the last registration, since a key added later would miss this load.
    Load();
    ClampTarget();
}

void ApplicationSettings::ClampTarget()
{
    // For example, -1 becomes 0 while 3 stays 3.
    Target = std::max(Target, 0);
}

std::vector<std::string> ApplicationSettings::LoadPulsePattern()
{
    // Cleared here too, so that no old pattern survives if loading never reaches the list
    // settings.
    PulseDelays.clear();
    PulseWidths.clear();
    IniReader reader(PulsePatternIniFile);
    std::vector<std::string> lines;
    // Installed before Load so that values refused during loading end up in the returned lines.
    reader.SetRefusalSink([&lines](const std::string& line) { lines.push_back(line); });
    AddPulseLists(reader, PulseDelays, PulseWidths);
    reader.Load();
    return lines;
}

} // namespace Corvane::Quessa_Clock
