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

// `whole` digits, then nothing or a "." and digits only.
bool FixedPoint(const std::string& text, std::size_t whole)
{
    if (!Digits(text, whole))
        return false;
    if (text.size() == whole)
        return true;
    return text[whole] == '.' && Digits(text.substr(whole + 1), text.size() - whole - 1);
}

// A receiver without a fix sends empty or partial time fields, which the calendar conversion
// would read as 0 and carry into a neighbouring day or month. Only "hhmmss" (with an optional
// fraction: a seventh digit would shift every field) and a calendar date in range make a time.
bool CompleteTime(const std::string& timeText, std::int32_t hour, std::int32_t minute,
                  std::int32_t second, std::int32_t day, std::int32_t month)
{
    return FixedPoint(timeText, 6) && hour <= 23 && minute <= 59 && second <= 60 && day >= 1 &&
           day <= 31 && month >= 1 && month <= 12;
}

// An angle field as "ddmm.mmmm" (latitude) or "dddmm.mmmm" (longitude) with its hemisphere;
// empty or garbled fields would read as 0 degrees 0 minutes.
struct AngleText
{
    const std::string& field;
    std::int32_t degrees;
    double minutes;
    const std::string& hemisphere;
};

bool CompleteAngle(const AngleText& angle, std::size_t degreeDigits, std::int32_t maxDegrees,
                   const char (&hemispheres)[3])
{
    return FixedPoint(angle.field, degreeDigits + 2) && angle.degrees <= maxDegrees &&
           angle.minutes < 60.0 && angle.hemisphere.size() == 1 &&
           (angle.hemisphere[0] == hemispheres[0] || angle.hemisphere[0] == hemispheres[1]);
}

bool CompletePosition(const AngleText& latitude, const AngleText& longitude)
{
    return CompleteAngle(latitude, 2, 90, "NS") && CompleteAngle(longitude, 3, 180, "EW");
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
        const GpsMessage& message = messages[std::size_t(j)];
        const NmeaGga gga(message);
        if (gga.Valid) {
            reading.FixState = Fix{gga.Quality, gga.Satellites};
            if (gga.Quality != 0 &&
                CompletePosition({message.Field(2), gga.LatitudeDegrees, gga.LatitudeMinutes,
                                  gga.LatitudeHemisphere},
                                 {message.Field(4), gga.LongitudeDegrees, gga.LongitudeMinutes,
                                  gga.LongitudeHemisphere})) {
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
    if (!CompletePosition(
            {message.Field(3), rmc.LatitudeDegrees, rmc.LatitudeMinutes, rmc.LatitudeHemisphere},
            {message.Field(5), rmc.LongitudeDegrees, rmc.LongitudeMinutes,
             rmc.LongitudeHemisphere}))
        return reading;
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
