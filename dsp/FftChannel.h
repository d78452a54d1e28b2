#pragma once

#include "dsp/DspStatusSink.h"
#include "dsp/FftChannelMath.h"
#include "dsp/FftInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {
class IniSettingsStore;
class SpectralModule;
class SpectralPeripheral;
class SpectralMultiBuffer;
class SpectralWindowing;
class SpectralFft;
class SpectralPostProc;
class SpectralVitaFramer;
} // namespace Corvane

// Thin wrappers over the six spectral submodules; each forwards with the channel's core index.
class SpectralPeripheralWrapper
{
public:
    explicit SpectralPeripheralWrapper(Corvane::SpectralPeripheral* peripheral) : m_sub(peripheral)
    {
    }
    virtual ~SpectralPeripheralWrapper() = default;
    // 0 or 1; anything else is dropped.
    void SetOutputMode(int core, int mode);
    void SetSource(int core, int source);
    void SetSourceCodes(const std::vector<std::int32_t>& codes);

private:
    Corvane::SpectralPeripheral* m_sub;
};

class SpectralMultiBufferWrapper
{
public:
    explicit SpectralMultiBufferWrapper(Corvane::SpectralMultiBuffer* buffer) : m_sub(buffer) {}
    virtual ~SpectralMultiBufferWrapper() = default;
    // Window size and delay from the source decimation, the rate in whole MHz and the frames per
    // second; the delay write waits two frame periods and commits the module.
    void Apply(int core, int sourceDecimation, std::uint32_t rateMHz, float fps, bool interleaved);

private:
    Corvane::SpectralMultiBuffer* m_sub;
};

class SpectralWindowingWrapper
{
public:
    explicit SpectralWindowingWrapper(Corvane::SpectralWindowing* windowing) : m_sub(windowing) {}
    virtual ~SpectralWindowingWrapper() = default;
    // 0 or 1; anything else is dropped.
    void SetProgramEnable(int core, int value);
    void LoadCoefficients(int core, const std::vector<std::int32_t>& coefficients);

private:
    Corvane::SpectralWindowing* m_sub;
};

class SpectralFftWrapper
{
public:
    explicit SpectralFftWrapper(Corvane::SpectralFft* fft) : m_sub(fft) {}
    virtual ~SpectralFftWrapper() = default;

private:
    [[maybe_unused]] Corvane::SpectralFft* m_sub;
};

class SpectralPostProcWrapper
{
public:
    explicit SpectralPostProcWrapper(Corvane::SpectralPostProc* post) : m_sub(post) {}
    virtual ~SpectralPostProcWrapper() = default;
    // 0, 1 or 2; anything else is dropped.
    void SetTriggerMode(int core, int mode);
    // 0 or 1; anything else is dropped.
    void SetTLSProgEnable(int core, int value);
    void SetFasd(int core, float fasd, bool enable);
    void SetFrameDecimation(int core, std::uint32_t value);
    void SetSingleTrigger(int core);
    // Threshold RAM from a threshold file, between program enable 1 and 0; the file's problems
    // go to `status`.
    void LoadThresholdFile(int core, const std::string& path, const DspStatusSink& status);

private:
    Corvane::SpectralPostProc* m_sub;
};

class SpectralVitaFramerWrapper
{
public:
    explicit SpectralVitaFramerWrapper(Corvane::SpectralVitaFramer* framer) : m_sub(framer) {}
    virtual ~SpectralVitaFramerWrapper() = default;
    void SetStreamId(int core, std::uint32_t high, std::uint32_t low);

private:
    Corvane::SpectralVitaFramer* m_sub;
};

// One FFT core of one board: its settings, its copy of the window tables and the wrappers over
// its spectral submodules.
class FftChannelWrapper
{
public:
    FftChannelWrapper(Corvane::SpectralModule& module, int core, int board);
    virtual ~FftChannelWrapper() = default;

    std::string Name() const;
    int BoardIndex() const { return m_board; }
    int CoreIndex() const { return m_core; }
    FftInfo& Settings() { return m_settings; }
    const FftInfo& Settings() const { return m_settings; }
    Corvane::SpectralModule& Module() { return m_module; }

