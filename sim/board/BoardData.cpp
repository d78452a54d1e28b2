/*
 * Decodes board data packets and checks them against a computable sample pattern. CheckBoardPacket
 * tests one packet by itself: its size, its channels and each sample. BoardPacketTracker runs that
 * check first and then compares the packet with where the previous one of the same stream ended. A
 * check returns an empty string when all is well, else a text naming the first fault found.
 */
#include "sim/board/BoardData.h"
#include "support/StringUtils.h"

#include <bit>
#include <sstream>

namespace Sim {

namespace {

using Corvane::Bit;

// The sample position after `samples` more samples.
void Advance(std::uint32_t& time, std::uint32_t& slot, std::uint64_t samples, std::uint32_t n)
{
    // Slots run through the enabled channels and each full round is one time step: from slot 3
    // with n = 4, 6 more samples make 9, so time grows by 2 and the slot becomes 1. n must not be
    // 0; callers ensure this by rejecting packets without channels first.
    const std::uint64_t total = slot + samples;
    time += static_cast<std::uint32_t>(total / n);
    slot = static_cast<std::uint32_t>(total % n);
}

} // namespace

BoardPacket BoardPacket::Decode(std::span<const std::uint32_t> header)
{
    BoardPacket p;
    if (header.size() < HeaderWords)
        return p;
    p.id = Id.Get(header[0]);
    p.words = Size.Get(header[0]);
    p.sequence = header[1];
    p.sampleTime = header[2];
    p.channels = Channels.Get(header[3]);
    p.slot = Slot.Get(header[3]);
    p.frameStart = Bit(FrameStartBit).Get(header[3]) != 0;
    p.test = Bit(TestBit).Get(header[3]) != 0;
    p.testMode = TestMode.Get(header[3]);
    return p;
}

std::uint32_t BoardPacket::Word3() const
{
    return Channels.Put(channels) | Slot.Put(slot) | Bit(FrameStartBit).Put(frameStart) |
           Bit(TestBit).Put(test) | TestMode.Put(testMode);
}

std::uint16_t BoardPacket::Sample(std::uint32_t time, std::uint32_t channel, bool test,
                                  std::uint32_t testMode)
{
    // Test data ignores the channel: mode 1 at time 5 gives 0x0106. Otherwise the channel fills
    // the top four bits over the low 12 bits of the time, so channel 3 at time 0x1234 gives
    // 0x3234.
    if (test)
        return static_cast<std::uint16_t>(testMode * 0x0101u + time);
    return static_cast<std::uint16_t>((channel & 0xFu) << 12 | (time & 0xFFFu));
}

std::string CheckBoardPacket(std::span<const std::uint32_t> header,
                             std::span<const std::uint32_t> data)
{
    if (header.size() != BoardPacket::HeaderWords)
        return "header of " + std::to_string(header.size()) + " words";
    const BoardPacket p = BoardPacket::Decode(header);
    // The size field counts header and data together, in 32-bit words.
    if (p.words != header.size() + data.size())
        return "size field " + std::to_string(p.words) + " for " +
               std::to_string(header.size() + data.size()) + " words";
    const auto n = static_cast<std::uint32_t>(std::popcount(p.channels));
    if (n == 0)
        return "no channel enabled";
    // The slot indexes order below, where only the first n entries are filled.
    if (p.slot >= n)
        return "first slot " + std::to_string(p.slot) + " of " + std::to_string(n) + " channels";
    // Maps a slot to its channel number: a channel mask of 0x5 gives order 0, 2, so slot 1 is
    // channel 2.
    std::uint32_t order[16];
    for (std::uint32_t c = 0, k = 0; c < 16; ++c)
        if (p.channels & (1u << c))
            order[k++] = c;
    std::uint32_t time = p.sampleTime;
    std::uint32_t slot = p.slot;
    for (std::size_t i = 0; i < data.size() * 2; ++i) {
        // Each word holds two samples, the low half first: 0xBBBBAAAA yields 0xAAAA, then 0xBBBB.
        const auto got = static_cast<std::uint16_t>(data[i / 2] >> (i % 2 * 16));
        const std::uint16_t want = BoardPacket::Sample(time, order[slot], p.test, p.testMode);
        if (got != want)
            return "sample " + std::to_string(i) + " of packet " + std::to_string(p.sequence) +
                   " is 0x" + Corvane::Hex(got) + ", not 0x" + Corvane::Hex(want);
        Advance(time, slot, 1, n);
    }
    return {};
}

std::string CheckBoardPacket(std::span<const std::uint32_t> packet)
{
    // Must come before the split, since first and subspan require that many words to exist.
    if (packet.size() < BoardPacket::HeaderWords)
        return "packet of " + std::to_string(packet.size()) + " words";
    return CheckBoardPacket(packet.first(BoardPacket::HeaderWords),
                            packet.subspan(BoardPacket::HeaderWords));
}

std::string BoardPacketTracker::Check(std::span<const std::uint32_t> header,
                                      std::span<const std::uint32_t> data)
{
    std::string fault = CheckBoardPacket(header, data);
    if (!fault.empty())
        return fault;
    const BoardPacket p = BoardPacket::Decode(header);
    auto found = m_streams.find(p.id);
    // The first packet of a stream has nothing to be compared with, so it may start at any
    // sequence number, time and slot.
    if (found != m_streams.end()) {
        const Next& want = found->second;
        if (p.sequence != want.sequence)
            return "stream 0x" + Corvane::Hex(p.id) + ": sequence " + std::to_string(p.sequence) +
                   " after " + std::to_string(want.sequence - 1);
        if (p.sampleTime != want.sampleTime || p.slot != want.slot)
            return "stream 0x" + Corvane::Hex(p.id) + ": packet " + std::to_string(p.sequence) +
                   " starts at sample time " + std::to_string(p.sampleTime) + " slot " +
                   std::to_string(p.slot) + ", not " + std::to_string(want.sampleTime) + " slot " +
                   std::to_string(want.slot);
    }
    // Reached only by a packet that passed, so after a fault the stream still expects the same
    // packet and the count does not move.
    Next next{p.sequence + 1, p.sampleTime, p.slot,
              found != m_streams.end() ? found->second.count + 1 : 1};
    // Two samples per data word: 8 words over 4 channels from slot 0 move the time on by 4 and
    // return to slot 0.
    Advance(next.sampleTime, next.slot, data.size() * 2,
            static_cast<std::uint32_t>(std::popcount(p.channels)));
    m_streams[p.id] = next;
    return {};
}

std::string BoardPacketTracker::Check(std::span<const std::uint32_t> packet)
{
    if (packet.size() < BoardPacket::HeaderWords)
        return "packet of " + std::to_string(packet.size()) + " words";
    return Check(packet.first(BoardPacket::HeaderWords), packet.subspan(BoardPacket::HeaderWords));
}

std::uint64_t BoardPacketTracker::Count(std::uint32_t id) const
{
    auto found = m_streams.find(id);
    return found != m_streams.end() ? found->second.count : 0;
}

} // namespace Sim
