#include "sim/board/DspFirmwareModel.h"

#include "board/stream/PacketizerLayout.h"
#include "dsp/SampleFormat.h"
#include "sim/board/PacketizerModel.h"
#include "streaming/VitaTrailerLayout.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>

namespace Sim {

namespace {

using L = Corvane::DspLayout;
using C = Corvane::DspLayout::Common;
using D = Corvane::DspLayout::Ddc;
using S = Corvane::DspLayout::Spectral;
using P = Corvane::PacketizerLayout;

constexpr std::uint32_t kDdcStream = 0;
constexpr std::uint64_t kDspToken = 1ull << 63; // marks the firmware's own packets
// The meter's reading of a quiet input, so that no reading is 0.
constexpr double kNoiseFloor = 1e-9;
constexpr double kSampleScale = 32767.0;

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t Key(unsigned parent, unsigned core)
{
    return (parent & 0xFFFu) << 12 | (core & 0xFFFu);
}

// FFTW's planner is not reentrant; executing a plan is.
std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

// An FFT input rate: the rate halved down to 250 MHz at most `most` times, 0 when that does not
// reach it (an ADC input: 3 halvings, up to 2 GHz; a DDC output: 2, up to 1 GHz).
double FftInputRate(double hz, unsigned most, unsigned* halvings = nullptr)
{
    unsigned n = 0;
    while (hz > S::MaxInputHz && n < most) {
        hz /= 2;
        ++n;
    }
    if (halvings)
        *halvings = n;
    return hz > S::MaxInputHz ? 0.0 : hz;
}

constexpr unsigned kAdcHalvings = 3;
constexpr unsigned kDdcHalvings = 2;

} // namespace

struct DspFirmwareModel::State
{
    using Bank = std::array<std::uint32_t, L::WindowWords>;

    struct Module
    {
        bool present = false;
        std::uint32_t mask = 0;
        std::uint32_t version = 0; // DDC and DUC module words 4 and 5
        std::uint32_t config = 0;
        std::array<std::uint32_t, L::HeaderWords> header{};
        std::map<std::uint32_t, std::uint32_t> blockVersion; // by block start
        std::map<std::uint32_t, std::uint32_t> blockConfig;
        std::map<std::uint32_t, std::uint32_t> blockReset;
        std::map<std::uint32_t, Bank> pending;
        std::map<std::uint32_t, Bank> committed;
        std::uint64_t commits = 0;
        std::uint64_t writes = 0; // words written into the module's window

        unsigned Parent() const { return L::SelectField.Get(header[L::ParentIndex]); }
        unsigned Core() const { return L::SelectField.Get(header[L::CoreIndex]); }
    };

    struct FftCore
    {
        std::vector<std::uint32_t> window = std::vector<std::uint32_t>(S::Points, 0);
        std::vector<std::uint32_t> thresholds = std::vector<std::uint32_t>(S::Points, 0);
        std::uint64_t windowVersion = 0;
        unsigned singles = 0;
        bool auxPending = false;
        std::int64_t nextDue = 0;
        std::int64_t timedFrom = 0; // when its timing last started
        std::uint32_t frames = 0;
        std::uint32_t sequence = 0;
        std::uint32_t auxSequence = 0;
        std::uint64_t sent = 0;
        // The last spectrum and what it was computed from.
        std::vector<std::uint32_t> bins;
        std::uint64_t cacheKey[3] = {~0ull, 0, 0};
        std::vector<Tone> cacheTones;
        std::uint32_t peakBin = 0;
    };

    struct DdcChannel
    {
        std::uint32_t decimation = 0;
        std::map<std::uint32_t, std::uint32_t> schedule;
        // The pacing clock's time of its next packet's first sample: the packet falls due once
        // its last one is taken, a packet's time later.
        std::int64_t nextFrom = 0;
        std::int64_t timedFrom = 0; // when its timing last started
        std::uint64_t samples = 0;
        std::uint32_t count = 0;
        std::uint64_t sent = 0;
        // The pacing clock's time of sample index originSample: where its timing last started,
        // framed the framer's start at index 0.
        std::int64_t originNs = 0;
        std::uint64_t originSample = 0;
        // Framed: armed in this run; the sample index and time where the last frame armed ends;
        // its frames still in the framed stream.
        bool armed = false;
        std::uint64_t frameNext = 0;
        std::int64_t frameEnd = 0;
        unsigned framesQueued = 0;
    };

    // A VITA packet of a frame, waiting in the framed stream.
    struct FramePacket
    {
        std::int64_t ready = 0; // its last sample has been taken
        unsigned channel = 0;
        std::uint64_t first = 0; // the channel's sample index of its first sample
        std::uint32_t samples = 0;
        bool last = false; // of its frame
    };

    enum class Kind { None, Spectrum, Auxiliary, Ddc, Framed };

    mutable std::mutex lock; // guards everything below; callbacks are called outside it
    Profile profile;
    Module modules[L::Windows];
    std::vector<FftCore> fft;
    std::vector<DdcChannel> ddc;
    std::vector<Tone> signal[Inputs];
    std::uint32_t overflowFlags = 0;
    std::function<double()> sampleClock;
    std::function<unsigned()> adcBits;
    std::function<std::int64_t()> clock;
    // The latest time on `clock` at which the firmware found none of its packets due.
    std::int64_t sentUpTo = std::numeric_limits<std::int64_t>::min();
    PacketizerModel* packetizer = nullptr;
    std::function<void()> wake;
    std::uint32_t ddcSequence = 0;
    // The framed DDC stream: the frames' VITA packets in the order their last samples are taken,
    // cut into Ovra packets of stream 0's size; `carry` is the packet being cut.
    std::vector<FramePacket> framed;
    std::vector<std::uint32_t> carry;
    std::size_t carryAt = 0;
    // The input captures in this run: the framed channels' first frames are armed and every
    // output is timed from framerStart, sample index 0 of every framed channel.
    bool framing = false;
    std::uint64_t framerRun = 0;
    std::int64_t framerStart = 0;
    // The VITA timestamp unit as the input's capture found it: the codes and the loaded seconds
    // the VITA packets are stamped with, and when they were loaded, from which the board's
    // real-time clock runs (the capture's start, where none were loaded).
    std::uint64_t stampRun = ~0ull;
    std::uint32_t stampControl = 0;
    std::uint32_t stampSeconds = 0;
    std::int64_t stampFrom = 0;
    // The packet the data path last named, until written: its run, stream and size.
    Kind pendingKind = Kind::None;
    unsigned pendingIndex = 0;
    std::uint64_t pendingRun = 0;
    std::uint32_t pendingStream = 0;
    std::uint32_t pendingWords = 0;
    unsigned turn = 0; // the output whose turn it is next, of the firmware's round
    std::uint64_t token = kDspToken;

    // FFT work buffers and plan, made on first use.
    double* fftIn = nullptr;
    fftw_complex* fftOut = nullptr;
    fftw_plan plan = nullptr;

    State()
    {
        signal[0] = {{70e6, 0.5}};
        signal[1] = {{40e6, 0.25}};
        PowerUp(Profile{});
    }

    ~State()
    {
        std::lock_guard planner(PlannerLock());
        if (plan)
            fftw_destroy_plan(plan);
        fftw_free(fftIn);
        fftw_free(fftOut);
    }

    std::int64_t Now() const { return clock ? clock() : SteadyNs(); }

