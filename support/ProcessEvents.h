#pragma once

#include "support/EventHandler.h"

#include <string>

namespace Corvane {

// A status line of a long operation.
class ProcessStatusEvent : public Tether::Event
{
public:
    explicit ProcessStatusEvent(std::string text = {}) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Progress of a long operation in percent, 0 to 100.
class ProcessProgressEvent : public Tether::Event
{
public:
    explicit ProcessProgressEvent(int percent = 0) : m_percent(percent) {}
    int Percent() const { return m_percent; }

private:
    int m_percent;
};

// The result code of a long operation, as its sender defines it.
class ProcessCompletionEvent : public Tether::Event
{
public:
    explicit ProcessCompletionEvent(int result = 0) : m_result(result) {}
    int Result() const { return m_result; }

private:
    int m_result;
};

} // namespace Corvane
