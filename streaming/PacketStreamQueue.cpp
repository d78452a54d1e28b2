#include "streaming/PacketStreamQueue.h"

#include <mutex>
#include <optional>

namespace Corvane {

namespace {

// Holds a queue's outer lock. The interrupt thread and the receive thread hold it for a short
// while each: a taker that finds it held waits a little before it sleeps, since a sleep and a
// wake cost more than the holder needs.
class BriefWaitLock
{
public:
    explicit BriefWaitLock(CriticalSection& cs) : m_cs(cs)
    {
        for (int i = 0; i < kTries; ++i) {
            if (m_cs.TryLock())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_cs.Lock();
    }
    ~BriefWaitLock()
    {
        m_cs.Unlock();
    }
    BriefWaitLock(const BriefWaitLock&) = delete;
    BriefWaitLock& operator=(const BriefWaitLock&) = delete;

private:
    static constexpr int kTries = 200;
    CriticalSection& m_cs;
};

} // namespace

PacketStreamQueue::PacketStreamQueue(std::unique_ptr<IPSQueueCreditor> creditor)
    : m_creditor(std::move(creditor))
{
}

PacketStreamQueue::~PacketStreamQueue() = default;

std::uint64_t PacketStreamQueue::Words(const Buffer& buffer)
{
    return buffer.DataSizeInWords() + buffer.HeaderSizeInWords() + buffer.TrailerSizeInWords();
}

void PacketStreamQueue::Clear(std::deque<Buffer>* dropped)
{
    std::deque<Buffer> buffers;
    {
        GuardedDeque<Buffer>::Guard inner(m_buffers);
        buffers.swap(m_buffers.Items());
        Counted();
    }
    if (dropped != nullptr)
        dropped->swap(buffers);
    {
        GuardedDeque<std::uint64_t>::Guard parked(m_parked);
        m_parked.Items().clear();
        m_parkedCount.store(0, std::memory_order_release);
    }
    {
        // After the parked counts went: a take that held one of them credits before this
        // returns, or not at all.
        std::lock_guard credit(m_creditLock);
        m_clears.fetch_add(1, std::memory_order_release);
    }
    m_semaphore.Reset();
}

void PacketStreamQueue::ReleaseParked()
{
    const std::uint64_t words = TakeParked();
    if (words != 0)
        GiveCredit(words);
}

std::uint64_t PacketStreamQueue::TakeParked()
{
    if (ParkedCount() == 0)
        return 0;
    GuardedDeque<std::uint64_t>::Guard parked(m_parked);
    if (m_parked.Items().empty())
        return 0;
    const std::uint64_t words = m_parked.Items().front();
    m_parked.Items().pop_front();
    m_parkedCount.store(m_parked.Items().size(), std::memory_order_release);
    return words;
}

Buffer PacketStreamQueue::Front()
{
    return m_buffers.Front();
}

void PacketStreamQueue::SetCapacity(std::uint64_t capacity)
{
    CriticalSectionLock hold(m_outerLock);
    m_capacity.store(capacity, std::memory_order_relaxed);
}

void RecvPSQueue::Push(Buffer& buffer)
{
    CriticalSectionLock hold(m_outerLock);
    const std::uint64_t words = Words(buffer);
    std::size_t queued;
    {
        GuardedDeque<Buffer>::Guard inner(m_buffers);
        m_buffers.Items().push_back(buffer);
        queued = m_buffers.Items().size();
        Counted();
    }
    if (queued < Capacity()) {
        GiveCredit(words);
    } else {
        GuardedDeque<std::uint64_t>::Guard parked(m_parked);
        m_parked.Items().push_back(words);
        m_parkedCount.store(m_parked.Items().size(), std::memory_order_release);
    }
    m_semaphore.Release(1);
    m_pushes.fetch_add(1, std::memory_order_release);
}

void RecvPSQueue::PushBatch(std::span<Buffer> buffers)
{
    if (buffers.empty())
        return;
    std::uint64_t credit = 0;
    {
        BriefWaitLock hold(m_outerLock);
        const std::uint64_t capacity = Capacity();
        std::size_t parkedFrom = buffers.size(); // the first buffer whose words are parked
        {
            GuardedDeque<Buffer>::Guard inner(m_buffers);
            std::deque<Buffer>& items = m_buffers.Items();
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                const std::uint64_t words = Words(buffers[i]);
                items.push_back(std::move(buffers[i]));
                // As one push each: credited at once while fewer than capacity are queued.
                if (items.size() < capacity)
                    credit += words;
                else if (parkedFrom == buffers.size())
                    parkedFrom = i;
            }
            Counted();
            if (parkedFrom != buffers.size()) {
                // Only while the user lags: the words of the buffers just queued, in order.
                GuardedDeque<std::uint64_t>::Guard parked(m_parked);
                for (auto it =
                         items.end() - static_cast<std::ptrdiff_t>(buffers.size() - parkedFrom);
                     it != items.end(); ++it)
                    m_parked.Items().push_back(Words(*it));
                m_parkedCount.store(m_parked.Items().size(), std::memory_order_release);
            }
        }
    }
    // Credit and wake after the locks: the taker need not wait for the board's register or for
    // the wake.
    if (credit != 0)
        GiveCredit(credit);
    m_semaphore.Release(static_cast<std::uint32_t>(buffers.size()));
    m_pushes.fetch_add(1, std::memory_order_release);
}

bool RecvPSQueue::TakeFront(Buffer& out, DeferredCredit* deferred)
{
    std::optional<Buffer> taken;
    std::uint64_t parked;
    std::uint64_t clears;
    {
        BriefWaitLock hold(m_outerLock);
        {
            GuardedDeque<Buffer>::Guard inner(m_buffers);
            if (m_buffers.Items().empty())
                return false;
            taken.emplace(std::move(m_buffers.Items().front()));
            m_buffers.Items().pop_front();
            Counted();
        }
        parked = TakeParked();
        clears = m_clears.load(std::memory_order_acquire);
    }
    // The pusher need not wait for the credit register nor for `out`'s old storage to go.
    if (parked != 0 && deferred != nullptr) {
        if (deferred->clears != clears)
            deferred->words = 0; // released before a restart: they go nowhere
        deferred->clears = clears;
        deferred->words += parked;
    } else if (parked != 0) {
        // A restart empties the queue before it resets the board: the credit of a buffer of
        // the old run goes to the old run's board or nowhere.
        std::lock_guard credit(m_creditLock);
        if (m_clears.load(std::memory_order_relaxed) == clears)
            GiveCredit(parked);
    }
    out.Swap(*taken);
    return true;
}

void RecvPSQueue::GiveDeferred(DeferredCredit& deferred)
{
    if (deferred.words == 0)
        return;
    {
        std::lock_guard credit(m_creditLock);
        if (m_clears.load(std::memory_order_relaxed) == deferred.clears)
            GiveCredit(deferred.words);
    }
    deferred.words = 0;
}

void RecvPSQueue::Pop()
{
    CriticalSectionLock hold(m_outerLock);
    {
        GuardedDeque<Buffer>::Guard inner(m_buffers);
        if (m_buffers.Items().empty())
            return;
        m_buffers.Items().pop_front();
        Counted();
    }
    ReleaseParked();
}

void XmitPSQueue::Push(Buffer& buffer)
{
    CriticalSectionLock hold(m_outerLock);
    GuardedDeque<Buffer>::Guard inner(m_buffers);
    m_buffers.Items().push_back(buffer);
    Counted();
}

void XmitPSQueue::Pop()
{
    CriticalSectionLock hold(m_outerLock);
    std::uint64_t words;
    {
        GuardedDeque<Buffer>::Guard inner(m_buffers);
        if (m_buffers.Items().empty())
            return;
        words = Words(m_buffers.Items().front());
        m_buffers.Items().pop_front();
        Counted();
    }
    GiveCredit(words);
    const std::uint64_t pending = m_semaphore.Count();
    const std::uint64_t queued = Count();
    if (queued + pending < Capacity() && !Stopped())
        m_semaphore.Release(1);
}

void XmitPSQueue::ReleaseSlots(std::int32_t n)
{
    const std::uint64_t pending = m_semaphore.Count();
    const std::uint64_t queued = Count();
    if (queued + pending >= Capacity())
        return;
    for (std::int32_t i = 0; i < n; ++i)
        m_semaphore.Release(1);
}

} // namespace Corvane
