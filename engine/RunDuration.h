#pragma once

#include "board/stream/PacketizerLayout.h"
#include "dsp/SampleFormat.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// Follows a run's sample-data packets on the board's own clock: the sample times they carry,
// the sample words among their words and where the frames and VITA packets they hold end.
//
// Raw packets carry the board's inputs' samples one sample time after the other; their sample
// time is the count of sample times before them (a framed capture counts its frames' sample
// times only). DDC packets carry VITA packets, each of one channel (its stream id); a channel's
// sample index comes from what the board's time stamps carry (Stamps): the sample count itself,
// the real time or the free-running count of sample clocks since the channel's first packet.
// Without fractional stamps an unframed channel counts its samples, while a framed one, whose
// frames leave gaps the count does not see, places each frame from what armed it: the framer's
// scheduler starts it its frame delay after the last frame's end; the host's arm (the run's
// start, which arms the capture's first frame, then each frame re-enable, Armed) at its own time
// on the host's clock, counted from the capture's start, then its frame delay, or, armed while
// the last frame was still under way, its frame delay after that frame. The capture starts at
// the run's start, or, where it waits for a trigger or the external PPS, no later than its first
// frame's end before the host took it (captureWaits). Else when the packets reach the host times
// nothing. A channel's sample time is its sample index times its decimation.
//
// With a duration, a channel has its duration once it holds its samples from its first one to
// the duration's end, or once its next frame can start no earlier than that end (its frame
// delay after the last frame's end): the packet (framed: the frame) that reaches that end is
// the last it keeps; the packets after it are not kept while the other channels catch up.
// Frames are kept
// whole: a frame that starts before the end is kept to its last packet. VITA packets are kept
// whole: one that a kept packet holds a word of (also where it goes on in the next packet) is
// kept to its last word, and the run is done only between VITA packets. A VITA packet of
// another kind than data (a context packet) holds no samples and times nothing. A data VITA
// packet holds the samples of its payload less the pad bytes its trailer gives (a frame whose
// samples end within a word), which count once its trailer is in.
class RunDuration
{
public:
    // The VITA fractional timestamp codes: none, the sample count, the real time in
    // picoseconds of the integer timestamp's second, a free-running count of sample clocks.
    enum class Stamps : std::uint32_t {
        None = VitaPacketizerLayout::TsfNone,
        SampleCount = VitaPacketizerLayout::TsfSampleCount,
        RealTime = VitaPacketizerLayout::TsfRealTime,
        FreeCount = VitaPacketizerLayout::TsfFreeCount,
    };
    struct DdcChannel
    {
        unsigned core = 0;
        double decimation = 1.0;
    };
    struct Setup
    {
        double seconds = 0.0; // 0: no duration
        double clockHz = 0.0;
        // Sample data: raw samples of `rawInputs` inputs, or VITA packets of the DDC channels
        // that send.
        unsigned rawInputs = 1;
        bool ddcPackets = false;
        std::vector<DdcChannel> ddc;
        // What the sample-data words carry: raw, the inputs' samples one after the other; DDC,
        // a channel's samples in its VITA packets' payload.
        SampleFormat format;
        // Sample times of each raw frame, samples of each DDC channel's frame; 0 unframed.
        std::uint64_t frameSamples = 0;
        // What a VITA packet's fractional timestamp carries: the board's timestamp mode.
        Stamps stamps = Stamps::SampleCount;
        // Framed DDC channels: samples each frame waits after its arm or the last frame's end,
        // and whether the framer's scheduler re-arms each frame as the last one ends.
        std::uint64_t frameDelay = 0;
        bool scheduler = false;
        // The capture waits after the run's start for a trigger or the external PPS, so the
        // host's arms are counted from its first frame (HostArms).
        bool captureWaits = false;
        // The run lasts its duration (it stops at it or keeps only its samples): its frames are
        // counted within it (Missed). Else the duration only marks the samples it holds.
        bool lastsDuration = true;
    };
    // What places a framed DDC channel's frames on the board's clock.
    enum class FrameTiming {
        Stamps,    // the packets' fractional time stamps, or the channel is not framed
        Scheduler, // no stamps: frame size and delay, each frame after the last
        HostArms,  // no stamps: the host's time of each arm, and the frame delay
    };
    // A data VITA packet of a sending channel, by its header: its stamps' codes (word 0), the
    // integer and fractional stamps of its first sample, that sample's index on its channel (as
    // the run places it: from its stamps, or counted), and the board's time its samples span.
    struct VitaStamp
    {
        bool seen = false;
        std::uint32_t header = 0;
        std::uint32_t seconds = 0;
        std::uint64_t fraction = 0;
        std::uint64_t index = 0;
        double sampleSeconds = 0.0; // the board's time of one of its channel's samples
        double fillSeconds = 0.0;   // from its first sample to the end of its last (ended only)
    };
    // What one packet is.
    struct Verdict
    {
        // Of the run's duration (always, without one).
        bool keep = true;
        // The packets up to this one end on whole VITA packets and whole frames.
        bool whole = true;
        std::uint64_t sampleWords = 0;
        // The samples they hold (an I/Q pair's parts counted apart): a VITA packet's in the
        // packet that holds its trailer.
        std::uint64_t samples = 0;
        // This packet began the frame that showed the run's first late re-arm (LateRearm).
        bool lateRearm = false;
        // The first data VITA packet of a sending channel whose header is in this packet, and the
        // last one whose trailer is (which may have begun in an earlier packet): the host took
        // the packet after that one's last sample.
        VitaStamp begun;
        VitaStamp ended;
    };
    // Frames the host re-arms (the framer's scheduler off) that fell behind: the board had no
    // frame armed for longer than a frame delay and a frame of its slowest channel, whose frame
    // ends last and so is what each re-arm follows; the run missed frames it asked for. The
    // first of a run, found where the frame after the gap begins on the board's clock; a run
    // that lasts its duration counts the gap up to the duration's end.
    struct LateRearm
    {
        bool seen = false;
        double idleSeconds = 0.0;  // from the last frame's end to the re-arm
        double cycleSeconds = 0.0; // the frame delay and frame
    };
    // What the host's late re-arms (the framer's scheduler off) cost a run, on its slowest
    // channel and within the run's time on the board's clock: its duration, where it lasts it
    // and has it; else from its first frame's start to the end of its last packet. The frames
    // that time holds whole, each a frame and its delay after the last, less the frames the run
    // kept whole, were lost; the board had no frame armed, from a frame's end to the re-arm of
    // the next, for `idleSeconds` of it in all.
    struct MissedFrames
    {
        double idleSeconds = 0.0;
        double longestSeconds = 0.0;
        double cycleSeconds = 0.0; // a frame and its delay
        double runSeconds = 0.0;
        std::uint64_t held = 0;
        std::uint64_t kept = 0;
        std::uint64_t Lost() const { return held > kept ? held - kept : 0; }
    };
    // What a channel's kept packets span.
    struct Span
    {
        bool seen = false;
        bool done = false;
        std::uint64_t first = 0; // sample index of the first sample
        std::uint64_t end = 0;   // one past the last kept sample
        std::uint64_t limit = 0; // samples of the duration
        double decimation = 1.0;
    };

