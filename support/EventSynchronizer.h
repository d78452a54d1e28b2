#pragma once

#include "support/CriticalSection.h"
#include "support/EventHandler.h"
#include "support/Thunker.h"

#include <Poco/Mutex.h>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace Corvane {

// The queue of posted records that a synchroniser drains on the GUI thread, in posting order.
class BasicEventSynchronizer : public Tether::EventSynchronizerIntf
{
public:
    BasicEventSynchronizer() = default;
    // Records still queued are discarded unexecuted.
    ~BasicEventSynchronizer() override;

    // Queues the record when the thunker is asynchronous, else runs it at once.
    void Enqueue(std::unique_ptr<Tether::PostedEvent> record, ThunkerIntf* thunker) override;
    // Runs the queued records one by one. The queue's lock is not held while a handler runs, so
    // a handler may fire any pin, its own too; such a fire on the GUI thread drains at once.
    void Drain(Tether::Event& unused) override;
    void Discard() override;

    std::size_t Pending() const;

protected:
    // Called after each record ran (also when its handler threw).
    virtual void Finished(Tether::PostedEvent& record);

private:
    std::unique_ptr<Tether::PostedEvent> TakeFront();
    void Run(std::unique_ptr<Tether::PostedEvent> record);

    mutable CriticalSection m_lock;
    std::deque<std::unique_ptr<Tether::PostedEvent>> m_queue;
};

// Synchronisation type 1: the event runs later on the GUI thread; the sender goes on.
class EventThunker : public BasicEventSynchronizer
{
public:
    EventThunker();
    ~EventThunker() override;

    bool Post(std::unique_ptr<Tether::PostedEvent> record) override;
    std::unique_ptr<Tether::EventSynchronizerIntf> Create() const override;

private:
    std::unique_ptr<Thunker> m_thunker;
};

// The completion of one waiting post; guarded by its Synchronizer's lock.
struct PostCompletion
{
    bool ran = false;
};

// Makes a sender wait until the GUI thread has run its record.
class Synchronizer
{
public:
    Synchronizer();
    virtual ~Synchronizer();
    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // Called by a sender after its record was queued. Returns true once that record has run on
    // the GUI thread. Returns false without waiting when the sender is the GUI thread (the
    // record has run already), when nothing drains the queue, or while aborted (the record stays
    // queued). Throws OstrelException when an abort ends the wait.
    bool BeginSynchronize(const std::shared_ptr<PostCompletion>& completion);
    // The record of `completion` has run: wakes its sender.
    void EndSynchronize(PostCompletion& completion);

    // Wakes every waiting sender with the exception, and makes later senders return at once
    // until Resume. With `wait`, returns once no sender waits any more (the senders leave
    // without the GUI thread's help, so the GUI thread may wait).
    void Abort(bool wait);
    void Resume();
    bool IsAborted() const;
    // No sender is waiting.
    bool IsIdle() const;

    Thunker& GetThunker() { return *m_thunker; }

private:
    std::unique_ptr<Thunker> m_thunker;
    mutable Poco::FastMutex m_lock;
    std::condition_variable_any m_changed;
    int m_waiting = 0;
    bool m_abort = false;
};

// Synchronisation type 2: the event runs on the GUI thread while the sender waits for it.
class EventSynchronizer : public BasicEventSynchronizer
{
public:
    EventSynchronizer();
    ~EventSynchronizer() override;

    bool Post(std::unique_ptr<Tether::PostedEvent> record) override;
    std::unique_ptr<Tether::EventSynchronizerIntf> Create() const override;
    void Abort() override;
    void Resume() override;

    Synchronizer& GetSynchronizer() { return *m_synchronizer; }

protected:
    void Finished(Tether::PostedEvent& record) override;

private:
    std::unique_ptr<Synchronizer> m_synchronizer;
};

} // namespace Corvane
