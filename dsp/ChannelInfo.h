#pragma once

#include <cstdint>
#include <string>

namespace Corvane {
class IniSettingsStore;
}

namespace Lumo {

// The framing settings of a DDC channel.
struct DdcFrameMode
{
    std::uint32_t mode{};  // non-zero: framed
    std::uint32_t sz{};    // frame size
    std::uint32_t delay{}; // frame delay
    bool en{};             // the tuner's frequency schedule is on
    std::uint32_t sched{}; // non-zero: the framer's schedule mode is on
};

// The settings of one DDC channel; also the DDC collection's cached record.
struct DdcChannelInfo
{
    std::int32_t Source{};
    float Frequency{};    // MHz
    float ModFrequency{}; // MHz, the tuner's second core
    bool Enable{};
    bool SpectrumInvert{};
    std::string File; // filter-configuration file
    DdcFrameMode FrameMode;
};

// The settings of one DUC channel; also the DUC collection's cached record.
struct DucChannelInfo
{
    std::int32_t Source{};
    std::int32_t Sid{}; // stream id of the input stream
    float Frequency{};  // MHz
    bool Enable{};
    bool SpectrumInvert{};
    std::string File; // filter-configuration file
};

// The filter files the defaults name, relative to the working folder.
inline constexpr const char* DefaultDdcFilterFile =
    "..\\..\\Config\\ddc_2sorva_Fs1800MHz_BW10MHz.ini";
inline constexpr const char* DefaultDucFilterFile = "..\\..\\Config\\ddc_Fs250p0MHz_BW10p0MHz.ini";

// The record every DDC channel starts from before its settings are loaded.
DdcChannelInfo DefaultDdcChannelInfo();

// "DDC[" / "DUC[" + board + "][" + core + "]".
std::string DdcChannelName(int board, unsigned core);
std::string DucChannelName(int board, unsigned core);

// The eleven keys of one DDC channel (name + "-Channel.Source" ...), bound to `info`, each with
// the value the field holds now as its default.
void RegisterDdcChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DdcChannelInfo& info);
// The DDC collection's keys "Ddc.Cached.Source" .. "Ddc.ScheduleFreqsFile", in their order.
void RegisterDdcCachedSettings(Corvane::IniSettingsStore& store, DdcChannelInfo& cached,
                               int& bypassDdc, std::string& scheduleFile);

// The six keys of one DUC channel, defaults the current values.
void RegisterDucChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DucChannelInfo& info);
// The DUC collection's keys "Duc.Cached.Source" .. "Duc.Cached.File".
void RegisterDucCachedSettings(Corvane::IniSettingsStore& store, DucChannelInfo& cached);

} // namespace Lumo
