/*
 * Carries event records from the thread that posts them to the thread that drains a queue, and
 * either lets the sender go on or holds it until its record has run. Post queues the record first
 * and thunks second, so the drain that the thunk brings about finds it. Drain, connected to the
 * thunker's handler, takes records from the front and runs them. In the waiting form the record
 * and its sender share a completion, which Finished marks under the Synchronizer's lock to wake
 * the sender.
 */
#include "support/EventSynchronizer.h"

#include "support/OstrelException.h"

namespace Corvane {

// ---- BasicEventSynchronizer

BasicEventSynchronizer::~BasicEventSynchronizer() = default;

void BasicEventSynchronizer::Enqueue(std::unique_ptr<Tether::PostedEvent> record,
                                     ThunkerIntf* thunker)
{
    // A record run here passes by the queue, ahead of records still waiting in it.
    if (!thunker->IsAsynchronous()) {
        Run(std::move(record));
        return;
    }
    CriticalSectionLock hold(m_lock);
    m_queue.push_back(std::move(record));
}

void BasicEventSynchronizer::Drain(Tether::Event&)
{
    // The lock is taken afresh for each record, so records posted by a running handler are picked
    // up by this same loop.
    while (auto record = TakeFront())
        Run(std::move(record));
}

void BasicEventSynchronizer::Discard()
{
    // Declared outside the locked block, so the records are destroyed after the lock is released.
    // Finished is not called for them, so a sender waiting on one is released only by an abort.
    std::deque<std::unique_ptr<Tether::PostedEvent>> dropped;
    {
        CriticalSectionLock hold(m_lock);
        dropped.swap(m_queue);
    }
}

std::size_t BasicEventSynchronizer::Pending() const
{
    CriticalSectionLock hold(m_lock);
    return m_queue.size();
}

void BasicEventSynchronizer::Finished(Tether::PostedEvent&) {}

std::unique_ptr<Tether::PostedEvent> BasicEventSynchronizer::TakeFront()
{
    CriticalSectionLock hold(m_lock);
    if (m_queue.empty())
        return nullptr;
    auto record = std::move(m_queue.front());
    m_queue.pop_front();
    return record;
}

void BasicEventSynchronizer::Run(std::unique_ptr<Tether::PostedEvent> record)
{
    // A handler that throws still completes its record, so its sender is not left waiting.
    struct Completion
    {
        // The guard is a local and the record a parameter, so the guard is destroyed first and
        // Finished still sees a live record.
        BasicEventSynchronizer* self;
        Tether::PostedEvent& record;
        ~Completion() { self->Finished(record); }
    } completion{this, *record};
    if (record->batch)
        record->batch->Run(*record->handler, *record->event);
    else
        record->handler->Execute(*record->event);
}

// ---- EventThunker

EventThunker::EventThunker() : m_thunker(std::make_unique<Thunker>())
{
    m_thunker->Handler().Connect(static_cast<BasicEventSynchronizer*>(this),
                                 &BasicEventSynchronizer::Drain);
}

EventThunker::~EventThunker() = default;

bool EventThunker::Post(std::unique_ptr<Tether::PostedEvent> record)
{
    Enqueue(std::move(record), m_thunker.get());
    return m_thunker->Thunk();
}

std::unique_ptr<Tether::EventSynchronizerIntf> EventThunker::Create() const
{
    return std::make_unique<EventThunker>();
}

// ---- Synchronizer

Synchronizer::Synchronizer() : m_thunker(std::make_unique<Thunker>()) {}

Synchronizer::~Synchronizer()
{
    // No sender may still wait on a synchroniser that goes away.
    Abort(true);
}

bool Synchronizer::BeginSynchronize(const std::shared_ptr<PostCompletion>& completion)
{
    if (!m_thunker->IsAsynchronous())
        return true;
    {
        std::lock_guard hold(m_lock);
        if (m_abort)
            return false;
    }
    // Called without m_lock, because a drain takes that lock in EndSynchronize.
    if (!m_thunker->Thunk())
        return false;
    bool ran;
    {
        std::unique_lock hold(m_lock);
        ++m_waiting;
        // The record may have run before this point; the predicate is tested before sleeping, so
        // that early wake-up is not missed.
        m_changed.wait(hold, [&] { return completion->ran || m_abort; });
        --m_waiting;
        // If the record ran and an abort came too, the run counts and nothing is thrown.
        ran = completion->ran;
        // Lets an Abort that waits for m_waiting to reach zero test the count again.
        m_changed.notify_all();
    }
    if (!ran)
        throw OstrelException("class Corvane::Synchronizer::BeginSynchronize");
    return true;
}

void Synchronizer::EndSynchronize(PostCompletion& completion)
{
    std::lock_guard hold(m_lock);
    completion.ran = true;
    // Senders and a waiting Abort share this condition variable, so all are woken and each tests
    // its own condition.
    m_changed.notify_all();
}

void Synchronizer::Abort(bool wait)
{
    std::unique_lock hold(m_lock);
    m_abort = true;
    m_changed.notify_all();
    if (wait)
        m_changed.wait(hold, [this] { return m_waiting == 0; });
}

void Synchronizer::Resume()
{
    std::lock_guard hold(m_lock);
    m_abort = false;
}

bool Synchronizer::IsAborted() const
{
    std::lock_guard hold(m_lock);
    return m_abort;
}

bool Synchronizer::IsIdle() const
{
    std::lock_guard hold(m_lock);
    return m_waiting == 0;
}

// ---- EventSynchronizer

EventSynchronizer::EventSynchronizer() : m_synchronizer(std::make_unique<Synchronizer>())
{
    m_synchronizer->GetThunker().Handler().Connect(static_cast<BasicEventSynchronizer*>(this),
                                                   &BasicEventSynchronizer::Drain);
}

// The Synchronizer is a member of this class, so it goes before the base's queue, and its
// destructor first waits for the senders to leave.
EventSynchronizer::~EventSynchronizer() = default;

bool EventSynchronizer::Post(std::unique_ptr<Tether::PostedEvent> record)
{
    // Shared because an aborted sender may leave while its record is still queued; a later run
    // then marks a completion that still exists.
    auto completion = std::make_shared<PostCompletion>();
    record->completion = completion;
    Enqueue(std::move(record), &m_synchronizer->GetThunker());
    return m_synchronizer->BeginSynchronize(completion);
}

std::unique_ptr<Tether::EventSynchronizerIntf> EventSynchronizer::Create() const
{
    return std::make_unique<EventSynchronizer>();
}

void EventSynchronizer::Abort()
{
    m_synchronizer->Abort(true);
}

void EventSynchronizer::Resume()
{
    m_synchronizer->Resume();
}

void EventSynchronizer::Finished(Tether::PostedEvent& record)
{
    if (record.completion)
        m_synchronizer->EndSynchronize(*record.completion);
}

} // namespace Corvane

namespace Tether {

std::unique_ptr<EventSynchronizerIntf> CreateSynchronizer(int type)
{
    switch (type) {
    case 1:
        return std::make_unique<Corvane::EventThunker>();
    case 2:
        return std::make_unique<Corvane::EventSynchronizer>();
    default:
        return nullptr;
    }
}

} // namespace Tether
