#pragma once

#include "streaming/Buffer.h"
#include "support/EventHandler.h"

namespace Corvane {

// An event that carries one buffer by value: copies share its words, and destroying the event
// releases its share.
template <class B> class SenderEvent : public Tether::Event
{
public:
    SenderEvent() = default;
    explicit SenderEvent(const B& buffer) : m_buffer(buffer) {}

    B& Buffer() { return m_buffer; }
    const B& Buffer() const { return m_buffer; }

private:
    B m_buffer;
};

} // namespace Corvane
