#pragma once

#include "board/monitor/Gps.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Corvane {

// Whole degrees, the degree sign (UTF-8), the minutes in the stream's default form, two spaces
// and the hemisphere: the clock modules' latitude and longitude columns.
std::string GpsAngleText(const GpsAngle& angle);

// The C library's ctime text of `seconds` in local time ("Sun Dec 13 09:20:00 2026") without
// its line end; empty when the time cannot be converted.
std::string GpsLocalTimeText(std::int64_t seconds);

// The texts of a receiver's readings for the clock modules' columns; empty for a reading no
// sentence gave or a time that cannot be converted.
struct GpsReadingTexts
{
    std::optional<std::string> Time;
    std::optional<std::string> Latitude;
    std::optional<std::string> Longitude;
    std::optional<int> Satellites;

    static GpsReadingTexts Of(const GpsReadings& readings);
};

// The fix column: "GPS" for quality 1, "DGPS" for 2, "NF" (no fix) otherwise.
std::string GpsFixQualityText(int quality);

} // namespace Corvane
