/*
 * Forwards to the Harlo application object the requests that the base template leaves open, and
 * answers the questions of kind and source names with fixed values.
 */
#pragma once

#include "timing/ClockWrapper.h"
#include "timing/harlo/HarloClock.h"

#include <memory>
#include <string>

// The clock-module interface over the Harlo carrier's application object, which it owns.
class HarloClockWrapper : public ClockWrapper<Corvane::Harlo_Clock::ApplicationIo>
{
public:
    HarloClockWrapper(std::string name, std::int64_t index);

    void ArmPps() override { m_application->ArmPps(); }
    void EnableGps(bool on) override { m_application->EnableGps(on); }
    std::optional<bool> GpsEnabled() override { return m_application->GpsEnabled(); }
    void TriggerIn(int seconds) override { m_application->TriggerIn(seconds); }
    // Does nothing, but must exist because ClockProxy sends the request to modules of every kind.
    void ReportPll() override {}
    bool IsQuessaKind() override { return false; }
    bool IsHarloKind() override { return true; }
    bool IsMelkKind() override { return false; }
    int ReadRegister(int, int index) override { return m_application->ReadRegister(index); }
    void WriteRegister(int, int index, int value) override
    {
        m_application->WriteRegister(index, value);
    }
    void GetSettings(ClockModuleSettings& record) override;
    void SetSettings(const ClockModuleSettings& record) override;
    ClockFieldRules FieldRules() override;
    // The order carries meaning: the record stores a position in this list, here 0 for External
    // and 1 for Internal, and SetSettings passes that number on unchanged. Reordering the names
    // would change what a stored position selects.
    std::vector<std::string> ReferenceClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> SampleClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> ExternalClockSources() override { return {"Front Panel", "Gps"}; }
    std::vector<std::string> ExternalTriggerSources() override { return {"Front Panel", "P16"}; }
    bool HasGps() override { return true; }

protected:
    // Reached through the base's GetInfo only while the application is open.
    ClockInfo OpenInfo() override;
};
