/*
 * Turns the settings record of each FFT channel into writes to the spectral submodules, and holds
 * the channels of all boards in one collection with a cached record for editing. Apply writes most
 * of a record at once, while the narrower calls write one part of it. The wanted frame rate is
 * checked first and the rate that passes sizes the buffers, so the check has to come before the
 * sizing. The channels give no command-trigger pulse themselves: the collection's Commit gives one
 * for each board, and the collection calls that do not end with it leave it to their caller.
 */
#include "dsp/FftChannel.h"

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/DspSubmodules.h"
#include "dsp/FftWindowTables.h"
#include "dsp/ThresholdFile.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace {
// The core must be 0 or more: -1 would turn into the largest unsigned value.
unsigned U(int core)
{
    return static_cast<unsigned>(core);
}

std::string NumberText(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping whatever the global
    // locale is. The default precision gives six significant digits, so 122.88 stays 122.88 and
    // 1234567 becomes 1.23457e+06.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
} // namespace

// ---- sub-wrappers ----

void SpectralPeripheralWrapper::SetOutputMode(int core, int mode)
{
    // Another mode is dropped without a message, and the submodule keeps the one it has.
    if (mode == 0 || mode == 1)
        m_sub->SetOutputMode(U(core), mode);
}

void SpectralPeripheralWrapper::SetSource(int core, int source)
{
    m_sub->SetSource(U(core), source);
}

void SpectralPeripheralWrapper::SetSourceCodes(const std::vector<std::int32_t>& codes)
{
    // No core is passed: the codes are given to the submodule as a whole.
    m_sub->SetSourceCodes(codes);
}

void SpectralMultiBufferWrapper::Apply(int core, int sourceDecimation, std::uint32_t rateMHz,
                                       float fps, bool interleaved)
{
    // The frame rate is set without a core, while size and delay go to this core. Both come from
    // one calculation and must be written as a pair.
    m_sub->SetFramesPerSecond(fps);
    const auto sizes = FftChannelMath::MultiBuffer(sourceDecimation, rateMHz, fps, interleaved);
    m_sub->SetWindowSize(U(core), sizes.size);
    m_sub->SetDelay(U(core), sizes.delay);
}

void SpectralWindowingWrapper::SetProgramEnable(int core, int value)
{
    if (value == 0 || value == 1)
        m_sub->SetProgramEnable(U(core), static_cast<unsigned>(value));
}

void SpectralWindowingWrapper::LoadCoefficients(int core,
                                                const std::vector<std::int32_t>& coefficients)
{
    m_sub->LoadCoefficients(U(core), coefficients);
}

void SpectralPostProcWrapper::SetTriggerMode(int core, int mode)
{
    // Modes 0, 1 and 2 pass; others are dropped without a message.
    if (mode >= 0 && mode <= 2)
        m_sub->SetTriggerMode(U(core), static_cast<unsigned>(mode));
}

void SpectralPostProcWrapper::SetTLSProgEnable(int core, int value)
{
    if (value == 0 || value == 1)
        m_sub->SetTLSProgEnable(U(core), static_cast<unsigned>(value));
}

void SpectralPostProcWrapper::SetFasd(int core, float fasd, bool enable)
{
    // No separate enable is written: the flag goes into the calculation of the coefficient.
    m_sub->SetFasdCoeff(U(core),
                        static_cast<unsigned>(FftChannelMath::FasdCoefficient(fasd, enable)));
}

void SpectralPostProcWrapper::SetFrameDecimation(int core, std::uint32_t value)
{
    m_sub->SetFrameDecimation(U(core), value);
}

void SpectralPostProcWrapper::SetSingleTrigger(int core)
{
    m_sub->SetSingleTrigger(U(core), 1);
}

void SpectralPostProcWrapper::LoadThresholdFile(int core, const std::string& path,
                                                const DspStatusSink& status)
{
    const auto table = Lumo::ThresholdTable::ReadCached(path);
    // Problems are only told, and the sink may be empty; the values the table holds are loaded
    // either way.
    if (status)
        for (const auto& problem : table.Problems)
            status(problem);
    // The thresholds go in between switching programming on and off. Leaving out the last call
    // would leave programming switched on.
    SetTLSProgEnable(core, 1);
    m_sub->LoadThresholds(U(core), table.Values);
    SetTLSProgEnable(core, 0);
}

