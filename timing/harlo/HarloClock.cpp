/*
 * Carries the clock application's settings to the Harlo board and turns the board's state into
 * status lines and display texts. Open selects the GPS receiver, binds its events and opens the
 * carrier; Start then applies the clock, trigger, DIO and mezzanine settings in that order, starts
 * the board and raises run. m_opened decides whether several queries ask the hardware or fall back
 * on m_settings and m_run. Many settings are checked on their way to the hardware, and a replaced
 * value is reported through PostStatus. GPS events and the watchdog timer come back through the
 * handlers at the end.
 */
#include "timing/harlo/HarloClock.h"

#include "board/frontend/FrontEndLayout.h"
#include "support/OstrelException.h"
#include "support/StringUtils.h"
#include "timing/TriggerStatus.h"
#include "timing/gps/GpsTexts.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>

namespace Corvane::Harlo_Clock {

namespace {

// Rates in the settings are in MHz and are multiplied by this on their way to the clock interface:
// 10 becomes 1e7.
constexpr double MHz = 1e6;

// Receivers of the GPS UART's list.
constexpr int CsacReceiver = 0;
// These numbers are also the values of the WhichGps setting, so they must keep the order of the
// UART's receiver list.
constexpr int Ieee1588Receiver = 1;

// The pulse generator's frame count field.
constexpr std::int64_t MaxFiniteFrameCount = PriLayout::ControlField.Get(~0u);

// Voltage codes of the mezzanine control word, by voltage index.
constexpr std::array<int, 4> VoltageCodes{1, 2, 4, 8};

// Numbers in status lines: the stream's default form (six significant digits).
template <class T> std::string Number(T value)
{
    // Large values come out in exponent form: 122880000.0 reads "1.2288e+08".
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

ApplicationIo::ApplicationIo(IManager_FiclInterface* ui)
    : ApplicationIo(ui, LocateModuleSettings(ApplicationSettings::FileName))
{
}

ApplicationIo::ApplicationIo(IManager_FiclInterface* ui, const std::string& settingsPath)
    : ApplicationIo(ui, ModuleSettingsFile{settingsPath, {}})
{
}

ApplicationIo::ApplicationIo(IManager_FiclInterface* ui, const ModuleSettingsFile& settingsFile)
    : FiclIo(ui), m_settings(settingsFile), m_ui(ui)
{
    m_log.SetPrefix("Harlo_Clock");
    m_watchdog.SetInterval(WatchdogIntervalMs);
    m_watchdog.OnTimer.Connect(this, &ApplicationIo::OnGpsWatchdogTick);
    OnStatus.Connect(this, &ApplicationIo::DropStatus);
    // PllReport has to be connected before a start retunes the PLL, or the overrides in the
    // settings would miss that tuning.
    if (auto* pll = m_board.Map().Pll())
        pll->PllTuningHandler.Connect(this, &ApplicationIo::PllReport);
    PostStatusMessage(0, "Status: Idle");
    SetTraceVerbosity(5);
}

ApplicationIo::~ApplicationIo()
{
    // Close returns at once when the carrier is not open, yet EnableGps may have started the timer
    // without an open carrier, so the timer is also stopped separately.
    Close();
    m_watchdog.SetEnabled(false);
}

void ApplicationIo::PostStatus(const std::string& text)
{
    // The line is logged before the event fires, so it is in the log even if a listener throws.
    m_log.Log(text);
    OnStatus.Fire(ProcessStatusEvent(text));
}

void ApplicationIo::PostStatusMessage(int code, const std::string& text)
{
    OnStatusMessage.Fire(StatusMessageEvent(code, text));
}

IGps& ApplicationIo::Gps()
{
    // The map builds both receivers at construction, so the list is never empty.
    return *m_board.Map().GpsUart().Gps();
}

int ApplicationIo::Choice(const char* key, long long value, int count, int fallback)
{
    // The comparison is made in long long, before the narrowing to int. With count 2 and fallback
    // 1, a value of 5 posts "5 is outside 0 to 1; using 1" under its key and returns 1.
    if (value >= 0 && value < count)
        return static_cast<int>(value);
    PostStatus(std::string(key) + " " + std::to_string(value) + " is outside 0 to " +
               std::to_string(count - 1) + "; using " + std::to_string(fallback));
    return fallback;
}

std::int64_t ApplicationIo::Checked(const CheckedSetting& setting)
{
    // An empty line means there is nothing to report; the value is the one to use in either case.
    if (!setting.line.empty())
        PostStatus(setting.line);
    return setting.value;
}

double ApplicationIo::Checked(const CheckedRate& rate)
{
    if (!rate.line.empty())
        PostStatus(rate.line);
    return rate.value;
}

// --- life cycle ---

void ApplicationIo::SelectReceiver()
{
    auto& uart = m_board.Map().GpsUart();
    const int wanted = m_settings.WhichGps;
    // A refused number leaves the earlier receiver selected, so opening goes on with that one.
    if (!uart.SelectReceiver(wanted))
        PostStatus("WhichGps " + std::to_string(wanted) + " names no receiver (0 CSAC, " +
                   "1 IEEE-1588); receiver " + std::to_string(uart.SelectedReceiver()) + " kept");
}

void ApplicationIo::WriteTimeSourceBits()
{
    // From the receiver in use, not from the setting, which may have been refused.
    const int used = m_board.Map().GpsUart().SelectedReceiver();
    auto& selector = m_board.Map().CarrierPeripherals().SourceSelector();
    // Receiver 0 sets B and clears A, receiver 1 sets A and clears B; both bits are written so
    // that a change of receiver leaves no old one standing.
    selector.SetSourceSelectA(used == Ieee1588Receiver);
    selector.SetSourceSelectB(used == CsacReceiver);
}

bool ApplicationIo::Open()
{
    // A second Open must not run the steps below again, since they bind the receiver's events and
    // reset the trigger logic.
    if (m_opened)
        return true;
    // Selection comes first because Gps() below asks the UART for its receiver, and the handlers
    // belong on the one chosen.
    SelectReceiver();
    // The interrupt thread fires the receiver's pins while the carrier is open: bind before.
    Gps().EpochEvent.Connect(this, &ApplicationIo::GpsReport);
    Gps().NotifyEvent.Connect(this, &ApplicationIo::OnTriggerArmed);
    try {
        m_board.SetTarget(m_settings.Target);
        m_board.Open();
    } catch (const OstrelException& e) {
        // A failed open is told in status lines and the return value, not thrown. m_opened stays
        // false, so Start refuses until an Open succeeds.
        PostStatus(OpenFailureText);
        PostStatus(e.what());
        return false;
    } catch (...) {
        PostStatus(OpenFailureOtherText);
        return false;
    }
    // This has to follow the open, because a closed carrier drops writes.
    WriteTimeSourceBits();
    // The open resets the trigger logic: the carrier takes the software trigger its next Start
    // carries.
    m_board.SetSoftwareTrigger(m_settings.TriggerActivate);
    m_opened = true;
    PostStatus(OpenedText);
    PostStatusMessage(0, "Status: Open");
    ReportBoardInfo();
    return true;
}

void ApplicationIo::ReportBoardInfo()
{
    auto& info = m_board.VersionInfo();
    PostStatus("Logic Version: " + Hex(info.LogicRevision()) + ", Hdw Variant: " +
               Hex(info.HardwareVariant()) + ", Revision: " + Hex(info.PciLogicRevision()) +
               ", Subrevision: " + Hex(info.LogicSubRevision()));
    PostStatus("Board Family: " + Hex(info.PciLogicFamily()) + ", Type: " + Hex(info.BoardType()) +
               "(" + ModuleName() + ")" + ", Board Revision: " + Hex(info.PcbRevision()) +
               ", Chip: " + (info.Chip() == HarloLayout::Lx25tChip ? "LX25T" : "Unknown"));
}

void ApplicationIo::Close()
{
    if (!m_opened)
        return;
    // What the row showed last is what the next Open and Start take.
    m_settings.TriggerActivate = m_board.SoftwareTrigger();
    // The GPS is switched off while the carrier still takes writes; this also stops the watchdog,
    // which would otherwise report a silent receiver after the close.
    EnableGps(false);
    m_board.Close();
    m_opened = false;
    PostStatus(ClosedText);
}

bool ApplicationIo::Start()
{
    // Without an open carrier the settings below would be written to nothing, so the start is
    // refused with a status line.
    if (!m_opened) {
        PostStatus(NotOpenText);
        return false;
    }
    // The software trigger runs on as it is: the start leaves it, and no new edge reaches the
    // trigger logic.
    ApplyClockSettings();
    ApplyTriggerSettings();
    ApplyDioSettings();
    ApplyXmcSettings();
    // The board starts after the settings are in, and run goes up last, once the application reset
    // inside m_board.Start is over.
    m_board.Start();
    SetRun(true);
    PostStatus(StartedText);
    PostStatusMessage(0, "Status: Running");
    return true;
}

void ApplicationIo::Stop()
{
    // These two change even on a closed carrier, because the trigger status text is built from
    // them while it is closed.
    m_settings.TriggerActivate = false;
    m_run = false;
    // A closed carrier drops every write, and switching the PLL outputs off would wait out the
    // SPI engine's polls for each register; it has no clocks to stop either.
    if (!m_opened)
        return;
    // Software trigger and run go low before m_board.Stop switches the PLL outputs off.
    m_board.SetSoftwareTrigger(false);
    m_board.SetRun(false);
    m_board.Stop();
    PostStatus(StoppedText);
}

// --- Start's steps ---

void ApplicationIo::ApplyClockSettings()
{
    auto& clock = m_board.Map().ClockAdapter().ClockIo();
    auto& s = m_settings;
    // The PLL plans from both: a rate that is no rate would plan nothing, or nonsense.
    s.ReferenceRate = Checked(RateIn("ReferenceRate", s.ReferenceRate, RateRange{0.0, false},
                                     ApplicationSettings::DefaultReferenceRate));
    s.OutputFrequency = Checked(RateIn("OutputFrequency", s.OutputFrequency, RateRange{0.0, false},
                                       ApplicationSettings::DefaultOutputFrequency));
    // Reference input CLKin1 or CLKin2.
    clock.SetReferenceClockSource(Choice("ReferenceClockSource", s.ReferenceClockSource, 2, 1) + 1);
    clock.SetReferenceRate(s.ReferenceRate * MHz);
    clock.SetSampleClockSource(Choice("SampleClockSource", s.SampleClockSource, 2, 1));
    // Timing-control bits 0 and 4 are also the time source of the GPS UART: "ExtClkSrc" and
    // "PpsSource" would take the line away from the receiver in use, so the bits stay its own.
    WriteTimeSourceBits();
    const std::pair<const char*, int> unused[] = {{"ExtClkSrc", s.ExtClkSrc},
                                                  {"PpsSource", s.PpsSource}};
    // A value of 0 passes in silence; another value is reported so that the user learns the
    // setting has no effect.
    for (const auto& [key, value] : unused)
        if (value != 0)
            PostStatus(std::string(key) + " " + std::to_string(value) +
                       " is not used: timing-control bits 0 and 4 follow the GPS receiver in use");
    auto& rate = clock.SystemRate();
    rate.SetRate(s.OutputFrequency * MHz);
    PostStatus("Requested PLL Frequency: " + Number(s.OutputFrequency));
    clock.SetLowLatencySync(s.LowLatencyTrigger);
    if (s.LowLatencyTrigger)
        PostStatus(LowLatencyText);
    // Both figures are read back from the rate object, so the comparison is between what it was
    // asked for and what it says it reaches.
    const double actual = rate.ActualRate();
    const double requested = rate.Rate();
    PostStatus("Actual PLL Frequency: " + Number(actual));
    if (!WithinTolerance(requested, actual, RateTolerance))
        PostStatus("WARNING: Harlo Sample Rate Mismatch - should be " + Number(requested) +
                   " but was " + Number(actual));
}

void ApplicationIo::ApplyTriggerSettings()
{
    auto& system = m_board.Map().TriggerSystem();
    auto& trigger = system.TriggerConfig();
    const auto& s = m_settings;
    trigger.SetFramed(s.Framed != 0);
    trigger.SetEdgeTrigger(s.EdgeTrigger != 0);
    // The checks form a chain, each taking the result of the one before. The sign comes first: a
    // -1 that reached the unsigned cast below would turn into 4294967295.
    std::int64_t frameSize =
        Checked(NotNegative("FrameSize", s.FrameSize, ApplicationSettings::DefaultFrameSize));
    frameSize = Checked(AtMost("FrameSize", frameSize, system.MaxFrameSize()));
    // The count field holds whole frame units: a framed size between two is said, not cut.
    if (s.Framed != 0)
        frameSize = Checked(WholeFrameUnits("FrameSize", frameSize, system.FrameGranularity()));
    trigger.SetFrameSize(static_cast<unsigned>(frameSize));
    trigger.SetExternalTrigger(s.TriggerSource != 0);
    // The pattern file goes through the settings before ApplyPulseRepetition reads them, so
    // whatever it changes there counts in this start.
    LoadPulsePattern(s.PulsePatternIniFile);
    ApplyPulseRepetition();
    // The enable flag and the factor are judged together and give one number, which is the sole
    // decimation value written to the trigger.
    const std::int64_t decimation = Checked(DecimationSetting(
        s.DecimationEnable, s.DecimationFactor, ApplicationSettings::DefaultDecimationFactor,
        FmcTriggerSystemBase::MaxDecimation));
    trigger.SetDecimation(static_cast<unsigned>(decimation));
}

void ApplicationIo::LoadPulsePattern(const std::string& path)
{
    for (const auto& line : m_settings.LoadPulsePattern(path)) {
        PostStatus(line);
        // The extra listener for file messages is optional; the status line above goes out with or
        // without it.
        if (m_fileLines)
            m_fileLines(line);
    }
}

void ApplicationIo::ApplyPulseRepetition()
{
    auto& pri = m_board.Map().PulseGenerator();
    const auto& s = m_settings;
    // The list is emptied first, as AddEntry would otherwise add this start's entries to those of
    // the last one.
    pri.Clear();
    pri.SetEnabled(s.PulseEnable);
    pri.SetControlBit2(s.PulseFiniteFrames);
    pri.SetControlBit3(s.PulseFiniteFrameRearm);
    // The upper limit is the largest value the control field can hold, so a greater count is
    // reported and lowered instead of losing its high bits.
    pri.SetControlField(static_cast<std::uint16_t>(
        Checked(AtMost("Pulse.FiniteFrameCount", s.PulseFiniteFrameCount, MaxFiniteFrameCount))));
    // Delays and widths are used in pairs, up to MaxListEntries. Three delays and two widths give
    // two entries, and the third delay is ignored; the entries share one period.
    const std::size_t n = std::min(
        std::min(s.PulseDelays.size(), ApplicationSettings::MaxListEntries), s.PulseWidths.size());
    for (std::size_t i = 0; i < n; ++i)
        pri.AddEntry(s.PulsePeriod, s.PulseDelays[i], s.PulseWidths[i]);
}

void ApplicationIo::ApplyDioSettings()
{
    auto& dio = m_board.DigitalIo();
    // The settings are taken as bit patterns: a direction of -1 becomes 0xFFFFFFFF, which sets
    // every bit of the word.
    dio.SetConfigLow(static_cast<std::uint32_t>(m_settings.DioDirection));
    dio.DataLow().SetValue(static_cast<std::uint32_t>(m_settings.DioDataA));
    dio.DataHigh().SetValue(static_cast<std::uint32_t>(m_settings.DioDataB));
}

void ApplicationIo::ApplyXmcSettings()
{
    auto& mezzanine = m_board.Map().Mezzanine();
    const auto& s = m_settings;
    // Turns a voltage index into its code, which has a single bit set: index 2 gives 4. An index
    // of 7 is reported under its key and falls back to index 0, code 1.
    const auto voltage = [this](const char* key, int index) {
        return VoltageCodes[static_cast<std::size_t>(
            Choice(key, index, static_cast<int>(VoltageCodes.size()), 0))];
    };
    mezzanine.SetOutputEnable(s.OutputEnable);
    struct Site
    {
        bool enable;
        const char* voltageKey;
        int voltage;
        // A reference into m_settings, not a copy; the table below lives no longer than this call,
        // so the lists outlast it.
        const std::vector<char>& directions;
    };
    const Site sites[] = {{s.Xmc0Enable, "Xmc0Voltage", s.Xmc0Voltage, s.Xmc0Direction},
                          {s.Xmc1Enable, "Xmc1Voltage", s.Xmc1Voltage, s.Xmc1Direction}};
    for (int site = 0; site < 2; ++site) {
        const auto& x = sites[site];
        // The enable is written for both sites, so a site switched off in the settings is really
        // disabled; its voltage and directions are then left as they were.
        mezzanine.SetXmcEnable(site, x.enable);
        if (!x.enable)
            continue;
        mezzanine.SetXmcVoltage(site, voltage(x.voltageKey, x.voltage));
        for (int bit = 0; bit < ApplicationSettings::DirectionBits; ++bit) {
            // A shorter list counts its missing entries as 0.
            const auto i = static_cast<std::size_t>(bit);
            mezzanine.SetXmcDirectionBit(site, static_cast<unsigned>(bit),
                                         i < x.directions.size() && x.directions[i] != 0);
        }
    }
    mezzanine.SetIoVoltage(voltage("IoVoltage", s.IoVoltage));
}

// --- timing-tab actions ---

void ApplicationIo::ArmPps()
{
    m_board.PulsePpsArm();
}

void ApplicationIo::EnableGps(bool on)
{
    // Both counters restart before the timer does, so silence is measured from this call and not
    // from an earlier session.
    m_settings.EpochCount = 0;
    m_watchdogTicks = 0;
    // Through the receiver, which forgets what it gave before.
    Gps().Enable(on);
    if (on)
        PostStatus(GpsStartText);
    m_watchdog.SetEnabled(on);
}

void ApplicationIo::EnableSoftwareTrigger(bool on)
{
    // The setting is kept beside the board's state because the next Open hands it to the carrier,
    // and a closed carrier would drop the write below.
    m_settings.TriggerActivate = on;
    m_board.SetSoftwareTrigger(on);
}

bool ApplicationIo::SoftwareTriggerEnabled()
{
    // An open board is asked directly; a closed one is answered with the value the next Open will
    // apply.
    return m_opened ? m_board.SoftwareTrigger() : m_settings.TriggerActivate;
}

void ApplicationIo::SetRun(bool on)
{
    m_run = on;
    m_board.SetRun(on);
}

void ApplicationIo::TriggerIn(int seconds)
{
    if (!m_opened)
        return;
    auto& gps = Gps();
    // The trigger time is absolute: with the receiver at 1000, TriggerIn(10) sets 1010.
    gps.SetTriggerTime(gps.GpsTime() + seconds);
}

void ApplicationIo::SendGpsCommand(const std::string& text)
{
    Gps().SendCommand(text);
}

// --- status texts ---

std::string ApplicationIo::ModuleName()
{
    return m_board.BoardName();
}

std::string ApplicationIo::RevisionText()
{
    return std::string(1, m_board.PcbRevisionLetter());
}

std::string ApplicationIo::PllLockText()
{
    return IsPllLocked() ? " + " : " - ";
}

bool ApplicationIo::IsPllLocked()
{
    // The test of m_opened stands first so that a closed carrier reads as unlocked without its PLL
    // being asked.
    return m_opened && m_board.Map().ClockAdapter().ClockIo().PllLocked();
}

std::string ApplicationIo::TriggerStatusText()
{
    // m_run remembers the last request and stands in for the board's own run state while the
    // carrier is closed.
    const bool run = m_opened ? m_board.Running() : m_run;
    return Corvane::TriggerStatusText(run, SoftwareTriggerEnabled());
}

std::optional<int> ApplicationIo::LogicTemperature()
{
    if (!m_opened)
        return std::nullopt;
    const int degrees = m_board.Thermal().Temperature();
    // Unavailable is a marker within the int range, so it is turned into an empty result before it
    // can be shown as a temperature.
    if (degrees == ITarvoThermalDevice::Unavailable)
        return std::nullopt;
    return degrees;
}

GpsReadingTexts ApplicationIo::GpsTexts()
{
    // On a closed carrier the texts are empty, even if the receiver still holds readings from
    // before.
    return m_opened ? GpsReadingTexts::Of(Gps().Readings()) : GpsReadingTexts{};
}

std::optional<std::string> ApplicationIo::GpsTimeText()
{
    // This and the three getters below each take a fresh set of readings. A caller that needs time
    // and position from the same moment should call GpsTexts once and keep the result.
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

std::optional<bool> ApplicationIo::GpsEnabled()
{
    // Empty means unknown because the carrier is closed, which differs from false for a receiver
    // that is switched off.
    if (!m_opened)
        return std::nullopt;
    return m_board.Map().GpsUart().GpsEnabled();
}

std::string ApplicationIo::GpsFixText()
{
    return GpsFixQualityText(Gps().FixQuality());
}

void ApplicationIo::ClockOutputReport()
{
    PostStatus("Clock output data");
    // The map may have no PLL; the report then consists of its heading alone.
    auto* pll = m_board.Map().Pll();
    if (!pll)
        return;
    for (unsigned i = 0; i < pll->OutputCount(); ++i)
        PostStatus("Out # " + std::to_string(i) + ": " + " Divider: " + Number(pll->Divider(i)) +
                   ", Out Freq: " + Number(pll->OutputFrequency(i)) +
                   ", Actual: " + Number(pll->ActualFrequency(i)));
}

bool ApplicationIo::WithinTolerance(double requested, double actual, double tolerance)
{
    // The deviation is relative: 200 requested and 199 actual give 0.005, within a tolerance of
    // 0.01 but not of 0.001. A requested 0 divides to infinity or NaN, which fails the comparison
    // and counts as outside.
    const double deviation = (requested - actual) / requested;
    return deviation >= -tolerance && deviation <= tolerance;
}

// --- IEEE-1588 part and ID-ROM ---

std::optional<std::uint64_t> ApplicationIo::Ieee1588Value64()
{
    return m_board.Map().Ieee1588().ReadValue64();
}

bool ApplicationIo::Ieee1588PllLocked()
{
    return m_board.Map().Ieee1588().IsPllLocked();
}

bool ApplicationIo::Ieee1588StatusBit12()
{
    return m_board.Map().Ieee1588().StatusBit12();
}

bool ApplicationIo::Ieee1588StatusBit13()
{
    return m_board.Map().Ieee1588().StatusBit13();
}

bool ApplicationIo::Ieee1588StatusBit14()
{
    return m_board.Map().Ieee1588().StatusBit14();
}

void ApplicationIo::InitIeee1588()
{
    m_board.Map().Ieee1588().InitIeee1588();
}

void ApplicationIo::WriteIdRomIdentity()
{
    // Only the name and revision change: the rest of the image is what the EEPROM holds now.
    auto& idrom = m_board.PmcEeprom().PmcEeprom();
    // Writing after a failed read would put an image on the EEPROM that did not come from it, so
    // nothing is written.
    if (!idrom.Read()) {
        PostStatus("ID-ROM read not acknowledged: name and revision not written");
        return;
    }
    idrom.SetName(m_settings.IdRomName);
    idrom.SetRevision(m_settings.IdRomRevision);
    if (!idrom.Write())
        PostStatus("ID-ROM write not acknowledged");
}

void ApplicationIo::ReadIdRomIdentity()
{
    auto& idrom = m_board.PmcEeprom().PmcEeprom();
    if (!idrom.Read()) {
        PostStatus("ID-ROM read not acknowledged: the record keeps its name and revision");
        return;
    }
    m_settings.IdRomName = idrom.Name();
    m_settings.IdRomRevision = idrom.Revision();
}

IMulticharUart& ApplicationIo::SerialPort(int index)
{
    auto& map = m_board.Map();
    // Ports 0 and 1 are those of the GPS UART, while 2 and 3 reach the dual UART in reverse order,
    // 2 its port 1 and 3 its port 0. Another number gives the GPS UART's port 0.
    switch (index) {
    case 1:
        return map.GpsUart().Uart(1);
    case 2:
        return map.DualUart().Uart(1);
    case 3:
        return map.DualUart().Uart(0);
    default:
        return map.GpsUart().Uart(0);
    }
}

// --- handlers ---

void ApplicationIo::OnGpsWatchdogTick(Tether::NotifyEvent&)
{
    ++m_watchdogTicks;
    // With a grace of 3 ticks the report would first come on the fourth, then again on each tick
    // until an epoch arrives. One epoch is enough to silence it until EnableGps clears the count.
    if (m_settings.EpochCount == 0 && m_watchdogTicks > WatchdogGraceTicks)
        PostStatus(GpsSilentText);
}

void ApplicationIo::GpsReport(GpsEpochEvent& event)
{
    // Counting the epoch is also what keeps the watchdog quiet.
    ++m_settings.EpochCount;
    auto& gps = Gps();
    auto& report = m_settings.LastGpsReport;
    // A reading the receiver has not sent is left blank.
    const GpsReadings readings = gps.Readings();
    report.Utc = "UTC: " + GpsReadingTexts::Of(readings).Time.value_or("");
    report.Latitude = "Latitude: " + (readings.Latitude ? readings.Latitude->ToText() : "");
    report.Longitude = "Longitude: " + (readings.Longitude ? readings.Longitude->ToText() : "");
    // The raw number is reported here, so quality 2 reads "Quality: 2" where GpsFixText gives
    // "DGPS".
    report.Quality = "Quality: " + std::to_string(gps.FixQuality());
    report.Satellites =
        "Satellites: " +
        (readings.FixState ? std::to_string(readings.FixState->Satellites) : std::string());
    report.Lock = std::string("Lock: ") + (gps.HasFix() ? "1" : "0");
    if (m_settings.EchoGpsSentences)
        for (const auto& message : event.Messages)
            EchoGpsMessage(message);
}

void ApplicationIo::EchoGpsMessage(const GpsMessage& message)
{
    PostStatus("Gps: " + message.Join(","));
}

void ApplicationIo::OnTriggerArmed(Tether::NotifyEvent&)
{
    PostStatus(TriggerArmedText);
}

void ApplicationIo::PllReport(Lmk04820PllTuningEvent& event)
{
    // Without the override the event goes back untouched and the PLL keeps the dividers it
    // planned.
    if (!m_settings.PllOverrideEnabled)
        return;
    const auto& v = m_settings.PllOverride;
    // Pointers into the event, so the values written below replace the planned ones. This table,
    // Names and PllOverride share one order and must change together; PllOverride may have no more
    // than these ten entries, as the loop runs over its size.
    std::uint32_t* const targets[] = {&event.Clkin0R,
                                      &event.Clkin1R,
                                      &event.Clkin2R,
                                      &event.N1,
                                      &event.R2,
                                      &event.N2,
                                      &event.N2Cal,
                                      &event.N2Prescaler,
                                      &event.OutputDivider,
                                      &event.FeedbackOutputDivider};
    static constexpr const char* Names[] = {"CLKin0_R", "CLKin1_R",   "CLKin2_R", "N1",
                                            "R2",       "N2",         "N2_Cal",   "N2_Pre",
                                            "OD",       "Feedback_OD"};
    std::string line;
    for (std::size_t i = 0; i < v.size(); ++i) {
        *targets[i] = static_cast<std::uint32_t>(v[i]);
        // Values beginning 1, 2 give "CLKin0_R: 1, CLKin1_R: 2"; the separator is left out before
        // the first entry.
        line += (i ? ", " : "") + std::string(Names[i]) + ": " + std::to_string(v[i]);
    }
    PostStatus(line);
}

} // namespace Corvane::Harlo_Clock
