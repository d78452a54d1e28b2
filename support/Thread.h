#pragma once

#include "support/Event.h"
#include "support/EventHandler.h"
#include "support/MultipleObjects.h"
#include "support/Semaphore.h"

#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class Thread;
}

namespace Corvane {

// Wait ids of the thread family.
enum ThreadWaitId : int {
    WaitTimeout = 0,
    WaitTerminate = 1000, // also returned when the wait set has become unusable
    WaitRunRequest = 1001,
    WaitStopRequest = 1002,
    WaitNotification = 1003,
};

// A worker thread. The OS thread starts in the constructor and waits until Start; then the body
// registers its waits and runs Execute. The owner ends it with Terminate(true), which also
// releases the thread from any waiting hand-off of the pins named with AbortOnTerminate, so the
// GUI thread can stop a thread that waits for it. The destructor does the same for a thread its
// owner did not end, started or not. Each most-derived class whose body can be running calls
// Terminate(true) in its own destructor, so the body never runs on a half-destroyed object.
class Thread : private Poco::Runnable
{
public:
    explicit Thread(const std::string& name);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets the body run.
    virtual void Start();
    // Requests termination; with `wait`, also joins the OS thread, unless called by the thread
    // itself, which ends once its body returns. A thread terminated before it was started ends
    // without running its body.
    void Terminate(bool wait);
    void RequestTerminate();
    // Joins a started thread; false when there is nothing to join (never started, or called by
    // the thread itself).
    bool Join();
    bool IsTerminating();
    // True from the start of the body until the thread was joined.
    bool IsRunning() const { return m_running; }

    // Waits on the thread's wait set: the id of the first member set, in the order of adding,
    // WaitTimeout on time-out (ms = -1: without limit), WaitTerminate when unusable.
    int Wait(int ms);
    void AddWaitObject(SyncObject* object, int id);
    virtual void AddTerminateWait(MultipleObjects& set);

    // Levels 0 (lowest) to 4 (highest); any other level runs at normal priority.
    void SetPriority(int level);
    int Priority() const { return m_priority; }
    // The OS priority the level gave, -2 to +2.
    int OsPriority() const;
    std::string Name() const;

    // A pin that this thread fires: terminating with wait aborts its waiting hand-off first, and
    // resumes it once the thread has ended.
    void AbortOnTerminate(Tether::BaseEventHandler& pin);

protected:
    virtual void RegisterWaits();
    virtual void AfterRun() {}
    // Runs on the thread last, also when it was terminated before its body began.
    virtual void BodyEnded() {}
    virtual void Execute() = 0;
    // Reports a step of the processing loop.
    virtual void TraceState(int /*code*/, int /*value*/) {}

    Event& TerminateEvent() { return m_terminate; }

private:
    void run() override;

    Event m_terminate{true, false};
    Event m_start{true, false};
    MultipleObjects m_waits;
    std::atomic<int> m_priority{2};
    std::atomic<bool> m_running{false};
    Poco::FastMutex m_joinLock;
    bool m_joined = false;
    std::vector<Tether::BaseEventHandler*> m_pins;
    std::unique_ptr<Poco::Thread> m_osThread;
};

// A thread whose processing loop can be started and stopped many times.
class StartStopThread : public Thread
{
public:
    explicit StartStopThread(const char* name);
    ~StartStopThread() override;

    void StartProcessing();
    // Asks the loop to stop after the current iteration; does not wait.
    void StopProcessing();
    // Whether a stop was asked since the last StartProcessing; takes no lock, so an iteration
    // that works through a batch can look between items.
    bool StopRequested() const { return m_stopAsked.load(std::memory_order_acquire); }
    // Returns once the loop has left processing and waits idle.
    void WaitIdle();
    void WaitStopped();

    void AddTerminateWait(MultipleObjects& set) override;

protected:
    void RegisterWaits() override;
    void Execute() override;
    void BodyEnded() override;
    virtual void OnStarted() {}
    virtual void OnStopped() {}
    virtual void Iteration() = 0;

private:
    // Takes a pending run request and leaves idle; false when there is none.
    bool TakeRunRequest();

    Poco::FastMutex m_stateLock; // orders taking a run request against its withdrawal
    bool m_processing = false;
    MultipleObjects m_idleWaits;
    Event m_runRequest{true, false};
    Event m_stopRequest{true, true};
    Event m_stopped{true, false};
    Event m_idle{true, true};
    std::atomic<bool> m_stopAsked{true};
};

// A start-stop thread whose iteration waits for one id and gives it to Dispatch.
class BasicSSThread : public StartStopThread
{
public:
    using StartStopThread::StartStopThread;

protected:
    void Iteration() override;
    // Every id other than terminate and stop request.
    virtual void Dispatch(int /*id*/) {}
};

// A start-stop thread that fires OnNotify for notifications while it processes.
template <class Notification> class BasicNotifyThread : public StartStopThread
{
public:
    // Fired on this thread for each notification taken; unbound and unsynchronised at first.
    Tether::EventHandler<Tether::Event> OnNotify;

    explicit BasicNotifyThread(const char* name)
        : StartStopThread(name), m_owned(MakeNotification()), m_notification(m_owned.get())
    {
        AbortOnTerminate(OnNotify);
    }
    BasicNotifyThread(Notification* notification, const char* name)
        : StartStopThread(name), m_notification(notification)
    {
        AbortOnTerminate(OnNotify);
    }
    ~BasicNotifyThread() override { Terminate(true); }

protected:
    void RegisterWaits() override
    {
        StartStopThread::RegisterWaits();
        AddWaitObject(m_notification, WaitNotification);
    }

    void Iteration() override
    {
        const int id = Wait(-1);
        if (id == WaitTerminate || id == WaitStopRequest)
            return;
        Tether::Event event;
        OnNotify.Fire(event);
    }

    Notification& NotificationObject() { return *m_notification; }

private:
    static std::unique_ptr<Notification> MakeNotification();

    std::unique_ptr<Notification> m_owned;
    Notification* m_notification;
};

template <> inline std::unique_ptr<Event> BasicNotifyThread<Event>::MakeNotification()
{
    return std::make_unique<Event>(false, false);
}

template <> inline std::unique_ptr<Semaphore> BasicNotifyThread<Semaphore>::MakeNotification()
{
    return std::make_unique<Semaphore>(0, 0xFFFFFFFFu);
}

// Notifications on an auto-reset event: several before the thread wakes give one OnNotify.
class NotifyThread : public BasicNotifyThread<Event>
{
public:
    using BasicNotifyThread::BasicNotifyThread;
    ~NotifyThread() override { Terminate(true); }
    void Notify() { NotificationObject().Set(); }
};

// Notifications on a semaphore: every Notify gives one OnNotify.
class NotifySemThread : public BasicNotifyThread<Semaphore>
{
public:
    using BasicNotifyThread::BasicNotifyThread;
    ~NotifySemThread() override { Terminate(true); }
    void Notify() { NotificationObject().Release(1); }
};

} // namespace Corvane