    void AddPeripheral(std::unique_ptr<SpectralPeripheralWrapper> w);
    void AddMultiBuffer(std::unique_ptr<SpectralMultiBufferWrapper> w);
    void AddWindowing(std::unique_ptr<SpectralWindowingWrapper> w);
    void AddFft(std::unique_ptr<SpectralFftWrapper> w);
    void AddPostProc(std::unique_ptr<SpectralPostProcWrapper> w);
    void AddVitaFramer(std::unique_ptr<SpectralVitaFramerWrapper> w);
    // Adds one wrapper of each kind over the board's spectral submodules.
    template <class ModuleSet> void AddSubmodulesOf(ModuleSet& set)
    {
        AddPeripheral(std::make_unique<SpectralPeripheralWrapper>(&set.spectralPeripheral));
        AddMultiBuffer(std::make_unique<SpectralMultiBufferWrapper>(&set.spectralMultiBuffer));
        AddWindowing(std::make_unique<SpectralWindowingWrapper>(&set.spectralWindowing));
        AddFft(std::make_unique<SpectralFftWrapper>(&set.spectralFft));
        AddPostProc(std::make_unique<SpectralPostProcWrapper>(&set.spectralPostProc));
        AddVitaFramer(std::make_unique<SpectralVitaFramerWrapper>(&set.spectralFramer));
    }

    // Copies the natural or the 16-lane interleaved set of the eight tables; interleaved also
    // halves the multi-buffer frame time.
    void LoadWindowTables(bool natural);
    void SetSourceCodes(const std::vector<std::int32_t>& codes);
    // What the channel's DDC source feeds it (decimation 1 for any other source).
    void SetSourceFeed(const FftChannelMath::DdcFeed& feed) { m_feed = feed; }
    const FftChannelMath::DdcFeed& SourceFeed() const { return m_feed; }
    int SourceDecimation() const { return m_feed.decimation; }
    void SetDdcSourceCount(int count) { m_ddcSourceCount = count; }
    int DdcSourceCount() const { return m_ddcSourceCount; }
    void SetFrameInfo(const FftChannelMath::FrameDescription& frame) { m_frame = frame; }
    const FftChannelMath::FrameDescription& FrameInfo() const { return m_frame; }
    void SetSampleRate(double rateMHz) { m_rate = rateMHz; }
    double SampleRate() const { return m_rate; }
    void SetStatusSink(DspStatusSink sink) { m_status = std::move(sink); }

    // Output mode and source, buffer sizes, window, then FASD, thresholds, trigger mode and
    // frame decimation. Enable reaches the board only through UpdateFramer. A Fps the core does
    // not make of its input runs as the rate nearest it that the core makes (FpsTheCoreMakes),
    // said in one line; so in ApplyFrameDecimation. The record keeps the Fps asked, from which
    // every apply computes anew.
    void Apply();
    void ApplyOutputMode();
    void ApplySource();
    // A Window outside 0 to 7 is refused with a status line; the window loaded before, if
    // any, stays and the setting returns to it. Without tables nothing is loaded either.
    void ApplyWindow();
    void ApplyTriggerMode();
    // Fps of 0 or below is refused with a status line and nothing is written.
    void ApplyBufferSizes();
    void ApplyFrameDecimation();
    // Buffer sizes and frame decimation for the input now fed: a new source decimation or rate.
    void ApplyRate();
    void UpdateFramer();
    // Sets the single-trigger bit when TriggerMode is 1 ("Single").
    void TriggerOnce();

    // The frames per second the core was last programmed to make: the record's Fps, or the
    // rate it gave way to on the input then fed. The record's Fps before any apply.
    float FpsInUse() const { return m_fpsInUse.value_or(m_settings.Fps); }
    // Whether an apply has given the core a rate of its input yet.
    bool RateApplied() const { return m_fpsInUse.has_value(); }

    double FftInputRate() const;
    std::uint32_t FrameDecimation(float fps, double rateHz) const;
    std::uint32_t ComputeFrameDecimation() const;

    // The channel's keys; its source is one of `sources` (0: no bound above).
    void RegisterIniSettings(Corvane::IniSettingsStore& store, int sources = 0);

private:
    // `text` after the channel's name; Say says a line as it is.
    void Report(const std::string& text) const;
    void Say(const std::string& line) const;
    // The rate the core makes of its input for the record's Fps becomes the one in use; where
    // it is not the record's, a line says so, once while it gives way to the same rate.
    void TakeFpsTheCoreMakes();

