/*
 * Drives one timing module from a settings file: the constructor loads the settings, Open opens
 * the device map, Start carries the settings to the hardware and the destructor saves them. Start
 * works from the input mux through the PLL, output mux and PXI mux to the trigger; the PLL step
 * reads a rate the input mux has just set. Rates and dividers read back from the hardware plans
 * are kept in status members of m_settings. Actions asked for while the module is closed are
 * logged and skipped, though several still record their setting. Messages for the user pass
 * through PostStatus.
 */
#include "timing/melk/MelkClock.h"

#include "support/OstrelException.h"
#include "timing/ModuleSettingsFile.h"
#include "timing/SettingChecks.h"
#include "timing/TriggerStatus.h"
#include "timing/gps/GpsTexts.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace Corvane::Melk_Clock {

namespace {

using L = MelkTimingLayout;

// The rate settings and status members are in MHz while the mux and PLL calls work in Hz; this
// factor converts at each crossing.
constexpr double MHz = 1e6;

} // namespace

ApplicationIo::ApplicationIo(int index)
    : m_index(index), m_fileName("ClockSettings" + std::to_string(index) + ".ini"), m_log(true, 5)
{
    m_log.SetPrefix("Melk_Clock");
    // Connected first, so that every status text posted later also reaches the log.
    OnStatus.Connect(this, &ApplicationIo::OnStatusText);
    {
        const ModuleSettingsFile file = LocateModuleSettings(m_fileName);
        m_path = file.path;
        IniSaver store(m_path, false, true);
        // No message sink can have been given during construction, so refusals are kept in
        // m_settingsLines until SetSettingsMessageSink hands them on.
        store.SetRefusalSink([this](const std::string& line) { m_settingsLines.push_back(line); });
        for (const auto& line : file.lines)
            store.Protocol().ReportRefusal(line);
        m_settings.RegisterSettings(store);
        store.Load();
        // The file the store writes back on release holds every key, as loaded or defaulted,
        // and a refused value is replaced by the one in use.
        store.Save();
    }
    SetTraceVerbosity(5);
    m_settings.SetRoutingLabels();
}

ApplicationIo::~ApplicationIo()
{
    m_map.Close();
    m_open = false;
    // The settings are saved without a Load first, since loading would replace the values changed
    // during this session with those in the file.
    IniSaver store(m_path, false, true);
    m_settings.RegisterSettings(store);
    store.Save();
}

void ApplicationIo::SetSettingsMessageSink(RefusalSink sink)
{
    // An empty sink returns before the lines are taken, so they stay for a later call.
    if (!sink)
        return;
    // The exchange empties the list before delivery, so each line is handed out once even if
    // another sink is set later.
    for (const auto& line : std::exchange(m_settingsLines, {}))
        sink(line);
}

// Gate for the actions that need hardware. The refusal goes to the log only, not to OnStatus, and
// the caller decides whether a setting is recorded all the same.
bool ApplicationIo::Opened(const char* operation) const
{
    if (!m_open)
        m_log.Log(ModuleName() + " " + std::to_string(m_index) + " is not open: " + operation +
                  " skipped");
    return m_open;
}

void ApplicationIo::PostStatus(const std::string& text)
{
    // The module's own handler, OnStatusText, writes the log line, so logging the text here as
    // well would double it.
    OnStatus.Fire(ProcessStatusEvent(text));
}

void ApplicationIo::OnStatusText(ProcessStatusEvent& event)
{
    m_log.Log(event.Text());
}

// --- life cycle ---

