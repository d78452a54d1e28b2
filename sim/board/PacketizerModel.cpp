#include "sim/board/PacketizerModel.h"

#include "board/frontend/FrontEndLayout.h"
#include "board/stream/PacketizerLayout.h"
#include "sim/board/BoardData.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace Sim {

namespace {

using Corvane::Bit;
using Corvane::FrontEndLayout;
using Corvane::PacketizerLayout;

// Sample times one unit of the frame-size field stands for: 16 when the ADC takes two samples
// a clock cycle or runs above 1.8 GHz, else 8.
std::uint32_t FrameUnitTimes(std::uint32_t samplesPerCycle, double sampleClockHz)
{
    using Corvane::SorvaAdcMode;
    return std::uint32_t(SorvaAdcMode::LogicClockSamples(
        std::max(samplesPerCycle, SorvaAdcMode::SamplesPerCycle(sampleClockHz))));
}

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t kSecondNs = 1'000'000'000;

std::int64_t WithinSecond(std::int64_t ns)
{
    const std::int64_t within = ns % kSecondNs;
    return within < 0 ? within + kSecondNs : within;
}

// Where the whole seconds of the system clock (UTC) fall on the steady clock, taken once: the
// external PPS is one line for every board of the process.
std::int64_t SystemPulsePhase()
{
    static const std::int64_t phase = [] {
        const std::int64_t utc = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        return WithinSecond(SteadyNs() - utc);
    }();
    return phase;
}

// The samples of a stream repeat every 4096 sample times (65536 with the test generator on,
// whose ramp is 16 bits wide); both periods divide 2^32, so the 32-bit sample time of a header
// agrees with the table.
constexpr std::uint64_t kSamplePeriod = 4096;
constexpr std::uint64_t kTestSamplePeriod = 65536;

} // namespace

double PacketizerModel::Settings::SamplesPerSecond() const
{
    const int n = std::popcount(channels);
    if (n == 0 || !(sampleClockHz > 0))
        return 0.0;
    return sampleClockHz / std::max<std::uint32_t>(decimation, 1) * n;
}

std::uint32_t PacketizerModel::Settings::DataWords(std::uint32_t s) const
{
    std::uint32_t words = packetWords[s] > PacketizerLayout::HeaderWords
                              ? packetWords[s] - PacketizerLayout::HeaderWords
                              : 1;
    const bool cut = intervalSeconds > 0 && !(forced & (1u << s));
    if (cut) {
        const double inInterval = std::floor(intervalSeconds * SamplesPerSecond() / 2);
        words = static_cast<std::uint32_t>(std::clamp(inInterval, 1.0, double(words)));
    }
    return words;
}

class PacketizerModel::Path final : public PacketEngineModel::DataPath
{
public:
    Path() : registers(PlainRegistersModel::PacketizerResetValues()) {}

    PlainRegistersModel registers;
    std::atomic<std::uint32_t> fed{0}; // streams another block feeds

    // Set up before the board is used.
    std::function<std::uint32_t(std::uint32_t)> frontEnd;
    std::function<double()> sampleClock;
    std::function<std::uint32_t()> clockMultiplier;
    std::function<std::uint32_t()> timestampControl;
    std::function<std::uint32_t()> timestampSeconds;
    std::function<void()> triggered;

    void Connect(std::function<void()> wake) override
    {
        std::lock_guard hold(lock);
        m_wake = std::move(wake);
    }

    Due NextPacket() override
    {
        std::lock_guard hold(lock);
        if (!running)
            return {};
        const std::int64_t now = Now();
        // The hold is the board's, whatever sends the data: raw samples or the DSP's outputs.
        SettlePps(now);
        if (ppsHold)
            return ppsEverySecond ? Due{0, token, manualClock ? 0 : ppsAt - now} : Due{};
        if (sps <= 0)
            return {};
        int best = -1;
        std::int64_t bestReady = 0;
        for (std::uint32_t s = 0; s < kStreams; ++s) {
            const Stream& st = streams[s];
            if (!(settings.streamEnables & (1u << s)) || !st.armed ||
                (fed.load(std::memory_order_relaxed) & (1u << s)))
                continue;
            const std::int64_t ready = unpaced ? std::int64_t(st.sent) : ReadyAt(st, Plan(s));
            if (best < 0 || ready < bestReady) {
                best = static_cast<int>(s);
                bestReady = ready;
            }
        }
        if (best < 0)
            return {};
        if (!unpaced && bestReady > now)
            return {0, token, manualClock ? 0 : bestReady - now};
        pending = best;
        return {Plan(static_cast<std::uint32_t>(best)) + BoardPacket::HeaderWords, token, 0};
    }