void SpectralVitaFramerWrapper::SetStreamId(int core, std::uint32_t high, std::uint32_t low)
{
    m_sub->SetStreamId(U(core), high, low);
}

// ---- channel ----

FftChannelWrapper::FftChannelWrapper(Corvane::SpectralModule& module, int core, int board)
    : m_module(module), m_core(core), m_board(board)
{
}

std::string FftChannelWrapper::Name() const
{
    return FftChannelName(m_board, m_core);
}

void FftChannelWrapper::AddPeripheral(std::unique_ptr<SpectralPeripheralWrapper> w)
{
    m_peripherals.push_back(std::move(w));
}
void FftChannelWrapper::AddMultiBuffer(std::unique_ptr<SpectralMultiBufferWrapper> w)
{
    m_multiBuffers.push_back(std::move(w));
}
void FftChannelWrapper::AddWindowing(std::unique_ptr<SpectralWindowingWrapper> w)
{
    m_windowings.push_back(std::move(w));
}
void FftChannelWrapper::AddFft(std::unique_ptr<SpectralFftWrapper> w)
{
    m_ffts.push_back(std::move(w));
}
void FftChannelWrapper::AddPostProc(std::unique_ptr<SpectralPostProcWrapper> w)
{
    m_postProcs.push_back(std::move(w));
}
void FftChannelWrapper::AddVitaFramer(std::unique_ptr<SpectralVitaFramerWrapper> w)
{
    m_framers.push_back(std::move(w));
}

void FftChannelWrapper::LoadWindowTables(bool natural)
{
    // The order of the tables also decides the buffer sizes, so this has to run before Apply. Call
    // it once for a channel: tables are appended and ApplyWindow picks them by index, so a second
    // call would leave the first set in use.
    m_interleaved = !natural;
    for (const auto& table : natural ? NaturalFftWindows() : InterleavedFftWindows())
        m_windowTables.emplace_back(table.values, table.values + table.count);
}

void FftChannelWrapper::SetSourceCodes(const std::vector<std::int32_t>& codes)
{
    for (auto& p : m_peripherals)
        p->SetSourceCodes(codes);
}

void FftChannelWrapper::Report(const std::string& text) const
{
    // Puts the channel's name in front; Say passes a line on as it is, as for the frame rate
    // refusal, whose check is given the name.
    Say(Name() + ": " + text);
}

void FftChannelWrapper::Say(const std::string& line) const
{
    SayTo(m_status, line);
}

void FftChannelWrapper::TakeFpsTheCoreMakes()
{
    // The record keeps the rate that was asked for; only m_fpsInUse takes the checked one. The
    // answer depends on the input rate too, so the same request can come out differently after a
    // change of source or decimation.
    const auto checked =
        FpsTheCoreMakes(Name() + "-FftChannel.", m_settings.Fps, FftInputRate(), m_frame);
    m_fpsInUse = checked.Value;
    // Said again only when it gives way otherwise: at each apply the record asks anew.
    if (checked.Refusal != m_fpsLine) {
        // An accepted rate stores an empty line here, so a refusal that comes back later is said
        // again.
        m_fpsLine = checked.Refusal;
        if (!m_fpsLine.empty())
            Say(m_fpsLine);
    }
}

void FftChannelWrapper::Apply()
{
    // Must come first, as ApplyBufferSizes works with the rate in use. The stream id is not part
    // of Apply; UpdateFramer writes it.
    TakeFpsTheCoreMakes();
    for (auto& p : m_peripherals) {
        p->SetOutputMode(m_core, m_settings.OutputMode);
        p->SetSource(m_core, m_settings.Source);
    }
    ApplyBufferSizes();
    ApplyWindow();
    // Gathered rather than reported at once, so that the whole list can be compared with that of
    // the last apply.
    std::vector<std::string> problems;
    for (auto& p : m_postProcs) {
        p->SetFasd(m_core, m_settings.Fasd, m_settings.FasdEnable);
        p->LoadThresholdFile(
            m_core, m_settings.ThresholdFile,
            [&problems](const std::string& problem) { problems.push_back(problem); });
        p->SetTriggerMode(m_core, m_settings.TriggerMode);
        p->SetFrameDecimation(m_core, ComputeFrameDecimation());
    }
    // The file is read at every apply: its problems are said once, until they change.
    if (problems == m_thresholdProblems)
        return;
    // When the file is mended the list becomes empty and nothing is said, but the same problem
    // would be reported anew if it returned.
    m_thresholdProblems = std::move(problems);
    for (const auto& problem : m_thresholdProblems)
        Report(problem);
}

