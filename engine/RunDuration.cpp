#include "engine/RunDuration.h"

#include "dsp/DspLayout.h"
#include "streaming/VitaTrailerLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Corvane {

namespace {

using D = DspLayout::Ddc;
constexpr std::uint32_t VitaOverhead = D::VitaHeaderWords + D::VitaTrailerWords;
// Host arms held before those every channel has taken are let go.
constexpr std::size_t ArmsHeld = 256;

} // namespace

static_assert(D::VitaHeaderWords == 7);

void RunDuration::Begin(const Setup& setup)
{
    m_setup = setup;
    m_setup.rawInputs = std::max(setup.rawInputs, 1u);
    m_raw = !setup.ddcPackets;
    m_channels.assign(m_raw ? 1 : setup.ddc.size(), Channel{});
    // Without a channel that sends there is nothing to time.
    m_limits = setup.seconds > 0.0 && setup.clockHz > 0.0 && !m_channels.empty();
    m_byCore.clear();
    m_slowest = 0;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        Channel& c = m_channels[i];
        c.decimation = m_raw ? 1.0 : std::max(setup.ddc[i].decimation, 1.0);
        if (c.decimation > m_channels[m_slowest].decimation)
            m_slowest = i;
        // Samples from the first one to the duration's end, at least one.
        c.limit = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(std::ceil(setup.seconds * setup.clockHz / c.decimation)), 1);
        if (!m_raw) {
            const unsigned core = setup.ddc[i].core;
            if (m_byCore.size() <= core)
                m_byCore.resize(core + 1, -1);
            m_byCore[core] = static_cast<int>(i);
        }
    }
    m_done = 0;
    m_openFrames = 0;
    m_rawWords = 0;
    m_followStamps = false;
    m_headerHave = 0;
    m_vitaSize = 0;
    m_vitaAt = 0;
    m_vitaKept = true;
    m_vitaTimed = false;
    m_vitaData = false;
    m_vitaChannel = -1;
    m_vitaFirst = 0;
    m_keepNext = false;
    m_arms.clear();
    m_arms.reserve(ArmsHeld);
    m_armed = false;
    m_late = {};
    m_idle = 0;
    m_longestIdle = 0;
    m_lateNow = false;
    m_captureKnown = false;
    m_armOrigin = 0;
    m_capturedSeconds = -1.0;
}

RunDuration::Verdict RunDuration::Take(const std::uint32_t* words, std::uint64_t count,
                                       std::int64_t hostNs)
{
    Verdict verdict;
    m_lateNow = false;
    if (m_raw)
        TakeRaw(count, verdict);
    else
        TakeDdc(words, count, verdict);
    // The first packet of a capture that waited: the board took its samples before the host
    // took it, so the capture began no later than their time before.
    if (!m_captureKnown && m_capturedSeconds >= 0.0) {
        m_captureKnown = true;
        m_armOrigin = hostNs - std::llround(m_capturedSeconds * 1e9);
    }
    verdict.whole = m_openFrames == 0 && m_headerHave == 0 && m_vitaSize == 0;
    verdict.lateRearm = m_lateNow;
    return verdict;
}

bool RunDuration::Done() const
{
    // A VITA packet under way is one that a kept packet holds words of.
    return m_limits && m_done == m_channels.size() && m_headerHave == 0 && m_vitaSize == 0;
}

RunDuration::FrameTiming RunDuration::Timing() const
{
    if (m_raw || m_setup.frameSamples == 0 || m_setup.stamps != Stamps::None)
        return FrameTiming::Stamps;
    return m_setup.scheduler ? FrameTiming::Scheduler : FrameTiming::HostArms;
}

void RunDuration::Armed(std::int64_t hostNs)
{
    // Without a duration too: the arms show when they fell behind.
    if (m_channels.empty() || Timing() != FrameTiming::HostArms)
        return;
    if (!m_armed) {
        m_armed = true;
        m_captureKnown = !m_setup.captureWaits;
        m_armOrigin = hostNs;
    }
    if (m_arms.size() == m_arms.capacity()) {
        // The arms every channel has taken go.
        std::size_t taken = m_arms.size();
        for (const Channel& c : m_channels)
            taken = std::min(taken, c.arms);
        m_arms.erase(m_arms.begin(), m_arms.begin() + static_cast<std::ptrdiff_t>(taken));
        for (Channel& c : m_channels)
            c.arms -= taken;
    }
    m_arms.push_back(hostNs);
}

