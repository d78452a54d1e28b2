#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Corvane {

// Handle to a reference-counted array of 32-bit words from the aligned pool. Copies of a handle
// share the words; MakeUnique gives this handle a private copy before it writes.
class SharedWordArray
{
public:
    // A null handle: no storage.
    SharedWordArray() = default;
    // Fresh storage of `words` words (contents undefined).
    explicit SharedWordArray(std::uint64_t words);
    SharedWordArray(const SharedWordArray& other);
    SharedWordArray(SharedWordArray&& other) noexcept;
    SharedWordArray& operator=(const SharedWordArray& other);
    SharedWordArray& operator=(SharedWordArray&& other) noexcept;
    ~SharedWordArray();

    void Swap(SharedWordArray& other) noexcept;
    // Drops this handle's share; the handle becomes null.
    void Release();

    bool IsNull() const { return m_record == nullptr; }
    // Words in use (0 for a null handle).
    std::uint64_t Size() const;
    // Words the block can hold (0 for a null handle).
    std::uint64_t Capacity() const;
    // Handles sharing the storage (0 for a null handle).
    int ReferenceCount() const;
    // The first word; null for a null handle. Does not unshare.
    std::uint32_t* Words() const;

    // Gives this handle a private copy when the storage is shared. Returns true when the storage
    // was shared or absent (a null handle stays null).
    bool MakeUnique();
    // Unshared and large enough: only the size changes and the words stay. Otherwise a new
    // storage of `words` words replaces this one, without copying.
    void Resize(std::uint64_t words);
    // Makes this handle a private copy of `other`'s words.
    void AssignCopy(const SharedWordArray& other);

    // Capacity of a storage of `words` words: a power of two from 4 to 2^30.
    static std::uint64_t CapacityFor(std::uint64_t words);
    // The sizes of the two pool blocks a storage of `words` words takes: its record's and its
    // words'.
    static std::pair<std::size_t, std::size_t> BlockBytes(std::uint64_t words);

    // True when this handle is the storage's only holder.
    bool IsUnique() const;
    // A mark the storage carries for its owner's use (see Buffer's recycling); clear when made.
    void SetMark(bool on);
    bool Marked() const;

private:
    struct Record;
    static Record* NewRecord(std::uint64_t words);
    static void AddReference(Record* record);
    static void DropReference(Record* record);

    Record* m_record = nullptr;
};

} // namespace Corvane
