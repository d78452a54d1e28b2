#include "engine/RunDuration.h"

#include "dsp/DspLayout.h"
#include "dsp/SampleFormat.h"
#include "streaming/VitaTrailerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Corvane::RunDuration;
using Corvane::SampleFormat;
using D = Corvane::DspLayout::Ddc;

// A VITA packet of `payload` words (16-bit I/Q pairs, a sample time each) of DDC core `core`
// whose fractional timestamp is `first` (the sample index, as the board stamps by default) and
// integer timestamp `seconds`; its trailer says the last `pad` bytes hold none.
std::vector<std::uint32_t> Vita(unsigned core, std::uint64_t first, std::uint32_t payload,
                                std::uint32_t seconds = 0, std::uint32_t pad = 0)
{
    const std::uint32_t words = payload + D::VitaHeaderWords + D::VitaTrailerWords;
    std::vector<std::uint32_t> packet(words, 0);
    packet[0] = D::VitaPacketType.Put(D::VitaDataPacket) | 12u << 24 | words;
    packet[1] = 1u << 16 | (D::FirstStream + core);
    packet[D::VitaIntegerStamp] = seconds;
    packet[D::VitaFractionalStamp] = static_cast<std::uint32_t>(first >> 32);
    packet[D::VitaFractionalStamp + 1] = static_cast<std::uint32_t>(first);
    packet.back() = Corvane::VitaTrailerLayout::Word(pad);
    return packet;
}

// The stream of VITA packets cut into packets of `words` words.
std::vector<std::vector<std::uint32_t>> Cut(const std::vector<std::uint32_t>& stream,
                                            std::size_t words)
{
    std::vector<std::vector<std::uint32_t>> packets;
    for (std::size_t at = 0; at < stream.size(); at += words)
        packets.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(at + words, stream.size())));
    return packets;
}

// Two channels framed alike, their frames of 100 samples in VITA packets of at most 40, cut into
// packets of a size that splits VITA packets (at 8 and 12 words headers too, and the last VITA
// packet of the frames that reach the duration's end): the run keeps every frame that starts
// before the duration's end whole, each VITA packet to its last word, and the packets end whole
// only where every frame and VITA packet does. The sample words are the VITA payloads alone.
TEST(RunDuration, FramedChannelsInPacketsThatCutVitaPacketsKeepWholeFrames)
{
    // Frame k of both channels in turn, each of three VITA packets (48, 48 and 28 words): every
    // 124 words a channel's frame ends.
    std::vector<std::uint32_t> stream;
    for (std::uint64_t k = 0; k < 5; ++k)
        for (const unsigned core : {0u, 3u})
            for (std::uint32_t done = 0; done < 100; done += 40) {
                const auto packet = Vita(core, 8 + k * 108 + done, std::min(40u, 100 - done));
                stream.insert(stream.end(), packet.begin(), packet.end());
            }
    constexpr std::size_t frameWords = 124;
    for (const std::size_t cut : {8u, 12u, 62u}) {
        SCOPED_TRACE(cut);
        RunDuration::Setup setup;
        setup.seconds = 250e-6;
        setup.clockHz = 4e6; // 250 samples of each channel at decimation 4
        setup.ddcPackets = true;
        setup.ddc = {{0, 4.0}, {3, 4.0}};
        setup.format = SampleFormat::Ddc(16, true);
        setup.frameSamples = 100;
        RunDuration duration;
        duration.Begin(setup);
        ASSERT_TRUE(duration.Limits());
        std::uint64_t words = 0;
        std::size_t taken = 0;
        for (const auto& packet : Cut(stream, cut)) {
            const auto verdict = duration.Take(packet.data(), packet.size());
            ++taken;
            words += verdict.sampleWords;
            EXPECT_TRUE(verdict.keep) << taken;
            EXPECT_EQ(verdict.whole, taken * cut % frameWords == 0) << taken;
            if (duration.Done())
                break;
        }
        EXPECT_TRUE(duration.Done());
        // Frames from 8, 116 and 224: the third reaches 8 + 250, and ends at 324.
        EXPECT_EQ(taken, 6 * frameWords / cut);
        EXPECT_EQ(words, 6 * 100u) << "payload words only";
        for (std::size_t c = 0; c < 2; ++c) {
            const RunDuration::Span span = duration.ChannelSpan(c);
            EXPECT_EQ(span.first, 8u);
            EXPECT_EQ(span.end, 324u);
            EXPECT_NEAR(duration.KeptSeconds(c), 316 * 4 / 4e6, 1e-12);
        }
    }
}

