#pragma once

#include "timing/ClockModuleSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One row of the clock information table. A reading the module has not given (its hardware is
// not open, its chip did not answer, no GPS sentence carried it yet) is empty, and its cell shows
// nothing.
struct ClockInfo
{
    std::string Name;
    std::string Version;
    std::string PllLock;
    std::string SoftwareTrigger;
    std::optional<float> Temperature; // as the module reports it
    std::optional<int> GpsSatellites;
    std::optional<std::string> GpsTime;
    std::optional<std::string> GpsLatitude;
    std::optional<std::string> GpsLongitude;

    bool operator==(const ClockInfo&) const = default;
};

// One external clock or timing module, whatever the hardware behind it. Every operation is
// called on the GUI thread. Operations a module does not serve do nothing or answer 0, false
// or "N/A".
class IClockCtrl
{
public:
    virtual ~IClockCtrl() = default;

    virtual void Open() = 0;
    virtual void Close() = 0;
    // False once an Open found no module: nothing it reads or is asked then means anything.
    virtual bool Present() { return true; }
    // Whether the module's hardware is open: a request then reaches it at once.
    virtual bool IsOpen() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void ArmPps() = 0;
    virtual void EnableGps(bool on) = 0;
    // Whether the GPS receiver is on, as its driver holds it; a module that is not open answers
    // with the setting its next Open applies, and empty when it keeps none or has no GPS.
    virtual std::optional<bool> GpsEnabled() = 0;
    // Arms a trigger `seconds` after the module's current time.
    virtual void TriggerIn(int seconds) = 0;
    virtual void EnableSoftwareTrigger(bool on) = 0;
    // Whether the software trigger is on, as the open module's trigger logic holds it (what its
    // information row shows, and what its next Start carries into the run); a module that is not
    // open answers with the setting its next Open writes, and empty when it keeps none.
    virtual std::optional<bool> SoftwareTriggerEnabled() = 0;
    virtual ClockInfo GetInfo() = 0;
    virtual void ReportPll() = 0;
    virtual bool IsQuessaKind() = 0;
    virtual bool IsHarloKind() = 0;
    virtual bool IsMelkKind() = 0;
    // The first argument is not used by any module.
    virtual int ReadRegister(int unused, int index) = 0;
    virtual void WriteRegister(int unused, int index, int value) = 0;
    virtual void SetIndex(int index) = 0;
    virtual std::int64_t Index() = 0;
    // Copies the module's settings into the record, or the record into them. Neither touches
    // the hardware: the values take effect at the module's next Open or Start.
    virtual void GetSettings(ClockModuleSettings& record) = 0;
    virtual void SetSettings(const ClockModuleSettings& record) = 0;
    // The rules of the record's numeric fields, those of the keys the module's settings file
    // keeps them under. A module without a settings file takes the record's own
    // (TimingRules::RecordRules).
    virtual ClockFieldRules FieldRules();
    // Source names in the order the timing tab lists them.
    virtual std::vector<std::string> ReferenceClockSources() = 0;
    virtual std::vector<std::string> SampleClockSources() = 0;
    virtual std::vector<std::string> ExternalClockSources() = 0;
    virtual std::vector<std::string> ExternalTriggerSources() = 0;
    virtual bool HasGps() = 0;
    // Where the lines of the values the module's settings file held and its rules refused go
    // (the engine's message log), and those that say where the file was found; lines said
    // before wait for it. A module without a settings file has none.
    virtual void SetMessageSink(std::function<void(const std::string& line)>) {}
};
