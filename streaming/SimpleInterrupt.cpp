/*
 * Takes a board's interrupt words on a dedicated thread and dispatches them one per pass, in
 * arrival order. A signal moves the words pending at that moment into a local queue, whose
 * semaphore is itself a wait object, so leftover words wake the thread without a new signal.
 * SimpleInterrupt owns the thread from Start to Stop, and the target must outlive it.
 */
#include "streaming/SimpleInterrupt.h"

#include "support/Event.h"

#include <algorithm>

namespace Corvane {

namespace SimpleIsrScheme {

VirtualIsrThread::VirtualIsrThread(ISimpleInterrupt& target)
    : StartStopThread("PacketStream::VirtualIsrThread"), m_target(&target),
      m_interruptEvent(&target.InterruptEvent())
{
    SetPriority(4);
}

VirtualIsrThread::~VirtualIsrThread()
{
    // The body uses this object's members: end it before they go.
    Terminate(true);
}

void VirtualIsrThread::RegisterWaits()
{
    StartStopThread::RegisterWaits();
    AddWaitObject(m_interruptEvent, InterruptWait);
    AddWaitObject(&m_queue.words, QueueWait);
}

void VirtualIsrThread::Iteration()
{
    const int id = Wait(-1);
    if (id == WaitTerminate || id == WaitStopRequest || IsTerminating())
        return;
    if (id == InterruptWait) {
        const std::int64_t pending = m_target->PendingInterrupts();
        m_highestPending = std::max(m_highestPending, pending);
        // With three words pending, all three are queued and the first is dispatched in this pass;
        // the two counts left bring two QueueWait passes.
        for (std::int64_t i = 0; i < pending; ++i)
            m_queue.Push(m_target->NextInterrupt());
        m_highestQueueLength = std::max(m_highestQueueLength, m_queue.queue.size());
        if (!m_queue.queue.empty()) {
            const std::uint32_t word = m_queue.TakeFront();
            m_queue.words.Wait(0); // the count that stood for this word
            m_target->InterruptDispatch(word);
        }
    } else if (id == QueueWait) {
        // The wait set took the count for this word already.
        if (!m_queue.queue.empty())
            m_target->InterruptDispatch(m_queue.TakeFront());
    }
}

void VirtualIsrThread::OnStarted()
{
    m_target->InterruptEnable(true);
}

void VirtualIsrThread::OnStopped()
{
    m_target->InterruptEnable(false);
}

SimpleIsrThread::~SimpleIsrThread()
{
    // Ends the thread while the object is still a SimpleIsrThread: once the base destructor runs,
    // a virtual OnStarted would resolve to the base version, which enables interrupts.
    Terminate(true);
}

void SimpleIsrThread::OnStarted()
{
    // Replaces the base behaviour instead of extending it, so starting this thread leaves
    // interrupts off.
    Target().InterruptEnable(false);
}

} // namespace SimpleIsrScheme

SimpleInterrupt::SimpleInterrupt(ISimpleInterrupt& target) : m_target(&target) {}

SimpleInterrupt::~SimpleInterrupt()
{
    Stop();
}

void SimpleInterrupt::Start()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<SimpleIsrScheme::SimpleIsrThread>(*m_target);
    m_thread->Start();
    m_thread->StartProcessing();
}

void SimpleInterrupt::Stop()
{
    if (!m_thread)
        return;
    m_thread->StopProcessing();
    m_thread->Terminate(true);
    m_thread.reset();
}

} // namespace Corvane
