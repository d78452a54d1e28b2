/*
 * Ties each keyed field of the clock module's settings to a key, a rule and a default, and reads
 * the pulse pattern lists. The constructors all end in the one that takes a ModuleSettingsFile; it
 * registers the bindings first and loads second, because Load can only fill what is already bound.
 * The destructor passes the values back through the same bindings. Pulse patterns come from a file
 * of their own, and only when LoadPulsePattern is called.
 */
#include "timing/harlo/HarloClockSettings.h"

#include "platform/UserFolders.h"
#include "support/StringUtils.h"
#include "timing/SettingChecks.h"
#include "timing/fmc/FmcTriggerSystems.h"

#include <cstdint>
#include <utility>

namespace Corvane::Harlo_Clock {

namespace {

constexpr const char* CountKey = "ArraySize";

// A list of flags in a section of its own, read through ReadBoundedList; the count is written
// back.
template <class T> class BoundedList final : public IIniSaveable
{
public:
    // The current content of the target is not used as a default here; an element that falls back
    // takes `fallback`.
    BoundedList(std::string section, std::string key, std::vector<T>* target, T fallback)
        : m_section(std::move(section)), m_key(std::move(key)), m_target(target),
          m_fallback(fallback)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        // Elements follow the rule 0 to 1 and the length is limited to MaxListEntries (32), so a
        // large count in the file cannot grow the list without bound.
        ReadBoundedList(protocol, m_section, m_key, *m_target, m_fallback,
                        ApplicationSettings::MaxListEntries, ValueRule<int>(m_key, 0, 1));
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        // Elements are numbered from 0: the initial four-entry direction list is saved as
        // Direction0 to Direction3, then ArraySize = 4. An empty list writes only the count, 0.
        for (std::size_t i = 0; i < m_target->size(); ++i)
            Detail::SaveElement(protocol, m_key + std::to_string(i), (*m_target)[i]);
        protocol.WriteInt(CountKey, static_cast<int>(m_target->size()));
    }
    IIniSaveable* Clone() const override { return new BoundedList(*this); }

private:
    std::string m_section;
    std::string m_key;
    // Not owned. Clone copies the pointer, so every copy reads and writes the same vector, which
    // must outlive them all.
    std::vector<T>* m_target;
    T m_fallback;
};

} // namespace

const ApplicationSettings::KeyRules& ApplicationSettings::Rules()
{
    namespace R = TimingRules;
    // Built once, on the first call. RegisterSettings uses these same rules, so the file and the
    // other users of a key accept the same values.
    static const KeyRules rules{R::Rate<double>("OutputFrequency"),
                                R::Rate<double>("ReferenceRate"), R::NotNegative("FrameSize"),
                                R::NotNegative("TriggerInSec")};
    return rules;
}

ApplicationSettings::ApplicationSettings() : ApplicationSettings(LocateModuleSettings(FileName)) {}

ApplicationSettings::ApplicationSettings(const std::string& path)
    : ApplicationSettings(ModuleSettingsFile{path, {}})
{
}

ApplicationSettings::ApplicationSettings(const ModuleSettingsFile& file) : ModuleSettingsSaver(file)
{
    RegisterSettings();
    Load();
}

ApplicationSettings::~ApplicationSettings()
{
    // The bindings point into this object: hand the values to the store while they live; the
    // base writes the file.
    Save();
}

std::string ApplicationSettings::DefaultPath()
{
    return Platform::SettingsFilePath(FileName);
}

void ApplicationSettings::RegisterSettings()
{
    namespace R = TimingRules;
    // Runs before the first load, so every field still holds its initial value: that value is
    // the key's default. Positions are those of the timing page's lists (two rows each).
    const auto key = [this](ValueRule<int> rule, int& field) {
        // The field goes in twice: its address is where loaded values land, and its present value
        // becomes the default.
        Add(CheckedIniSetting<int>(rule, &field, field));
    };
    const auto position = [this](const char* name, unsigned& field) {
        Add(CheckedIniSetting<unsigned>(ValueRule<unsigned>(name, 0u, 1u), &field, field));
    };
    const auto rate = [this](const ValueRule<double>& rule, double& field) {
        Add(CheckedIniSetting<double>(rule, &field, field));
    };
    const auto flag = [this](const char* name, bool& field) {
        Add(CheckedIniFlag(name, &field, field));
    };
    const int voltages = 4; // the voltage codes of the mezzanine control word
    key(R::NotNegative("Target"), Target);
    position("SampleClockSource", SampleClockSource);
    position("ReferenceClockSource", ReferenceClockSource);
    rate(Rules().OutputFrequency, OutputFrequency);
    rate(Rules().ReferenceRate, ReferenceRate);
    key(R::Position("ExtClkSrc", 2), ExtClkSrc);
    flag("LowLatencyTrigger", LowLatencyTrigger);
    key(R::Position("WhichGps", 2), WhichGps);
    key(R::Position("PpsSource", 2), PpsSource);
    key(R::Position("EdgeTrigger", 2), EdgeTrigger);
    key(R::Position("Framed", 2), Framed);
    key(Rules().FrameSize, FrameSize);
    key(R::Position("TriggerSource", 2), TriggerSource);
    flag("DecimationEnable", DecimationEnable);
    key(R::Field<int>("DecimationFactor", FmcTriggerSystemBase::MaxDecimation), DecimationFactor);
    key(R::Position("TriggerType", 2), TriggerType);
    key(Rules().TriggerInSec, TriggerInSec);
    flag("TriggerActivate", TriggerActivate);
    // The pulse generator's keys are added at this point because the order of the Add calls is
    // meant to match the order of the fields in the header.
    R::AddPulseGeneratorKeys(*this, *this);
    Add(IniSetting<std::string>("Pulse.PulsePatternINIFile", &PulsePatternIniFile,
                                PulsePatternIniFile));
    flag("Xmc0Enable", Xmc0Enable);
    key(R::Position("Xmc0Voltage", voltages), Xmc0Voltage);
    // Both sites use the element key "Direction"; only the section, Xmc0Direction or
    // Xmc1Direction, keeps the two lists apart.
    Add(BoundedList<char>("Xmc0Direction", "Direction", &Xmc0Direction, 0));
    flag("Xmc1Enable", Xmc1Enable);
    key(R::Position("Xmc1Voltage", voltages), Xmc1Voltage);
    Add(BoundedList<char>("Xmc1Direction", "Direction", &Xmc1Direction, 0));
    flag("OutputEnable", OutputEnable);
    key(R::Position("IoVoltage", voltages), IoVoltage);
}

std::vector<std::string> ApplicationSettings::LoadPulsePattern(const std::string& path)
{
    // Emptied first, so a shorter or missing pattern leaves no entries of the previous one behind.
    PulseDelays.clear();
    PulseWidths.clear();
    IniFile file(path, false, 100000, false);
    std::vector<std::string> lines;
    // Set before any list is read, so that refusals during the reads are collected; the path in
    // front tells the user which file a line is about.
    file.SetRefusalSink(
        [&lines, &path](const std::string& line) { lines.push_back(path + ": " + line); });
    // Delays and widths are read alike, with key stem "P" in their own sections. MissingPulseValue
    // (256) is the fallback for both, and each list is limited to 32 entries on its own.
    for (auto [section, list] :
         {std::pair{"Delay", &PulseDelays}, std::pair{"Width", &PulseWidths}})
        ReadBoundedList(file, section, "P", *list, MissingPulseValue, MaxListEntries,
                        TimingRules::PulseWord("P"));
    return lines;
}

} // namespace Corvane::Harlo_Clock
