/*
 * Exercises packet storage from the bottom up: word copies, the pool of aligned blocks,
 * reference-counted word arrays, the buffers built from a data, a header and a trailer array, and
 * the recycling, managers and events on top. The pool is shared by the whole process, so tests
 * compare StillAllocated with a value read at their start, and call FreeAll first where exact free
 * counts matter. Copies of a buffer share storage until one of them unshares, which is why
 * pointers and reference counts are checked around the writes.
 */
#include "streaming/Buffer.h"
#include "streaming/AlignedMemoryManager.h"
#include "streaming/BlockCopy.h"
#include "streaming/BufferManagers.h"
#include "streaming/PacketHeaders.h"
#include "streaming/SenderEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

using namespace Corvane;

namespace {

void Fill(Buffer& buffer, std::uint32_t first)
{
    // Unsharing comes first, or the new words would also show up in other buffers that share this
    // storage. Word i becomes first + i, so Fill(buffer, 100) leaves 103 in word 3.
    buffer.MakeUnique();
    std::iota(buffer.Words(), buffer.Words() + buffer.SizeInWords(), first);
}

} // namespace

TEST(BlockCopy, CopyWordsMovesEveryWordOfAnyLength)
{
    for (std::uint64_t count : {0u, 1u, 2u, 3u, 7u, 8u, 1001u}) {
        // One element more than is copied serves as a guard behind the target. It also means that
        // the vectors are not empty when count is 0.
        std::vector<std::uint32_t> source(count + 1), target(count + 1, 0xDEADBEEF);
        std::iota(source.begin(), source.end(), 1u);
        CopyWords(source.data(), target.data(), count);
        for (std::uint64_t i = 0; i < count; ++i)
            ASSERT_EQ(target[i], source[i]) << "count " << count << " word " << i;
        EXPECT_EQ(target[count], 0xDEADBEEF) << "count " << count << " wrote past the end";
    }
}

TEST(BlockCopy, RoutinesCopyTheirElementWidth)
{
    std::uint8_t bytes[16] = {}, bytesOut[16] = {};
    std::iota(std::begin(bytes), std::end(bytes), std::uint8_t{1});
    // The count is in elements, not bytes. Three single bytes end at index 2, two 32-bit elements
    // end at index 7, and one 64-bit element covers the same eight bytes, so index 8 stays 0.
    FastCopy8(bytes, bytesOut, 3);
    EXPECT_EQ(bytesOut[2], 3);
    EXPECT_EQ(bytesOut[3], 0);
    FastCopy32(bytes, bytesOut, 2);
    EXPECT_EQ(bytesOut[7], 8);
    EXPECT_EQ(bytesOut[8], 0);
    FastCopy64(bytes, bytesOut, 1);
    EXPECT_EQ(bytesOut[7], 8);
    EXPECT_EQ(bytesOut[8], 0);
}

TEST(SharedWordArray, CapacityIsThePowerOfTwoAboveTheSize)
{
    // Capacities start at 4 and round up to a power of two, and an exact power stays as it is: 16
    // gives 16 but 17 gives 32. The last rows check the same step at sizes near the top of 32
    // bits.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 4},
                                                             {1, 4},
                                                             {4, 4},
                                                             {5, 8},
                                                             {16, 16},
                                                             {17, 32},
                                                             {1000, 1024},
                                                             {1u << 29, 1u << 29},
                                                             {(1u << 29) + 1, 1u << 30}};
    for (auto [words, capacity] : cases)
        EXPECT_EQ(SharedWordArray::CapacityFor(words), capacity) << words;
}

