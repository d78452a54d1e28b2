#include "streaming/PacketStreamBase.h"

#include "streaming/TraceCodes.h"
#include "support/OsHelpers.h"
#include "support/OstrelException.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

namespace Corvane {

namespace {

enum : int {
    kWaitQueue = 1003,
    kWaitStop = 1003,
};

constexpr double kThrottlePeriodSeconds = 0.01;
// How long the receive thread watches its queue before it sleeps.
constexpr auto kReceiveSpin = std::chrono::microseconds(50);

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
// The throttle reads its clock once per so many buffers.
constexpr int kThrottleCheckEvery = 16;
// Within a hand-off, the board gets the words its user's takes free in groups of at least so
// many (one register write per group), and the rest at the hand-off's end.
constexpr std::uint64_t kGroupedCreditWords = 65536;
// A hand-off served on the GUI thread holds its event loop: after so long it leaves the rest for
// the next hand-off. The clock is read once per so many buffers.
constexpr auto kServeSlice = std::chrono::milliseconds(5);
constexpr std::uint32_t kSliceCheckEvery = 16;

// The hand-off the calling thread serves, and the words its takes have freed.
struct Serving
{
    const PacketStreamBase* stream = nullptr;
    DeferredCredit* credit = nullptr;
};
thread_local Serving t_serving;

} // namespace

// ---- creditor and internals

void PacketStreamIPSQCreditor::Credit(std::uint64_t words)
{
    m_stream->CreditDevice(static_cast<std::uint32_t>(m_direction),
                           static_cast<std::uint32_t>(words));
}

void TIPacketInternalsImpl::DeliverDirectPacket(const RingSegment& segment)
{
    m_stream->DeliverDirectPacket(segment);
}
void TIPacketInternalsImpl::DeliverDirectAlert(const RingSegment& segment)
{
    m_stream->DeliverDirectAlert(segment);
}
void TIPacketInternalsImpl::DeliverBuffer(Buffer& buffer)
{
    m_stream->DeliverBuffer(buffer);
}
void TIPacketInternalsImpl::DeliverBuffers(std::span<Buffer> buffers)
{
    m_stream->DeliverBuffers(buffers);
}
void TIPacketInternalsImpl::DeliverDirectData(PacketImage image)
{
    m_stream->DeliverDirectData(std::move(image));
}
void TIPacketInternalsImpl::DeliverDirectImage(PacketImage image)
{
    m_stream->DeliverDirectImage(std::move(image));
}
void TIPacketInternalsImpl::PinForHandlers()
{
    m_stream->PinForHandlers();
}
void TIPacketInternalsImpl::UnpinForHandlers()
{
    m_stream->UnpinForHandlers();
}
Buffer TIPacketInternalsImpl::PeekTransmit()
{
    return m_stream->PeekTransmit();
}
void TIPacketInternalsImpl::PopTransmit()
{
    m_stream->PopTransmit();
}
std::uint64_t TIPacketInternalsImpl::TransmitQueueCount()
{
    return m_stream->TransmitQueueCount();
}
std::uint64_t TIPacketInternalsImpl::ReceiveQueueCount()
{
    return m_stream->ReceiveQueueCount();
}
std::int32_t TIPacketInternalsImpl::DeliveryMode()
{
    return m_stream->DeliveryMode();
}
bool TIPacketInternalsImpl::IsStreaming()
{
    return m_stream->IsStreaming();
}
void TIPacketInternalsImpl::ReleaseTransmitSlots(std::int32_t count)
{
    m_stream->ReleaseTransmitSlots(count);
}
void TIPacketInternalsImpl::RaiseCustomInterrupt(std::int32_t code)
{
    m_stream->RaiseCustomInterrupt(code);
}
IOvraniaBufferManager* TIPacketInternalsImpl::BufferManager()
{
    return m_stream->BufferManager();
}

// ---- announcements

void AnnounceCount::Release(std::uint32_t n)
{
    m_count.fetch_add(n);
    if (m_waiters.load() > 0) {
        std::lock_guard hold(m_lock);
        m_wake.notify_all();
    }
}

bool AnnounceCount::TryTake()
{
    std::uint32_t count = m_count.load();
    while (count > 0) {
        if (m_count.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

bool AnnounceCount::Take(int ms)
{
    if (TryTake())
        return true;
    std::unique_lock hold(m_lock);
    m_waiters.fetch_add(1);
    const bool taken =
        m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return TryTake(); });
    m_waiters.fetch_sub(1);
    return taken;
}

// ---- I/O threads

PacketStreamIoThread::PacketStreamIoThread(PacketStreamBase* stream, PacketStreamQueue* queue)
    : BasicSSThread("PacketStreamIoThread"), m_stream(stream), m_queue(queue)
{
}

PacketStreamIoThread::~PacketStreamIoThread()
{
    Terminate(true);
}

void PacketStreamIoThread::RegisterWaits()
{
    BasicSSThread::RegisterWaits();
    AddWaitObject(m_queue->Semaphore(), kWaitQueue);
}

void PacketStreamIoThread::Dispatch(int id)
{
    if (id != kWaitQueue)
        return;
    try {
        Service();
    } catch (const OstrelException&) {
        // A hand-off to the GUI thread was aborted because the thread is terminating; the loop
        // ends at its next test and leaves the thread idle for those who wait for that.
    }
}

void PacketStreamIoThread::Throttle(bool on)
{
    if (!on)
        return;
    // The first buffer looks, then every so many.
    if (m_iterations.fetch_add(1, std::memory_order_relaxed) % kThrottleCheckEvery != 0)
        return;
    if (m_clock.Now() - m_lastYield.load() > kThrottlePeriodSeconds) {
        SleepMs(1);
        m_yields.fetch_add(1);
        m_lastYield.store(m_clock.Now());
    }
}

PacketStreamRcvrThread::~PacketStreamRcvrThread()
{
    Terminate(true);
}

void PacketStreamRcvrThread::Dispatch(int id)
{
    if (id != kWaitQueue)
        return;
    // The wait set took one count; the others stand for buffers already queued.
    std::uint32_t count = 1 + m_queue->Semaphore()->TakeAll();
    // Watching pays while buffers come faster than a wake: several were waiting, or the last
    // watch found some.
    const bool busy = count > 1;
    try {
        while (count > 0) {
            HandOver(count);
            count = 0;
            if (StopRequested() || IsTerminating())
                break;
            if (busy || m_watchPaid) {
                count = AwaitMore();
                m_watchPaid = count != 0;
            }
        }
    } catch (const OstrelException&) {
        // A hand-off to the GUI thread was aborted because the thread is terminating.
    }
}

void PacketStreamRcvrThread::HandOver(std::uint32_t count)
{
    m_stream->m_handOffNs = TimeSource().NowNs();
    // Read after the counts were taken: a restart in between only makes a take come back empty.
    m_stream->DispatchReceived(count, m_stream->RunNumber());
    Throttle(m_stream->ReceiveThrottle());
}

std::uint32_t PacketStreamRcvrThread::AwaitMore()
{
    const auto until = std::chrono::steady_clock::now() + kReceiveSpin;
    std::uint64_t seen = m_queue->Pushes();
    if (const std::uint32_t n = m_queue->Semaphore()->TakeAll(); n != 0)
        return n;
    for (int i = 1;; ++i) {
        const std::uint64_t pushes = m_queue->Pushes();
        if (pushes != seen) {
            seen = pushes;
            if (const std::uint32_t n = m_queue->Semaphore()->TakeAll(); n != 0)
                return n;
        }
        if (i % 32 == 0 &&
            (StopRequested() || IsTerminating() || std::chrono::steady_clock::now() >= until))
            return 0;
        CpuRelax();
    }
}

void PacketStreamRcvrThread::Service()
{
    HandOver(1);
}

PacketStreamXmitThread::~PacketStreamXmitThread()
{
    Terminate(true);
}

void PacketStreamXmitThread::Service()
{
    if (!m_priming.load())
        ServiceSlot();
}

void PacketStreamXmitThread::ServiceSlot()
{
    m_stream->DispatchTransmitSlot();
    Throttle(m_stream->TransmitThrottle());
}

void PacketStreamXmitThread::OnStopped()
{
    m_stream->Trace(TraceCode::TransmitStoppedHook, 1);
    m_queue->Semaphore()->Reset();
    m_stream->Trace(TraceCode::TransmitStoppedHook, 0);
}

void PacketStreamXmitThread::TraceState(int code, int value)
{
    if (m_traceForwarding.load())
        m_stream->Trace(static_cast<std::uint32_t>(code), value);
}

// ---- stoppage thread

PacketStreamStoppageThread::PacketStreamStoppageThread(PacketStreamBase* stream)
    : BasicSSThread("PktStreamStopThd"), m_stream(stream)
{
}

PacketStreamStoppageThread::~PacketStreamStoppageThread()
{
    Terminate(true);
}

void PacketStreamStoppageThread::RegisterWaits()
{
    BasicSSThread::RegisterWaits();
    AddWaitObject(&m_stopEvent, kWaitStop);
}

void PacketStreamStoppageThread::Dispatch(int id)
{
    if (id == kWaitStop)
        Drain();
}

void PacketStreamStoppageThread::Drain()
{
    m_stream->Trace(TraceCode::StoppageStep, 1);
    m_stream->ReceiveThread().WaitIdle();
    m_stream->Trace(TraceCode::StoppageStep, 8);
    m_stream->TransmitThread().WaitIdle();
    m_stream->Trace(TraceCode::StoppageStep, 7);
    while (m_stream->DevicePendingStatusCount() != 0) {
        if (IsTerminating())
            return;
        DelayMicroseconds(100); // the pending words go within microseconds
        m_stream->Trace(TraceCode::StoppageStep, 6);
    }
    m_stream->Trace(TraceCode::StoppageStep, 5);
    // Reset before the stops are counted: a stop that comes later sets the event again.
    m_stopEvent.Reset();
    m_stream->Trace(TraceCode::StoppageStep, 0);
    // Stops that came while this drain was under way are complete as well: one event each.
    for (std::int32_t n = m_stream->m_stopsPending.exchange(0); n > 0; --n) {
        Tether::NotifyEvent stopped;
        try {
            m_stream->OnStopped.Fire(stopped);
        } catch (const OstrelException&) {
            return; // aborted hand-off: the thread is terminating
        }
    }
}

// ---- stream

PacketStreamBase::PacketStreamBase()
    : m_internals(std::make_unique<TIPacketInternalsImpl>(this)),
      m_transmitQueue(std::make_unique<PacketStreamIPSQCreditor>(this, 0)),
      m_receiveQueue(std::make_unique<PacketStreamIPSQCreditor>(this, 1)),
      m_directCreditor(std::make_unique<PacketStreamIPSQCreditor>(this, 1))
{
    m_receiveThread = std::make_unique<PacketStreamRcvrThread>(this, &m_receiveQueue);
    m_receiveThread->SetPriority(3);
    m_receiveThread->Start();
    m_transmitThread = std::make_unique<PacketStreamXmitThread>(this, &m_transmitQueue);
    m_transmitThread->SetPriority(3);
    m_transmitThread->Start();
    m_stoppageThread = std::make_unique<PacketStreamStoppageThread>(this);
    m_stoppageThread->SetPriority(2);
    m_stoppageThread->AbortOnTerminate(OnStopped);
    m_stoppageThread->Start();
}

PacketStreamBase::~PacketStreamBase()
{
    EndThreads();
    WaitForHandlers();
}

void PacketStreamBase::PinForHandlers()
{
    std::lock_guard hold(m_pinLock);
    ++m_pins;
}

void PacketStreamBase::UnpinForHandlers()
{
    std::lock_guard hold(m_pinLock);
    if (--m_pins == 0)
        m_unpinned.notify_all();
}

void PacketStreamBase::WaitForHandlers()
{
    std::unique_lock hold(m_pinLock);
    m_unpinned.wait(hold, [this] { return m_pins == 0; });
}

void PacketStreamBase::EndThreads()
{
    if (m_threadsEnded)
        return;
    m_threadsEnded = true;
    if (IsStreaming())
        StopSequence();
    // Each Terminate first releases a hand-off its thread may be waiting in, so this never
    // waits for the GUI thread.
    m_receiveThread->Terminate(true);
    m_transmitThread->Terminate(true);
    m_stoppageThread->Terminate(true);
}

void PacketStreamBase::CreditDevice(std::uint32_t channel, std::uint32_t words)
{
    std::shared_lock hold(m_deviceUse);
    DeviceInternals()->Credit(channel, words);
}

std::uint64_t PacketStreamBase::ReceivedWordsWritten()
{
    // Those passed by first: one passed by meanwhile only moves the mark on.
    const std::uint64_t passedBy = m_wordsPassedBy.load();
    std::uint64_t written = 0;
    {
        std::shared_lock hold(m_deviceUse);
        written = DeviceInternals()->IncomingWordsWritten();
    }
    return std::max(written > passedBy ? written - passedBy : 0, m_wordsTaken.load());
}

std::uint64_t PacketStreamBase::DevicePendingStatusCount()
{
    std::shared_lock hold(m_deviceUse);
    return DeviceInternals()->PendingStatusCount();
}

void PacketStreamBase::DeviceSwitched()
{
    std::unique_lock hold(m_deviceUse);
}

void PacketStreamBase::Trace(std::uint32_t code, std::int32_t value)
{
    std::shared_lock hold(m_deviceUse);
    DeviceInternals()->Trace(code, value);
}

void PacketStreamBase::TraceAll(std::span<const TracePoint> points)
{
    std::shared_lock hold(m_deviceUse);
    DeviceInternals()->TraceAll(points);
}

void PacketStreamBase::Preconfigure()
{
    DeviceInternals()->Preconfigure();
}

void PacketStreamBase::Start()
{
    TimedSteps steps;
    StartSteps(steps, nullptr);
    steps.RunNow();
}

void PacketStreamBase::StartSteps(TimedSteps& steps, const TimedSteps::Step& atStart)
{
    if (IsStreaming())
        return;
    steps.Add([this] { BeginStart(); });
    steps.AddSteps([this](TimedSteps& part) { DeviceInternals()->ResetAndConfigureSteps(part); });
    steps.Add([this, atStart] {
        if (atStart)
            atStart();
        FinishStart();
    });
}

void PacketStreamBase::AbandonStart()
{
    if (IsStreaming())
        return;
    m_receiveThread->StopProcessing();
    m_transmitThread->StopProcessing();
}

void PacketStreamBase::BeginStart()
{
    Tether::NotifyEvent starting;
    OnStarting.Fire(starting);
    m_receiveQueue.SetCapacity(static_cast<std::uint64_t>(m_receiveCapacity));
    std::deque<Buffer> left;
    {
        std::lock_guard run(m_runLock);
        m_transmitQueue.Clear();
        m_receiveQueue.Clear(&left);
        m_runs.fetch_add(1, std::memory_order_acq_rel);
        ResetAnnouncements();
        m_wordsTaken = 0;
        m_wordsPassedBy = 0;
        m_arrivals = 0;
    }
    // A run far behind its board leaves as many buffers as the ring held: millions of tiny ones.
    if (!left.empty())
        m_jobs.Post(
            [left = std::make_shared<std::deque<Buffer>>(std::move(left))] { left->clear(); });
    m_receiveThread->StartProcessing();
    m_transmitThread->StartProcessing();
    m_stoppageThread->StartProcessing();
}

void PacketStreamBase::FinishStart()
{
    IPacketStreamDeviceInternals* device = DeviceInternals();
    if (m_deliveryMode == Delivery::Queued) {
        PrimeTransmit();
        Trace(TraceCode::StartPrimed, 0);
    }
    device->StartTransmit();
    m_streaming.store(true);
    device->Start();
    Tether::NotifyEvent started;
    OnStarted.Fire(started);
}

void PacketStreamBase::ResetAnnouncements()
{
    AnnounceCount& announce = m_receiveThread->Announce();
    const bool pending = m_serving.load() && announce.Count() > 0;
    announce.Reset();
    m_staleAnnouncements.store(pending ? 1 : 0);
    if (pending)
        announce.Release(1);
}

void PacketStreamBase::PrimeTransmit()
{
    m_transmitQueue.Semaphore()->Reset();
    const std::int32_t n = m_transmitCapacity;
    m_transmitThread->SetPriming(true);
    m_transmitThread->SetTraceForwarding(true);
    for (std::int32_t i = 0; i < n; ++i)
        m_transmitThread->ServiceSlot();
    m_transmitThread->SetPriming(false);
    m_transmitQueue.SetCapacity(static_cast<std::uint64_t>(n));
    Trace(TraceCode::PrimeTransmitEnd, 0);
}

std::uint64_t PacketStreamBase::PrepareReceiveBuffers(std::uint64_t dataWords, std::uint64_t held)
{
    IOvraniaBufferManager* manager = BufferManager();
    if (dataWords == 0)
        return 0;
    const std::uint64_t packetWords = dataWords + manager->HeaderSizeInWords();
    const std::uint64_t wanted = std::min(DeviceInternals()->IncomingSize() / packetWords +
                                              static_cast<std::uint64_t>(m_receiveCapacity) + held,
                                          kMaxPreparedBuffers);
    // The kind's header and trailer sizes, which the interrupt-service thread's buffers have.
    const Buffer shape = manager->Create();
    const std::uint64_t header = shape.HeaderSizeInWords();
    const std::uint64_t trailer = shape.TrailerSizeInWords();
    m_jobs.Post([=] { Buffer::PreparePool(dataWords, header, trailer, wanted); });
    return wanted;
}

void PacketStreamBase::Stop()
{
    if (IsStreaming())
        StopSequence();
}

void PacketStreamBase::StopSequence()
{
    Trace(TraceCode::StopStep, 1);
    m_stopsPending.fetch_add(1);
    m_stoppageThread->StopEvent().Set();
    Trace(TraceCode::StopStep, 10);
    m_streaming.store(false);
    Trace(TraceCode::StopStep, 9);
    DeviceInternals()->Stop();
    Trace(TraceCode::StopStep, 8);
    m_receiveThread->StopProcessing();
    Trace(TraceCode::StopStep, 7);
    m_transmitThread->StopProcessing();
    Trace(TraceCode::StopStep, 0);
}

IPacketStreamManagerInternals* PacketStreamBase::Internals()
{
    return m_internals.get();
}

Buffer PacketStreamBase::PeekTransmit()
{
    if (m_transmitQueue.Count() == 0) {
        Trace(TraceCode::PeekEmptyTransmit, 0);
        return Buffer();
    }
    return m_transmitQueue.Front();
}

void PacketStreamBase::PopTransmit()
{
    m_transmitQueue.Pop();
}

std::uint64_t PacketStreamBase::TransmitQueueCount()
{
    return m_transmitQueue.Count();
}

PacketStreamBase::Arrivals PacketStreamBase::ReceiveArrivals() const
{
    return {m_arrivals.load(std::memory_order_relaxed),
            m_roomReturns.load(std::memory_order_relaxed), m_receiveQueue.ParkedCount() > 0};
}

std::uint64_t PacketStreamBase::ReceiveQueueCount()
{
    return m_receiveQueue.Count();
}

void PacketStreamBase::ReleaseTransmitSlots(std::int32_t n)
{
    if (m_transmitQueue.Capacity() != 0)
        m_transmitQueue.ReleaseSlots(n);
}

void PacketStreamBase::DeliverDirectData(PacketImage image)
{
    PacketStreamDirectDataEvent event(this, std::move(image));
    OnDirectData.Fire(event);
}

void PacketStreamBase::DeliverDirectImage(PacketImage image)
{
    PacketStreamDirectDataEvent event(this, std::move(image));
    OnDirectImage.Fire(event);
}

void PacketStreamBase::DeliverBuffer(Buffer& buffer)
{
    bool accepted;
    {
        std::shared_lock hold(m_deviceUse);
        accepted = DeviceInternals()->Accept(buffer);
    }
    std::lock_guard run(m_runLock);
    if (!IsStreaming())
        return; // a packet of a stopped run: the next run's board has no credit for it
    if (accepted) {
        // Counted before the queue shows it: a buffer the user can see or take has arrived.
        m_arrivals.fetch_add(1, std::memory_order_relaxed);
        m_receiveQueue.Push(buffer);
        return;
    }
    const std::uint64_t words = PacketStreamQueue::Words(buffer);
    m_wordsPassedBy += words;
    m_directCreditor->Credit(words);
}

namespace {

// Credits a directly delivered packet once its handler is done with the ring words, also when
// the handler throws.
class CreditAfterHandler
{
public:
    CreditAfterHandler(IPSQueueCreditor& creditor, std::uint64_t words)
        : m_creditor(creditor), m_words(words)
    {
    }
    ~CreditAfterHandler() { m_creditor.Credit(m_words); }
    CreditAfterHandler(const CreditAfterHandler&) = delete;
    CreditAfterHandler& operator=(const CreditAfterHandler&) = delete;

private:
    IPSQueueCreditor& m_creditor;
    std::uint64_t m_words;
};

} // namespace

void PacketStreamBase::DeliverBuffers(std::span<Buffer> buffers)
{
    // Accepted buffers move to the front in their order; the others' words go back at once.
    std::size_t accepted = 0;
    std::uint64_t rejectedWords = 0;
    {
        std::shared_lock hold(m_deviceUse);
        IPacketStreamDeviceInternals* device = DeviceInternals();
        for (Buffer& buffer : buffers) {
            if (device->Accept(buffer)) {
                if (&buffers[accepted] != &buffer)
                    buffers[accepted].Swap(buffer);
                ++accepted;
            } else {
                rejectedWords += PacketStreamQueue::Words(buffer);
            }
        }
    }
    std::lock_guard run(m_runLock);
    if (!IsStreaming())
        return; // packets of a stopped run: the next run's board has no credit for them
    // Passed by before the user can take what follows them.
    m_wordsPassedBy += rejectedWords;
    m_arrivals.fetch_add(accepted, std::memory_order_relaxed);
    m_receiveQueue.PushBatch(buffers.first(accepted));
    if (rejectedWords != 0)
        m_directCreditor->Credit(rejectedWords);
}

void PacketStreamBase::DeliverDirectPacket(const RingSegment& segment)
{
    CreditAfterHandler credit(*m_directCreditor, segment.Size());
    PacketStreamDirectPacketDataEvent event(this, segment);
    OnDirectPacket.Fire(event);
}

void PacketStreamBase::DeliverDirectAlert(const RingSegment& segment)
{
    CreditAfterHandler credit(*m_directCreditor, segment.Size());
    PacketStreamDirectPacketAlertEvent event(this, segment);
    OnDirectAlert.Fire(event);
}

void PacketStreamBase::RaiseCustomInterrupt(std::int32_t code)
{
    PacketStreamCustomInterruptEvent event(this, code);
    OnCustomInterrupt.Fire(event);
}

void PacketStreamBase::SendBuffer(Buffer& buffer)
{
    Trace(TraceCode::TransmitQueueBeforeSend, static_cast<std::int32_t>(m_transmitQueue.Count()));
    m_transmitQueue.Push(buffer);
    Trace(TraceCode::TransmitQueueAfterSend, static_cast<std::int32_t>(m_transmitQueue.Count()));
    DeviceInternals()->NotifyTransmit();
}

void PacketStreamBase::TakeReceived(Buffer& out)
{
    // The trace words go together after the take.
    const auto depth = static_cast<std::int32_t>(m_receiveQueue.Count());
    TracePoint points[3];
    std::size_t n = 0;
    points[n++] = {TraceCode::ReceiveQueueBeforeTake, depth};
    if (depth > 256)
        points[n++] = {TraceCode::ReceiveQueueDeep, depth};
    const bool announced = m_receiveThread->Announce().Take(kTakeWaitMs);
    std::int32_t stale = m_staleAnnouncements.load();
    while (announced && stale > 0 &&
           !m_staleAnnouncements.compare_exchange_weak(stale, stale - 1)) {
    }
    DeferredCredit* deferred = t_serving.stream == this ? t_serving.credit : nullptr;
    // Only this thread takes: words parked now go back to the board with this take.
    const bool holding = m_receiveQueue.ParkedCount() > 0;
    if (!announced || stale > 0 || !m_receiveQueue.TakeFront(out, deferred)) {
        // Nothing to write: no data, header or trailer words.
        out.DataArray().Release();
        out.HeaderArray().Release();
        out.TrailerArray().Release();
    } else {
        m_wordsTaken += PacketStreamQueue::Words(out);
        if (holding)
            m_roomReturns.fetch_add(1, std::memory_order_relaxed);
    }
    points[n++] = {TraceCode::ReceiveQueueAfterTake,
                   static_cast<std::int32_t>(m_receiveQueue.Count())};
    TraceAll(std::span<const TracePoint>(points, n));
    if (deferred != nullptr && deferred->words >= kGroupedCreditWords)
        m_receiveQueue.GiveDeferred(*deferred);
}

void PacketStreamBase::ServeReceived(std::uint32_t count, std::uint64_t run,
                                     const std::function<void()>& serve)
{
    PacketStreamRcvrThread& thread = *m_receiveThread;
    DeferredCredit credit;
    struct Finish
    {
        PacketStreamBase& stream;
        std::uint32_t count;
        std::uint64_t run;
        DeferredCredit& credit;
        Serving outer = t_serving; // a handler may serve another stream's hand-off inside
        std::uint32_t served = 0;
        ~Finish()
        {
            t_serving = outer;
            stream.m_serving.store(false);
            stream.m_receiveQueue.GiveDeferred(credit);
            if (served < count && stream.RunNumber() == run)
                stream.m_receiveQueue.Semaphore()->Release(count - served);
        }
    } finish{*this, count, run, credit};
    t_serving = {this, &credit};
    const auto until = std::chrono::steady_clock::now() + kServeSlice;
    while (finish.served < count) {
        if (RunNumber() != run ||
            (finish.served > 0 && (thread.StopRequested() || thread.IsTerminating())))
            return;
        if (finish.served % kSliceCheckEvery == 0 && finish.served > 0 &&
            std::chrono::steady_clock::now() >= until)
            return;
        m_serving.store(true);
        thread.Announce().Release(1);
        ++finish.served;
        serve();
        m_serving.store(false);
    }
}

void PacketStreamBase::ReturnTransmitCredit(std::uint32_t words)
{
    if (m_deliveryMode == Delivery::Image)
        CreditDevice(0, words);
}

void PacketStreamBase::ReturnReceiveCredit(std::uint32_t words)
{
    if (m_deliveryMode == Delivery::Image)
        CreditDevice(1, words);
}

} // namespace Corvane
