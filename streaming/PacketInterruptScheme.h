#pragma once

#include "streaming/Buffer.h"
#include "streaming/BufferManagers.h"
#include "streaming/NullStreamPartners.h"
#include "streaming/PacketImage.h"
#include "streaming/StreamLinks.h"
#include "streaming/TraceCodes.h"
#include "support/EventHandler.h"
#include "support/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane {

class PacketInterruptScheme;

namespace PacketIntScheme {

// One bus-master ring of 32-bit words. Used words lie from the read index up to the write
// index; one word always stays empty, so a full ring and an empty one differ.
struct Ring
{
    PacketStreamInternalsLink* link = nullptr;
    std::atomic<std::uint64_t> write{0};
    std::atomic<std::uint64_t> read{0};
    // Words the read index has passed since the last reset, and of them those dropped rather
    // than handed on: the incoming ring's reader counts them as it queues packets (queued
    // delivery).
    std::atomic<std::uint64_t> passed{0};
    std::atomic<std::uint64_t> dropped{0};
    std::uint32_t* base = nullptr;
    std::uint64_t size = 0;

    std::uint64_t Used() const;
    std::uint64_t Free() const;
    std::uint64_t Advance(std::uint64_t index, std::uint64_t words) const;
    // Where `words` words at `index` lie, in at most two pieces.
    RingSegment Segment(std::uint64_t index, std::uint64_t words) const;
    // An image of `words` words at `index`, over the ring's own storage.
    PacketImage Image(std::uint64_t index, std::uint64_t words,
                      IOvraniaBufferManager* manager) const;
    // Copies `words` words out of the ring starting at `index`; returns the index after them.
    std::uint64_t CopyOut(std::uint64_t index, std::uint32_t* to, std::uint64_t words) const;
    std::uint64_t CopyIn(std::uint64_t index, const std::uint32_t* from, std::uint64_t words);
};

// Takes the board's interrupt status words from the driver, follows the incoming ring and hands
// the packets to the connected stream.
class VirtualIsrThread : public StartStopThread
{
public:
    VirtualIsrThread(PacketInterruptScheme* scheme, IPacket_DeviceToScheme* device);
    ~VirtualIsrThread() override;

    // Fired on this thread for each transmit-credit status word.
    Tether::EventHandler<Tether::Event> OnTransmitCredit;

    Ring& Incoming() { return m_incoming; }
    Ring& Outgoing() { return m_outgoing; }
    // Status words taken from the driver and not yet decoded; safe from any thread.
    std::uint64_t PendingStatusCount() const { return m_pending.load(); }
    // The words the board has written into the incoming ring since its reset, less those this
    // thread dropped: those it has read and those the board says lie beyond. Queued delivery;
    // for the thread that sets the rings up, while they stand.
    std::uint64_t IncomingWordsWritten();
    void ResetIndexes();
    void CacheBufferManager();
    void ForgetBufferManager();
    BasicPacketImageParser& ImageParser() { return m_parser; }

protected:
    void RegisterWaits() override;
    void Iteration() override;

private:
    IPacketStreamManagerInternals* Stream() { return m_link->Target(); }
    IOvraniaBufferManager* Manager();
    // Decodes the queued status words and hands their packets to the stream at once (direct
    // and image deliveries are collected in m_direct); returns the count of words decoded.
    std::uint64_t DecodeQueued();
    // One pass over the driver's words under m_isrCalls; returns the count decoded.
    std::uint64_t DecodePass(int id);
    // Runs the handlers of the collected deliveries on the pinned stream, outside m_isrCalls.
    void RunDirectHandlers(IPacketStreamManagerInternals* stream);
    void Decode(std::uint32_t word);
    void EmptyQueue();
    void PushWord(std::uint32_t word);
    std::uint32_t TakeWord();
    void IncomingData(std::uint32_t count);
    void TransmitCredit(std::uint32_t count);
    // Where the board says it has written up to, as an index of the incoming ring; the ring's
    // free space from the write index when the board's word does not fall inside the ring.
    std::uint64_t WrittenByBoard();
    void DropIncoming(std::uint32_t traceValue);
    void DeliverQueued();
    // Hands the buffers cut out for one status word to the stream at once.
    void DeliverBatch();
    void DeliverImage();
    void DeliverDirect();
    Buffer CopyPacketOut(std::uint64_t size);
    // A buffer of the stream's kind for a received packet, recycled whole once dropped.
    Buffer MakeBuffer(IOvraniaBufferManager* manager, std::uint64_t dataWords,
                      std::uint64_t headerWords);
    void OnImage(PacketImageParserImageAvailable& event);