bool RunDuration::Place(Channel& c, std::uint64_t first, std::uint64_t samples)
{
    const bool kept = Admit(c, first);
    Finish(c, first, samples, kept, false);
    return kept;
}

bool RunDuration::Admit(Channel& c, std::uint64_t first)
{
    const bool seen = c.seen;
    if (!c.seen) {
        c.seen = true;
        c.origin = first;
        c.keptEnd = first;
    }
    const bool framed = m_setup.frameSamples > 0;
    if (framed && seen && c.frameLeft == 0)
        CheckRearm(c, first);
    if (framed && c.frameLeft > 0)
        return c.frameKept;
    // A frame (or packet) that starts past the end: the channel held its duration.
    const bool kept = !m_limits || (!c.done && first < c.origin + c.limit);
    if (m_limits && !kept && !c.done) {
        c.done = true;
        ++m_done;
    }
    c.frameKept = kept;
    if (framed) {
        c.frameLeft = m_setup.frameSamples;
        ++m_openFrames;
    }
    return kept;
}

void RunDuration::Finish(Channel& c, std::uint64_t first, std::uint64_t samples, bool kept,
                         bool keptAnyway)
{
    c.next = first + samples;
    const bool framed = m_setup.frameSamples > 0;
    bool frameEnds = true;
    if (framed) {
        c.frameLeft -= std::min(c.frameLeft, samples);
        frameEnds = c.frameLeft == 0;
        if (frameEnds) {
            --m_openFrames;
            ++c.framesWhole;
            c.framesKept += kept ? 1 : 0;
        }
    }
    if (!kept) {
        if (keptAnyway)
            c.keptEnd = std::max(c.keptEnd, c.next);
        return;
    }
    c.keptEnd = c.next;
    // The next frame starts its frame delay after this one's end at the earliest.
    const std::uint64_t next = c.keptEnd + (framed ? m_setup.frameDelay : 0);
    if (m_limits && frameEnds && !c.done && next >= c.origin + c.limit) {
        c.done = true;
        ++m_done;
    }
}

void RunDuration::CheckRearm(const Channel& c, std::uint64_t first)
{
    // The framer's scheduler re-arms each frame as the last one ends; the host's re-arms come
    // when it takes a frame's packet. A frame starts its delay after its arm.
    if (m_raw || m_setup.scheduler || !(m_setup.clockHz > 0.0) || &c != &m_channels[m_slowest])
        return;
    const std::uint64_t armed = first - std::min(first, m_setup.frameDelay);
    // A run that lasts its duration had no frame armed up to its end at most.
    const std::uint64_t to = Timed() ? std::min(armed, c.origin + c.limit) : armed;
    if (to <= c.next)
        return;
    const std::uint64_t idle = to - c.next;
    m_idle += idle;
    m_longestIdle = std::max(m_longestIdle, idle);
    // A gap that a frame and its delay fit in missed frames.
    const std::uint64_t cycle = m_setup.frameDelay + m_setup.frameSamples;
    if (m_late.seen || idle <= cycle)
        return;
    const double secondsPerSample = c.decimation / m_setup.clockHz;
    m_late.seen = true;
    m_late.idleSeconds = static_cast<double>(idle) * secondsPerSample;
    m_late.cycleSeconds = static_cast<double>(cycle) * secondsPerSample;
    m_lateNow = true;
}

