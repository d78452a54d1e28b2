#pragma once

#include "settings/ValueRule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

    bool operator==(const DdcFrameMode&) const = default;
};

// A framed mode of frame size 0 frames nothing: its framer sends unframed. Such a `frame` becomes
// Unframed, and the line that says so of `records` (the records' names) comes back; otherwise
// nothing changes and the line is empty.
bool UnframedWhenSizeless(DdcFrameMode& frame);
std::string SizelessFrameLine(const std::string& records);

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

// A board's DDC channels as a run drives them, taken at its start: the frame mode its framers run
// with, the list indexes of the channels that send, each channel's decimation (by list index) and
// whether the DDC is bypassed. While the run streams, its channels keep this shape.
struct DdcRunChannels
{
    DdcFrameMode frame;
    std::vector<int> sending;
    std::map<int, float> decimation;
    // Each channel's core on its board (by list index), whose packets carry its stream id.
    std::map<int, unsigned> core;
    bool bypass = false;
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

// DDC sources: the two ADC inputs and the test source.
inline constexpr std::int32_t DdcSourceCount = 3;
// The DDC sources by code, as the window names them: "Adc[0]", "Adc[1]", "Test".
const std::vector<std::string>& DdcSourceNames();
// A DDC source code's name (DdcSourceNames); another code in decimal.
std::string DdcSourceName(std::int32_t source);

// The rules of a DDC record's numeric keys, each named `prefix` + its field ("DDC[0][1]-Channel."
// for a channel's record, "Ddc.Cached." for the collection's); the window's DDC fields check
// what they take by the same rules.
struct DdcRecordRules
{
    Corvane::ValueRule<std::int32_t> Source;
    Corvane::ValueRule<float> Frequency;
    Corvane::ValueRule<float> ModFrequency;
    Corvane::ValueRule<std::uint32_t> FrameMode; // FrameMode.mode, a two-row list
    Corvane::ValueRule<std::uint32_t> FrameSize;
    Corvane::ValueRule<std::uint32_t> FrameDelay;
    Corvane::ValueRule<std::uint32_t> FrameScheduler; // FrameMode.sched, a two-item combo
};
DdcRecordRules DdcRules(const std::string& prefix);

// The frequency a phase word at `rateMHz` makes of `mhz` (a DDC tuner's, a tone generator's): the
// word takes one turn either way, short of the rate, so a frequency at or beyond it makes what is
// left of its whole turns, as `rule`'s key keeps it (a remainder that reads as the rate is the
// word of 0). Without a rate, or below it, `mhz` itself.
float MadeByPhaseWord(const Corvane::ValueRule<float>& rule, float mhz, double rateMHz);

// A tune of the record `prefix` names against the band of its board's clock at `rateMHz`: the
// tuner's word takes one turn either way, short of the rate (below 0, or above half the rate, the
// mirror image). A tune outside runs as the tune in the band its word gives, to which it gives
// way, as the key keeps it, with one line naming the key, the value, the band and the tune used.
// Without a rate nothing is checked.
Corvane::CheckedValue<float> TuneInBand(const std::string& prefix, float mhz, double rateMHz);

// The eleven keys of one DDC channel (name + "-Channel.Source" ...), bound to `info`, each with
// the value the field holds now as its default; the numeric ones under DdcRules.
void RegisterDdcChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DdcChannelInfo& info);
// The DDC collection's keys "Ddc.Cached.Source" .. "Ddc.ScheduleFreqsFile", in their order; the
// numeric ones under DdcRules, "Ddc.BypassDDC" 0 or 1.
void RegisterDdcCachedSettings(Corvane::IniSettingsStore& store, DdcChannelInfo& cached,
                               int& bypassDdc, std::string& scheduleFile);

// The rules of a DUC record's numeric keys, named `prefix` + their key: the source and input
// stream id as wide as their register fields, the frequency any finite MHz (the tuner word
// wraps); `streamIdKey` is "Sid" in a channel's record, "StreamId" in the collection's.
struct DucRecordRules
{
    Corvane::ValueRule<std::int32_t> Source;
    Corvane::ValueRule<std::int32_t> StreamId;
    Corvane::ValueRule<float> Frequency;
};
DucRecordRules DucRules(const std::string& prefix, const char* streamIdKey);

// The six keys of one DUC channel, defaults the current values; the numeric ones under
// DucRules, the flags "0" or "1".
void RegisterDucChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DucChannelInfo& info);
// The DUC collection's keys "Duc.Cached.Source" .. "Duc.Cached.File".
void RegisterDucCachedSettings(Corvane::IniSettingsStore& store, DucChannelInfo& cached);

} // namespace Lumo