// VITA packets cut across packets (headers too, at a cut of 12 words): each packet tells the
// first VITA packet whose header it holds and the last whose trailer it holds, with that one's
// stamps, its first sample's index and the board's time of its channel's samples, and of the one
// it ends the time its samples span, and nothing of a packet that only goes on in it.
TEST(RunDuration, PacketsTellTheStampsOfTheVitaPacketsTheyBeginAndEnd)
{
    std::vector<std::uint32_t> stream;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const auto packet = Vita(k % 2 == 0 ? 0u : 3u, 1000 + k, 40, 7 + k);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    struct Expect
    {
        int begun = -1; // the VITA packet's index
        int ended = -1;
    };
    struct Case
    {
        std::size_t cut;
        std::vector<Expect> packets;
    };
    // VITA packets of 48 words, at 0, 48 and 96.
    const Case cases[] = {
        {48, {{0, 0}, {1, 1}, {2, 2}}},
        {60, {{0, 0}, {2, 1}, {-1, 2}}},
        {12,
         {{0, -1},
          {-1, -1},
          {-1, -1},
          {-1, 0},
          {1, -1},
          {-1, -1},
          {-1, -1},
          {-1, 1},
          {2, -1},
          {-1, -1},
          {-1, -1},
          {-1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        RunDuration::Setup setup;
        setup.clockHz = 4e6;
        setup.ddcPackets = true;
        setup.ddc = {{0, 4.0}, {3, 8.0}};
        setup.format = SampleFormat::Ddc(16, true);
        RunDuration duration;
        duration.Begin(setup);
        const auto packets = Cut(stream, c.cut);
        ASSERT_EQ(packets.size(), c.packets.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const auto verdict = duration.Take(packets[i].data(), packets[i].size());
            const auto check = [](const RunDuration::VitaStamp& stamp, int k) {
                ASSERT_EQ(stamp.seen, k >= 0);
                if (k < 0)
                    return;
                EXPECT_EQ(stamp.seconds, 7u + static_cast<std::uint32_t>(k));
                EXPECT_EQ(stamp.fraction, 1000u + static_cast<std::uint64_t>(k));
                // Stamped with the sample count, as the board does by default.
                EXPECT_EQ(stamp.index, 1000u + static_cast<std::uint64_t>(k));
                EXPECT_DOUBLE_EQ(stamp.sampleSeconds, (k == 1 ? 8.0 : 4.0) / 4e6);
                EXPECT_EQ(D::VitaPacketType.Get(stamp.header), D::VitaDataPacket);
            };
            check(verdict.begun, c.packets[i].begun);
            check(verdict.ended, c.packets[i].ended);
            if (c.packets[i].ended >= 0) {
                EXPECT_DOUBLE_EQ(verdict.ended.fillSeconds,
                                 40 * (c.packets[i].ended == 1 ? 8.0 : 4.0) / 4e6);
            }
        }
    }
}

// Channels at different decimations each keep their own duration: the fast one's packets past
// its end are not kept while the slow one catches up, and the run is done once both are.
TEST(RunDuration, ChannelsOfOneBoardEachHoldTheirDuration)
{
    RunDuration::Setup setup;
    setup.seconds = 1.0;
    setup.clockHz = 4096.0;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}, {1, 16.0}}; // 4096 and 256 samples of the duration
    setup.format = SampleFormat::Ddc(16, true);
    RunDuration duration;
    duration.Begin(setup);
    struct Step
    {
        unsigned core;
        std::uint64_t first;
        bool keep;
        bool done;
    };
    const Step steps[] = {
        {0, 0, true, false},    {1, 0, true, false},    {0, 1024, true, false},
        {0, 2048, true, false}, {0, 3072, true, false}, {0, 4096, false, false},
        {1, 128, true, true},   {0, 5120, false, true}, {1, 256, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.core) + " at " + std::to_string(step.first));
        const auto packet = Vita(step.core, step.first, step.core == 0 ? 1024 : 128);
        const auto verdict = duration.Take(packet.data(), packet.size());
        EXPECT_EQ(verdict.keep, step.keep);
        EXPECT_EQ(verdict.sampleWords, step.core == 0 ? 1024u : 128u);
        EXPECT_EQ(duration.Done(), step.done);
    }
    EXPECT_DOUBLE_EQ(duration.KeptSeconds(0), 1.0);
    EXPECT_DOUBLE_EQ(duration.KeptSeconds(1), 1.0);
}

