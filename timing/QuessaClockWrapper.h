/*
 * Adapts the Quessa application object to the common clock interface. Calls for functions the
 * board lacks are still accepted: they do nothing or return a fixed answer, so a caller can use
 * the common interface without a special case. Settings, rules and the external source lists are
 * translated out of line.
 */
#pragma once

#include "timing/ClockWrapper.h"
#include "timing/quessa/QuessaClock.h"

#include <string>

// The clock-module interface over the Quessa board's application object, which it owns. The
// board has no GPS and no register access through this interface.
class QuessaClockWrapper : public ClockWrapper<Corvane::Quessa_Clock::ApplicationIo>
{
public:
    QuessaClockWrapper(std::string name, std::int64_t index);

    void ArmPps() override {}
    void EnableGps(bool) override {}
    // No value, rather than false, keeps "there is no GPS" apart from "the GPS is off".
    std::optional<bool> GpsEnabled() override { return std::nullopt; }
    void TriggerIn(int) override {}
    void ReportPll() override { m_application->ClockOutputsText(); }
    bool IsQuessaKind() override { return true; }
    bool IsHarloKind() override { return false; }
    bool IsMelkKind() override { return false; }
    // A fixed 0, not a reading from the board.
    int ReadRegister(int, int) override { return 0; }
    void WriteRegister(int, int, int) override {}
    void GetSettings(ClockModuleSettings& record) override;
    void SetSettings(const ClockModuleSettings& record) override;
    ClockFieldRules FieldRules() override;
    std::vector<std::string> ReferenceClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> SampleClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> ExternalClockSources() override;
    std::vector<std::string> ExternalTriggerSources() override;
    bool HasGps() override { return false; }

protected:
    ClockInfo OpenInfo() override;
};
