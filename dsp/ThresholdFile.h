#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Lumo {

// A threshold file of the spectral post-processor: section "Coeffs" with "ArraySize" entries
// "Threshold0", "Threshold1", ... (decimal or "0x" integers; missing entries 0). A missing
// file, section or count gives an empty list. The count is checked: a negative one is taken as
// 0 and a larger one than the threshold memory holds is cut to its size.
struct ThresholdTable
{
    // The threshold memory address has 15 bits.
    static constexpr std::int32_t MemorySize = 32768;

    std::vector<std::int32_t> Values;
    // One line per fault found, naming file, section and key.
    std::vector<std::string> Problems;

    static ThresholdTable Read(const std::string& path);
    // Read, parsing again only when the file's bytes differ from those of the last read of
    // `path` (the table is large and loaded at every start; reading it is quick, parsing is
    // not). The problems come with the table as they were found.
    static ThresholdTable ReadCached(const std::string& path);
    // Whether ReadCached(path) would now find the file's table parsed.
    static bool IsCached(const std::string& path);
};

} // namespace Lumo
