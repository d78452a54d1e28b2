// Filter-configuration files: any bytes load without a crash, the record keeps its counts
// consistent and bounded by the coefficient memory, every fault line names the file, and a DDC
// channel configured from the file writes the factor the reader accepted (1 up to the
// register's range) to the decimation register.

#include "device/AddressingSpace.h"
#include "dsp/DdcChannel.h"
#include "dsp/DspSubmodules.h"
#include "fuzz/FuzzSupport.h"
#include "support/TraceLog.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Layout = Corvane::DspLayout;

// One board's DSP register model over plain memory and a DDC channel on it, built once for the
// run; the channel keeps its filter record, so a reload reuses its storage. It has no lowpass or
// polyphase stage: those write one word per coefficient, and the load already bounds them. (A
// DUC channel reads its file again on every Configure; its conversion is the DDC channel's.)
struct Rig
{
    Rig()
    {
        ddc.DdcInfo().File = path;
        ddc.AddPeripheral(std::make_unique<Lumo::DdcPeripheralWrapper>(&set.ddcPeripheral, "P"));
        ddc.SetStatusSink([this](const std::string& line) { lines.push_back(line); });
        // Building the registers raised the trace verbosity; their lines would cost more than
        // the load.
        Corvane::SetTraceVerbosity(0);
    }

    std::uint32_t DecimationWord() const
    {
        return memory[Layout::WindowOffset(Layout::DdcFamily) + Layout::Decimation];
    }

    const std::string path = Fuzz::Scratch::File("filter.ini");
    std::vector<std::uint32_t> memory = std::vector<std::uint32_t>(Layout::Base + Layout::Words);
    Corvane::AddressingSpace space{memory.data()};
    Corvane::LumoDspMemoryExtension windows{space};
    Corvane::LumoDspModuleSet set{windows};
    Lumo::ChannelWrapper ddc{set.ddc, "DDC", 0, {}, nullptr, 0};
    std::vector<std::string> lines;
};

void CheckRecord(const FilterConfig& f, const std::string& path)
{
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
    for (const float factor : {f.DecimationFactor, f.InterpolationFactor})
        if (!(factor >= 1.0f && static_cast<double>(factor) <= FilterConfig::MaxFactor))
            std::abort();
    for (const auto& line : f.Problems())
        if (line.rfind(path + ": ", 0) != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    Fuzz::WriteFresh(rig.path, std::string_view(reinterpret_cast<const char*>(data), size));
    rig.lines.clear();
    // The DDC channel reloads in Configure only when its file name changes.
    rig.ddc.LoadFilterFile();
    rig.ddc.Configure();

    CheckRecord(rig.ddc.Filter(), rig.path);
    const float factor = rig.ddc.Filter().DecimationFactor;
    if (rig.ddc.DecimationFactor() != factor || rig.DecimationWord() != FactorWord(factor))
        std::abort();
    const std::string prefix = "DDC[0][0]: " + rig.path + ": ";
    for (const auto& line : rig.lines)
        if (line.rfind(prefix, 0) != 0)
            std::abort();
    return 0;
}
