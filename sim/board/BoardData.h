#pragma once

#include "device/BitField.h"
#include "streaming/OvraHeaderLayout.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace Sim {

// The data packets of the simulated board's input engine, for the board that writes them and
// the tests that check what arrives. A packet has the four Ovra header words, then 2-byte
// samples, two to a word (the earlier one in the low half). The samples of the enabled channels
// follow each other in channel order within one sample time, sample time after sample time;
// "slot" k of a sample time is the k-th enabled channel. Every value can be computed from the
// header, so a packet checks on its own, and the sequence number and sample position let a
// receiver see that nothing of a stream was lost or repeated.
//
// Header word 0: peripheral id and packet size in words (header included), as every Ovra packet.
// Word 1: the packet's sequence number within its stream (from 0 after a data-path reset).
// Word 2: the sample time of the first sample (its low 32 bits).
// Word 3: the fields below.
struct BoardPacket
{
    static constexpr std::uint32_t HeaderWords = Corvane::OvraHeaderLayout::HeaderWords;
    static constexpr Corvane::BitField Size = Corvane::OvraHeaderLayout::Size;
    static constexpr Corvane::BitField Id = Corvane::OvraHeaderLayout::Id;
    static constexpr Corvane::BitField Channels{0, 16}; // the channel enables of the run
    static constexpr Corvane::BitField Slot{16, 4};     // slot of the first sample
    static constexpr int FrameStartBit = 20;            // the first packet of a frame or run
    static constexpr int TestBit = 21;                  // samples carry the test pattern
    static constexpr Corvane::BitField TestMode{24, 8};

    std::uint32_t id = 0;
    std::uint32_t words = 0;
    std::uint32_t sequence = 0;
    std::uint32_t sampleTime = 0;
    std::uint32_t channels = 0;
    std::uint32_t slot = 0;
    bool frameStart = false;
    bool test = false;
    std::uint32_t testMode = 0;

    // From the first four words.
    static BoardPacket Decode(std::span<const std::uint32_t> header);
    std::uint32_t Word3() const;

    // The value of channel `channel` at sample time `time`: the channel in bits 12-15 and the
    // time in bits 0-11; with the test generator on, a ramp offset by the mode, on every channel.
    static std::uint16_t Sample(std::uint32_t time, std::uint32_t channel, bool test,
                                std::uint32_t testMode);
};

// Whether the packet's samples are those its header announces and its size field matches what
// arrived: empty when sound, else the first fault found.
std::string CheckBoardPacket(std::span<const std::uint32_t> header,
                             std::span<const std::uint32_t> data);
// The same for a packet with its header words in front.
std::string CheckBoardPacket(std::span<const std::uint32_t> packet);

// Follows the packets of each stream (told apart by peripheral id): each must check sound, its
// sequence number must follow the last one's and its first sample the last one's last sample.
// The first packet of a stream may start anywhere.
class BoardPacketTracker
{
public:
    std::string Check(std::span<const std::uint32_t> header, std::span<const std::uint32_t> data);
    std::string Check(std::span<const std::uint32_t> packet);
    // Packets seen per stream.
    std::uint64_t Count(std::uint32_t id) const;
    // After a data-path reset every stream starts again.
    void Reset() { m_streams.clear(); }

private:
    struct Next
    {
        std::uint32_t sequence;
        std::uint32_t sampleTime;
        std::uint32_t slot;
        std::uint64_t count;
    };
    std::map<std::uint32_t, Next> m_streams;
};

} // namespace Sim
