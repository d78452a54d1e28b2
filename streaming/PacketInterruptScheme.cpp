/*
 * Moves packets between a streaming board and the stream through two word rings. On the
 * interrupt-service thread, each wake queues the board's status words and decodes them: incoming
 * packets are copied out or handed on in place, transmit credits free outgoing ring words. Each
 * credit then wakes the transmit thread, which puts one packet, or lends one quarter of the ring,
 * per pass. Passes run under m_isrCalls or m_xmitCalls, and whoever changes the rings or detaches
 * the stream takes both. Handlers that see ring words run after the lock is released, on a pinned
 * stream.
 */
#include "streaming/PacketInterruptScheme.h"

#include "device/BmManager.h"
#include "streaming/BlockCopy.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/TraceCodes.h"

#include <algorithm>
#include <exception>

namespace Corvane {

namespace {

// Unpins a stream pinned for handlers when they are done, also when one throws.
class HandlerPin
{
public:
    // Takes over a pin that already exists: the caller must have called PinForHandlers, under the
    // lock, before it builds this object.
    explicit HandlerPin(IPacketStreamManagerInternals* stream) : m_stream(stream) {}
    ~HandlerPin() { m_stream->UnpinForHandlers(); }
    // A copy would unpin the same stream a second time.
    HandlerPin(const HandlerPin&) = delete;
    HandlerPin& operator=(const HandlerPin&) = delete;

private:
    IPacketStreamManagerInternals* m_stream;
};

// The id under which RegisterWaits adds the interrupt event and by which DecodePass knows it. It
// must differ from the ids of the waits that StartStopThread registers.
enum : int {
    kWaitInterrupt = 1003,
};

using Layout = PacketDeviceMapLayout;
constexpr std::uint32_t kIncomingWritePosition = Layout::IncomingWritePosition;
constexpr std::uint32_t kOutgoingReadPosition = Layout::OutgoingReadPosition;
constexpr std::uint32_t kReceiveCreditStatus = Layout::ReceiveCreditStatus;
constexpr std::uint32_t kTransmitCreditStatus = Layout::TransmitCreditStatus;
// Packets above 131071 words get one more trace point in DeliverQueued; they are delivered like
// the others.
constexpr std::uint32_t kLargePacket = 0x1FFFF;

// Narrows a value for the trace, keeping its low 32 bits: an offset of -1 passed through the
// unsigned parameter comes out as -1 again, while large counts may show as negative. Not for
// values that are calculated with.
std::int32_t Value(std::uint64_t v)
{
    return static_cast<std::int32_t>(v);
}

} // namespace

namespace PacketIntScheme {

// ---- ring

std::uint64_t Ring::Used() const
{
    if (size == 0)
        return 0;
    // Adding the size first keeps the unsigned difference from going below zero after a wrap: size
    // 8, write 2, read 6 gives (2 + 8 - 6) % 8 = 4 words.
    return (write.load() + size - read.load()) % size;
}

// One word always stays unused, because a full ring would have write equal to read and look empty.
// With size 8 and 4 words used, 3 are free.
std::uint64_t Ring::Free() const
{
    return size == 0 ? 0 : size - 1 - Used();
}

// Wraps at the ring's end: in a ring of 8 words, index 6 advanced by 4 is 2. Neither stored index
// changes; the caller stores the result.
std::uint64_t Ring::Advance(std::uint64_t index, std::uint64_t words) const
{
    return size == 0 ? 0 : (index + words) % size;
}

RingSegment Ring::Segment(std::uint64_t index, std::uint64_t words) const
{
    return RingSegment::InRing(base, size, index, words);
}

// The image points into the ring and copies no words, so it holds good only as long as nobody
// writes over them. A run that wraps gets two pieces.
PacketImage Ring::Image(std::uint64_t index, std::uint64_t words,
                        IOvraniaBufferManager* manager) const
{
    PacketImage image;
    image.manager = manager;
    image.words = words;
    const RingSegment segment = Segment(index, words);
    image.segments.push_back({segment.first, segment.firstCount});
    if (segment.second != nullptr)
        image.segments.push_back({segment.second, segment.secondCount});
    return image;
}

// Copies in pieces that end at the ring's end and returns the index behind the last word; the read
// index is left to the caller. With size 8, index 6 and 5 words, the pieces are 2 and 3 words and
// the result is 3. The index must be below the size, so that each piece has at least one word and
// the loop ends.
std::uint64_t Ring::CopyOut(std::uint64_t index, std::uint32_t* to, std::uint64_t words) const
{
    while (words > 0) {
        const std::uint64_t piece = std::min(words, size - index);
        CopyWords(base + index, to, piece);
        to += piece;
        words -= piece;
        index = Advance(index, piece);
    }
    return index;
}

// The counterpart of CopyOut, with the same condition on the index. The caller must have checked
// Free first, as nothing here stops the copy from running over unread words, and it must store the
// returned index itself.
std::uint64_t Ring::CopyIn(std::uint64_t index, const std::uint32_t* from, std::uint64_t words)
{
    while (words > 0) {
        const std::uint64_t piece = std::min(words, size - index);
        CopyWords(from, base + index, piece);
        from += piece;
        words -= piece;
        index = Advance(index, piece);
    }
    return index;
}

// ---- interrupt-service thread

VirtualIsrThread::VirtualIsrThread(PacketInterruptScheme* scheme, IPacket_DeviceToScheme* device)
    : StartStopThread("VirtualIsrThread"), m_scheme(scheme), m_device(device),
      m_interruptEvent(&device->InterruptEvent()), m_link(device->StreamLink()),
      m_parser(device->StreamLink()->Target()->BufferManager())
{
    // Both rings share the link; their bases and sizes come later from
    // PacketInterruptScheme::SetupRings, and until then the decode methods pass over a ring
    // without a base.
    m_incoming.link = m_link;
    m_outgoing.link = m_link;
    m_batch.reserve(kBatchLimit);
    // The margin above the limit leaves room for points appended before DeliverQueued compares the
    // count with the limit.
    m_traces.reserve(kTraceBatchLimit + 64);
    m_parser.OnImageAvailable.Connect(this, &VirtualIsrThread::OnImage);
}

// The members that Iteration uses are destroyed right after this body, so the thread has to be
// ended here.
VirtualIsrThread::~VirtualIsrThread()
{
    Terminate(true);
}

void VirtualIsrThread::RegisterWaits()
{
    StartStopThread::RegisterWaits();
    AddWaitObject(m_interruptEvent, kWaitInterrupt);
}

// ResetRings calls this under both call locks, so no pass is using the indexes. The counters go to
// zero with the read index because IncomingWordsWritten takes passed % size as the read position.
void VirtualIsrThread::ResetIndexes()
{
    // Status words taken before the reset speak of the old rings.
    EmptyQueue();
    m_incoming.write = 0;
    m_incoming.read = 0;
    m_incoming.passed = 0;
    m_incoming.dropped = 0;
    m_outgoing.write = 0;
    m_outgoing.read = 0;
    m_parser.Reset();
}

// With m_manager null, Manager() asks the stream each time. The remembered buffer shape is cleared
// too: it is recognised by the manager's address alone, and a later manager could get the same
// address.
void VirtualIsrThread::ForgetBufferManager()
{
    m_manager = nullptr;
    m_shapeOf = nullptr;
    m_parser.SetBufferManager(Stream()->BufferManager());
}

void VirtualIsrThread::CacheBufferManager()
{
    m_shapeOf = nullptr;
    m_manager = Stream()->BufferManager();
    m_parser.SetBufferManager(m_manager);
}

IOvraniaBufferManager* VirtualIsrThread::Manager()
{
    // Loaded once, so that the pointer tested is also the one returned, even if another thread
    // clears m_manager in between.
    IOvraniaBufferManager* manager = m_manager.load();
    return manager != nullptr ? manager : Stream()->BufferManager();
}

void VirtualIsrThread::PushWord(std::uint32_t word)
{
    // Counted before it is queued, so m_pending is never lower than the number of words in the
    // queue.
    m_pending.fetch_add(1);
    m_words.push_back(word);
}

// The queue must not be empty. m_pending stays as it is; Iteration lowers it once the word's
// packets have been delivered.
std::uint32_t VirtualIsrThread::TakeWord()
{
    const std::uint32_t word = m_words.front();
    m_words.pop_front();
    return word;
}

void VirtualIsrThread::EmptyQueue()
{
    m_words.clear();
    // This also forgets words already decoded in the current pass, which is why Iteration never
    // subtracts more than is left.
    m_pending = 0;
}

// One wake of the thread: decode under the lock, run the collected handlers without it, then take
// the decoded words off the pending count.
void VirtualIsrThread::Iteration()
{
    const int id = Wait(-1);
    if (id == WaitTerminate || id == WaitStopRequest)
        return;
    std::uint64_t decoded = 0;
    IPacketStreamManagerInternals* pinned = nullptr;
    {
        // Every call into the stream happens under this lock, so a stream being detached can
        // wait until none is in progress; the direct and image handlers run after it.
        std::lock_guard hold(m_scheme->m_isrCalls);
        decoded = DecodePass(id);
        if (!m_direct.empty()) {
            // The stream is looked up and pinned before the lock is released. Later, a detach
            // could come in between and the handlers would run on a stream that nothing holds.
            pinned = Stream();
            pinned->PinForHandlers();
        }
    }
    if (pinned) {
        const HandlerPin pin(pinned);
        RunDirectHandlers(pinned);
    }
    // Counted until delivered, so a stop that waits for no pending words waits for them too.
    std::uint64_t pending = m_pending.load();
    // A failed exchange loads the current count into `pending`, so the next round works on fresh
    // numbers. With 5 pending and 3 decoded, 2 remain; if EmptyQueue has set the count to 0
    // meanwhile, the loop does not start and nothing goes below zero.
    while (pending > 0 &&
           !m_pending.compare_exchange_weak(pending, pending - std::min(pending, decoded))) {
    }
}

// Returns how many status words were decoded. A wake for another reason than the interrupt event
// decodes nothing, but still sends the traces and tells the bus master that the pass is over.
std::uint64_t VirtualIsrThread::DecodePass(int id)
{
    std::uint64_t decoded = 0;
    if (id == kWaitInterrupt) {
        const std::uint64_t n = m_device->PendingInterrupts();
        Trace(TraceCode::PendingInterrupts, Value(n));
        // Only a new maximum above 100 is traced: passes with 90, 120, 110 and 130 pending
        // interrupts trace 120 and 130.
        if (n > m_highestPending) {
            m_highestPending = n;
            if (m_highestPending > 100)
                Trace(TraceCode::HighestPending, Value(m_highestPending));
        }
        if (!Stream()->IsStreaming()) {
            EmptyQueue();
        } else {
            // `n` is fixed before the loop, so interrupts that arrive meanwhile do not prolong
            // this pass. Streaming is checked before each word because it can end at any time.
            for (std::uint64_t k = 0; k < n && Stream()->IsStreaming(); ++k)
                PushWord(m_device->NextInterrupt());
            Trace(TraceCode::QueuedWords, Value(m_words.size()));
            m_highestQueue = std::max<std::uint64_t>(m_highestQueue, m_words.size());
            decoded = DecodeQueued();
        }
    }
    Trace(TraceCode::QueuedWordsAfterPass, Value(m_words.size()));
    Trace(TraceCode::WordCountAfterPass, Value(m_words.size()));
    FlushTraces();
    if (auto* bm = m_device->BusMasterInfo())
        bm->EndOfPass();
    return decoded;
}

void VirtualIsrThread::RunDirectHandlers(IPacketStreamManagerInternals* stream)
{
    // Every delivery is handed over even when a handler throws: each one credits its words.
    std::vector<DirectDelivery> deliveries;
    // The swap empties m_direct before the first handler runs, so a delivery is not repeated in
    // the next pass when an exception leaves this method.
    deliveries.swap(m_direct);
    std::exception_ptr failure;
    for (auto& delivery : deliveries) {
        try {
            switch (delivery.kind) {
            case DirectDelivery::Kind::Packet:
                stream->DeliverDirectPacket(delivery.segment);
                break;
            case DirectDelivery::Kind::Alert:
                stream->DeliverDirectAlert(delivery.segment);
                break;
            case DirectDelivery::Kind::Data:
                stream->DeliverDirectData(std::move(delivery.image));
                break;
            }
        } catch (...) {
            // The first exception is kept and thrown again after the last delivery; later ones are
            // dropped.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::uint64_t VirtualIsrThread::DecodeQueued()
{
    std::uint64_t decoded = 0;
    while (!m_words.empty()) {
        // When streaming ends midway, the remaining words are discarded, but the packets already
        // copied still go out through DeliverBatch, and their words are in the returned count.
        if (!Stream()->IsStreaming()) {
            EmptyQueue();
            break;
        }
        if (decoded != 0)
            Trace(TraceCode::QueueWake, Value(m_words.size()));
        Decode(TakeWord());
        ++decoded;
    }
    // The packets of all the words go to the stream together.
    DeliverBatch();
    return decoded;
}

// One status word can carry several causes, so the bits are tested one after the other and not as
// alternatives.
void VirtualIsrThread::Decode(std::uint32_t word)
{
    Trace(TraceCode::StatusWord, Value(word));
    if (Bit(Layout::IncomingDataBit).Get(word))
        IncomingData(Layout::IncomingCount.Get(word));
    if (Bit(Layout::TransmitCreditBit).Get(word))
        TransmitCredit(Layout::TransmitCount.Get(word));
    if (Bit(Layout::CustomBit).Get(word)) {
        // The packets before it reach the stream first.
        DeliverBatch();
        const std::int32_t code = static_cast<std::int32_t>(Layout::CustomCode.Get(word));
        m_device->OnCustomInterrupt(code);
        Stream()->RaiseCustomInterrupt(code);
    }
}

// The running total of words written since the last reset, without dropped ones. With size 100,
// passed 250, dropped 10 and the board at 70, the read position is 50 and the result is 250 + 20 -
// 10 = 260. Without a usable board position nothing is added beyond the read position.
std::uint64_t VirtualIsrThread::IncomingWordsWritten()
{
    const std::uint64_t size = m_incoming.size;
    if (m_incoming.base == nullptr || size == 0)
        return 0;
    // The dropped words first, then those passed, then the board's position: a word dropped
    // meanwhile only makes the count larger, never one the board has written smaller.
    const std::uint64_t dropped = m_incoming.dropped.load();
    const std::uint64_t passed = m_incoming.passed.load();
    const std::uint64_t read = passed % size;
    std::uint64_t board = read;
    if (auto* bm = m_device->BusMasterInfo()) {
        const std::int64_t at = bm->IncomingOffset(m_device->ReadPciWord(kIncomingWritePosition));
        if (at >= 0 && static_cast<std::uint64_t>(at) < size)
            board = static_cast<std::uint64_t>(at);
    }
    // The board never holds more than the ring less its start reserve beyond the read index.
    return passed + (board + size - read) % size - std::min(dropped, passed);
}

// The ring index up to which the board has written. If the board's position is missing or outside
// the ring, it is the farthest index the free words allow: with size 8, write 2 and read 6, 3
// words are free and the result is 5.
std::uint64_t VirtualIsrThread::WrittenByBoard()
{
    const std::uint64_t write = m_incoming.write.load();
    if (auto* bm = m_device->BusMasterInfo()) {
        const std::int64_t at = bm->IncomingOffset(m_device->ReadPciWord(kIncomingWritePosition));
        if (at >= 0 && static_cast<std::uint64_t>(at) < m_incoming.size)
            return static_cast<std::uint64_t>(at);
    }
    return m_incoming.Advance(write, m_incoming.Free());
}

// Moves the write index over up to `count` packets, going from header to header, then delivers by
// the stream's mode. Since only this thread moves that index, the delivery methods see a fixed
// end.
void VirtualIsrThread::IncomingData(std::uint32_t count)
{
    if (m_incoming.base == nullptr || m_incoming.size == 0)
        return;
    IOvraniaBufferManager* manager = Manager();
    const std::uint32_t header = manager->HeaderSizeInWords();
    const std::uint64_t boardEnd = WrittenByBoard();
    std::uint64_t write = m_incoming.write.load();
    // Words the board has written past our write index: no packet reaches beyond them. A count
    // that finds none refers to packets already passed over.
    std::uint64_t written = (boardEnd + m_incoming.size - write) % m_incoming.size;
    for (std::uint32_t k = 0; k < count && written > 0; ++k) {
        const std::uint32_t size = manager->PacketSize(m_incoming.base + write);
        // The delivery methods repeat this test at the read index. With the write index put at
        // boardEnd, they meet the same bad size once the good packets before it are handed on, and
        // drop the rest.
        if (size < header || size > written) {
            // Corrupt size: what lies from here up to the board's position is dropped below.
            Trace(TraceCode::BadPacketSize, Value(size));
            write = boardEnd;
            break;
        }
        write = m_incoming.Advance(write, size);
        written -= size;
        // Packets mostly come in runs of one size: fetch the headers of the next few before
        // they are needed, instead of one cache miss after the other.
        for (std::uint64_t ahead = 0; ahead < 4 && ahead * size < written; ++ahead)
            __builtin_prefetch(m_incoming.base + m_incoming.Advance(write, ahead * size));
    }
    // Only this thread moves the indexes: a release store, no fence behind the packet copies.
    m_incoming.write.store(write, std::memory_order_release);

    switch (Stream()->DeliveryMode()) {
    case Delivery::Queued:
        DeliverQueued();
        break;
    case Delivery::Image:
        FlushTraces(); // the user's handlers run from here
        DeliverImage();
        break;
    case Delivery::Direct:
        FlushTraces();
        DeliverDirect();
        break;
    default:
        break;
    }
}

// Gives up all unread words, not just the bad packet: a packet's size is the only way to the next
// one, so behind a bad size no packet start can be found.
void VirtualIsrThread::DropIncoming(std::uint32_t traceValue)
{
    Trace(TraceCode::BadPacketSize, Value(traceValue));
    const std::uint64_t words = m_incoming.Used();
    m_incoming.read = m_incoming.write.load();
    // Added to both counters, so a drop does not change the total in IncomingWordsWritten: 200
    // passed and 0 dropped become 230 and 30 after a drop of 30 words.
    m_incoming.dropped += words;
    m_incoming.passed += words;
    FlushTraces();
    // The dropped words are credited like delivered ones; otherwise the board would have that much
    // less room to write from then on.
    m_scheme->DropCredit(words);
}

// Copies the packet at the read index and consumes it. A packet of 20 words with a header of 8
// puts 8 into the header array and 12 into the data. The caller must have checked that `size`
// words are in the ring.
Buffer VirtualIsrThread::CopyPacketOut(std::uint64_t size)
{
    IOvraniaBufferManager* manager = Manager();
    const std::uint64_t header = std::min<std::uint64_t>(manager->HeaderSizeInWords(), size);
    Buffer buffer = MakeBuffer(manager, size - header, header);
    buffer.HeaderArray().MakeUnique();
    std::uint64_t read =
        m_incoming.CopyOut(m_incoming.read.load(), buffer.HeaderArray().Words(), header);
    buffer.MakeUnique();
    read = m_incoming.CopyOut(read, buffer.Words(), size - header);
    // Stored only after both copies, because from here on the words count as free.
    m_incoming.read.store(read, std::memory_order_release);
    m_incoming.passed += size;
    return buffer;
}

Buffer VirtualIsrThread::MakeBuffer(IOvraniaBufferManager* manager, std::uint64_t dataWords,
                                    std::uint64_t headerWords)
{
    // The shape is remembered only after Create has returned, so a Create that throws leaves no
    // half-known sizes behind.
    if (manager != m_shapeOf) {
        // The manager's first buffer shows the kind's header and trailer sizes.
        Buffer made = manager->Create(dataWords);
        m_shapeOf = manager;
        m_headerWords = made.HeaderSizeInWords();
        m_trailerWords = made.TrailerSizeInWords();
        made.MarkRecyclable();
        return made;
    }
    // The recycled path relies on the remembered shape, so a packet with another header length
    // gets a buffer from the manager instead.
    if (headerWords != m_headerWords)
        return manager->Create(dataWords);
    return Buffer::Recycled(dataWords, headerWords, m_trailerWords);
}

// Copies out every whole packet between the read and write indexes and collects them in m_batch.
// On a bad size the packets copied before it stay in the batch and are still delivered.
void VirtualIsrThread::DeliverQueued()
{
    IOvraniaBufferManager* manager = Manager();
    const std::uint32_t header = manager->HeaderSizeInWords();
    const bool registerTraces = m_device->TraceRegisterValues();
    while (m_incoming.Used() > 0) {
        if (!Stream()->IsStreaming())
            break; // the packets wait in the ring for the next incoming-data word
        const std::uint64_t used = m_incoming.Used();
        const std::uint64_t read = m_incoming.read.load();
        std::uint32_t* raw = m_incoming.base + read;
        const std::uint32_t size = manager->PacketSize(raw);
        if (size < header || size > used) {
            DropIncoming(size);
            break;
        }
        // The packet's diagnostic words go to the trace together, after its copy.
        TracePoint points[9];
        // A packet fills at most eight of the nine points, with the large-packet and register
        // points included.
        std::size_t n = 0;
        points[n++] = {TraceCode::ReceiveUsed, Value(used)};
        points[n++] = {TraceCode::ReceiveSize, Value(size)};
        points[n++] = {TraceCode::ReceivePeripheralId, Value(manager->PeripheralId(raw))};
        if (size > kLargePacket)
            points[n++] = {TraceCode::LargePacket, Value(size)};
        points[n++] = {TraceCode::ReceiveReadIndex, Value(read)};
        if (registerTraces) {
            if (auto* bm = m_device->BusMasterInfo()) {
                points[n++] = {
                    TraceCode::ReceiveBoardWrite,
                    Value(bm->IncomingOffset(m_device->ReadPciWord(kIncomingWritePosition)))};
            }
            points[n++] = {TraceCode::ReceiveCreditStatus,
                           Value(m_device->ReadPciWord(kReceiveCreditStatus))};
        }
        m_batch.push_back(CopyPacketOut(size));
        // The next packet's size, when one is there: words beyond are still the board's.
        const std::uint32_t next =
            m_incoming.Used() > 0 ? manager->PacketSize(m_incoming.base + m_incoming.read.load())
                                  : 0;
        points[n++] = {TraceCode::ReceiveNextSize, Value(next)};
        m_traces.insert(m_traces.end(), points, points + n);
        // Whichever limit is reached first empties both lists, as DeliverBatch sends the traces
        // too. The equality is enough because packets are added one at a time.
        if (m_batch.size() == kBatchLimit || m_traces.size() >= kTraceBatchLimit)
            DeliverBatch();
    }
    // The rest goes with the packets of the pass's other status words.
}

// Traces leave first, and also when there are no packets, so a packet's trace points are out
// before the stream gets the packet.
void VirtualIsrThread::DeliverBatch()
{
    FlushTraces();
    if (m_batch.empty())
        return;
    Stream()->DeliverBuffers(m_batch);
    m_batch.clear();
}

void VirtualIsrThread::Trace(std::uint32_t code, std::int32_t value)
{
    m_traces.push_back({code, value});
}

void VirtualIsrThread::FlushTraces()
{
    if (m_traces.empty())
        return;
    m_device->TraceDetails(m_traces);
    m_traces.clear();
}

// Hands over at most one quarter of the ring per call, and only when more than that is there: in a
// ring of 4096 words, 1024 waiting words give nothing and 1025 give one image of 1024.
void VirtualIsrThread::DeliverImage()
{
    const std::uint64_t quarter = m_incoming.size / 4;
    if (quarter == 0 || m_incoming.Used() <= quarter)
        return;
    const std::uint64_t read = m_incoming.read.load();
    PacketImage image = m_incoming.Image(read, quarter, Manager());
    // Moved on at once, so the next call starts behind this image, although its words are still to
    // be read by the user.
    m_incoming.read = m_incoming.Advance(read, quarter);
    m_parser.AddSegments(image);
    m_parser.DeliverImages();
    // The user returns the image's words to the board: a packet that runs on into the next
    // image must not be read from them later.
    m_parser.KeepQueuedWords();
    // Moved away last, since the parser needs the pieces first. The user's handler runs from
    // Iteration once the lock is released.
    m_direct.push_back({DirectDelivery::Kind::Data, {}, std::move(image)});
}

void VirtualIsrThread::DeliverDirect()
{
    IOvraniaBufferManager* manager = Manager();
    const std::uint32_t header = manager->HeaderSizeInWords();
    while (m_incoming.Used() > 0) {
        const std::uint64_t read = m_incoming.read.load();
        std::uint32_t* raw = m_incoming.base + read;
        const std::uint32_t size = manager->PacketSize(raw);
        if (size < header || size > m_incoming.Used()) {
            DropIncoming(size);
            break;
        }
        // Taken before either branch moves the read index. The segment points into the ring, so
        // the handler later reads the packet in place.
        const RingSegment segment = m_incoming.Segment(read, size);
        if (m_device->IsAlertPacket(manager->PeripheralId(raw))) {
            // An alert packet goes two ways: a copy to the device now, and the ring words to the
            // stream's alert handler after the pass.
            Buffer buffer = CopyPacketOut(size);
            m_device->Accept(buffer);
            m_direct.push_back({DirectDelivery::Kind::Alert, segment, {}});
        } else {
            m_incoming.read = m_incoming.Advance(read, size);
            m_direct.push_back({DirectDelivery::Kind::Packet, segment, {}});
        }
    }
}

// Called for each whole packet while DeliverImage runs the parser. Other packets are passed over
// here because the user gets them with the image itself.
void VirtualIsrThread::OnImage(PacketImageParserImageAvailable& event)
{
    if (!m_device->IsAlertPacket(event.image.PeripheralId()))
        return;
    Buffer buffer = Manager()->Create();
    event.image.ToBuffer(buffer);
    m_device->Accept(buffer);
}

// Frees the words of `count` packets the board has taken, finding each length in the packet's own
// header: packets of 10 and 14 words at index 100 move the read index to 124.
void VirtualIsrThread::TransmitCredit(std::uint32_t count)
{
    if (m_outgoing.base != nullptr && m_outgoing.size != 0) {
        const std::uint32_t header = Manager()->HeaderSizeInWords();
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t used = m_outgoing.Used();
            if (used == 0)
                break;
            const std::uint64_t read = m_outgoing.read.load();
            const std::uint32_t size = Manager()->PacketSize(m_outgoing.base + read);
            if (size < header || size > used) {
                Trace(TraceCode::BadPacketSize, Value(size));
                // Without a valid size the next packet cannot be found, so the whole ring is
                // treated as taken.
                m_outgoing.read = m_outgoing.write.load();
                break;
            }
            m_outgoing.read = m_outgoing.Advance(read, size);
        }
    }
    Trace(TraceCode::OutgoingReadIndex, Value(m_outgoing.read.load()));
    if (m_device->TraceRegisterValues()) {
        if (auto* bm = m_device->BusMasterInfo())
            Trace(TraceCode::OutgoingBoardRead,
                  Value(bm->OutgoingOffset(m_device->ReadPciWord(kOutgoingReadPosition))));
        Trace(TraceCode::TransmitCreditStatus, Value(m_device->ReadPciWord(kTransmitCreditStatus)));
    }
    FlushTraces();
    Tether::Event event;
    // Fired even when no packet was freed; the scheme answers by waking the transmit thread.
    OnTransmitCredit.Fire(event);
}

} // namespace PacketIntScheme

// ---- scheme

using PacketIntScheme::BmXmitThread;
using PacketIntScheme::VirtualIsrThread;

// The link is read from `device` before the pointer is moved away. Members are initialised in the
// order of their declaration, so m_link has to be declared before m_device.
PacketInterruptScheme::PacketInterruptScheme(std::unique_ptr<IPacket_DeviceToScheme> device)
    : m_link(device->StreamLink()), m_device(std::move(device))
{
}

PacketInterruptScheme::~PacketInterruptScheme()
{
    // Both threads call back into this object and use its device, so they have to end before the
    // members go.
    StopThreads();
}

void PacketInterruptScheme::CreateThreads()
{
    if (HasThreads())
        StopThreads();
    m_xmit = std::make_unique<BmXmitThread>();
    m_xmit->SetPriority(3);
    m_xmit->OnNotify.Connect(this, &PacketInterruptScheme::OnTransmitNotify);
    m_xmit->Start();
    {
        // PendingStatusCount and IncomingWordsWritten look at m_isr from other threads under this
        // lock.
        std::lock_guard hold(m_isrOwner);
        m_isr = std::make_unique<VirtualIsrThread>(this, m_device.get());
    }
    m_isr->SetPriority(3);
    m_isr->OnTransmitCredit.Connect(this, &PacketInterruptScheme::OnTransmitCredit);
    // Needs m_isr, whose rings it fills in, and comes before Start so that the first pass already
    // finds them.
    SetupRings();
    m_isr->Start();
}

void PacketInterruptScheme::StopThreads()
{
    if (m_xmit) {
        m_xmit->StopProcessing();
        m_xmit->Terminate(true);
        m_xmit.reset();
    }
    std::unique_ptr<VirtualIsrThread> isr;
    {
        // A stream's stoppage thread may be polling the thread's pending words.
        std::lock_guard hold(m_isrOwner);
        isr = std::move(m_isr);
    }
    // Stopped outside the lock: a thread that polls the counts meanwhile gets 0 and does not wait
    // for this one to end.
    if (isr) {
        isr->StopProcessing();
        isr->Terminate(true);
    }
}

// Without a bus master everything stays as it was. Callers must see to it that no pass is running,
// as ResetRings does with the two locks.
void PacketInterruptScheme::SetupRings()
{
    CorvaneKernel::IDeviceDriverBmManagerUI* bm = m_device->BusMasterInfo();
    if (bm == nullptr)
        return;
    m_incomingBase = static_cast<std::uint32_t*>(bm->IncomingAddress());
    m_incomingSize = m_device->IncomingSize();
    bm->WriteRegisters();
    m_outgoingBase = static_cast<std::uint32_t*>(bm->OutgoingAddress());
    m_outgoingSize = m_device->OutgoingSize();
    m_incomingBus = bm->IncomingBusAddress();
    m_outgoingBus = bm->OutgoingBusAddress();
    if (m_isr) {
        m_isr->Incoming().base = m_incomingBase;
        // A ring without memory gets size 0, so its index arithmetic yields 0 instead of pointing
        // into nothing.
        m_isr->Incoming().size = m_incomingBase != nullptr ? m_incomingSize : 0;
        m_isr->Outgoing().base = m_outgoingBase;
        m_isr->Outgoing().size = m_outgoingBase != nullptr ? m_outgoingSize : 0;
    }
}

void PacketInterruptScheme::ResetRings()
{
    {
        // A decode or transmit pass still finishing must not see the rings change under it.
        std::scoped_lock hold(m_isrCalls, m_xmitCalls);
        SetupRings();
        if (m_isr) {
            m_isr->ResetIndexes();
            m_isr->CacheBufferManager();
        }
    }
    // Started after the locks are released, since the first thing a pass does is to take
    // m_isrCalls.
    if (m_isr)
        m_isr->StartProcessing();
}

void PacketInterruptScheme::NotifyTransmit()
{
    m_device->Trace(TraceCode::TransmitNotify, 0);
    if (m_xmit)
        m_xmit->Notify();
}

void PacketInterruptScheme::StartTransmit()
{
    // In image mode a pass lends one quarter of the ring, and an empty ring has room for three,
    // hence two notices more than in queued mode.
    if (Stream()->DeliveryMode() != Delivery::Queued) {
        NotifyTransmit();
        NotifyTransmit();
    }
    NotifyTransmit();
    if (m_xmit)
        m_xmit->StartProcessing();
}

std::uint64_t PacketInterruptScheme::PendingStatusCount()
{
    // The lock keeps StopThreads from taking the thread away during the call. Without a thread the
    // count is 0.
    std::lock_guard hold(m_isrOwner);
    return m_isr ? m_isr->PendingStatusCount() : 0;
}

std::uint64_t PacketInterruptScheme::IncomingWordsWritten()
{
    std::lock_guard hold(m_isrOwner);
    return m_isr ? m_isr->IncomingWordsWritten() : 0;
}

// Ring 1 is the incoming one and 0 the outgoing; other numbers do nothing. With `increment`, a
// value of 5 writes 5, 6, 7 and so on, otherwise 5 everywhere. Both locks keep passes out while
// the words change.
void PacketInterruptScheme::FillRing(std::int32_t ring, std::uint32_t value, bool increment)
{
    std::scoped_lock hold(m_isrCalls, m_xmitCalls);
    if (!m_isr || (ring != 0 && ring != 1))
        return;
    PacketIntScheme::Ring& r = ring == 1 ? m_isr->Incoming() : m_isr->Outgoing();
    if (r.base == nullptr)
        return;
    const std::uint32_t step = increment ? 1 : 0;
    for (std::uint64_t i = 0; i < r.size; ++i)
        r.base[i] = value + static_cast<std::uint32_t>(i) * step;
}

// Taking both locks waits for the decode and transmit passes in progress. Handlers run outside
// them and are covered by their pin instead.
void PacketInterruptScheme::StreamDetached()
{
    std::scoped_lock hold(m_isrCalls, m_xmitCalls);
    if (m_isr)
        m_isr->ForgetBufferManager();
}

void PacketInterruptScheme::DropCredit(std::uint64_t words)
{
    // The callback is optional, and a drop of no words is not reported.
    if (words != 0 && m_dropCredit)
        m_dropCredit(static_cast<std::uint32_t>(words));
}

// Only wakes the transmit thread, so the freed words are filled under m_xmitCalls and not within
// the decode pass.
void PacketInterruptScheme::OnTransmitCredit(Tether::Event&)
{
    m_device->Trace(TraceCode::TransmitCreditNotify, 0);
    if (m_xmit)
        m_xmit->Notify();
}

void PacketInterruptScheme::OnTransmitNotify(Tether::Event&)
{
    PacketImage image;
    IPacketStreamManagerInternals* pinned = nullptr;
    {
        std::lock_guard hold(m_xmitCalls);
        m_device->Trace(TraceCode::TransmitQueueBeforePass, Value(Stream()->TransmitQueueCount()));
        TransmitPass(image, pinned);
        m_device->Trace(TraceCode::TransmitQueueAfterPass, Value(Stream()->TransmitQueueCount()));
    }
    // TransmitPass sets `pinned` only when it lends an image, which is then filled by the user's
    // handler outside the lock.
    if (pinned) {
        const HandlerPin pin(pinned);
        pinned->DeliverDirectImage(std::move(image));
    }
}

int PacketInterruptScheme::TransmitPass(PacketImage& out, IPacketStreamManagerInternals*& pinned)
{
    if (!m_isr)
        return 0;
    PacketIntScheme::Ring& ring = m_isr->Outgoing();
    IPacketStreamManagerInternals* stream = Stream();
    if (stream->DeliveryMode() == Delivery::Image) {
        m_device->Trace(TraceCode::TransmitPassMode, 1);
        const std::uint64_t quarter = ring.size / 4;
        // More than a quarter must be free: in an empty ring of 4096 words, Free goes 4095, 3071,
        // 2047, 1023, so three images are lent and the fourth waits for credit.
        if (quarter > 0 && ring.Free() > quarter) {
            const std::uint64_t write = ring.write.load();
            PacketImage image = ring.Image(write, quarter, stream->BufferManager());
            // Moved before the user fills the words, so that the next pass lends the following
            // quarter and not this one again.
            ring.write = ring.Advance(write, quarter);
            out = std::move(image);
            pinned = stream;
            pinned->PinForHandlers();
        }
        m_device->Trace(TraceCode::TransmitPassEnd, 1);
        return 1;
    }
    m_device->Trace(TraceCode::TransmitPassMode, 0);
    if (stream->TransmitQueueCount() == 0) {
        stream->ReleaseTransmitSlots(2);
        m_device->Trace(TraceCode::TransmitPassEnd, 250);
        return 0;
    }
    // Only looked at, not removed: if the ring lacks room, the packet stays first in the queue,
    // and a later transmit credit wakes the thread to try again.
    Buffer buffer = stream->PeekTransmit();
    // Every word the packet's size counts goes to the ring, the trailer included.
    const std::uint64_t n =
        buffer.HeaderSizeInWords() + buffer.DataSizeInWords() + buffer.TrailerSizeInWords();
    const std::uint64_t free = ring.Free();
    if (ring.base == nullptr || free < n) {
        m_device->Trace(TraceCode::TransmitPassWords, Value(n));
        m_device->Trace(TraceCode::TransmitPassFree, Value(free));
        m_device->Trace(TraceCode::TransmitPassEnd, 255);
        return 0;
    }
    // Each copy starts where the one before ended, also across the ring's end. The index is stored
    // only after the trailer, so the ring never shows a packet that is partly written.
    std::uint64_t write = ring.write.load();
    write = ring.CopyIn(write, buffer.HeaderArray().Words(), buffer.HeaderSizeInWords());
    write = ring.CopyIn(write, buffer.DataArray().Words(), buffer.DataSizeInWords());
    write = ring.CopyIn(write, buffer.TrailerArray().Words(), buffer.TrailerSizeInWords());
    ring.write = write;
    stream->PopTransmit();
    m_device->Trace(TraceCode::TransmitPassWrite, Value(write));
    if (m_device->TraceRegisterValues()) {
        if (auto* bm = m_device->BusMasterInfo())
            m_device->Trace(
                TraceCode::TransmitPassBoardRead,
                Value(bm->OutgoingOffset(m_device->ReadPciWord(kOutgoingReadPosition))));
        m_device->Trace(TraceCode::TransmitPassCreditStatus,
                        Value(m_device->ReadPciWord(kTransmitCreditStatus)));
    }
    m_device->Trace(TraceCode::TransmitPassWords, Value(n));
    m_device->Trace(TraceCode::TransmitPassFree, Value(free));
    m_device->Trace(TraceCode::TransmitPassEnd, 0);
    return 1;
}

} // namespace Corvane