void FftChannelWrapper::ApplyOutputMode()
{
    for (auto& p : m_peripherals)
        p->SetOutputMode(m_core, m_settings.OutputMode);
}

void FftChannelWrapper::ApplySource()
{
    for (auto& p : m_peripherals)
        p->SetSource(m_core, m_settings.Source);
}

void FftChannelWrapper::ApplyWindow()
{
    const int window = m_settings.Window;
    if (!IsFftWindowIndex(window)) {
        // A negative m_loadedWindow means that no window has been loaded so far.
        const bool loaded = m_loadedWindow >= 0;
        Report(
            "window " + std::to_string(window) + " is not one of 0 to 7; " +
            (loaded ? std::string("keeping ") + FftWindowName(m_loadedWindow) : "none loaded yet"));
        // Puts the record back in step with the coefficients in use: with window 3 loaded, a
        // request for 9 is reported and the setting returns to 3. With none loaded the setting
        // stays 9.
        if (loaded)
            m_settings.Window = m_loadedWindow;
        return;
    }
    // The index is valid here, but LoadWindowTables has not supplied a table for it.
    if (static_cast<std::size_t>(window) >= m_windowTables.size()) {
        Report("window " + std::to_string(window) + " not loaded: the channel has no tables");
        return;
    }
    for (auto& w : m_windowings)
        w->LoadCoefficients(m_core, m_windowTables[static_cast<std::size_t>(window)]);
    // Set only after the coefficients were handed over, since a later bad index falls back to it.
    m_loadedWindow = window;
}

void FftChannelWrapper::ApplyTriggerMode()
{
    for (auto& p : m_postProcs)
        p->SetTriggerMode(m_core, m_settings.TriggerMode);
}

void FftChannelWrapper::ApplyBufferSizes()
{
    const float fps = FpsInUse();
    // Written as a negated comparison so that NaN is refused too; a test for 0 or less would let
    // it through.
    if (!(fps > 0.0f)) {
        Report("frames per second must be above 0; buffer sizes left as they were");
        return;
    }
    std::uint32_t rateMHz = 0;
    // Fills rateMHz only for use after success; on failure the sizes already written stay in
    // force.
    if (!FftChannelMath::WholeMegahertz(m_rate, rateMHz)) {
        Report("sample rate " + NumberText(m_rate) +
               " MHz is outside 0 to 4294967295; buffer sizes left as they were");
        return;
    }
    for (auto& b : m_multiBuffers)
        b->Apply(m_core, m_feed.decimation, rateMHz, fps, m_interleaved);
}

void FftChannelWrapper::ApplyFrameDecimation()
{
    // The buffers were sized for the rate in use before: they take the rate that runs now.
    const float sized = FpsInUse();
    // The old rate has to be read before this call, which overwrites it. If the buffers were sized
    // for 30 and the check now gives 25, they are sized again; if it gives 30, that step is
    // skipped.
    TakeFpsTheCoreMakes();
    if (FpsInUse() != sized)
        ApplyBufferSizes();
    for (auto& p : m_postProcs)
        p->SetFrameDecimation(m_core, ComputeFrameDecimation());
}

void FftChannelWrapper::ApplyRate()
{
    TakeFpsTheCoreMakes();
    // Sized again even when the frame rate comes out the same, because the sample rate itself
    // enters the sizes.
    ApplyBufferSizes();
    for (auto& p : m_postProcs)
        p->SetFrameDecimation(m_core, ComputeFrameDecimation());
}

void FftChannelWrapper::UpdateFramer()
{
    const auto id = FftChannelMath::FftStreamId(m_settings.Enable, m_core);
    for (auto& f : m_framers)
        f->SetStreamId(m_core, id.high, id.low);
}

void FftChannelWrapper::TriggerOnce()
{
    // Only trigger mode 1 takes a single trigger; in other modes the call does nothing.
    if (m_settings.TriggerMode != 1)
        return;
    for (auto& p : m_postProcs)
        p->SetSingleTrigger(m_core);
}

