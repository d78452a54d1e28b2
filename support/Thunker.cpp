/*
 * Hands the bound handler to the GUI thread: off that thread Thunk only emits through the
 * dispatcher, and on it the handler fires before Thunk returns.
 */
#include "support/Thunker.h"

#include "platform/Os.h"
#include "support/Dispatcher.h"
#include "support/SingletonService.h"
#include "support/TraceLog.h"

namespace Corvane {

Thunker::Thunker() : m_dispatcher(std::make_unique<Dispatcher>(this)) {}

// Defined here because deleting the dispatcher needs its complete type, which the header only
// declares.
Thunker::~Thunker() = default;

bool Thunker::Thunk()
{
    if (!m_handler.IsConnected())
        return false;
    if (!OnGuiThread()) {
        m_dispatcher->Emit();
        return true;
    }
    Execute();
    return false;
}

void Thunker::Execute()
{
    Tether::NotifyEvent event;
    m_handler.Fire(event);
}

bool Thunker::OnGuiThread()
{
    return Platform::CurrentThreadId() == Tether::SingletonService::MainThreadId();
}

void Thunker::TraceDeliveryFailure(const std::exception& error)
{
    TraceLog log(true, 5);
    log.LogText("Event delivery failed:", error.what());
}

} // namespace Corvane
