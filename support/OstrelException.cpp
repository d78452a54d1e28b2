/*
 * Stores the message and hands it to the object's own trace log once, when a new exception is
 * built. Copying and assigning carry the text over without tracing, so passing an exception along
 * adds no further lines.
 */
#include "support/OstrelException.h"

namespace Corvane {

OstrelException::OstrelException() noexcept : m_message("Unknown exception"), m_log(true, 5)
{
    TraceMessage();
}

OstrelException::OstrelException(const char* message) noexcept : m_message(message), m_log(true, 5)
{
    TraceMessage();
}

OstrelException::OstrelException(const std::string& message) noexcept
    : m_message(message), m_log(true, 5)
{
    TraceMessage();
}

OstrelException::OstrelException(const OstrelException& other) noexcept
    : std::exception(other), m_message(other.m_message), m_log(true, 5)
{
}

OstrelException& OstrelException::operator=(const OstrelException& other) noexcept
{
    std::exception::operator=(other);
    // Only the text is taken over; the target keeps its own log object.
    m_message = other.m_message;
    return *this;
}

OstrelException::~OstrelException() = default;

const char* OstrelException::what() const noexcept
{
    return m_message.c_str();
}

void OstrelException::TraceMessage() const noexcept
{
    m_log.Log(std::string(m_message.c_str()));
}

} // namespace Corvane
