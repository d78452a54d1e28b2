// Threshold files: any bytes read without a crash into a list no longer than the threshold
// memory, and every fault line names the file.

#include "dsp/ThresholdFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <string>

using Lumo::ThresholdTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("threshold.ini");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto t = ThresholdTable::Read(path);
    if (t.Values.size() > static_cast<std::size_t>(ThresholdTable::MemorySize))
        std::abort();
    for (const auto& line : t.Problems)
        if (line.rfind(path + ": ", 0) != 0)
            std::abort();
    return 0;
}
