#pragma once

#include "settings/IniSaver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// Seeds the first enable flag when "Settings_Manager.ini" holds no enable list
// (key "DRC_Targets_Enabled0").
extern int g_DrcTargetsEnabled0;

// "Settings_Manager.ini": how many board targets the engine drives, their numbers and enable
// flags, the external clock module and the trace verbosity. Read when constructed, written back
// when destroyed.
class LumoDrcManagerSettings : public IniSaver
{
public:
    // Most board targets a file may ask for; a larger count reads as the default.
    static constexpr int MaxTargets = 64;

    LumoDrcManagerSettings();
    // Reads `path` as the file (tests and tools).
    explicit LumoDrcManagerSettings(const std::string& path);
    ~LumoDrcManagerSettings() override;

    // The rule of target numbers (0 to MaxTargets - 1), under `key`.
    static ValueRule<int> TargetRule(const std::string& key);

    // Extends short target lists to DRC_Count entries: target i, enabled.
    void EnsureTargetLists();
    // Extends short lists to `count` entries: each new target the lowest board not named yet,
    // new entries disabled.
    void ExtendTargetLists(std::uint32_t count);

    std::uint32_t DRC_Count = 1;
    std::vector<int> DRC_Targets;
    std::vector<int> DRC_Targets_Enabled;
    std::uint32_t Clock_Module_Enabled = 0;
    std::string Clock_Module_Type;
    int DebugVerbosity = 5;

private:
    void RegisterAndLoad();
};

} // namespace Corvane