TEST(AlignedMemoryManager, BlocksAreAlignedAndReusedLastInFirstOut)
{
    const int before = AlignedMemoryManager::StillAllocated();
    AlignedBlock a = AlignedMemoryManager::Allocate(200);
    AlignedBlock b = AlignedMemoryManager::Allocate(200);
    for (const AlignedBlock& block : {a, b}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.aligned) % 32, 0u);
        // The aligned address is never the raw one, so at least one byte lies in front of it. A
        // raw address that is already a multiple of 32 therefore moves on by the full 32.
        EXPECT_GE(block.aligned - block.raw, 1);
        EXPECT_LE(block.aligned - block.raw, 32);
    }
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before + 2);
    AlignedMemoryManager::Release(a, 200);
    // b goes back last, so it must be the first one handed out again, followed by a.
    AlignedMemoryManager::Release(b, 200);
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
    EXPECT_EQ(AlignedMemoryManager::Allocate(200).raw, b.raw);
    EXPECT_EQ(AlignedMemoryManager::Allocate(200).raw, a.raw);
    // The blocks just taken again are the same two, so the old a and b still describe them and can
    // be used to return them.
    AlignedMemoryManager::Release(a, 200);
    AlignedMemoryManager::Release(b, 200);
}

TEST(AlignedMemoryManager, ZeroBytesNeverTouchThePool)
{
    const int before = AlignedMemoryManager::StillAllocated();
    // A request for nothing yields a null block that is not counted, and returning it must not
    // lower the count either.
    AlignedBlock empty = AlignedMemoryManager::Allocate(0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.aligned, nullptr);
    AlignedMemoryManager::Release(empty, 0);
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
}

TEST(AlignedMemoryManager, ReportCountsABuffersSixBlocks)
{
    // Without this, free blocks left by earlier tests would appear in the report, which is
    // compared as a whole string.
    AlignedMemoryManager::FreeAll();
    const int before = AlignedMemoryManager::StillAllocated();
    const std::string counter = "Total Still Allocated: ";
    {
        // Data of 10 words (64 bytes), header and trailer of 4 (16 bytes each), three records.
        Buffer buffer(10);
        // Each of the three arrays takes one block for its words and one for its record, which
        // makes six. The report still names the three sizes but shows no free blocks, because all
        // six are in use.
        EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before + 6);
        EXPECT_EQ(AlignedMemoryManager::Report(),
                  counter + std::to_string(before + 6) +
                      "\r\n Chars: 16 Blks: 0\r\n Chars: 48 Blks: 0\r\n Chars: 64 Blks: 0\r\n");
    }
    // Dropping the buffer moves its blocks to the free lists: two of 16 bytes for header and
    // trailer, three records of 48 and one data block of 64.
    EXPECT_EQ(AlignedMemoryManager::Report(),
              counter + std::to_string(before) +
                  "\r\n Chars: 16 Blks: 2\r\n Chars: 48 Blks: 3\r\n Chars: 64 Blks: 1\r\n");
    // Reserve adds to what is free, so the one 64-byte block becomes three.
    AlignedMemoryManager::Reserve(64, 2);
    EXPECT_NE(AlignedMemoryManager::Report().find(" Chars: 64 Blks: 3\r\n"), std::string::npos);
    AlignedMemoryManager::FreeAll();
    EXPECT_EQ(AlignedMemoryManager::Report(), counter + std::to_string(before) + "\r\n");
}

// Prepare tops the free blocks of a size up to the count asked for, making only the missing
// ones; takers then get every block from the pool.
TEST(AlignedMemoryManager, PrepareMakesOnlyTheMissingBlocks)
{
    AlignedMemoryManager::FreeAll();
    // No other test in this suite asks for this size, so the count of blocks made is due to the
    // calls below alone.
    constexpr std::size_t bytes = (std::size_t{3} << 20) + 64;
    AlignedMemoryManager::Reserve(bytes, 2);
    struct Case
    {
        std::uint64_t count;
        std::uint64_t made;
    };
    // Two blocks exist from Reserve. Asking for 5 makes three more, 4 and 0 make none and never
    // shrink the pool, and 7 makes two more. BlocksMade is a running total, hence the 5 that
    // repeats.
    for (const Case& c : {Case{5, 5}, Case{4, 5}, Case{0, 5}, Case{7, 7}}) {
        AlignedMemoryManager::Prepare(bytes, c.count);
        EXPECT_EQ(AlignedMemoryManager::BlocksMade(bytes), c.made) << c.count;
    }
    std::vector<AlignedBlock> taken;
    for (int i = 0; i < 7; ++i)
        taken.push_back(AlignedMemoryManager::Allocate(bytes));
    // Seven blocks were taken and the total has not moved, so none of them was newly made.
    EXPECT_EQ(AlignedMemoryManager::BlocksMade(bytes), 7u);
    for (const AlignedBlock& block : taken)
        AlignedMemoryManager::Release(block, bytes);
    AlignedMemoryManager::FreeAll();
}

