#pragma once

#include "streaming/Buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Corvane {

class DataFileWriter;

// Writes packets into their files on a thread of its own, in the order they were queued, so a
// write that the disk holds up never holds up the thread that queues. Packets move in (their
// storage is never copied) and are dropped by this thread once written. The queue counts the
// bytes it holds: HasRoom says no from `limit` bytes on, and once such a queue has drained to
// half the limit the room handler runs (on this thread). A packet that found room is queued
// whole, so the queue exceeds its limit by less than one packet. A file size limit is a failed
// write here (EFBIG), never the end of the process: the thread blocks SIGXFSZ.
class PacketWriterThread final
{
public:
    // A packet did not reach its file entirely: the file ends on its last whole packet, or was
    // found changed under the writer before the write (DataFileWriter::Lost), and takes no more
    // writes until it is opened again.
    using FailureHandler = std::function<void(DataFileWriter& file)>;
    using RoomHandler = std::function<void()>;

    PacketWriterThread(std::uint64_t limit, FailureHandler failed, RoomHandler room);
    // Writes everything queued, then ends the thread.
    ~PacketWriterThread();
    PacketWriterThread(const PacketWriterThread&) = delete;
    PacketWriterThread& operator=(const PacketWriterThread&) = delete;

    // Queues the packet for `file`, which this thread alone uses until Drain returns. A packet
    // that does not end its frame is cut off the file again unless the packet ending the frame
    // follows before the file closes; `count` and `span` are what it stands for, summed by the
    // file over the packets it keeps (DataFileWriter::Write).
    void Write(DataFileWriter& file, Buffer&& packet, bool endsFrame = true,
               std::uint64_t count = 0, std::uint64_t span = 0);
    // Runs `job` on this thread after every packet queued before it.
    void After(std::function<void()> job);
    // Runs `job` on this thread before the packets and jobs queued and not yet taken.
    void Soon(std::function<void()> job);
    bool HasRoom();
    // Returns once everything queued so far is written and every job queued has run.
    void Drain();
    std::uint64_t Limit() const;
    void SetLimit(std::uint64_t limit);
    // Bytes of the packets queued and not yet written.
    std::uint64_t QueuedBytes() const;

private:
    struct Item
    {
        DataFileWriter* file = nullptr; // null for a job
        Buffer packet = Buffer::Empty();
        bool endsFrame = true;
        std::uint64_t count = 0;
        std::uint64_t span = 0;
        std::function<void()> job;
    };

    void Run();
    void QueueJob(std::function<void()> job, bool first);
    void Process(Item& item);
    // Returns once an item has been queued since `seen` (a value of m_queued), or after a short
    // while without one.
    void AwaitMore(std::uint64_t seen) const;

    FailureHandler m_failed;
    RoomHandler m_room;
    mutable std::mutex m_lock; // guards the members below, up to the thread
    std::uint64_t m_limit;
    std::condition_variable m_work; // items queued, or the end
    std::condition_variable m_idle; // the queue is empty and nothing is being written
    std::deque<Item> m_items;
    std::uint64_t m_bytes = 0; // of the queued packets and the one being written
    bool m_busy = false;
    bool m_roomWanted = false;
    bool m_end = false;
    // Items queued since the start; read without the lock while this thread watches for more.
    std::atomic<std::uint64_t> m_queued{0};
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace Corvane
