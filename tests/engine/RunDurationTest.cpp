#include "engine/RunDuration.h"

#include "dsp/DspLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Corvane::RunDuration;
using D = Corvane::DspLayout::Ddc;

// A VITA packet of `samples` samples of DDC core `core` from sample index `first`.
std::vector<std::uint32_t> Vita(unsigned core, std::uint64_t first, std::uint32_t samples)
{
    const std::uint32_t words = samples + D::VitaHeaderWords + D::VitaTrailerWords;
    std::vector<std::uint32_t> packet(words, 0);
    packet[0] = 1u << 28 | 12u << 24 | words;
    packet[1] = 1u << 16 | (D::FirstStream + core);
    packet[5] = static_cast<std::uint32_t>(first >> 32);
    packet[6] = static_cast<std::uint32_t>(first);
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
// packets of a size that splits VITA packets (and, at 50 words, a header): the run keeps every
// frame that starts before the duration's end whole, and the packets end whole only where every
// frame and VITA packet does. The sample words are the VITA payloads alone.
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
    for (const std::size_t cut : {50u, 62u}) {
        SCOPED_TRACE(cut);
        RunDuration::Setup setup;
        setup.seconds = 250e-6;
        setup.clockHz = 4e6; // 250 samples of each channel at decimation 4
        setup.ddcPackets = true;
        setup.ddc = {{0, 4.0}, {3, 4.0}};
        setup.samplesPerWord = 1;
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
        EXPECT_EQ(taken, (6 * frameWords + cut - 1) / cut);
        EXPECT_EQ(words, 6 * 100u) << "payload words only";
        for (std::size_t c = 0; c < 2; ++c) {
            const RunDuration::Span span = duration.ChannelSpan(c);
            EXPECT_EQ(span.first, 8u);
            EXPECT_EQ(span.end, 324u);
            EXPECT_NEAR(duration.KeptSeconds(c), 316 * 4 / 4e6, 1e-12);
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
    setup.samplesPerWord = 1;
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
    raw.samplesPerWord = 2;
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

} // namespace
