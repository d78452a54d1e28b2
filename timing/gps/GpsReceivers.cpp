#include "timing/gps/GpsReceivers.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Corvane {

namespace {

bool Digits(const std::string& text, std::size_t count)
{
    return text.size() >= count &&
           std::all_of(text.begin(), text.begin() + std::ptrdiff_t(count),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool AllDigits(const std::string& text)
{
    return Digits(text, text.size()) && !text.empty();
}

// A receiver without a fix sends empty or partial time fields, which the calendar conversion
// would read as 0 and carry into a neighbouring day or month. Only a complete "hhmmss" and a
// calendar date in range make a time.
bool CompleteTime(const std::string& timeText, std::int32_t hour, std::int32_t minute,
                  std::int32_t second, std::int32_t day, std::int32_t month)
{
    return Digits(timeText, 6) && hour <= 23 && minute <= 59 && second <= 60 && day >= 1 &&
           day <= 31 && month >= 1 && month <= 12;
}

} // namespace

GpsReading GpsReading::FromZdaAndGga(const std::vector<GpsMessage>& messages)
{
    GpsReading reading;
    if (const int i = GpsMessage::Find(messages, "$GPZDA"); i != -1) {
        const GpsMessage& message = messages[std::size_t(i)];
        const NmeaZda zda(message);
        if (zda.Valid && AllDigits(message.Field(2)) && AllDigits(message.Field(3)) &&
            AllDigits(message.Field(4)) &&
            CompleteTime(zda.TimeText, zda.Hour, zda.Minute, zda.Second, zda.Day, zda.Month))
            reading.Time = zda.Time;
    }
    if (const int j = GpsMessage::Find(messages, "$GPGGA"); j != -1) {
        const NmeaGga gga(messages[std::size_t(j)]);
        if (gga.Valid) {
            reading.FixState = Fix{gga.Quality, gga.Satellites};
            if (gga.Quality != 0) {
                reading.Latitude =
                    GpsAngle(gga.LatitudeDegrees, gga.LatitudeMinutes, gga.LatitudeHemisphere);
                reading.Longitude =
                    GpsAngle(gga.LongitudeDegrees, gga.LongitudeMinutes, gga.LongitudeHemisphere);
            }
        }
    }
    return reading;
}

GpsReading GpsReading::FromRmc(const std::vector<GpsMessage>& messages)
{
    GpsReading reading;
    const int i = GpsMessage::Find(messages, "$GPRMC");
    if (i == -1)
        return reading;
    const GpsMessage& message = messages[std::size_t(i)];
    const NmeaRmc rmc(message);
    const std::string& date = message.Field(9);
    if (!rmc.Valid || message.Field(2) != "A" || date.size() != 6 || !AllDigits(date) ||
        !CompleteTime(rmc.TimeText, rmc.Hour, rmc.Minute, rmc.Second, rmc.Day, rmc.Month))
        return reading;
    reading.Time = rmc.Time;
    reading.Latitude = GpsAngle(rmc.LatitudeDegrees, rmc.LatitudeMinutes, rmc.LatitudeHemisphere);
    reading.Longitude =
        GpsAngle(rmc.LongitudeDegrees, rmc.LongitudeMinutes, rmc.LongitudeHemisphere);
    return reading;
}

NmeaGpsReceiver::NmeaGpsReceiver() : IGps(new StandardGpsMessageParser) {}

void NmeaGpsReceiver::Store(const GpsReading& reading)
{
    if (reading.Time)
        SetGpsTime(*reading.Time);
    if (reading.Latitude && reading.Longitude)
        SetPosition(*reading.Latitude, *reading.Longitude);
    if (reading.FixState)
        SetFix(reading.FixState->Quality, reading.FixState->Satellites);
}

void Gps_Cw25::ProcessMessages(std::vector<GpsMessage>& messages)
{
    Store(GpsReading::FromZdaAndGga(messages));
}

void Gps_CSAC::ProcessMessages(std::vector<GpsMessage>& messages)
{
    Store(GpsReading::FromZdaAndGga(messages));
}

void Gps_Ieee1588::ProcessMessages(std::vector<GpsMessage>& messages)
{
    Store(GpsReading::FromRmc(messages));
}

} // namespace Corvane
