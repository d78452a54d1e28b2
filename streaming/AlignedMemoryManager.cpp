/*
 * Hands out 32-byte aligned memory blocks and keeps returned ones for reuse, sorted by requested
 * size. A request is served from the calling thread's own cache first, then from the shared lists
 * under the manager's lock, and from the heap when both are empty. Released blocks go back to the
 * releasing thread's cache, and the surplus moves to the shared lists in batches. Blocks do not
 * record their size, so a caller must release with the same byte count it allocated with. Once the
 * manager is destroyed, released blocks are deleted directly.
 */
#include "streaming/AlignedMemoryManager.h"

#include "streaming/ThreadFreeCache.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Corvane {

namespace {

std::atomic<AlignedMemoryManager*> s_manager{nullptr};
std::atomic<int> s_stillAllocated{0};
// Only guards creation, so that the first allocations on two threads make one pool.
std::mutex s_createLock;

using BlockCache = ThreadFreeCache<std::size_t, AlignedBlock>;

std::size_t CacheLimit(std::size_t bytes)
{
    return BlockCache::CacheLimit(bytes, 2);
}

std::size_t BatchFor(std::size_t bytes)
{
    // Half the cache limit moves at a time, so a thread that hovers around the limit does not go
    // to the shared lock for each block.
    return CacheLimit(bytes) / 2;
}

} // namespace

// The calling thread's own free blocks, by size. Only its thread touches it.
struct AlignedThreadCache : BlockCache
{
    AlignedThreadCache() = default;
    AlignedThreadCache(const AlignedThreadCache&) = delete;
    AlignedThreadCache& operator=(const AlignedThreadCache&) = delete;
    // Runs when the thread ends: its free blocks go back for other threads to use, and its
    // outstanding count is added to the shared total.
    ~AlignedThreadCache()
    {
        Flush();
        PublishCount();
    }

    // Blocks taken less blocks returned by this thread, not yet added to the shared counter:
    // the counter's cache line then moves between threads once per many blocks.
    void Count(int delta)
    {
        // One thread's count may go negative when it releases blocks another thread took; the sum
        // over threads still comes out right. Publishing starts beyond 256, so the 257th net
        // allocation triggers it, while alternating allocate and release does not.
        unpublished += delta;
        if (unpublished > kPublishEvery || unpublished < -kPublishEvery)
            PublishCount();
    }
    void PublishCount()
    {
        if (unpublished != 0)
            s_stillAllocated.fetch_add(unpublished);
        unpublished = 0;
    }
    static constexpr int kPublishEvery = 256;
    int unpublished = 0;

    // Back to the shared lists, or deleted when the pool has gone.
    void Flush()
    {
        AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
        for (Slot& slot : Slots()) {
            if (manager != nullptr) {
                manager->GiveBatch(slot.key, slot.free, slot.free.size());
            } else {
                for (const AlignedBlock& block : slot.free)
                    AlignedMemoryManager::DeleteBlock(block);
            }
            slot.free.clear();
        }
    }

    // Unlike Flush, this frees the blocks instead of sharing them.
    void DeleteAll()
    {
        for (Slot& slot : Slots()) {
            for (const AlignedBlock& block : slot.free)
                AlignedMemoryManager::DeleteBlock(block);
            slot.free.clear();
        }
    }
};

namespace {
thread_local AlignedThreadCache t_cache;
} // namespace

AlignedBlock AlignedBlock::FromRaw(std::uint8_t* raw)
{
    AlignedBlock block;
    if (raw != nullptr) {
        block.raw = raw;
        // Rounds down to a multiple of 32 and then adds 32, so the result lies 1 to 32 bytes past
        // raw: an address ending in 0x10 moves to 0x20, and one ending in 0x40 to 0x60. That is
        // why NewBlock asks for 32 extra bytes.
        block.aligned = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(raw) & ~std::uintptr_t{31}) + 32);
    }
    return block;
}

AlignedMemoryManager::~AlignedMemoryManager()
{
    for (auto& [bytes, record] : m_sizes)
        for (const AlignedBlock& block : record.free)
            DeleteBlock(block);
    m_sizes.clear();
    // From here on Release and Flush see no manager and delete blocks themselves.
    s_manager.store(nullptr);
}

