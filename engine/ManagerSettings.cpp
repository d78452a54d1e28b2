#include "engine/ManagerSettings.h"

#include "platform/UserFolders.h"
#include "timing/ClockModules.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Corvane {

int g_DrcTargetsEnabled0 = 1;

namespace {

const char* const SettingsName = "Settings_Manager.ini";

// The clock module's kind: one of the names a module is made by, `fallback` when the key is
// missing. Any other text would make the Melk wrapper, so it is refused for that name with one
// line, and the file then holds it.
class ClockModuleType final : public IIniSaveable
{
public:
    ClockModuleType(std::string* target, std::string fallback)
        : m_target(target), m_default(std::move(fallback))
    {
    }

    void Load(IniProtocol& protocol) override
    {
        const ChoiceRule rule("Clock_Module_Type",
                              {MelkClockType, HarloClockType, QuessaClockType});
        const std::string text = protocol.ReadString(rule.Key(), m_default);
        const CheckedValue<int> checked = rule.Take(text, 0);
        if (checked.Refused()) {
            protocol.WriteString(rule.Key(), rule.Show(checked.Value));
            protocol.ReportRefusal(checked.Refusal);
        }
        *m_target = rule.Show(checked.Value);
    }
    void Save(IniProtocol& protocol) override
    {
        protocol.WriteString("Clock_Module_Type", *m_target);
    }
    IIniSaveable* Clone() const override { return new ClockModuleType(*this); }

private:
    std::string* m_target;
    std::string m_default;
};

} // namespace

LumoDrcManagerSettings::LumoDrcManagerSettings()
    : LumoDrcManagerSettings(Platform::SettingsFilePath(SettingsName))
{
}

LumoDrcManagerSettings::LumoDrcManagerSettings(const std::string& path)
    : IniSaver(path, false, true)
{
    RegisterAndLoad();
}

LumoDrcManagerSettings::~LumoDrcManagerSettings() = default;

void LumoDrcManagerSettings::RegisterAndLoad()
{
    const auto count = static_cast<std::uint32_t>(MaxTargets);
    Add(CheckedIniSetting<std::uint32_t>(ValueRule<std::uint32_t>("DRC_Count", 0, count),
                                         &DRC_Count, 1u));
    // A list names at most one entry per target.
    const std::size_t lists = MaxTargets;
    Add(CheckedIniListV<int>("DRC_Targets", "Target", &DRC_Targets, TargetRule("Target"), 0, true,
                             lists));
    // Enable flags are 0 or 1, as the file writes them.
    const auto enabled = [](const std::string& key) { return ValueRule<int>(key, 0, 1); };
    Add(CheckedIniListV<int>("DRC_Targets_Enabled", "Target_Enabled", &DRC_Targets_Enabled,
                             enabled("Target_Enabled"), 1, true, lists));
    Add(CheckedIniSetting<std::uint32_t>(ValueRule<std::uint32_t>("Clock_Module_Enabled", 0, 1),
                                         &Clock_Module_Enabled, 0u));
    Add(ClockModuleType(&Clock_Module_Type, HarloClockType));
    // Trace levels are compared as unsigned numbers: a negative one would admit every level.
    Add(CheckedIniSetting<int>(ValueRule<int>("DebugVerbosity", 0, std::numeric_limits<int>::max()),
                               &DebugVerbosity, 5));
    Add(CheckedIniSetting<int>(enabled("DRC_Targets_Enabled0"), &g_DrcTargetsEnabled0, 1));
    Load();

    // A file without an enable list enables target 0 only.
    if (DRC_Targets_Enabled.empty() && DRC_Count != 0) {
        DRC_Targets.resize(std::min<std::size_t>(DRC_Targets.size(), DRC_Count));
        ExtendTargetLists(DRC_Count);
        DRC_Targets_Enabled.assign(DRC_Count, 0);
        DRC_Targets_Enabled[0] = g_DrcTargetsEnabled0;
    }
}

void LumoDrcManagerSettings::ExtendTargetLists(std::uint32_t count)
{
    // Each new entry names the lowest board no entry names yet: a second entry on a board
    // already named would open that board twice.
    while (DRC_Targets.size() < count) {
        int board = 0;
        while (std::find(DRC_Targets.begin(), DRC_Targets.end(), board) != DRC_Targets.end())
            ++board;
        DRC_Targets.push_back(board);
    }
    if (DRC_Targets_Enabled.size() < count)
        DRC_Targets_Enabled.resize(count, 0);
}

ValueRule<int> LumoDrcManagerSettings::TargetRule(const std::string& key)
{
    return ValueRule<int>(key, 0, MaxTargets - 1);
}

void LumoDrcManagerSettings::EnsureTargetLists()
{
    if (DRC_Targets.size() >= DRC_Count)
        return;
    DRC_Targets.resize(DRC_Count);
    DRC_Targets_Enabled.resize(DRC_Count);
    for (std::uint32_t i = 0; i < DRC_Count; ++i) {
        DRC_Targets[i] = static_cast<int>(i);
        DRC_Targets_Enabled[i] = 1;
    }
}

} // namespace Corvane
