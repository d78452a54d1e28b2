/*
 * Gives register tests a block of words whose loads and stores arrive at Read32() and Write32(),
 * which move the word and append to an ordered log. Tests seed and inspect words through
 * operator[], which leaves no entry, and compare the log with a list built by W().
 */
#pragma once

#include "platform/Mmio.h"

#include <cstdint>
#include <vector>

namespace DeviceTest {

// Words registered with the memory-mapped I/O layer that remember every load and store.
class RecordingMemory : public Platform::Mmio::IHandler
{
public:
    struct Access
    {
        std::uint32_t index;
        std::uint32_t value;
        bool write;
        bool operator==(const Access&) const = default;
    };

    explicit RecordingMemory(std::size_t words) : m_words(words, 0)
    {
        // The region is registered by the address of the storage and by this object, so neither
        // may change before the destructor unregisters it; m_words must not be resized.
        m_id = Platform::Mmio::RegisterRegion(m_words.data(), words * 4, this);
    }
    ~RecordingMemory() override { Platform::Mmio::UnregisterRegion(m_id); }

    std::uint32_t* Base() { return m_words.data(); }
    std::uint32_t& operator[](std::size_t i) { return m_words[i]; }
    const std::vector<Access>& Accesses() const { return m_accesses; }
    std::vector<Access> Writes() const
    {
        std::vector<Access> writes;
        for (const auto& a : m_accesses)
            if (a.write)
                writes.push_back(a);
        return writes;
    }
    void Clear() { m_accesses.clear(); }

    std::uint32_t Read32(std::size_t offset) override
    {
        // Offsets are in bytes and the log in words: offset 104 is index 26.
        const auto value = m_words[offset / 4];
        m_accesses.push_back({static_cast<std::uint32_t>(offset / 4), value, false});
        return value;
    }
    void Write32(std::size_t offset, std::uint32_t value) override
    {
        m_words[offset / 4] = value;
        m_accesses.push_back({static_cast<std::uint32_t>(offset / 4), value, true});
    }

private:
    std::vector<std::uint32_t> m_words;
    std::vector<Access> m_accesses;
    Platform::Mmio::RegionId m_id;
};

// Builds expected entries that are all writes, so comparing them with Accesses() also proves that
// no load took place.
inline std::vector<RecordingMemory::Access>
W(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> list)
{
    std::vector<RecordingMemory::Access> writes;
    for (const auto& [index, value] : list)
        writes.push_back({index, value, true});
    return writes;
}

} // namespace DeviceTest
