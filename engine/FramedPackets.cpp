#include "engine/FramedPackets.h"

#include "engine/AppConstants.h"

#include <algorithm>
#include <vector>

namespace Corvane::FramedPackets {

namespace {

// Header and trailer words of a VITA packet.
constexpr std::uint64_t VitaOverhead = 8;

// The divisors of `n`, largest first.
std::vector<std::uint64_t> Divisors(std::uint64_t n)
{
    std::vector<std::uint64_t> low;
    std::vector<std::uint64_t> high;
    for (std::uint64_t d = 1; d * d <= n; ++d) {
        if (n % d != 0)
            continue;
        low.push_back(d);
        if (d != n / d)
            high.push_back(n / d);
    }
    std::reverse(low.begin(), low.end());
    high.insert(high.end(), low.begin(), low.end());
    return high;
}

// One channel's frame: `packets` VITA packets, each of `full` words but the last, of `tail`.
struct FrameCut
{
    std::uint64_t packets = 0;
    std::uint64_t full = 0;
    std::uint64_t tail = 0;
};

// As the framers cut a frame: each VITA packet holds the whole sample times its payload has
// room for, the last one what is left.
FrameCut CutOf(const DdcStream& stream)
{
    if (stream.vitaWords <= VitaOverhead || stream.frameSamples == 0)
        return {};
    const std::uint64_t times = std::max<std::uint64_t>(
        stream.format.Times(std::uint64_t{stream.vitaWords - VitaOverhead} * 4), 1);
    FrameCut cut;
    cut.packets = (stream.frameSamples + times - 1) / times;
    cut.tail = stream.format.Words(stream.frameSamples - (cut.packets - 1) * times) + VitaOverhead;
    cut.full = cut.packets == 1 ? cut.tail : stream.format.Words(times) + VitaOverhead;
    return cut;
}

} // namespace

std::uint32_t Largest(std::uint32_t regionLimit)
{
    return std::min<std::uint32_t>(regionLimit, AppConstants::DefaultPacketSize());
}

bool Poor(std::uint64_t packetWords, std::uint64_t askedWords)
{
    return packetWords * 2 < askedWords;
}

std::uint64_t RawCut(std::uint64_t frameWords, std::uint64_t wantedWords)
{
    if (frameWords <= wantedWords)
        return frameWords;
    for (const std::uint64_t d : Divisors(frameWords))
        if (d <= wantedWords)
            return d;
    return 0;
}

std::uint64_t DdcStream::FrameWords() const
{
    const FrameCut cut = CutOf(*this);
    if (cut.packets == 0)
        return 0;
    return std::uint64_t{channels} * ((cut.packets - 1) * cut.full + cut.tail);
}

std::uint64_t DdcCut(const DdcStream& stream, std::uint64_t limitWords)
{
    const std::uint64_t frame = stream.FrameWords();
    if (frame == 0)
        return 0;
    const FrameCut cut = CutOf(stream);
    const std::uint64_t perChannel = cut.packets;
    const std::uint64_t tail = cut.tail;
    const std::uint64_t full = cut.full;
    const bool alike = tail == full;
    if (!alike && !stream.oneRate)
        return 0;
    if (frame <= limitWords)
        return frame;
    // A packet shorter than the frame ends first among the full VITA packets, which take at
    // least half of it: its size is a number of them.
    if (frame % full != 0)
        return 0;
    // At one rate the channels' last VITA packets come after all their full ones.
    const std::uint64_t beforeTails = std::uint64_t{stream.channels} * (perChannel - 1) * full;
    for (const std::uint64_t m : Divisors(frame / full)) {
        const std::uint64_t packet = m * full;
        if (packet > limitWords)
            continue;
        if (alike)
            return packet;
        bool whole = true;
        for (std::uint64_t end = (beforeTails + packet - 1) / packet * packet; whole && end < frame;
             end += packet)
            whole = (end - beforeTails) % tail == 0;
        if (whole)
            return packet;
    }
    return 0;
}

std::optional<std::uint64_t> NearestFrameSize(std::uint64_t from, std::uint64_t unit,
                                              std::uint64_t highest,
                                              const std::function<bool(std::uint64_t)>& good)
{
    if (unit == 0)
        return std::nullopt;
    // The search runs on the GUI thread at a start: a few thousand sizes each way at most.
    constexpr std::uint64_t Steps = 4096;
    for (std::uint64_t d = unit; d <= from && d / unit <= Steps; d += unit) {
        if (from - d >= unit && good(from - d))
            return from - d;
        if (from + d <= highest && good(from + d))
            return from + d;
    }
    return std::nullopt;
}

} // namespace Corvane::FramedPackets
