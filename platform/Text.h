#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by every layer.
namespace Platform {

// Control characters and white space (codes 0-32 and 127) are trimmed; bytes 128-255 are not.
bool IsTrimmed(char c);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string_view Trim(std::string_view text);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// The components of a backslash-separated key path; empty pieces are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

} // namespace Platform