AlignedMemoryManager* AlignedMemoryManager::Instance()
{
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> guard(s_createLock);
    // Looks again under the lock, because another thread may have created the manager between the
    // first check and this point.
    manager = s_manager.load();
    if (manager == nullptr) {
        // The singleton registry owns it from here and deletes it at exit.
        manager = new AlignedMemoryManager;
        s_manager.store(manager, std::memory_order_release);
    }
    return manager;
}

AlignedBlock AlignedMemoryManager::NewBlock(std::size_t bytes)
{
    return AlignedBlock::FromRaw(new std::uint8_t[bytes + 32]);
}

void AlignedMemoryManager::DeleteBlock(const AlignedBlock& block)
{
    // The raw pointer is the one new[] returned; the aligned one must not be passed to delete[].
    delete[] block.raw;
}

// Leaves at least one block in `into` on return, which Allocate relies on. If the shared list has
// none, a single new block is made, after the lock is released so that other threads need not wait
// for the heap.
void AlignedMemoryManager::TakeBatch(std::size_t bytes, std::vector<AlignedBlock>& into,
                                     std::size_t count)
{
    {
        CriticalSectionLock hold(m_lock);
        SizeRecord& record = m_sizes[bytes];
        record.bytes = bytes;
        TakeNewest(record.free, into, count);
        if (into.empty())
            ++record.made;
    }
    if (into.empty())
        into.push_back(NewBlock(bytes));
}

void AlignedMemoryManager::GiveBatch(std::size_t bytes, std::vector<AlignedBlock>& from,
                                     std::size_t count)
{
    if (count == 0 || from.empty())
        return;
    CriticalSectionLock hold(m_lock);
    SizeRecord& record = m_sizes[bytes];
    record.bytes = bytes;
    GiveOldest(from, record.free, count);
}

AlignedBlock AlignedMemoryManager::Allocate(std::size_t bytes)
{
    if (bytes == 0)
        return {};
    AlignedMemoryManager* manager = Instance();
    AlignedThreadCache::Slot& slot = t_cache.For(bytes);
    if (slot.free.empty())
        manager->TakeBatch(bytes, slot.free, BatchFor(bytes));
    // Release pushes at the same end, so the block returned last is reused first, while it is
    // likely still in the processor's cache.
    const AlignedBlock block = slot.free.back();
    slot.free.pop_back();
    ++slot.taken;
    // The next block of the size, most likely last touched by another thread: fetched while the
    // caller fills this one.
    if (!slot.free.empty())
        __builtin_prefetch(slot.free.back().raw, 1);
    t_cache.Count(1);
    return block;
}

void AlignedMemoryManager::Release(const AlignedBlock& block, std::size_t bytes)
{
    if (bytes == 0 || block.IsEmpty())
        return;
    // Reads the pointer rather than calling Instance, so that a release during process exit does
    // not create a new manager.
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        // The pool is gone (process exit): nothing keeps the block any more.
        DeleteBlock(block);
        return;
    }
    t_cache.Count(-1);
    AlignedThreadCache::Slot& slot = t_cache.For(bytes);
    slot.free.push_back(block);
    ++slot.returned;
    // A consumer gives large blocks back one by one.
    if (const std::size_t give = BlockCache::ToGive(slot, CacheLimit(bytes), BatchFor(bytes)))
        manager->GiveBatch(bytes, slot.free, give);
}

void AlignedMemoryManager::FlushThreadCache()
{
    t_cache.Flush();
}

// Adds `count` new blocks whatever is already free, whereas Prepare tops the free list up to a
// number. The blocks are made before the lock is taken.
void AlignedMemoryManager::Reserve(std::size_t bytes, int count)
{
    if (bytes == 0 || count <= 0)
        return;
    AlignedMemoryManager* manager = Instance();
    std::vector<AlignedBlock> blocks;
    blocks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        blocks.push_back(NewBlock(bytes));
    CriticalSectionLock hold(manager->m_lock);
    SizeRecord& record = manager->m_sizes[bytes];
    record.bytes = bytes;
    record.made += blocks.size();
    record.free.insert(record.free.end(), blocks.begin(), blocks.end());
}

