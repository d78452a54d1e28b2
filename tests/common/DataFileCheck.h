#pragma once

#include "sim/board/BoardData.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

// The packets of a data file logged from a simulated board, each of `packetWords` words checked
// for the board's sequence and pattern: their number, or -1 at the first one that is wrong or
// cut short.
inline long CheckedDataPackets(const std::string& path, std::size_t packetWords)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint32_t> words(packetWords);
    Sim::BoardPacketTracker tracker;
    long packets = 0;
    while (in.read(reinterpret_cast<char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 4))) {
        const std::span<const std::uint32_t> packet(words);
        if (!tracker.Check(packet.first(4), packet.subspan(4)).empty())
            return -1;
        ++packets;
    }
    return in.gcount() == 0 ? packets : -1;
}

} // namespace TestSupport
