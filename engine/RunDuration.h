#pragma once

#include <cstdint>
#include <vector>

namespace Corvane {

// Follows a run's sample-data packets on the board's own clock: the sample times they carry,
// the sample words among their words and where the frames and VITA packets they hold end.
//
// Raw packets carry the board's inputs' samples one sample time after the other; their sample
// time is the count of sample times before them (a framed capture counts its frames' sample
// times only). DDC packets carry VITA packets, each of one channel (its stream id), whose sample
// index is the fractional timestamp when the board stamps sample counts, else the count of the
// channel's samples before it; a channel's sample time is its sample index times its
// decimation.
//
// With a duration, a channel has its duration once it holds its samples from its first one to
// the duration's end: the packet (framed: the frame) that reaches that end is the last it
// keeps; the packets after it are not kept while the other channels catch up. Frames are kept
// whole: a frame that starts before the end is kept to its last packet.
class RunDuration
{
public:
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
        // Samples of a sample-data word: raw, the inputs' samples; DDC, a channel's samples in
        // a VITA payload word.
        unsigned samplesPerWord = 2;
        // Sample times of each raw frame, samples of each DDC channel's frame; 0 unframed.
        std::uint64_t frameSamples = 0;
        // The VITA fractional timestamp is the channel's sample index.
        bool sampleCountStamps = true;
    };
    // What one packet is.
    struct Verdict
    {
        // Of the run's duration (always, without one).
        bool keep = true;
        // The packets up to this one end on whole VITA packets and whole frames.
        bool whole = true;
        std::uint64_t sampleWords = 0;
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

    // At a run's start; the only place that allocates.
    void Begin(const Setup& setup);
    // The run stops by its duration.
    bool Limits() const { return m_limits; }
    // The data words of one sample-data packet, in their order.
    Verdict Take(const std::uint32_t* words, std::uint64_t count);
    // Every sending channel has its duration.
    bool Done() const { return m_limits && m_done == m_channels.size(); }
    // Per channel: the DDC channels in Setup order, or the one stream of raw samples.
    std::size_t Channels() const { return m_channels.size(); }
    Span ChannelSpan(std::size_t channel) const;
    // Seconds a channel's kept samples span.
    double KeptSeconds(std::size_t channel) const;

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
    };

    // A packet of `samples` samples from sample index `first` of channel `c`: kept or not.
    bool Place(Channel& c, std::uint64_t first, std::uint64_t samples);
    void TakeRaw(std::uint64_t count, Verdict& verdict);
    void TakeDdc(const std::uint32_t* words, std::uint64_t count, Verdict& verdict);
    // The VITA packet whose header is complete in m_header begins.
    void BeginVita();

    Setup m_setup;
    bool m_limits = false;
    bool m_raw = true;
    std::vector<Channel> m_channels;
    std::vector<int> m_byCore; // channel of each core, -1 for none
    std::size_t m_done = 0;
    unsigned m_openFrames = 0; // channels inside a frame
    // Raw: sample words so far.
    std::uint64_t m_rawWords = 0;
    // The VITA packet under way, which may go on in the next packet.
    static constexpr unsigned HeaderWords = 7;
    std::uint32_t m_header[HeaderWords] = {};
    unsigned m_headerHave = 0;
    std::uint32_t m_vitaSize = 0; // 0: between VITA packets
    std::uint32_t m_vitaAt = 0;
    bool m_vitaKept = true;
};

} // namespace Corvane
