#pragma once

#include "support/CriticalSection.h"
#include "support/SingletonService.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Corvane {

// A block of usable bytes whose aligned pointer lies 1 to 32 bytes above the raw allocation
// on a 32-byte boundary. Both pointers are null for an empty block.
struct AlignedBlock
{
    std::uint8_t* raw = nullptr;
    std::uint8_t* aligned = nullptr;

    bool IsEmpty() const { return raw == nullptr; }
    // The block whose raw allocation starts at `raw`.
    static AlignedBlock FromRaw(std::uint8_t* raw);
};

// Process-wide pool of 32-byte-aligned blocks kept in per-size free lists. Blocks are reused
// last in, first out and never returned to the system while the pool lives. Each thread keeps a
// few free blocks of each size of its own and trades them with the shared lists in batches, so
// a thread that makes packets and one that drops them meet under the lock once per batch.
class AlignedMemoryManager : public Tether::SingletonService
{
public:
    ~AlignedMemoryManager() override;

    // 0 bytes gives an empty block and leaves the pool alone.
    static AlignedBlock Allocate(std::size_t bytes);
    // Returns a block to the free list of its size; nothing for 0 bytes.
    static void Release(const AlignedBlock& block, std::size_t bytes);
    // Adds `count` new blocks of `bytes` to the free list of that size.
    static void Reserve(std::size_t bytes, int count);
    // Makes sure `count` blocks of `bytes` are free, or have been taken since the call began:
    // makes the missing ones with a word of every page written, so whoever takes them finds
    // resident memory, and adds them to the free list in groups as they are ready. Blocks other
    // threads make meanwhile count towards the missing ones.
    static void Prepare(std::size_t bytes, std::uint64_t count);
    // Deletes every free block; blocks handed out are not touched.
    static void FreeAll();
    // "Total Still Allocated: n" and one " Chars: size Blks: free" line per size. The calling
    // thread's own free blocks are counted (they go back to the shared lists first).
    static std::string Report();
    // Returns the calling thread's own free blocks to the shared lists.
    static void FlushThreadCache();
    // Blocks handed out and not yet returned.
    static int StillAllocated();
    // Blocks of `bytes` taken from the system since the process began (never given back).
    static std::uint64_t BlocksMade(std::size_t bytes);

private:
    AlignedMemoryManager() = default;
    static AlignedMemoryManager* Instance();
    static AlignedBlock NewBlock(std::size_t bytes);
    static void DeleteBlock(const AlignedBlock& block);
    friend struct AlignedThreadCache;
    // Moves up to `count` free blocks of `bytes` onto `into`; a new block when none is free.
    void TakeBatch(std::size_t bytes, std::vector<AlignedBlock>& into, std::size_t count);
    void GiveBatch(std::size_t bytes, std::vector<AlignedBlock>& from, std::size_t count);

    struct SizeRecord
    {
        std::size_t bytes = 0;
        std::vector<AlignedBlock> free;
        std::uint64_t made = 0;
    };

    CriticalSection m_lock; // guards m_sizes
    std::map<std::size_t, SizeRecord> m_sizes;
};

} // namespace Corvane
