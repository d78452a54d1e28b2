#pragma once

// A logged data file of DDC packets: its Ovra packets, the VITA packets they carry one after the
// other, and what a packet's samples say of the channel's tuning.

#include "dsp/DspLayout.h"
#include "dsp/SampleFormat.h"
#include "sim/board/BoardData.h"
#include "tests/common/DescriptorCheck.h"
#include "tests/common/VitaFileCheck.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GuiTest {

// One VITA packet of a DDC channel: where its samples start in the stream, how many sample
// times it holds (its payload less the pad bytes its trailer gives), and the channel's sample
// index of the first.
struct VitaPacket
{
    unsigned channel;
    std::size_t at;
    std::uint32_t samples;
    std::uint64_t first;
};

struct DdcFile
{
    std::vector<std::uint32_t> packetWords;               // each Ovra packet's data words
    std::vector<std::pair<unsigned, std::uint32_t>> vita; // (channel, samples)
    std::vector<VitaPacket> packets;                      // the same, in full
    std::vector<std::uint32_t> stream;                    // the Ovra packets' data words
};

// The file read by the packet format, its words carrying sample times of `format`.
inline DdcFile ReadDdcFile(const std::string& path,
                           const Corvane::SampleFormat& format = Corvane::SampleFormat::Ddc(16,
                                                                                            true))
{
    using D = Corvane::DspLayout::Ddc;
    constexpr std::uint32_t OvraHeaderWords = 4;
    std::string problem;
    const auto packets = TestSupport::FilePackets(path, &problem);
    if (!problem.empty())
        ADD_FAILURE() << problem;
    DdcFile file;
    for (const auto& packet : packets) {
        file.packetWords.push_back(static_cast<std::uint32_t>(packet.size() - OvraHeaderWords));
        file.stream.insert(file.stream.end(), packet.begin() + OvraHeaderWords, packet.end());
    }
    std::size_t at = 0;
    for (const auto& p : TestSupport::VitaPackets(packets, &problem)) {
        const auto samples = static_cast<std::uint32_t>(format.Times(p.PayloadBytes()));
        file.vita.emplace_back(p.core, samples);
        file.packets.push_back({p.core, at + D::VitaHeaderWords, samples, p.fractionalStamp});
        at += p.words;
    }
    if (!problem.empty())
        ADD_FAILURE() << problem;
    return file;
}

// What a packet's I/Q samples say of one tone in them: its mean amplitude (full scale 1) and its
// offset from the channel's tuning, as a tuning word of the board's rate divided by the
// channel's decimation.
struct Baseband
{
    double amplitude = 0;
    double word = 0;
};

inline Baseband ReadBaseband(const DdcFile& file, const VitaPacket& packet, double decimation)
{
    const auto sample = [&](std::uint32_t m) {
        const std::uint32_t w = file.stream[packet.at + m];
        return std::complex<double>(static_cast<std::int16_t>(w & 0xFFFFu),
                                    static_cast<std::int16_t>(w >> 16)) /
               32767.0;
    };
    Baseband b;
    std::complex<double> turn = 0;
    for (std::uint32_t m = 0; m + 1 < packet.samples; ++m) {
        b.amplitude += std::abs(sample(m));
        turn += sample(m + 1) * std::conj(sample(m));
    }
    b.amplitude /= std::max<std::uint32_t>(packet.samples - 1, 1);
    b.word = std::arg(turn) / (2 * std::numbers::pi) / decimation * 4294967296.0;
    return b;
}

// What a descriptor says of the channels of its data file that they are not: for DDC packets the
// devices (channelizer groups, four channels each) of the channels in the file, and `perStream`
// channels (its I and Q) for each channel's stream in the file, or, `bypassed`, each channel's
// stream a channel and a device, and each of them named; for raw packets (`raw`) each input they
// carry a channel and a device. Empty when they agree, or when the file holds no packet.
inline std::string DescribedChannelsMismatch(const std::string& descriptor,
                                             const std::string& dataPath, bool raw,
                                             int perStream = 0, bool bypassed = false)
{
    const int channels = TestSupport::DescriptorValue(descriptor, "Number of Channels");
    const int devices = TestSupport::DescriptorValue(descriptor, "Number of Devices");
    const std::string says = " (Number of Channels " + std::to_string(channels) +
                             ", Number of Devices " + std::to_string(devices) + ")";
    if (raw) {
        const auto packets = TestSupport::FilePackets(dataPath);
        if (packets.empty())
            return {};
        const int inputs = std::popcount(Sim::BoardPacket::Decode(packets.front()).channels);
        if (channels != inputs || devices != inputs)
            return "the raw packets carry " + std::to_string(inputs) + " inputs" + says;
        return {};
    }
    std::set<unsigned> inFile;
    for (const auto& p : ReadDdcFile(dataPath).packets)
        inFile.insert(p.channel);
    if (inFile.empty())
        return {};
    if (bypassed) {
        const int streams = static_cast<int>(inFile.size());
        if (devices != streams || channels != streams)
            return "the file holds " + std::to_string(streams) + " bypassed streams" + says;
    } else {
        std::set<unsigned> groups;
        for (const unsigned c : inFile)
            groups.insert(c / 4);
        const int groupCount = static_cast<int>(groups.size());
        const int streams = static_cast<int>(inFile.size());
        if (devices != groupCount || channels != perStream * streams)
            return "the file holds " + std::to_string(streams) + " channels of " +
                   std::to_string(groupCount) + " groups" + says;
    }
    for (unsigned c = 0; c < 8; ++c)
        if ((descriptor.find(" DDC" + std::to_string(c) + "<= ") != std::string::npos) !=
            (inFile.count(c) != 0))
            return "channel " + std::to_string(c) +
                   (inFile.count(c) ? " is in the file, not named" : " is named, not in the file");
    return {};
}

// What a descriptor says of the rate of its data file's DDC channels that they do not run at:
// each channel in the file makes its samples at `rateHz` of it, and the descriptor's one Sample
// Rate (kHz) is that of every one of them. Empty when they agree, or when the file holds no
// packet.
inline std::string DescribedRateMismatch(const std::string& descriptor, const std::string& dataPath,
                                         const std::function<double(unsigned channel)>& rateHz)
{
    const std::string key = "\nSample Rate=";
    const auto at = descriptor.find(key);
    if (at == std::string::npos)
        return "no Sample Rate";
    const double described = std::stod(descriptor.substr(at + key.size()));
    std::set<unsigned> inFile;
    for (const auto& p : ReadDdcFile(dataPath).packets)
        inFile.insert(p.channel);
    for (const unsigned c : inFile) {
        const double kHz = rateHz(c) / 1000.0;
        // The descriptor holds a float.
        if (std::fabs(kHz - described) > 1e-6 * kHz)
            return "channel " + std::to_string(c) + " runs at " + std::to_string(kHz) +
                   " kHz (Sample Rate " + std::to_string(described) + ")";
    }
    return {};
}

} // namespace GuiTest
