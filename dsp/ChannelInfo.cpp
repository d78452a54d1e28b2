#include "dsp/ChannelInfo.h"

#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

namespace Lumo {

namespace {

template <class T>
void Bind(Corvane::IniSettingsStore& store, const std::string& key, T& field, const T& fallback)
{
    store.Add(Corvane::IniSetting<T>(key, &field, fallback));
}

std::string ChannelName(const char* kind, int board, unsigned core)
{
    std::string name(kind);
    name.append("[").append(std::to_string(board)).append("][").append(std::to_string(core));
    return name.append("]");
}

} // namespace

DdcChannelInfo DefaultDdcChannelInfo()
{
    DdcChannelInfo info;
    info.Frequency = 70.0f;
    info.ModFrequency = 5.0f;
    info.File = DefaultDdcFilterFile;
    return info;
}

std::string DdcChannelName(int board, unsigned core)
{
    return ChannelName("DDC", board, core);
}

std::string DucChannelName(int board, unsigned core)
{
    return ChannelName("DUC", board, core);
}

void RegisterDdcChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DdcChannelInfo& info)
{
    const std::string p = name + "-Channel.";
    Bind(store, p + "Source", info.Source, info.Source);
    Bind(store, p + "Frequency", info.Frequency, info.Frequency);
    Bind(store, p + "ModFrequency", info.ModFrequency, info.ModFrequency);
    Bind(store, p + "Enable", info.Enable, info.Enable);
    Bind(store, p + "SpectrumInvert", info.SpectrumInvert, info.SpectrumInvert);
    Bind(store, p + "File", info.File, info.File);
    Bind(store, p + "FrameMode.mode", info.FrameMode.mode, info.FrameMode.mode);
    Bind(store, p + "FrameMode.sz", info.FrameMode.sz, info.FrameMode.sz);
    Bind(store, p + "FrameMode.delay", info.FrameMode.delay, info.FrameMode.delay);
    Bind(store, p + "FrameMode.en", info.FrameMode.en, info.FrameMode.en);
    Bind(store, p + "FrameMode.sched", info.FrameMode.sched, info.FrameMode.sched);
}

void RegisterDdcCachedSettings(Corvane::IniSettingsStore& store, DdcChannelInfo& cached,
                               int& bypassDdc, std::string& scheduleFile)
{
    Bind(store, "Ddc.Cached.Source", cached.Source, 0);
    Bind(store, "Ddc.Cached.Frequency", cached.Frequency, 70.0f);
    Bind(store, "Ddc.Cached.ModFrequency", cached.ModFrequency, 5.0f);
    Bind(store, "Ddc.Cached.Enable", cached.Enable, false);
    Bind(store, "Ddc.Cached.SpectrumInvert", cached.SpectrumInvert, false);
    Bind(store, "Ddc.Cached.File", cached.File, std::string());
    Bind(store, "Ddc.BypassDDC", bypassDdc, 0);
    Bind(store, "Ddc.Cached.FrameMode.mode", cached.FrameMode.mode, 0u);
    Bind(store, "Ddc.Cached.FrameMode.sz", cached.FrameMode.sz, 0u);
    Bind(store, "Ddc.Cached.FrameMode.delay", cached.FrameMode.delay, 0u);
    Bind(store, "Ddc.Cached.FrameMode.en", cached.FrameMode.en, false);
    Bind(store, "Ddc.Cached.FrameMode.sched", cached.FrameMode.sched, 0u);
    Bind(store, "Ddc.ScheduleFreqsFile", scheduleFile, std::string());
}

void RegisterDucChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DucChannelInfo& info)
{
    const std::string p = name + "-Channel.";
    Bind(store, p + "Source", info.Source, info.Source);
    Bind(store, p + "Sid", info.Sid, info.Sid);
    Bind(store, p + "Frequency", info.Frequency, info.Frequency);
    Bind(store, p + "Enable", info.Enable, info.Enable);
    Bind(store, p + "SpectrumInvert", info.SpectrumInvert, info.SpectrumInvert);
    Bind(store, p + "File", info.File, info.File);
}

void RegisterDucCachedSettings(Corvane::IniSettingsStore& store, DucChannelInfo& cached)
{
    Bind(store, "Duc.Cached.Source", cached.Source, 0);
    Bind(store, "Duc.Cached.StreamId", cached.Sid, 0);
    Bind(store, "Duc.Cached.Frequency", cached.Frequency, 70.0f);
    Bind(store, "Duc.Cached.Enable", cached.Enable, false);
    Bind(store, "Duc.Cached.SpectrumInvert", cached.SpectrumInvert, false);
    Bind(store, "Duc.Cached.File", cached.File, std::string(DefaultDucFilterFile));
}

} // namespace Lumo
