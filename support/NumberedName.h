#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// Names with a running, zero-padded number: prefix, infix, number, suffix ("Data_A001.bin").
class NumberedName
{
public:
    NumberedName(const std::string& prefix, const std::string& suffix);
    NumberedName(const std::string& prefix, const std::string& suffix, const std::string& infix);
    // `digits` 0 to 9; with `wrap` the counter returns to 0 at 10 to the power `digits`.
    NumberedName(const std::string& prefix, const std::string& suffix, const std::string& infix,
                 int digits, bool wrap);

    // Advances the counter; returns the value reached, before a wrap resets it.
    std::uint32_t Next();
    std::uint32_t UpdateLimit();
    std::string Name() const;

private:
    std::uint32_t m_counter = 0;
    std::string m_prefix;
    std::string m_suffix;
    std::string m_infix;
    std::int32_t m_digits = 3;
    bool m_wrap = false;
    std::uint32_t m_limit = 1000;
};

} // namespace Corvane
