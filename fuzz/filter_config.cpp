// Filter-configuration files: any bytes load without a crash, the record keeps its counts
// consistent and bounded by the coefficient memory, and every fault line names the file.

#include "dsp/FilterConfig.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::Scratch::File("filter.ini");
    Fuzz::WriteFresh(path, std::string_view(reinterpret_cast<const char*>(data), size));
    FilterConfig f;
    f.Load(path);
    if (f.Poly.NPoly > FilterConfig::MaxPolyphaseBanks || f.Poly.Sections.size() != f.Poly.NPoly)
        std::abort();
    std::size_t total = 0;
    auto check = [&total](const FilterTaps& taps) {
        if (taps.TapsToLoad < 0 || taps.Taps < 0 ||
            static_cast<std::size_t>(taps.TapsToLoad) != taps.Coefficients.size())
            std::abort();
        total += taps.Coefficients.size();
    };
    for (const auto& section : f.Poly.Sections)
        check(section);
    for (const auto* taps : {&f.Cfir, &f.PFir, &f.Fir1, &f.Fir2})
        check(*taps);
    // The third stage is read twice; its first read counts against the memory too.
    check(f.ThirdStage);
    if (total > static_cast<std::size_t>(FilterConfig::CoefficientMemory))
        std::abort();
    for (const auto& line : f.Problems())
        if (line.rfind(path + ": ", 0) != 0)
            std::abort();
    return 0;
}
