/*
 * Ties the ini keys of the DDC and DUC records to their fields, with defaults and value rules, and
 * brings tuning frequencies into the range a phase word can make. The Register functions build a
 * rule set for their key prefix and hand each field to the store through Bind, so channel and
 * cached records are checked by the same limits. TuneInBand takes its frequency rule from the same
 * set and leaves the arithmetic to MadeByPhaseWord. The store is given addresses of the caller's
 * fields, so a record must stay in place while its settings are in use.
 */
#include "dsp/ChannelInfo.h"

#include "dsp/DspLayout.h"
#include "settings/IniSaver.h"
#include "settings/IniSetting.h"

#include <cmath>
#include <limits>

namespace Lumo {

namespace {

// T is deduced from the field and the fallback alike, so both need exactly the same type: callers
// pass 0u for an unsigned field and a std::string for text.
template <class T>
void Bind(Corvane::IniSettingsStore& store, const std::string& key, T& field, const T& fallback)
{
    store.Add(Corvane::IniSetting<T>(key, &field, fallback));
}

// Flags are "0" or "1", as the file writes them.
void Bind(Corvane::IniSettingsStore& store, const std::string& key, bool& field, bool fallback)
{
    store.Add(Corvane::CheckedIniFlag(key, &field, fallback));
}

// The rule brings its own key, so no separate key is passed.
template <class T>
void Bind(Corvane::IniSettingsStore& store, const Corvane::ValueRule<T>& rule, T& field,
          const T& fallback)
{
    store.Add(Corvane::CheckedIniSetting<T>(rule, &field, fallback));
}

constexpr std::uint32_t FieldMax(Corvane::BitField field)
{
    // The mask is moved down to bit 0, which gives the largest value that fits: 0xF00 at shift 8
    // gives 15.
    return field.Mask() >> field.shift;
}

// A whole register word given in decimal: a negative text is refused rather than taken as its
// two's complement pattern.
constexpr std::uint32_t MaxWord = std::numeric_limits<std::int32_t>::max();

std::string ChannelName(const char* kind, int board, unsigned core)
{
    std::string name(kind);
    name.append("[").append(std::to_string(board)).append("][").append(std::to_string(core));
    return name.append("]");
}

} // namespace

DdcChannelInfo DefaultDdcChannelInfo()
{
    // Fields not set below keep their zero initializers: source 0, disabled, not inverted,
    // unframed.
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

const std::vector<std::string>& DdcSourceNames()
{
    // Built on the first call and kept, so the returned reference stays valid. The number of names
    // must match DdcSourceCount, which bounds the codes the Source rule accepts.
    static const std::vector<std::string> names{"Adc[0]", "Adc[1]", "Test"};
    return names;
}

std::string DdcSourceName(std::int32_t source)
{
    const auto& names = DdcSourceNames();
    return source >= 0 && static_cast<std::size_t>(source) < names.size()
               ? names[static_cast<std::size_t>(source)]
               : std::to_string(source);
}

bool UnframedWhenSizeless(DdcFrameMode& frame)
{
    if (frame.mode == 0 || frame.sz != 0)
        return false;
    // Only the mode is cleared; delay, en and sched keep their values. The true result tells the
    // caller that the text of SizelessFrameLine applies.
    frame.mode = 0;
    return true;
}

std::string SizelessFrameLine(const std::string& records)
{
    return records + ": FrameMode.sz 0 frames nothing in frame mode Framed; using Unframed";
}

DdcRecordRules DdcRules(const std::string& prefix)
{
    using Corvane::ValueRule;
    using Count = ValueRule<std::uint32_t>;
    // The values are matched to DdcRecordRules by position, and neighbours share types, so a
    // swapped pair would still compile. The frame size is limited by the width of its register
    // field.
    return {ValueRule<std::int32_t>(prefix + "Source", 0, DdcSourceCount - 1),
            ValueRule<float>::Any(prefix + "Frequency"),
            ValueRule<float>::Any(prefix + "ModFrequency"),
            Count(prefix + "FrameMode.mode", 0, 1),
            Count(prefix + "FrameMode.sz", 0, FieldMax(Corvane::DspLayout::Ddc::FrameField)),
            Count(prefix + "FrameMode.delay", 0, MaxWord),
            Count(prefix + "FrameMode.sched", 0, 1)};
}

float MadeByPhaseWord(const Corvane::ValueRule<float>& rule, float mhz, double rateMHz)
{
    // Compared in double, as the rate is. Written as !(rate > 0), the test below also sends a NaN
    // rate down the unchanged path.
    const auto tune = static_cast<double>(mhz);
    // A frequency below 0 is the same distance below the rate: both run inside one turn of the
    // word.
    if (!(rateMHz > 0.0) || !std::isfinite(tune) || std::abs(tune) < rateMHz)
        return mhz;
    // fmod keeps the sign of the tune: at a rate of 250, 260 becomes 10 and -260 becomes -10.
    const float made = rule.Kept(static_cast<float>(std::fmod(tune, rateMHz)));
    // Kept to its digits, a frequency just short of the rate reads as the rate: the word of 0.
    return std::abs(static_cast<double>(made)) < rateMHz ? made : 0.0f;
}

Corvane::CheckedValue<float> TuneInBand(const std::string& prefix, float mhz, double rateMHz)
{
    const Corvane::ValueRule<float> rule = DdcRules(prefix).Frequency;
    const float used = MadeByPhaseWord(rule, mhz, rateMHz);
    // MadeByPhaseWord hands an in-band tune back untouched, so exact float equality is enough to
    // tell that nothing was changed, and the message stays empty.
    if (used == mhz)
        return {mhz, {}};
    const std::string rate = rule.Show(static_cast<float>(rateMHz));
    // With a rate of 250, a tune of 260 returns 10 along with a line that names the key, 260, the
    // band and 10.
    return {used, rule.Key() + " " + rule.Show(mhz) + " is out of range: the tuner takes -" + rate +
                      " to " + rate + " MHz, short of the board's rate; using " + rule.Show(used)};
}

void RegisterDdcChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DdcChannelInfo& info)
{
    const std::string p = name + "-Channel.";
    const DdcRecordRules rules = DdcRules(p);
    // Each field is passed twice, as target and as default, so a record must hold its intended
    // defaults, such as those of DefaultDdcChannelInfo, before it is registered.
    Bind(store, rules.Source, info.Source, info.Source);
    Bind(store, rules.Frequency, info.Frequency, info.Frequency);
    Bind(store, rules.ModFrequency, info.ModFrequency, info.ModFrequency);
    Bind(store, p + "Enable", info.Enable, info.Enable);
    Bind(store, p + "SpectrumInvert", info.SpectrumInvert, info.SpectrumInvert);
    Bind(store, p + "File", info.File, info.File);
    Bind(store, rules.FrameMode, info.FrameMode.mode, info.FrameMode.mode);
    Bind(store, rules.FrameSize, info.FrameMode.sz, info.FrameMode.sz);
    Bind(store, rules.FrameDelay, info.FrameMode.delay, info.FrameMode.delay);
    Bind(store, p + "FrameMode.en", info.FrameMode.en, info.FrameMode.en);
    Bind(store, rules.FrameScheduler, info.FrameMode.sched, info.FrameMode.sched);
}

void RegisterDdcCachedSettings(Corvane::IniSettingsStore& store, DdcChannelInfo& cached,
                               int& bypassDdc, std::string& scheduleFile)
{
    const DdcRecordRules rules = DdcRules("Ddc.Cached.");
    // Unlike a channel's keys, these have fixed defaults, whatever the cached record holds at the
    // time.
    Bind(store, rules.Source, cached.Source, 0);
    Bind(store, rules.Frequency, cached.Frequency, 70.0f);
    Bind(store, rules.ModFrequency, cached.ModFrequency, 5.0f);
    Bind(store, "Ddc.Cached.Enable", cached.Enable, false);
    Bind(store, "Ddc.Cached.SpectrumInvert", cached.SpectrumInvert, false);
    // The cached record defaults to no file, whereas DefaultDdcChannelInfo names one.
    Bind(store, "Ddc.Cached.File", cached.File, std::string());
    // The field is an int, so the flag overload of Bind cannot take it; a 0 to 1 rule limits it
    // instead.
    Bind(store, Corvane::ValueRule<int>("Ddc.BypassDDC", 0, 1), bypassDdc, 0);
    Bind(store, rules.FrameMode, cached.FrameMode.mode, 0u);
    Bind(store, rules.FrameSize, cached.FrameMode.sz, 0u);
    Bind(store, rules.FrameDelay, cached.FrameMode.delay, 0u);
    Bind(store, "Ddc.Cached.FrameMode.en", cached.FrameMode.en, false);
    Bind(store, rules.FrameScheduler, cached.FrameMode.sched, 0u);
    Bind(store, "Ddc.ScheduleFreqsFile", scheduleFile, std::string());
}

DucRecordRules DucRules(const std::string& prefix, const char* streamIdKey)
{
    using Corvane::ValueRule;
    using Field = ValueRule<std::int32_t>;
    using D = Corvane::DspLayout::Ddc;
    return {
        Field(prefix + "Source", 0, static_cast<std::int32_t>(FieldMax(D::SourceField))),
        Field(prefix + streamIdKey, 0, static_cast<std::int32_t>(FieldMax(D::InputStreamIdField))),
        ValueRule<float>::Any(prefix + "Frequency")};
}

void RegisterDucChannelSettings(Corvane::IniSettingsStore& store, const std::string& name,
                                DucChannelInfo& info)
{
    const std::string p = name + "-Channel.";
    const DucRecordRules rules = DucRules(p, "Sid");
    // As with DDC channels, the values held at this moment become the defaults.
    Bind(store, rules.Source, info.Source, info.Source);
    Bind(store, rules.StreamId, info.Sid, info.Sid);
    Bind(store, rules.Frequency, info.Frequency, info.Frequency);
    Bind(store, p + "Enable", info.Enable, info.Enable);
    Bind(store, p + "SpectrumInvert", info.SpectrumInvert, info.SpectrumInvert);
    Bind(store, p + "File", info.File, info.File);
}

void RegisterDucCachedSettings(Corvane::IniSettingsStore& store, DucChannelInfo& cached)
{
    // The collection spells this key "StreamId" where a channel record uses "Sid"; both fill the
    // Sid field.
    const DucRecordRules rules = DucRules("Duc.Cached.", "StreamId");
    Bind(store, rules.Source, cached.Source, 0);
    Bind(store, rules.StreamId, cached.Sid, 0);
    Bind(store, rules.Frequency, cached.Frequency, 70.0f);
    Bind(store, "Duc.Cached.Enable", cached.Enable, false);
    Bind(store, "Duc.Cached.SpectrumInvert", cached.SpectrumInvert, false);
    // The constant is a const char*, so it is wrapped to match the field's type for Bind.
    Bind(store, "Duc.Cached.File", cached.File, std::string(DefaultDucFilterFile));
}

} // namespace Lumo
