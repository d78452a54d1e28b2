#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Lumo {
class ConfigFileReader;
}

// One coefficient section of a filter-configuration file.
struct FilterTaps
{
    std::string Name;        // the section it was read from
    std::int32_t ShiftNum{}; // bits 0-7 of the stage's start-address register
    std::int32_t ShiftDir{}; // non-zero sets bit 8 of that register
    std::int32_t Taps{};
    std::int32_t TapsToLoad{}; // the number of coefficients read
    std::vector<std::int32_t> Coefficients;
};

// A DDC or DUC channel's filter record, read from a filter-configuration file (an INI file; the
// system never writes one). Counts read from the file are checked: a negative count is taken as
// 0, and the coefficients of one file are bounded by the coefficient memory, so a damaged file
// can neither crash the reader nor make it allocate without limit. A factor below 1 or beyond
// the 32-bit decimation register is refused (1 used), as is a decimation factor with a fraction,
// which the register could not take; so is a shift, direction, CIC rate or
// filter selection outside its register field (0 used). Each such fix is listed in Problems()
// with the file, section and key.
class FilterConfig
{
public:
    // The coefficient port states a load's length in an 18-bit field.
    static constexpr std::int32_t MaxSectionTaps = 0x3FFFF;
    // Coefficient words one file may load over all its sections: the 18-bit address space of
    // the filter's coefficient memory.
    static constexpr std::int32_t CoefficientMemory = 0x40000;
    static constexpr std::int32_t MaxPolyphaseBanks = 256;
    // The largest factor the decimation register holds.
    static constexpr double MaxFactor = 4294967295.0;

    struct PolyOverview
    {
        std::string Name; // "Poly_Overview" once loaded
        std::int32_t ShiftNum{};
        std::int32_t ShiftDir{};
        std::uint32_t NPoly{};
        std::vector<FilterTaps> Sections; // Poly0, Poly1, ...: exactly NPoly of them
    };

    struct CicStage
    {
        std::int32_t ShiftNum{};
        std::int32_t ShiftDir{};
        std::int32_t CicRate{};
    };

    std::int32_t filt_sel1{};
    std::int32_t filt_sel2{};
    FilterTaps ThirdStage; // "Fir_i3", replaced by "fir_d3"; no channel programs it
    FilterTaps Cfir;
    FilterTaps PFir;
    FilterTaps Fir1;
    FilterTaps Fir2;
    PolyOverview Poly;
    CicStage Cic;
    float DecimationFactor{};
    float InterpolationFactor{};
    std::string Path; // the file last loaded
    bool Read{};      // that file was found and read

    // Reads every field from the file; fields whose keys are missing take their defaults
    // (factors 1.0, everything else 0 or empty). A missing file reads as an empty one.
    void Load(const std::string& path);

    // What the last Load found wrong, one line per fault, naming file, section and key.
    const std::vector<std::string>& Problems() const { return m_problems; }
    // The last Load read a file: false for an empty path or one that names no readable file.
    bool Found() const { return m_found; }

private:
    // Fills `record` from section `name`, loading at most `budget` coefficients (reduced by
    // what it loads).
    static void LoadTaps(Lumo::ConfigFileReader& file, const std::string& name, bool required,
                         FilterTaps& record, std::int32_t& budget);

    std::vector<std::string> m_problems;
    bool m_found = false;
};

// A factor as the 32-bit decimation register takes it: truncated toward zero. Values no word
// holds are cut to the nearest one (NaN gives 0), so a record set by hand cannot make the
// conversion undefined.
std::uint32_t FactorWord(float factor);
