#pragma once

#include <string>
#include <string_view>

namespace Forth {

// Joins texts into one string.
template <typename... Parts> std::string Cat(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

} // namespace Forth