void ApplicationIo::Open()
{
    // The interrupt thread fires the GPS pins while the module is open: rebind only before.
    if (m_open)
        return;
    auto& gps = m_map.Gps();
    gps.EpochEvent.Connect(this, &ApplicationIo::OnGpsEpoch);
    gps.NotifyEvent.Connect(this, &ApplicationIo::ArmGpsTrigger);
    // The map has to know which module it stands for before it opens.
    m_map.SetTarget(m_index);
    try {
        m_map.Open();
        m_map.AfterOpen();
        // Set before the follow-up calls below; if one of them throws, the handlers set it back to
        // false.
        m_open = true;
        // The map's Open clears the software trigger and restarts the GPS receiver: the module
        // takes both as the settings its next Start carries hold them.
        m_map.SetSoftwareTrigger(m_settings.TriggerActivate);
        if (!m_settings.GpsEnabled)
            m_map.Gps().Enable(false);
        ReportUnreadIdrom();
        ReportRefusedVcxoFrequency();
    } catch (const OstrelException& e) {
        m_open = false;
        PostStatus(OpenFailureText);
        PostStatus(e.what());
    } catch (...) {
        m_open = false;
        PostStatus(OpenFailureOtherText);
    }
}

void ApplicationIo::ReportUnreadIdrom()
{
    if (!m_map.PmcEeprom().ReadFailed())
        return;
    std::ostringstream text;
    text << "ID-ROM not read: the VCXO is left unprogrammed until it is read and the outputs "
            "take the default configuration";
    PostStatus(text.str());
}

void ApplicationIo::ReportRefusedVcxoFrequency()
{
    auto& vcxo = m_map.Vcxo();
    const auto refused = vcxo.RefusedFrequency();
    if (!refused)
        return;
    // The refused value is in MHz and the limits are in Hz, so it is converted before the
    // comparison. A refused value between the two limits can only lie in a gap between bands.
    const double hz = *refused * MHz;
    std::ostringstream text;
    text << "VCXO frequency " << *refused << " MHz in the ID-ROM ";
    if (hz >= vcxo.MinFrequency() && hz <= vcxo.MaxFrequency())
        text << "lies in a gap between the Si570's frequency bands";
    else
        text << "is outside the Si570's " << vcxo.MinFrequency() / MHz << " to "
             << vcxo.MaxFrequency() / MHz << " MHz";
    text << ": the VCXO starts at " << vcxo.StartupFrequencyMHz() << " MHz";
    PostStatus(text.str());
}

void ApplicationIo::Close()
{
    // The map is closed whatever m_open says, so this also reaches a map whose Open failed
    // partway.
    m_map.Close();
    m_open = false;
}

void ApplicationIo::Start()
{
    if (!Opened("Start")) {
        // With the module closed the wish is still recorded, although nothing is sent to the
        // hardware.
        m_settings.TriggerMasterEnable = true;
        return;
    }
    // Before anything is planned from the VCXO, so that what Start records is what it made.
    m_map.ReadUnreadIdrom();
    ApplyInputMux();
    ApplyPll();
    ApplyOutputMux();
    ApplyPxiMux();
    ApplyTrigger();
    m_map.Start();
    m_settings.TriggerMasterEnable = true;
    // The trigger master comes last, after the clocks, the trigger set-up and the map's own start,
    // so it is not switched on over a half-applied configuration.
    m_map.SetTriggerMaster(true);
}

void ApplicationIo::Stop()
{
    m_settings.TriggerMasterEnable = false;
    if (!Opened("Stop"))
        return;
    // Stop reverses the end of Start: the trigger master goes off before the map is stopped.
    m_map.SetTriggerMaster(false);
    m_map.Stop();
}

// --- Start's steps ---

int ApplicationIo::Position(const std::string& key, int value, std::size_t count)
{
    // With a count of 4, values 0 to 3 pass, while 4 or -1 is reported and 0 is used. The stored
    // setting keeps its value, so the message comes again at the next Start.
    if (value >= 0 && static_cast<std::size_t>(value) < count)
        return value;
    PostStatus(key + " " + std::to_string(value) + " is outside 0 to " + std::to_string(count - 1) +
               ": 0 used");
    return 0;
}