    void PowerUp(const Profile& p)
    {
        profile = p;
        for (auto& m : modules)
            m = Module{};

        auto block = [](Module& m, std::uint32_t start, unsigned cores, std::uint32_t config = 0) {
            m.mask |= L::PresentBit(start);
            m.blockVersion[start] = L::CoreCount.Put(cores) | L::VersionNumber.Put(1);
            m.blockConfig[start] = config;
        };

        Module& common = modules[L::CommonFamily];
        common.present = true;
        block(common, C::PowerMeter, p.powerMeters);
        block(common, C::Overflow, p.overflowMonitors);
        block(common, C::ToneGenerator, p.toneGenerators);

        auto converter = [&](Module& m, unsigned groups, unsigned perGroup, std::uint32_t config,
                             bool channelizer) {
            m.present = true;
            m.version = L::CoreCount.Put(groups) | L::ChannelsPerCore.Put(perGroup) |
                        L::VersionNumber.Put(1);
            m.config = config;
            for (std::uint32_t start :
                 {D::Peripheral, D::Tuner, D::PolyPhase, D::LowPass, D::Framer})
                block(m, start, 1);
            if (channelizer)
                block(m, D::Channelizer, 1);
        };
        if (p.ddc)
            converter(modules[L::DdcFamily], p.ddcGroups, p.ddcChannelsPerGroup, p.ddcConfig, true);
        if (p.duc)
            converter(modules[L::DucFamily], p.ducChannels, 1, L::SampleWidthCode.Put(0), false);

        if (p.fftCores > 0) {
            Module& spectral = modules[L::SpectralFamily];
            spectral.present = true;
            for (std::uint32_t start :
                 {S::Peripheral, S::MultiBuffer, S::Windowing, S::PostProc, S::Framer})
                block(spectral, start, 1);
            block(spectral, S::Fft, p.fftCores, L::ConfigVariant.Put(p.fftNaturalOrder ? 1u : 0u));
        }
        fft.assign(p.fftCores, FftCore{});
        ddc.assign(p.DdcChannels(), DdcChannel{});
    }

    std::uint32_t ComponentMask() const
    {
        std::uint32_t mask = 0;
        for (std::uint32_t n = 0; n < L::Windows; ++n)
            if (modules[n].present)
                mask |= 1u << n;
        return mask;
    }

    // A word of a bank after reset.
    static std::uint32_t DefaultWord(int family, std::uint32_t index)
    {
        return family == L::DdcFamily && index == D::FramerSize ? D::DefaultPacketWords : 0;
    }

    static Bank Defaults(int family)
    {
        Bank bank{};
        for (std::uint32_t i = 0; i < bank.size(); ++i)
            bank[i] = DefaultWord(family, i);
        return bank;
    }

    static std::uint32_t Word(const std::map<std::uint32_t, Bank>& banks, int family,
                              std::uint32_t key, std::uint32_t index)
    {
        const auto found = banks.find(key);
        return found == banks.end() ? DefaultWord(family, index) : found->second[index];
    }

    Bank& PendingBank(int family, std::uint32_t key)
    {
        auto& banks = modules[family].pending;
        auto found = banks.find(key);
        if (found == banks.end())
            found = banks.emplace(key, Defaults(family)).first;
        return found->second;
    }

    std::uint32_t CommittedWord(int family, unsigned parent, unsigned core,
                                std::uint32_t index) const
    {
        return Word(modules[family].committed, family, Key(parent, core), index);
    }

    bool StreamEnabled(int family, unsigned parent) const
    {
        const std::uint32_t sid = CommittedWord(family, parent, 0, D::FramerStreamId);
        return D::StreamIdHigh.Get(sid) == D::StreamEnabled;
    }

    // A DDC channel sends while its framer is on and its stream id enabled: a framer switched
    // off, or held in reset (which clears both words), sends nothing.
    bool DdcSends(unsigned c) const
    {
        return StreamEnabled(L::DdcFamily, c) &&
               ((CommittedWord(L::DdcFamily, c, 0, D::FramerEnable) >> D::FramerOnBit) & 1u);
    }

    // Streams whose raw samples the firmware's output replaces.
    std::uint32_t FedStreams() const
    {
        std::uint32_t mask = 0;
        for (unsigned c = 0; c < ddc.size(); ++c)
            if (DdcSends(c))
                mask |= 1u << kDdcStream;
        for (unsigned i = 0; i < fft.size(); ++i)
            if (StreamEnabled(L::SpectralFamily, i))
                mask |= 3u << S::SpectrumStream(i);
        return mask & ((1u << P::Streams) - 1);
    }

    // The tones of a DDC or power-meter source code: an ADC input, or the test signal (tone 1 of
    // the ADC-side tone generator, core 0, as committed); nothing for any other code.
    std::vector<Tone> InputTones(std::uint32_t code, double fs) const
    {
        if (code < Inputs)
            return signal[code];
        if (code != D::TestSource || profile.toneGenerators == 0)
            return {};
        const double word = CommittedWord(L::CommonFamily, 0, 0, C::ToneFrequency1);
        const auto gain = static_cast<std::int16_t>(
            C::GainField.Get(CommittedWord(L::CommonFamily, 0, 0, C::ToneGain1)));
        return {{word / 4294967296.0 * fs, gain / kSampleScale}};
    }

    // The channels of one channelizer share one input: DDC channel c takes the source that the
    // source word of its group's first channel selects, whatever its own word says.
    std::vector<Tone> DdcInputTones(unsigned c, double fs) const
    {
        const unsigned first = c - c % std::max(profile.ddcChannelsPerGroup, 1u);
        return InputTones(D::SourceField.Get(CommittedWord(L::DdcFamily, first, 0, D::Source)), fs);
    }

    // A channel whose peripheral bypasses its down-converter sends its input's samples as they
    // come: at the input's rate, untuned and unfiltered.
    bool DdcBypassed(unsigned c) const
    {
        return (CommittedWord(L::DdcFamily, c, 0, D::Bypass) >> D::BypassBit) & 1u;
    }

    // The output's format: I/Q pairs or real samples of the width the DDC module's
    // configuration word gives, or, bypassed, the ADC's samples, two to a word.
    Corvane::SampleFormat DdcFormat(unsigned c) const
    {
        if (DdcBypassed(c))
            return Corvane::SampleFormat::Bypassed(adcBits ? adcBits()
                                                           : DspFirmwareModel::DefaultAdcBits);
        const std::uint32_t config = modules[L::DdcFamily].config;
        return Corvane::SampleFormat::Ddc(L::SampleWidth(L::SampleWidthCode.Get(config)),
                                          !((config >> L::ConfigIqOffBit) & 1u));
    }

    // Sample times of channel c that `words` payload words hold, and the words they take.
    std::uint32_t DdcTimesIn(unsigned c, std::uint32_t words) const
    {
        return static_cast<std::uint32_t>(DdcFormat(c).Times(std::uint64_t{words} * 4));
    }
    std::uint32_t DdcWordsOf(unsigned c, std::uint32_t samples) const
    {
        return static_cast<std::uint32_t>(DdcFormat(c).Words(samples));
    }

    // A channel whose inversion is on mirrors its output spectrum: a tone above its tune comes
    // out below it.
    bool DdcInverts(unsigned c) const
    {
        return (CommittedWord(L::DdcFamily, c, 0, D::SpectrumInversion) >> D::InvertBit) & 1u;
    }

    // The tones FFT core i transforms: a DDC channel's input moved down by its tuning and kept
    // within its band (at its output rate), the ADC inputs and the test signal as they are.
    std::vector<Tone> SpectralTones(unsigned i, double fs) const
    {
        const std::uint32_t code = CommittedWord(L::SpectralFamily, i, 0, S::Source);
        if (code < ddc.size() && DdcBypassed(code))
            return DdcInputTones(code, fs);
        if (code < ddc.size()) {
            const std::vector<Tone> tones = DdcInputTones(code, fs);
            const double nco =
                CommittedWord(L::DdcFamily, code, 0, D::TunerFrequency) / 4294967296.0 * fs;
            const double outRate = fs / DdcDecimation(code);
            std::vector<Tone> baseband;
            for (const Tone& t : tones) {
                const double hz = t.hz - nco;
                if (DdcDecimation(code) == 1 || std::fabs(hz) < outRate / 2)
                    baseband.push_back({std::fabs(hz), t.amplitude});
            }
            return baseband;
        }
        for (std::uint32_t n = 0; n < Inputs; ++n)
            if (code == S::AdcSource(n))
                return signal[n];
        return code == S::TestSource ? InputTones(D::TestSource, fs) : std::vector<Tone>{};
    }