// Blocks are taken and returned on many threads at once: none may be handed to two holders.
TEST(AlignedMemoryManager, ConcurrentUseHandsEachBlockToOneHolder)
{
    const int before = AlignedMemoryManager::StillAllocated();
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (std::uint8_t t = 1; t <= 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The sizes cycle through 64, 128 and 256 bytes, so that eight threads compete for
                // the same few free lists.
                const std::size_t bytes = 64 << (i % 3);
                AlignedBlock block = AlignedMemoryManager::Allocate(bytes);
                // Each thread fills its block with its own number from 1 to 8, then yields to give
                // others a chance to write. If two threads held the same block, the count below
                // would find foreign bytes.
                std::fill_n(block.aligned, bytes, t);
                std::this_thread::yield();
                if (std::count(block.aligned, block.aligned + bytes, t) !=
                    static_cast<std::ptrdiff_t>(bytes))
                    ++clashes;
                AlignedMemoryManager::Release(block, bytes);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
}

TEST(Buffer, DefaultBufferHasNoDataStorage)
{
    Buffer buffer;
    EXPECT_EQ(buffer.SizeInWords(), 0u);
    EXPECT_EQ(buffer.Words(), nullptr);
    // MakeUnique returns true even with no data words, and it must not create storage: Words stays
    // null afterwards.
    EXPECT_TRUE(buffer.MakeUnique());
    EXPECT_EQ(buffer.Words(), nullptr);
    EXPECT_EQ(buffer.HeaderSizeInWords(), 2u);
    EXPECT_EQ(buffer.TrailerSizeInWords(), 0u);
    // An empty trailer still owns storage.
    EXPECT_EQ(buffer.TrailerArray().Capacity(), 4u);
}

// The holder a packet is taken into: made and dropped once per packet on the GUI thread, it takes
// nothing from the pool, and a buffer swapped into it comes out whole.
TEST(Buffer, EmptyHolderTakesNoBlocks)
{
    const int before = AlignedMemoryManager::StillAllocated();
    {
        Buffer holder = Buffer::Empty();
        EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
        EXPECT_EQ(holder.HeaderSizeInWords(), 0u);
        EXPECT_TRUE(holder.TrailerArray().IsNull());
        OvraBuffer packet(5);
        // The swap hands the packet's arrays to the holder and the empty state to the packet. Both
        // end with this block, so the pool count must return to its start.
        holder.Swap(packet);
        EXPECT_EQ(holder.DataSizeInWords(), 5u);
        EXPECT_EQ(holder.HeaderSizeInWords(), 4u);
    }
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
}

TEST(Buffer, KindsGetTheirHeaderAndTrailerWords)
{
    struct Case
    {
        Buffer buffer;
        std::uint64_t header, trailer;
    };
    // Every case asks for 3 data words. The kinds bring their own header and trailer sizes, while
    // the last row passes them in. The cases store a plain Buffer, so the sizes have to survive
    // the conversion from the special kinds.
    const Case cases[] = {{Buffer(3), 2, 0},     {PmcBuffer(3), 2, 0}, {OvraBuffer(3), 4, 0},
                          {VitaBuffer(3), 7, 1}, {McBuffer(3), 1, 0},  {Buffer(3, 5, 6), 5, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.buffer.DataSizeInWords(), 3u);
        EXPECT_EQ(c.buffer.HeaderSizeInWords(), c.header);
        EXPECT_EQ(c.buffer.TrailerSizeInWords(), c.trailer);
        EXPECT_EQ(c.buffer.HeaderSizeInBytes(), c.header * 4);
    }
}

TEST(Buffer, CopiesShareUntilOneUnshares)
{
    OvraBuffer original(8);
    Fill(original, 100);
    OvraBuffer copy(original);
    EXPECT_EQ(copy.Words(), original.Words());
    EXPECT_EQ(original.DataArray().ReferenceCount(), 2);
    EXPECT_EQ(original.HeaderArray().ReferenceCount(), 2);

    // The first call has to copy the data because it is shared, and says so with true. The second
    // finds the copy already alone and returns false.
    EXPECT_TRUE(copy.MakeUnique());
    EXPECT_FALSE(copy.MakeUnique());
    EXPECT_NE(copy.Words(), original.Words());
    EXPECT_EQ(original.DataArray().ReferenceCount(), 1);
    copy.Words()[3] = 0xABCD;
    EXPECT_EQ(original.Words()[3], 103u);
    EXPECT_TRUE(std::equal(original.Words(), original.Words() + 3, copy.Words()));
    // The header is still shared: only data was unshared.
    EXPECT_EQ(original.HeaderArray().ReferenceCount(), 2);
}

TEST(Buffer, AssignmentReleasesTheOldStorage)
{
    Buffer a(4), b(6);
    Fill(a, 1);
    // This extra holder keeps b's old storage alive, so its count can still be read after the
    // assignment: 2 before, 1 once b has let go.
    SharedWordArray oldData = b.DataArray();
    EXPECT_EQ(oldData.ReferenceCount(), 2);
    b = a;
    EXPECT_EQ(oldData.ReferenceCount(), 1);
    EXPECT_EQ(b.Words(), a.Words());
    // AssignData replaces the data array alone. The header is still the one b shares with a since
    // the assignment above.
    b.AssignData(Buffer(9));
    EXPECT_EQ(b.SizeInWords(), 9u);
    EXPECT_EQ(b.HeaderArray().Words(), a.HeaderArray().Words());
}

TEST(Buffer, ResizeKeepsWordsOnlyWithinAnUnsharedCapacity)
{
    Buffer buffer(10);
    Fill(buffer, 1);
    EXPECT_EQ(buffer.DataArray().Capacity(), 16u);
    std::uint32_t* words = buffer.Words();
    // Ten words got a capacity of 16, so growing to 16 stays in place: the pointer is the same and
    // word 9 still holds 10.
    buffer.Resize(16);
    EXPECT_EQ(buffer.SizeInWords(), 16u);
    EXPECT_EQ(buffer.Words(), words);
    EXPECT_EQ(buffer.Words()[9], 10u);

    // 17 words exceed the capacity, so the buffer moves to storage of 32. The old words are not
    // promised to come along, and nothing here relies on them.
    buffer.Resize(17);
    EXPECT_EQ(buffer.SizeInWords(), 17u);
    EXPECT_EQ(buffer.DataArray().Capacity(), 32u);

    // A shared storage is replaced, never resized under its other holder.
    Buffer copy(buffer);
    // Three words would fit into the capacity of 32, but the storage is shared. The copy moves to
    // its own, which leaves the buffer as sole holder with its size intact.
    copy.Resize(3);
    EXPECT_EQ(buffer.SizeInWords(), 17u);
    EXPECT_EQ(copy.SizeInWords(), 3u);
    EXPECT_EQ(buffer.DataArray().ReferenceCount(), 1);
}

TEST(Buffer, PrivateCopyOfAStorage)
{
    Buffer source(5);
    Fill(source, 7);
    SharedWordArray copy;
    // Unlike a plain copy, AssignCopy duplicates the words, so both arrays have a count of 1 and
    // different addresses.
    copy.AssignCopy(source.DataArray());
    EXPECT_EQ(copy.ReferenceCount(), 1);
    EXPECT_EQ(source.DataArray().ReferenceCount(), 1);
    EXPECT_NE(copy.Words(), source.Words());
    EXPECT_TRUE(std::equal(copy.Words(), copy.Words() + 5, source.Words()));
}

// Buffers travel between the interrupt-service, stream and GUI threads: counts must stay exact
// and a write after unsharing must never reach another holder.
TEST(Buffer, SharingAcrossThreadsKeepsCountsAndWritesApart)
{
    const int before = AlignedMemoryManager::StillAllocated();
    {
        OvraBuffer original(257);
        Fill(original, 0);
        // A zeroed header gives the last PeripheralId check a known value: an id written by a
        // thread into the shared header would show up there.
        original.ClearHeader();
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 300; ++round) {
                    OvraBuffer mine(original);
                    Buffer other;
                    // This second holder keeps the original words in view after mine is unshared,
                    // so the loop below can check that no thread's write reached them.
                    other = mine;
                    mine.MakeUnique();
                    // The values carry the thread's number: thread 3 writes 3005 into word 5,
                    // while the shared word 5 must still read 5.
                    for (std::uint64_t i = 0; i < mine.SizeInWords(); ++i)
                        mine.Words()[i] = t * 1000 + static_cast<std::uint32_t>(i);
                    // MakeUnique above split off only the data. The header is still shared here,
                    // so this write has to unshare it by itself.
                    OvraHeaderDatagram(mine).SetPeripheralId(t);
                    for (std::uint64_t i = 0; i < mine.SizeInWords(); ++i)
                        if (mine.Words()[i] != t * 1000 + i || other.Words()[i] != i)
                            ++failures;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(original.DataArray().ReferenceCount(), 1);
        EXPECT_EQ(original.HeaderArray().ReferenceCount(), 1);
        EXPECT_EQ(OvraHeaderDatagram(std::as_const(original)).PeripheralId(), 0u);
        for (std::uint64_t i = 0; i < original.SizeInWords(); ++i)
            ASSERT_EQ(original.Words()[i], i);
        // Only the original's own six blocks may be left once the threads have dropped their
        // copies.
        EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before + 6);
    }
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
}