// Shared by the three muxes: each output gets its source, divider, phase and flag, then one Update
// covers them all, and the resulting rates go to the status. The keys prefix names the setting in
// messages, for example InMux2Source.
template <class Mux, std::size_t N>
void ApplicationIo::ApplyMuxOutputs(Mux& mux, const char* keys,
                                    const std::array<MuxOutputSettings, N>& outputs, int flag,
                                    Settings::MuxStatus<N>& status)
{
    for (unsigned i = 0; i < N; ++i) {
        const auto& o = outputs[i];
        // A source without an input or a position past the divider list leaves the output, and
        // what it feeds, without a plan.
        const std::string key = keys + std::to_string(i);
        const int source = Position(key + "Source", o.Source, mux.InputCount());
        const int position = Position(key + "DivIdx", o.DivIdx, mux.ListedDividers().size());
        mux.SetOutputSource(i, static_cast<unsigned>(source));
        // DivIdx is a position in the divider list, not a ratio. The phase check below needs the
        // ratio itself, so the position is looked up first.
        const unsigned divider = mux.DividerAt(static_cast<unsigned>(position));
        mux.SetDivider(i, divider);
        // A divider of n has phase positions 0 to n - 1.
        unsigned phase = o.Phase;
        // With a divider of 4, phase 3 is kept and phase 5 is reported and becomes 0. The phase is
        // unsigned, so only the upper end needs a test.
        if (phase >= divider) {
            PostStatus(key + "Phase " + std::to_string(phase) + " is outside 0 to " +
                       std::to_string(divider - 1) + ": 0 used");
            phase = 0;
        }
        mux.SetOutputPhase(i, divider, phase);
        mux.SetOutputFlag(i, flag != 0);
    }
    mux.Update();
    // Read after Update, so that the status shows the rates of the configuration just applied.
    for (unsigned i = 0; i < status.Inputs.size(); ++i)
        status.Inputs[i] = mux.InputFrequency(i) / MHz;
    for (unsigned i = 0; i < N; ++i)
        status.Outputs[i] = mux.ActualFrequency(i) / MHz;
}

void ApplicationIo::ApplyInputMux()
{
    // The rate feeds every mux plan and the trigger sample clock's divider search.
    CheckRate("FrontPanelInputRate", m_settings.FrontPanelInputRate, RateRange{},
              Settings{}.FrontPanelInputRate);
    m_map.SetFrontPanelInputRate(m_settings.FrontPanelInputRate);
    auto& mux = m_map.InputMux();
    mux.Enable(true);
    ApplyMuxOutputs(mux, "InMux", m_settings.InMux, m_settings.InMuxOutputFlag,
                    m_settings.InMuxStatus);
}

// Unlike Position, this writes the accepted value back through the reference, so the steps that
// follow, and a later save, use the corrected rate rather than the refused one.
void ApplicationIo::CheckRate(const char* key, double& setting, const RateRange& range,
                              double fallback)
{
    const CheckedRate checked = RateIn(key, setting, range, fallback);
    if (!checked.line.empty())
        PostStatus(checked.line);
    setting = checked.value;
}