// Raw samples: their sample time is the count of sample times before them; a framed capture is
// kept to the end of the frame that reaches the duration. Words that are no VITA packet in a DDC
// stream are kept and counted whole.
TEST(RunDuration, RawSamplesAndStrayWords)
{
    RunDuration::Setup raw;
    raw.seconds = 1.0;
    raw.clockHz = 1000.0; // 1000 sample times
    raw.rawInputs = 2;
    raw.format = SampleFormat::Raw(12, 2);
    raw.frameSamples = 300; // 300 words of two inputs
    RunDuration duration;
    duration.Begin(raw);
    std::vector<std::uint32_t> words(100, 0);
    std::size_t kept = 0;
    for (int n = 0; n < 40 && !duration.Done(); ++n) {
        const auto verdict = duration.Take(words.data(), words.size());
        kept += verdict.keep ? 1 : 0;
        EXPECT_EQ(verdict.whole, (n + 1) % 3 == 0) << n;
    }
    EXPECT_EQ(kept, 12u) << "four frames of 300 sample times reach the 1000th";
    EXPECT_EQ(duration.ChannelSpan(0).end, 1200u);

    RunDuration::Setup ddc;
    ddc.ddcPackets = true;
    ddc.ddc = {{0, 1.0}};
    duration.Begin(ddc);
    EXPECT_FALSE(duration.Limits());
    const auto verdict = duration.Take(words.data(), words.size());
    EXPECT_TRUE(verdict.keep);
    EXPECT_EQ(verdict.sampleWords, words.size());
    EXPECT_TRUE(verdict.whole);
}

// One channel's VITA packets of 40 samples (48 words) cut into packets that split them: the
// packet that holds the end of the VITA packet reaching the duration's end is kept, and every
// VITA packet a kept packet holds a word of is kept to its last word. The run is done at the
// first packet that then ends between VITA packets.
TEST(RunDuration, VitaPacketsThatGoOnInTheNextPacketAreKeptToTheirLastWord)
{
    struct Case
    {
        std::size_t cut;       // words of each packet
        std::uint64_t samples; // of the duration
    };
    // 60: the VITA packet that reaches sample 150 (words 144 to 192) ends in the next packet,
    // which ends at 240 on a whole one. 56: that packet also ends inside the next VITA packet,
    // which is then kept too, and the one after, up to 336. 52: a header split at 52, the
    // second VITA packet reaching the end; whole again at 624. 50: the first packet, holding the
    // VITA packet that reaches the end, ends inside the next one's header; whole at 1200. 42:
    // the packet holding the end of the one that reaches sample 210 ends inside the next one's
    // header, which the next packet ends with, at 336.
    const Case cases[] = {{60, 150}, {56, 150}, {52, 50}, {50, 30}, {42, 210}};
    constexpr std::uint32_t vitaWords = 48;
    constexpr std::uint32_t perVita = vitaWords - D::VitaHeaderWords - D::VitaTrailerWords;
    std::vector<std::uint32_t> stream;
    for (std::uint64_t k = 0; k < 30; ++k) {
        const auto packet = Vita(0, k * perVita, perVita);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("packets of " + std::to_string(c.cut));
        RunDuration::Setup setup;
        setup.seconds = static_cast<double>(c.samples) / 1e6;
        setup.clockHz = 1e6;
        setup.ddcPackets = true;
        setup.ddc = {{0, 1.0}};
        setup.format = SampleFormat::Ddc(16, true);
        RunDuration duration;
        duration.Begin(setup);
        // The words up to the end of the VITA packet that reaches the duration's end, and the
        // first packet end after them that is a VITA packet's.
        const std::uint64_t reaching = (c.samples + perVita - 1) / perVita * vitaWords;
        std::size_t expected = (reaching + c.cut - 1) / c.cut;
        while (expected * c.cut % vitaWords != 0)
            ++expected;
        std::uint64_t words = 0;
        std::size_t taken = 0;
        for (const auto& packet : Cut(stream, c.cut)) {
            const auto verdict = duration.Take(packet.data(), packet.size());
            ++taken;
            words += verdict.sampleWords;
            EXPECT_TRUE(verdict.keep) << taken;
            EXPECT_EQ(verdict.whole, taken * c.cut % vitaWords == 0) << taken;
            if (duration.Done())
                break;
        }
        ASSERT_TRUE(duration.Done());
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(words, taken * c.cut / vitaWords * perVita) << "whole VITA payloads";
        EXPECT_GE(duration.ChannelSpan(0).end, (c.samples + perVita - 1) / perVita * perVita);
    }
}

// A frame that starts before the duration's end is kept whole, one that starts at it is not:
// one channel's frames of 100 samples, one every 125 samples.
TEST(RunDuration, AFrameThatStartsAtTheDurationsEndIsNotKept)
{
    for (const std::uint64_t end : {250u, 251u}) {
        SCOPED_TRACE("duration of " + std::to_string(end) + " samples");
        RunDuration::Setup setup;
        setup.seconds = static_cast<double>(end) / 1e6;
        setup.clockHz = 1e6;
        setup.ddcPackets = true;
        setup.ddc = {{0, 1.0}};
        setup.format = SampleFormat::Ddc(16, true);
        setup.frameSamples = 100;
        RunDuration duration;
        duration.Begin(setup);
        std::vector<bool> kept;
        for (std::uint64_t first = 0; !duration.Done() && first < 1000; first += 125) {
            const auto packet = Vita(0, first, 100);
            kept.push_back(duration.Take(packet.data(), packet.size()).keep);
        }
        EXPECT_TRUE(duration.Done());
        // The frame at 250 starts within a duration longer than 250 samples only.
        const std::vector<bool> expected =
            end == 251 ? std::vector<bool>{true, true, true} : std::vector<bool>{true, true, false};
        EXPECT_EQ(kept, expected);
        EXPECT_EQ(duration.ChannelSpan(0).end, end == 251 ? 350u : 225u);
    }
}