// Received packets' buffers come back whole: a dropped one's storage makes the next buffer of
// the same capacities, at the sizes asked for.
TEST(BufferRecycling, DroppedBufferMakesTheNextOfItsCapacities)
{
    std::uint32_t* data = nullptr;
    std::uint32_t* header = nullptr;
    {
        Buffer first = Buffer::Recycled(1020, 4, 0);
        data = first.Words();
        header = first.HeaderArray().Words();
    }
    // 1020 and 1000 words both round up to 1024, and headers of 4 and 3 words both to 4, so the
    // dropped storage fits. The sizes must be those of the new request, not the old ones.
    Buffer next = Buffer::Recycled(1000, 3, 0);
    EXPECT_EQ(next.Words(), data);
    EXPECT_EQ(next.HeaderArray().Words(), header);
    EXPECT_EQ(next.DataSizeInWords(), 1000u);
    EXPECT_EQ(next.HeaderSizeInWords(), 3u);
    EXPECT_EQ(next.TrailerSizeInWords(), 0u);
    EXPECT_EQ(next.DataArray().ReferenceCount(), 1);
    // Another capacity gets storage of its own.
    Buffer other = Buffer::Recycled(2000, 4, 0);
    EXPECT_NE(other.Words(), data);
    EXPECT_EQ(other.DataArray().Capacity(), 2048u);
}

