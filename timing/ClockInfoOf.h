#pragma once

#include "timing/ClockCtrl.h"

// The information row of a module's application object, read field by field in the order of
// the record, except the satellite count, which is read last.
template <class Application> ClockInfo ClockInfoOf(Application& app)
{
    ClockInfo info;
    info.Name = app.ModuleName();
    info.Version = app.RevisionText();
    info.PllLock = app.PllLockText();
    info.SoftwareTrigger = app.TriggerStatusText();
    info.Temperature = static_cast<float>(app.LogicTemperature());
    info.GpsTime = app.GpsTimeText();
    info.GpsLatitude = app.GpsLatitudeText();
    info.GpsLongitude = app.GpsLongitudeText();
    info.GpsSatellites = app.GpsSatellites();
    return info;
}
