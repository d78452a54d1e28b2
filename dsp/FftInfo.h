#pragma once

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

// The nine keys of an FFT settings record, `prefix` followed by the field name, in the order
// Enable, Source, Window, Fasd, FasdEnable, OutputMode, TriggerMode, Fps, ThresholdFile, each
// with the record's built-in default. A channel's prefix is its name + "-FftChannel.", the
// cached record's "FftCached.".
void RegisterFftInfoSettings(Corvane::IniSettingsStore& store, const std::string& prefix,
                             FftInfo& info);
