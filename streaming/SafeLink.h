#pragma once

#include <atomic>

// A link that always points at a partner: the connected one, or its own null object, which
// answers every call harmlessly. Holders call through Target() without testing.
template <class I, class Impl> class SafeLink
{
public:
    SafeLink() : m_target(&m_null) {}
    // Destroys the null object; it neither disconnects nor runs a hook.
    virtual ~SafeLink() = default;
    SafeLink(const SafeLink&) = delete;
    SafeLink& operator=(const SafeLink&) = delete;

    virtual void OnConnecting() {}
    virtual void OnConnect() {}
    virtual void OnDisconnect() {}
    virtual void OnDisconnected() {}

    // Links `partner` (not null), after unlinking a connected one.
    void Connect(I* partner)
    {
        if (IsConnected())
            OnDisconnect();
        m_target.store(partner, std::memory_order_release);
        m_connected.store(true, std::memory_order_release);
        OnConnect();
    }
    // Falls back to the null object.
    void Disconnect()
    {
        OnDisconnect();
        m_connected.store(false, std::memory_order_release);
        m_target.store(&m_null, std::memory_order_release);
    }

    bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }
    // Read anew at every call: other threads follow connects and disconnects.
    I* Target() const { return m_target.load(std::memory_order_acquire); }
    I* operator->() const { return Target(); }
    Impl& Null() { return m_null; }

private:
    std::atomic<bool> m_connected{false};
    std::atomic<I*> m_target;
    Impl m_null;
};
