#pragma once

#include "support/SemaphoreWordQueue.h"
#include "support/Thread.h"

#include <cstdint>
#include <memory>

namespace Corvane {

class Event;

// A board that takes its interrupt words one by one on a thread of its own (the clock and
// timing boards' device maps).
class ISimpleInterrupt
{
public:
    virtual ~ISimpleInterrupt() = default;
    // Signalled when interrupt words arrive.
    virtual Event& InterruptEvent() = 0;
    virtual std::int64_t PendingInterrupts() = 0;
    // Takes the oldest waiting word.
    virtual std::uint32_t NextInterrupt() = 0;
    virtual void InterruptEnable(bool on) = 0;
    // Runs on the scheme's thread once for each word, in arrival order.
    virtual void InterruptDispatch(std::uint32_t word) = 0;
};

namespace SimpleIsrScheme {

// Takes the target's interrupt words, queues them and dispatches one per pass.
class VirtualIsrThread : public StartStopThread
{
public:
    static constexpr int InterruptWait = WaitNotification; // 1003
    static constexpr int QueueWait = 1004;

    explicit VirtualIsrThread(ISimpleInterrupt& target);
    ~VirtualIsrThread() override;

    std::int64_t HighestPending() const { return m_highestPending; }
    std::size_t HighestQueueLength() const { return m_highestQueueLength; }

protected:
    void RegisterWaits() override;
    void Iteration() override;
    void OnStarted() override;
    void OnStopped() override;

    ISimpleInterrupt& Target() { return *m_target; }

private:
    ISimpleInterrupt* m_target;
    Event* m_interruptEvent;
    SemaphoreWordQueue m_queue;
    std::int64_t m_highestPending = 0;
    std::size_t m_highestQueueLength = 0;
};

// The thread SimpleInterrupt runs: the board enables its interrupts itself.
class SimpleIsrThread : public VirtualIsrThread
{
public:
    using VirtualIsrThread::VirtualIsrThread;
    ~SimpleIsrThread() override;

protected:
    void OnStarted() override;
};

} // namespace SimpleIsrScheme

// Serves a board's interrupt words on one thread of the highest priority while started.
class SimpleInterrupt
{
public:
    explicit SimpleInterrupt(ISimpleInterrupt& target);
    ~SimpleInterrupt();
    SimpleInterrupt(const SimpleInterrupt&) = delete;
    SimpleInterrupt& operator=(const SimpleInterrupt&) = delete;

    // Creates and starts the thread; nothing when it runs already.
    void Start();
    // Stops, ends and deletes the thread; nothing when stopped.
    void Stop();
    bool IsStarted() const { return m_thread != nullptr; }
    SimpleIsrScheme::SimpleIsrThread* IsrThread() const { return m_thread.get(); }

private:
    ISimpleInterrupt* m_target;
    std::unique_ptr<SimpleIsrScheme::SimpleIsrThread> m_thread;
};

} // namespace Corvane
