#include "dsp/FftInfo.h"

#include "dsp/FftWindowTables.h"
#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

#include <cmath>
#include <limits>

std::string FftChannelName(int board, int core)
{
    std::string name("FFT [");
    name.append(std::to_string(board)).append("][").append(std::to_string(core)).append("]");
    return name;
}

FftRecordRules FftRules(const std::string& prefix, int sources)
{
    using Corvane::ValueRule;
    using Index = ValueRule<std::int32_t>;
    constexpr float fasdField = 65535.0f / 32768.0f;
    return {Index(prefix + "Source", 0,
                  sources > 0 ? sources - 1 : std::numeric_limits<std::int32_t>::max()),
            Index(prefix + "Window", 0, static_cast<std::int32_t>(FftWindowCount) - 1),
            ValueRule<float>(prefix + "Fasd", 0.0f, fasdField), Index(prefix + "OutputMode", 0, 1),
            Index(prefix + "TriggerMode", 0, 2),
            // The frame period 1 / Fps is a float.
            ValueRule<float>(prefix + "Fps", 1.0f / std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::max())};
}

Corvane::CheckedValue<float> FpsTheCoreMakes(const std::string& prefix, float fps,
                                             double inputRateHz,
                                             const FftChannelMath::FrameDescription& frame)
{
    // A rate of 0 or below is no rate: the channel refuses it as it writes its buffers.
    const FftChannelMath::FrameRates made = FftChannelMath::MadeFrameRates(inputRateHz, frame);
    if (!(made.fastest > 0.0) || !(fps > 0.0f))
        return {fps, {}};
    // The rate that runs: every frame over the frame decimation this rate programs plus one.
    const double runs =
        made.fastest / (FftChannelMath::FrameDecimation(fps, inputRateHz, frame) + 1.0);
    // A rate as the key keeps it (six digits) lies within this of the rate itself.
    constexpr double slack = 1e-5;
    const auto asked = static_cast<double>(fps);
    if (std::abs(asked - runs) <= runs * slack)
        return {fps, {}};
    const Corvane::ValueRule<float> rule = FftRules(prefix, 0).Fps;
    const auto kept = [&rule](double value) { return rule.Kept(static_cast<float>(value)); };
    const float used = kept(runs);
    // An input so slow that the key holds no rate its core makes is left to the key's rule.
    if (!rule.Admits(used))
        return {fps, {}};
    const std::string input = " frames a second of its input at " +
                              Corvane::ShownNumber(static_cast<float>(inputRateHz / 1e6), -1) +
                              " MHz; using " + rule.Show(used);
    const bool outside =
        asked > made.fastest * (1.0 + slack) || asked < made.slowest * (1.0 - slack);
    if (outside)
        return {used, rule.Key() + " " + rule.Show(fps) + " is out of range: the core makes " +
                          rule.Show(kept(made.slowest)) + " to " + rule.Show(kept(made.fastest)) +
                          input};
    // Within the range the core makes every frame, or one in two, three ... 0xffff of them.
    return {used, rule.Key() + " " + rule.Show(fps) + " is not a rate the core makes: it makes " +
                      rule.Show(kept(made.fastest)) + " divided by a whole number (1 to 65535)" +
                      input};
}

void RegisterFftInfoSettings(Corvane::IniSettingsStore& store, const std::string& prefix,
                             FftInfo& info, int sources)
{
    using Corvane::CheckedIniSetting;
    using Corvane::IniSetting;
    const FftInfo defaults;
    const FftRecordRules rules = FftRules(prefix, sources);
    store.Add(Corvane::CheckedIniFlag(prefix + "Enable", &info.Enable, defaults.Enable));
    store.Add(CheckedIniSetting<int>(rules.Source, &info.Source, defaults.Source));
    store.Add(CheckedIniSetting<int>(rules.Window, &info.Window, defaults.Window));
    store.Add(CheckedIniSetting<float>(rules.Fasd, &info.Fasd, defaults.Fasd));
    store.Add(
        Corvane::CheckedIniFlag(prefix + "FasdEnable", &info.FasdEnable, defaults.FasdEnable));
    store.Add(CheckedIniSetting<int>(rules.OutputMode, &info.OutputMode, defaults.OutputMode));
    store.Add(CheckedIniSetting<int>(rules.TriggerMode, &info.TriggerMode, defaults.TriggerMode));
    store.Add(CheckedIniSetting<float>(rules.Fps, &info.Fps, defaults.Fps));
    store.Add(IniSetting<std::string>(prefix + "ThresholdFile", &info.ThresholdFile,
                                      defaults.ThresholdFile));
}