    // At a run's start; the only place that allocates, but for a host arming frames far ahead
    // of them (Armed).
    void Begin(const Setup& setup);
    // The run stops by its duration.
    bool Limits() const { return m_limits; }
    // The data words of one sample-data packet, in their order, which the host took at
    // `hostNs` on its monotonic clock (read where HostArms only).
    Verdict Take(const std::uint32_t* words, std::uint64_t count, std::int64_t hostNs = 0);
    // Every sending channel has its duration, and the packets taken end on whole VITA packets.
    bool Done() const;
    FrameTiming Timing() const;
    // The host armed one more frame of every framed DDC channel at `hostNs` on its monotonic
    // clock: the run's start its first (the capture's first frame), then each frame re-enable.
    // Read where HostArms only, with a duration or without.
    void Armed(std::int64_t hostNs);
    const LateRearm& FirstLateRearm() const { return m_late; }
    // At the run's end, or so far.
    MissedFrames Missed() const;
    // Per channel: the DDC channels in Setup order, or the one stream of raw samples.
    std::size_t Channels() const { return m_channels.size(); }
    Span ChannelSpan(std::size_t channel) const;
    // Seconds a channel's kept samples span.
    double KeptSeconds(std::size_t channel) const;
    // What an unframed channel's real-time stamps (Stamps::RealTime) say of the rate its samples
    // come at: the board's seconds from its first data VITA packet's stamp to its last one's,
    // and the sample times the packets between them held. Nothing without such stamps.
    struct StampedRate
    {
        double seconds = 0.0;
        std::uint64_t times = 0;
        double TimesPerSecond() const { return seconds > 0.0 ? times / seconds : 0.0; }
    };
    StampedRate Stamped(std::size_t channel) const;
    // The board's samples come at another rate than its clock settings give, as its real-time
    // stamps show: from now on a packet of such a channel ends after its samples at the rate its
    // stamps give, not the set one, so that the run lasts its duration and its samples span the
    // time by its stamps. Its last packet kept so far is placed again at that rate.
    void FollowStampedRate();

private:
    struct Channel
    {
        double decimation = 1.0;
        std::uint64_t limit = 0; // samples of the duration
        bool seen = false;
        bool done = false;
        std::uint64_t origin = 0;
        std::uint64_t next = 0;      // the sample index after the last packet
        std::uint64_t keptEnd = 0;   // after the last sample kept
        std::uint64_t frameLeft = 0; // samples of the frame under way
        bool frameKept = false;
        std::uint64_t framesWhole = 0; // frames taken to their end
        std::uint64_t framesKept = 0;  // of them, those the duration kept
        // The time stamps of its first packet.
        bool stamped = false;
        std::uint32_t originSeconds = 0;
        std::uint64_t originFraction = 0;
        std::size_t arms = 0; // host arms its frames took, in m_arms
        // Sample times of its data VITA packets so far, and those before its first real-time
        // stamp, which the rate its stamps show is counted from.
        std::uint64_t times = 0;
        bool rateStamped = false;
        std::uint32_t rateSeconds = 0;
        std::uint64_t rateFraction = 0;
        std::uint64_t rateTimes = 0;
        StampedRate rate;
        // Its last VITA packet that ended kept, as it was placed, and what it changed.
        struct Placed
        {
            bool seen = false;
            std::uint64_t first = 0;
            std::uint64_t times = 0;
            bool kept = false;
            bool keptAnyway = false;
            std::uint64_t keptEndBefore = 0;
            bool madeDone = false;
        } last;
    };
    // The VITA packet in m_header of channel `c` begins: its real-time stamp against the sample
    // times before it.
    void TakeStamp(Channel& c);