void ApplicationIo::ApplyPll()
{
    auto& clock = m_map.Clock();
    // The phase detector runs on the reference divided (input-mux output 1, set by now); the
    // output comes from the VCXO divided. A rate outside either would be clamped or refused by
    // the plan without a word.
    const double reference = m_map.InputMux().ActualFrequency(1) / MHz;
    RateRange pfd{0.0, false};
    // The upper end is narrowed only by a usable reference: a 10 MHz reference caps the phase
    // detector at 10, while a rate of 0 or NaN fails this test and leaves the default end.
    if (reference > 0)
        pfd.high = reference;
    CheckRate("PhaseDetectorFrequency", m_settings.PhaseDetectorFrequency, pfd,
              Settings{}.PhaseDetectorFrequency);
    CheckRate("PllFrequency", m_settings.PllFrequency,
              RateRange{0.0, false, clock.Vcxo().MaxFrequency() / MHz}, Settings{}.PllFrequency);
    clock.Enable(true);
    clock.SetPfdFrequency(m_settings.PhaseDetectorFrequency * MHz);
    clock.SetOutput1Flag(m_settings.PllBoost != 0);
    clock.SetOutput8Flag(m_settings.PllBoost != 0);
    clock.Reapply();
    clock.SelectedReference = 1;
    clock.SelectReference(1);
    clock.SetRate(m_settings.PllFrequency * MHz);
    clock.Reapply();
    auto& pll = m_settings.Pll;
    // Read back after the last Reapply. The status holds list positions for the dividers and MHz
    // for the rates, and ActualRate may differ from the rate asked for.
    pll.Output1DivIdx = clock.IndexOfDivider(clock.Output1Divider());
    pll.Output8DivIdx = clock.IndexOfDivider(clock.Output8Divider());
    pll.ReferenceInputs = {clock.InputFrequency(0) / MHz, clock.InputFrequency(1) / MHz};
    pll.ActualRate = clock.ActualRate() / MHz;
    pll.Output8Frequency = clock.ActualFrequency(8) / MHz;
}

void ApplicationIo::ApplyOutputMux()
{
    auto& mux = m_map.OutputMux();
    mux.Enable(true);
    ApplyMuxOutputs(mux, "OutMux", m_settings.OutMux, m_settings.OutMuxOutputFlag,
                    m_settings.OutMuxStatus);
}

void ApplicationIo::ApplyPxiMux()
{
    auto& mux = m_map.PxiMux();
    mux.Enable(true);
    // Routing and control are set before the shared helper runs, because its Update and the rates
    // it records should already reflect them.
    mux.FirstRouting = m_settings.PxiFirstRouting;
    mux.SecondRouting = m_settings.PxiSecondRouting;
    mux.SetControlFlag(m_settings.PxiControl);
    ApplyMuxOutputs(mux, "PxiMux", m_settings.PxiMux, m_settings.PxiMuxOutputFlag,
                    m_settings.PxiMuxStatus);
}

void ApplicationIo::ApplyTrigger()
{
    if (m_settings.Framed != 0) {
        // The same rule as the other modules' trigger systems: a negative size takes the
        // default, one beyond the field its largest value, each with a line.
        auto size = NotNegative("FrameSize", m_settings.FrameSize, Settings{}.FrameSize);
        // The upper limit is tried only when the first check had no complaint, so at most one line
        // is posted. Get on all ones yields the field's largest value, which keeps the limit tied
        // to the layout.
        if (size.line.empty())
            size = AtMost("FrameSize", size.value, L::FrameSize.Get(~0u));
        if (!size.line.empty())
            PostStatus(size.line);
        (void)m_map.SetFramed(static_cast<int>(size.value)); // in the field's range by now
    } else {
        m_map.ClearFramed();
    }
    // Only the value 1 selects the external trigger; any other number turns it off.
    m_map.SetExternalTrigger(m_settings.ExternalTrigger == 1);
    m_map.SetSoftwareTrigger(m_settings.TriggerActivate);
    const int source = m_settings.TriggerSampleClockSrc;
    if (!m_map.SetTriggerSampleClockSource(source)) {
        // Finds the reason for the refusal: source 3 is out of range, while a known source is
        // judged by its input rate. The range test also guards the cast to unsigned below.
        const bool known = source >= 0 && source < Melk_TimingDeviceMap::TriggerSampleClockSources;
        const char* why = " is outside 0 to 2";
        if (known) {
            const double input = m_map.PxiMux().InputFrequency(static_cast<unsigned>(source));
            why = std::isfinite(input) && input >= 0 ? " runs too fast to be divided to 250 MHz"
                                                     : " has no valid input rate";
        }
        PostStatus("Trigger sample clock source " + std::to_string(source) + why +
                   ": the source was left as it was");
    }
    auto& out = m_map.OutputMux();
    auto& pxi = m_map.PxiMux();
    pxi.Update();
    out.Update();
    auto& t = m_settings.Trigger;
    // Asks the map for the source rather than using the setting, because a refused setting leaves
    // the earlier source in place.
    t.SampleClockInput =
        out.InputFrequency(static_cast<unsigned>(m_map.TriggerSampleClockSource())) / MHz;
    t.OutMux4Frequency = out.ActualFrequency(4) / MHz;
    t.PxiMux4Frequency = pxi.ActualFrequency(4) / MHz;
    t.OutMux4Divider = out.Divider(4);
    t.PxiMux4Divider = pxi.Divider(4);
}

