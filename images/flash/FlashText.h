#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// Lower-case hexadecimal digits without leading zeros, as flash messages print numbers.
inline std::string FlashHex(std::uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

} // namespace Corvane
