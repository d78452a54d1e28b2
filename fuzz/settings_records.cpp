// "Settings_Manager.ini" and "Settings.ini" from arbitrary bytes: both records load, check and
// write back; what they hold afterwards is always in range, the numeric keys within their rules.

#include "engine/BoardModule.h"
#include "engine/ManagerSettings.h"
#include "engine/ProviderSettings.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace Corvane;

// The same bytes serve as both files, each under its own name. Each record lives in a block of its
// own, so its destructor also runs for every input, the manager's before the provider's file is
// written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string managerPath = Fuzz::Scratch::File("Settings_Manager.ini");
    Fuzz::WriteFresh(managerPath, bytes);
    {
        LumoDrcManagerSettings manager(managerPath);
        // The count may equal MaxTargets, but a target is an index and must stay below it.
        if (manager.DRC_Count > static_cast<std::uint32_t>(LumoDrcManagerSettings::MaxTargets))
            std::abort();
        for (int target : manager.DRC_Targets)
            if (target < 0 || target >= LumoDrcManagerSettings::MaxTargets)
                std::abort();
        // The list read from the file may be shorter than the count, so its length is compared
        // only after this call.
        manager.EnsureTargetLists();
        if (manager.DRC_Targets.size() < manager.DRC_Count)
            std::abort();
    }
    const std::string providerPath = Fuzz::Scratch::File("Settings.ini");
    Fuzz::WriteFresh(providerPath, bytes);
    {
        Drc_ProviderSettings provider(providerPath);
        provider.RegisterKeys();
        // These four are two-way choices, so 0 and 1 are the only values allowed to survive
        // loading.
        for (int selection : {provider.SampleClockSource, provider.ExtClockSrcSelection,
                              provider.ReferenceClockSource, provider.ExtTriggerSrcSelection})
            if (selection != 0 && selection != 1)
                std::abort();
        if (provider.AlertEnable.size() != 6)
            std::abort();
        // Every numeric key holds what its rule admits, whatever the file held.
        const auto& rules = Drc_ProviderSettings::Rules();
        if (!rules.BMSize.Admits(provider.BMSize) ||
            !rules.SampleRate.Admits(provider.SampleRate) ||
            !rules.SamplingDuration.Admits(provider.SamplingDuration) ||
            !rules.ReferenceRate.Admits(provider.ReferenceRate) ||
            !rules.PhaseDetectorFrequency.Admits(provider.PhaseDetectorFrequency))
            std::abort();
        // The upper limit depends on BMSize, which is why that key is checked first. The shift
        // turns megabytes into bytes: 4 MB gives 4 << 20 = 4194304. The test for less than 1 is
        // needed because a packet size of 0 would pass the limit.
        if (provider.PacketSize < 1 ||
            static_cast<std::uint32_t>(provider.PacketSize) >
                Tarvo_Sorva_Drc::PacketSizeLimit(
                    static_cast<std::uint32_t>(Tarvo_Sorva_Drc::BusMasterMegabytes(provider.BMSize))
                    << 20))
            std::abort();
    }
    return 0;
}