// Frames of every sample width hold their samples and span their sample times: a VITA packet
// holds the sample times its words have room for (a 16-bit I/Q pair a word, two 8-bit ones, two
// 16-bit or four 8-bit real samples, bypassed two of the input's; a 24- or 32-bit pair two
// words, a real sample one), less those its trailer's pad bytes say the last word leaves empty
// (a frame that ends within a word). Five frames of 100 or 101 sample times, a frame delay of 30
// apart, in VITA packets of at most 40 payload words cut into packets that split them, stamped
// or not: the samples counted are the frames' (an I/Q pair's parts apart) and the last frame
// ends at 650 or 655; unframed, five full VITA packets back to back.
TEST(RunDuration, FramesOfEverySampleWidthHoldTheirSamples)
{
    using Stamps = RunDuration::Stamps;
    struct Case
    {
        const char* name;
        SampleFormat format;
        std::uint32_t timeBytes; // of a sample time in the words
        std::uint32_t frame;     // 0: unframed
    };
    const Case cases[] = {
        {"16-bit I/Q, even frames", SampleFormat::Ddc(16, true), 4, 100},
        {"16-bit I/Q, odd frames", SampleFormat::Ddc(16, true), 4, 101},
        {"8-bit I/Q, odd frames", SampleFormat::Ddc(8, true), 2, 101},
        {"8-bit real, frames of 4n + 1", SampleFormat::Ddc(8, false), 1, 101},
        {"16-bit real, odd frames", SampleFormat::Ddc(16, false), 2, 101},
        {"24-bit I/Q", SampleFormat::Ddc(24, true), 8, 100},
        {"32-bit I/Q", SampleFormat::Ddc(32, true), 8, 100},
        {"24-bit real, odd frames", SampleFormat::Ddc(24, false), 4, 101},
        {"bypassed, even frames", SampleFormat::Bypassed(12), 2, 100},
        {"bypassed, odd frames", SampleFormat::Bypassed(12), 2, 101},
        {"24-bit I/Q, unframed", SampleFormat::Ddc(24, true), 8, 0},
        {"8-bit real, unframed", SampleFormat::Ddc(8, false), 1, 0},
    };
    constexpr std::uint32_t delay = 30;
    constexpr std::uint32_t payloadWords = 40;
    constexpr std::uint64_t frames = 5;
    for (const Case& c : cases) {
        const std::uint32_t perPacket = payloadWords * 4 / c.timeBytes;
        const std::uint32_t frame = c.frame != 0 ? c.frame : perPacket;
        const std::uint32_t gap = c.frame != 0 ? delay : 0;
        for (const Stamps stamps : {Stamps::SampleCount, Stamps::None}) {
            // The frames' VITA packets as the board's framers make them.
            std::vector<std::uint32_t> stream;
            std::uint64_t first = gap;
            for (std::uint64_t k = 0; k < frames; ++k) {
                for (std::uint32_t done = 0; done < frame;) {
                    const std::uint32_t times = std::min(perPacket, frame - done);
                    const std::uint32_t words = (times * c.timeBytes + 3) / 4;
                    const auto packet = Vita(1, stamps == Stamps::None ? 0 : first + done, words, 0,
                                             words * 4 - times * c.timeBytes);
                    stream.insert(stream.end(), packet.begin(), packet.end());
                    done += times;
                }
                first += frame + gap;
            }
            for (const std::size_t cut : {12u, 62u}) {
                SCOPED_TRACE(std::string(c.name) + ", stamps " +
                             std::to_string(static_cast<unsigned>(stamps)) + ", packets of " +
                             std::to_string(cut));
                RunDuration::Setup setup;
                setup.clockHz = 1e6;
                setup.ddcPackets = true;
                setup.ddc = {{1, 1.0}};
                setup.format = c.format;
                setup.frameSamples = c.frame;
                setup.frameDelay = delay;
                setup.scheduler = true;
                setup.stamps = stamps;
                RunDuration duration;
                duration.Begin(setup);
                std::uint64_t samples = 0;
                for (const auto& packet : Cut(stream, cut))
                    samples += duration.Take(packet.data(), packet.size()).samples;
                EXPECT_EQ(samples, frames * frame * (c.format.complex ? 2 : 1));
                const RunDuration::Span span = duration.ChannelSpan(0);
                EXPECT_EQ(span.first, gap);
                EXPECT_EQ(span.end, first - gap);
            }
        }
    }
}

