/*
 * Builds the table of value rules for the numeric settings, binds the stored fields to their keys
 * in the ini file, and corrects values a stream could not run with. Construction only fills in
 * defaults; RegisterKeys must follow, and it takes the fields as they then stand as defaults,
 * loads the file over them and checks the packet size against the bus-master region. The later
 * checks take limits or clock rates the caller passes in and send their lines to the caller's
 * report. Some of them replace the field, while those for the frame size and the clock rate leave
 * the setting as asked.
 */
#include "engine/ProviderSettings.h"

#include "board/frontend/FrontEndLayout.h"
#include "board/map/FieldValues.h"
#include "board/stream/PacketizerLayout.h"
#include "engine/AppConstants.h"
#include "engine/BoardModule.h"
#include "platform/UserFolders.h"
#include "timing/SettingChecks.h"

#include <algorithm>
#include <limits>

namespace Corvane {

namespace {

const char* const SettingsName = "Settings.ini";

constexpr int MiB = 1024 * 1024;
constexpr int MaxInt = std::numeric_limits<int>::max();

// A choice of a two-row list, or a flag stored as 0 or 1.
ValueRule<int> Selection(const char* key)
{
    return ValueRule<int>(key, 0, 1);
}

// The low end is open, so a rate of 0 is refused although the range is written from 0.
ValueRule<float> Rate(const char* key)
{
    return ValueRule<float>(key, 0.0f, Drc_ProviderSettings::MaxRate,
                            ValueRule<float>::Ends::OpenLow);
}

// The alert enables, each a flag under its own key (key + "Field" + index of one section).
class AlertFlags final : public IIniSaveable
{
public:
    // Keeps only the pointer, so the vector must outlive this object and every clone, and all of
    // them read and write the same flags.
    AlertFlags(std::string section, std::string key, std::vector<char>* target)
        : m_section(std::move(section)), m_key(std::move(key)), m_target(target)
    {
    }

    // The vector's present size decides how many keys are read; loading never grows or shrinks it.
    // Unlike the other keys, a flag falls back on the application's default for its index, not on
    // the value the vector holds, and an index past the defaults falls back on 0.
    void Load(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        const std::vector<char> defaults = AppConstants::DefaultAlertEnables();
        for (std::size_t i = 0; i < m_target->size(); ++i) {
            const int fallback = i < defaults.size() && defaults[i] != 0 ? 1 : 0;
            (*m_target)[i] =
                static_cast<char>(protocol.ReadChecked(ChoiceRule::Flag(Key(i)), fallback));
        }
    }
    void Save(IniProtocol& protocol) override
    {
        Detail::SectionScope scope(protocol, m_section);
        for (std::size_t i = 0; i < m_target->size(); ++i)
            protocol.WriteBool(Key(i), (*m_target)[i] != 0);
    }
    IIniSaveable* Clone() const override { return new AlertFlags(*this); }

private:
    // With key "Alert", index 3 gives "AlertField3".
    std::string Key(std::size_t i) const { return m_key + "Field" + std::to_string(i); }

