#pragma once

#include "support/EventHandler.h"

#include <exception>
#include <memory>

namespace Corvane {

class Dispatcher;

// Wakes the GUI thread for a synchroniser.
class ThunkerIntf
{
public:
    virtual ~ThunkerIntf() = default;
    // Arranges Execute on the GUI thread. True when the GUI thread was woken; false when
    // Execute already ran on the calling GUI thread, or nothing is bound.
    virtual bool Thunk() = 0;
    virtual void Execute() = 0;
    virtual bool IsAsynchronous() const { return true; }
};

// Thunker over a Dispatcher. Its handler is bound by the owning synchroniser to its Drain.
class Thunker : public ThunkerIntf
{
public:
    Thunker();
    ~Thunker() override;

    bool Thunk() override;
    // Fires the handler on the calling thread.
    void Execute() override;

    Tether::StdEventHandler<Tether::Event>& Handler() { return m_handler; }

    // Whether the calling thread is the GUI thread (the start-up thread).
    static bool OnGuiThread();
    // Traces an exception that left a handler during a delivery to the GUI thread.
    static void TraceDeliveryFailure(const std::exception& error);

private:
    Tether::StdEventHandler<Tether::Event> m_handler;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

} // namespace Corvane
