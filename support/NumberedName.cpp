/*
 * Builds file names around a counter: Next advances it, and Name prints the value it holds at that
 * moment without changing it. The two shorter constructors delegate to the longest with three
 * digits and no wrap.
 */
#include "support/NumberedName.h"

#include <iomanip>
#include <sstream>

namespace Corvane {

NumberedName::NumberedName(const std::string& prefix, const std::string& suffix)
    : NumberedName(prefix, suffix, std::string())
{
}

NumberedName::NumberedName(const std::string& prefix, const std::string& suffix,
                           const std::string& infix)
    : NumberedName(prefix, suffix, infix, 3, false)
{
}

NumberedName::NumberedName(const std::string& prefix, const std::string& suffix,
                           const std::string& infix, int digits, bool wrap)
    : m_prefix(prefix), m_suffix(suffix), m_infix(infix), m_digits(digits), m_wrap(wrap)
{
    UpdateLimit();
}

std::uint32_t NumberedName::Next()
{
    // The value reached is kept because the wrap may clear the counter: with 2 digits the 100th
    // call returns 100, while Name then prints 00.
    const std::uint32_t reached = ++m_counter;
    if (m_wrap && m_counter >= m_limit)
        m_counter = 0;
    return reached;
}

std::uint32_t NumberedName::UpdateLimit()
{
    // Ten to the power of the digits: 3 gives 1000. Nine digits is the most that fits 32 bits.
    m_limit = 1;
    for (std::int32_t i = 0; i < m_digits; ++i)
        m_limit *= 10;
    return m_limit;
}

std::string NumberedName::Name() const
{
    std::ostringstream out;
    // The width is a minimum, so without wrap 1000 prints in full at 3 digits.
    out << m_prefix << m_infix << std::setw(m_digits) << std::setfill('0') << m_counter << m_suffix;
    return out.str();
}

} // namespace Corvane
