#pragma once

#include "streaming/BufferManagers.h"
#include "streaming/GuardedDeque.h"
#include "streaming/NullStreamPartners.h"
#include "streaming/PacketStreamBase.h"
#include "streaming/SafeLink.h"
#include "streaming/VitaPacketPacker.h"
#include "streaming/VitaPacketParser.h"
#include "support/CriticalSection.h"
#include "support/Event.h"
#include "support/Semaphore.h"
#include "support/Thread.h"

#include <atomic>
#include <cstdint>

namespace Corvane {

class VitaPacketStream;

class VitaPacketStreamDataEvent : public Tether::Event
{
public:
    explicit VitaPacketStreamDataEvent(VitaPacketStream* stream) : stream(stream) {}
    VitaPacketStream* stream;
};

// The stream's link to its board. Connecting attaches the stream to the board; disconnecting
// stops a streaming stream and detaches it.
class VitaPacketStreamDeviceSafeLink
    : public SafeLink<IVitaPacketStreamDevice, SafeVitaPacketStreamDeviceImpl>
{
public:
    explicit VitaPacketStreamDeviceSafeLink(VitaPacketStream* owner) : m_owner(owner) {}

    void OnConnect() override;
    void OnDisconnect() override;

private:
    VitaPacketStream* m_owner;
};

// Parsed VITA packets waiting for the user: at most capacity + 1 are queued before a push
// waits.
class VitaRcvPacketQueue
{
public:
    VitaRcvPacketQueue() = default;
    VitaRcvPacketQueue(const VitaRcvPacketQueue&) = delete;
    VitaRcvPacketQueue& operator=(const VitaRcvPacketQueue&) = delete;

    void Push(const VitaBuffer& packet);
    void Pop();
    // Empties the queue and zeroes the semaphore; the queue accepts pushes again.
    void Clear();
    VitaBuffer Front();
    std::uint64_t Count();
    void SetCapacity(std::uint64_t capacity);
    std::uint64_t Capacity() const { return m_capacity.load(); }
    Corvane::Semaphore* Semaphore() { return &m_semaphore; }
    void ReleaseSemaphore(std::uint32_t n);

private:
    friend class VitaPacketStream;
    void Empty();

    std::atomic<std::uint64_t> m_capacity{10};
    Corvane::Semaphore m_semaphore{0, 0xFFFFFFFFu};
    Event m_notEmpty{true, false};
    Event m_notFull{true, true};
    CriticalSection m_lock;
    GuardedDeque<VitaBuffer> m_packets;
};

// Parser mode: tells the user that a transmit slot is free, once per Notify.
class VitaStreamXmitThread : public BasicSSThread
{
public:
    explicit VitaStreamXmitThread(VitaPacketStream* stream);
    ~VitaStreamXmitThread() override;

    void Notify();
    Corvane::Semaphore& NotifySemaphore() { return m_semaphore; }

protected:
    void RegisterWaits() override;
    void Dispatch(int id) override;

private:
    VitaPacketStream* m_stream;
    Corvane::Semaphore m_semaphore{0, 0xFFFFFFFFu};
};

// Parser mode: announces each parsed packet pushed into the VITA receive queue.
class VitaStreamRcvrThread : public BasicSSThread
{
public:
    VitaStreamRcvrThread(VitaPacketStream* stream, VitaRcvPacketQueue* queue);
    ~VitaStreamRcvrThread() override;

    Corvane::Semaphore& Announce() { return m_announce; }

protected:
    void RegisterWaits() override;
    void Dispatch(int id) override;

private:
    VitaPacketStream* m_stream;
    VitaRcvPacketQueue* m_queue;
    Corvane::Semaphore m_announce{0, 0xFFFFFFFFu};
};

// The packet stream the acquisition engine creates for each board. In data-event mode (mode 1,
// the mode after construction) each received buffer raises OnDataAvailable and the user takes
// it with TakeReceived (a synchronised pin gets every buffer of a hand-off in one post); each free
// transmit slot raises OnDataRequired. In any other mode the stream parses received buffers into
// VITA packets itself and offers them through its own two threads.
class VitaPacketStream : public PacketStreamBase, public IVitaPacketStreamManager
{
public:
    static constexpr std::int32_t kDataEventMode = 1;

    VitaPacketStream();
    ~VitaPacketStream() override;

    Tether::EventHandler<VitaPacketStreamDataEvent> OnVitaDataAvailable;
    Tether::EventHandler<VitaPacketStreamDataEvent> OnVitaDataRequired;
    Tether::EventHandler<VitaPacketStreamDataEvent> OnDataRequired;
    Tether::EventHandler<VitaPacketStreamDataEvent> OnDataAvailable;

    void Preconfigure() override;
    void StartSteps(TimedSteps& steps, const TimedSteps::Step& atStart) override;
    void AbandonStart() override;
    void Stop() override;
    IPacketStreamManagerInternals* Internals() override;
    IPacketStreamDeviceInternals* DeviceInternals() override;
    void DispatchReceived(std::uint32_t count, std::uint64_t run) override;
    void DispatchTransmitSlot() override;
    IOvraniaBufferManager* BufferManager() override;

    void InitVitaPacket(VitaBuffer& buffer);
    void TakeReceivedVita(VitaBuffer& out);

    void SendWithPeripheralId(std::int32_t id, OvraBuffer& buffer) override;
    // Queues the buffer with a four-word Ovra header whose size counts every word it sends.
    void Send(Buffer& buffer) override;
    void TakeReceived(Buffer& out) override;
    bool IsStreaming() override;
    bool ConnectDevice(IVitaPacketStreamDevice* device) override;
    void DisconnectDevice() override;

    void QueueVitaPacket(const VitaBuffer& packet);
    void QueueParsedImage(VitaPacketParserImageAvailable& event);
    void OnPackerDataAvailable(VitaPacketPackerDataAvailable& event);
    void RaiseVitaDataAvailable();
    void RequestVitaData();
    void RaiseVitaDataRequired();
    void NotifyVitaTransmit();
    std::uint64_t VitaReceiveQueueCount();
    void StartVitaReceiver();

    std::int32_t Mode() const { return m_mode.load(); }
    void SetMode(std::int32_t mode) { m_mode.store(mode); }
    bool IsConnected() const { return m_link.IsConnected(); }
    VitaPacketParser& Parser() { return m_parser; }
    VitaRcvPacketQueue& VitaReceiveQueue() { return m_vitaQueue; }

private:
    VitaPacketStreamDeviceSafeLink m_link{this};
    OvraBufferManager m_bufferManager;
    std::atomic<std::int32_t> m_mode{0};
    VitaStreamXmitThread m_vitaTransmitThread{this};
    VitaPacketParser m_parser;
    VitaRcvPacketQueue m_vitaQueue;
    VitaStreamRcvrThread m_vitaReceiveThread{this, &m_vitaQueue};
};

} // namespace Corvane