    // The meter measures the source as selected: the application selects and reads without a
    // commit.
    double PowerWord(unsigned core) const
    {
        const std::uint32_t source = C::SourceField.Get(
            Word(modules[L::CommonFamily].pending, L::CommonFamily, Key(0, core), C::PowerSource));
        double meanSquare = kNoiseFloor;
        for (const Tone& t : InputTones(source, sampleClock ? sampleClock() : 0.0))
            meanSquare += t.amplitude * t.amplitude / 2;
        const double v = meanSquare * std::pow(10.0, C::PowerOffsetDb / 10.0);
        return std::min(v, double(std::numeric_limits<std::uint32_t>::max()));
    }

    std::uint32_t ReadWord(std::uint32_t index)
    {
        const std::uint32_t family = index / L::WindowWords;
        const std::uint32_t w = index % L::WindowWords;
        if (family == L::ProjectFamily) {
            switch (w) {
            case L::ProjectVersion:
                return profile.projectVersion;
            case L::ProjectCoreEnable:
                return ComponentMask();
            case L::ProjectSubVersion:
                return profile.subVersion;
            default:
                return 0;
            }
        }
        Module& m = modules[family];
        if (!m.present)
            return w == L::ModuleEnable ? L::NoModule : 0;
        if (w < L::HeaderWords) {
            const bool converter = family == L::DdcFamily || family == L::DucFamily;
            if (w == L::ModuleEnable)
                return m.mask;
            if (converter && w == L::ModuleVersion)
                return m.version;
            if (converter && w == L::ModuleConfig)
                return m.config;
            return m.header[w];
        }
        const std::uint32_t start = w & ~(L::BlockWords - 1);
        if (!(m.mask & L::PresentBit(start)))
            return 0;
        switch (w - start) {
        case L::SubVersion:
            return m.blockVersion[start];
        case L::SubConfig:
            return m.blockConfig[start];
        case L::SubReset:
            return m.blockReset[start];
        case 2:
            return 0;
        default:
            break;
        }
        const unsigned core = m.Core();
        if (family == L::CommonFamily && w == C::PowerData)
            return core < profile.powerMeters ? static_cast<std::uint32_t>(PowerWord(core)) : 0;
        if (family == L::CommonFamily && w == C::OverflowData)
            return core < profile.overflowMonitors ? C::OverflowFlags.Get(overflowFlags) : 0;
        return Word(m.pending, int(family), Key(m.Parent(), core), w);
    }

    // Returns whether the data path should look again.
    bool WriteWord(std::uint32_t index, std::uint32_t value)
    {
        const std::uint32_t family = index / L::WindowWords;
        const std::uint32_t w = index % L::WindowWords;
        if (family == L::ProjectFamily || !modules[family].present)
            return false;
        Module& m = modules[family];
        ++m.writes;
        if (w < L::HeaderWords) {
            const bool converter = family == L::DdcFamily || family == L::DucFamily;
            if (w == L::ModuleEnable ||
                (converter && (w == L::ModuleVersion || w == L::ModuleConfig)))
                return false;
            const std::uint32_t before = m.header[w];
            m.header[w] = value;
            if (w == L::CommandTrigger && (value & 1u) && !(before & 1u)) {
                std::vector<unsigned> rearmed;
                if (family == L::DdcFamily)
                    for (unsigned c = 0; c < ddc.size(); ++c)
                        if (ReEnable(m.committed, c) == 0 && ReEnable(m.pending, c) != 0)
                            rearmed.push_back(c);
                const std::map<std::uint32_t, Bank> previous = std::move(m.committed);
                m.committed = m.pending;
                ++m.commits;
                RestartChanged(int(family), previous);
                // A rising frame re-enable arms one more frame of a framed channel.
                if (framing)
                    for (unsigned c : rearmed)
                        if (Framed(c))
                            ArmFrame(c, Now());
                return true;
            }
            if (w == L::ModuleReset && (value & 1u)) {
                m.pending.clear();
                m.committed.clear();
                if (family == L::SpectralFamily)
                    for (auto& core : fft)
                        core.singles = 0;
                return true;
            }
            if (family == L::DdcFamily && w == L::Decimation && m.Parent() < ddc.size())
                ddc[m.Parent()].decimation = value;
            return false;
        }
        const std::uint32_t start = w & ~(L::BlockWords - 1);
        if (!(m.mask & L::PresentBit(start)))
            return false;
        const std::uint32_t offset = w - start;
        if (offset == L::SubVersion || offset == L::SubConfig || offset == 2)
            return false;
        const unsigned parent = m.Parent();
        const std::uint32_t key = Key(parent, m.Core());
        if (offset == L::SubReset) {
            m.blockReset[start] = value;
            if (value & 1u) {
                const Bank defaults = Defaults(int(family));
                for (auto* banks : {&m.pending, &m.committed}) {
                    auto found = banks->find(key);
                    if (found != banks->end())
                        for (std::uint32_t i = start + L::FirstBanked; i < start + L::BlockWords;
                             ++i)
                            found->second[i] = defaults[i];
                }
                return true;
            }
            return false;
        }
        Bank& bank = PendingBank(int(family), key);
        bank[w] = value;
        if (family == L::SpectralFamily && parent < fft.size()) {
            FftCore& core = fft[parent];
            if (w == S::CoeffData && S::ProgramEnableField.Get(bank[S::CoeffProgramEnable]) == 1) {
                const std::uint32_t address = S::CoeffAddressField.Get(bank[S::CoeffAddress]);
                if (address < S::Points) {
                    core.window[address] = S::CoeffDataField.Get(value);
                    ++core.windowVersion;
                }
            }
            if (w == S::ThresholdData &&
                S::ProgramEnableField.Get(bank[S::ThresholdProgramEnable]) == 1)
                core.thresholds[S::ThresholdAddressField.Get(bank[S::ThresholdAddress])] =
                    S::ThresholdDataField.Get(value);
            if (w == S::SingleTrigger && (value & 1u) &&
                S::TriggerModeField.Get(CommittedWord(L::SpectralFamily, parent, 0,
                                                      S::TriggerMode)) == S::TriggerSingle) {
                ++core.singles;
                return true;
            }
        }
        if (family == L::DdcFamily && parent < ddc.size() && w == D::ScheduleData &&
            bank[D::ScheduleProgramEnable] == 1)
            ddc[parent].schedule[D::ScheduleAddressField.Get(bank[D::ScheduleAddress])] = value;
        return false;
    }

    static bool Changed(const std::map<std::uint32_t, Bank>& before,
                        const std::map<std::uint32_t, Bank>& after, int family, std::uint32_t key,
                        std::initializer_list<std::uint32_t> words)
    {
        for (std::uint32_t index : words)
            if (Word(before, family, key, index) != Word(after, family, key, index))
                return true;
        return false;
    }

    // After a commit: only a core whose own committed words changed restarts its timing, as the
    // board's cores do; the commit of another module or core leaves it running. An FFT core
    // restarts on any change of its settings, a DDC channel when its stream or framing changes
    // (a retune or a frame re-enable does not).
    void RestartChanged(int family, const std::map<std::uint32_t, Bank>& before)
    {
        const auto& after = modules[family].committed;
        const std::int64_t now = Now();
        if (family == L::SpectralFamily) {
            const double fs = sampleClock ? sampleClock() : 0.0;
            for (unsigned i = 0; i < fft.size(); ++i) {
                const std::uint32_t key = Key(i, 0);
                const auto was = before.find(key);
                const auto is = after.find(key);
                const Bank none = Defaults(family);
                if ((was == before.end() ? none : was->second) !=
                    (is == after.end() ? none : is->second))
                    RestartSpectra(i, now, fs);
            }
        }
        if (family == L::DdcFamily)
            for (unsigned c = 0; c < ddc.size(); ++c)
                if (Changed(before, after, family, Key(c, 0),
                            {D::FramerEnable, D::FramerSize, D::FramerStreamId, D::FrameMode,
                             D::FrameSize, D::FrameDelay}))
                    RestartDdc(c, now);
    }