    std::string m_section;
    std::string m_key;
    std::vector<char>* m_target;
};

} // namespace

const Drc_ProviderSettings::KeyRules& Drc_ProviderSettings::Rules()
{
    using R = ValueRule<int>;
    // Built once, at the first call, and shared from then on. The initializers are matched to the
    // KeyRules members by position, so a new rule must go in at the same place in both: two
    // swapped rules of the same type would still compile, and each field would be checked under
    // the other's key and range. The largest FrameSize, 16777215 * 8 = 134217720, fits an int, so
    // its cast loses nothing.
    static const KeyRules rules{
        R("BMSize", 4, Tarvo_Sorva_Drc::MaxBusMasterMegabytes),
        PacketSizeRule(Tarvo_Sorva_Drc::PacketSizeLimit(
            static_cast<std::uint32_t>(Tarvo_Sorva_Drc::MaxBusMasterMegabytes) * MiB)),
        Selection("SampleClockSource"),
        ValueRule<float>("SampleRate", 0.0f, Tarvo_Sorva_Drc::MaxSampleRate,
                         ValueRule<float>::Ends::OpenLow)
            .NamingItsLimit(),
        Rate("DacSampleRate"),
        Selection("ExtClockSrcSelection"),
        Selection("ReferenceClockSource"),
        Rate("ReferenceRate"),
        Selection("ExternalTrigger"),
        Selection("ExtTriggerSrcSelection"),
        Selection("EdgeTrigger"),
        R("TriggerDelay", 0, MaxInt),
        Selection("Framed"),
        R("FrameSize", 0, static_cast<int>(MaxFrameSize)),
        ValueRule<float>("SamplingDuration", 0.0f, MaxSamplingDuration),
        ValueRule<float>::Any("PowerMeterCalibrationOffset"),
        R("TsfMode", 0, static_cast<int>(FieldMax(VitaPacketizerLayout::Tsf))),
        ValueRule<double>("PhaseDetectorFrequency", 0.0, MaxRateHz,
                          ValueRule<double>::Ends::OpenLow),
        R::Any("TimerInterval"),
        ValueRule<float>::Any("CalibOffset"),
    };
    return rules;
}

ValueRule<int> Drc_ProviderSettings::PacketSizeRule(std::uint32_t maxPacketWords)
{
    // The setting is an int, so a limit above the largest int is cut to it before the cast;
    // otherwise it would turn negative and the range would hold nothing.
    const auto high = static_cast<int>(std::min<std::uint32_t>(maxPacketWords, MaxInt));
    return ValueRule<int>("PacketSize", 1, high).ShownInHex();
}

Drc_ProviderSettings::Drc_ProviderSettings()
    : Drc_ProviderSettings(Platform::SettingsFilePath(SettingsName))
{
}

// Reads no values into the fields yet, so a caller can still change them before RegisterKeys.
// m_defaults is declared after PacketSize and SampleRate, so both are set by the time it copies
// them.
Drc_ProviderSettings::Drc_ProviderSettings(const std::string& path)
    : IniSaver(path, false, true), PacketSize(static_cast<int>(AppConstants::DefaultPacketSize())),
      SampleRate(static_cast<float>(AppConstants::DefaultSampleRate())),
      DacSampleRate(static_cast<float>(AppConstants::DefaultSampleRate())),
      AlertEnable(AppConstants::DefaultAlertEnables()),
      PhaseDetectorFrequency(AppConstants::DefaultPhaseDetectorFrequency()), m_defaults{PacketSize,
                                                                                        SampleRate}
{
}

Drc_ProviderSettings::~Drc_ProviderSettings() = default;

void Drc_ProviderSettings::RegisterKeys()
{
    // Taken again because the fields may have changed since construction, and before Load, which
    // overwrites them with the stored values.
    m_defaults = {PacketSize, SampleRate};
    const KeyRules& r = Rules();
    // Passes the field twice: its address as the place to load into, and its present value as the
    // default. The type comes from the field, so the rule has to be of a matching type.
    const auto checked = [this](const auto& rule, auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        Add(CheckedIniSetting<T>(rule, &field, field));
    };
    checked(r.BMSize, BMSize);
    checked(r.PacketSize, PacketSize);
    checked(r.SampleClockSource, SampleClockSource);
    checked(r.SampleRate, SampleRate);
    checked(r.DacSampleRate, DacSampleRate);
    checked(r.ExtClockSrcSelection, ExtClockSrcSelection);
    checked(r.ReferenceClockSource, ReferenceClockSource);
    checked(r.ReferenceRate, ReferenceRate);
    Add(AlertFlags("AlertEnable", "Alert", &AlertEnable));
    checked(r.ExternalTrigger, ExternalTrigger);
    checked(r.ExtTriggerSrcSelection, ExtTriggerSrcSelection);
    checked(r.EdgeTrigger, EdgeTrigger);
    checked(r.TriggerDelay, TriggerDelay);
    checked(r.Framed, Framed);
    checked(r.FrameSize, FrameSize);
    Add(CheckedIniFlag("LoggerEnable", &LoggerEnable, LoggerEnable));
    Add(CheckedIniFlag("PlotEnable", &PlotEnable, PlotEnable));
    Add(CheckedIniFlag("OverwriteTvx", &OverwriteTvx, OverwriteTvx));
    Add(CheckedIniFlag("ContinuousLogging", &ContinuousLogging, ContinuousLogging));
    checked(r.SamplingDuration, SamplingDuration);
    Add(CheckedIniFlag("AutoStop", &AutoStop, AutoStop));
    Add(CheckedIniFlag("Utc", &Utc, Utc));
    Add(CheckedIniFlag("ExternalPps", &ExternalPps, ExternalPps));
    Add(CheckedIniFlag("EnablePowerMeterReads", &EnablePowerMeterReads, EnablePowerMeterReads));
    Add(CheckedIniFlag("EnableArithmeticOflowReads", &EnableArithmeticOflowReads,
                       EnableArithmeticOflowReads));
    Add(CheckedIniFlag("EnablePlotting", &EnablePlotting, EnablePlotting));
    Add(CheckedIniFlag("EnableFFTLogging", &EnableFFTLogging, EnableFFTLogging));
    Add(CheckedIniFlag("EnableDateTimeLogging", &EnableDateTimeLogging, EnableDateTimeLogging));
    Add(CheckedIniFlag("LoggerWriteCoalesce", &LoggerWriteCoalesce, LoggerWriteCoalesce));
    Add(CheckedIniFlag("LoggerWriteThrough", &LoggerWriteThrough, LoggerWriteThrough));
    Add(CheckedIniFlag("Help", &Help, Help));
    Add(CheckedIniFlag("AdcCalibrated", &AdcCalibrated, AdcCalibrated));
    Add(IniSetting<std::string>("Debug Script", &DebugScript, DebugScript));
    checked(r.PhaseDetectorFrequency, PhaseDetectorFrequency);
    checked(r.TsfMode, TsfMode);
    checked(r.TimerInterval, TimerInterval);
    checked(r.CalibOffset, CalibOffset);
    Add(IniSetting<std::string>("DestinationDirectory", &DestinationDirectory,
                                DestinationDirectory));
    checked(r.PowerMeterCalibrationOffset, PowerMeterCalibrationOffset);
    // Load comes after the last Add so that it covers every key. CheckValues comes after Load
    // because it weighs PacketSize against BMSize, and both must hold their final values.
    Load();
    CheckValues();
}

void Drc_ProviderSettings::CheckValues()
{
    // Widened to unsigned before the multiplication, so a region of 2048 MiB, one more than the
    // largest int in bytes, does not overflow. A region of 4 gives 4 * 1048576 = 4194304 bytes.
    const std::uint32_t region =
        static_cast<std::uint32_t>(Tarvo_Sorva_Drc::BusMasterMegabytes(BMSize)) * MiB;
    // The rule in the table allows for the largest region only, so a PacketSize that passed it on
    // loading can still be too large for the region BMSize selects.
    const auto checked = PacketSizeRule(Tarvo_Sorva_Drc::PacketSizeLimit(region))
                             .Keep(PacketSize, m_defaults.PacketSize);
    if (!checked.Refused())
        return;
    PacketSize = checked.Value;
    // The default goes to the file as well as the field, so the next load does not meet the
    // refused value again.
    Protocol().WriteInt("PacketSize", PacketSize);
    Protocol().ReportRefusal(checked.Refusal);
}

// Works like CheckValues, but with a limit from the caller and a line to the caller's report; it
// changes the field and does not itself write the key.
void Drc_ProviderSettings::KeepPacketSizeValid(std::uint32_t maxPacketWords, const Report& report)
{
    const auto checked = PacketSizeRule(maxPacketWords).Keep(PacketSize, m_defaults.PacketSize);
    if (checked.Refused())
        report(checked.Refusal);
    PacketSize = checked.Value;
}

void Drc_ProviderSettings::KeepSampleRateValid(const Report& report)
{
    // The fallback is the rate the field held when the keys were registered, not the one loaded
    // from the file.
    const auto checked = Rules().SampleRate.Keep(SampleRate, m_defaults.SampleRate);
    if (checked.Refused())
        report(checked.Refusal);
    SampleRate = checked.Value;
}

int Drc_ProviderSettings::WholeFrameSize(unsigned unit, const Report& report) const
{
    // The size is cut to the unit whether or not the run is framed; only the line depends on
    // Framed. The default 0x4000 is 1024 units of 16, so it comes back unchanged.
    const CheckedSetting whole = WholeFrameUnits("FrameSize", FrameSize, unit);
    if (Framed != 0 && !whole.line.empty())
        report(whole.line);
    return static_cast<int>(whole.value);
}

void Drc_ProviderSettings::TakeClockRate(double hz, const Report& report) const
{
    const auto& rule = Rules().SampleRate;
    const auto made = static_cast<float>(hz / 1e6);
    // Written as a negated comparison so that a NaN leaves here too, along with 0 and negative
    // rates. A rate outside the key's range also ends here without a line, since the field could
    // not take it back.
    if (!(hz > 0.0) || !rule.Admits(made))
        return;
    // The rate is said as the key keeps it, so the text said is one the field takes back, and a
    // start with that setting says nothing.
    const float kept = rule.Kept(made);
    // Both sides are compared as the key keeps them, so a difference below its six digits says
    // nothing: 99.99999 MHz made for 100 asked counts as equal, while 99.9 is reported.
    if (kept == rule.Kept(SampleRate))
        return;
    report("SampleRate " + rule.Show(SampleRate) +
           " is not a rate the board's clock makes; using the nearest it makes, " +
           rule.Show(kept));
}

} // namespace Corvane
