#pragma once

#include "streaming/Buffer.h"
#include "streaming/GuardedDeque.h"
#include "support/CriticalSection.h"
#include "support/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

namespace Corvane {

// Where a stream queue returns freed words: the stream passes them on to its device's credit
// register for one direction.
class IPSQueueCreditor
{
public:
    virtual void Credit(std::uint64_t words) = 0;
    virtual ~IPSQueueCreditor() = default;
};

// Base of the receive and transmit queues of a packet stream: the queued buffers, the words
// held back from the board, and a semaphore that wakes the stream's I/O thread.
class PacketStreamQueue
{
public:
    static constexpr std::uint64_t kDefaultCapacity = 10;

    explicit PacketStreamQueue(std::unique_ptr<IPSQueueCreditor> creditor);
    virtual ~PacketStreamQueue();
    PacketStreamQueue(const PacketStreamQueue&) = delete;
    PacketStreamQueue& operator=(const PacketStreamQueue&) = delete;

    // The buffer is copied in; the copy shares its word storage.
    virtual void Push(Buffer& buffer) = 0;
    // Removes the oldest buffer. Nothing on an empty queue.
    virtual void Pop() = 0;

    // Drops every buffer and every parked count without crediting, and zeroes the semaphore.
    // With `dropped`, the buffers move there (in no time) instead of being destroyed here.
    void Clear(std::deque<Buffer>* dropped = nullptr);
    // A copy of the oldest buffer; a buffer without data when the queue is empty.
    Buffer Front();
    // Takes no lock: the count is kept beside the buffers.
    std::uint64_t Count() const { return m_count.load(std::memory_order_acquire); }
    void SetCapacity(std::uint64_t capacity);
    std::uint64_t Capacity() const { return m_capacity.load(std::memory_order_relaxed); }
    Corvane::Semaphore* Semaphore() { return &m_semaphore; }
    std::uint64_t ParkedCount() const { return m_parkedCount.load(std::memory_order_acquire); }
    // Changes after every push, once its semaphore counts are released: a consumer can watch it
    // without a lock.
    std::uint64_t Pushes() const { return m_pushes.load(std::memory_order_acquire); }

    // The words a buffer stands for on the bus: header, data and trailer words.
    static std::uint64_t Words(const Buffer& buffer);

protected:
    void GiveCredit(std::uint64_t words) { m_creditor->Credit(words); }
    // Under the buffer lock, after every change of the buffers.
    void Counted() { m_count.store(m_buffers.Items().size(), std::memory_order_release); }
    // Credits the oldest parked count, if any; under the outer lock.
    void ReleaseParked();
    // Removes the oldest parked count and returns its words (0 when none); under the outer lock.
    std::uint64_t TakeParked();

    std::atomic<std::uint64_t> m_capacity{kDefaultCapacity};
    Corvane::Semaphore m_semaphore{0, 0xFFFFFFFFu};
    CriticalSection m_outerLock; // serialises Push, Pop and SetCapacity
    GuardedDeque<Buffer> m_buffers;
    GuardedDeque<std::uint64_t> m_parked;
    std::atomic<std::uint64_t> m_count{0};       // buffers queued
    std::atomic<std::uint64_t> m_parkedCount{0}; // counts parked
    std::atomic<std::uint64_t> m_pushes{0};
    // Credit of parked words given outside the outer lock, and Clear, pass this lock; Clear
    // counts itself under it.
    std::mutex m_creditLock;
    std::atomic<std::uint64_t> m_clears{0};

private:
    std::unique_ptr<IPSQueueCreditor> m_creditor;
};

// Parked words that takes have released and not yet credited, and the queue's clear count when
// they were released.
struct DeferredCredit
{
    std::uint64_t words = 0;
    std::uint64_t clears = 0;
};

// Received buffers waiting for the user. Their words go back to the board at once while fewer
// than `capacity` buffers wait; beyond that each buffer's words are parked and released, oldest
// first, one count per buffer the user takes. So a lagging user holds the board back.
class RecvPSQueue : public PacketStreamQueue
{
public:
    using PacketStreamQueue::PacketStreamQueue;

    void Push(Buffer& buffer) override;
    void Pop() override;
    // Pushes the buffers in order (taking them over) with one pass of the locks, one credit for
    // the words of those credited at once and one release of the semaphore.
    void PushBatch(std::span<Buffer> buffers);
    // Moves the oldest buffer into `out` and pops it; false on an empty queue. With `deferred`,
    // the parked words it releases are added there instead of credited at once.
    bool TakeFront(Buffer& out, DeferredCredit* deferred = nullptr);
    // Credits the words `deferred` holds and empties it; words released before the last Clear
    // are dropped instead.
    void GiveDeferred(DeferredCredit& deferred);
};

// Buffers waiting to be copied into the outgoing ring. The semaphore counts transmit slots
// offered to the user; each buffer the device takes grants one more while queued buffers plus
// ungranted slots stay below the capacity.
class XmitPSQueue : public PacketStreamQueue
{
public:
    using PacketStreamQueue::PacketStreamQueue;

    void Push(Buffer& buffer) override;
    void Pop() override;
    // Grants up to n slots, once tested against the capacity.
    void ReleaseSlots(std::int32_t n);
    // While set, Pop grants no slots.
    void SetStopped(bool stopped) { m_stopped.store(stopped); }
    bool Stopped() const { return m_stopped.load(); }

private:
    std::atomic<bool> m_stopped{false};
};

} // namespace Corvane