    void RestartSpectra(unsigned i, std::int64_t from, double fs)
    {
        fft[i].nextDue = from + SpectrumIntervalNs(i, fs);
        fft[i].timedFrom = from;
    }
    void RestartDdc(unsigned c, std::int64_t from)
    {
        ddc[c].nextFrom = from;
        ddc[c].timedFrom = from;
        ddc[c].originNs = from;
        ddc[c].originSample = ddc[c].samples;
    }

    // Every core's timing starts again: a new clock, or the data path reset at a stream start.
    void Restart()
    {
        const std::int64_t now = Now();
        const double fs = sampleClock ? sampleClock() : 0.0;
        for (unsigned i = 0; i < fft.size(); ++i)
            RestartSpectra(i, now, fs);
        for (unsigned c = 0; c < ddc.size(); ++c)
            RestartDdc(c, now);
    }

    // The input began to capture at `since`: every core is timed from then, but for one whose
    // own settings changed since.
    void TimeFromCapture(std::int64_t since)
    {
        const double fs = sampleClock ? sampleClock() : 0.0;
        for (unsigned i = 0; i < fft.size(); ++i)
            if (fft[i].timedFrom < since)
                RestartSpectra(i, since, fs);
        for (unsigned c = 0; c < ddc.size(); ++c)
            if (ddc[c].timedFrom < since)
                RestartDdc(c, since);
    }

    // The DDC channel whose output feeds FFT core i, or -1 for any other source.
    int SourceChannel(unsigned i) const
    {
        const std::uint32_t code = CommittedWord(L::SpectralFamily, i, 0, S::Source);
        return code < ddc.size() ? int(code) : -1;
    }

    // The input rate of FFT core i: its DDC channel's output rate for a DDC source, else the
    // ADC's (a bypassed channel passes the ADC's samples), each halved down as the firmware's
    // half-band stages do.
    double CoreInputRate(unsigned i, double fs, unsigned* halvings = nullptr) const
    {
        const int channel = SourceChannel(i);
        if (channel >= 0 && !DdcBypassed(unsigned(channel)))
            return FftInputRate(fs / DdcDecimation(unsigned(channel)), kDdcHalvings, halvings);
        return FftInputRate(fs, kAdcHalvings, halvings);
    }

    // Input points of one FFT frame: 32768, or one DDC frame (its size and delay) while the
    // board frames its DDC stream; the board's DDC framers share one frame mode, so channel 0
    // stands for it unless a DDC channel feeds the core.
    double FramePoints(unsigned i) const
    {
        const int source = SourceChannel(i);
        const unsigned c = source >= 0 ? unsigned(source) : 0;
        if (c >= ddc.size() ||
            !((CommittedWord(L::DdcFamily, c, 0, D::FrameMode) >> D::FrameModeBit) & 1u))
            return S::Points;
        const double points = double(CommittedWord(L::DdcFamily, c, 0, D::FrameSize)) +
                              double(CommittedWord(L::DdcFamily, c, 0, D::FrameDelay));
        return points > 0 ? points : S::Points;
    }

    std::int64_t SpectrumIntervalNs(unsigned i, double fs) const
    {
        const double rate = CoreInputRate(i, fs);
        if (!(rate > 0))
            return 0;
        const std::uint32_t decimation =
            S::FrameDecimationField.Get(CommittedWord(L::SpectralFamily, i, 0, S::FrameDecimation));
        return std::llround((decimation + 1.0) * FramePoints(i) / rate * 1e9);
    }

    // The decimation channel c runs: none while it bypasses its down-converter.
    std::uint32_t DdcDecimation(unsigned c) const
    {
        return DdcBypassed(c) ? 1u : std::max<std::uint32_t>(ddc[c].decimation, 1);
    }

    std::uint32_t DdcPacketWords(unsigned c) const
    {
        const std::uint32_t words =
            D::PacketSizeField.Get(CommittedWord(L::DdcFamily, c, 0, D::FramerSize));
        return std::max(words, D::VitaHeaderWords + D::VitaTrailerWords + 1);
    }

    std::int64_t DdcIntervalNs(unsigned c, double fs) const
    {
        const std::uint32_t samples = std::max(
            DdcTimesIn(c, DdcPacketWords(c) - D::VitaHeaderWords - D::VitaTrailerWords), 1u);
        return std::max<std::int64_t>(std::llround(double(samples) * DdcDecimation(c) / fs * 1e9),
                                      1);
    }

    // ---- framed DDC channels ----

    static std::uint32_t ReEnable(const std::map<std::uint32_t, Bank>& banks, unsigned c)
    {
        return D::ReEnableField.Get(Word(banks, L::DdcFamily, Key(c, 0), D::FrameReEnable));
    }

    // A sending channel whose framer is in frame mode with a frame size sends frames only.
    bool Framed(unsigned c) const
    {
        return DdcSends(c) &&
               (CommittedWord(L::DdcFamily, c, 0, D::FrameMode) >> D::FrameModeBit & 1u) &&
               D::FrameField.Get(CommittedWord(L::DdcFamily, c, 0, D::FrameSize)) > 0;
    }

    bool SchedulerRearms(unsigned c) const
    {
        return CommittedWord(L::DdcFamily, c, 0, D::FrameMode) >> D::FrameSchedulerBit & 1u;
    }

    // One frame of channel c, armed at `at`: after the frame delay, frame-size samples at the
    // channel's output rate, in VITA packets of the framer's packet size (the last one shorter).
    // A frame armed while the last one is still being taken follows it.
    void ArmFrame(unsigned c, std::int64_t at)
    {
        const double fs = sampleClock ? sampleClock() : 0.0;
        if (!(fs > 0))
            return;
        DdcChannel& channel = ddc[c];
        const double nsPerSample = DdcDecimation(c) / fs * 1e9;
        const auto time = [&](std::uint64_t sample) {
            return framerStart + std::llround(static_cast<double>(sample) * nsPerSample);
        };
        const auto atSample = static_cast<std::uint64_t>(
            std::max<std::int64_t>(std::llround((at - framerStart) / nsPerSample), 0));
        const std::uint32_t delay =
            D::FrameField.Get(CommittedWord(L::DdcFamily, c, 0, D::FrameDelay));
        const std::uint32_t size =
            D::FrameField.Get(CommittedWord(L::DdcFamily, c, 0, D::FrameSize));
        const std::uint32_t perPacket = std::max(
            DdcTimesIn(c, DdcPacketWords(c) - D::VitaHeaderWords - D::VitaTrailerWords), 1u);
        std::uint64_t first = std::max(atSample, channel.frameNext) + delay;
        const auto before = [](const FramePacket& a, const FramePacket& b) {
            return a.ready < b.ready || (a.ready == b.ready && a.channel < b.channel);
        };
        for (std::uint32_t done = 0; done < size;) {
            const std::uint32_t samples = std::min(perPacket, size - done);
            done += samples;
            const FramePacket packet{time(first + samples), c, first, samples, done == size};
            framed.insert(std::upper_bound(framed.begin(), framed.end(), packet, before), packet);
            first += samples;
        }
        channel.armed = true;
        channel.frameNext = first;
        channel.frameEnd = time(first);
        ++channel.framesQueued;
        ++token;
    }

    // The framer's state for the packetizer's run `run`, `capturing` or not since `since`. While
    // capturing, each framed channel gets its first frame from `since` on, and the scheduler
    // re-arms one after each frame while fewer than two of its frames wait.
    void FollowRun(std::uint64_t run, bool capturing, std::int64_t since, std::int64_t now)
    {
        if (run != framerRun || !capturing) {
            framerRun = run;
            if (framing) {
                framing = false;
                framed.clear();
                carry.clear();
                carryAt = 0;
                for (auto& channel : ddc) {
                    channel.armed = false;
                    channel.frameNext = 0;
                    channel.frameEnd = 0;
                    channel.framesQueued = 0;
                }
                ++token;
            }
        }
        if (!capturing)
            return;
        const bool starting = !framing;
        if (starting) {
            framing = true;
            framerStart = since;
            // Each capture counts every channel's sample index from 0, framed or not.
            for (auto& channel : ddc) {
                channel.samples = 0;
                channel.originSample = 0;
            }
            TimeFromCapture(since);
        }
        for (unsigned c = 0; c < ddc.size(); ++c) {
            if (!Framed(c))
                continue;
            // A channel framed in mid-run gets its first frame at once.
            if (!ddc[c].armed)
                ArmFrame(c, starting ? since : now);
            while (SchedulerRearms(c) && ddc[c].framesQueued < 2 && ddc[c].frameEnd <= now)
                ArmFrame(c, ddc[c].frameEnd);
        }
    }