double FftChannelWrapper::FftInputRate() const
{
    // Depends on the source and on how its feed is decimated or bypassed, not on the sample rate
    // alone. The result serves both the frame rate check and the frame decimation.
    return FftChannelMath::FftInputRate(m_rate, m_settings.Source, m_ddcSourceCount,
                                        m_feed.decimation, m_feed.bypassed);
}

std::uint32_t FftChannelWrapper::FrameDecimation(float fps, double rateHz) const
{
    return FftChannelMath::FrameDecimation(fps, rateHz, m_frame);
}

std::uint32_t FftChannelWrapper::ComputeFrameDecimation() const
{
    return FrameDecimation(m_settings.Fps, FftInputRate());
}

void FftChannelWrapper::RegisterIniSettings(Corvane::IniSettingsStore& store, int sources)
{
    RegisterFftInfoSettings(store, Name() + "-FftChannel.", m_settings, sources);
}

// ---- collection ----

void FftChannelCollection::Add(std::unique_ptr<FftChannelWrapper> channel)
{
    // A new channel starts with the rate last set for all boards.
    channel->SetSampleRate(m_rate);
    m_channels.push_back(std::move(channel));
}

void FftChannelCollection::SetSampleRate(double rateMHz, int board)
{
    // A rate for one board reaches the channels it has now and is not remembered here: after a
    // call for board 1 alone, a channel added to board 1 later still gets the common rate.
    if (board == Lumo::AllBoards)
        m_rate = rateMHz;
    for (auto& channel : m_channels)
        if (Lumo::OnBoard(channel->BoardIndex(), board))
            channel->SetSampleRate(rateMHz);
}

void FftChannelCollection::DeleteChannels()
{
    // Destroys the channels from last to first. Pointers obtained from At are invalid afterwards.
    while (!m_channels.empty())
        m_channels.pop_back();
}

FftChannelWrapper* FftChannelCollection::At(int index)
{
    // A null result is how the calls that take an index pass over one that is out of range.
    return index >= 0 && index < Count() ? m_channels[static_cast<std::size_t>(index)].get()
                                         : nullptr;
}

void FftChannelCollection::ApplyAll(int board)
{
    for (auto& channel : m_channels) {
        if (!Lumo::OnBoard(channel->BoardIndex(), board))
            continue;
        // Nothing is committed here; the caller follows with Commit.
        channel->Apply();
    }
}

void FftChannelCollection::ApplyCachedTo(int index)
{
    ApplyCachedTo(index, m_cached.Source);
}

void FftChannelCollection::ApplyCachedTo(int index, std::int32_t source)
{
    if (FftChannelWrapper* channel = At(index)) {
        channel->Settings() = m_cached;
        // The source comes separately so that several channels can take the same cached record and
        // still differ in source. The cached record keeps its own.
        channel->Settings().Source = source;
        channel->Apply();
    }
}

void FftChannelCollection::LoadCached(int index)
{
    if (FftChannelWrapper* channel = At(index)) {
        m_cached = channel->Settings();
        // The copy marks the state before editing; StoreCached finds the edits by comparing with
        // it.
        m_shown = m_cached;
    }
}

// Carries only the edited fields to the channel's record and writes no registers. If the cached
// record was loaded with window 2 and 30 frames per second and the rate is then set to 60, storing
// hands over 60 alone, and the channel's own window stays whatever it was. The result tells
// whether a field was edited, not whether the channel's value differed.
bool FftChannelCollection::StoreCached(int index)
{
    FftChannelWrapper* channel = At(index);
    if (!channel)
        return false;
    FftInfo& own = channel->Settings();
    bool changed = false;
    const auto take = [&](auto FftInfo::*field) {
        if (!(m_cached.*field == m_shown.*field)) {
            own.*field = m_cached.*field;
            changed = true;
        }
    };
    // Each field has to be named here to be carried over; a field added to the record needs its
    // own line.
    take(&FftInfo::Enable);
    take(&FftInfo::Source);
    take(&FftInfo::Window);
    take(&FftInfo::FasdEnable);
    take(&FftInfo::Fasd);
    take(&FftInfo::ThresholdFile);
    take(&FftInfo::TriggerMode);
    take(&FftInfo::OutputMode);
    take(&FftInfo::Fps);
    // The edits now count as stored, so a second call without new ones returns false, even for
    // another channel.
    m_shown = m_cached;
    return changed;
}