    FftInfo m_settings;
    double m_rate = 1.0;
    FftChannelMath::DdcFeed m_feed;
    bool m_interleaved = false;
    int m_ddcSourceCount = 0;
    Corvane::SpectralModule& m_module;
    int m_core;
    int m_board;
    FftChannelMath::FrameDescription m_frame;
    std::vector<std::vector<std::int32_t>> m_windowTables;
    int m_loadedWindow = -1; // none yet
    DspStatusSink m_status;
    std::vector<std::string> m_thresholdProblems; // of the threshold file, as last said
    std::optional<float> m_fpsInUse;              // none before the first apply
    std::string m_fpsLine;                        // the give-way line last said; empty: none

    std::vector<std::unique_ptr<SpectralPeripheralWrapper>> m_peripherals;
    std::vector<std::unique_ptr<SpectralMultiBufferWrapper>> m_multiBuffers;
    std::vector<std::unique_ptr<SpectralWindowingWrapper>> m_windowings;
    std::vector<std::unique_ptr<SpectralFftWrapper>> m_ffts;
    std::vector<std::unique_ptr<SpectralPostProcWrapper>> m_postProcs;
    std::vector<std::unique_ptr<SpectralVitaFramerWrapper>> m_framers;
};

// The FFT channels of all boards in discovery order, with the record the FFT setup edits.
class FftChannelCollection
{
public:
    void Add(std::unique_ptr<FftChannelWrapper> channel);
    int Count() const { return static_cast<int>(m_channels.size()); }
    FftChannelWrapper& Channel(int index) { return *m_channels[static_cast<std::size_t>(index)]; }
    void DeleteChannels();
    FftInfo& Cached() { return m_cached; }

    // The rate the channels (of `board` only) run at; each keeps its board's rate, and
    // channels added later take the rate last given for all boards.
    void SetSampleRate(double rateMHz, int board = -1);
    // Every channel (of `board` only) at its own rate, its settings applied.
    void ApplyAll(int board = -1);
    void ApplyCachedTo(int index);
    // The cached record with `source`, an index among the channel's own board's sources.
    void ApplyCachedTo(int index, std::int32_t source);
    void ApplyCached(const std::vector<int>& indexes);
    // The cached record as the window's view of the channel at `index`: LoadCached shows the
    // channel's settings in it; StoreCached puts into the channel the fields changed in it
    // since, and says whether there were any. Nothing is applied.
    void LoadCached(int index);
    bool StoreCached(int index);
    // One setting of the cached record into the channel at `index`, committed on its board
    // alone.
    void ApplySource(int index);
    void ApplyWindow(int index);
    void ApplyTriggerMode(int index);
    void ApplyOutputMode(int index);
    void UpdateFramer(int index);
    void UpdateFramers(const std::vector<int>& indexes);
    void ManualTrigger();
    void TriggerOnce(const std::vector<int>& indexes);
    // One command-trigger pulse for every distinct board (or for `board` alone).
    void Commit(int board = -1);
    // Every distinct board's module reset to `level`, then to its complement; with a board
    // given, that board's alone.
    void Reset(bool level, int board = -1);
    // Every channel's keys, then the cached record's; `sources` gives the number of sources a
    // board offers (none: no bound above), and the cached record takes the most of them.
    void RegisterIniSettings(Corvane::IniSettingsStore& store,
                             const std::function<int(int board)>& sources = {});
    void ChannelNames(std::vector<std::string>& names) const;

private:
    FftChannelWrapper* At(int index);
    // The cached `setting` into the channel at `index`, applied and committed on its board.
    void ApplyOne(int index, std::int32_t FftInfo::*setting, void (FftChannelWrapper::*apply)());
    template <class Action> void ForEachBoard(Action action, int board = -1);

    FftInfo m_cached;
    FftInfo m_shown; // the cached record as LoadCached or StoreCached left it
    double m_rate = 1.0;
    std::vector<std::unique_ptr<FftChannelWrapper>> m_channels;
};
