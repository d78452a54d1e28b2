#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane {

// A list that takes items while it has room; the hardware manager drains the board's queues
// into such lists and drops what does not fit.
template <class T> class BoundedList
{
public:
    explicit BoundedList(std::size_t capacity) : m_capacity(capacity) {}

    bool HasRoom() const { return m_items.size() < m_capacity; }
    // False (and nothing kept) when the list is full.
    bool Append(const T& item)
    {
        if (!HasRoom())
            return false;
        m_items.push_back(item);
        return true;
    }
    std::size_t Capacity() const { return m_capacity; }
    std::size_t Size() const { return m_items.size(); }
    const std::vector<T>& Items() const { return m_items; }
    const T& operator[](std::size_t i) const { return m_items[i]; }
    void Clear() { m_items.clear(); }

private:
    std::size_t m_capacity;
    std::vector<T> m_items;
};

// One alert of the multi-channel bus-master hardware: up to 34 words.
class McAlert
{
public:
    static constexpr std::uint32_t MaxWords = 34;

    std::uint64_t SizeInWords() const { return m_size; }
    std::uint32_t* Words() { return m_words.data(); }
    const std::uint32_t* Words() const { return m_words.data(); }
    // The size is capped at 34 and also stored in word 0.
    void Resize(std::uint64_t words)
    {
        m_size = static_cast<std::uint32_t>(words < MaxWords ? words : MaxWords);
        m_words[0] = m_size;
    }

private:
    std::uint32_t m_size = 0;
    std::array<std::uint32_t, MaxWords> m_words{};
};

// One external-interrupt word.
class McExternalInt
{
public:
    McExternalInt() = default;
    explicit McExternalInt(std::uint32_t word) : m_word(word) {}

    std::uint64_t SizeInWords() const { return 1; }
    std::uint32_t* Words() { return &m_word; }
    const std::uint32_t* Words() const { return &m_word; }
    void Resize(std::uint64_t) {}
    std::uint32_t Word() const { return m_word; }

private:
    std::uint32_t m_word = 0;
};

} // namespace Corvane