void FftChannelCollection::ApplyCached(const std::vector<int>& indexes)
{
    for (const int index : indexes)
        ApplyCachedTo(index);
    // Comes after the loop so that the channels of a board take effect with one pulse.
    Commit();
}

// Copies one field from the cached record, runs the method that writes it and commits on that
// channel's board alone. Field and method must belong together, or the method would write the
// channel's old value.
void FftChannelCollection::ApplyOne(int index, std::int32_t FftInfo::*setting,
                                    void (FftChannelWrapper::*apply)())
{
    if (FftChannelWrapper* channel = At(index)) {
        channel->Settings().*setting = m_cached.*setting;
        (channel->*apply)();
        Commit(channel->BoardIndex());
    }
}

void FftChannelCollection::ApplySource(int index)
{
    ApplyOne(index, &FftInfo::Source, &FftChannelWrapper::ApplySource);
}

void FftChannelCollection::ApplyWindow(int index)
{
    // If the index is refused, the fallback changes the channel's record only; the cached one
    // keeps the refused value.
    ApplyOne(index, &FftInfo::Window, &FftChannelWrapper::ApplyWindow);
}

void FftChannelCollection::ApplyTriggerMode(int index)
{
    ApplyOne(index, &FftInfo::TriggerMode, &FftChannelWrapper::ApplyTriggerMode);
}

void FftChannelCollection::ApplyOutputMode(int index)
{
    ApplyOne(index, &FftInfo::OutputMode, &FftChannelWrapper::ApplyOutputMode);
}

void FftChannelCollection::UpdateFramer(int index)
{
    if (FftChannelWrapper* channel = At(index)) {
        // Only the enable flag is copied; other cached edits stay pending.
        channel->Settings().Enable = m_cached.Enable;
        channel->UpdateFramer();
    }
}

void FftChannelCollection::UpdateFramers(const std::vector<int>& indexes)
{
    for (const int index : indexes)
        UpdateFramer(index);
    Commit();
}

void FftChannelCollection::ManualTrigger()
{
    // Goes to the channels of all boards; each decides by its own trigger mode whether to act.
    for (auto& channel : m_channels)
        channel->TriggerOnce();
}

void FftChannelCollection::TriggerOnce(const std::vector<int>& indexes)
{
    for (const int index : indexes)
        if (FftChannelWrapper* channel = At(index))
            channel->TriggerOnce();
}

template <class Action> void FftChannelCollection::ForEachBoard(Action action, int board)
{
    const auto firsts = Lumo::FirstChannelOfEachBoard(
        m_channels, [](const std::unique_ptr<FftChannelWrapper>& c) { return c->BoardIndex(); });
    // The action gets the module through the first channel of its board, so it runs once for a
    // board however many channels that has.
    for (const auto position : firsts)
        if (Lumo::OnBoard(m_channels[position]->BoardIndex(), board))
            action(m_channels[position]->Module());
}

void FftChannelCollection::Commit(int board)
{
    ForEachBoard([](Corvane::SpectralModule& module) { module.PulseCommandTrigger(); }, board);
}

void FftChannelCollection::Reset(bool level, int board)
{
    ForEachBoard(
        [level](Corvane::SpectralModule& module) {
            // The second call leaves the module at the opposite level: Reset(true) raises the
            // reset and drops it again.
            module.SetReset(level);
            module.SetReset(!level);
        },
        board);
}

void FftChannelCollection::RegisterIniSettings(Corvane::IniSettingsStore& store,
                                               const std::function<int(int board)>& sources)
{
    // The cached record belongs to no single board, so it is registered with the largest number of
    // sources: boards offering 4 and 6 give 6. Without channels, or with an empty function, it is
    // 0.
    int most = 0;
    for (auto& channel : m_channels) {
        const int offered = sources ? sources(channel->BoardIndex()) : 0;
        most = std::max(most, offered);
        channel->RegisterIniSettings(store, offered);
    }
    RegisterFftInfoSettings(store, "FftCached.", m_cached, most);
}

void FftChannelCollection::ChannelNames(std::vector<std::string>& names) const
{
    for (const auto& channel : m_channels)
        names.push_back(channel->Name());
}
