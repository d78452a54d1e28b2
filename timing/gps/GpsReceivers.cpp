#include "timing/gps/GpsReceivers.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Corvane {

namespace {

constexpr std::size_t YearDigits = 4;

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

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month)
{
    static constexpr std::int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A receiver without a fix sends empty or partial time fields, which the calendar conversion
// would read as 0 and carry into a neighbouring day or month. Only "hhmmss" (with an optional
// fraction: a seventh digit would shift every field) and a date of the calendar make a time.
bool CompleteTime(const std::string& timeText, std::int32_t hour, std::int32_t minute,
                  std::int32_t second, std::int32_t day, std::int32_t month, std::int32_t year)
{
    return FixedPoint(timeText, 6) && hour <= 23 && minute <= 59 && second <= 60 && month >= 1 &&
           month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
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

// The whole angle, degrees and minutes, is at most `maxDegrees`.
bool CompleteAngle(const AngleText& angle, std::size_t degreeDigits, std::int32_t maxDegrees,
                   const char (&hemispheres)[3])
{
    return FixedPoint(angle.field, degreeDigits + 2) && angle.minutes < 60.0 &&
           (angle.degrees < maxDegrees || (angle.degrees == maxDegrees && angle.minutes == 0.0)) &&
           angle.hemisphere.size() == 1 &&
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
        // The year field has four digits; a longer one is no year a receiver sends.
        if (zda.Valid && AllDigits(message.Field(2)) && AllDigits(message.Field(3)) &&
            AllDigits(message.Field(4)) && message.Field(4).size() == YearDigits &&
            CompleteTime(zda.TimeText, zda.Hour, zda.Minute, zda.Second, zda.Day, zda.Month,
                         zda.Year))
            reading.Time = zda.Time;
    }
    if (const int j = GpsMessage::Find(messages, "$GPGGA"); j != -1) {
        const GpsMessage& message = messages[std::size_t(j)];
        const NmeaGga gga(message);
        // A negative quality or satellite count is no reading at all.
        if (gga.Valid && gga.Quality >= 0 && gga.Satellites >= 0) {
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
        !CompleteTime(rmc.TimeText, rmc.Hour, rmc.Minute, rmc.Second, rmc.Day, rmc.Month, rmc.Year))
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
