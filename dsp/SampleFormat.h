#pragma once

#include <algorithm>
#include <cstdint>

namespace Corvane {

// The outputs whose words a board's sample-data packets carry.
enum class SampleOutput {
    Raw,         // the ADC inputs' samples
    Ddc,         // a DDC channel's down-converted output
    BypassedDdc, // a DDC channel that bypasses its down-converter
};

// What each 32-bit sample-data word of one output carries: the significant bits of its samples
// and how many it holds, an I/Q pair's parts counted apart. The engine's counts and descriptors
// and the simulated firmware's words all read it here.
struct SampleFormat
{
    unsigned bits = 16;
    unsigned samplesPerWord = 2;
    bool complex = false; // I/Q pairs

    // Sample times a word holds: an I/Q pair is one.
    constexpr unsigned TimesPerWord() const
    {
        return std::max(complex ? samplesPerWord / 2 : samplesPerWord, 1u);
    }
    // The samples `words` words hold when `emptyTimes` of the sample times they have room for
    // hold none (a frame that ends within a word leaves the rest of that word empty): an I/Q
    // pair's parts counted apart.
    constexpr std::uint64_t Samples(std::uint64_t words, std::uint64_t emptyTimes = 0) const
    {
        const std::uint64_t room = words * samplesPerWord;
        return room - std::min<std::uint64_t>(room, emptyTimes * (samplesPerWord / TimesPerWord()));
    }
    // The range a sample's value lies in: -2^(bits-1) up to, not including, 2^(bits-1).
    constexpr std::int32_t Lower() const { return -Upper(); }
    constexpr std::int32_t Upper() const
    {
        return std::int32_t{1} << (std::clamp(bits, 1u, 31u) - 1);
    }

    // The ADC inputs' samples of `adcBits` each, `perWord` to a word.
    static constexpr SampleFormat Raw(unsigned adcBits, unsigned perWord)
    {
        return {adcBits, std::max(perWord, 1u), false};
    }
    // A DDC channel's output: parts of the DDC module's sample width, as many as a word holds.
    static constexpr SampleFormat Ddc(unsigned width, bool iq)
    {
        return {width, width > 0 && width <= 16 ? 32 / width : 1, iq};
    }
    // A bypassed DDC channel passes its input's samples as the ADC makes them: real samples in
    // 16-bit halves, two to a word, the earlier in the low half.
    static constexpr SampleFormat Bypassed(unsigned adcBits) { return {adcBits, 2, false}; }
};

} // namespace Corvane
