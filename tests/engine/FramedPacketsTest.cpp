#include "engine/FramedPackets.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace Corvane;
using FramedPackets::DdcStream;

constexpr std::uint64_t Largest = 0x60000;

// The ends of the VITA packets of one frame of every channel as a board at one rate sends them:
// the first packet of each channel, then the second of each, ... each channel's last one
// shorter; each holds the whole sample times its payload has room for, an I/Q pair or a sample
// of the slots of its format.
std::set<std::uint64_t> VitaEnds(const DdcStream& s)
{
    const std::uint64_t timeBytes = (s.format.complex ? 2 : 1) * s.format.slotBits / 8;
    const std::uint64_t perPacket = (s.vitaWords - 8) * 4 / timeBytes;
    std::vector<std::vector<std::uint64_t>> sizes(s.channels);
    for (auto& channel : sizes)
        for (std::uint64_t left = s.frameSamples; left > 0;) {
            const std::uint64_t times = std::min(left, perPacket);
            channel.push_back((times * timeBytes + 3) / 4 + 8);
            left -= times;
        }
    std::set<std::uint64_t> ends;
    std::uint64_t at = 0;
    for (std::size_t n = 0; n < sizes.front().size(); ++n)
        for (const auto& channel : sizes)
            ends.insert(at += channel[n]);
    return ends;
}

// Whether packets of `packet` words, frame after frame, each end on a VITA packet's end.
bool EndsWhole(const DdcStream& s, std::uint64_t packet)
{
    const std::set<std::uint64_t> ends = VitaEnds(s);
    const std::uint64_t frame = *ends.rbegin();
    if (frame % packet != 0)
        return false;
    for (std::uint64_t end = packet; end <= frame; end += packet)
        if (!ends.contains(end))
            return false;
    return true;
}

// At one rate the cut is the largest packet within the limit that ends on whole VITA packets,
// found against the VITA packets as the board sends them; frames that fit go whole.
TEST(FramedPackets, DdcCutIsTheLargestThatEndsOnWholeVitaPackets)
{
    struct Case
    {
        DdcStream stream;
        std::uint64_t cut; // 0: none
    };
    const Case cases[] = {
        {{1, 4104, 1000}, 1008},
        {{8, 4104, 4096}, 8 * 4104},
        {{4, 4104, 8192}, 4 * 8208},
        {{4, 4104, 24 * 4096}, 48 * 4104},
        {{1, 4104, 97 * 4096}, 4104},
        {{8, 4104, 300000}, 0},
        {{8, 4104, 1100000}, 0},
        // The channels' last VITA packets make one whole one: they end a packet together.
        {{8, 4104, 299513}, 65 * 4104},
        {{4, 4104, 26 * 4096 + 1018}, 35 * 4104},
        {{2, 1032, 199 * 1024 + 508}, 133 * 1032},
        // One VITA packet a packet would end inside the channels' last ones.
        {{3, 4104, 137896}, 0},
        {{3, 1032, 120000}, 362832},
        {{3, 264, 262144}, 1024 * 264},
        {{5, 264, 200000}, 0},
        {{6, 520, 150000}, 0},
        // Pairs of two words in packets of 33 payload words: 16 pairs, 32 words each.
        {{1, 41, 1000, true, false, SampleFormat::Ddc(24, true)}, 2504},
        {{8, 4104, 300000, true, false, SampleFormat::Ddc(32, true)}, 0},
        {{2, 4104, 2048 * 24, true, false, SampleFormat::Ddc(32, true)}, 48 * 4104},
        // Two 8-bit pairs a word, the frame's last in a word of its own.
        {{4, 4104, 5001, true, false, SampleFormat::Ddc(8, true)}, 4 * (2501 + 8)},
        // Two of the input's samples a word.
        {{2, 1032, 4097, true, true, SampleFormat::Bypassed(12)}, 2 * (2049 + 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stream.channels << " x " << c.stream.frameSamples
                                        << " in " << c.stream.vitaWords);
        const std::uint64_t cut = FramedPackets::DdcCut(c.stream, Largest);
        EXPECT_EQ(cut, c.cut);
        const std::uint64_t frame = c.stream.FrameWords();
        // Against every size the limit allows: the cut ends whole, no larger one does.
        for (std::uint64_t packet = std::min(frame, Largest); packet > cut; --packet) {
            if (frame % packet == 0) {
                ASSERT_FALSE(EndsWhole(c.stream, packet)) << packet;
            }
        }
        if (cut != 0) {
            EXPECT_TRUE(EndsWhole(c.stream, cut));
        }
    }
}

// At several rates the channels' VITA packets go in no set order: a frame fits or is cut only
// when its VITA packets are all of one size.
TEST(FramedPackets, AtSeveralRatesOnlyVitaPacketsOfOneSizeAreCut)
{
    const auto cut = [](std::uint32_t channels, std::uint32_t samples) {
        return FramedPackets::DdcCut({channels, 4104, samples, false}, Largest);
    };
    EXPECT_EQ(cut(4, 1000), 4u * 1008);
    EXPECT_EQ(cut(4, 8192), 4u * 8208);
    EXPECT_EQ(cut(4, 24 * 4096), 48u * 4104);
    EXPECT_EQ(cut(4, 5000), 0u);
    EXPECT_EQ(cut(4, 26 * 4096 + 1018), 0u);
    EXPECT_EQ(cut(0, 4096), 0u);
}

// Raw frames go whole when they fit, else in the largest packets that divide them.
TEST(FramedPackets, RawCutDividesTheFrame)
{
    struct Case
    {
        std::uint64_t frame, wanted, cut;
    };
    for (const Case c : {Case{1000, 1024, 1000}, Case{3000, 1024, 1000}, Case{8248, 1024, 8},
                         Case{8240, 1024, 824}, Case{0x70000, 0x60000, 0x38000}}) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(FramedPackets::RawCut(c.frame, c.wanted), c.cut);
    }
    EXPECT_TRUE(FramedPackets::Poor(511, 1024));
    EXPECT_FALSE(FramedPackets::Poor(512, 1024));
}

// The nearest frame size a test takes, in whole units, the smaller of two as near, and none
// beyond the range.
TEST(FramedPackets, NearestFrameSizeLooksBothWaysInWholeUnits)
{
    std::vector<std::uint64_t> asked;
    const auto at = [&](std::set<std::uint64_t> good, std::uint64_t from, std::uint64_t highest) {
        asked.clear();
        return FramedPackets::NearestFrameSize(from, 8, highest, [&](std::uint64_t size) {
            asked.push_back(size);
            return good.contains(size);
        });
    };
    EXPECT_EQ(at({8240, 8256}, 8248, 100000), 8240u);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{8240}));
    EXPECT_EQ(at({8264}, 8248, 100000), 8264u);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{8240, 8256, 8232, 8264}));
    EXPECT_EQ(at({8256}, 8248, 8248), std::nullopt);
    EXPECT_EQ(at({16}, 24, 32), 16u);
    EXPECT_EQ(at({}, 24, 32), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{16, 32, 8}));
    // A frame size far from any that cuts well is not searched for without end.
    EXPECT_EQ(at({}, 8 * 1000000, 8 * 2000000), std::nullopt);
    EXPECT_LE(asked.size(), 2u * 4096u);
}

} // namespace
