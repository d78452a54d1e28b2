#pragma once

#include "timing/ClockCtrl.h"
#include "timing/ClockModuleSettings.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The engine's single contact with the external clock modules: it owns them, holds the
// settings record the timing tab edits, hands that record to every module before it opens or
// starts, and broadcasts every timing-tab action to all modules in list order.
//
// A module that throws passes its exception to the caller, but only after every other module
// got the same call: one module that failed to open still leaves the others opened, stopped and
// closed. GUI thread only.
class ClockProxy
{
public:
    ClockProxy() = default;
    // Hands the record to every module, then deletes them last to first.
    virtual ~ClockProxy();
    ClockProxy(const ClockProxy&) = delete;
    ClockProxy& operator=(const ClockProxy&) = delete;

    // Takes ownership; then every module in order fills the record, so it ends up holding the
    // last module's values. A null module is ignored.
    void Add(IClockCtrl* module);
    std::size_t Count() const { return m_modules.size(); }
    // Throws std::out_of_range at or past the end.
    IClockCtrl* Clock(std::size_t index) const { return m_modules.at(index).get(); }

    ClockModuleSettings& Settings() { return m_settings; }
    const ClockModuleSettings& Settings() const { return m_settings; }
    // The rules of the record's numeric fields: the first module's, whose settings the timing
    // page shows; the record's own without a module.
    ClockFieldRules FieldRules() const;

    // Open and Start first hand the record to every module; with no module they do nothing.
    void Open();
    void Start();
    void Stop();
    void Close();

    void ArmPps();
    void EnableGps(bool on);
    void EnableSoftwareTrigger(bool on);
    void TriggerIn(int seconds);
    void ReportPll();

    // The rows of the modules present; none for a module whose hardware did not answer.
    std::vector<ClockInfo> Info() const;
    bool AnyPresent() const;
    bool AnyQuessaKind() const;
    bool AnyHarloKind() const;
    bool AnyMelkKind() const;
    // Whether a present module's GPS receiver is on, as the module holds it (the open module's
    // receiver, else the setting its next Open applies); empty when no module can say.
    std::optional<bool> GpsEnabled() const;
    // Whether a present module's software trigger is on, as the module holds it (the open
    // module's register, else the setting its next Open writes); empty when none can say.
    std::optional<bool> SoftwareTriggerEnabled() const;
    // Whether a present module is open, so that a request reaches its hardware at once.
    bool AnyOpen() const;

private:
    void ForEach(const std::function<void(IClockCtrl&)>& action) const;
    bool Any(bool (IClockCtrl::*question)()) const;
    // On when any present module that can say is on; empty when none can.
    std::optional<bool> AnyOn(std::optional<bool> (IClockCtrl::*question)()) const;
    void HandOutSettings();

    ClockModuleSettings m_settings;
    std::vector<std::unique_ptr<IClockCtrl>> m_modules;
};
