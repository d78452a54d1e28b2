#pragma once

#include <array>
#include <cstddef>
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

    static constexpr std::array<std::uint32_t, 10> All{W0, W1, W2, W3, W4, W5, W6, W7, W8, W9};
    static constexpr std::size_t Count = All.size();
    // The place in All of the window that starts at `offset`; Count when none does.
    static constexpr std::size_t IndexOf(std::uint32_t offset)
    {
        for (std::size_t i = 0; i < Count; ++i) {
            if (All[i] == offset)
                return i;
        }
        return Count;
    }
};

} // namespace Corvane
