#pragma once

// A data file read back against its plot descriptor.

#include "streaming/OvraHeaderLayout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole-number value of `key` in a descriptor; -1000 when it has none.
inline int DescriptorValue(const std::string& descriptor, const std::string& key)
{
    const auto at = descriptor.find("\n" + key + "=");
    return at == std::string::npos ? -1000 : std::stoi(descriptor.substr(at + key.size() + 2));
}

// The packets of a file of whole packets back to back, header words included. A packet cut
// short, or a size word no packet has, ends the list and is said in `problem`.
inline std::vector<std::vector<std::uint32_t>> FilePackets(const std::string& path,
                                                           std::string* problem = nullptr)
{
    using H = Corvane::OvraHeaderLayout;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint32_t> words;
    for (std::uint32_t word = 0; in.read(reinterpret_cast<char*>(&word), 4);)
        words.push_back(word);
    std::vector<std::vector<std::uint32_t>> packets;
    for (std::size_t at = 0; at < words.size();) {
        const std::uint32_t size = H::Size.Get(words[at]);
        if (size <= H::HeaderWords || at + size > words.size()) {
            if (problem)
                *problem = path + ": the packet at word " + std::to_string(at) + " of " +
                           std::to_string(size) + " words is cut short or has no data";
            break;
        }
        packets.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(at),
                             words.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return packets;
}

// What a descriptor says of its data file's packets that they are not: every packet's payload
// words (Leap, and Seam Size in bytes), and the largest power-of-two FFT one packet holds (FFT
// Points, 128 << points, of at most 65536 words). Empty when they agree, or when the file holds
// no packet.
inline std::string DescriptorMismatch(const std::string& descriptor, const std::string& dataPath)
{
    using H = Corvane::OvraHeaderLayout;
    std::string problem;
    const auto packets = FilePackets(dataPath, &problem);
    if (!problem.empty())
        return problem;
    if (packets.empty())
        return {};
    const int leap = DescriptorValue(descriptor, "Leap");
    const int seam = DescriptorValue(descriptor, "Seam Size");
    const int points = DescriptorValue(descriptor, "FFT Points");
    const std::string says = " (Leap " + std::to_string(leap) + ", Seam Size " +
                             std::to_string(seam) + ", FFT Points " + std::to_string(points) + ")";
    if (seam != leap * 4)
        return "Seam Size is not the bytes of Leap's words" + says;
    int largest = 0; // log2 of the largest power of two in a packet, less 7
    for (int words = std::min(leap, 65536); words >= 256; words /= 2)
        ++largest;
    if (points != largest)
        return "FFT Points is not the largest FFT of a packet" + says;
    for (std::size_t n = 0; n < packets.size(); ++n)
        if (packets[n].size() - H::HeaderWords != static_cast<std::size_t>(leap))
            return dataPath + ": packet " + std::to_string(n) + " of " +
                   std::to_string(packets.size()) + " carries " +
                   std::to_string(packets[n].size() - H::HeaderWords) + " words" + says;
    return {};
}

} // namespace TestSupport
