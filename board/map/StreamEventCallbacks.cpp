/*
 * Carries each stream event to the board's pin of the same name and, in the Ficl variant, on to
 * the console interpreter's hook. The holder at the end lets one thread replace the callbacks
 * object while another is still running an event on it: readers take a shared pointer under the
 * lock, then use the object with the lock released.
 */
#include "board/map/StreamEventCallbacks.h"

#include "console/FiclSystem.h"
#include "streaming/StreamLinks.h"

namespace Corvane {

void StreamDeviceEventCallbacks::Preconfig(Tether::NotifyEvent& event)
{
    m_pins->OnPreconfig.Fire(event);
}

void StreamDeviceEventCallbacks::SingleTimeAtStartConfig(Tether::NotifyEvent& event)
{
    m_pins->OnSingleTimeAtStartConfig.Fire(event);
}

void StreamDeviceEventCallbacks::Configure(Tether::NotifyEvent& event)
{
    m_pins->OnConfigure.Fire(event);
}

void StreamDeviceEventCallbacks::BeforeStreamStart(Tether::NotifyEvent& event)
{
    m_pins->OnBeforeStreamStart.Fire(event);
}

void StreamDeviceEventCallbacks::AfterStreamStart(Tether::NotifyEvent& event)
{
    m_pins->OnAfterStreamStart.Fire(event);
}

void StreamDeviceEventCallbacks::BeforeStreamStop(Tether::NotifyEvent& event)
{
    m_pins->OnBeforeStreamStop.Fire(event);
}

void StreamDeviceEventCallbacks::AfterStreamStop(Tether::NotifyEvent& event)
{
    m_pins->OnAfterStreamStop.Fire(event);
}

void FiclStreamDeviceEventCallbacks::Preconfig(Tether::NotifyEvent& event)
{
    // The base call is qualified so that it reaches the pin without dispatching back here. It runs
    // first, so the Forth hook sees whatever the pin's handlers have already done; the hook itself
    // is not given the event. The other overrides keep the same order.
    StreamDeviceEventCallbacks::Preconfig(event);
    m_system->OnStreamPreconfig();
}

void FiclStreamDeviceEventCallbacks::SingleTimeAtStartConfig(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::SingleTimeAtStartConfig(event);
    m_system->OnStreamSingleTimeAtStartConfig();
}

void FiclStreamDeviceEventCallbacks::Configure(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::Configure(event);
    m_system->OnStreamConfigure();
}

void FiclStreamDeviceEventCallbacks::BeforeStreamStart(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::BeforeStreamStart(event);
    m_system->OnBeforeStreamStart();
}

void FiclStreamDeviceEventCallbacks::AfterStreamStart(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::AfterStreamStart(event);
    m_system->OnAfterStreamStart();
}

void FiclStreamDeviceEventCallbacks::BeforeStreamStop(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::BeforeStreamStop(event);
    m_system->OnBeforeStreamStop();
}

void FiclStreamDeviceEventCallbacks::AfterStreamStop(Tether::NotifyEvent& event)
{
    StreamDeviceEventCallbacks::AfterStreamStop(event);
    m_system->OnAfterStreamStop();
}

void IUsesStreamDeviceEventCallbacks::SetStreamDeviceEventCallbacks(
    std::unique_ptr<StreamDeviceEventCallbacks> callbacks)
{
    // Declared outside the locked block so that its destructor runs after the mutex is released.
    // Otherwise a callbacks destructor that came back to this holder would block on the lock.
    std::shared_ptr<StreamDeviceEventCallbacks> old;
    {
        std::lock_guard hold(m_lock);
        old = std::move(m_callbacks);
        // The shared pointer takes over from the unique one. Passing null simply leaves the holder
        // empty.
        m_callbacks = std::move(callbacks);
    }
    // `old` goes here, outside the lock, unless an event still runs on it.
}

// The result is empty until a callbacks object has been set, so callers test it. Keep the returned
// pointer for the whole event; fetching it again midway may give a different object.
std::shared_ptr<StreamDeviceEventCallbacks>
IUsesStreamDeviceEventCallbacks::StreamEventCallbacks() const
{
    std::lock_guard hold(m_lock);
    return m_callbacks;
}

} // namespace Corvane
