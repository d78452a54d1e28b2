// Pulse pattern files: the two counted lists under [Delay] and [Width]. Whatever the counts say,
// each list stays within its bound and holds exactly the count it was given, or none.

#include "timing/quessa/QuessaClockSettings.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace Corvane;
using Corvane::Quessa_Clock::PulsePattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniMemory ini(text, 100000);
    std::vector<unsigned> delays(3), widths(5);
    PulsePattern::Read(ini, delays, widths);
    for (const auto* list : {&delays, &widths})
        if (list->size() > std::size_t(PulsePattern::MaxCount))
            std::abort(); // a count from the file escaped its bound
    return 0;
}
