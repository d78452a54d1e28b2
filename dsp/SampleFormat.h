#pragma once

#include "settings/Sample.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Corvane {

// The outputs whose words a board's sample-data packets carry.
enum class SampleOutput {
    Raw,         // the ADC inputs' samples
    Ddc,         // a DDC channel's down-converted output
    BypassedDdc, // a DDC channel that bypasses its down-converter
};

// What the 32-bit sample-data words of one output carry: samples of `bits` significant bits,
// each in a slot of `slotBits` (8, 16 or 32) from the low end of the word up, a sample time
// being one sample or an I/Q pair (I first). A word holds whole sample times or a sample time
// takes whole words; a sample time that ends within a word leaves the rest of it empty. The
// engine's counts and descriptors, the simulated firmware's words and the readers of its files
// all read it here.
struct SampleFormat
{
    unsigned bits = 16;
    unsigned slotBits = 16;
    bool complex = false; // I/Q pairs

    constexpr unsigned SlotsPerWord() const { return 32 / Slot(); }
    constexpr unsigned SamplesPerTime() const { return complex ? 2 : 1; }
    constexpr unsigned TimeBytes() const { return SamplesPerTime() * Slot() / 8; }
    // Sample times a word holds and words a sample time takes: one of the two is 1.
    constexpr unsigned TimesPerWord() const { return std::max(4 / TimeBytes(), 1u); }
    constexpr unsigned WordsPerTime() const { return std::max(TimeBytes() / 4, 1u); }
    // Words `times` sample times take.
    constexpr std::uint64_t Words(std::uint64_t times) const
    {
        return (times * TimeBytes() + 3) / 4;
    }
    // The bytes those words have left over: the empty end of their last word.
    constexpr std::uint32_t PadBytes(std::uint64_t times) const
    {
        return static_cast<std::uint32_t>(Words(times) * 4 - times * TimeBytes());
    }
    // Whole sample times, and samples (an I/Q pair's parts counted apart), in `bytes` bytes of
    // sample words.
    constexpr std::uint64_t Times(std::uint64_t bytes) const { return bytes / TimeBytes(); }
    constexpr std::uint64_t Samples(std::uint64_t bytes) const { return bytes * 8 / Slot(); }

    // The range a sample's value lies in: -2^(bits-1) up to 2^(bits-1), the bounds of 32 bits
    // those of a 32-bit integer.
    constexpr std::int32_t Lower() const
    {
        return bits >= 32 ? std::numeric_limits<std::int32_t>::min() : -Upper();
    }
    constexpr std::int32_t Upper() const
    {
        return bits >= 32 ? std::numeric_limits<std::int32_t>::max()
                          : std::int32_t{1} << (std::max(bits, 1u) - 1);
    }
    // The significant bits a descriptor gives, so that a reader, which takes the bytes of an
    // element from them, takes each sample in its slot: the samples' own, or the slot's where
    // theirs take fewer bytes (8-bit samples in 16-bit halves).
    constexpr unsigned DescribedBits() const
    {
        return SampleType::IntegerBytes(static_cast<int>(bits)) == static_cast<int>(Slot() / 8)
                   ? bits
                   : Slot();
    }
    // The largest value a sample holds, 2^(bits-1) - 1.
    constexpr std::int64_t Peak() const
    {
        return (std::int64_t{1} << (std::clamp(bits, 1u, 32u) - 1)) - 1;
    }

    // The ADC inputs' samples of `adcBits` each, `perWord` (1, 2 or 4) to a word.
    static constexpr SampleFormat Raw(unsigned adcBits, unsigned perWord)
    {
        return {adcBits, 32 / std::clamp(perWord, 1u, 4u), false};
    }
    // A DDC channel's output: I/Q pairs or real samples of the DDC module's sample width, a
    // byte, a half or a whole word each.
    static constexpr SampleFormat Ddc(unsigned width, bool iq)
    {
        return {width, width <= 8 ? 8u : width <= 16 ? 16u : 32u, iq};
    }
    // A bypassed DDC channel passes its input's samples as the ADC makes them: real samples in
    // 16-bit halves, two to a word, the earlier in the low half.
    static constexpr SampleFormat Bypassed(unsigned adcBits) { return {adcBits, 16, false}; }

private:
    constexpr unsigned Slot() const { return slotBits <= 8 ? 8u : slotBits <= 16 ? 16u : 32u; }
};

} // namespace Corvane
