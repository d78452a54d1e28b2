/*
 * Carries received and transmit work between a packet device and the user's handlers, by a path
 * that Mode selects. In kDataEventMode the plain data events fire; otherwise received buffers go
 * through m_parser and transmit slots wake m_vitaTransmitThread. A packet put in m_vitaQueue
 * releases the queue's semaphore, which wakes m_vitaReceiveThread to fire OnVitaDataAvailable, and
 * the handler fetches it with TakeReceivedVita. A start clears the queue, semaphores and parser
 * before the VITA threads process, so nothing of an earlier run is delivered.
 */
#include "streaming/VitaPacketStream.h"

#include "streaming/PacketHeaders.h"
#include "streaming/TraceCodes.h"
#include "streaming/VitaImage.h"
#include "support/OstrelException.h"

namespace Corvane {

namespace {

constexpr int kWaitSemaphore = 1003;

} // namespace

// ---- device link

void VitaPacketStreamDeviceSafeLink::OnConnect()
{
    Target()->AttachStreamManager(m_owner);
}

void VitaPacketStreamDeviceSafeLink::OnDisconnect()
{
    // The stream is stopped while the device still has its manager; detaching comes after.
    if (m_owner != nullptr && m_owner->IsStreaming())
        m_owner->Stop();
    Target()->AttachStreamManager(nullptr);
}

// ---- VITA receive queue

void VitaRcvPacketQueue::Push(const VitaBuffer& packet)
{
    // Waits before taking m_lock, because Pop needs that lock to set m_notFull; waiting inside it
    // would block both sides for good.
    m_notFull.Wait(-1);
    CriticalSectionLock hold(m_lock);
    std::size_t queued;
    {
        GuardedDeque<VitaBuffer>::Guard inner(m_packets);
        m_packets.Items().push_back(packet);
        queued = m_packets.Items().size();
    }
    m_notEmpty.Set();
    // Closes the gate once the queue is past its capacity: with a capacity of 4, a lone pusher
    // gets a fifth packet in and waits with the sixth. m_lock keeps the count and the event in
    // step with a Pop on another thread.
    if (queued > Capacity())
        m_notFull.Reset();
    // One release per packet, made after the packet is queued, so the woken receive thread finds
    // it there.
    m_semaphore.Release(1);
}

void VitaRcvPacketQueue::Pop()
{
    m_notEmpty.Wait(-1);
    CriticalSectionLock hold(m_lock);
    bool empty;
    {
        GuardedDeque<VitaBuffer>::Guard inner(m_packets);
        // Checked again because Empty may have cleared the queue between the wait and the lock.
        if (!m_packets.Items().empty())
            m_packets.Items().pop_front();
        empty = m_packets.Items().empty();
    }
    m_notFull.Set();
    if (empty)
        m_notEmpty.Reset();
}

void VitaRcvPacketQueue::Empty()
{
    // Setting m_notFull lets a waiting Push go on. The semaphore keeps its counts here; Clear
    // drops those too.
    CriticalSectionLock hold(m_lock);
    m_packets.Clear();
    m_notFull.Set();
    m_notEmpty.Reset();
}

void VitaRcvPacketQueue::Clear()
{
    Empty();
    m_semaphore.Reset();
}

VitaBuffer VitaRcvPacketQueue::Front()
{
    return m_packets.Front();
}

std::uint64_t VitaRcvPacketQueue::Count()
{
    return m_packets.Count();
}

void VitaRcvPacketQueue::SetCapacity(std::uint64_t capacity)
{
    CriticalSectionLock hold(m_lock);
    m_capacity.store(capacity);
}

void VitaRcvPacketQueue::ReleaseSemaphore(std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        m_semaphore.Release(1);
}

// ---- VITA threads

VitaStreamXmitThread::VitaStreamXmitThread(VitaPacketStream* stream)
    : BasicSSThread("VitaStreamXmitThread"), m_stream(stream)
{
}

VitaStreamXmitThread::~VitaStreamXmitThread()
{
    // Ends the thread here, while m_semaphore and this class's Dispatch still exist; the base
    // destructor would be too late.
    Terminate(true);
}

void VitaStreamXmitThread::Notify()
{
    m_stream->Trace(TraceCode::VitaTransmitNotify, 0);
    m_semaphore.Release(1);
}

void VitaStreamXmitThread::RegisterWaits()
{
    BasicSSThread::RegisterWaits();
    // The id given here is the one Dispatch checks for.
    AddWaitObject(&m_semaphore, kWaitSemaphore);
}

void VitaStreamXmitThread::Dispatch(int id)
{
    if (id != kWaitSemaphore)
        return;
    m_stream->Trace(TraceCode::VitaTransmitService, 0);
    try {
        // The mode is read when the request is served, not when Notify was called, so a change in
        // between takes effect.
        if (m_stream->Mode() != VitaPacketStream::kDataEventMode)
            m_stream->RaiseVitaDataRequired();
    } catch (const OstrelException&) {
        // Aborted hand-off: the thread is terminating.
    }
}

VitaStreamRcvrThread::VitaStreamRcvrThread(VitaPacketStream* stream, VitaRcvPacketQueue* queue)
    : BasicSSThread("VitaStreamRcvrThread"), m_stream(stream), m_queue(queue)
{
}

VitaStreamRcvrThread::~VitaStreamRcvrThread()
{
    Terminate(true);
}

void VitaStreamRcvrThread::RegisterWaits()
{
    BasicSSThread::RegisterWaits();
    AddWaitObject(m_queue->Semaphore(), kWaitSemaphore);
}

void VitaStreamRcvrThread::Dispatch(int id)
{
    if (id != kWaitSemaphore)
        return;
    // Released before the event fires, because the handler's TakeReceivedVita waits on this
    // semaphore. Without it the handler would block on the thread that is to release it.
    m_announce.Release(1);
    try {
        m_stream->RaiseVitaDataAvailable();
    } catch (const OstrelException&) {
        // Aborted hand-off: the thread is terminating.
    }
}

// ---- stream

VitaPacketStream::VitaPacketStream()
{
    m_vitaTransmitThread.SetPriority(3);
    m_vitaReceiveThread.SetPriority(3);
    // Terminating a thread releases it from a hand-off of the pins it fires.
    ReceiveThread().AbortOnTerminate(OnDataAvailable);
    TransmitThread().AbortOnTerminate(OnDataRequired);
    m_vitaTransmitThread.AbortOnTerminate(OnVitaDataRequired);
    m_vitaReceiveThread.AbortOnTerminate(OnVitaDataAvailable);
    // The mode and the abort links are set before the threads start, as Dispatch reads the mode
    // and fires those events.
    m_mode.store(kDataEventMode);
    m_vitaTransmitThread.Start();
    m_vitaReceiveThread.Start();
}

VitaPacketStream::~VitaPacketStream()
{
    // A stream destroyed while still linked would leave its board calling into freed memory.
    if (m_link.IsConnected())
        DisconnectDevice();
    else if (PacketStreamBase::IsStreaming())
        PacketStreamBase::Stop();
    // A direct or image handler of the device's last pass may still run.
    WaitForHandlers();
    // The VITA threads end after the device is unlinked and the handlers are done, since both may
    // still notify or queue to them until then.
    m_vitaTransmitThread.Terminate(true);
    m_vitaReceiveThread.Terminate(true);
    EndThreads();
}

void VitaPacketStream::Preconfigure()
{
    PacketStreamBase::Preconfigure();
}

void VitaPacketStream::StartSteps(TimedSteps& steps, const TimedSteps::Step& atStart)
{
    if (PacketStreamBase::IsStreaming())
        return;
    // Added ahead of the base's steps. Semaphore counts left from an earlier run would wake the
    // threads for packets that are gone, and part of an old packet left in m_parser would shift
    // the cut of the first new one.
    steps.Add([this] {
        m_vitaQueue.Empty();
        m_vitaQueue.Semaphore()->Reset();
        m_vitaReceiveThread.Announce().Reset();
        m_vitaTransmitThread.NotifySemaphore().Reset();
        m_parser.Clear();
        m_vitaReceiveThread.StartProcessing();
        m_vitaTransmitThread.StartProcessing();
    });
    PacketStreamBase::StartSteps(steps, atStart);
}

void VitaPacketStream::AbandonStart()
{
    if (PacketStreamBase::IsStreaming())
        return;
    // Undoes the StartProcessing calls of the first start step. A stream already running is left
    // alone by the check above.
    m_vitaReceiveThread.StopProcessing();
    m_vitaTransmitThread.StopProcessing();
    PacketStreamBase::AbandonStart();
}

void VitaPacketStream::Stop()
{
    // Stopped without asking IsStreaming, because StartVitaReceiver can run the receive thread
    // while the base stream is idle.
    m_vitaReceiveThread.StopProcessing();
    m_vitaTransmitThread.StopProcessing();
    if (PacketStreamBase::IsStreaming())
        PacketStreamBase::Stop();
}

IPacketStreamManagerInternals* VitaPacketStream::Internals()
{
    return PacketStreamBase::Internals();
}

IPacketStreamDeviceInternals* VitaPacketStream::DeviceInternals()
{
    // Call with a device connected, as the link's target is used directly.
    return m_link.Target()->DeviceInternals();
}

void VitaPacketStream::DispatchReceived(std::uint32_t count, std::uint64_t run)
{
    if (Mode() == kDataEventMode) {
        VitaPacketStreamDataEvent event(this);
        OnDataAvailable.FireBatch(event, std::make_unique<ReceiveBatch>(*this, count, run));
        return;
    }
    ServeReceived(count, run, [this] {
        OvraBuffer buffer;
        TakeReceived(buffer);
        m_parser.Append(buffer);
        // Parsing after each Append announces a packet as soon as its last words are in; a part
        // packet stays in m_parser until a later buffer completes it.
        m_parser.Parse();
    });
}

void VitaPacketStream::DispatchTransmitSlot()
{
    if (Mode() == kDataEventMode) {
        VitaPacketStreamDataEvent event(this);
        OnDataRequired.Fire(event);
        return;
    }
    Trace(TraceCode::ParserTransmitSlot, 0);
    // The user's handler runs on the transmit thread, so it does not hold up the caller of this
    // method.
    m_vitaTransmitThread.Notify();
}

IOvraniaBufferManager* VitaPacketStream::BufferManager()
{
    return &m_bufferManager;
}

void VitaPacketStream::InitVitaPacket(VitaBuffer& buffer)
{
    Trace(TraceCode::VitaPacketInit, static_cast<std::int32_t>(buffer.DataSizeInWords()));
    buffer.InitHeader();
}

void VitaPacketStream::TakeReceivedVita(VitaBuffer& out)
{
    Trace(TraceCode::VitaReceiveBeforeTake, static_cast<std::int32_t>(VitaReceiveQueueCount()));
    // Pairs with the release in the receive thread's Dispatch, one count per wake. Front and Pop
    // lock separately, so packets must be taken by one thread at a time or two takers could get
    // the same one.
    m_vitaReceiveThread.Announce().Wait(-1);
    out = m_vitaQueue.Front();
    m_vitaQueue.Pop();
    Trace(TraceCode::VitaReceiveAfterTake, static_cast<std::int32_t>(VitaReceiveQueueCount()));
}

void VitaPacketStream::SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer)
{
    OvraHeaderDatagram(buffer).SetPeripheralId(static_cast<std::uint32_t>(id));
    Send(buffer);
}

