#pragma once

#include "streaming/BackgroundJobs.h"
#include "streaming/Buffer.h"
#include "streaming/BufferManagers.h"
#include "streaming/PacketImage.h"
#include "streaming/PacketStreamQueue.h"
#include "streaming/StreamLinks.h"
#include "support/Event.h"
#include "support/EventHandler.h"
#include "support/Semaphore.h"
#include "support/StopWatch.h"
#include "support/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>

namespace Corvane {

class PacketStreamBase;

class PacketStreamDirectDataEvent : public Tether::Event
{
public:
    PacketStreamDirectDataEvent(PacketStreamBase* stream, PacketImage image)
        : stream(stream), image(std::move(image))
    {
    }
    PacketStreamBase* stream;
    PacketImage image;
};

class PacketStreamDirectPacketDataEvent : public Tether::Event
{
public:
    PacketStreamDirectPacketDataEvent(PacketStreamBase* stream, const RingSegment& segment)
        : stream(stream), segment(segment)
    {
    }
    PacketStreamBase* stream;
    RingSegment segment;
};

class PacketStreamDirectPacketAlertEvent : public PacketStreamDirectPacketDataEvent
{
public:
    using PacketStreamDirectPacketDataEvent::PacketStreamDirectPacketDataEvent;
};

class PacketStreamCustomInterruptEvent : public Tether::Event
{
public:
    PacketStreamCustomInterruptEvent(PacketStreamBase* stream, std::int32_t code)
        : stream(stream), code(code)
    {
    }
    PacketStreamBase* stream;
    std::int32_t code;
};

// Returns a queue's freed words to the stream's device, for one direction (0 transmit,
// 1 receive).
class PacketStreamIPSQCreditor : public IPSQueueCreditor
{
public:
    PacketStreamIPSQCreditor(PacketStreamBase* stream, std::int32_t direction)
        : m_stream(stream), m_direction(direction)
    {
    }
    void Credit(std::uint64_t words) override;

private:
    PacketStreamBase* m_stream;
    std::int32_t m_direction;
};

// The device side's entry into a stream.
class TIPacketInternalsImpl : public IPacketStreamManagerInternals
{
public:
    explicit TIPacketInternalsImpl(PacketStreamBase* stream) : m_stream(stream) {}

    void DeliverDirectPacket(const RingSegment& segment) override;
    void DeliverDirectAlert(const RingSegment& segment) override;
    void DeliverBuffer(Buffer& buffer) override;
    void DeliverBuffers(std::span<Buffer> buffers) override;
    void DeliverDirectData(PacketImage image) override;
    void DeliverDirectImage(PacketImage image) override;
    void PinForHandlers() override;
    void UnpinForHandlers() override;
    Buffer PeekTransmit() override;
    void PopTransmit() override;
    std::uint64_t TransmitQueueCount() override;
    std::uint64_t ReceiveQueueCount() override;
    std::int32_t DeliveryMode() override;
    bool IsStreaming() override;
    void ReleaseTransmitSlots(std::int32_t count) override;
    void RaiseCustomInterrupt(std::int32_t code) override;
    IOvraniaBufferManager* BufferManager() override;

private:
    PacketStreamBase* m_stream;
};

// Counts buffers announced to the user and not yet taken. Announcing and taking cost an atomic
// step each; only a taker that finds no count waits, and only then is a lock involved.
class AnnounceCount
{
public:
    void Release(std::uint32_t n);
    // Takes one count, waiting at most `ms` milliseconds for it.
    bool Take(int ms);
    bool TryTake();
    void Reset() { m_count.store(0); }
    std::uint32_t Count() const { return m_count.load(); }

private:
    std::atomic<std::uint32_t> m_count{0};
    std::atomic<int> m_waiters{0};
    std::mutex m_lock; // pairs with m_wake for takers that wait
    std::condition_variable m_wake;
};

// An I/O thread of a stream: one Service per count of its queue's semaphore.
class PacketStreamIoThread : public BasicSSThread
{
public:
    PacketStreamIoThread(PacketStreamBase* stream, PacketStreamQueue* queue);
    ~PacketStreamIoThread() override;

    int YieldCount() const { return m_yields.load(); }

protected:
    void RegisterWaits() override;
    void Dispatch(int id) override;
    virtual void Service() = 0;
    // Gives up the processor for 1 ms at most once per 0.01 s of work.
    void Throttle(bool on);

    PacketStreamBase* m_stream;
    PacketStreamQueue* m_queue;

private:
    StopWatch m_clock;
    std::atomic<double> m_lastYield{0.0}; // seconds of m_clock; 0: the first pass yields
    std::atomic<int> m_yields{0};
    std::atomic<int> m_iterations{0};
};

// Hands received buffers to the user: each hand-off carries every buffer queued since the last
// one (the stream serves them one by one). The announce count counts buffers announced and not
// yet taken.
class PacketStreamRcvrThread : public PacketStreamIoThread
{
public:
    using PacketStreamIoThread::PacketStreamIoThread;
    ~PacketStreamRcvrThread() override;