    // One period of the data words of the channels `settings` enables, from an even sample
    // position (packets always start on one): packets copy their words from it, so the unpaced
    // board writes at memory speed. Null with no channel.
    using Pattern = std::vector<std::uint32_t>;
    static std::shared_ptr<const Pattern> MakePattern(const Settings& settings)
    {
        std::uint32_t order[16] = {};
        std::uint32_t n = 0;
        for (std::uint32_t c = 0; c < 16; ++c)
            if (settings.channels & (1u << c))
                order[n++] = c;
        if (n == 0)
            return nullptr;
        const std::uint64_t samples = (settings.test ? kTestSamplePeriod : kSamplePeriod) * n;
        auto pattern = std::make_shared<Pattern>(samples / 2);
        for (std::uint64_t k = 0; k < samples; k += 2) {
            const auto sample = [&](std::uint64_t at) {
                return std::uint32_t{BoardPacket::Sample(static_cast<std::uint32_t>(at / n),
                                                         order[at % n], settings.test,
                                                         settings.testMode)};
            };
            (*pattern)[k / 2] = sample(k) | sample(k + 1) << 16;
        }
        return pattern;
    }

    bool WritePacket(const Due& due, std::uint32_t* ring, std::uint64_t ringSize,
                     std::uint64_t at) override
    {
        BoardPacket p;
        std::shared_ptr<const Pattern> pattern;
        std::uint64_t firstSample = 0;
        std::uint32_t order[16] = {};
        std::uint32_t n = 0;
        {
            std::lock_guard hold(lock);
            if (!running || due.token != token || pending < 0)
                return false;
            const auto s = static_cast<std::uint32_t>(pending);
            Stream& st = streams[s];
            const std::uint32_t data = due.words - BoardPacket::HeaderWords;
            for (std::uint32_t c = 0; c < 16; ++c)
                if (settings.channels & (1u << c))
                    order[n++] = c;
            p.id = settings.ids[s];
            p.words = due.words;
            p.sequence = st.sequence;
            p.sampleTime = static_cast<std::uint32_t>(st.position / n);
            p.slot = static_cast<std::uint32_t>(st.position % n);
            p.frameStart = st.frameStart;
            p.channels = settings.channels;
            p.test = settings.test;
            p.testMode = settings.testMode;
            pattern = m_pattern;
            firstSample = st.position;

            ++st.sequence;
            ++st.sent;
            st.position += 2ull * data;
            st.frameStart = false;
            if (frameSamples > 0) {
                st.frameLeft -= 2ull * data;
                if (st.frameLeft == 0)
                    Restart(st, Now());
            }
            ++token;
            pending = -1;
        }
        // Only the engine's worker writes the ring: no lock needed for the words.
        std::uint64_t index = at;
        auto put = [&](std::uint32_t word) {
            ring[index] = word;
            if (++index == ringSize)
                index = 0;
        };
        put(BoardPacket::Id.Put(p.id) | BoardPacket::Size.Put(p.words));
        put(p.sequence);
        put(p.sampleTime);
        put(p.Word3());
        if (pattern && firstSample % 2 == 0) {
            std::uint64_t from = (firstSample / 2) % pattern->size();
            std::uint64_t left = p.words - BoardPacket::HeaderWords;
            while (left > 0) {
                const std::uint64_t run =
                    std::min({left, ringSize - index, pattern->size() - from});
                std::memcpy(ring + index, pattern->data() + from, run * sizeof(std::uint32_t));
                left -= run;
                index = index + run == ringSize ? 0 : index + run;
                from = from + run == pattern->size() ? 0 : from + run;
            }
            return true;
        }
        std::uint32_t time = p.sampleTime;
        std::uint32_t slot = p.slot;
        auto next = [&] {
            const std::uint16_t v = BoardPacket::Sample(time, order[slot], p.test, p.testMode);
            if (++slot == n) {
                slot = 0;
                ++time;
            }
            return v;
        };
        for (std::uint32_t i = BoardPacket::HeaderWords; i < p.words; ++i) {
            const std::uint32_t low = next();
            put(low | std::uint32_t{next()} << 16);
        }
        return true;
    }

