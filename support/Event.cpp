/*
 * Keeps one flag under a mutex: Set raises it, wakes waiters through the condition variable and
 * notifies the owners, while a Wait on an auto-reset event consumes it.
 */
#include "support/Event.h"

#include <chrono>

namespace Corvane {

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset)
{
    if (initiallySet)
        Set();
}

Event::~Event()
{
    DetachOwners();
}

bool Event::Set()
{
    std::lock_guard hold(m_lock);
    m_state = true;
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
    NotifyOwners();
    return true;
}

bool Event::Reset()
{
    std::lock_guard hold(m_lock);
    m_state = false;
    return true;
}

bool Event::Wait(int ms)
{
    std::unique_lock hold(m_lock);
    const auto isSet = [this] { return m_state.load(); };
    bool passed;
    if (ms < 0) {
        m_changed.wait(hold, isSet);
        passed = true;
    } else {
        passed = m_changed.wait_for(hold, std::chrono::milliseconds(ms), isSet);
    }
    // After a timeout the flag is already false, and the lock is still held, so no Set can slip in
    // here and be lost.
    if (!m_manualReset)
        m_state = false;
    return passed;
}

bool Event::IsSet()
{
    return m_state;
}

bool Event::Poll()
{
    Wait(1);
    return IsSet();
}

} // namespace Corvane