    // When an Ovra packet of `words` data words of the framed stream is whole: the time its last
    // VITA packet is, or -1 while the frames armed hold too few words.
    std::int64_t FramedDue(std::uint32_t words) const
    {
        std::uint64_t held = carry.size() - carryAt;
        if (held >= words)
            return 0;
        for (const FramePacket& packet : framed) {
            held += DdcWordsOf(packet.channel, packet.samples) + D::VitaHeaderWords +
                    D::VitaTrailerWords;
            if (held >= words)
                return packet.ready;
        }
        return -1;
    }

    // The next `words` words of the framed stream.
    std::vector<std::uint32_t> FramedPayload(std::uint32_t words, double fs)
    {
        std::vector<std::uint32_t> payload;
        payload.reserve(words);
        while (payload.size() < words) {
            if (carryAt == carry.size()) {
                if (framed.empty())
                    break;
                const FramePacket packet = framed.front();
                framed.erase(framed.begin());
                DdcChannel& channel = ddc[packet.channel];
                channel.samples = packet.first;
                channel.originNs = framerStart;
                channel.originSample = 0;
                carry = DdcPacket(packet.channel, fs, packet.samples);
                carryAt = 0;
                ++channel.sent;
                if (packet.last)
                    --channel.framesQueued;
            }
            const std::size_t take = std::min(carry.size() - carryAt, words - payload.size());
            payload.insert(payload.end(), carry.begin() + static_cast<std::ptrdiff_t>(carryAt),
                           carry.begin() + static_cast<std::ptrdiff_t>(carryAt + take));
            carryAt += take;
        }
        payload.resize(words, 0);
        return payload;
    }

    // ---- spectra ----

    void EnsurePlan()
    {
        if (plan)
            return;
        std::lock_guard planner(PlannerLock());
        fftIn = static_cast<double*>(fftw_malloc(sizeof(double) * S::Points));
        fftOut = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (S::Bins + 1)));
        plan = fftw_plan_dft_r2c_1d(int(S::Points), fftIn, fftOut, FFTW_ESTIMATE);
    }

    // The bins of core i's next spectrum, from the committed source, windowing bypass and the
    // window memory; recomputed only when one of them, the rate or the signal changed.
    const std::vector<std::uint32_t>& Spectrum(unsigned i, double fs)
    {
        FftCore& core = fft[i];
        const std::vector<Tone> tones = SpectralTones(i, fs);
        unsigned halvings = 0;
        const double rate = CoreInputRate(i, fs, &halvings);
        const bool bypass = CommittedWord(L::SpectralFamily, i, 0, S::BypassWindowing) & 1u;
        const std::uint64_t key[3] = {bypass, core.windowVersion,
                                      std::uint64_t(std::llround(rate)) << 2 | halvings};
        auto same = [](const Tone& a, const Tone& b) {
            return a.hz == b.hz && a.amplitude == b.amplitude;
        };
        if (std::equal(key, key + 3, core.cacheKey) &&
            std::equal(tones.begin(), tones.end(), core.cacheTones.begin(), core.cacheTones.end(),
                       same))
            return core.bins;
        std::copy(key, key + 3, core.cacheKey);
        core.cacheTones = tones;
        EnsurePlan();
        for (std::uint32_t n = 0; n < S::Points; ++n) {
            const double w =
                bypass ? 1.0 : static_cast<std::int16_t>(core.window[n] & 0xFFFFu) / kSampleScale;
            double x = 0;
            if (rate > 0)
                for (const Tone& t : tones)
                    // The firmware's half-band stages remove what lies above the new Nyquist.
                    // A cosine: a tone a DDC channel is tuned onto lies at 0 Hz, a steady I
                    // of the tone's level, as the channel's packets carry it.
                    if (halvings == 0 || t.hz < rate / 2)
                        x += t.amplitude * std::cos(2 * std::numbers::pi * t.hz / rate * n);
            fftIn[n] = x * w;
        }
        fftw_execute_dft_r2c(plan, fftIn, fftOut);
        core.bins.assign(S::Bins, 0);
        core.peakBin = 0;
        for (std::uint32_t k = 0; k < S::Bins; ++k) {
            // The 0 Hz bin holds a level once, every other bin half of its tone's.
            const double magnitude =
                std::hypot(fftOut[k][0], fftOut[k][1]) / (k == 0 ? S::Points : S::Points / 2);
            core.bins[k] = static_cast<std::uint32_t>(
                std::min(std::llround(magnitude * S::FullScaleBin), 0xFFFFFFFFll));
            if (core.bins[k] > core.bins[core.peakBin])
                core.peakBin = k;
        }
        return core.bins;
    }

    std::vector<std::uint32_t> SpectrumPayload(unsigned i, double fs)
    {
        const std::vector<std::uint32_t>& bins = Spectrum(i, fs);
        std::vector<std::uint32_t> payload(S::SpectrumPayload, 0);
        const bool thresholded = CommittedWord(L::SpectralFamily, i, 0, S::OutputMode) & 1u;
        payload[0] = CommittedWord(L::SpectralFamily, i, 0, S::FramerStreamId);
        payload[1] = fft[i].frames;
        payload[2] = S::Bins;
        payload[3] = static_cast<std::uint32_t>(CoreInputRate(i, fs));
        payload[4] = thresholded;
        payload[5] = CommittedWord(L::SpectralFamily, i, 0, S::Source);
        payload[6] = CommittedWord(L::SpectralFamily, i, 0, S::FrameDecimation);
        for (std::uint32_t k = 0; k < S::Bins; ++k) {
            std::uint32_t v = bins[k];
            // Threshold-limited output keeps the bins at or above their threshold (upper half).
            if (thresholded && (v >> 16) < fft[i].thresholds[k])
                v = 0;
            payload[S::SpectrumHeaderWords + k] = v;
        }
        return payload;
    }

    std::vector<std::uint32_t> AuxiliaryPayload(unsigned i, double fs)
    {
        const std::vector<std::uint32_t>& bins = Spectrum(i, fs);
        std::vector<std::uint32_t> payload(S::AuxiliaryPayload, 0);
        payload[0] = CommittedWord(L::SpectralFamily, i, 0, S::FramerStreamId);
        payload[1] = fft[i].frames;
        payload[2] = fft[i].peakBin;
        payload[3] = bins[fft[i].peakBin];
        const std::uint32_t span = S::Bins / S::AuxiliaryBins;
        for (std::uint32_t b = 0; b < S::AuxiliaryBins; ++b)
            payload[S::AuxiliaryHeaderWords + b] =
                *std::max_element(bins.begin() + b * span, bins.begin() + (b + 1) * span);
        return payload;
    }

    // ---- DDC packets ----

    std::vector<std::uint32_t> DdcPacket(unsigned c, double fs)
    {
        return DdcPacket(
            c, fs,
            std::max(DdcTimesIn(c, DdcPacketWords(c) - D::VitaHeaderWords - D::VitaTrailerWords),
                     1u));
    }

    // A VITA packet of `samples` samples of channel c from its sample index on, stamped as the
    // timestamp unit says (VITA-49 codes) with the time of its first sample on the board's
    // real-time clock, which runs from the loaded seconds, capturing or not: the integer
    // timestamp counts its seconds (TSI 1 UTC, 2 GPS, 3 other; 0 none); the fractional one holds
    // the channel's sample index, from 0 at the capture's start (TSF 1), the picoseconds of the
    // integer timestamp's second (TSF 2; with no integer timestamp, since the load) or the
    // sample clocks since the load (TSF 3), none with TSF 0.
    std::vector<std::uint32_t> DdcPacket(unsigned c, double fs, std::uint32_t samples)
    {
        using V = Corvane::VitaPacketizerLayout;
        DdcChannel& channel = ddc[c];
        const std::uint32_t words =
            DdcWordsOf(c, samples) + D::VitaHeaderWords + D::VitaTrailerWords;
        const std::uint32_t tsi = V::Tsi.Get(stampControl);
        const std::uint32_t tsf = V::Tsf.Get(stampControl);
        std::vector<std::uint32_t> packet(words, 0);
        packet[0] = D::VitaPacketType.Put(D::VitaDataPacket) | 12u << 24 | D::VitaTsi.Put(tsi) |
                    D::VitaTsf.Put(tsf) | (channel.count & 0xFu) << 16 | (words & 0xFFFFu);
        packet[1] = CommittedWord(L::DdcFamily, c, 0, D::FramerStreamId);
        // The board's seconds since the load at the packet's first sample.
        const double since =
            fs > 0 ? std::max(static_cast<double>(channel.originNs - stampFrom) * 1e-9 +
                                  static_cast<double>(channel.samples - channel.originSample) *
                                      DdcDecimation(c) / fs,
                              0.0)
                   : 0.0;
        const double whole = tsi != 0 ? std::floor(since) : 0.0;
        if (tsi != 0)
            packet[D::VitaIntegerStamp] = stampSeconds + static_cast<std::uint32_t>(whole);
        std::uint64_t fraction = 0;
        if (tsf == V::TsfSampleCount)
            fraction = channel.samples;
        else if (tsf == V::TsfRealTime)
            fraction = static_cast<std::uint64_t>(std::llround((since - whole) * 1e12));
        else if (tsf == V::TsfFreeCount)
            fraction = static_cast<std::uint64_t>(std::llround(since * fs));
        packet[D::VitaFractionalStamp] = static_cast<std::uint32_t>(fraction >> 32);
        packet[D::VitaFractionalStamp + 1] = static_cast<std::uint32_t>(fraction);
        const std::vector<Tone> tones = DdcInputTones(c, fs);
        const double nco = CommittedWord(L::DdcFamily, c, 0, D::TunerFrequency) / 4294967296.0 * fs;
        const double outRate = fs / DdcDecimation(c);
        const double mirror = DdcInverts(c) ? -1.0 : 1.0;
        std::vector<std::complex<double>> sum(samples);
        const bool bypassed = DdcBypassed(c);
        for (const Tone& t : tones) {
            // Bypassed, the input's own samples: untuned and real (the I half of each word).
            const double baseband = bypassed ? t.hz : mirror * (t.hz - nco);
            if (DdcDecimation(c) > 1 && std::fabs(baseband) >= outRate / 2)
                continue; // outside the channel's filter
            const double step = 2 * std::numbers::pi * baseband / outRate;
            std::complex<double> phase =
                std::polar(t.amplitude, step * static_cast<double>(channel.samples));
            const std::complex<double> rotate = std::polar(1.0, step);
            for (auto& s : sum) {
                s += bypassed ? std::complex<double>(phase.real(), 0.0) : phase;
                phase *= rotate;
            }
        }
        // Each sample in its slot, the earlier ones from the low end of the word up, an I/Q
        // pair's I first: bypassed, the ADC's samples in its own bits; else the down-converter's
        // parts (real samples: its I) in the module's width. The trailer says the bytes the last
        // word has left over.
        const Corvane::SampleFormat format = DdcFormat(c);
        const std::int64_t top = format.Peak();
        const std::uint32_t slotMask = format.slotBits >= 32 ? ~0u : (1u << format.slotBits) - 1u;
        auto q = [top, slotMask](double v) {
            const std::int64_t level =
                std::clamp<std::int64_t>(std::llround(v * static_cast<double>(top)), -top - 1, top);
            return static_cast<std::uint32_t>(level) & slotMask;
        };
        const unsigned perWord = format.SlotsPerWord();
        std::uint64_t slot = 0;
        for (std::uint32_t m = 0; m < samples; ++m) {
            const double parts[2] = {sum[m].real(), sum[m].imag()};
            for (unsigned k = 0; k < format.SamplesPerTime(); ++k, ++slot)
                packet[D::VitaHeaderWords + slot / perWord] |=
                    q(parts[k]) << (format.slotBits * (slot % perWord));
        }
        packet[words - D::VitaTrailerWords] =
            Corvane::VitaTrailerLayout::Word(format.PadBytes(samples));
        channel.samples += samples;
        ++channel.count;
        return packet;
    }
};

