#include "timing/harlo/HarloClockSettings.h"

#include "platform/UserFolders.h"
#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <utility>

namespace Corvane::Harlo_Clock {

namespace {

constexpr const char* CountKey = "ArraySize";

// A list in a section of its own, read through ReadBoundedList; the count is written back.
template <class T> class BoundedList final : public IIniSaveable
{
public:
    BoundedList(std::string section, std::string key, std::vector<T>* target, T fallback)
        : m_section(std::move(section)), m_key(std::move(key)), m_target(target),
          m_fallback(fallback)
    {
    }

    void Load(IniProtocol& protocol) override
    {
        if (auto line = ReadBoundedList(protocol, m_section, m_key, *m_target, m_fallback,
                                        ApplicationSettings::MaxListEntries)) {
            TraceLog log(true, 5);
            log.Log(*line);
        }
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        for (std::size_t i = 0; i < m_target->size(); ++i)
            Detail::SaveElement(protocol, m_key + std::to_string(i), (*m_target)[i]);
        protocol.WriteInt(CountKey, static_cast<int>(m_target->size()));
    }
    IIniSaveable* Clone() const override { return new BoundedList(*this); }

private:
    std::string m_section;
    std::string m_key;
    std::vector<T>* m_target;
    T m_fallback;
};

} // namespace

ApplicationSettings::ApplicationSettings() : ApplicationSettings(DefaultPath()) {}

ApplicationSettings::ApplicationSettings(const std::string& path) : IniSaver(path, false, true)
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
    // Runs before the first load, so every field still holds its initial value: that value is
    // the key's default.
    Add(IniSetting<int>("Target", &Target, Target));
    Add(IniSetting<unsigned>("SampleClockSource", &SampleClockSource, SampleClockSource));
    Add(IniSetting<unsigned>("ReferenceClockSource", &ReferenceClockSource, ReferenceClockSource));
    Add(IniSetting<double>("OutputFrequency", &OutputFrequency, OutputFrequency));
    Add(IniSetting<double>("ReferenceRate", &ReferenceRate, ReferenceRate));
    Add(IniSetting<int>("ExtClkSrc", &ExtClkSrc, ExtClkSrc));
    Add(IniSetting<bool>("LowLatencyTrigger", &LowLatencyTrigger, LowLatencyTrigger));
    Add(IniSetting<int>("WhichGps", &WhichGps, WhichGps));
    Add(IniSetting<int>("PpsSource", &PpsSource, PpsSource));
    Add(IniSetting<int>("EdgeTrigger", &EdgeTrigger, EdgeTrigger));
    Add(IniSetting<int>("Framed", &Framed, Framed));
    Add(IniSetting<int>("FrameSize", &FrameSize, FrameSize));
    Add(IniSetting<int>("TriggerSource", &TriggerSource, TriggerSource));
    Add(IniSetting<bool>("DecimationEnable", &DecimationEnable, DecimationEnable));
    Add(IniSetting<int>("DecimationFactor", &DecimationFactor, DecimationFactor));
    Add(IniSetting<int>("TriggerType", &TriggerType, TriggerType));
    Add(IniSetting<int>("TriggerInSec", &TriggerInSec, TriggerInSec));
    Add(IniSetting<bool>("Pulse.Enable", &PulseEnable, PulseEnable));
    Add(IniSetting<unsigned>("Pulse.Period", &PulsePeriod, PulsePeriod));
    Add(IniSetting<bool>("Pulse.FiniteFrames", &PulseFiniteFrames, PulseFiniteFrames));
    Add(IniSetting<bool>("Pulse.FiniteFrameRearm", &PulseFiniteFrameRearm, PulseFiniteFrameRearm));
    Add(IniSetting<unsigned>("Pulse.FiniteFrameCount", &PulseFiniteFrameCount,
                             PulseFiniteFrameCount));
    Add(IniSetting<std::string>("Pulse.PulsePatternINIFile", &PulsePatternIniFile,
                                PulsePatternIniFile));
    Add(IniSetting<bool>("Xmc0Enable", &Xmc0Enable, Xmc0Enable));
    Add(IniSetting<int>("Xmc0Voltage", &Xmc0Voltage, Xmc0Voltage));
    Add(BoundedList<char>("Xmc0Direction", "Direction", &Xmc0Direction, 0));
    Add(IniSetting<bool>("Xmc1Enable", &Xmc1Enable, Xmc1Enable));
    Add(IniSetting<int>("Xmc1Voltage", &Xmc1Voltage, Xmc1Voltage));
    Add(BoundedList<char>("Xmc1Direction", "Direction", &Xmc1Direction, 0));
    Add(IniSetting<bool>("OutputEnable", &OutputEnable, OutputEnable));
    Add(IniSetting<int>("IoVoltage", &IoVoltage, IoVoltage));
}

std::vector<std::string> ApplicationSettings::LoadPulsePattern(const std::string& path)
{
    PulseDelays.clear();
    PulseWidths.clear();
    IniFile file(path, false, 100000, false);
    std::vector<std::string> lines;
    for (auto [section, list] :
         {std::pair{"Delay", &PulseDelays}, std::pair{"Width", &PulseWidths}}) {
        if (auto line =
                ReadBoundedList(file, section, "P", *list, MissingPulseValue, MaxListEntries))
            lines.push_back(path + ": " + *line);
    }
    return lines;
}

} // namespace Corvane::Harlo_Clock