RunDuration::MissedFrames RunDuration::Missed() const
{
    MissedFrames missed;
    if (m_raw || m_setup.scheduler || m_setup.frameSamples == 0 || !(m_setup.clockHz > 0.0) ||
        m_channels.empty())
        return missed;
    const Channel& c = m_channels[m_slowest];
    if (!c.seen)
        return missed;
    const std::uint64_t frame = m_setup.frameSamples;
    const std::uint64_t cycle = m_setup.frameDelay + frame;
    std::uint64_t span = 0;
    if (Timed() && c.done) {
        // Each frame that starts within the duration is kept whole.
        span = c.limit;
        missed.held = (span + cycle - 1) / cycle;
    } else {
        // Up to where the board's clock has come by its packets; the frames that fit in whole,
        // as a frame a stop cut is not kept.
        span = c.next - c.origin;
        missed.held = span < frame ? 0 : (span - frame) / cycle + 1;
    }
    missed.kept = Timed() ? c.framesKept : c.framesWhole;
    const double secondsPerSample = c.decimation / m_setup.clockHz;
    missed.idleSeconds = static_cast<double>(m_idle) * secondsPerSample;
    missed.longestSeconds = static_cast<double>(m_longestIdle) * secondsPerSample;
    missed.cycleSeconds = static_cast<double>(cycle) * secondsPerSample;
    missed.runSeconds = static_cast<double>(span) * secondsPerSample;
    return missed;
}

void RunDuration::TakeRaw(std::uint64_t count, Verdict& verdict)
{
    verdict.sampleWords = count;
    verdict.samples = m_setup.format.Samples(count * 4);
    // Sample times of each input, counted whole.
    const std::uint64_t inputs = m_setup.rawInputs;
    const std::uint64_t perWord = m_setup.format.SlotsPerWord();
    const std::uint64_t first = m_rawWords * perWord / inputs;
    m_rawWords += count;
    const std::uint64_t next = m_rawWords * perWord / inputs;
    verdict.keep = Place(m_channels[0], first, next - first);
}

void RunDuration::TakeDdc(const std::uint32_t* words, std::uint64_t count, Verdict& verdict)
{
    bool any = false;
    bool kept = false;
    for (std::uint64_t at = 0; at < count;) {
        if (m_vitaSize == 0) {
            // A header, perhaps begun in the last packet.
            while (m_headerHave < HeaderWords && at < count)
                m_header[m_headerHave++] = words[at++];
            if (m_headerHave < HeaderWords)
                break;
            m_headerHave = 0;
            const std::uint32_t size = m_header[0] & 0xFFFFu;
            if (size < HeaderWords ||
                (D::VitaPacketType.Get(m_header[0]) == D::VitaDataPacket && size <= VitaOverhead)) {
                // No VITA packet: the rest of the packet is kept and counted as it is.
                const std::uint64_t stray =
                    count - std::min<std::uint64_t>(at, count) + HeaderWords;
                verdict.sampleWords += stray;
                verdict.samples += m_setup.format.Samples(stray * 4);
                any = true;
                kept = true;
                m_keepNext = false;
                break;
            }
            BeginVita(verdict);
            any = true;
            kept = kept || m_vitaKept;
            if (m_vitaAt == m_vitaSize) {
                m_vitaSize = 0;
                m_vitaAt = 0;
            }
            continue;
        }
        const std::uint64_t take = std::min<std::uint64_t>(count - at, m_vitaSize - m_vitaAt);
        // Words m_vitaAt .. m_vitaAt + take of the packet; its samples end before the trailer.
        const std::uint64_t payloadEnd = m_vitaSize - D::VitaTrailerWords;
        const std::uint64_t to = std::min<std::uint64_t>(m_vitaAt + take, payloadEnd);
        if (m_vitaData && to > m_vitaAt)
            verdict.sampleWords += to - m_vitaAt;
        m_vitaAt += static_cast<std::uint32_t>(take);
        at += take;
        any = true;
        kept = kept || m_vitaKept;
        if (m_vitaAt == m_vitaSize) {
            EndVita(words[at - 1], verdict);
            m_vitaSize = 0;
            m_vitaAt = 0;
        }
    }
    // A packet that ends inside a VITA packet is kept, and so is that VITA packet to its end.
    verdict.keep = !any || kept || m_vitaSize != 0 || m_headerHave != 0;
    if (verdict.keep) {
        m_keepNext = m_headerHave != 0;
        if (m_vitaSize != 0)
            m_vitaKept = true;
    }
}

RunDuration::VitaStamp RunDuration::HeaderStamp(const Channel& c) const
{
    VitaStamp stamp;
    stamp.seen = true;
    stamp.header = m_header[0];
    stamp.seconds = m_header[D::VitaIntegerStamp];
    stamp.fraction = std::uint64_t{m_header[D::VitaFractionalStamp]} << 32 |
                     m_header[D::VitaFractionalStamp + 1];
    stamp.index = m_vitaFirst;
    stamp.sampleSeconds = m_setup.clockHz > 0.0 ? c.decimation / m_setup.clockHz : 0.0;
    return stamp;
}

