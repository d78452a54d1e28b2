#pragma once

// The VITA packets of a data file of DDC channels, read by the packet format.

#include "dsp/DspLayout.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/VitaTrailerLayout.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct VitaPacket
{
    std::size_t packet = 0; // the file's packets it begins and ends in
    std::size_t lastPacket = 0;
    unsigned core = 0; // the DDC core its stream id names
    std::uint32_t words = 0;
    std::uint32_t integerStamp = 0;
    std::uint64_t fractionalStamp = 0;
    std::uint32_t pad = 0; // bytes its trailer says its last word holds none of
    std::vector<std::uint32_t> payload;

    // The bytes of samples it holds.
    std::uint64_t PayloadBytes() const
    {
        const std::uint64_t room = payload.size() * 4;
        return room - std::min<std::uint64_t>(room, pad);
    }
    // The value of `bytes` bytes from byte `at` of the payload, sign-extended from `bits`.
    std::int32_t Value(std::uint64_t at, unsigned bytes, unsigned bits) const
    {
        std::uint32_t raw = 0;
        for (unsigned b = 0; b < bytes; ++b)
            raw |= ((payload[(at + b) / 4] >> (8 * ((at + b) % 4))) & 0xFFu) << (8 * b);
        const unsigned unused = 32 - std::clamp(bits, 1u, 32u);
        return static_cast<std::int32_t>(raw << unused) >> unused;
    }
};

// The data VITA packets the packets of a file (FilePackets) carry back to back, one going on in
// the next packet too. A size no data packet has, or a packet the file cuts short, ends the list
// and is said in `problem`.
inline std::vector<VitaPacket> VitaPackets(const std::vector<std::vector<std::uint32_t>>& packets,
                                           std::string* problem = nullptr)
{
    using D = Corvane::DspLayout::Ddc;
    using H = Corvane::OvraHeaderLayout;
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> packetOf; // of each word
    for (std::size_t n = 0; n < packets.size(); ++n)
        for (std::size_t w = H::HeaderWords; w < packets[n].size(); ++w) {
            words.push_back(packets[n][w]);
            packetOf.push_back(n);
        }
    std::vector<VitaPacket> vita;
    for (std::size_t at = 0; at < words.size();) {
        const std::uint32_t size = words[at] & 0xFFFFu;
        if (size <= D::VitaHeaderWords + D::VitaTrailerWords || at + size > words.size() ||
            D::VitaPacketType.Get(words[at]) != D::VitaDataPacket) {
            if (problem)
                *problem = "the VITA packet at word " + std::to_string(at) + " of " +
                           std::to_string(size) + " words is no data packet or is cut short";
            break;
        }
        VitaPacket p;
        p.packet = packetOf[at];
        p.lastPacket = packetOf[at + size - 1];
        p.core = D::StreamIdLow.Get(words[at + 1]) - D::FirstStream;
        p.words = size;
        p.integerStamp = words[at + D::VitaIntegerStamp];
        p.fractionalStamp = std::uint64_t{words[at + D::VitaFractionalStamp]} << 32 |
                            words[at + D::VitaFractionalStamp + 1];
        p.pad = Corvane::VitaTrailerLayout::Pad(words[at + size - 1]);
        p.payload.assign(words.begin() + static_cast<std::ptrdiff_t>(at + D::VitaHeaderWords),
                         words.begin() +
                             static_cast<std::ptrdiff_t>(at + size - D::VitaTrailerWords));
        vita.push_back(p);
        at += size;
    }
    return vita;
}

} // namespace TestSupport
