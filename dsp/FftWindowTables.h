#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The eight built-in FFT windows the spectral firmware's windowing stage loads, each in natural
// order and in the 16-lane interleaved order of firmware that takes 16 samples per clock.

// One window table: `count` signed values of 32767 x w[n]; the firmware keeps their low 16 bits.
struct FftWindowDescriptor
{
    const std::int32_t* values;
    std::int32_t count;
    const char* name;
};

inline constexpr std::size_t FftWindowLength = 32768;
inline constexpr std::size_t FftWindowCount = 8;
// Interleaved entry Lanes * j + k is natural entry (Length / Lanes) * k + j.
inline constexpr std::size_t FftWindowLanes = 16;

enum class FftWindow : int { Rect, Hann, Cheby, Taylor, Blackman, Hamming, Gauss, Flattop };

// True for a window index 0 to 7.
bool IsFftWindowIndex(int index);
// The display name of window `index` ("Rect" .. "Flattop"); nullptr outside 0 to 7.
const char* FftWindowName(int index);

// All sixteen tables, computed from the window definitions when built.
class FftWindowTables
{
public:
    FftWindowTables();
    FftWindowTables(const FftWindowTables&) = delete;
    FftWindowTables& operator=(const FftWindowTables&) = delete;

    std::span<const FftWindowDescriptor, FftWindowCount> Natural() const { return m_natural; }
    std::span<const FftWindowDescriptor, FftWindowCount> Interleaved() const
    {
        return m_interleaved;
    }

private:
    std::vector<std::int32_t> m_values; // 16 tables of FftWindowLength, natural ones first
    std::array<FftWindowDescriptor, FftWindowCount> m_natural{};
    std::array<FftWindowDescriptor, FftWindowCount> m_interleaved{};
};

// The process's tables, built once on first use.
const FftWindowTables& BuiltInFftWindows();
std::span<const FftWindowDescriptor, FftWindowCount> NaturalFftWindows();
std::span<const FftWindowDescriptor, FftWindowCount> InterleavedFftWindows();

// The window functions, w[n] for n = 0 to length - 1, before scaling and rounding.
namespace FftWindowFunctions {
std::vector<double> Shape(FftWindow window, std::size_t length);
// 32767 x w rounded to the nearest integer; an exact half goes toward zero.
std::int32_t Quantize(double w);
} // namespace FftWindowFunctions