void RunDuration::BeginVita(Verdict& verdict)
{
    m_vitaSize = m_header[0] & 0xFFFFu;
    m_vitaAt = HeaderWords;
    m_vitaData = D::VitaPacketType.Get(m_header[0]) == D::VitaDataPacket;
    const std::uint32_t stream = D::StreamIdLow.Get(m_header[1]);
    m_vitaChannel =
        m_vitaData && stream >= D::FirstStream && stream - D::FirstStream < m_byCore.size()
            ? m_byCore[stream - D::FirstStream]
            : -1;
    const bool keepAnyway = std::exchange(m_keepNext, false);
    m_vitaTimed = false;
    // A packet of no sending channel, or of another kind than data, times nothing: it goes with
    // the run until every channel has its duration.
    if (m_vitaChannel < 0) {
        m_vitaKept = keepAnyway || !m_limits || m_done < m_channels.size();
        return;
    }
    Channel& c = m_channels[static_cast<std::size_t>(m_vitaChannel)];
    TakeStamp(c);
    m_vitaFirst = SampleIndex(c);
    if (!verdict.begun.seen)
        verdict.begun = HeaderStamp(c);
    m_vitaTimed = Admit(c, m_vitaFirst);
    m_vitaKept = m_vitaTimed || keepAnyway;
}

void RunDuration::EndVita(std::uint32_t trailer, Verdict& verdict)
{
    if (!m_vitaData)
        return;
    // The payload less the bytes the trailer says its last word leaves over.
    const std::uint64_t room = std::uint64_t{m_vitaSize - VitaOverhead} * 4;
    const std::uint64_t bytes =
        room - std::min<std::uint64_t>(room, VitaTrailerLayout::Pad(trailer));
    verdict.samples += m_setup.format.Samples(bytes);
    if (m_vitaChannel < 0)
        return;
    Channel& c = m_channels[static_cast<std::size_t>(m_vitaChannel)];
    const std::uint64_t times = m_setup.format.Times(bytes);
    c.times += times;
    // The kept one that ends the kept samples.
    if (m_vitaKept)
        c.last = {true, m_vitaFirst, times, m_vitaTimed, m_vitaKept, c.keptEnd, !c.done};
    Finish(c, m_vitaFirst, Length(c, times), m_vitaTimed, m_vitaKept);
    if (m_vitaKept)
        c.last.madeDone = c.last.madeDone && c.done;
    // m_header still holds this packet's header: the next one's words replace it only later.
    verdict.ended = HeaderStamp(c);
    verdict.ended.fillSeconds = static_cast<double>(times) * verdict.ended.sampleSeconds;
    // A capture that waited began no later than this packet's end before the host took it.
    if (!m_captureKnown && m_setup.captureWaits && Timing() == FrameTiming::HostArms)
        m_capturedSeconds = std::max(m_capturedSeconds,
                                     static_cast<double>(c.next) * c.decimation / m_setup.clockHz);
}

void RunDuration::TakeStamp(Channel& c)
{
    // A framed channel's frames leave gaps between its stamps that its samples do not fill.
    if (m_setup.stamps != Stamps::RealTime || m_setup.frameSamples > 0)
        return;
    const std::uint32_t seconds = m_header[D::VitaIntegerStamp];
    const std::uint64_t fraction = std::uint64_t{m_header[D::VitaFractionalStamp]} << 32 |
                                   m_header[D::VitaFractionalStamp + 1];
    if (!c.rateStamped) {
        c.rateStamped = true;
        c.rateSeconds = seconds;
        c.rateFraction = fraction;
        c.rateTimes = c.times;
        return;
    }
    c.rate.seconds =
        static_cast<double>(static_cast<std::int64_t>(seconds - c.rateSeconds)) +
        static_cast<double>(static_cast<std::int64_t>(fraction - c.rateFraction)) * 1e-12;
    c.rate.times = c.times - c.rateTimes;
}

