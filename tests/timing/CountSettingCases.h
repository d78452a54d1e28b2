#pragma once

// Frame, decimation and finite-frame settings of the Harlo and Quessa trigger systems: negative
// sizes and factors are refused for their defaults; sizes, factors and frame counts beyond their
// fields (24 bits of frame count, 12 of decimation, the pulse generator's 16) take the field's
// largest value; each with a line.

#include <cstdint>
#include <string>
#include <vector>

namespace TimingTest {

struct CountSettingCase
{
    int frameSize;
    int decimationFactor;
    bool decimation;
    unsigned finiteFrames;
    // What the board gets.
    std::uint32_t frameCount;
    std::uint32_t decimationField;
    unsigned frameCountField;
    std::vector<std::string> lines;
};

inline const std::vector<CountSettingCase>& CountSettingCases()
{
    static const std::vector<CountSettingCase> cases{
        {4096, 8, true, 65535, 4096, 8, 65535, {}},
        {0, 0, true, 0, 0, 0, 0, {}},
        {-5, 8, true, 100, 16384, 8, 100, {"FrameSize -5 is negative; using 16384"}},
        {4096, -3, true, 100, 4096, 1, 100, {"DecimationFactor -3 is negative; using 1"}},
        {4096, -3, false, 100, 4096, 0, 100, {}},
        {4096,
         8,
         true,
         65536,
         4096,
         8,
         65535,
         {"Pulse.FiniteFrameCount 65536 does not fit its field; using 65535"}},
        {-1,
         -1,
         true,
         70000,
         16384,
         1,
         65535,
         {"FrameSize -1 is negative; using 16384",
          "Pulse.FiniteFrameCount 70000 does not fit its field; using 65535",
          "DecimationFactor -1 is negative; using 1"}},
        {16777215, 4095, true, 100, 16777215, 4095, 100, {}},
        {16777216,
         4096,
         true,
         100,
         16777215,
         4095,
         100,
         {"FrameSize 16777216 does not fit its field; using 16777215",
          "DecimationFactor 4096 does not fit its field; using 4095"}},
        {2147483647,
         2147483647,
         true,
         100,
         16777215,
         4095,
         100,
         {"FrameSize 2147483647 does not fit its field; using 16777215",
          "DecimationFactor 2147483647 does not fit its field; using 4095"}},
        {2147483647,
         2147483647,
         false,
         100,
         16777215,
         0,
         100,
         {"FrameSize 2147483647 does not fit its field; using 16777215"}},
    };
    return cases;
}

} // namespace TimingTest
