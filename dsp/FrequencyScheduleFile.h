#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Lumo {

// A frequency-schedule file: "DdcCount" lists of tuning frequencies in MHz, list d in section
// "Ddc" + d with "ArraySize" entries "F0", "F1", ... (missing entries 0.0, a missing section an
// empty list). Counts are checked: negative ones are taken as 0, a list is cut to the tuner's
// schedule memory, and the lists of one file to a fixed total.
struct FrequencySchedule
{
    // The tuner's schedule memory address field has 12 bits.
    static constexpr std::int32_t MaxEntries = 4096;
    static constexpr std::int32_t MaxLists = 1024;
    static constexpr std::int32_t MaxTotalEntries = 65536;

    std::vector<std::vector<double>> Lists;
    // One line per fault found, naming file, section and key.
    std::vector<std::string> Problems;

    static FrequencySchedule Read(const std::string& path);
};

} // namespace Lumo
