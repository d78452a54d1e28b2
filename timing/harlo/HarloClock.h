#pragma once

#include "console/FiclIo.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/SoftwareTimer.h"
#include "support/TraceLog.h"
#include "timing/SettingChecks.h"
#include "timing/gps/GpsTexts.h"
#include "timing/harlo/Harlo.h"
#include "timing/harlo/HarloClockSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Corvane::Harlo_Clock {

// A state message of the clock module ("Status: Open"); every one has code 0.
class StatusMessageEvent : public Tether::Event
{
public:
    explicit StatusMessageEvent(int code = 0, std::string text = {})
        : Code(code), Text(std::move(text))
    {
    }
    int Code;
    std::string Text;
};

// The application's driver of the Harlo carrier used as external clock, trigger and PPS source:
// owns the carrier's board object and its settings file, and turns the clock module's actions
// into hardware programming and status texts. Every operation runs on the GUI thread; GPS epochs
// and watchdog ticks are handed to it.
//
// Status lines go out on OnStatus and state messages on OnStatusMessage (both synchronisation
// type 1); OnStatus is bound at construction to a handler that drops them, a client may bind its
// own. The object is also a Forth console, never started: the carrier's words reach a console
// only when a client makes the board its target.
class ApplicationIo : public FiclIo
{
public:
    static constexpr const char* OpenFailureText = "Device open failure!! Cause:";
    static constexpr const char* OpenFailureOtherText = "Device open failure---.";
    static constexpr const char* OpenedText = "Harlo opened...";
    static constexpr const char* ClosedText = "Harlo closed...";
    static constexpr const char* StartedText = "Clocks Started";
    static constexpr const char* StoppedText = "Clocks Stopped";
    static constexpr const char* NotOpenText = "Harlo is not open: clocks not started";
    static constexpr const char* GpsStartText = "Initializing GPS, this might take a while...";
    static constexpr const char* GpsSilentText = "Warning: GPS is not generating epoch interrupts";
    static constexpr const char* TriggerArmedText = "Gps Trigger Armed: trigger in 1 second...";
    static constexpr const char* LowLatencyText = "Low Latency Trigger Selected. Warning: Framed "
                                                  "Trigger and PRI Trigger now unavailable";
    static constexpr int WatchdogIntervalMs = 1000;
    // Ticks without an epoch before the watchdog warns.
    static constexpr int WatchdogGraceTicks = 2;
    static constexpr double RateTolerance = 0.05;

    // Settings from the user's configuration folder (LocateModuleSettings).
    explicit ApplicationIo(IManager_FiclInterface* ui = nullptr);
    // Settings from the file at `settingsPath`.
    ApplicationIo(IManager_FiclInterface* ui, const std::string& settingsPath);
    // Settings from `settingsFile.path`; its lines go with those of the values the file held
    // and the rules refused.
    ApplicationIo(IManager_FiclInterface* ui, const ModuleSettingsFile& settingsFile);
    // Closes the carrier; the settings file is written.
    ~ApplicationIo();
    ApplicationIo(const ApplicationIo&) = delete;
    ApplicationIo& operator=(const ApplicationIo&) = delete;

    // The clock module's actions.
    bool Open();
    void Close();
    bool Start();
    void Stop();
    void ArmPps();
    void EnableGps(bool on);
    void EnableSoftwareTrigger(bool on);
    // The software trigger bit as the open carrier holds it, which Start carries into the run;
    // while it is not open, "TriggerActivate" of its settings file, which its next Open writes (the
    // last request, or the bit it held when it closed).
    bool SoftwareTriggerEnabled();
    // Arms the trigger `seconds` after the selected receiver's current time.
    void TriggerIn(int seconds);
    int ReadRegister(int index) { return m_board.ReadRegister(index); }
    void WriteRegister(int index, int value) { m_board.WriteRegister(index, value); }

