#include "support/Dispatcher.h"

#include "support/Thunker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <exception>

namespace Corvane {

Dispatcher::Dispatcher(ThunkerIntf* thunker)
    : m_thunker(thunker), m_id(QEvent::registerEventType(-1))
{
    // Deliveries always run on the GUI thread, wherever the pin was built.
    if (auto* app = QCoreApplication::instance(); app && app->thread() != thread())
        moveToThread(app->thread());
    connect(this, &Dispatcher::send, this, &Dispatcher::receive, Qt::QueuedConnection);
}

Dispatcher::~Dispatcher()
{
    disconnect();
}

void Dispatcher::Emit()
{
    emit send(m_id);
}

void Dispatcher::receive(int e)
{
    if (e != m_id)
        return;
    try {
        m_thunker->Execute();
    } catch (const std::exception& error) {
        // An exception must not leave the event loop. It is traced where it was raised (or
        // here); the records behind the failed one run in a new delivery.
        Thunker::TraceDeliveryFailure(error);
        Emit();
    }
}

} // namespace Corvane
