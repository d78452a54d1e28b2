#pragma once

#include "support/EventHandler.h"

#include <memory>
#include <mutex>

namespace Corvane {

class FiclSystem;
class IStreamDeviceEvents;

// Passes each stream event on to the board's pin of the same name.
class StreamDeviceEventCallbacks
{
public:
    // `pins` are the board's; not owned.
    explicit StreamDeviceEventCallbacks(IStreamDeviceEvents* pins) : m_pins(pins) {}
    virtual ~StreamDeviceEventCallbacks() = default;
    StreamDeviceEventCallbacks(const StreamDeviceEventCallbacks&) = delete;
    StreamDeviceEventCallbacks& operator=(const StreamDeviceEventCallbacks&) = delete;

    virtual void Preconfig(Tether::NotifyEvent& event);
    virtual void SingleTimeAtStartConfig(Tether::NotifyEvent& event);
    virtual void Configure(Tether::NotifyEvent& event);
    virtual void BeforeStreamStart(Tether::NotifyEvent& event);
    virtual void AfterStreamStart(Tether::NotifyEvent& event);
    virtual void BeforeStreamStop(Tether::NotifyEvent& event);
    virtual void AfterStreamStop(Tether::NotifyEvent& event);

    IStreamDeviceEvents* Pins() const { return m_pins; }

private:
    IStreamDeviceEvents* m_pins;
};

// The same, and then the Forth hook word of the event in a console's interpreter.
class FiclStreamDeviceEventCallbacks : public StreamDeviceEventCallbacks
{
public:
    // `system` is not owned; it must outlive the callbacks.
    FiclStreamDeviceEventCallbacks(IStreamDeviceEvents* pins, FiclSystem* system)
        : StreamDeviceEventCallbacks(pins), m_system(system)
    {
    }

    void Preconfig(Tether::NotifyEvent& event) override;
    void SingleTimeAtStartConfig(Tether::NotifyEvent& event) override;
    void Configure(Tether::NotifyEvent& event) override;
    void BeforeStreamStart(Tether::NotifyEvent& event) override;
    void AfterStreamStart(Tether::NotifyEvent& event) override;
    void BeforeStreamStop(Tether::NotifyEvent& event) override;
    void AfterStreamStop(Tether::NotifyEvent& event) override;

    FiclSystem* System() const { return m_system; }

private:
    FiclSystem* m_system;
};

// Holds a device map's callbacks object. An event in progress keeps the object it started
// with, so a console may attach (and replace it) while a stream starts on another thread.
class IUsesStreamDeviceEventCallbacks
{
public:
    virtual ~IUsesStreamDeviceEventCallbacks() = default;

    // Takes ownership; the object held before is deleted once no event uses it.
    void SetStreamDeviceEventCallbacks(std::unique_ptr<StreamDeviceEventCallbacks> callbacks);
    // The object held now, kept alive for as long as the caller holds the pointer.
    std::shared_ptr<StreamDeviceEventCallbacks> StreamEventCallbacks() const;

private:
    mutable std::mutex m_lock; // guards m_callbacks (the pointer, not the object)
    std::shared_ptr<StreamDeviceEventCallbacks> m_callbacks;
};

} // namespace Corvane
