#pragma once

#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/TraceLog.h"
#include "timing/SettingChecks.h"
#include "timing/gps/GpsTexts.h"
#include "timing/melk/MelkClockSettings.h"
#include "timing/melk/MelkTimingDeviceMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::Melk_Clock {

// The application's driver of one Melk timing module: its settings file "ClockSettings" + index
// + ".ini" in the program's configuration folder (LocateModuleSettings; loaded at construction,
// saved at destruction)
// and the module's device map. Start turns the settings into mux, PLL and trigger programming; GPS
// epochs and trigger arming arrive on the GUI thread.
//
// Status texts go out on OnStatus (synchronisation type 1), bound at construction to a handler
// that writes them to the trace log; a client may bind its own. A module that did not open
// stays usable: the operations that need the hardware then write a trace line and leave it
// alone, while the settings they carry still change.
class ApplicationIo
{
public:
    static constexpr const char* OpenFailureText = "Device open failure!! Cause:";
    static constexpr const char* OpenFailureOtherText = "Device open failure---.";
    static constexpr const char* TriggerArmedText = "Gps Trigger Armed: trigger in 1 second...";

    explicit ApplicationIo(int index);
    ~ApplicationIo();
    ApplicationIo(const ApplicationIo&) = delete;
    ApplicationIo& operator=(const ApplicationIo&) = delete;

    void Open();
    void Close();
    void Start();
    void Stop();
    // Sets "GpsEnabled", which every Open applies, and the open module's receiver.
    void EnableGps(bool on);
    void TriggerIn(int seconds);
    // Sets "TriggerActivate", which every Start writes, and the open module's trigger register.
    void EnableSoftwareTrigger(bool on);
    // The software trigger register of the open module, which Start writes again; while it is
    // not open, the "TriggerActivate" its next Open writes.
    bool SoftwareTriggerEnabled();
    void ReportPll();
    int ReadRegister() const { return 0; }
    void WriteRegister() {}

    std::string ModuleName() const { return "Melk_Timing"; }
    std::string RevisionText();
    std::string PllLockText();
    std::string TriggerStatusText();
    // The readings are empty while the module is not open, and the GPS ones until the receiver
    // sent them.
    std::optional<float> LogicTemperature();
    std::optional<std::string> GpsTimeText();
    std::optional<std::string> GpsLatitudeText();
    std::optional<std::string> GpsLongitudeText();
    std::optional<int> GpsSatellites();
    // Whether the receiver is enabled; while the module is not open, the "GpsEnabled" its next
    // Open applies.
    bool GpsEnabled();

    // Not used by the application's window.
    std::int64_t DeviceCount() { return m_map.DeviceCount(); }
    std::string GpsFixText();
    void SetTriggerMaster(bool on);
    void SendGpsCommand(const std::string& text);
    float ReferenceTemperature();
    void ApplyReferenceOscillator();
    void SetVcxoFrequency(float hertz);
    void SetVcxoRawSettings(int hsdiv, int outputDivider, std::int64_t rfreq);
    void SetPllManual(int m, int n, int fb, int dividerPosition);
    // The value as it was; a negative one becomes 0.
    static int ClampToZero(int& value);

    bool IsOpen() const { return m_open; }
    int ModuleIndex() const { return m_index; }
    const std::string& SettingsFileName() const { return m_fileName; }
    // Where the settings file is read and written.
    const std::string& SettingsFilePath() const { return m_path; }
    Settings& Record() { return m_settings; }
    // Where the lines of the values the settings file held and its rules refused go; those of
    // the load at construction wait for it.
    void SetSettingsMessageSink(RefusalSink sink);
    Melk_TimingDeviceMap& DeviceMap() { return m_map; }

    Tether::ThunkedEventHandler<ProcessStatusEvent> OnStatus;

private:
    // False, with a trace line, while the module is not open.
    bool Opened(const char* operation) const;
    // The texts of the receiver's readings; none while the module is not open.
    GpsReadingTexts GpsTexts();
    void PostStatus(const std::string& text);
    // The setting when `range` holds it, else its default, said with a line; the record then
    // holds the rate in use.
    void CheckRate(const char* key, double& setting, const RateRange& range, double fallback);
    void OnStatusText(ProcessStatusEvent& event);
    void OnGpsEpoch(GpsEpochEvent& event);
    void ArmGpsTrigger(Tether::NotifyEvent& event);
    // Says so when Open found an ID-ROM frequency the VCXO cannot start at.
    void ReportRefusedVcxoFrequency();
    // Says what Open used in place of an ID-ROM it could not read.
    void ReportUnreadIdrom();

    // `value` when it lies in 0 to count - 1, else 0 with a line naming the key.
    int Position(const std::string& key, int value, std::size_t count);
    // `keys` names the outputs' settings ("InMux", "OutMux", "PxiMux").
    template <class Mux, std::size_t N>
    void ApplyMuxOutputs(Mux& mux, const char* keys,
                         const std::array<MuxOutputSettings, N>& outputs, int flag,
                         Settings::MuxStatus<N>& status);
    void ApplyInputMux();
    void ApplyPll();
    void ApplyOutputMux();
    void ApplyPxiMux();
    void ApplyTrigger();

    Settings m_settings;
    Melk_TimingDeviceMap m_map;
    bool m_open = false;
    int m_index;
    std::string m_fileName;
    std::string m_path;
    TraceLog m_log;
    std::vector<std::string> m_settingsLines; // refused at load, waiting for a sink
};

} // namespace Corvane::Melk_Clock