void VitaPacketStream::Send(Buffer& buffer)
{
    OvraBuffer packet;
    // The words are swapped into an OvraBuffer to have their header normalized, then swapped back,
    // so the caller's own buffer is the one sent.
    packet.Swap(buffer);
    packet.NormalizeHeader();
    packet.Swap(buffer);
    SendBuffer(buffer);
}

void VitaPacketStream::TakeReceived(Buffer& out)
{
    PacketStreamBase::TakeReceived(out);
}

bool VitaPacketStream::IsStreaming()
{
    return PacketStreamBase::IsStreaming();
}

bool VitaPacketStream::ConnectDevice(IVitaPacketStreamDevice* device)
{
    if (device == nullptr)
        return false;
    m_link.Connect(device);
    // Follows the connection, so the base learns of the switch with the new device already linked.
    DeviceSwitched();
    return true;
}

void VitaPacketStream::DisconnectDevice()
{
    m_link.Disconnect();
    // A stop may still be completing on the stoppage thread: once this returns, nothing of
    // this stream calls the old device any more.
    DeviceSwitched();
}

void VitaPacketStream::QueueVitaPacket(const VitaBuffer& packet)
{
    // Blocks while the queue is full, until a packet is taken or the queue is emptied.
    m_vitaQueue.Push(packet);
}

