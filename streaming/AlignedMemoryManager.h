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
// last in, first out and never returned to the system while the pool lives.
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
    // Deletes every free block; blocks handed out are not touched.
    static void FreeAll();
    // "Total Still Allocated: n" and one " Chars: size Blks: free" line per size.
    static std::string Report();
    // Blocks handed out and not yet returned.
    static int StillAllocated();

private:
    AlignedMemoryManager() = default;
    static AlignedMemoryManager* Instance();
    static AlignedBlock NewBlock(std::size_t bytes);
    static void DeleteBlock(const AlignedBlock& block);

    struct SizeRecord
    {
        std::size_t bytes = 0;
        std::vector<AlignedBlock> free;
    };

    CriticalSection m_lock;
    std::map<std::size_t, SizeRecord> m_sizes;
};

} // namespace Corvane
