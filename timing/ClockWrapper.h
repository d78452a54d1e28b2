#pragma once

#include "timing/ClockCtrl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// What the wrappers of every module kind share: the application object they own, their name and
// index, and the operations that reach the application object unchanged. `App` offers Open,
// Close, IsOpen, Start, Stop, EnableSoftwareTrigger, SoftwareTriggerEnabled and the four texts
// at the head of the information row; a module with GPS also its readings, each empty until the
// module gave it.
// The information row is the open module's alone: a closed module's row is empty, texts too.
template <class App> class ClockWrapper : public IClockCtrl
{
public:
    const std::string& Name() const { return m_name; }
    App& Application() { return *m_application; }

    void Open() override
    {
        m_application->Open();
        m_absent = !m_application->IsOpen();
    }
    void Close() override { m_application->Close(); }
    bool Present() override { return !m_absent; }
    bool IsOpen() override { return m_application->IsOpen(); }
    void Start() override { m_application->Start(); }
    void Stop() override { m_application->Stop(); }
    void EnableSoftwareTrigger(bool on) override { m_application->EnableSoftwareTrigger(on); }
    std::optional<bool> SoftwareTriggerEnabled() override
    {
        return m_application->SoftwareTriggerEnabled();
    }
    void SetIndex(int index) override { m_index = index; }
    void SetMessageSink(std::function<void(const std::string& line)> sink) override
    {
        m_application->SetSettingsMessageSink(std::move(sink));
    }
    std::int64_t Index() override { return m_index; }
    ClockInfo GetInfo() final { return m_application->IsOpen() ? OpenInfo() : ClockInfo{}; }

protected:
    ClockWrapper(std::unique_ptr<App> application, std::string name, std::int64_t index)
        : m_application(std::move(application)), m_name(std::move(name)), m_index(index)
    {
    }

    // The row of the open module.
    virtual ClockInfo OpenInfo() = 0;

    // A fresh row with the module's name, version, lock and trigger texts, read in this order.
    ClockInfo InfoHead()
    {
        ClockInfo info;
        info.Name = m_application->ModuleName();
        info.Version = m_application->RevisionText();
        info.PllLock = m_application->PllLockText();
        info.SoftwareTrigger = m_application->TriggerStatusText();
        return info;
    }

    // The whole row of a module with GPS and a logic temperature: the head, then the
    // temperature and the GPS texts, the satellite count last.
    ClockInfo FullInfo()
    {
        ClockInfo info = InfoHead();
        if (const auto degrees = m_application->LogicTemperature())
            info.Temperature = static_cast<float>(*degrees);
        info.GpsTime = m_application->GpsTimeText();
        info.GpsLatitude = m_application->GpsLatitudeText();
        info.GpsLongitude = m_application->GpsLongitudeText();
        info.GpsSatellites = m_application->GpsSatellites();
        return info;
    }

    std::unique_ptr<App> m_application;

private:
    // The last Open found no module. Before the first, requests still reach the settings that
    // the module takes when it opens.
    bool m_absent = false;
    std::string m_name;
    std::int64_t m_index;
};
