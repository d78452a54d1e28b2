#pragma once

#include "dsp/FftChannelMath.h"
#include "settings/ValueRule.h"

#include <cstdint>
#include <string>

namespace Corvane {
class IniSettingsStore;
}

// The settings of one FFT channel; also the FFT collection's cached record.
struct FftInfo
{
    bool Enable = true; // the framer sends (stream id high half 1, else 0x8000)
    std::int32_t Source = 0;
    std::int32_t Window = 0; // 0 to 7, see FftWindowTables.h
    bool FasdEnable = false;
    float Fasd = 1.0f;
    std::string ThresholdFile = "..\\..\\Config\\tlsRAM_40db.ini";
    std::int32_t TriggerMode = 2; // 0 "Disable", 1 "Single", 2 "Continuous"
    std::int32_t OutputMode = 0;  // 0 "Full Spectrum", 1 "TL Spectrum"
    float Fps = 10.0f;            // wanted spectrum frames per second
};

// "FFT [" + board + "][" + core + "]".
std::string FftChannelName(int board, int core);

// The rules of an FFT record's numeric keys, each named `prefix` + its field: a source is one of
// the `sources` the board offers (0: no bound above), a window one of the window tables, the
// FASD coefficient what its 16-bit field holds (0x8000 is 1), frames per second above 0. The
// window's FFT fields check what they take by the same rules.
struct FftRecordRules
{
    Corvane::ValueRule<std::int32_t> Source;
    Corvane::ValueRule<std::int32_t> Window;
    Corvane::ValueRule<float> Fasd;
    Corvane::ValueRule<std::int32_t> OutputMode;
    Corvane::ValueRule<std::int32_t> TriggerMode;
    Corvane::ValueRule<float> Fps;
};
FftRecordRules FftRules(const std::string& prefix, int sources);

// Frames per second of the record `prefix` names against what its core makes of an input at
// `inputRateHz` in frames of `frame` (FftChannelMath::MadeFrameRates): a rate the core makes
// is taken; any other gives way to the rate that runs (of the rates on either side of it, the
// nearer one; the nearer end of the range outside it), as the key keeps it, with one line naming
// the key, the value, what the core makes and the rate used.
// While no frame comes, for a rate of 0 or below, and where the key holds no rate the core makes
// (an input of a few hertz or less), nothing is checked.
Corvane::CheckedValue<float> FpsTheCoreMakes(const std::string& prefix, float fps,
                                             double inputRateHz,
                                             const FftChannelMath::FrameDescription& frame);

// The nine keys of an FFT settings record, `prefix` followed by the field name, in the order
// Enable, Source, Window, Fasd, FasdEnable, OutputMode, TriggerMode, Fps, ThresholdFile, each
// with the record's built-in default, the numeric ones under FftRules. A channel's prefix is
// its name + "-FftChannel.", the cached record's "FftCached.".
void RegisterFftInfoSettings(Corvane::IniSettingsStore& store, const std::string& prefix,
                             FftInfo& info, int sources = 0);
