// Frequency-schedule files: any bytes read without a crash into lists bounded by the schedule
// memory, and every fault line names the file.

#include "dsp/FrequencyScheduleFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <string>

using Lumo::FrequencySchedule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("schedule.ini");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto s = FrequencySchedule::Read(path);
    if (s.Lists.size() > static_cast<std::size_t>(FrequencySchedule::MaxLists))
        std::abort();
    std::size_t total = 0;
    for (const auto& list : s.Lists) {
        if (list.size() > static_cast<std::size_t>(FrequencySchedule::MaxEntries))
            std::abort();
        total += list.size();
    }
    if (total > static_cast<std::size_t>(FrequencySchedule::MaxTotalEntries))
        std::abort();
    for (const auto& line : s.Problems)
        if (line.rfind(path + ": ", 0) != 0)
            std::abort();
    return 0;
}