    void ResetDataPath() override
    {
        std::lock_guard hold(lock);
        const std::int64_t now = Now();
        for (Stream& st : streams) {
            st = Stream{};
            Restart(st, now);
        }
        ++runs;
        captureSince = now;
        ++token;
    }

    void Run(bool run)
    {
        Settings taken;
        std::shared_ptr<const Pattern> pattern;
        bool followsPps = false;
        if (run) {
            taken = Gather();
            pattern = MakePattern(taken);
            using V = Corvane::VitaPacketizerLayout;
            const std::uint32_t control = timestampControl ? timestampControl() : 0;
            followsPps = Bit(V::TimestampEnableBit).Get(control) != 0 &&
                         Bit(V::ExternalPpsBit).Get(control) != 0;
        }
        {
            std::lock_guard hold(lock);
            running = run;
            if (run) {
                ++runs;
                settings = taken;
                inputTriggered = false;
                m_pattern = std::move(pattern);
                sps = settings.SamplesPerSecond();
                frameSamples =
                    settings.framed
                        ? std::uint64_t{settings.frameTimes} *
                              static_cast<std::uint32_t>(std::popcount(settings.channels))
                        : 0;
                const std::int64_t now = Now();
                captureSince = now;
                for (Stream& st : streams)
                    Restart(st, now);
                // The board's time, and with it the data, starts at the next pulse.
                ppsHold = followsPps;
                ppsAt = NextPulse(now);
            }
            ++token;
        }
        WakeEngine();
    }

    void Trigger()
    {
        {
            std::lock_guard hold(lock);
            if (!running || !settings.triggerEnabled)
                return;
            const std::int64_t now = Now();
            if (!inputTriggered)
                captureSince = std::max(captureSince, now);
            inputTriggered = true;
            for (Stream& st : streams)
                if (!st.armed)
                    Arm(st, now);
            ++token;
        }
        WakeEngine();
        if (triggered)
            triggered();
    }

    void ExternalTrigger(TriggerInput input)
    {
        const std::uint32_t select = frontEnd ? frontEnd(FrontEndLayout::ExtSyncSelect) : 0;
        if (Bit(FrontEndLayout::ExtSyncBit).Get(select) == static_cast<std::uint32_t>(input))
            Trigger();
    }

    void TriggerConfig(std::uint32_t word)
    {
        const bool enabled = Bit(FrontEndLayout::TriggerEnableBit).Get(word) != 0;
        {
            std::lock_guard hold(lock);
            if (!running || enabled == settings.triggerEnabled)
                return;
            settings.triggerEnabled = enabled;
            inputTriggered = false;
            const std::int64_t now = Now();
            captureSince = now;
            for (Stream& st : streams) {
                if (enabled)
                    st.armed = false;
                else if (!st.armed)
                    Arm(st, now);
            }
            ++token;
        }
        WakeEngine();
    }

    void PpsPulse()
    {
        {
            std::lock_guard hold(lock);
            const std::int64_t now = Now();
            SettleLoad(now);
            if (stampPending) {
                stampClock = StampLoad{stampPending->seconds, now};
                stampPending.reset();
            }
            if (!running || !ppsHold)
                return;
            ReleasePps(now);
        }
        WakeEngine();
    }

    void SetPpsEverySecond(bool on)
    {
        {
            std::lock_guard hold(lock);
            ppsEverySecond = on;
            ++token;
        }
        WakeEngine();
    }

    void SetUnpaced(bool on)
    {
        {
            std::lock_guard hold(lock);
            unpaced = on;
            const std::int64_t now = Now();
            for (Stream& st : streams) {
                st.originNs = now;
                st.originPosition = st.position;
            }
            ++token;
        }
        WakeEngine();
    }

    void SetClock(std::function<std::int64_t()> nowNs)
    {
        {
            std::lock_guard hold(lock);
            manualClock = static_cast<bool>(nowNs);
            clock = std::move(nowNs);
            pulsePhase.reset();
        }
        WakeEngine();
    }

    void SetUtcClock(std::function<std::int64_t()> utcNs)
    {
        {
            std::lock_guard hold(lock);
            utc = std::move(utcNs);
            pulsePhase.reset();
        }
        WakeEngine();
    }

