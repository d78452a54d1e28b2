/*
 * Codes 16-bit linear samples as 8-bit A-law or mu-law and back, and turns one code into the other
 * by table. A code holds a sign bit, a 3-bit segment and a 4-bit step, and steps grow coarser in
 * the higher segments. Codes are stored with bits inverted by a mask that also carries the sign.
 */
#include "settings/G711.h"

#include <algorithm>

namespace Corvane {

namespace {

constexpr int SignBit = 0x80;
constexpr int QuantMask = 0x0F;
constexpr int SegShift = 4;
constexpr int SegMask = 0x70;
constexpr int MuLawBias = 0x84;

constexpr int SegmentEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

// 8 means past the last segment; only biased mu-law magnitudes get there, since 32767 + 0x84
// exceeds 0x7FFF.
int Segment(int magnitude)
{
    for (int i = 0; i < 8; ++i)
        if (magnitude <= SegmentEnd[i])
            return i;
    return 8;
}

int Clamp16(int v)
{
    return std::clamp(v, -32768, 32767);
}

// mu-law code (sign and magnitude folded to 0..127) to A-law, and back.
constexpr std::uint8_t MuToA[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,
    12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

constexpr std::uint8_t AToMu[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,
    59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  80,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

} // namespace

std::uint8_t LinearToALaw(int linear)
{
    int value = Clamp16(linear);
    int mask;
    if (value >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // -1..-8 lie in the first step below zero; without the floor they would wrap into the
        // top of the first segment.
        value = std::max(0, -value - 8);
    }
    const int seg = Segment(value);
    if (seg >= 8)
        return static_cast<std::uint8_t>(0x7F ^ mask);
    int code = seg << SegShift;
    // Segments 0 and 1 share a step of 16; above them it doubles. For 1000, segment 2 and 1000 >>
    // 5 = 31 give code 0x2F, stored as 0xFA.
    code |= seg < 2 ? (value >> 4) & QuantMask : (value >> (seg + 3)) & QuantMask;
    return static_cast<std::uint8_t>(code ^ mask);
}

// Adds half a step to land mid-step: 0xFA decodes to segment 2, step 15, so (240 + 0x108) << 1 =
// 1008 for the 1000 that went in.
int ALawToLinear(std::uint8_t code)
{
    const int a = code ^ 0x55;
    int t = (a & QuantMask) << 4;
    const int seg = (a & SegMask) >> SegShift;
    switch (seg) {
    case 0:
        t += 8;
        break;
    case 1:
        t += 0x108;
        break;
    default:
        t += 0x108;
        t <<= seg - 1;
    }
    return (a & SignBit) ? t : -t;
}

// The bias puts every magnitude at 0x84 or above, so one shift rule serves all segments. 1000
// becomes 1132, segment 3, step 1, and is stored as 0xCE.
std::uint8_t LinearToMuLaw(int linear)
{
    int value = Clamp16(linear);
    int mask;
    if (value < 0) {
        value = MuLawBias - value;
        mask = 0x7F;
    } else {
        value += MuLawBias;
        mask = 0xFF;
    }
    const int seg = Segment(value);
    if (seg >= 8)
        return static_cast<std::uint8_t>(0x7F ^ mask);
    const int code = (seg << SegShift) | ((value >> (seg + 3)) & QuantMask);
    return static_cast<std::uint8_t>(code ^ mask);
}

// The bias is taken off only after the shift: 0xCE gives (8 + 0x84) << 3 = 1120, less 0x84 is 988.
int MuLawToLinear(std::uint8_t code)
{
    const int u = ~code & 0xFF;
    int t = ((u & QuantMask) << 3) + MuLawBias;
    t <<= (u & SegMask) >> SegShift;
    return (u & SignBit) ? MuLawBias - t : t - MuLawBias;
}

// XOR with the sign's mask leaves an index of 0 to 127; the input's top bit picks the branch and
// so carries the sign across.
std::uint8_t ALawToMuLaw(std::uint8_t code)
{
    return static_cast<std::uint8_t>((code & 0x80) ? (0xFF ^ AToMu[code ^ 0xD5])
                                                   : (0x7F ^ AToMu[code ^ 0x55]));
}

std::uint8_t MuLawToALaw(std::uint8_t code)
{
    // MuToA entries start at 1, so 1 comes off before the A-law mask goes on.
    return static_cast<std::uint8_t>((code & 0x80) ? (0xD5 ^ (MuToA[0xFF ^ code] - 1))
                                                   : (0x55 ^ (MuToA[0x7F ^ code] - 1)));
}

} // namespace Corvane