void RunDuration::FollowStampedRate()
{
    m_followStamps = true;
    // The kept packet that ended before the stamps told the rate ends again at it. (The sample
    // index after a channel's last packet matters to frames and to counted samples only.)
    for (Channel& c : m_channels) {
        if (!c.last.seen || !(c.rate.seconds > 0.0))
            continue;
        if (c.last.madeDone) {
            c.done = false;
            --m_done;
        }
        const std::uint64_t next = c.next;
        c.keptEnd = c.last.keptEndBefore;
        Finish(c, c.last.first, Length(c, c.last.times), c.last.kept, c.last.keptAnyway);
        c.next = next;
        c.last.madeDone = c.last.madeDone && c.done;
    }
}

std::uint64_t RunDuration::Length(const Channel& c, std::uint64_t times) const
{
    // Sample indexes count the set rate's sample times of the real time its stamps give.
    if (!m_followStamps || !(c.rate.seconds > 0.0) || c.rate.times == 0)
        return times;
    const double set = m_setup.clockHz / c.decimation;
    return static_cast<std::uint64_t>(std::llround(
        static_cast<double>(times) * set * c.rate.seconds / static_cast<double>(c.rate.times)));
}

RunDuration::StampedRate RunDuration::Stamped(std::size_t channel) const
{
    return channel < m_channels.size() ? m_channels[channel].rate : StampedRate{};
}

std::uint64_t RunDuration::SampleIndex(Channel& c)
{
    const std::uint64_t fraction = std::uint64_t{m_header[D::VitaFractionalStamp]} << 32 |
                                   m_header[D::VitaFractionalStamp + 1];
    if (m_setup.stamps == Stamps::SampleCount)
        return fraction;
    const bool framed = m_setup.frameSamples > 0;
    // Without stamps an unframed channel's samples follow on without a gap, as do a frame's.
    if (m_setup.stamps == Stamps::None)
        return !framed || c.frameLeft > 0 ? c.next : UnstampedFrameStart(c);
    if (!c.stamped) {
        c.stamped = true;
        c.originSeconds = m_header[D::VitaIntegerStamp];
        c.originFraction = fraction;
    }
    // The real time's second and picoseconds, or the free-running count of sample clocks.
    const double seconds =
        m_setup.stamps == Stamps::RealTime
            ? static_cast<double>(m_header[D::VitaIntegerStamp] - c.originSeconds) +
                  static_cast<double>(static_cast<std::int64_t>(fraction - c.originFraction)) *
                      1e-12
            : static_cast<double>(static_cast<std::int64_t>(fraction - c.originFraction)) /
                  m_setup.clockHz;
    const double index = seconds * m_setup.clockHz / c.decimation;
    return index > 0.0 ? static_cast<std::uint64_t>(std::llround(index)) : 0;
}

std::uint64_t RunDuration::UnstampedFrameStart(Channel& c)
{
    // Counted from the capture's start, which the run's start arm arms the first frame at. A
    // frame armed while the last one is under way follows it; the scheduler arms each one as the
    // last one ends.
    std::uint64_t armed = c.seen ? c.next : 0;
    if (Timing() == FrameTiming::HostArms && c.arms < m_arms.size()) {
        const std::int64_t at = m_arms[c.arms++];
        const double index = c.seen && m_captureKnown ? static_cast<double>(at - m_armOrigin) *
                                                            1e-9 * m_setup.clockHz / c.decimation
                                                      : 0.0;
        if (index > 0.0)
            armed = std::max(armed, static_cast<std::uint64_t>(std::llround(index)));
    }
    return armed + m_setup.frameDelay;
}

RunDuration::Span RunDuration::ChannelSpan(std::size_t channel) const
{
    Span span;
    if (channel >= m_channels.size())
        return span;
    const Channel& c = m_channels[channel];
    span.seen = c.seen;
    span.done = c.done;
    span.first = c.origin;
    span.end = c.keptEnd;
    span.limit = c.limit;
    span.decimation = c.decimation;
    return span;
}

double RunDuration::KeptSeconds(std::size_t channel) const
{
    const Span span = ChannelSpan(channel);
    if (!span.seen || !(m_setup.clockHz > 0.0))
        return 0.0;
    return static_cast<double>(span.end - span.first) * span.decimation / m_setup.clockHz;
}

} // namespace Corvane