// --- timing-tab actions ---

void ApplicationIo::EnableGps(bool on)
{
    // Recorded before the open check, so a choice made while the module is closed takes effect at
    // the next Open.
    m_settings.GpsEnabled = on;
    if (Opened("EnableGps"))
        m_map.Gps().Enable(on);
}

void ApplicationIo::TriggerIn(int seconds)
{
    // The trigger time is absolute: at GPS time 1000, a request for 5 seconds sets 1005. Nothing
    // is remembered when the module is closed.
    if (Opened("TriggerIn"))
        m_map.Gps().SetTriggerTime(m_map.Gps().GpsTime() + seconds);
}

void ApplicationIo::EnableSoftwareTrigger(bool on)
{
    m_settings.TriggerActivate = on;
    if (Opened("EnableSoftwareTrigger"))
        m_map.SetSoftwareTrigger(on);
}

bool ApplicationIo::SoftwareTriggerEnabled()
{
    // Tests m_open directly instead of calling Opened, so asking for the state of a closed module
    // writes no log line.
    return m_open ? m_map.SoftwareTrigger() : m_settings.TriggerActivate;
}

void ApplicationIo::SetTriggerMaster(bool on)
{
    m_settings.TriggerMasterEnable = on;
    if (Opened("SetTriggerMaster"))
        m_map.SetTriggerMaster(on);
}

void ApplicationIo::ReportPll()
{
    if (!Opened("ReportPll"))
        return;
    Cdce72010::PllState state;
    m_map.Clock().ReadPllState(state);
}

void ApplicationIo::SendGpsCommand(const std::string& text)
{
    if (!Opened("SendGpsCommand"))
        return;
    auto& gps = m_map.Gps();
    const std::uint64_t before = gps.DroppedBytes();
    gps.SendCommand(text);
    // The loss is detected by comparing the drop counter before and after: 40 then 52 means 12
    // bytes did not go out.
    if (gps.DroppedBytes() != before)
        PostStatus("Gps command not sent: the GPS transmitter is not ready");
}

// --- information texts ---

std::string ApplicationIo::RevisionText()
{
    if (!m_open)
        return "N/A";
    // Field value 0 gives A and 2 gives C.
    return std::string(1, static_cast<char>('A' + m_map.PciLogicField20()));
}

std::string ApplicationIo::PllLockText()
{
    return m_open && m_map.Clock().PllLocked() ? " + " : " - ";
}

std::string ApplicationIo::TriggerStatusText()
{
    // The namespace is spelled out because the plain name would find this member function and not
    // the free one.
    return Corvane::TriggerStatusText(m_open && m_map.TriggerMaster(),
                                      m_open && SoftwareTriggerEnabled());
}

std::optional<float> ApplicationIo::LogicTemperature()
{
    return m_open ? std::optional(m_map.Temperature()) : std::nullopt;
}

GpsReadingTexts ApplicationIo::GpsTexts()
{
    // Each text getter below takes its own reading, so texts fetched one after another may belong
    // to different moments; use this call for a matching set.
    return m_open ? GpsReadingTexts::Of(m_map.Gps().Readings()) : GpsReadingTexts{};
}

std::optional<std::string> ApplicationIo::GpsTimeText()
{
    return GpsTexts().Time;
}