    void WakeEngine()
    {
        std::function<void()> wake;
        {
            std::lock_guard hold(lock);
            wake = m_wake;
        }
        if (wake)
            wake();
    }

    bool Running() const
    {
        std::lock_guard hold(lock);
        return running;
    }

    bool Capturing()
    {
        std::lock_guard hold(lock);
        SettlePps(Now());
        return running && !ppsHold && (!settings.triggerEnabled || inputTriggered);
    }

    Settings RunSettings() const
    {
        std::lock_guard hold(lock);
        return settings;
    }

    std::uint64_t Sent(std::uint32_t s) const
    {
        std::lock_guard hold(lock);
        return s < kStreams ? streams[s].sent : 0;
    }

    Capture CaptureState()
    {
        std::lock_guard hold(lock);
        SettlePps(Now());
        return {running && !ppsHold && (!settings.triggerEnabled || inputTriggered), runs,
                captureSince};
    }

    void TimestampLoaded()
    {
        using V = Corvane::VitaPacketizerLayout;
        const std::uint32_t control = timestampControl ? timestampControl() : 0;
        const std::uint32_t seconds = timestampSeconds ? timestampSeconds() : 0;
        std::lock_guard hold(lock);
        const std::int64_t now = Now();
        SettleLoad(now);
        if (Bit(V::ExternalPpsBit).Get(control) != 0) {
            stampPending = StampLoad{seconds, now};
        } else {
            stampPending.reset();
            stampClock = StampLoad{seconds, now};
        }
    }

    PacketizerModel::TimestampUnit Timestamps()
    {
        TimestampUnit unit;
        unit.control = timestampControl ? timestampControl() : 0;
        unit.seconds = timestampSeconds ? timestampSeconds() : 0;
        std::lock_guard hold(lock);
        SettleLoad(Now());
        if (stampClock) {
            unit.seconds = stampClock->seconds;
            unit.loadedNs = stampClock->atNs;
        }
        return unit;
    }

private:
    struct Stream
    {
        std::uint32_t sequence = 0;
        std::uint64_t position = 0;  // samples sent
        std::uint64_t frameLeft = 0; // samples left in the frame
        bool armed = false;          // not waiting for a trigger
        bool frameStart = true;
        std::int64_t originNs = 0; // the clock's time at sample originPosition
        std::uint64_t originPosition = 0;
        std::uint64_t sent = 0;
    };

    // A second the timestamp unit took, and when on the pacing clock: at its write, or, following
    // the external PPS, at the pulse after it (for one still waiting: when it was written).
    struct StampLoad
    {
        std::uint32_t seconds = 0;
        std::int64_t atNs = 0;
    };

    std::int64_t Now() const { return clock ? clock() : SteadyNs(); }

    // The first pulse of the external PPS after `t` (pacing clock), at a whole second of UTC: of
    // the clock given, else of the system clock, or, on a pacing clock given without one, of
    // that clock itself.
    std::int64_t NextPulse(std::int64_t t)
    {
        if (!pulsePhase) {
            if (utc) {
                const std::int64_t now = Now();
                pulsePhase = WithinSecond(now - utc());
            } else {
                pulsePhase = clock ? 0 : SystemPulsePhase();
            }
        }
        return t - WithinSecond(t - *pulsePhase) + kSecondNs;
    }

    // A second waiting for the pulse takes effect at it once that pulse has come by itself.
    void SettleLoad(std::int64_t now)
    {
        if (!stampPending || !ppsEverySecond)
            return;
        const std::int64_t pulse = NextPulse(stampPending->atNs);
        if (pulse > now)
            return;
        stampClock = StampLoad{stampPending->seconds, pulse};
        stampPending.reset();
    }

    // A run held for the PPS is released at the first pulse after its start once that pulse has
    // come by itself, whoever looks first.
    void SettlePps(std::int64_t now)
    {
        if (running && ppsHold && ppsEverySecond && now >= ppsAt)
            ReleasePps(ppsAt);
    }

    // The PPS hold ends: every stream's samples are timed from `at`.
    void ReleasePps(std::int64_t at)
    {
        ppsHold = false;
        captureSince = std::max(captureSince, at);
        for (Stream& st : streams) {
            st.originNs = at;
            st.originPosition = st.position;
        }
        ++token;
    }

