#pragma once

#include <cstdint>

namespace Corvane {

// The bus windows of a Tarvo board's logic space (the second region), as word offsets.
struct LogicWindows
{
    static constexpr std::uint32_t W0 = 0;
    static constexpr std::uint32_t W1 = 256;
    static constexpr std::uint32_t W2 = 512;
    static constexpr std::uint32_t W3 = 768;
    static constexpr std::uint32_t W4 = 1024;
    static constexpr std::uint32_t W5 = 1280;
    static constexpr std::uint32_t W6 = 1536;
    static constexpr std::uint32_t W7 = 2048;
    static constexpr std::uint32_t W8 = 2560;
    static constexpr std::uint32_t W9 = 2816;
};

} // namespace Corvane