std::optional<std::string> ApplicationIo::GpsLatitudeText()
{
    return GpsTexts().Latitude;
}

std::optional<std::string> ApplicationIo::GpsLongitudeText()
{
    return GpsTexts().Longitude;
}

std::optional<int> ApplicationIo::GpsSatellites()
{
    return GpsTexts().Satellites;
}

bool ApplicationIo::GpsEnabled()
{
    return m_open ? m_map.Gps().ReceiverEnabled() : m_settings.GpsEnabled;
}

std::string ApplicationIo::GpsFixText()
{
    return GpsFixQualityText(m_open ? m_map.Gps().FixQuality() : 0);
}

// --- reference oscillator and VCXO ---

float ApplicationIo::ReferenceTemperature()
{
    auto& reference = m_map.ReferenceOscillator();
    if (Opened("ReferenceTemperature"))
        reference.ReadTemperature();
    // When the module is closed this is the value kept from the last read, and after a failed read
    // it is NaN.
    return reference.Temperature();
}

void ApplicationIo::ApplyReferenceOscillator()
{
    auto& reference = m_map.ReferenceOscillator();
    // Both values are stored in the oscillator object even when the module is closed; only Apply
    // needs the hardware.
    reference.SetEnabled(m_settings.ReferenceOscillatorEnable != 0);
    reference.SetTuning(m_settings.ReferenceOscillatorTuning);
    if (Opened("ApplyReferenceOscillator"))
        (void)reference.Apply(); // a setting not taken is said by the oscillator
}

void ApplicationIo::SetVcxoFrequency(float hertz)
{
    if (!Opened("SetVcxoFrequency"))
        return;
    m_map.Clock().SelectVcxo(0);
    // The frequency is passed on in Hz, without the MHz factor used for the settings.
    m_map.Vcxo().SetFrequency(hertz);
}

void ApplicationIo::SetVcxoRawSettings(int hsdiv, int outputDivider, std::int64_t rfreq)
{
    if (!Opened("SetVcxoRawSettings"))
        return;
    // Checked before the casts, which would turn -1 into a huge unsigned value.
    if (hsdiv < 0 || outputDivider < 0 || rfreq < 0) {
        m_log.Log("SetVcxoRawSettings: negative value refused");
        return;
    }
    m_map.Clock().SelectVcxo(0);
    m_map.Vcxo().WriteRawSettings(static_cast<std::uint32_t>(hsdiv),
                                  static_cast<std::uint32_t>(outputDivider),
                                  static_cast<std::uint64_t>(rfreq));
}

void ApplicationIo::SetPllManual(int m, int n, int fb, int dividerPosition)
{
    if (!Opened("SetPllManual"))
        return;
    auto& clock = m_map.Clock();
    const unsigned divider =
        dividerPosition < 0 ? 0 : clock.DividerAt(static_cast<unsigned>(dividerPosition));
    clock.SelectVcxo(0);
    clock.SetPllManual(m, n, fb, divider);
}

int ApplicationIo::ClampToZero(int& value)
{
    // The old value is returned so that a caller can tell whether it was changed: -3 becomes 0 and
    // returns -3, while 7 stays and returns 7.
    const int was = value;
    if (value < 0)
        value = 0;
    return was;
}

// --- GPS events (GUI thread) ---

void ApplicationIo::OnGpsEpoch(GpsEpochEvent& event)
{
    // The setting is read at each epoch, so switching the report on or off takes effect with the
    // next one.
    if (!m_settings.GpsReport)
        return;
    PostStatus(GpsMessage::JoinAll(event.Messages, "\r\n", ","));
}

void ApplicationIo::ArmGpsTrigger(Tether::NotifyEvent&)
{
    // Only the status text is posted here; the trigger time itself is set in TriggerIn.
    PostStatus(TriggerArmedText);
}

} // namespace Corvane::Melk_Clock