    Settings Gather() const
    {
        Settings s;
        const std::uint32_t multiplier = clockMultiplier ? std::max(clockMultiplier(), 1u) : 1u;
        s.sampleClockHz = (sampleClock ? sampleClock() : 0.0) * multiplier;
        auto fe = [this](std::uint32_t word) { return frontEnd ? frontEnd(word) : 0u; };
        s.channels = FrontEndLayout::ChannelEnables.Get(fe(FrontEndLayout::AdcEnable));
        s.decimation = std::max<std::uint32_t>(
            FrontEndLayout::Decimation.Get(fe(FrontEndLayout::AdcDecimation)), 1);
        const std::uint32_t test = fe(FrontEndLayout::TestControl);
        s.test = Bit(FrontEndLayout::InputTestEnableBit).Get(test) != 0;
        s.testMode = FrontEndLayout::InputTestMode.Get(test);
        const std::uint32_t trigger = fe(FrontEndLayout::AdcTriggerCfg);
        s.triggerEnabled = Bit(FrontEndLayout::TriggerEnableBit).Get(trigger) != 0;
        s.framed = Bit(FrontEndLayout::FramedBit).Get(trigger) != 0;
        s.frameTimes =
            FrontEndLayout::FrameSize.Get(trigger) * FrameUnitTimes(multiplier, s.sampleClockHz);
        if (s.frameTimes == 0)
            s.framed = false;
        using L = PacketizerLayout;
        s.streamEnables = registers.Word(L::StreamEnable) & ((1u << kStreams) - 1);
        for (std::uint32_t i = 0; i < kStreams; ++i) {
            const std::uint32_t word = registers.Word(L::FirstPacket + i);
            s.packetWords[i] = L::Size.Get(word);
            s.ids[i] = L::Id.Get(word);
        }
        s.forced = L::Forced.Get(registers.Word(L::ForcedSizeEnable));
        s.intervalSeconds =
            L::Interval.Get(registers.Word(L::PacketInterval)) / L::IntervalUnitsPerSecond;
        return s;
    }

    // Data words of stream s's next packet.
    std::uint32_t Plan(std::uint32_t s) const
    {
        std::uint32_t words = settings.DataWords(s);
        if (frameSamples > 0)
            words = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(words, streams[s].frameLeft / 2));
        return words;
    }

    // When the last sample of the next `words` data words of the stream has been taken.
    std::int64_t ReadyAt(const Stream& st, std::uint32_t words) const
    {
        const double samples = double(st.position + 2ull * words - st.originPosition);
        return st.originNs + std::llround(samples * 1e9 / sps);
    }

    // The stream takes its data from `now` on, a new frame beginning.
    void Arm(Stream& st, std::int64_t now) const
    {
        st.armed = true;
        st.frameLeft = frameSamples;
        st.frameStart = true;
        st.originNs = now;
        st.originPosition = st.position;
    }

    // As a run or a frame starts: with the trigger enabled, the stream waits for it.
    void Restart(Stream& st, std::int64_t now) const
    {
        Arm(st, now);
        st.armed = !settings.triggerEnabled;
    }

    mutable std::mutex lock; // guards everything below
    std::function<void()> m_wake;
    std::function<std::int64_t()> clock;
    bool manualClock = false;
    bool running = false;
    bool unpaced = false;
    bool inputTriggered = false; // a trigger came since the run or the trigger enable began
    bool ppsHold = false;        // the run waits for its first PPS
    bool ppsEverySecond = false;
    std::int64_t ppsAt = 0; // the first pulse that comes by itself
    Settings settings;
    std::shared_ptr<const Pattern> m_pattern; // of `settings`; packets hold their own reference
    double sps = 0;                           // samples per second of each stream in this run
    std::uint64_t frameSamples = 0;           // samples per frame (0: no frames)
    Stream streams[kStreams];
    std::uint64_t runs = 0;                 // runs begun, a data-path reset counting as one
    std::int64_t captureSince = 0;          // when the input last began to capture
    std::function<std::int64_t()> utc;      // the clock the external PPS keeps to
    std::optional<std::int64_t> pulsePhase; // where its pulses fall within a pacing second
    std::optional<StampLoad> stampClock;    // the real-time clock runs from it
    std::optional<StampLoad> stampPending;  // written, waiting for the next pulse
    std::uint64_t token = 1;                // changes with every change of state
    int pending = -1;                       // the stream of the packet NextPacket named
};

