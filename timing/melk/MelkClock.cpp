#include "timing/melk/MelkClock.h"

namespace Corvane::Melk_Clock {

ApplicationIo::ApplicationIo(int index)
    : m_index(index), m_fileName("ClockSettings" + std::to_string(index) + ".ini"), m_log(true, 5)
{
    m_log.SetPrefix("Melk_Clock");
    IniSaver store(m_fileName, false, true);
    m_settings.RegisterSettings(store);
    store.Load();
}

ApplicationIo::~ApplicationIo()
{
    Close();
    IniSaver store(m_fileName, false, true);
    m_settings.RegisterSettings(store);
    store.Save();
}

bool ApplicationIo::Opened(const char* operation) const
{
    if (!m_open)
        m_log.Log(ModuleName() + " " + std::to_string(m_index) + " is not open: " + operation +
                  " skipped");
    return m_open;
}

void ApplicationIo::Open()
{
    // No device map to open yet: the module stays closed, as after a failed open.
    m_open = false;
}

void ApplicationIo::Close()
{
    m_open = false;
}

void ApplicationIo::Start()
{
    if (!Opened("Start"))
        return;
    m_settings.TriggerMasterEnable = true;
}

void ApplicationIo::Stop()
{
    m_settings.TriggerMasterEnable = false;
    (void)Opened("Stop");
}

void ApplicationIo::EnableGps(bool on)
{
    m_settings.GpsEnabled = on;
    (void)Opened("EnableGps");
}

void ApplicationIo::TriggerIn(int)
{
    (void)Opened("TriggerIn");
}

void ApplicationIo::EnableSoftwareTrigger(bool on)
{
    m_settings.TriggerActivate = on;
    (void)Opened("EnableSoftwareTrigger");
}

void ApplicationIo::ReportPll()
{
    (void)Opened("ReportPll");
}

std::string ApplicationIo::RevisionText() const
{
    return "N/A";
}

std::string ApplicationIo::PllLockText() const
{
    return " - ";
}

std::string ApplicationIo::TriggerStatusText() const
{
    return "M: -  SW: -";
}

float ApplicationIo::LogicTemperature() const
{
    return 0.0f;
}

std::string ApplicationIo::GpsTimeText() const
{
    return std::string();
}

std::string ApplicationIo::GpsLatitudeText() const
{
    return std::string();
}

std::string ApplicationIo::GpsLongitudeText() const
{
    return std::string();
}

int ApplicationIo::GpsSatellites() const
{
    return 0;
}

} // namespace Corvane::Melk_Clock
