#include "dsp/ThresholdFile.h"

#include "dsp/ConfigFileReader.h"

namespace Lumo {

ThresholdTable ThresholdTable::Read(const std::string& path)
{
    ThresholdTable table;
    ConfigFileReader file(path);
    if (file.Section("Coeffs", true)) {
        if (!file.HasKey("ArraySize"))
            file.Report("ArraySize missing; empty list used");
        const std::int32_t count = file.Count("ArraySize", MemorySize, "the threshold memory");
        table.Values.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            table.Values.push_back(file.Int(NumberedKey("Threshold", i), 0));
    }
    table.Problems = file.TakeProblems();
    return table;
}

} // namespace Lumo
