#include "dsp/FilterConfig.h"

#include "dsp/ConfigFileReader.h"
#include "dsp/DspLayout.h"

#include <algorithm>
#include <limits>
#include <map>

using Lumo::ConfigFileReader;

namespace {

using D = Corvane::DspLayout::Ddc;

constexpr std::int32_t FieldMax(Corvane::BitField field)
{
    return static_cast<std::int32_t>(field.Mask() >> field.shift);
}

// A stage's bit-start register: the shift count field and the direction bit.
void ReadShift(ConfigFileReader& file, std::int32_t& shift, std::int32_t& direction)
{
    shift = file.Field("ShiftNum", FieldMax(D::ShiftField), "the 8-bit shift field");
    direction = file.Field("ShiftDir", 1, "the direction bit");
}

} // namespace

void FilterConfig::Load(const std::string& path)
{
    Path = path;
    ConfigFileReader file(path);
    Read = file.Exists();
    std::int32_t budget = CoefficientMemory;

    file.Section(std::string(), false);
    // The register takes whole factors: a fraction would leave the register, the logging's count
    // and the plot's rate with different factors.
    DecimationFactor = file.Factor("DecimationFactor", MaxFactor, "the 32-bit register", true);
    InterpolationFactor = file.Factor("InterpolationFactor", MaxFactor, "the 32-bit register");

    file.Section("Filt_Sel", true);
    filt_sel1 = file.Field("filt_sel1", FieldMax(D::FilterField), "the 3-bit selection field");
    filt_sel2 = file.Field("filt_sel2", FieldMax(D::FilterField), "the 3-bit selection field");

    file.Section("Poly_Overview", true);
    Poly.Name = "Poly_Overview";
    ReadShift(file, Poly.ShiftNum, Poly.ShiftDir);
    Poly.NPoly = static_cast<std::uint32_t>(
        file.Count("NPoly", MaxPolyphaseBanks, "the polyphase bank limit"));
    Poly.Sections.resize(Poly.NPoly);
    for (std::uint32_t i = 0; i < Poly.NPoly; ++i)
        LoadTaps(file, Lumo::NumberedKey("Poly", i), true, Poly.Sections[i], budget);

    file.Section("CIC", true);
    ReadShift(file, Cic.ShiftNum, Cic.ShiftDir);
    Cic.CicRate = file.Field("CicRate", FieldMax(D::CicRateField), "the 16-bit rate field");

    // Either section may be absent; the second read replaces the first.
    LoadTaps(file, "Fir_i3", false, ThirdStage, budget);
    LoadTaps(file, "fir_d3", false, ThirdStage, budget);

    LoadTaps(file, "Cfir", true, Cfir, budget);
    LoadTaps(file, "PFir", true, PFir, budget);
    LoadTaps(file, "Fir1", true, Fir1, budget);
    LoadTaps(file, "Fir2", true, Fir2, budget);

    m_problems = file.TakeProblems();
    m_found = file.Exists();
}

void FilterConfig::LoadTaps(ConfigFileReader& file, const std::string& name, bool required,
                            FilterTaps& record, std::int32_t& budget)
{
    FilterTaps taps;
    taps.Name = name;
    file.Section(name, required);
    ReadShift(file, taps.ShiftNum, taps.ShiftDir);
    taps.Taps = file.Count("Taps", MaxSectionTaps, "the coefficient port's count field");
    const std::int32_t toLoad =
        file.Count("TapsToLoad", MaxSectionTaps, "the coefficient port's count field");
    std::int32_t n = toLoad != 0 ? toLoad : taps.Taps;
    if (n > budget) {
        file.Report((toLoad != 0 ? "TapsToLoad=" : "Taps=") + std::to_string(n) +
                    " exceeds the coefficient memory left (" + std::to_string(budget) + "); " +
                    std::to_string(budget) + " used");
        n = budget;
    }
    budget -= n;
    taps.TapsToLoad = n;

    // The record's storage is reused: a reload does not allocate again.
    taps.Coefficients.swap(record.Coefficients);
    taps.Coefficients.clear();
    taps.Coefficients.reserve(static_cast<std::size_t>(n));
    // Position i of the load order names the coefficient key by its index; a position without
    // an "Index" key names Coeff0, so the runs between the positions the section names fill at
    // once. Each coefficient key is read (and a fault in it reported) once.
    struct Coefficient
    {
        std::int32_t value;
        bool present;
    };
    std::map<std::int32_t, Coefficient> read;
    std::int32_t missing = 0;
    std::int32_t firstMissing = 0;
    auto append = [&](std::int32_t k, std::int32_t count) {
        if (count <= 0)
            return;
        auto found = read.find(k);
        if (found == read.end()) {
            const std::string key = Lumo::NumberedKey("Coeff", k);
            const bool present = file.HasKey(key);
            found = read.emplace(k, Coefficient{file.Int(key, 0), present}).first;
        }
        if (!found->second.present) {
            if (missing == 0)
                firstMissing = k;
            missing += count;
        }
        taps.Coefficients.insert(taps.Coefficients.end(), static_cast<std::size_t>(count),
                                 found->second.value);
    };
    std::int32_t next = 0;
    for (const std::int32_t i : file.NumberedKeys("Index", n)) {
        append(0, i - next);
        append(file.Int(Lumo::NumberedKey("Index", i), 0), 1);
        next = i + 1;
    }
    append(0, n - next);
    if (missing != 0 && file.Exists() && file.Section(name, false))
        file.Report(std::to_string(missing) + " of " + std::to_string(n) +
                    " coefficients missing (first " + Lumo::NumberedKey("Coeff", firstMissing) +
                    "); 0 used");
    record = std::move(taps);
}

std::uint32_t FactorWord(float factor)
{
    if (!(factor > 0.0f))
        return 0;
    if (static_cast<double>(factor) >= FilterConfig::MaxFactor)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(factor);
}