void VitaPacketStream::QueueParsedImage(VitaPacketParserImageAvailable& event)
{
    VitaBuffer packet;
    // Copies the words out of the segments, so the queued packet does not keep the received
    // buffers' storage in use.
    ImageToBuffer(event.image, packet);
    QueueVitaPacket(packet);
}

void VitaPacketStream::OnPackerDataAvailable(VitaPacketPackerDataAvailable& event)
{
    Trace(TraceCode::PackerData, static_cast<std::int32_t>(event.buffer.DataSizeInWords()));
    Send(event.buffer);
}

void VitaPacketStream::RaiseVitaDataAvailable()
{
    // The mode is checked here, whereas RaiseVitaDataRequired leaves that to its callers.
    if (Mode() != kDataEventMode) {
        VitaPacketStreamDataEvent event(this);
        OnVitaDataAvailable.Fire(event);
    }
}

void VitaPacketStream::RequestVitaData()
{
    // Fires on the calling thread; NotifyVitaTransmit passes the request to the transmit thread
    // instead.
    if (Mode() != kDataEventMode)
        RaiseVitaDataRequired();
}

void VitaPacketStream::RaiseVitaDataRequired()
{
    Trace(TraceCode::VitaDataRequired, 0);
    VitaPacketStreamDataEvent event(this);
    OnVitaDataRequired.Fire(event);
}

void VitaPacketStream::NotifyVitaTransmit()
{
    Trace(TraceCode::NotifyVitaTransmit, 0);
    m_vitaTransmitThread.Notify();
}

std::uint64_t VitaPacketStream::VitaReceiveQueueCount()
{
    return m_vitaQueue.Count();
}

void VitaPacketStream::StartVitaReceiver()
{
    // Readies the receive side alone: the parser and the transmit thread are not touched. Old
    // packets and counts go first, so the thread does not wake for them.
    m_vitaQueue.Empty();
    m_vitaQueue.Semaphore()->Reset();
    m_vitaReceiveThread.Announce().Reset();
    m_vitaReceiveThread.StartProcessing();
}

} // namespace Corvane