    // The status columns. A reading is empty while the carrier is not open, and the GPS ones
    // until the receiver in use sent them.
    std::string ModuleName();
    std::string RevisionText();
    std::string PllLockText();
    // The trigger bits as the open carrier's logic reads them; the flags the last requests left
    // while it is closed.
    std::string TriggerStatusText();
    // None also when the thermal chip does not answer.
    std::optional<int> LogicTemperature();
    std::optional<std::string> GpsTimeText();
    std::optional<std::string> GpsLatitudeText();
    std::optional<std::string> GpsLongitudeText();
    std::optional<int> GpsSatellites();
    // Whether the GPS UART has the receiver enabled; none while the carrier is not open.
    std::optional<bool> GpsEnabled();

    // Not used by the application's window.
    void SetRun(bool on);
    bool IsPllLocked();
    std::string GpsFixText();
    void SendGpsCommand(const std::string& text);
    std::int64_t DeviceCount() { return m_board.DeviceCount(); }
    void ClockOutputReport();
    static bool WithinTolerance(double requested, double actual, double tolerance);
    // nullopt when the module's time could not be read whole.
    std::optional<std::uint64_t> Ieee1588Value64();
    bool Ieee1588PllLocked();
    bool Ieee1588StatusBit12();
    bool Ieee1588StatusBit13();
    bool Ieee1588StatusBit14();
    void InitIeee1588();
    void WriteIdRomIdentity();
    void ReadIdRomIdentity();
    // 1: the GPS UART's second UART; 2 and 3: the dual UART's second and first; else the GPS
    // UART's first.
    IMulticharUart& SerialPort(int index);

    bool IsOpen() const { return m_opened; }
    // The console user interface given at construction (null in this application).
    IManager_FiclInterface* UserInterface() const { return m_ui; }
    ApplicationSettings& Settings() { return m_settings; }
    // Where the refusal lines of the settings file (see IniSaver::SetRefusalSink) and of the
    // pulse pattern file go.
    void SetSettingsMessageSink(RefusalSink sink)
    {
        m_fileLines = sink;
        m_settings.SetRefusalSink(std::move(sink));
    }
    Harlo& Board() { return m_board; }
    SoftwareTimer& GpsWatchdog() { return m_watchdog; }
    int WatchdogTicks() const { return m_watchdogTicks; }

    Tether::ThunkedEventHandler<ProcessStatusEvent> OnStatus;
    Tether::ThunkedEventHandler<StatusMessageEvent> OnStatusMessage;

private:
    void PostStatus(const std::string& text);
    void PostStatusMessage(int code, const std::string& text);
    void DropStatus(ProcessStatusEvent&) {}

    // The receiver the GPS UART pumps.
    IGps& Gps();
    // The texts of the receiver's readings; none while the carrier is not open.
    GpsReadingTexts GpsTexts();
    // Selects the "WhichGps" receiver when it names one, else says so and keeps the selection.
    void SelectReceiver();
    // Timing-control bits 0 and 4 name the receiver in use.
    void WriteTimeSourceBits();
    // `value` when it is below `count`, else `fallback` with a line naming the key.
    int Choice(const char* key, long long value, int count, int fallback);
    // The checked value; its line, when it has one, is posted.
    std::int64_t Checked(const CheckedSetting& setting);
    // The rate in use, with the line that says why it is not the setting.
    double Checked(const CheckedRate& rate);

    void ApplyClockSettings();
    void ApplyTriggerSettings();
    void LoadPulsePattern(const std::string& path);
    void ApplyPulseRepetition();
    void ApplyDioSettings();
    void ApplyXmcSettings();
    void ReportBoardInfo();

    void OnGpsWatchdogTick(Tether::NotifyEvent& event);
    void GpsReport(GpsEpochEvent& event);
    void EchoGpsMessage(const GpsMessage& message);
    void OnTriggerArmed(Tether::NotifyEvent& event);
    void PllReport(Lmk04820PllTuningEvent& event);

    ApplicationSettings m_settings;
    RefusalSink m_fileLines;
    bool m_opened = false;
    Harlo m_board;
    IManager_FiclInterface* m_ui;
    SoftwareTimer m_watchdog;
    int m_watchdogTicks = 0;
    bool m_run = true;
    TraceLog m_log{true, 5};
};

} // namespace Corvane::Harlo_Clock