    AnnounceCount& Announce() { return m_announce; }

protected:
    // Hands over every count the queue holds at once, and then, while buffers keep coming, what
    // arrived during that hand-off. Before it sleeps again it watches the queue for a short
    // while, so a steady stream does not cost a wake per hand-off.
    void Dispatch(int id) override;
    void Service() override;

private:
    void HandOver(std::uint32_t count);
    // Counts released while it watches the queue; 0 when none came in time.
    std::uint32_t AwaitMore();

    AnnounceCount m_announce;
    bool m_watchPaid = true; // this thread's only
};

// Offers each free transmit slot to the user.
class PacketStreamXmitThread : public PacketStreamIoThread
{
public:
    using PacketStreamIoThread::PacketStreamIoThread;
    ~PacketStreamXmitThread() override;

    void SetPriming(bool on) { m_priming.store(on); }
    void SetTraceForwarding(bool on) { m_traceForwarding.store(on); }
    void ServiceSlot();

protected:
    void Service() override;
    void OnStopped() override;
    void TraceState(int code, int value) override;

private:
    std::atomic<bool> m_priming{false};
    std::atomic<bool> m_traceForwarding{false};
};

// Completes a stop in the background: waits for both I/O threads to go idle and for the device
// to have no status words pending, then fires the stream's OnStopped.
class PacketStreamStoppageThread : public BasicSSThread
{
public:
    explicit PacketStreamStoppageThread(PacketStreamBase* stream);
    ~PacketStreamStoppageThread() override;

    Event& StopEvent() { return m_stopEvent; }

protected:
    void RegisterWaits() override;
    void Dispatch(int id) override;

private:
    void Drain();

    PacketStreamBase* m_stream;
    Event m_stopEvent{true, false};
};

// The engine of a packet stream: received buffers come from the device's interrupt-service
// thread, wait in the receive queue and are handed to the user by the receive thread, all that
// have arrived in one hand-off and one by one within it; buffers to send wait in the transmit
// queue for the device's transmit thread, and the transmit thread offers the user a slot
// whenever one frees up. A subclass supplies the device link, the two
// dispatches and the buffer manager.
class PacketStreamBase
{
public:
    static constexpr std::int32_t kDefaultCapacity = 10;

    PacketStreamBase();
    virtual ~PacketStreamBase();
    PacketStreamBase(const PacketStreamBase&) = delete;
    PacketStreamBase& operator=(const PacketStreamBase&) = delete;

    Tether::EventHandler<Tether::NotifyEvent> OnStarting;
    Tether::EventHandler<Tether::NotifyEvent> OnStarted;
    Tether::EventHandler<Tether::NotifyEvent> OnStopped;
    Tether::EventHandler<PacketStreamDirectDataEvent> OnDirectData;
    Tether::EventHandler<PacketStreamDirectDataEvent> OnDirectImage;
    Tether::EventHandler<PacketStreamDirectPacketDataEvent> OnDirectPacket;
    Tether::EventHandler<PacketStreamDirectPacketAlertEvent> OnDirectAlert;
    Tether::EventHandler<PacketStreamCustomInterruptEvent> OnCustomInterrupt;

    virtual void Preconfigure();
    // Runs StartSteps at once, sleeping their waits.
    void Start();
    // The start as steps, for a caller that waits for the hardware with a timer: the queues and
    // threads, the packet interface's reset and the device's configuration with their waits,
    // then the transmit priming and the device's start, which `atStart` (if any) just precedes
    // in the same step. Nothing when streaming already.
    virtual void StartSteps(TimedSteps& steps, const TimedSteps::Step& atStart);
    // Ends a start taken in steps that is not to finish: its receive and transmit threads stop
    // as at a stop. Nothing when the stream runs.
    virtual void AbandonStart();
    virtual void Stop();
    virtual IPacketStreamManagerInternals* Internals();
    virtual IPacketStreamDeviceInternals* DeviceInternals() = 0;
    // One hand-off of `count` received buffers of run `run`, served through ServeReceived.
    virtual void DispatchReceived(std::uint32_t count, std::uint64_t run) = 0;
    // The host's time (TimeSource) at which the receive thread handed over the buffers being
    // served: each of them had arrived by then, however long the user takes to serve them.
    std::int64_t HandOffNs() const { return m_handOffNs.load(); }
    virtual void DispatchTransmitSlot() = 0;
    virtual IOvraniaBufferManager* BufferManager() = 0;
    virtual Buffer PeekTransmit();
    virtual void PopTransmit();
    virtual std::uint64_t TransmitQueueCount();
    virtual std::uint64_t ReceiveQueueCount();
    virtual void ReleaseTransmitSlots(std::int32_t n);
    virtual void DeliverDirectData(PacketImage image);
    virtual void DeliverDirectImage(PacketImage image);

