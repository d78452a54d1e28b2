/*
 * Ties the fields of a settings record to the keys of the settings file, giving each key a rule
 * for the values it admits and a fallback. RegisterSettings hands the store pointers to the
 * record's own fields, so the record must stay where it is for as long as the store uses them.
 * RegisterMux does the same for the outputs of one clock mux, and Rules keeps the few rules that
 * are needed outside the file as well.
 */
#include "timing/melk/MelkClockSettings.h"

#include "clocks/cdce/Cdce18005Layout.h"
#include "clocks/cdce/CdceLayout.h"
#include "timing/SettingChecks.h"
#include "timing/melk/MelkTimingDeviceMap.h"
#include "timing/melk/MelkTimingLayout.h"

#include <iterator>
#include <string>

namespace Corvane::Melk_Clock {

namespace {

namespace R = TimingRules;

// A divider of the CDCE list has phase positions 0 to divider - 1: no phase reaches the largest.
ValueRule<unsigned> PhaseRule(const std::string& key)
{
    // The limit comes from the table's last row, so the table must end with its largest divider: a
    // last divider of 80 would admit phases 0 to 79. The divider that DivIdx picks plays no part
    // in it.
    return R::Field<unsigned>(key, std::rbegin(CdceLayout::DividerCodes)[0][0] - 1);
}

// N follows from the array, so InMux with its five outputs yields the keys InMux0Source to
// InMux4Phase.
template <std::size_t N>
void RegisterMux(IniSettingsStore& store, const std::string& mux,
                 std::array<MuxOutputSettings, N>& outputs)
{
    constexpr int dividers = static_cast<int>(std::size(CdceLayout::DividerCodes));
    for (std::size_t i = 0; i < N; ++i) {
        const std::string key = mux + std::to_string(i);
        store.Add(CheckedIniSetting<int>(
            R::Position(key + "Source", static_cast<int>(Cdce18005Layout::Inputs)),
            &outputs[i].Source, 0));
        store.Add(
            CheckedIniSetting<int>(R::Position(key + "DivIdx", dividers), &outputs[i].DivIdx, 0));
        store.Add(CheckedIniSetting<unsigned>(PhaseRule(key + "Phase"), &outputs[i].Phase, 0u));
    }
}

} // namespace

// Built on the first call and shared from then on. The initialisers must follow the member order
// of KeyRules: neighbours have the same type, so a swap would still compile. Get on a word of all
// ones yields the largest value the frame size field can hold.
const Settings::KeyRules& Settings::Rules()
{
    // The frame size is a field of the module's trigger word.
    static const KeyRules rules{
        R::Rate<double>("FrontPanelInputRate"), R::Rate<double>("PllFrequency"),
        R::Field<int>("FrameSize", static_cast<int>(MelkTimingLayout::FrameSize.Get(~0u))),
        R::NotNegative("TriggerInSec")};
    return rules;
}

void Settings::RegisterSettings(IniSettingsStore& store)
{
    // A fresh record supplies the fallbacks, so they come from the member initialisers and not
    // from what this record holds now.
    const Settings defaults;
    // Positions are those of the timing page's lists.
    const auto key = [&store](ValueRule<int> rule, int& field, int fallback) {
        store.Add(CheckedIniSetting<int>(rule, &field, fallback));
    };
    const auto rate = [&store](const ValueRule<double>& rule, double& field, double fallback) {
        store.Add(CheckedIniSetting<double>(rule, &field, fallback));
    };
    const auto flag = [&store](const char* name, bool& field, bool fallback) {
        store.Add(CheckedIniFlag(name, &field, fallback));
    };
    RegisterMux(store, "InMux", InMux);
    rate(Rules().FrontPanelInputRate, FrontPanelInputRate, defaults.FrontPanelInputRate);
    rate(Rules().PllFrequency, PllFrequency, defaults.PllFrequency);
    store.Add(
        CheckedIniSetting<unsigned>(PhaseRule("PllOutPhase"), &PllOutPhase, defaults.PllOutPhase));
    store.Add(CheckedIniSetting<unsigned>(PhaseRule("DebugOutPhase"), &DebugOutPhase,
                                          defaults.DebugOutPhase));
    rate(R::Rate<double>("PhaseDetectorFrequency"), PhaseDetectorFrequency,
         defaults.PhaseDetectorFrequency);
    key(R::Position("PllBoost", 2), PllBoost, defaults.PllBoost);
    key(R::Position("ExtClockSrc", 1), ExtClockSrc, defaults.ExtClockSrc);
    flag("GpsEnabled", GpsEnabled, defaults.GpsEnabled);
    RegisterMux(store, "OutMux", OutMux);
    RegisterMux(store, "PxiMux", PxiMux);
    key(R::Position("ExternalTrigger", 2), ExternalTrigger, defaults.ExternalTrigger);
    key(R::Position("Framed", 2), Framed, defaults.Framed);
    key(Rules().FrameSize, FrameSize, defaults.FrameSize);
    flag("TriggerMasterEnable", TriggerMasterEnable, defaults.TriggerMasterEnable);
    flag("TriggerActivate", TriggerActivate, defaults.TriggerActivate);
    // The device map tests sources against the same constant, so a setting accepted here also
    // passes its range check.
    key(R::Position("TriggerSampleClockSrc", Melk_TimingDeviceMap::TriggerSampleClockSources),
        TriggerSampleClockSrc, defaults.TriggerSampleClockSrc);
    key(R::Position("TriggerType", 2), TriggerType, defaults.TriggerType);
    key(R::Position("PpsSource", 2), PpsSource, defaults.PpsSource);
    key(Rules().TriggerInSec, TriggerInSec, defaults.TriggerInSec);
}

// Call it again after changing Chassis; until the first call the labels are empty strings.
void Settings::SetRoutingLabels()
{
    if (Chassis != 0)
        RoutingLabels = {"DSTAR A: ", "DSTAR B: ", "DSTAR C: ", "Pxi In: "};
    else
        RoutingLabels = {"Out 0: ", "Out 1: ", "Out 2: ", "Out 3: "};
}

} // namespace Corvane::Melk_Clock
