#pragma once

#include "board/monitor/Gps.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// What one pump pass of sentences says. A part is empty when its sentence was missing, did not
// read or came from a receiver without a fix.
struct GpsReading : GpsReadings
{
    // Time from the first $GPZDA; position, fix quality and satellites from the first $GPGGA.
    static GpsReading FromZdaAndGga(const std::vector<GpsMessage>& messages);
    // Time and position from the first $GPRMC.
    static GpsReading FromRmc(const std::vector<GpsMessage>& messages);
};

// The receiver types say which sentences give time and position; the receiver hardware (UART,
// enable, trigger) stays with a subclass. Only the first sentence of each type in a pass counts.
// A sentence from a receiver without a fix (empty time fields, RMC status "V", GGA quality 0)
// gives no time and no position; a GGA without a fix still gives its quality and satellites.
// A time other than "hhmmss" with an optional fraction, a date not of the calendar or a ZDA year
// of other than four digits gives no time; position fields other than "ddmm.mmmm" with N or S
// and "dddmm.mmmm" with E or W, minutes of 60 or more and angles beyond 90 or 180 degrees give no
// position; a GGA with a negative quality or satellite count gives nothing.
class NmeaGpsReceiver : public IGps
{
public:
    void CommandUartMode(int) override {}

protected:
    NmeaGpsReceiver();
    void Store(const GpsReading& reading);
};

class Gps_Cw25 : public NmeaGpsReceiver
{
public:
    bool HasFix() override { return FixQuality() != 0; }
    void ProcessMessages(std::vector<GpsMessage>& messages) override;
};

class Gps_CSAC : public NmeaGpsReceiver
{
public:
    bool HasFix() override { return FixQuality() != 0; }
    void ProcessMessages(std::vector<GpsMessage>& messages) override;
};

class Gps_Ieee1588 : public NmeaGpsReceiver
{
public:
    bool HasFix() override { return true; }
    void ProcessMessages(std::vector<GpsMessage>& messages) override;
};

} // namespace Corvane
