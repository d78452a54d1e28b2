// Spectrum and peak packets as the plot plug-in reads them: any payload, of any length, with
// any header length, gives a trace of the points after the header (or none), every point finite
// and at or above the floor, and its peak inside the trace.

#include "fuzz/FuzzSupport.h"
#include "plot/TraceReading.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::size_t header = in.Byte();
    std::vector<std::uint32_t> words(in.Left() / 4);
    for (auto& word : words)
        word = in.Word();
    const Plotwerk::Trace trace = Plotwerk::MakeTrace(words, header, 16777216.0);
    std::size_t points = words.size() > header ? words.size() - header : 0;
    if (points > Plotwerk::kMaxPoints)
        points = 0;
    if (trace.db.size() != points)
        std::abort();
    if (points == 0 ? trace.peak != -1
                    : trace.peak < 0 || static_cast<std::size_t>(trace.peak) >= points)
        std::abort();
    for (const float db : trace.db)
        if (!std::isfinite(db) || db < Plotwerk::kFloorDb)
            std::abort();
    return 0;
}
