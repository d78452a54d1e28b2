#pragma once

#include "support/TraceLog.h"
#include "timing/melk/MelkClockSettings.h"

#include <string>

namespace Corvane::Melk_Clock {

// The application's driver of one Melk timing module: its settings file "ClockSettings" + index
// + ".ini" in the working folder, loaded at construction and saved at destruction, and the
// module's operations.
//
// The module's device map is not part of this build yet, so the module never opens. An
// operation that needs the hardware reports in the trace log that the module is not open and
// leaves the registers alone; the settings it carries still change, and the information texts
// answer as for a module without hardware.
class ApplicationIo
{
public:
    explicit ApplicationIo(int index);
    ~ApplicationIo();
    ApplicationIo(const ApplicationIo&) = delete;
    ApplicationIo& operator=(const ApplicationIo&) = delete;

    void Open();
    void Close();
    void Start();
    void Stop();
    void EnableGps(bool on);
    void TriggerIn(int seconds);
    void EnableSoftwareTrigger(bool on);
    void ReportPll();
    int ReadRegister() const { return 0; }
    void WriteRegister() {}

    std::string ModuleName() const { return "Melk_Timing"; }
    std::string RevisionText() const;
    std::string PllLockText() const;
    std::string TriggerStatusText() const;
    float LogicTemperature() const;
    std::string GpsTimeText() const;
    std::string GpsLatitudeText() const;
    std::string GpsLongitudeText() const;
    int GpsSatellites() const;

    bool IsOpen() const { return m_open; }
    int ModuleIndex() const { return m_index; }
    const std::string& SettingsFileName() const { return m_fileName; }
    Settings& Record() { return m_settings; }

private:
    // False, with a trace line, while the module is not open.
    bool Opened(const char* operation) const;

    Settings m_settings;
    bool m_open = false;
    int m_index;
    std::string m_fileName;
    TraceLog m_log;
};

} // namespace Corvane::Melk_Clock