    PacketInterruptScheme* m_scheme;
    IPacket_DeviceToScheme* m_device;
    Event* m_interruptEvent;
    Ring m_incoming;
    Ring m_outgoing;
    PacketStreamInternalsLink* m_link;
    std::deque<std::uint32_t> m_words; // status words taken from the driver, not yet decoded
    std::atomic<std::uint64_t> m_pending{0};
    BasicPacketImageParser m_parser;
    std::atomic<IOvraniaBufferManager*> m_manager{nullptr};
    // The manager whose buffer shape is known (this thread's only), and that shape.
    IOvraniaBufferManager* m_shapeOf = nullptr;
    std::uint64_t m_headerWords = 0;
    std::uint64_t m_trailerWords = 0;
    std::uint64_t m_highestPending = 0;
    std::uint64_t m_highestQueue = 0;
    static constexpr std::size_t kBatchLimit = 64;
    std::vector<Buffer> m_batch; // this thread's only
    // Direct packets and alerts (segments) and images of one pass, in order; this thread's only.
    struct DirectDelivery
    {
        enum class Kind { Packet, Alert, Data } kind;
        RingSegment segment;
        PacketImage image;
    };
    std::vector<DirectDelivery> m_direct;
    // This thread's trace words, recorded in order at once when a batch goes to the stream and
    // at the end of each pass: one claim of trace space instead of one per word.
    void Trace(std::uint32_t code, std::int32_t value);
    void FlushTraces();
    static constexpr std::size_t kTraceBatchLimit = 1024;
    std::vector<TracePoint> m_traces;
};

// Copies queued buffers into the outgoing ring, one pass per Notify.
class BmXmitThread : public NotifySemThread
{
public:
    BmXmitThread() : NotifySemThread("PacketIntScheme::BmXmitThread") {}
    ~BmXmitThread() override { Terminate(true); }
};

} // namespace PacketIntScheme

// The two threads that serve a packet board: the interrupt-service thread follows the incoming
// ring and hands packets to the stream; the transmit thread copies the stream's queued buffers
// into the outgoing ring as it has room. Reaches the device only through IPacket_DeviceToScheme
// and the stream only through the device map's stream link.
class PacketInterruptScheme
{
public:
    // Trace code of a packet size below its header or beyond the words the board wrote.
    static constexpr std::uint32_t kTraceBadSize = TraceCode::BadPacketSize;

    explicit PacketInterruptScheme(std::unique_ptr<IPacket_DeviceToScheme> device);
    virtual ~PacketInterruptScheme();
    PacketInterruptScheme(const PacketInterruptScheme&) = delete;
    PacketInterruptScheme& operator=(const PacketInterruptScheme&) = delete;

    void CreateThreads();
    void StopThreads();
    void SetupRings();
    void ResetRings();
    void NotifyTransmit();
    void StartTransmit();
    std::uint64_t PendingStatusCount();
    // VirtualIsrThread::IncomingWordsWritten; 0 without the thread.
    std::uint64_t IncomingWordsWritten();
    void FillRing(std::int32_t ring, std::uint32_t value, bool increment);

    // Where words of the incoming ring that cannot be delivered are credited back, so that the
    // board does not lose them for good.
    void SetDropCredit(std::function<void(std::uint32_t words)> credit)
    {
        m_dropCredit = std::move(credit);
    }
    // Called once the stream link fell back to its null object: returns when no call of the
    // two threads into the old stream is still in progress, and forgets what was cached of it.
    void StreamDetached();

    IPacket_DeviceToScheme& Device() { return *m_device; }
    PacketIntScheme::VirtualIsrThread* IsrThread() { return m_isr.get(); }
    bool HasThreads() const { return m_isr != nullptr; }

private:
    // One transmit pass: 1 when something was handed to the ring. In image mode the image for
    // the handler is left in `image` with its stream pinned in `pinned`, to be delivered after
    // m_xmitCalls is released.
    int TransmitPass(PacketImage& image, IPacketStreamManagerInternals*& pinned);
    friend class PacketIntScheme::VirtualIsrThread;
    IPacketStreamManagerInternals* Stream() { return m_link->Target(); }
    void OnTransmitNotify(Tether::Event& event);
    void OnTransmitCredit(Tether::Event& event);
    void DropCredit(std::uint64_t words);

    std::unique_ptr<PacketIntScheme::VirtualIsrThread> m_isr;
    std::unique_ptr<PacketIntScheme::BmXmitThread> m_xmit;
    PacketStreamInternalsLink* m_link;
    std::unique_ptr<IPacket_DeviceToScheme> m_device;
    std::uint64_t m_outgoingBus = 0;
    std::uint64_t m_incomingBus = 0;
    std::uint32_t* m_outgoingBase = nullptr;
    std::uint32_t* m_incomingBase = nullptr;
    std::uint64_t m_outgoingSize = 0;
    std::uint64_t m_incomingSize = 0;
    std::function<void(std::uint32_t)> m_dropCredit;
    // Held while the interrupt-service thread decodes a word and while the transmit thread
    // makes a pass: ring setup and detaching a stream wait for them. Direct and image handlers
    // run after they are released, on a pinned stream.
    std::mutex m_isrCalls;
    std::mutex m_xmitCalls;
    // Guards replacing m_isr against PendingStatusCount, which other threads call.
    std::mutex m_isrOwner;
};

} // namespace Corvane
