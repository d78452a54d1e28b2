/*
 * Formats GPS readings for display: GpsReadingTexts::Of makes a text where a reading is present
 * and leaves the others unset, while the fix text is built separately from the quality number.
 */
#include "timing/gps/GpsTexts.h"

#include <ctime>
#include <sstream>

namespace Corvane {

std::string GpsAngleText(const GpsAngle& angle)
{
    std::ostringstream text;
    text << angle.Degrees << "\xC2\xB0" << angle.Minutes << "  " << angle.Hemisphere;
    return text.str();
}

std::string GpsLocalTimeText(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char buffer[64];
    // strftime returns 0 when the text and its terminator do not fit the 64 bytes; the buffer's
    // contents are then unspecified, so they are not returned.
    if (!localtime_r(&t, &local) ||
        std::strftime(buffer, sizeof buffer, "%a %b %e %T %Y", &local) == 0)
        return std::string();
    return buffer;
}

GpsReadingTexts GpsReadingTexts::Of(const GpsReadings& readings)
{
    GpsReadingTexts texts;
    if (readings.Time) {
        std::string time = GpsLocalTimeText(*readings.Time);
        // An empty text means the conversion failed; Time then stays unset instead of holding an
        // empty string.
        if (!time.empty())
            texts.Time = std::move(time);
    }
    if (readings.Latitude)
        texts.Latitude = GpsAngleText(*readings.Latitude);
    if (readings.Longitude)
        texts.Longitude = GpsAngleText(*readings.Longitude);
    if (readings.FixState)
        texts.Satellites = readings.FixState->Satellites;
    return texts;
}

std::string GpsFixQualityText(int quality)
{
    switch (quality) {
    case 1:
        return "GPS";
    case 2:
        return "DGPS";
    default:
        return "NF";
    }
}

} // namespace Corvane
