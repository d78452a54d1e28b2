#include "streaming/PacketStreamQueue.h"

namespace Corvane {

PacketStreamQueue::PacketStreamQueue(std::unique_ptr<IPSQueueCreditor> creditor)
    : m_creditor(std::move(creditor))
{
}

PacketStreamQueue::~PacketStreamQueue() = default;

std::uint64_t PacketStreamQueue::Words(const Buffer& buffer)
{
    return buffer.DataSizeInWords() + buffer.HeaderSizeInWords() + buffer.TrailerSizeInWords();
}

void PacketStreamQueue::Clear()
{
    m_buffers.Clear();
    m_parked.Clear();
    m_semaphore.Reset();
}

Buffer PacketStreamQueue::Front()
{
    return m_buffers.Front();
}

std::uint64_t PacketStreamQueue::Count()
{
    return m_buffers.Count();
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
    }
    if (queued < Capacity()) {
        GiveCredit(words);
    } else {
        GuardedDeque<std::uint64_t>::Guard parked(m_parked);
        m_parked.Items().push_back(words);
    }
    m_semaphore.Release(1);
}

void RecvPSQueue::Pop()
{
    CriticalSectionLock hold(m_outerLock);
    {
        GuardedDeque<Buffer>::Guard inner(m_buffers);
        if (m_buffers.Items().empty())
            return;
        m_buffers.Items().pop_front();
    }
    std::uint64_t words;
    {
        GuardedDeque<std::uint64_t>::Guard parked(m_parked);
        if (m_parked.Items().empty())
            return;
        words = m_parked.Items().front();
    }
    GiveCredit(words);
    GuardedDeque<std::uint64_t>::Guard parked(m_parked);
    m_parked.Items().pop_front();
}

void XmitPSQueue::Push(Buffer& buffer)
{
    CriticalSectionLock hold(m_outerLock);
    GuardedDeque<Buffer>::Guard inner(m_buffers);
    m_buffers.Items().push_back(buffer);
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