PacketizerModel::PacketizerModel() : m_path(std::make_shared<Path>()) {}

PacketizerModel::~PacketizerModel()
{
    m_path->Run(false);
}

std::uint32_t PacketizerModel::Read(std::uint32_t index)
{
    return m_path->registers.Read(index);
}

void PacketizerModel::Write(std::uint32_t index, std::uint32_t value)
{
    m_path->registers.Write(index, value);
}

void PacketizerModel::SetFrontEnd(std::function<std::uint32_t(std::uint32_t)> word)
{
    m_path->frontEnd = std::move(word);
}

void PacketizerModel::SetSampleClock(std::function<double()> hz)
{
    m_path->sampleClock = std::move(hz);
}

void PacketizerModel::SetClockMultiplier(std::function<std::uint32_t()> samplesPerCycle)
{
    m_path->clockMultiplier = std::move(samplesPerCycle);
}

void PacketizerModel::SetTimestampControl(std::function<std::uint32_t()> word)
{
    m_path->timestampControl = std::move(word);
}

void PacketizerModel::SetTimestampSeconds(std::function<std::uint32_t()> seconds)
{
    m_path->timestampSeconds = std::move(seconds);
}

PacketizerModel::TimestampUnit PacketizerModel::Timestamps() const
{
    return m_path->Timestamps();
}

void PacketizerModel::TimestampLoaded()
{
    m_path->TimestampLoaded();
}

void PacketizerModel::InputRun(bool run)
{
    m_path->Run(run);
}

void PacketizerModel::SoftwareTrigger()
{
    m_path->Trigger();
}

void PacketizerModel::InputTriggerConfig(std::uint32_t word)
{
    m_path->TriggerConfig(word);
}

void PacketizerModel::ExternalTrigger(TriggerInput input)
{
    m_path->ExternalTrigger(input);
}

void PacketizerModel::PpsPulse()
{
    m_path->PpsPulse();
}

void PacketizerModel::SetPpsEverySecond(bool on)
{
    m_path->SetPpsEverySecond(on);
}

void PacketizerModel::OnTrigger(std::function<void()> triggered)
{
    m_path->triggered = std::move(triggered);
}

void PacketizerModel::SetUnpaced(bool on)
{
    m_path->SetUnpaced(on);
}

void PacketizerModel::SetFedStreams(std::uint32_t mask)
{
    if (m_path->fed.exchange(mask, std::memory_order_relaxed) != mask)
        m_path->WakeEngine();
}

std::uint32_t PacketizerModel::FedStreams() const
{
    return m_path->fed.load(std::memory_order_relaxed);
}

void PacketizerModel::SetClock(std::function<std::int64_t()> nowNs)
{
    m_path->SetClock(std::move(nowNs));
}

void PacketizerModel::SetUtcClock(std::function<std::int64_t()> utcNs)
{
    m_path->SetUtcClock(std::move(utcNs));
}

void PacketizerModel::Wake()
{
    m_path->WakeEngine();
}

std::shared_ptr<PacketEngineModel::DataPath> PacketizerModel::DataPath() const
{
    return m_path;
}

bool PacketizerModel::Running() const
{
    return m_path->Running();
}

bool PacketizerModel::Capturing() const
{
    return m_path->Capturing();
}

PacketizerModel::Settings PacketizerModel::RunSettings() const
{
    return m_path->RunSettings();
}

std::int64_t PacketizerModel::PacketIntervalNs(std::uint32_t s) const
{
    if (s >= kStreams)
        return 0;
    const Settings settings = RunSettings();
    const double sps = settings.SamplesPerSecond();
    if (!(sps > 0))
        return 0;
    return std::llround(2.0 * settings.DataWords(s) * 1e9 / sps);
}

std::uint64_t PacketizerModel::Sent(std::uint32_t s) const
{
    return m_path->Sent(s);
}

PacketizerModel::Capture PacketizerModel::CaptureState() const
{
    return m_path->CaptureState();
}

std::uint32_t PacketizerModel::Word(std::uint32_t index) const
{
    return m_path->registers.Word(index);
}

} // namespace Sim
