#pragma once

#include "timing/ClockCtrl.h"
#include "timing/melk/MelkClock.h"

#include <memory>
#include <string>

// The clock-module interface over one Melk timing module's application object, which it owns.
class MelkClockWrapper : public IClockCtrl
{
public:
    // The index selects the module and its settings file.
    MelkClockWrapper(std::string name, std::int64_t index);

    const std::string& Name() const { return m_name; }
    Corvane::Melk_Clock::ApplicationIo& Application() { return *m_application; }

    void Open() override { m_application->Open(); }
    void Close() override { m_application->Close(); }
    void Start() override { m_application->Start(); }
    void Stop() override { m_application->Stop(); }
    void ArmPps() override {}
    void EnableGps(bool on) override { m_application->EnableGps(on); }
    void TriggerIn(int seconds) override { m_application->TriggerIn(seconds); }
    void EnableSoftwareTrigger(bool on) override { m_application->EnableSoftwareTrigger(on); }
    ClockInfo GetInfo() override;
    void ReportPll() override { m_application->ReportPll(); }
    bool IsQuessaKind() override { return false; }
    bool IsHarloKind() override { return false; }
    bool IsMelkKind() override { return true; }
    int ReadRegister(int, int) override { return m_application->ReadRegister(); }
    void WriteRegister(int, int, int) override { m_application->WriteRegister(); }
    void SetIndex(int index) override { m_index = index; }
    std::int64_t Index() override { return m_index; }
    void GetSettings(ClockModuleSettings& record) override;
    void SetSettings(const ClockModuleSettings& record) override;
    std::vector<std::string> ReferenceClockSources() override;
    std::vector<std::string> SampleClockSources() override;
    std::vector<std::string> ExternalClockSources() override;
    std::vector<std::string> ExternalTriggerSources() override;
    bool HasGps() override { return true; }

private:
    std::unique_ptr<Corvane::Melk_Clock::ApplicationIo> m_application;
    std::string m_name;
    std::int64_t m_index;
};