    // A packet of `samples` samples from sample index `first` of channel `c`: kept or not.
    bool Place(Channel& c, std::uint64_t first, std::uint64_t samples);
    // The two halves of Place: a packet from sample index `first` begins, kept or not; it ends
    // after `samples` samples, kept by the duration or, `keptAnyway`, to be whole.
    bool Admit(Channel& c, std::uint64_t first);
    void Finish(Channel& c, std::uint64_t first, std::uint64_t samples, bool kept, bool keptAnyway);
    // The run lasts its duration: its frames count within it.
    bool Timed() const { return m_limits && m_setup.lastsDuration; }
    // Channel `c`'s frame that starts at sample index `first` after the one that ended at
    // c.next: adds its gap (up to the duration's end, Timed) to the run's and records the run's
    // first late re-arm, judged on the slowest channel.
    void CheckRearm(const Channel& c, std::uint64_t first);
    void TakeRaw(std::uint64_t count, Verdict& verdict);
    void TakeDdc(const std::uint32_t* words, std::uint64_t count, Verdict& verdict);
    // The VITA packet whose header is complete in m_header begins; it ends with `trailer`.
    void BeginVita(Verdict& verdict);
    void EndVita(std::uint32_t trailer, Verdict& verdict);
    // The stamps of the VITA packet in m_header, of channel `c`, which begins at m_vitaFirst.
    VitaStamp HeaderStamp(const Channel& c) const;
    // The sample index of the first sample of the VITA packet in m_header, of channel `c`.
    std::uint64_t SampleIndex(Channel& c);
    // The sample index of the first sample of channel `c`'s next frame without stamps.
    std::uint64_t UnstampedFrameStart(Channel& c);
    // The sample indexes `times` sample times of channel `c` take on the board's clock.
    std::uint64_t Length(const Channel& c, std::uint64_t times) const;

    Setup m_setup;
    bool m_limits = false;
    bool m_raw = true;
    std::vector<Channel> m_channels;
    std::vector<int> m_byCore; // channel of each core, -1 for none
    std::size_t m_done = 0;
    unsigned m_openFrames = 0; // channels inside a frame
    // The host's arms not yet taken by every channel, from the run's start on.
    std::vector<std::int64_t> m_arms;
    bool m_armed = false;
    LateRearm m_late;
    // The slowest channel's samples without a frame armed, in all and the longest gap.
    std::uint64_t m_idle = 0;
    std::uint64_t m_longestIdle = 0;
    bool m_lateNow = false;    // found in the packet under way
    std::size_t m_slowest = 0; // the channel of the largest decimation
    // The capture's start on the host's clock, once known: the run's start arm, or one that
    // waited, its first frame's packet.
    bool m_captureKnown = false;
    std::int64_t m_armOrigin = 0;
    // A capture that waited: how long after its start, at the latest, the packet under way
    // holds the end of a VITA packet of a sending channel; negative while it holds none.
    double m_capturedSeconds = -1.0;
    // Raw: sample words so far.
    std::uint64_t m_rawWords = 0;
    bool m_followStamps = false;
    // The VITA packet under way, which may go on in the next packet.
    static constexpr unsigned HeaderWords = 7;
    std::uint32_t m_header[HeaderWords] = {};
    unsigned m_headerHave = 0;
    std::uint32_t m_vitaSize = 0; // 0: between VITA packets
    std::uint32_t m_vitaAt = 0;
    bool m_vitaKept = true;
    bool m_vitaTimed = false;      // kept by the duration, not only to be whole
    bool m_vitaData = false;       // a data packet: its payload is samples
    int m_vitaChannel = -1;        // the sending channel whose packet it is
    std::uint64_t m_vitaFirst = 0; // the sample index of its first sample
    // The VITA packet whose header is under way is kept whatever the duration says: the packet
    // that holds its first words is.
    bool m_keepNext = false;
};

} // namespace Corvane