// A framed channel's frames of 1000 samples come every 5000 (10 ms of 50 ms at 100 kHz) from
// 0.8 s of the board's clock on, re-armed by the framer's scheduler: a run of 0.3 s keeps the
// six frames that start within it and is done once the sixth is in, the seventh starting at its
// end, however the packets are stamped: with the sample count, the real time (the integer
// timestamp's second going on at 1 s), a free-running count of sample clocks, or nothing, when
// the frame size and delay time the frames. The count of the frames' samples never does.
TEST(RunDuration, FramedChannelsLastTheirDurationUnderEveryTimestampMode)
{
    using Stamps = RunDuration::Stamps;
    constexpr double clockHz = 25.6e6;
    constexpr double decimation = 256;
    constexpr double rate = clockHz / decimation;
    constexpr std::uint32_t loaded = 1'700'000'000; // the integer seconds at the capture's start
    for (const Stamps stamps :
         {Stamps::SampleCount, Stamps::RealTime, Stamps::FreeCount, Stamps::None}) {
        SCOPED_TRACE("timestamp mode " + std::to_string(static_cast<unsigned>(stamps)));
        RunDuration::Setup setup;
        setup.seconds = 0.3;
        setup.clockHz = clockHz;
        setup.ddcPackets = true;
        setup.ddc = {{2, decimation}};
        setup.format = SampleFormat::Ddc(16, true);
        setup.frameSamples = 1000;
        setup.frameDelay = 4000;
        setup.scheduler = true;
        setup.stamps = stamps;
        RunDuration duration;
        duration.Begin(setup);
        EXPECT_EQ(duration.Timing(), stamps == Stamps::None ? RunDuration::FrameTiming::Scheduler
                                                            : RunDuration::FrameTiming::Stamps);
        std::size_t kept = 0;
        std::size_t frames = 0;
        for (; !duration.Done() && frames < 100; ++frames) {
            // A frame of two VITA packets, each stamped at its first sample, each coming as its
            // last sample is taken.
            for (const std::uint64_t half : {0u, 500u}) {
                const std::uint64_t first = 80'000 + frames * 5000 + half; // from 0.8 s
                const double seconds = static_cast<double>(first) / rate;
                const double whole = std::floor(seconds);
                std::uint64_t fraction = first;
                if (stamps == Stamps::RealTime)
                    fraction = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e12));
                else if (stamps == Stamps::FreeCount)
                    fraction = first * static_cast<std::uint64_t>(decimation);
                else if (stamps == Stamps::None)
                    fraction = 0;
                const auto packet =
                    Vita(2, fraction, 500, loaded + static_cast<std::uint32_t>(whole));
                kept += duration.Take(packet.data(), packet.size()).keep ? 1 : 0;
            }
        }
        EXPECT_TRUE(duration.Done());
        EXPECT_EQ(frames, 6u) << "six frames start within 0.3 s, the seventh at its end";
        EXPECT_EQ(kept, 12u);
        EXPECT_NEAR(duration.KeptSeconds(0), 0.26, 1e-9);
    }
}

// A VITA packet of another kind than data (a context packet) before a data packet in one
// packet: it holds no sample words and times nothing, and the data packet after it is timed.
TEST(RunDuration, AContextPacketBeforeDataInOnePacket)
{
    RunDuration::Setup setup;
    setup.seconds = 60e-6;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    RunDuration duration;
    duration.Begin(setup);
    constexpr std::uint32_t contextType = 4;
    std::vector<std::uint32_t> context(12, 0);
    context[0] = D::VitaPacketType.Put(contextType) | 8u << 24 | 12u;
    context[1] = D::FirstStream;
    for (const std::uint64_t first : {0u, 40u}) {
        SCOPED_TRACE(first);
        std::vector<std::uint32_t> packet = context;
        const auto data = Vita(0, first, 40);
        packet.insert(packet.end(), data.begin(), data.end());
        const auto verdict = duration.Take(packet.data(), packet.size());
        EXPECT_TRUE(verdict.keep);
        EXPECT_TRUE(verdict.whole);
        EXPECT_EQ(verdict.sampleWords, 40u);
        EXPECT_EQ(duration.Done(), first == 40);
    }
    EXPECT_EQ(duration.ChannelSpan(0).end, 80u);
}

