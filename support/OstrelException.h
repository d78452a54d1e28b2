#pragma once

#include "support/TraceLog.h"

#include <exception>
#include <string>

namespace Corvane {

// The one exception type of the library and the application. Each exception writes its message
// to a trace log of its own (enabled, level 5) when constructed, so every failure reaches the
// trace stream while the verbosity admits level 5, whether or not a handler reports it.
class OstrelException : public std::exception
{
public:
    OstrelException() noexcept;
    // Copies up to the terminating NUL; the pointer must not be null.
    explicit OstrelException(const char* message) noexcept;
    // Keeps every character; what() and the trace line end at the first NUL.
    explicit OstrelException(const std::string& message) noexcept;
    // Copies do not log again.
    OstrelException(const OstrelException& other) noexcept;
    OstrelException& operator=(const OstrelException& other) noexcept;
    ~OstrelException() override;

    const char* what() const noexcept override;
    // The whole stored message.
    const std::string& Message() const noexcept { return m_message; }

private:
    void TraceMessage() const noexcept;

    std::string m_message;
    TraceLog m_log;
};

} // namespace Corvane