// A buffer dropped while a copy still shares a storage keeps its words for that copy; plain
// buffers never enter the store.
TEST(BufferRecycling, SharedOrUnmarkedStorageIsNotReused)
{
    Buffer kept;
    std::uint32_t* shared = nullptr;
    {
        Buffer first = Buffer::Recycled(300, 4, 0);
        Fill(first, 7);
        // Only the data gets a second holder here, so it is still in use when first goes out of
        // scope.
        kept.AssignData(first);
        shared = first.Words();
    }
    Buffer next = Buffer::Recycled(300, 4, 0);
    EXPECT_NE(next.Words(), shared);
    // Writing other values into the new buffer would spoil the words in kept if the two had been
    // given the same storage.
    Fill(next, 1000);
    for (std::uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(kept.Words()[i], 7 + i);
    const int before = AlignedMemoryManager::StillAllocated();
    {
        Buffer plain(300, 4, 0);
    }
    EXPECT_EQ(AlignedMemoryManager::StillAllocated(), before);
}

// The receive thread drops what the interrupt thread made: the storages come back to the maker,
// also those the dropping thread still kept when it ended.
TEST(BufferRecycling, BuffersDroppedOnAnotherThreadComeBack)
{
    std::vector<Buffer> made;
    std::vector<std::uint32_t*> words;
    for (int i = 0; i < 5; ++i) {
        // All five stay alive together, so they must have five different storages.
        made.push_back(Buffer::Recycled(3000, 4, 1));
        words.push_back(made.back().Words());
    }
    // The vector moves into the thread, and clearing it there makes that thread the one that drops
    // the buffers. The join matters because the storages it still keeps are handed back when it
    // ends.
    std::thread dropper([taken = std::move(made)]() mutable { taken.clear(); });
    dropper.join();
    made.clear();
    for (int i = 0; i < 5; ++i) {
        Buffer again = Buffer::Recycled(3000, 4, 1);
        EXPECT_NE(std::find(words.begin(), words.end(), again.Words()), words.end());
        EXPECT_EQ(again.TrailerSizeInWords(), 1u);
        // A found address is struck off, so a storage handed out twice would fail the next search.
        // Keeping the buffer in made stops it from being dropped and reused within the loop.
        words.erase(std::remove(words.begin(), words.end(), again.Words()), words.end());
        made.push_back(std::move(again));
    }
}

TEST(BufferManagers, CreateTheirKindAndReadSizeFields)
{
    OvraBufferManager ovra;
    PmcBufferManager pmc;
    VitaBufferManager vita;
    McBufferManager mc;
    EXPECT_EQ(ovra.Create().HeaderSizeInWords(), 4u);
    EXPECT_EQ(pmc.Create().HeaderSizeInWords(), 2u);
    EXPECT_EQ(vita.Create().TrailerSizeInWords(), 1u);
    EXPECT_EQ(mc.Create().HeaderSizeInWords(), 1u);
    EXPECT_EQ(ovra.Create().SizeInWords(), 0u);
    // The overhead is header plus trailer: 7 + 1 here, and 1 + 0 for the next kind.
    EXPECT_EQ(vita.Overhead(), 8u);
    EXPECT_EQ(mc.Overhead(), 1u);

    // With all bits set in the first word, each result shows the width of that kind's size field:
    // 24, 24, 16 and 28 bits.
    std::uint32_t raw[7] = {0xFFFFFFFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ovra.PacketSize(raw), 0xFFFFFFu);
    EXPECT_EQ(pmc.PacketSize(raw), 0xFFFFFFu);
    EXPECT_EQ(vita.PacketSize(raw), 0xFFFFu);
    EXPECT_EQ(mc.PacketSize(raw), 0xFFFFFFFu);
    EXPECT_EQ(ovra.PeripheralId(raw), 0xFFu);
    // Only the low eight bits of the id fit, so 0x1C1 is stored as 0xC1 in the top byte and the
    // size bits below stay untouched.
    ovra.SetPeripheralId(raw, 0x1C1);
    EXPECT_EQ(raw[0], 0xC1FFFFFFu);

    // Reading a buffer's size leaves its shared header shared.
    OvraBuffer buffer(3);
    // The size is written before the copy is made, as a later header write would end the sharing
    // checked below. It counts 4 header and 3 data words, hence 7.
    buffer.UpdateHeaderSize();
    OvraBuffer copy(buffer);
    EXPECT_EQ(ovra.PacketSize(buffer), 7u);
    EXPECT_EQ(buffer.HeaderArray().ReferenceCount(), 2);
}

TEST(SenderEvent, CopiesShareTheBufferAndReleaseIt)
{
    OvraBuffer buffer(4);
    {
        SenderEvent<OvraBuffer> event(buffer);
        SenderEvent<OvraBuffer> copy(event);
        // The three holders are the buffer, the event and its copy.
        EXPECT_EQ(buffer.DataArray().ReferenceCount(), 3);
        EXPECT_EQ(copy.Buffer().Words(), buffer.Words());
    }
    EXPECT_EQ(buffer.DataArray().ReferenceCount(), 1);
}
