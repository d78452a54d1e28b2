/*
 * Runs a body on an OS thread and layers a start/stop loop and an event dispatcher on top of it.
 * The OS thread exists from construction but blocks on m_start, which Start or a waiting Terminate
 * opens; run then calls Execute. StartStopThread repeats Iteration while m_runRequest stays set
 * and otherwise sleeps on m_idleWaits. BasicSSThread makes one iteration a single wait followed by
 * Dispatch. Termination is cooperative: m_terminate is set and the body has to notice it.
 */
#include "support/Thread.h"

#include "support/OstrelException.h"

#include <Poco/Thread.h>

namespace Corvane {

namespace {

Poco::Thread::Priority OsPriorityOf(int level)
{
    switch (level) {
    case 0:
        return Poco::Thread::PRIO_LOWEST;
    case 1:
        return Poco::Thread::PRIO_LOW;
    case 3:
        return Poco::Thread::PRIO_HIGH;
    case 4:
        return Poco::Thread::PRIO_HIGHEST;
    // Level 2 lands here, as does a value outside 0 to 4.
    default:
        return Poco::Thread::PRIO_NORMAL;
    }
}

} // namespace

// ---- Thread

Thread::Thread(const std::string& name) : m_osThread(std::make_unique<Poco::Thread>(name))
{
    // Derived constructors have not run yet. The wait at the top of run keeps the virtual calls
    // back until Start, which therefore belongs after full construction.
    m_osThread->start(*this);
}

Thread::~Thread()
{
    Terminate(true);
}

void Thread::Start()
{
    m_start.Set();
}

void Thread::run()
{
    m_start.Wait(-1);
    if (m_terminate.IsSet()) {
        // Called even though the body never ran, so that threads in WaitIdle or WaitStopped are
        // released.
        BodyEnded();
        return;
    }
    m_running = true;
    // Done on the running thread, not in the constructor, so that the call reaches the derived
    // override.
    RegisterWaits();
    try {
        Execute();
    } catch (const OstrelException&) {
        // A hand-off aborted while the thread terminates ends the body; the exception has
        // traced itself.
    }
    AfterRun();
    BodyEnded();
}

void Thread::Terminate(bool wait)
{
    m_terminate.Set();
    // A thread never joins itself: it ends when its body returns.
    if (!wait || Poco::Thread::current() == m_osThread.get())
        return;
    {
        // Destructors call Terminate once per class level; after the first join the later calls
        // end here.
        std::lock_guard hold(m_joinLock);
        if (m_joined)
            return;
    }
    // Comes before the join, so that a body held in a hand-off can leave it; posting resumes once
    // the thread has ended.
    for (auto* pin : m_pins)
        pin->AbortPosts();
    // Frees a thread that was never started. m_terminate is already set, so run skips Execute, and
    // Join refuses to wait unless m_start is set.
    m_start.Set();
    Join();
    for (auto* pin : m_pins)
        pin->ResumePosts();
}

void Thread::RequestTerminate()
{
    // Neither opens the start gate nor aborts the pins, so an unstarted thread stays blocked.
    m_terminate.Set();
}

bool Thread::Join()
{
    // Decided before the lock, which an owner holds while it joins this very thread.
    if (Poco::Thread::current() == m_osThread.get())
        return false;
    std::lock_guard hold(m_joinLock);
    if (m_joined)
        return true;
    // A thread still held at the gate would never end, and joining it would block forever.
    if (!m_start.IsSet())
        return false;
    m_osThread->join();
    m_joined = true;
    m_running = false;
    return true;
}

bool Thread::IsTerminating()
{
    return m_terminate.IsSet();
}

int Thread::Wait(int ms)
{
    const int id = m_waits.Wait(ms);
    // Callers thus leave on -1 as they do on termination, instead of dispatching it.
    return id == -1 ? WaitTerminate : id;
}

void Thread::AddWaitObject(SyncObject* object, int id)
{
    m_waits.Add(object, id);
}

void Thread::AddTerminateWait(MultipleObjects& set)
{
    set.Add(&m_terminate, WaitTerminate);
}

void Thread::SetPriority(int level)
{
    m_priority = level;
    m_osThread->setPriority(OsPriorityOf(level));
}

int Thread::OsPriority() const
{
    // Distance from normal: PRIO_LOWEST gives -2 and PRIO_HIGHEST gives 2.
    return static_cast<int>(m_osThread->getPriority()) -
           static_cast<int>(Poco::Thread::PRIO_NORMAL);
}

std::string Thread::Name() const
{
    return m_osThread->getName();
}

void Thread::AbortOnTerminate(Tether::BaseEventHandler& pin)
{
    // The address is kept, so the handler must live until the thread is joined and its posts have
    // resumed.
    m_pins.push_back(&pin);
}

void Thread::RegisterWaits()
{
    m_waits.Add(&m_terminate, WaitTerminate);
}

// ---- StartStopThread

StartStopThread::StartStopThread(const char* name) : Thread(name) {}

StartStopThread::~StartStopThread()
{
    // Joins while the events and locks of this class still exist, since the loop and BodyEnded use
    // them.
    Terminate(true);
}

void StartStopThread::StartProcessing()
{
    // Old stop signs are cleared before the run request appears, or the new run could begin with a
    // stale stop.
    m_stopAsked.store(false, std::memory_order_release);
    m_stopRequest.Reset();
    m_runRequest.Set();
}

void StartStopThread::StopProcessing()
{
    TraceState(208, 1);
    {
        std::lock_guard hold(m_stateLock);
        if (m_runRequest.IsSet()) {
            TraceState(208, 2);
            // A request the loop has not taken yet is withdrawn; the loop stays idle and keeps
            // its stopped state, so WaitIdle does not wait for a stop that never comes.
            if (m_processing)
                m_stopped.Reset();
            TraceState(208, 3);
            m_runRequest.Reset();
            TraceState(208, 4);
            m_stopAsked.store(true, std::memory_order_release);
            m_stopRequest.Set();
            TraceState(208, 5);
        }
    }
    TraceState(208, 0);
}

void StartStopThread::WaitIdle()
{
    TraceState(223, 1);
    m_idle.Wait(-1);
    TraceState(223, 2);
    m_stopped.Wait(-1);
    TraceState(223, 0);
}

void StartStopThread::WaitStopped()
{
    // m_stopped is set before OnStopped runs, so this may return while that call is still at work;
    // WaitIdle also waits for m_idle, set after it.
    m_stopped.Wait(-1);
}

void StartStopThread::AddTerminateWait(MultipleObjects& set)
{
    Thread::AddTerminateWait(set);
    set.Add(&m_stopRequest, WaitStopRequest);
}

void StartStopThread::RegisterWaits()
{
    Thread::RegisterWaits();
    // The base version is named on purpose: the override would add m_stopRequest, which stays set
    // after a stop and would keep waking the idle loop.
    Thread::AddTerminateWait(m_idleWaits);
    m_idleWaits.Add(&m_runRequest, WaitRunRequest);
    AddWaitObject(&m_stopRequest, WaitStopRequest);
}

bool StartStopThread::TakeRunRequest()
{
    std::lock_guard hold(m_stateLock);
    // The request is tested but not reset: it stays set while processing is wanted, and Execute
    // takes its absence as the stop.
    if (!m_runRequest.IsSet())
        return false;
    m_processing = true;
    m_idle.Reset();
    return true;
}

void StartStopThread::Execute()
{
    bool first = true;
    while (!IsTerminating()) {
        if (first || !m_runRequest.IsSet()) {
            if (!TakeRunRequest()) {
                TraceState(211, 1);
                {
                    // Both change under the lock StopProcessing holds, so a withdrawal from here
                    // on finds m_processing false and leaves m_stopped set.
                    std::lock_guard hold(m_stateLock);
                    m_processing = false;
                    m_stopped.Set();
                }
                if (!first)
                    OnStopped();
                m_idle.Set();
                // Wake-ups whose run request was withdrawn meanwhile keep the loop idle.
                bool taken = false;
                while (!taken) {
                    const int id = m_idleWaits.Wait(-1);
                    if (id == WaitTerminate || id == -1)
                        break;
                    taken = TakeRunRequest();
                }
                if (!taken)
                    break;
                TraceState(211, 0);
            }
            TraceState(212, 1);
            OnStarted();
            TraceState(212, 0);
        }
        // A stop is noticed only between iterations, so each one has to return when m_stopRequest
        // or m_terminate is set.
        Iteration();
        TraceState(213, m_runRequest.IsSet() ? 1 : 0);
        TraceState(214, m_stopRequest.IsSet() ? 1 : 0);
        first = false;
    }
}

void StartStopThread::BodyEnded()
{
    // An ended loop, or one that never began, is idle: nobody waiting for it may be left behind.
    m_stopped.Set();
    m_idle.Set();
}

// ---- BasicSSThread

void BasicSSThread::Iteration()
{
    const int id = Wait(-1);
    TraceState(215, id);
    // Neither id is dispatched; returning lets the loop in Execute test both conditions.
    if (id == WaitTerminate || id == WaitStopRequest)
        return;
    Dispatch(id);
}

} // namespace Corvane