// Sends the firmware's packets as they fall due, and the inner path's otherwise.
class DspDataPath final : public PacketEngineModel::DataPath
{
    using State = DspFirmwareModel::State;

public:
    DspDataPath(std::shared_ptr<DspFirmwareModel::State> state,
                std::shared_ptr<PacketEngineModel::DataPath> inner)
        : m_state(std::move(state)), m_inner(std::move(inner))
    {
    }

    void Connect(std::function<void()> wake) override
    {
        {
            std::lock_guard hold(m_state->lock);
            m_state->wake = wake;
        }
        if (m_inner)
            m_inner->Connect(std::move(wake));
    }

    Due NextPacket() override
    {
        // After one of its own packets the firmware lets a due packet of the packetizer go
        // first: its outputs, due at their own rate, never starve the raw streams.
        if (m_ownLast && m_inner) {
            const Due inner = m_inner->NextPacket();
            if (inner.words) {
                m_ownLast = false;
                return inner;
            }
        }
        bool held = false;
        Due own = OwnPacket(held);
        if (own.words) {
            m_ownLast = true;
            return own;
        }
        m_ownLast = false;
        Due inner = m_inner ? m_inner->NextPacket() : Due{};
        if (inner.words)
            return inner;
        // The inner path may have ended the input's hold (the PPS) just now: the firmware's
        // outputs go from then on, whether or not the raw streams send anything.
        if (held) {
            own = OwnPacket(held);
            if (own.words) {
                m_ownLast = true;
                return own;
            }
        }
        if (own.waitNs > 0 && (inner.waitNs == 0 || own.waitNs < inner.waitNs))
            inner.waitNs = own.waitNs;
        return inner;
    }

    bool WritePacket(const Due& due, std::uint32_t* ring, std::uint64_t ringSize,
                     std::uint64_t at) override
    {
        if (!(due.token & kDspToken))
            return m_inner ? m_inner->WritePacket(due, ring, ringSize, at) : false;
        std::vector<std::uint32_t> packet;
        {
            auto& s = *m_state;
            std::lock_guard hold(s.lock);
            if (due.token != s.token || s.pendingKind == State::Kind::None)
                return false;
            const double fs = s.sampleClock ? s.sampleClock() : 0.0;
            const unsigned i = s.pendingIndex;
            std::vector<std::uint32_t> payload;
            std::uint32_t sequence = 0;
            switch (s.pendingKind) {
            case State::Kind::Spectrum:
                payload = s.SpectrumPayload(i, fs);
                sequence = s.fft[i].sequence++;
                s.fft[i].auxPending = true;
                ++s.fft[i].sent;
                break;
            case State::Kind::Auxiliary:
                payload = s.AuxiliaryPayload(i, fs);
                sequence = s.fft[i].auxSequence++;
                s.fft[i].auxPending = false;
                ++s.fft[i].frames;
                break;
            case State::Kind::Framed:
                payload = s.FramedPayload(due.words - P::HeaderWords, fs);
                sequence = s.ddcSequence++;
                break;
            default:
                payload = s.DdcPacket(i, fs);
                sequence = s.ddcSequence++;
                ++s.ddc[i].sent;
                break;
            }
            packet.reserve(due.words);
            packet.push_back(P::Id.Put(m_tag) | P::Size.Put(due.words));
            packet.push_back(sequence);
            packet.push_back(0);
            packet.push_back(0);
            packet.insert(packet.end(), payload.begin(), payload.end());
            packet.resize(due.words, 0);
            s.pendingKind = State::Kind::None;
            ++s.token;
        }
        std::uint64_t index = at;
        for (std::uint32_t word : packet) {
            ring[index] = word;
            if (++index == ringSize)
                index = 0;
        }
        return true;
    }

