/*
 * Reads a frequency schedule from an INI file: the list count first, then one section per list,
 * with all lists drawing on one shared entry budget.
 */
#include "dsp/FrequencyScheduleFile.h"

#include "dsp/ConfigFileReader.h"

#include <algorithm>

namespace Lumo {

FrequencySchedule FrequencySchedule::Read(const std::string& path)
{
    FrequencySchedule schedule;
    ConfigFileReader file(path);
    file.Section(std::string(), false);
    const std::int32_t lists = file.Count("DdcCount", MaxLists, "the schedule list limit");
    std::int32_t budget = MaxTotalEntries;
    schedule.Lists.reserve(static_cast<std::size_t>(lists));
    for (std::int32_t d = 0; d < lists; ++d) {
        std::vector<double>& list = schedule.Lists.emplace_back();
        // The empty list stays in place, so Lists[d] still belongs to section d.
        if (!file.Section(NumberedKey("Ddc", d), true))
            continue;
        std::int32_t size = file.Count("ArraySize", MaxEntries, "the tuner's schedule memory");
        // With 100 entries left, ArraySize=150 is reported and cut to 100; a later list asking for
        // entries then gets none.
        if (size > budget) {
            file.Report("ArraySize=" + std::to_string(size) +
                        " exceeds the entries left for the file's lists (" +
                        std::to_string(budget) + "); " + std::to_string(budget) + " used");
            size = budget;
        }
        budget -= size;
        // Runs after the cut, so only entries that will be used are checked.
        file.ReportMissingEntries("F", size, "0");
        list.reserve(static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < size; ++i)
            list.push_back(file.Double(NumberedKey("F", i), 0.0));
    }
    schedule.Problems = file.TakeProblems();
    return schedule;
}

} // namespace Lumo