void AlignedMemoryManager::Prepare(std::size_t bytes, std::uint64_t count)
{
    if (bytes == 0 || count == 0)
        return;
    AlignedMemoryManager* manager = Instance();
    constexpr std::size_t kPageBytes = 4096;
    // Groups of about 8 MiB: the first ones are there for a taker while the rest are made.
    const std::uint64_t group = std::clamp<std::uint64_t>((std::uint64_t{8} << 20) / bytes, 1, 64);
    std::uint64_t until;
    {
        CriticalSectionLock hold(manager->m_lock);
        SizeRecord& record = manager->m_sizes[bytes];
        record.bytes = bytes;
        if (record.free.size() >= count)
            return;
        // The goal is a value of the shared `made` counter, so that threads preparing the same
        // size share the work. With 10 made, 3 free and 8 wanted, the goal is 15; blocks another
        // thread makes meanwhile count towards it.
        until = record.made + (count - record.free.size());
    }
    std::vector<AlignedBlock> made;
    made.reserve(group); // so that keeping a block made never fails
    for (;;) {
        std::uint64_t n;
        {
            CriticalSectionLock hold(manager->m_lock);
            SizeRecord& record = manager->m_sizes[bytes];
            n = record.made >= until ? 0 : std::min(group, until - record.made);
            // The group is claimed before it is made, so that a second thread does not make the
            // same blocks again.
            record.made += n;
        }
        if (n == 0)
            return;
        // What was made goes to the free list, also when the system refuses the next block.
        struct Publish
        {
            AlignedMemoryManager& manager;
            std::size_t bytes;
            std::vector<AlignedBlock>& made;
            std::uint64_t reserved;
            ~Publish()
            {
                CriticalSectionLock hold(manager.m_lock);
                SizeRecord& record = manager.m_sizes[bytes];
                // Takes back the claim on blocks that were not made: 8 claimed and 3 made lowers
                // the counter by 5. The minimum keeps the unsigned counter from wrapping if
                // FreeAll has dropped the record meanwhile.
                record.made -= std::min(record.made, reserved - made.size());
                record.free.insert(record.free.end(), made.begin(), made.end());
                made.clear();
            }
        } publish{*manager, bytes, made, n};
        for (std::uint64_t i = 0; i < n; ++i) {
            const AlignedBlock block = NewBlock(bytes);
            // Writes one byte every 4096 so that the system backs the memory now and not at the
            // taker's first write. A block of 10000 bytes is touched at 0, 4096 and 8192.
            for (std::size_t at = 0; at < bytes; at += kPageBytes)
                block.aligned[at] = 0;
            made.push_back(block);
        }
    }
}

// Frees the calling thread's cache and the shared lists. Blocks in use and those cached by other
// threads are untouched. The records go too, so BlocksMade starts again from 0.
void AlignedMemoryManager::FreeAll()
{
    t_cache.DeleteAll();
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr)
        return;
    CriticalSectionLock hold(manager->m_lock);
    for (auto& [bytes, record] : manager->m_sizes)
        for (const AlignedBlock& block : record.free)
            DeleteBlock(block);
    manager->m_sizes.clear();
}

std::string AlignedMemoryManager::Report()
{
    // Moves this thread's free blocks to the shared lists first, so that they show in the figures.
    // Blocks cached by other threads are not included.
    t_cache.Flush();
    t_cache.PublishCount();
    std::string text = "Total Still Allocated: " + std::to_string(s_stillAllocated.load()) + "\r\n";
    AlignedMemoryManager* manager = s_manager.load(std::memory_order_acquire);
    if (manager == nullptr)
        return text;
    CriticalSectionLock hold(manager->m_lock);
    for (const auto& [bytes, record] : manager->m_sizes)
        text += " Chars: " + std::to_string(record.bytes) +
                " Blks: " + std::to_string(record.free.size()) + "\r\n";
    return text;
}

std::uint64_t AlignedMemoryManager::BlocksMade(std::size_t bytes)
{
    AlignedMemoryManager* manager = Instance();
    CriticalSectionLock hold(manager->m_lock);
    // Uses find because operator[] would add an empty record for a size that was just asked about,
    // and Report would then list it.
    const auto record = manager->m_sizes.find(bytes);
    return record == manager->m_sizes.end() ? 0 : record->second.made;
}

// Publishes this thread's count first. Other threads may each hold back up to 256 either way, so
// the total is approximate while they run.
int AlignedMemoryManager::StillAllocated()
{
    t_cache.PublishCount();
    return s_stillAllocated.load();
}

} // namespace Corvane