    void ResetDataPath() override
    {
        if (m_inner)
            m_inner->ResetDataPath();
        auto& s = *m_state;
        std::lock_guard hold(s.lock);
        for (auto& core : s.fft) {
            core.sequence = core.auxSequence = 0;
            core.auxPending = false;
        }
        s.ddcSequence = 0;
        s.pendingKind = State::Kind::None;
        ++s.token;
        s.Restart();
        // The framed channels start again with the run the reset begins.
        s.FollowRun(s.framerRun, false, 0, 0);
    }

private:
    // `held`: the input waits for a trigger or the PPS (or no packetizer is there).
    Due OwnPacket(bool& held)
    {
        auto& s = *m_state;
        PacketizerModel* packetizer = nullptr;
        {
            std::lock_guard hold(s.lock);
            packetizer = s.packetizer;
        }
        held = true;
        if (!packetizer)
            return {};
        // The firmware's input is the ADC's: held for a trigger or the PPS, it sends nothing.
        const PacketizerModel::Capture capture = packetizer->CaptureState();
        held = !capture.on;
        const std::uint32_t enables = packetizer->Word(P::StreamEnable);
        std::uint32_t ids[P::Streams];
        for (std::uint32_t n = 0; n < P::Streams; ++n)
            ids[n] = P::Id.Get(packetizer->Word(P::FirstPacket + n));
        const std::uint32_t framedWords =
            std::max(P::Size.Get(packetizer->Word(P::FirstPacket + kDdcStream)),
                     P::HeaderWords + 1) -
            P::HeaderWords;
        const PacketizerModel::TimestampUnit stamps = packetizer->Timestamps();
        auto on = [enables](std::uint32_t stream) {
            return stream < P::Streams && ((enables >> stream) & 1u);
        };

        std::lock_guard hold(s.lock);
        const double fs = s.sampleClock ? s.sampleClock() : 0.0;
        const std::int64_t now = s.Now();
        s.FollowRun(capture.run, capture.on && fs > 0, capture.sinceNs, now);
        if (!capture.on || !(fs > 0)) {
            s.sentUpTo = std::max(s.sentUpTo, now);
            return {};
        }
        // A capture that starts later than the load is stamped when it starts.
        if (capture.run != s.stampRun) {
            s.stampRun = capture.run;
            s.stampControl = stamps.control;
            s.stampSeconds = stamps.seconds;
            s.stampFrom = stamps.loadedNs.value_or(capture.sinceNs);
        }
        std::int64_t wait = std::numeric_limits<std::int64_t>::max();
        // A packet named but not written (the host's ring had no room for it) waits for room, as
        // the board's output holds it: offered again, never passed over for the next, so its
        // samples and its time stay its own. A framed packet is named afresh from the frames.
        if (s.pendingKind != State::Kind::None && s.pendingKind != State::Kind::Framed) {
            if (s.pendingRun == capture.run && on(s.pendingStream)) {
                m_tag = ids[s.pendingStream];
                return Due{s.pendingWords, ++s.token, 0};
            }
            s.pendingKind = State::Kind::None;
        }
        auto name = [&](State::Kind kind, unsigned index, std::uint32_t stream,
                        std::uint32_t payload) {
            s.pendingKind = kind;
            s.pendingIndex = index;
            s.pendingRun = capture.run;
            s.pendingStream = stream;
            s.pendingWords = payload + P::HeaderWords;
            m_tag = ids[stream];
            return Due{s.pendingWords, ++s.token, 0};
        };
        // Of the outputs that fall due, each takes its turn in a round of them all (spectra, DDC
        // channels, the framed stream), so none starves another, also while the host lags the
        // board and every output is behind its time.
        const auto slots = static_cast<unsigned>(s.fft.size() + s.ddc.size() + 1);
        State::Kind chosenKind = State::Kind::None;
        unsigned chosenIndex = 0;
        unsigned chosenSlot = 0;
        unsigned chosenPlace = slots;
        std::int64_t nextDue = std::numeric_limits<std::int64_t>::max();
        auto consider = [&](State::Kind kind, unsigned index, unsigned slot, std::int64_t due) {
            if (due > now) {
                nextDue = std::min(nextDue, due);
                return;
            }
            const unsigned place = (slot + slots - s.turn % slots) % slots;
            if (place < chosenPlace) {
                chosenKind = kind;
                chosenIndex = index;
                chosenSlot = slot;
                chosenPlace = place;
            }
        };
        for (unsigned i = 0; i < s.fft.size(); ++i) {
            State::FftCore& core = s.fft[i];
            const std::uint32_t stream = S::SpectrumStream(i);
            // The peak packet follows its spectrum at once.
            if (core.auxPending) {
                if (on(stream + 1))
                    return name(State::Kind::Auxiliary, i, stream + 1, S::AuxiliaryPayload);
                core.auxPending = false;
                ++core.frames;
            }
            if (!s.StreamEnabled(L::SpectralFamily, i) || !(s.CoreInputRate(i, fs) > 0))
                continue;
            const std::uint32_t mode =
                S::TriggerModeField.Get(s.CommittedWord(L::SpectralFamily, i, 0, S::TriggerMode));
            if (mode == S::TriggerSingle && core.singles > 0) {
                --core.singles;
                if (on(stream))
                    return name(State::Kind::Spectrum, i, stream, S::SpectrumPayload);
            }
            if (mode == S::TriggerContinuous && on(stream))
                consider(State::Kind::Spectrum, i, i, core.nextDue);
        }
        std::int64_t rearm = std::numeric_limits<std::int64_t>::max();
        if (on(kDdcStream)) {
            for (unsigned c = 0; c < s.ddc.size(); ++c) {
                if (s.Framed(c)) {
                    if (s.SchedulerRearms(c) && s.ddc[c].framesQueued < 2)
                        rearm = std::min(rearm, s.ddc[c].frameEnd);
                } else if (s.DdcSends(c)) {
                    consider(State::Kind::Ddc, c, unsigned(s.fft.size()) + c,
                             s.ddc[c].nextFrom + s.DdcIntervalNs(c, fs));
                }
            }
            if (const std::int64_t due = s.FramedDue(framedWords); due >= 0)
                consider(State::Kind::Framed, 0, slots - 1, due);
        }
        if (chosenKind != State::Kind::None)
            s.turn = chosenSlot + 1;
        // On the board's time: a packet the host's credit held back goes as soon as it may, and
        // the next falls due as before.
        switch (chosenKind) {
        case State::Kind::Spectrum:
            s.fft[chosenIndex].nextDue += s.SpectrumIntervalNs(chosenIndex, fs);
            return name(State::Kind::Spectrum, chosenIndex, S::SpectrumStream(chosenIndex),
                        S::SpectrumPayload);
        case State::Kind::Framed:
            return name(State::Kind::Framed, 0, kDdcStream, framedWords);
        case State::Kind::Ddc:
            s.ddc[chosenIndex].nextFrom += s.DdcIntervalNs(chosenIndex, fs);
            return name(State::Kind::Ddc, chosenIndex, kDdcStream, s.DdcPacketWords(chosenIndex));
        default:
            break;
        }
        s.sentUpTo = std::max(s.sentUpTo, now);
        if (nextDue != std::numeric_limits<std::int64_t>::max())
            wait = nextDue - now;
        if (rearm != std::numeric_limits<std::int64_t>::max())
            wait = std::min(wait, std::max<std::int64_t>(rearm - now, 1));
        const bool manual = static_cast<bool>(s.clock);
        return {0, 0, wait == std::numeric_limits<std::int64_t>::max() || manual ? 0 : wait};
    }