    // Device side, from the interrupt-service thread.
    void DeliverBuffer(Buffer& buffer);
    // The buffers of one status word: one lock pass, one credit and one wake for all of them.
    void DeliverBuffers(std::span<Buffer> buffers);
    void DeliverDirectPacket(const RingSegment& segment);
    void DeliverDirectAlert(const RingSegment& segment);
    void RaiseCustomInterrupt(std::int32_t code);
    // The device side runs direct and image handlers outside its locks on a pinned stream, so
    // DisconnectDevice does not wait for a handler. WaitForHandlers, after the disconnect and
    // on a thread no handler waits on, returns once none runs any more: call it before the
    // stream is destroyed (the destructors wait too, but by then the object is half gone).
    void PinForHandlers();
    void UnpinForHandlers();
    void WaitForHandlers();

    // User side.
    void SendBuffer(Buffer& buffer);
    // Hands out the oldest received buffer; waits a bounded time for one to be announced. Gives
    // a buffer without any words when none was, or when the call answers a data event posted
    // before a restart (the restart dropped that buffer).
    void TakeReceived(Buffer& out);
    // Serves one hand-off of `count` buffers of run `run`: `serve` runs once per buffer, in
    // order, each time with one more buffer announced. A stop or the receive thread's end cuts
    // the hand-off after the buffer being served (the first is always served, as a hand-off of
    // one is once posted), a restart at once; after a few milliseconds it leaves the rest for
    // the next hand-off. The counts not served go back to the queue, unless a restart dropped
    // their buffers. The words that takes within it free go back to the board in groups. Runs
    // where the hand-off arrives (the GUI thread for a synchronised data pin).
    void ServeReceived(std::uint32_t count, std::uint64_t run, const std::function<void()>& serve);
    // How long TakeReceived waits for an announcement.
    static constexpr int kTakeWaitMs = 1000;
    // Words of the run's received buffers (header, data and trailer) that TakeReceived has
    // handed out, in the order the board wrote them.
    std::uint64_t ReceivedWordsTaken() const { return m_wordsTaken.load(); }
    // Where the board has written up to, as ReceivedWordsTaken will count it: a buffer taken
    // later whose first word lies below holds what the board wrote before this call; never
    // below ReceivedWordsTaken. Queued delivery only; on the user's thread.
    std::uint64_t ReceivedWordsWritten();
    bool IsStreaming() const { return m_streaming.load(); }
    // What of the board's sending the host has seen this run, for a watch on its silence: the
    // received buffers counted where the device side delivers them, whenever the user takes
    // them, and the room the host held back from the board. Any thread.
    struct Arrivals
    {
        std::uint64_t buffers = 0;
        // Takes that gave the board back room the host had held from it (the words of buffers
        // queued while the user lagged), since the stream's construction.
        std::uint64_t roomReturns = 0;
        // The host holds room back now: the board may be silent for want of it.
        bool holding = false;
    };
    Arrivals ReceiveArrivals() const;
    // Counts the starts: buffers queued in one run are never served in another.
    std::uint64_t RunNumber() const { return m_runs.load(std::memory_order_acquire); }
    void ReturnTransmitCredit(std::uint32_t words);
    void ReturnReceiveCredit(std::uint32_t words);
    void SetTransmitStopped(bool stopped) { m_transmitQueue.SetStopped(stopped); }

    std::int32_t DeliveryMode() const { return m_deliveryMode; }
    // Set while the stream is stopped.
    void SetDeliveryMode(std::int32_t mode) { m_deliveryMode = mode; }
    // The I/O threads' short pauses after long busy periods.
    void SetThrottles(bool receive, bool transmit)
    {
        m_receiveThrottle = receive;
        m_transmitThrottle = transmit;
    }
    bool ReceiveThrottle() const { return m_receiveThrottle; }
    bool TransmitThrottle() const { return m_transmitThrottle; }
    std::int32_t TransmitCapacity() const { return m_transmitCapacity; }
    std::int32_t ReceiveCapacity() const { return m_receiveCapacity; }
    // Parked receive credit: words held back from the board while the user lags.
    std::uint64_t ParkedReceiveCredits() { return m_receiveQueue.ParkedCount(); }
    // Has the buffer pool filled, in the background, with the blocks of as many received packets
    // of `dataWords` data words as the receive path can hold at once (the incoming ring's worth
    // and the receive queue's capacity) and `held` more that the user keeps a while after taking
    // them, their pages written, so that while streaming the interrupt-service thread takes
    // every buffer from the pool and never waits for a page of a new one. Returns at once, with
    // how many buffers it prepares for, at most kMaxPreparedBuffers: tiny packets are many, and
    // cheap to make while streaming.
    std::uint64_t PrepareReceiveBuffers(std::uint64_t dataWords, std::uint64_t held);
    static constexpr std::uint64_t kMaxPreparedBuffers = 4096;
    // The jobs that fill the pool and drop what a last run left: their Wait returns once the
    // buffers asked for are in the pool and those a start dropped are gone.
    BackgroundJobs& Jobs() { return m_jobs; }

