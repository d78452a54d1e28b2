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
    if (!localtime_r(&t, &local) ||
        std::strftime(buffer, sizeof buffer, "%a %b %e %T %Y", &local) == 0)
        return std::string();
    return buffer;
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
