// "Settings_Manager.ini" and "Settings.ini" from arbitrary bytes: both records load, check and
// write back; what they hold afterwards is always in range.

#include "engine/ManagerSettings.h"
#include "engine/ProviderSettings.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string managerPath = Fuzz::Scratch::File("Settings_Manager.ini");
    Fuzz::WriteFresh(managerPath, bytes);
    {
        LumoDrcManagerSettings manager(managerPath);
        if (manager.DRC_Count > static_cast<std::uint32_t>(LumoDrcManagerSettings::MaxTargets))
            std::abort();
        for (int target : manager.DRC_Targets)
            if (target < 0 || target >= LumoDrcManagerSettings::MaxTargets)
                std::abort();
        manager.EnsureTargetLists();
        if (manager.DRC_Targets.size() < manager.DRC_Count)
            std::abort();
    }
    const std::string providerPath = Fuzz::Scratch::File("Settings.ini");
    Fuzz::WriteFresh(providerPath, bytes);
    {
        Drc_ProviderSettings provider(providerPath);
        provider.RegisterKeys();
        for (int selection : {provider.SampleClockSource, provider.ExtClockSrcSelection,
                              provider.ReferenceClockSource, provider.ExtTriggerSrcSelection})
            if (selection != 0 && selection != 1)
                std::abort();
        if (provider.AlertEnable.size() != 6)
            std::abort();
    }
    return 0;
}
