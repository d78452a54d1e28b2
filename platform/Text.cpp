/*
 * Trims text and splits key paths. The trim functions return views into the caller's text and copy
 * nothing, so that text must outlive them, while SplitKeyPath copies its pieces.
 */
#include "platform/Text.h"

namespace Platform {

bool IsTrimmed(char c)
{
    // Where plain char is signed, bytes 128-255 would be negative and count as trimmed without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u <= 32 || u == 127;
}

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsTrimmed(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && IsTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text)
{
    return TrimLeft(TrimRight(text));
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<std::string> SplitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        // After the last piece, start is path.size() + 1, which ends the loop.
        start = end + 1;
    }
    return parts;
}

} // namespace Platform
