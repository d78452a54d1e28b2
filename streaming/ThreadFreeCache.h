#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Corvane {

// The free items (pool blocks, recycled buffer storages) a thread keeps of each kind before it
// trades them with a shared list in batches: many small items, few large ones. A thread that
// returns far more of a kind than it takes (one that drops what another thread makes) passes
// them on in small groups, so they come back to the maker while they are still in its caches.
// Only the owning thread touches a cache.
template <class Key, class Item> class ThreadFreeCache
{
public:
    struct Slot
    {
        Key key;
        std::vector<Item> free;
        std::uint64_t taken = 0;    // items this thread took of the kind
        std::uint64_t returned = 0; // and returned

        bool Consumer() const { return returned > 2 * taken; }
    };

    // Items of `bytes` each that a thread keeps, at least `least`.
    static std::size_t CacheLimit(std::size_t bytes, std::size_t least)
    {
        constexpr std::size_t kCacheBytes = std::size_t{4} << 20;
        return std::clamp<std::size_t>(kCacheBytes / bytes, least, 64);
    }
    static constexpr std::size_t kConsumerBatch = 8;

    // How many of the slot's items to pass to the shared list after a return: all of a
    // consumer's once it holds a group, `batch` when a maker holds more than `limit`, else 0.
    static std::size_t ToGive(const Slot& slot, std::size_t limit, std::size_t batch)
    {
        if (slot.Consumer())
            return slot.free.size() >= std::min(kConsumerBatch, batch) ? slot.free.size() : 0;
        return slot.free.size() > limit ? batch : 0;
    }

    Slot& For(const Key& key)
    {
        for (Slot& slot : m_slots)
            if (slot.key == key)
                return slot;
        m_slots.push_back({key, {}, 0, 0});
        return m_slots.back();
    }
    std::vector<Slot>& Slots() { return m_slots; }

private:
    std::vector<Slot> m_slots;
};

// Moves up to `count` of the most recently freed items of a shared list onto `into` (the last
// one is taken first). Costs the items moved.
template <class Shared, class Item>
void TakeNewest(Shared& shared, std::vector<Item>& into, std::size_t count)
{
    const std::size_t n = std::min(count, shared.size());
    const auto begin = shared.end() - static_cast<std::ptrdiff_t>(n);
    into.insert(into.end(), std::make_move_iterator(begin), std::make_move_iterator(shared.end()));
    shared.erase(begin, shared.end());
}

// Moves up to `count` of the oldest items of a thread's list onto a shared list; the thread
// keeps those it freed last. The thread's list stays short (see ToGive), so closing it up costs
// no more than the items moved.
template <class Item, class Shared>
void GiveOldest(std::vector<Item>& from, Shared& shared, std::size_t count)
{
    const auto end = from.begin() + static_cast<std::ptrdiff_t>(std::min(count, from.size()));
    shared.insert(shared.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(end));
    from.erase(from.begin(), end);
}

} // namespace Corvane