    std::shared_ptr<DspFirmwareModel::State> m_state;
    std::shared_ptr<PacketEngineModel::DataPath> m_inner;
    std::uint32_t m_tag = 0; // Ovra tag of the packet last named; the engine's worker only
    bool m_ownLast = false;  // the packet last named was the firmware's; the engine's worker only
};

DspFirmwareModel::DspFirmwareModel() : DspFirmwareModel(Profile{}) {}

DspFirmwareModel::DspFirmwareModel(const Profile& profile) : m_state(std::make_shared<State>())
{
    m_state->PowerUp(profile);
}

DspFirmwareModel::~DspFirmwareModel() = default;

std::uint32_t DspFirmwareModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_state->lock);
    return m_state->ReadWord(index);
}

void DspFirmwareModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::uint32_t fed = 0;
    PacketizerModel* packetizer = nullptr;
    {
        std::lock_guard hold(m_state->lock);
        if (!m_state->WriteWord(index, value))
            return;
        fed = m_state->FedStreams();
        packetizer = m_state->packetizer;
    }
    // Commits, resets and triggers change what the firmware sends.
    if (packetizer)
        packetizer->SetFedStreams(fed);
    Wake();
}

void DspFirmwareModel::SetProfile(const Profile& profile)
{
    PacketizerModel* packetizer = nullptr;
    {
        std::lock_guard hold(m_state->lock);
        m_state->PowerUp(profile);
        packetizer = m_state->packetizer;
    }
    if (packetizer)
        packetizer->SetFedStreams(0);
    Wake();
}

DspFirmwareModel::Profile DspFirmwareModel::CurrentProfile() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->profile;
}

void DspFirmwareModel::SetSignal(unsigned input, std::vector<Tone> tones)
{
    std::lock_guard hold(m_state->lock);
    if (input < Inputs)
        m_state->signal[input] = std::move(tones);
}

void DspFirmwareModel::SetOverflowFlags(std::uint32_t flags)
{
    std::lock_guard hold(m_state->lock);
    m_state->overflowFlags = flags;
}

void DspFirmwareModel::SetSampleClock(std::function<double()> hz)
{
    std::lock_guard hold(m_state->lock);
    m_state->sampleClock = std::move(hz);
}

void DspFirmwareModel::SetAdcBits(std::function<unsigned()> bits)
{
    std::lock_guard hold(m_state->lock);
    m_state->adcBits = std::move(bits);
}

void DspFirmwareModel::SetClock(std::function<std::int64_t()> nowNs)
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->clock = std::move(nowNs);
        m_state->Restart();
    }
    Wake();
}

void DspFirmwareModel::Wake()
{
    std::function<void()> wake;
    {
        std::lock_guard hold(m_state->lock);
        wake = m_state->wake;
    }
    if (wake)
        wake();
}

void DspFirmwareModel::SetPacketizer(PacketizerModel* packetizer)
{
    std::lock_guard hold(m_state->lock);
    m_state->packetizer = packetizer;
}

std::shared_ptr<PacketEngineModel::DataPath>
DspFirmwareModel::DataPath(std::shared_ptr<PacketEngineModel::DataPath> inner)
{
    return std::make_shared<DspDataPath>(m_state, std::move(inner));
}

std::uint32_t DspFirmwareModel::Pending(int family, unsigned parent, unsigned core,
                                        std::uint32_t index) const
{
    std::lock_guard hold(m_state->lock);
    if (family < 0 || family >= int(L::Windows) || index >= L::WindowWords)
        return 0;
    return State::Word(m_state->modules[family].pending, family, Key(parent, core), index);
}

std::uint32_t DspFirmwareModel::Committed(int family, unsigned parent, unsigned core,
                                          std::uint32_t index) const
{
    std::lock_guard hold(m_state->lock);
    if (family < 0 || family >= int(L::Windows) || index >= L::WindowWords)
        return 0;
    return m_state->CommittedWord(family, parent, core, index);
}

std::uint32_t DspFirmwareModel::WindowCoefficient(unsigned fftCore, std::uint32_t address) const
{
    std::lock_guard hold(m_state->lock);
    return fftCore < m_state->fft.size() && address < S::Points
               ? m_state->fft[fftCore].window[address]
               : 0;
}

std::uint32_t DspFirmwareModel::Threshold(unsigned fftCore, std::uint32_t address) const
{
    std::lock_guard hold(m_state->lock);
    return fftCore < m_state->fft.size() && address < S::Points
               ? m_state->fft[fftCore].thresholds[address]
               : 0;
}

std::uint32_t DspFirmwareModel::ScheduleEntry(unsigned channel, std::uint32_t address) const
{
    std::lock_guard hold(m_state->lock);
    if (channel >= m_state->ddc.size())
        return 0;
    const auto& schedule = m_state->ddc[channel].schedule;
    const auto found = schedule.find(address);
    return found == schedule.end() ? 0 : found->second;
}

std::uint64_t DspFirmwareModel::Commits(int family) const
{
    std::lock_guard hold(m_state->lock);
    return family >= 0 && family < int(L::Windows) ? m_state->modules[family].commits : 0;
}

std::uint64_t DspFirmwareModel::Writes(int family) const
{
    std::lock_guard hold(m_state->lock);
    return family >= 0 && family < int(L::Windows) ? m_state->modules[family].writes : 0;
}

std::vector<std::uint32_t> DspFirmwareModel::SpectrumPayload(unsigned fftCore)
{
    std::lock_guard hold(m_state->lock);
    if (fftCore >= m_state->fft.size())
        return {};
    const double fs = m_state->sampleClock ? m_state->sampleClock() : 0.0;
    return m_state->SpectrumPayload(fftCore, fs);
}

std::uint64_t DspFirmwareModel::SpectraSent(unsigned fftCore) const
{
    std::lock_guard hold(m_state->lock);
    return fftCore < m_state->fft.size() ? m_state->fft[fftCore].sent : 0;
}

std::int64_t DspFirmwareModel::SentUpTo() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->sentUpTo;
}

std::uint64_t DspFirmwareModel::DdcPacketsSent(unsigned channel) const
{
    std::lock_guard hold(m_state->lock);
    return channel < m_state->ddc.size() ? m_state->ddc[channel].sent : 0;
}

std::uint64_t DspFirmwareModel::DdcPacketsMade(unsigned channel) const
{
    State& s = *m_state;
    PacketizerModel* packetizer = nullptr;
    {
        std::lock_guard hold(s.lock);
        packetizer = s.packetizer;
    }
    const PacketizerModel::Capture capture =
        packetizer ? packetizer->CaptureState() : PacketizerModel::Capture{};
    std::lock_guard hold(s.lock);
    if (channel >= s.ddc.size())
        return 0;
    const State::DdcChannel& c = s.ddc[channel];
    const double fs = s.sampleClock ? s.sampleClock() : 0.0;
    if (!capture.on || !(fs > 0) || !s.DdcSends(channel) || s.Framed(channel))
        return c.sent;
    // A capture the firmware's thread has not followed yet is timed from its start, as that
    // thread will; one it follows, from its next packet's first sample.
    const bool followed = s.framing && s.framerRun == capture.run;
    const std::int64_t from =
        followed || c.timedFrom >= capture.sinceNs ? c.nextFrom : capture.sinceNs;
    const std::int64_t made = (s.Now() - from) / s.DdcIntervalNs(channel, fs);
    // One named and waiting for room is made.
    const bool waiting = s.pendingKind == State::Kind::Ddc && s.pendingIndex == channel;
    return c.sent + (waiting ? 1 : 0) + static_cast<std::uint64_t>(std::max<std::int64_t>(made, 0));
}

double DspFirmwareModel::SampleClockHz() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->sampleClock ? m_state->sampleClock() : 0.0;
}

double DspFirmwareModel::DdcOutputRate(unsigned channel) const
{
    std::lock_guard hold(m_state->lock);
    if (!m_state->sampleClock || channel >= m_state->ddc.size())
        return 0.0;
    return m_state->sampleClock() / m_state->DdcDecimation(channel);
}

} // namespace Sim
