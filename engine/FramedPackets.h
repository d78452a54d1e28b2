#pragma once

#include "dsp/SampleFormat.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Corvane {

// How the board's packetizer cuts a framed stream into packets. A packet ends at the packet size
// and at the end of the words held, so packets of one size (the one size a descriptor's Leap can
// name) come only of a size that divides a frame; a framed DDC stream's packets must besides end
// on the VITA packets the DDC framers make.
namespace FramedPackets {

// Payload words of the largest packet of a framed stream on a board whose region takes
// `regionLimit`: the default packet size, which the packetizer takes for a framed stream at most.
std::uint32_t Largest(std::uint32_t regionLimit);

// A cut is poor when its packets hold under half the words asked for: the run then handles over
// twice the packets, each with its header, for the same samples. The one rule for every framed
// stream.
bool Poor(std::uint64_t packetWords, std::uint64_t askedWords);

// Raw samples captured in frames of `frameWords` words: the largest packet up to `wantedWords`
// that cuts every frame into packets of one size; the frame itself when it fits.
std::uint64_t RawCut(std::uint64_t frameWords, std::uint64_t wantedWords);

// A board's framed DDC stream: `channels` enabled channels each sending frames of
// `frameSamples` sample times in words of `format`, in VITA packets of `vitaWords` words (the
// last of a frame shorter), all at one output rate or not; bypassed or not.
struct DdcStream
{
    std::uint32_t channels = 0;
    std::uint32_t vitaWords = 0;
    std::uint32_t frameSamples = 0;
    bool oneRate = true;
    bool bypassed = false;
    SampleFormat format = SampleFormat::Ddc(16, true);

    // Words of a frame of every channel, VITA headers and trailers included; 0 while the board
    // does not frame its DDC stream.
    std::uint64_t FrameWords() const;
};

// The largest packet up to `limitWords` whose every end falls on a VITA packet's end while
// packets go one frame of every channel after the other; 0 when none does. At one rate the
// channels' VITA packets go in turn (a packet of each channel, then the next of each); at
// several rates their order follows the time each is taken, so only VITA packets all of one
// size are cut soundly.
std::uint64_t DdcCut(const DdcStream& stream, std::uint64_t limitWords);

// The frame size nearest `from`, a whole number of `unit`s from `unit` to `highest`, that
// `good` takes (the smaller of two as near); none when no size within `from` of it, or within
// 4096 units, is.
std::optional<std::uint64_t> NearestFrameSize(std::uint64_t from, std::uint64_t unit,
                                              std::uint64_t highest,
                                              const std::function<bool(std::uint64_t)>& good);

} // namespace FramedPackets

} // namespace Corvane
