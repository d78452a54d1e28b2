/*
 * Keeps reference-counted word storage in two pool blocks: a small record with the count and
 * sizes, and the words themselves. A handle is just a pointer to the record; copying it adds a
 * reference, and the drop that takes the count to zero gives both blocks back. Assignment and
 * replacement build a temporary handle and swap with it, so the temporary's destructor drops the
 * old share. Words() hands out shared storage as it is, so a holder that means to write calls
 * MakeUnique first.
 */
#include "streaming/SharedWordArray.h"

#include "streaming/AlignedMemoryManager.h"
#include "streaming/BlockCopy.h"

#include <atomic>
#include <new>
#include <utility>

namespace Corvane {

// Lives in a 48-byte pool block. The count is atomic, so sharing a storage across threads
// needs no further lock.
struct SharedWordArray::Record
{
    std::atomic<std::int32_t> references{1};
    bool mark = false; // written only by a sole holder
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
    AlignedBlock block;
};

namespace {
constexpr std::size_t kRecordBytes = 48;
static_assert(sizeof(std::atomic<std::int32_t>) == 4);
} // namespace

// Rounds up to a power of two with 4 as the floor: 0 gives 4, 5 gives 8 and 8 stays 8. Anything
// above 2^29 gets 2^30.
std::uint64_t SharedWordArray::CapacityFor(std::uint64_t words)
{
    for (int i = 2; i <= 29; ++i)
        if ((std::uint64_t{1} << i) >= words)
            return std::uint64_t{1} << i;
    return std::uint64_t{1} << 30;
}

std::pair<std::size_t, std::size_t> SharedWordArray::BlockBytes(std::uint64_t words)
{
    // The second size is the rounded capacity in bytes: 100 words take 128 * 4 = 512.
    return {kRecordBytes, CapacityFor(words) * 4};
}

SharedWordArray::Record* SharedWordArray::NewRecord(std::uint64_t words)
{
    static_assert(sizeof(Record) <= kRecordBytes);
    const std::uint64_t capacity = CapacityFor(words);
    AlignedBlock recordBlock = AlignedMemoryManager::Allocate(kRecordBytes);
    AlignedBlock wordBlock;
    // Nothing owns the record block yet, so it is returned by hand when the second allocation
    // throws.
    try {
        wordBlock = AlignedMemoryManager::Allocate(capacity * 4);
    } catch (...) {
        AlignedMemoryManager::Release(recordBlock, kRecordBytes);
        throw;
    }
    // The record sits at the raw allocation, which operator new aligns for it.
    Record* record = new (recordBlock.raw) Record;
    record->capacity = capacity;
    record->size = words;
    record->block = wordBlock;
    return record;
}

void SharedWordArray::AddReference(Record* record)
{
    // Relaxed is enough: the caller's handle already holds a share, so the count cannot reach zero
    // meanwhile.
    if (record != nullptr)
        record->references.fetch_add(1, std::memory_order_relaxed);
}

void SharedWordArray::DropReference(Record* record)
{
    if (record == nullptr)
        return;
    // fetch_sub returns the old value, so 1 means this was the last share. acq_rel orders the
    // other holders' accesses before the storage is freed.
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The words go first, while the record still holds their block and the capacity that gives the
    // allocated byte count.
    AlignedMemoryManager::Release(record->block, record->capacity * 4);
    record->capacity = 0;
    std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(record);
    record->~Record();
    AlignedMemoryManager::Release(AlignedBlock::FromRaw(raw), kRecordBytes);
}

SharedWordArray::SharedWordArray(std::uint64_t words) : m_record(NewRecord(words)) {}

SharedWordArray::SharedWordArray(const SharedWordArray& other) : m_record(other.m_record)
{
    AddReference(m_record);
}

SharedWordArray::SharedWordArray(SharedWordArray&& other) noexcept
    : m_record(std::exchange(other.m_record, nullptr))
{
}

SharedWordArray& SharedWordArray::operator=(const SharedWordArray& other)
{
    // Taking the new share before the old one is dropped keeps self-assignment from freeing the
    // storage.
    SharedWordArray copy(other);
    Swap(copy);
    return *this;
}

SharedWordArray& SharedWordArray::operator=(SharedWordArray&& other) noexcept
{
    // On self-move the handle is null for a moment, and the swap puts the storage back.
    SharedWordArray taken(std::move(other));
    Swap(taken);
    return *this;
}

SharedWordArray::~SharedWordArray()
{
    DropReference(m_record);
}

void SharedWordArray::Swap(SharedWordArray& other) noexcept
{
    std::swap(m_record, other.m_record);
}

void SharedWordArray::Release()
{
    DropReference(std::exchange(m_record, nullptr));
}

std::uint64_t SharedWordArray::Size() const
{
    return m_record ? m_record->size : 0;
}

std::uint64_t SharedWordArray::Capacity() const
{
    return m_record ? m_record->capacity : 0;
}

int SharedWordArray::ReferenceCount() const
{
    return m_record ? m_record->references.load(std::memory_order_acquire) : 0;
}

std::uint32_t* SharedWordArray::Words() const
{
    return m_record ? reinterpret_cast<std::uint32_t*>(m_record->block.aligned) : nullptr;
}

bool SharedWordArray::MakeUnique()
{
    if (m_record == nullptr)
        return true;
    // The acquire pairs with the decrement in DropReference: a former holder's accesses are over
    // before this one writes.
    if (m_record->references.load(std::memory_order_acquire) == 1)
        return false;
    // Sized by the words in use, so the capacity can shrink: a block of 16 resized to 5 words is
    // copied into one of 8. The mark is not carried over.
    SharedWordArray copy(m_record->size);
    CopyWords(Words(), copy.Words(), m_record->size);
    Swap(copy);
    return true;
}

bool SharedWordArray::IsUnique() const
{
    return m_record != nullptr && m_record->references.load(std::memory_order_acquire) == 1;
}

void SharedWordArray::SetMark(bool on)
{
    if (m_record != nullptr && m_record->mark != on)
        m_record->mark = on;
}

bool SharedWordArray::Marked() const
{
    return m_record != nullptr && m_record->mark;
}

void SharedWordArray::Resize(std::uint64_t words)
{
    if (m_record != nullptr && m_record->references.load(std::memory_order_acquire) == 1 &&
        m_record->capacity >= words) {
        // Unchanged sizes leave the record's cache line alone.
        if (m_record->size != words)
            m_record->size = words;
        return;
    }
    SharedWordArray fresh(words);
    Swap(fresh);
}

void SharedWordArray::AssignCopy(const SharedWordArray& other)
{
    // The extra share brings the count of a non-null storage to at least two, so MakeUnique really
    // copies, even when `other` is this handle.
    SharedWordArray copy(other);
    copy.MakeUnique();
    Swap(copy);
}

} // namespace Corvane
