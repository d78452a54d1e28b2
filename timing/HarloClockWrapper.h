#pragma once

#include "timing/ClockCtrl.h"
#include "timing/harlo/HarloClock.h"

#include <memory>
#include <string>

// The clock-module interface over the Harlo carrier's application object, which it owns.
class HarloClockWrapper : public IClockCtrl
{
public:
    HarloClockWrapper(std::string name, std::int64_t index);

    const std::string& Name() const { return m_name; }
    Corvane::Harlo_Clock::ApplicationIo& Application() { return *m_application; }

    void Open() override { m_application->Open(); }
    void Close() override { m_application->Close(); }
    void Start() override { m_application->Start(); }
    void Stop() override { m_application->Stop(); }
    void ArmPps() override { m_application->ArmPps(); }
    void EnableGps(bool on) override { m_application->EnableGps(on); }
    void TriggerIn(int seconds) override { m_application->TriggerIn(seconds); }
    void EnableSoftwareTrigger(bool on) override { m_application->EnableSoftwareTrigger(on); }
    ClockInfo GetInfo() override;
    void ReportPll() override {}
    bool IsQuessaKind() override { return false; }
    bool IsHarloKind() override { return true; }
    bool IsMelkKind() override { return false; }
    int ReadRegister(int, int index) override { return m_application->ReadRegister(index); }
    void WriteRegister(int, int index, int value) override
    {
        m_application->WriteRegister(index, value);
    }
    void SetIndex(int index) override { m_index = index; }
    std::int64_t Index() override { return m_index; }
    void GetSettings(ClockModuleSettings& record) override;
    void SetSettings(const ClockModuleSettings& record) override;
    std::vector<std::string> ReferenceClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> SampleClockSources() override { return {"External", "Internal"}; }
    std::vector<std::string> ExternalClockSources() override { return {"Front Panel", "Gps"}; }
    std::vector<std::string> ExternalTriggerSources() override { return {"Front Panel", "P16"}; }
    bool HasGps() override { return true; }

private:
    std::unique_ptr<Corvane::Harlo_Clock::ApplicationIo> m_application;
    std::string m_name;
    std::int64_t m_index;
};