// Frames without stamps that the host re-arms: each starts its frame delay after its arm, on the
// host's clock from the run's start arm, or after the last frame's end where it was armed while
// that frame was under way. The packets' arrival, here all at once after the last arm, times
// nothing. Frames of 100 samples, a delay of 50, a run of 1000 samples at 1 MHz; a second run of
// the same object, 10 s later, is timed from its own arms alone.
TEST(RunDuration, FramesWithoutStampsStartFromTheHostsArms)
{
    RunDuration::Setup setup;
    setup.seconds = 1e-3;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{1, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    setup.frameSamples = 100;
    setup.frameDelay = 50;
    setup.stamps = RunDuration::Stamps::None;
    RunDuration duration;
    for (const std::int64_t startNs : {7'000'000'000, 17'000'000'000}) {
        SCOPED_TRACE(startNs);
        duration.Begin(setup);
        ASSERT_EQ(duration.Timing(), RunDuration::FrameTiming::HostArms);
        // The start arms the frame at 50; then arms at 100 (under way: 200), 600 (650), 700
        // (under way: 800) and 1100 (1150, past the end at 50 + 1000).
        for (const std::int64_t us : {0, 100, 600, 700, 1100})
            duration.Armed(startNs + us * 1000);
        const std::vector<bool> expected{true, true, true, true, false};
        std::vector<bool> kept;
        for (std::size_t frame = 0; frame < expected.size(); ++frame) {
            EXPECT_FALSE(duration.Done()) << frame;
            for (int half = 0; half < 2; ++half) {
                const auto packet = Vita(1, 0, 50);
                const bool keep = duration.Take(packet.data(), packet.size()).keep;
                if (half == 0)
                    kept.push_back(keep);
            }
        }
        EXPECT_EQ(kept, expected);
        EXPECT_TRUE(duration.Done());
        const RunDuration::Span span = duration.ChannelSpan(0);
        EXPECT_EQ(span.first, 50u);
        EXPECT_EQ(span.end, 900u);
    }
}

// A capture that waits for a trigger or the external PPS starts after the run's start arm: its
// first frame, its delay after the capture's start, and the host's arms after it are timed from
// the time the host took the first frame's packet less the frame's samples, however long the
// capture waited. Frames of 100 samples after a delay of 50 at 1 MHz, each re-armed 20 us after
// the host took the last one: the frames start every 170 us, and a run of 700 us keeps five.
TEST(RunDuration, HostArmsOfACaptureThatWaitedCountFromItsFirstFrame)
{
    RunDuration::Setup setup;
    setup.seconds = 700e-6;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    setup.frameSamples = 100;
    setup.frameDelay = 50;
    setup.stamps = RunDuration::Stamps::None;
    setup.captureWaits = true;
    constexpr std::int64_t startNs = 5'000'000'000;
    for (const std::int64_t waitUs : {0, 100'000, 1'000'000}) {
        SCOPED_TRACE(waitUs);
        RunDuration duration;
        duration.Begin(setup);
        duration.Armed(startNs);
        // The capture starts `waitUs` after the start arm; its frame k ends at 150 + 170 k.
        const std::int64_t captureNs = startNs + waitUs * 1000;
        std::vector<bool> kept;
        for (std::int64_t k = 0; k < 6 && !duration.Done(); ++k) {
            const std::int64_t takenNs = captureNs + (150 + 170 * k) * 1000;
            const auto packet = Vita(0, 0, 100);
            kept.push_back(duration.Take(packet.data(), packet.size(), takenNs).keep);
            duration.Armed(takenNs + 20'000);
        }
        EXPECT_EQ(kept, (std::vector<bool>{true, true, true, true, true}));
        EXPECT_TRUE(duration.Done());
        EXPECT_EQ(duration.ChannelSpan(0).first, 50u);
        EXPECT_EQ(duration.ChannelSpan(0).end, 50u + 4 * 170 + 100);
    }
}

// More host arms than are held (256) before every channel has taken them: those every channel
// has taken go, and each channel still takes its own next arm, also a channel that lags the
// others by every frame. Two channels, frames of 100 samples after a delay of 50 at 1 MHz, armed
// every 200 us (each arm after the last frame's end), 320 frames: a run of 60 ms keeps 300.
TEST(RunDuration, ManyHeldHostArmsKeepEachChannelsNextArm)
{
    RunDuration::Setup setup;
    setup.seconds = 0.06;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}, {1, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    setup.frameSamples = 100;
    setup.frameDelay = 50;
    setup.stamps = RunDuration::Stamps::None;
    constexpr std::int64_t startNs = 3'000'000'000;
    constexpr std::size_t frames = 320;
    for (const bool lags : {false, true}) {
        SCOPED_TRACE(lags ? "channel 1 takes its frames after the last arm" : "alike");
        RunDuration duration;
        duration.Begin(setup);
        std::vector<std::size_t> kept(2, 0);
        const auto take = [&](unsigned core) {
            const auto packet = Vita(core, 0, 100);
            kept[core] += duration.Take(packet.data(), packet.size()).keep ? 1 : 0;
        };
        for (std::size_t k = 0; k < frames; ++k) {
            duration.Armed(startNs + static_cast<std::int64_t>(k) * 200'000);
            take(0);
            if (!lags)
                take(1);
        }
        if (lags)
            for (std::size_t k = 0; k < frames; ++k)
                take(1);
        EXPECT_EQ(kept, (std::vector<std::size_t>{300, 300}));
        EXPECT_TRUE(duration.Done());
        for (std::size_t channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(duration.ChannelSpan(channel).first, 50u) << channel;
            EXPECT_EQ(duration.ChannelSpan(channel).end, 50u + 299 * 200 + 100) << channel;
        }
    }
}

// A channel whose next frame can start no earlier than past the duration's end, its frame delay
// after the last frame's end, has its duration once that frame is in: the run does not wait for
// the next one. Frames of 16384 samples in four VITA packets at 1.8 GHz and decimation 16384
// (109,863 samples a second), each frame its delay after the last, stamped or not, re-armed by
// the scheduler or the host.
TEST(RunDuration, AChannelIsDoneOnceItsNextFrameCanOnlyStartPastTheEnd)
{
    using Stamps = RunDuration::Stamps;
    struct Case
    {
        std::uint64_t delay;
        double seconds;
        std::size_t frames; // in once the channel is done
    };
    const Case cases[] = {
        {1'000'000, 0.3, 1},  // the next frame 9.1 s after the first one's end
        {1'000'000, 12.0, 2}, // the second starts 9.25 s after the first, the third at 18.5 s
        {10'000, 0.3, 2},     // the second could start within 0.3 s: it is waited for
    };
    constexpr std::uint64_t frame = 16384;
    for (const Case& c : cases)
        for (const Stamps stamps : {Stamps::SampleCount, Stamps::None})
            for (const bool scheduler : {true, false}) {
                SCOPED_TRACE("delay " + std::to_string(c.delay) + ", " + std::to_string(c.seconds) +
                             " s, timestamp mode " + std::to_string(static_cast<unsigned>(stamps)) +
                             (scheduler ? ", scheduler" : ", host"));
                RunDuration::Setup setup;
                setup.seconds = c.seconds;
                setup.clockHz = 1.8e9;
                setup.ddcPackets = true;
                setup.ddc = {{0, 16384.0}};
                setup.format = SampleFormat::Ddc(16, true);
                setup.frameSamples = frame;
                setup.frameDelay = c.delay;
                setup.scheduler = scheduler;
                setup.stamps = stamps;
                RunDuration duration;
                duration.Begin(setup);
                std::size_t frames = 0;
                for (; frames < 5 && !duration.Done(); ++frames)
                    for (std::uint64_t at = 0; at < frame; at += 4096) {
                        const auto packet =
                            Vita(0, c.delay + frames * (frame + c.delay) + at, 4096);
                        EXPECT_TRUE(duration.Take(packet.data(), packet.size()).keep);
                    }
                EXPECT_TRUE(duration.Done());
                EXPECT_EQ(frames, c.frames);
                EXPECT_EQ(duration.ChannelSpan(0).end - duration.ChannelSpan(0).first,
                          c.frames * frame + (c.frames - 1) * c.delay);
            }
}

// Two channels whose VITA packets go on from one packet into the next: a packet that ends inside
// one that the duration would not keep (its channel has its duration) keeps it, so the next
// packet, kept for the other channel's VITA packet, never holds a tail without its header.
TEST(RunDuration, APacketEndingInsideAVitaPacketKeepsItWhole)
{
    RunDuration::Setup setup;
    setup.seconds = 80e-6;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}, {1, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    RunDuration duration;
    duration.Begin(setup);
    // VITA packets of 40 samples (48 words): channel 0 at 0 and 40, channel 1 at 0, channel 0 at
    // 80 (past its end), channel 1 at 40; cut after 144 and 164 words.
    std::vector<std::uint32_t> stream;
    for (const auto& [core, first] : std::vector<std::pair<unsigned, std::uint64_t>>{
             {0, 0}, {0, 40}, {1, 0}, {0, 80}, {1, 40}}) {
        const auto packet = Vita(core, first, 40);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    struct Step
    {
        std::size_t words;
        bool keep;
        bool whole;
    };
    const Step steps[] = {{144, true, true}, {20, true, false}, {76, true, true}};
    std::size_t at = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(at);
        const auto verdict = duration.Take(stream.data() + at, step.words);
        at += step.words;
        EXPECT_EQ(verdict.keep, step.keep);
        EXPECT_EQ(verdict.whole, step.whole);
    }
    EXPECT_TRUE(duration.Done());
    EXPECT_EQ(duration.ChannelSpan(0).end, 120u) << "the VITA packet past the end kept whole";
    EXPECT_EQ(duration.ChannelSpan(1).end, 80u);
}

// A context packet on its own goes with the run while a channel still lacks its duration, and
// is not kept once every channel has it, no more than the data packets after the end.
TEST(RunDuration, ContextPacketsAreKeptUntilEveryChannelHasItsDuration)
{
    RunDuration::Setup setup;
    setup.seconds = 40e-6;
    setup.clockHz = 1e6;
    setup.ddcPackets = true;
    setup.ddc = {{0, 1.0}, {1, 1.0}};
    setup.format = SampleFormat::Ddc(16, true);
    RunDuration duration;
    duration.Begin(setup);
    constexpr std::uint32_t contextType = 4;
    std::vector<std::uint32_t> context(12, 0);
    context[0] = D::VitaPacketType.Put(contextType) | 8u << 24 | 12u;
    context[1] = D::FirstStream;
    struct Step
    {
        int core; // -1: the context packet
        std::uint64_t first;
        bool keep;
        bool done;
    };
    const Step steps[] = {
        {-1, 0, true, false}, {0, 0, true, false},  {-1, 0, true, false},
        {1, 0, true, true},   {-1, 0, false, true}, {0, 40, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.core) + " at " + std::to_string(step.first));
        const auto packet = step.core < 0 ? context : Vita(step.core, step.first, 40);
        EXPECT_EQ(duration.Take(packet.data(), packet.size()).keep, step.keep);
        EXPECT_EQ(duration.Done(), step.done);
    }
}

} // namespace

// Frames the host re-arms that fall behind: once the board has had no frame armed for longer than
// a frame delay and a frame of its slowest channel (which each re-arm follows), the run's first
// such gap is found, in the packet whose frame starts after it, with its length on the board's
// clock. Two channels at 1 MHz decimating by 1 and 2, frames of 100 samples after a delay of 50:
// the slow channel's frame and delay take 300 us. Each re-arm comes `gap` after the slow frame's
// end, its third `late` after it instead; the frames are placed from the host's arms or carry
// their sample counts. With the framer's scheduler the host re-arms nothing, and a gap is none of
// its doing.
TEST(RunDuration, TheFirstLateRearmOfARunIsFoundOnTheBoardsClock)
{
    struct Case
    {
        const char* name;
        RunDuration::Stamps stamps;
        double seconds; // 0: no duration
        bool scheduler;
        std::int64_t lateUs;
        bool found;
    };
    using S = RunDuration::Stamps;
    const Case cases[] = {
        {"on time", S::None, 0.01, false, 20, false},
        {"idle one frame and delay", S::None, 0.01, false, 300, false},
        {"late, host arms", S::None, 0.01, false, 400, true},
        {"late, host arms, no duration", S::None, 0.0, false, 400, true},
        {"late, sample counts", S::SampleCount, 0.01, false, 400, true},
        {"late, sample counts, no duration", S::SampleCount, 0.0, false, 400, true},
        {"a gap with the scheduler", S::SampleCount, 0.01, true, 400, false},
    };
    constexpr std::int64_t startNs = 2'000'000'000;
    constexpr std::int64_t gapUs = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDuration::Setup setup;
        setup.seconds = c.seconds;
        setup.clockHz = 1e6;
        setup.ddcPackets = true;
        setup.ddc = {{0, 1.0}, {1, 2.0}};
        setup.format = SampleFormat::Ddc(16, true);
        setup.frameSamples = 100;
        setup.frameDelay = 50;
        setup.stamps = c.stamps;
        setup.scheduler = c.scheduler;
        RunDuration duration;
        duration.Begin(setup);
        std::int64_t armUs = 0;
        duration.Armed(startNs);
        std::vector<int> lateIn; // the packets that found it
        for (int k = 0; k < 6; ++k) {
            // Each channel's frame k starts its delay after the arm, at the channel's own rate.
            for (const unsigned core : {0u, 1u}) {
                const std::uint64_t first = static_cast<std::uint64_t>(armUs) / (core + 1) + 50;
                const auto packet = Vita(core, first, 100);
                if (duration.Take(packet.data(), packet.size()).lateRearm)
                    lateIn.push_back(2 * k + static_cast<int>(core));
            }
            // The slow channel's frame ends 300 us after its arm.
            armUs += 300 + (k == 2 ? c.lateUs : gapUs);
            duration.Armed(startNs + armUs * 1000);
        }
        const RunDuration::LateRearm& late = duration.FirstLateRearm();
        EXPECT_EQ(late.seen, c.found);
        if (c.found) {
            EXPECT_EQ(lateIn, std::vector<int>{7});
            EXPECT_NEAR(late.idleSeconds, c.lateUs * 1e-6, 1e-9);
            EXPECT_NEAR(late.cycleSeconds, 300e-6, 1e-12);
        } else {
            EXPECT_TRUE(lateIn.empty());
        }
    }
}
