#include "engine/PacketWriterThread.h"

#include "settings/DataFileWriter.h"
#include "streaming/PacketStreamQueue.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <exception>

namespace Corvane {

namespace {

// How long the thread watches for the next packet before it sleeps: a stream queues packets
// microseconds apart, and a sleep with its wake would cost the queuing thread a system call per
// packet.
constexpr auto kWatch = std::chrono::microseconds(50);

std::uint64_t PacketBytes(const Buffer& packet)
{
    return PacketStreamQueue::Words(packet) * 4;
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

PacketWriterThread::PacketWriterThread(std::uint64_t limit, FailureHandler failed, RoomHandler room)
    : m_failed(std::move(failed)), m_room(std::move(room)), m_limit(limit),
      m_thread([this] { Run(); })
{
}

PacketWriterThread::~PacketWriterThread()
{
    {
        std::lock_guard hold(m_lock);
        m_end = true;
    }
    m_work.notify_one();
    m_thread.join();
}

void PacketWriterThread::Write(DataFileWriter& file, Buffer&& packet, bool endsFrame,
                               std::uint64_t count, std::uint64_t span)
{
    Item item;
    item.file = &file;
    item.endsFrame = endsFrame;
    item.count = count;
    item.span = span;
    item.packet.Swap(packet);
    const std::uint64_t bytes = PacketBytes(item.packet);
    {
        std::lock_guard hold(m_lock);
        m_items.push_back(std::move(item));
        m_bytes += bytes;
        m_queued.fetch_add(1, std::memory_order_release);
    }
    m_work.notify_one();
}

void PacketWriterThread::After(std::function<void()> job)
{
    QueueJob(std::move(job), false);
}

void PacketWriterThread::Soon(std::function<void()> job)
{
    QueueJob(std::move(job), true);
}

void PacketWriterThread::QueueJob(std::function<void()> job, bool first)
{
    Item item;
    item.job = std::move(job);
    {
        std::lock_guard hold(m_lock);
        if (first)
            m_items.push_front(std::move(item));
        else
            m_items.push_back(std::move(item));
        m_queued.fetch_add(1, std::memory_order_release);
    }
    m_work.notify_one();
}

bool PacketWriterThread::HasRoom()
{
    std::lock_guard hold(m_lock);
    if (m_bytes < m_limit)
        return true;
    m_roomWanted = true;
    return false;
}

void PacketWriterThread::Drain()
{
    std::unique_lock hold(m_lock);
    m_idle.wait(hold, [this] { return m_items.empty() && !m_busy; });
}

std::uint64_t PacketWriterThread::Limit() const
{
    std::lock_guard hold(m_lock);
    return m_limit;
}

void PacketWriterThread::SetLimit(std::uint64_t limit)
{
    std::lock_guard hold(m_lock);
    m_limit = limit;
}

std::uint64_t PacketWriterThread::QueuedBytes() const
{
    std::lock_guard hold(m_lock);
    return m_bytes;
}

void PacketWriterThread::Run()
{
    ::pthread_setname_np(::pthread_self(), "PacketWriter");
    // The kernel sends SIGXFSZ to the thread whose write passes the file size limit; blocked,
    // it stays pending here and the write fails with EFBIG like one on a full disk.
    sigset_t fileSize;
    ::sigemptyset(&fileSize);
    ::sigaddset(&fileSize, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &fileSize, nullptr);
    std::unique_lock hold(m_lock);
    for (;;) {
        if (m_items.empty() && !m_end) {
            const std::uint64_t seen = m_queued.load(std::memory_order_acquire);
            hold.unlock();
            AwaitMore(seen);
            hold.lock();
        }
        m_work.wait(hold, [this] { return m_end || !m_items.empty(); });
        if (m_items.empty())
            return; // the end, with everything written
        Item item = std::move(m_items.front());
        m_items.pop_front();
        m_busy = true;
        hold.unlock();
        const std::uint64_t bytes = item.file != nullptr ? PacketBytes(item.packet) : 0;
        Process(item);
        item = Item(); // the packet's storage goes back before the lock is taken again
        hold.lock();
        m_bytes -= bytes;
        m_busy = false;
        const bool room = m_roomWanted && m_bytes <= m_limit / 2;
        if (room)
            m_roomWanted = false;
        if (m_items.empty())
            m_idle.notify_all();
        if (room) {
            hold.unlock();
            try {
                m_room();
            } catch (const std::exception&) {
                // Nothing may end this thread; the queue goes on without the notice.
            }
            hold.lock();
        }
    }
}

void PacketWriterThread::AwaitMore(std::uint64_t seen) const
{
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (int i = 1; m_queued.load(std::memory_order_acquire) == seen; ++i) {
        if (i % 32 == 0 && std::chrono::steady_clock::now() >= until)
            return;
        CpuRelax();
    }
}

void PacketWriterThread::Process(Item& item)
{
    if (item.file == nullptr) {
        try {
            item.job();
        } catch (const std::exception&) {
            // A job reports its own failures; nothing may end this thread.
        }
        return;
    }
    DataFileWriter& file = *item.file;
    if (!file.IsOpen())
        return; // closed by an earlier failure: the rest of the run is not logged
    bool written = false;
    try {
        written = file.Write(item.packet, item.endsFrame, item.count, item.span);
    } catch (const std::exception&) {
        written = false; // no memory for the staging area
    }
    if (written)
        return;
    try {
        m_failed(file);
    } catch (const std::exception&) {
        // Nothing may end this thread.
    }
}

} // namespace Corvane