    void Trace(std::uint32_t code, std::int32_t value);
    void TraceAll(std::span<const TracePoint> points);
    void CreditDevice(std::uint32_t channel, std::uint32_t words);
    std::uint64_t DevicePendingStatusCount();

protected:
    // The stream's and the device's threads call into the device while holding a shared lock;
    // a subclass that has just replaced its device calls this to wait until no call into the
    // old one is still in progress. Calls from the user's thread (start, stop) need no lock.
    void DeviceSwitched();
    // Stops a streaming stream and ends the three engine threads, first releasing any of them
    // that waits in a hand-off to the GUI thread. A subclass whose pins the threads fire calls
    // it first in its destructor; it runs once.
    void EndThreads();
    void PrimeTransmit();
    // The start's first and last steps.
    void BeginStart();
    void FinishStart();

    PacketStreamRcvrThread& ReceiveThread() { return *m_receiveThread; }
    PacketStreamXmitThread& TransmitThread() { return *m_transmitThread; }
    PacketStreamStoppageThread& StoppageThread() { return *m_stoppageThread; }

private:
    friend class PacketStreamStoppageThread;
    friend class PacketStreamRcvrThread;
    void StopSequence();
    // Sets the announcements for a new run: a data event whose buffer was announced but not yet
    // taken keeps its count, so its handler's TakeReceived returns at once.
    void ResetAnnouncements();

    // The pool's filling and the dropping of a last run's buffers, off the user's thread.
    BackgroundJobs m_jobs;
    std::unique_ptr<TIPacketInternalsImpl> m_internals;
    XmitPSQueue m_transmitQueue;
    RecvPSQueue m_receiveQueue;
    std::atomic<bool> m_streaming{false};
    std::atomic<std::uint64_t> m_runs{0};
    std::int32_t m_transmitCapacity = kDefaultCapacity;
    std::int32_t m_receiveCapacity = kDefaultCapacity;
    std::atomic<std::int32_t> m_deliveryMode{Delivery::Queued};
    std::atomic<bool> m_receiveThrottle{true};
    std::atomic<bool> m_transmitThrottle{true};
    std::unique_ptr<PacketStreamIPSQCreditor> m_directCreditor;
    std::unique_ptr<PacketStreamRcvrThread> m_receiveThread;
    std::unique_ptr<PacketStreamXmitThread> m_transmitThread;
    std::unique_ptr<PacketStreamStoppageThread> m_stoppageThread;
    bool m_threadsEnded = false;
    std::shared_mutex m_deviceUse;
    // Held while the device side queues a buffer and while Start empties the queues, so a packet
    // of a stopped run is dropped uncredited instead of landing in the next run.
    std::mutex m_runLock;
    // Announcements carried over a restart whose buffers went with it.
    std::atomic<std::int32_t> m_staleAnnouncements{0};
    // Of this run: the words handed out by TakeReceived, and those the device side delivered
    // that the user never takes (consumed by the device).
    std::atomic<std::uint64_t> m_wordsTaken{0};
    std::atomic<std::uint64_t> m_wordsPassedBy{0};
    // Of this run: buffers the device side delivered to the user's queue.
    std::atomic<std::uint64_t> m_arrivals{0};
    std::atomic<std::uint64_t> m_roomReturns{0};
    // Stops whose OnStopped has not fired yet.
    std::atomic<std::int32_t> m_stopsPending{0};
    std::atomic<std::int64_t> m_handOffNs{0};
    // From just before a buffer is announced until its user has returned.
    std::atomic<bool> m_serving{false};
    std::mutex m_pinLock; // guards m_pins
    std::condition_variable m_unpinned;
    std::int32_t m_pins = 0;
};

// One receive hand-off as one post: the pin's function runs once per buffer served.
class ReceiveBatch final : public Tether::EventBatch
{
public:
    ReceiveBatch(PacketStreamBase& stream, std::uint32_t count, std::uint64_t run)
        : m_stream(stream), m_count(count), m_run(run)
    {
    }
    void Run(Tether::BaseEventHandler& pin, Tether::Event& event) override
    {
        m_stream.ServeReceived(m_count, m_run, [&] { pin.Execute(event); });
    }

private:
    PacketStreamBase& m_stream;
    std::uint32_t m_count;
    std::uint64_t m_run;
};

} // namespace Corvane
