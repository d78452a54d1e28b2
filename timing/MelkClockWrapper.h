/*
 * Adapts the Melk application object to the common clock interface. GPS, trigger and PLL calls are
 * forwarded inline, while settings, field rules and source lists need translation and are defined
 * out of line. The kind queries let a caller that holds just the common interface tell which
 * module it has.
 */
#pragma once

#include "timing/ClockWrapper.h"
#include "timing/melk/MelkClock.h"

#include <memory>
#include <string>

// The clock-module interface over one Melk timing module's application object, which it owns.
class MelkClockWrapper : public ClockWrapper<Corvane::Melk_Clock::ApplicationIo>
{
public:
    // The index selects the module and its settings file.
    MelkClockWrapper(std::string name, std::int64_t index);

    // Has no effect here: the application object is not called.
    void ArmPps() override {}
    void EnableGps(bool on) override { m_application->EnableGps(on); }
    std::optional<bool> GpsEnabled() override { return m_application->GpsEnabled(); }
    void TriggerIn(int seconds) override { m_application->TriggerIn(seconds); }
    void ReportPll() override { m_application->ReportPll(); }
    bool IsQuessaKind() override { return false; }
    bool IsHarloKind() override { return false; }
    bool IsMelkKind() override { return true; }
    int ReadRegister(int, int) override { return m_application->ReadRegister(); }
    void WriteRegister(int, int, int) override { m_application->WriteRegister(); }
    void GetSettings(ClockModuleSettings& record) override;
    void SetSettings(const ClockModuleSettings& record) override;
    ClockFieldRules FieldRules() override;
    std::vector<std::string> ReferenceClockSources() override;
    std::vector<std::string> SampleClockSources() override;
    std::vector<std::string> ExternalClockSources() override;
    std::vector<std::string> ExternalTriggerSources() override;
    // Goes with EnableGps and GpsEnabled, which reach the application, and with the "Gps" entry of
    // ReferenceClockSources.
    bool HasGps() override { return true; }

protected:
    ClockInfo OpenInfo() override;
};
