#pragma once

#include "console/FiclIo.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/SoftwareTimer.h"
#include "support/TraceLog.h"
#include "timing/SettingChecks.h"
#include "timing/quessa/Quessa.h"
#include "timing/quessa/QuessaClockSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace Corvane::Quessa_Clock {

// The application's driver of one Quessa board: its settings file (loaded at construction,
// saved at destruction) and the board object. Start turns the settings into clock, trigger and
// pulse programming; the texts of the clock information table come from here.
//
// Status texts go out on OnStatus (synchronisation type 1), bound at construction to a handler
// that writes them to the trace log; a client may bind its own. Called on the GUI thread.
class ApplicationIo : public FiclIo
{
public:
    static constexpr const char* OpenedText = "Quessa Opened Successfully...";
    static constexpr const char* OpenFailureText = "Open Failure:";
    static constexpr const char* OpenFailureOtherText = "Module Device Open Failure!";
    static constexpr const char* ClosedText = "Quessa Closed...";
    static constexpr const char* StartedText = "Clocks Started";
    static constexpr const char* StoppedText = "Clocks Stopped";
    static constexpr const char* NotOpenText = "Quessa is not open: clocks not started";
    static constexpr const char* FrameMultipleText =
        "Error: Output frame count must be a multiple of ";
    static constexpr const char* ActualRateText = "Actual PLL Frequency: ";
    static constexpr const char* ClockOutputsHeading = "Clock output data";
    static constexpr const char* ForthStartupText = "cr ?system cr ?Quessa";
    // The largest relative difference of achieved to requested sample rate without a warning.
    static constexpr double RateTolerance = 0.05;
    // Entries the pulse-repetition generator takes.
    static constexpr std::size_t MaxPulseEntries = 32;

    // The console base keeps `ui` and the board's start-up text; it is never started here.
    explicit ApplicationIo(IManager_FiclInterface* ui);
    ~ApplicationIo();
    ApplicationIo(const ApplicationIo&) = delete;
    ApplicationIo& operator=(const ApplicationIo&) = delete;

    void Open();
    void Close();
    // False, with a status text and nothing programmed, when the board is not open or the frame
    // size is not a multiple of the board's frame granularity.
    bool Start();
    void Stop();
    void EnableSoftwareTrigger(bool on);
    void SetTriggerMaster(bool on);
    // Posts the heading and one line per PLL output; returns the output count.
    int ClockOutputsText();
    void BoardInfoText();

    std::string ModuleName();
    std::string RevisionText();
    std::string PllLockText();
    // The trigger bits as the open board's logic reads them; the flags the last requests left
    // while it is not open.
    std::string TriggerStatusText();
    // Degrees; none while the board is not open or its thermal chip does not answer.
    std::optional<float> Temperature();

    void PllReport(Lmk04820PllTuningEvent& event);
    void PostStatus(const std::string& text);
    int DeviceCount();
    bool PllLocked();
    bool SerDesCalibrationOk();
    void SetSerDesDelay(int delay);
    // Reads the ID-ROM, then writes it back with the record's name and revision; a failed read
    // writes nothing.
    void WriteIdRom();
    void ReadIdRom();
    void DisarmTriggers();
    void FireSoftwareTrigger();
    void ArmExternalTrigger();
    void AttachForthTarget(FiclSystem* system);
    static std::vector<std::string> SourceNames() { return {"Front Panel", "P16"}; }
    // True unless (expected - actual) / expected lies outside [-tolerance, tolerance].
    static bool WithinTolerance(double expected, double actual, double tolerance);

    bool IsOpen() const { return m_opened; }
    // The software trigger bit as the open board's logic reads it, which Start carries into the
    // run; while it is not open, "TriggerActivate" of its settings file, which its next Open writes
    // (the last request, or the bit it held when it closed).
    bool SoftwareTriggerEnabled()
    {
        return m_opened ? m_board.SoftwareTrigger() : m_settings.TriggerActivate;
    }
    bool Stopped() const { return m_stopped; }
    ApplicationSettings& Record() { return m_settings; }
    // Where the refusal lines of the settings file (see IniSaver::SetRefusalSink) and of the
    // pulse pattern file go.
    void SetSettingsMessageSink(RefusalSink sink)
    {
        m_fileLines = sink;
        m_settings.SetRefusalSink(std::move(sink));
    }
    Quessa& Board() { return m_board; }
    SoftwareTimer& Timer() { return m_timer; }

    Tether::ThunkedEventHandler<ProcessStatusEvent> OnStatus;

private:
    void OnStatusText(ProcessStatusEvent& event);
    void OnTimerTick(Tether::NotifyEvent&) {}
    void LoadPulsePattern()
    {
        for (const auto& line : m_settings.LoadPulsePattern()) {
            PostStatus(line);
            if (m_fileLines)
                m_fileLines(line);
        }
    }
    void ApplyPulsePattern();
    // The checked value; its line, when it has one, is posted.
    std::int64_t Checked(const CheckedSetting& setting);
    // The rate in use, with the line that says why it is not the setting.
    double Checked(const CheckedRate& rate);

    ApplicationSettings m_settings;
    RefusalSink m_fileLines;
    Quessa m_board;
    IManager_FiclInterface* m_ui;
    SoftwareTimer m_timer;
    bool m_opened = false;
    bool m_stopped = true;
    bool m_triggerMaster = true;
    TraceLog m_log{true, 5};
};

} // namespace Corvane::Quessa_Clock
