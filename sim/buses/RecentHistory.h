#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace Sim {

// The most recent events a bus model saw, for tests: once full, each new event drops the
// oldest, so a board that runs for hours keeps a fixed amount of memory. Not thread-safe; the
// owning model guards it with its own lock.
template <typename T> class RecentHistory
{
public:
    static constexpr std::size_t DefaultCapacity = 4096;

    explicit RecentHistory(std::size_t capacity = DefaultCapacity)
        : m_capacity(capacity > 0 ? capacity : 1)
    {
    }

    void Add(const T& event)
    {
        if (m_events.size() == m_capacity)
            m_events.pop_front();
        m_events.push_back(event);
    }
    bool Empty() const { return m_events.empty(); }
    T& Last() { return m_events.back(); }
    void Clear() { m_events.clear(); }
    std::size_t Capacity() const { return m_capacity; }
    std::vector<T> Snapshot() const { return {m_events.begin(), m_events.end()}; }

private:
    std::size_t m_capacity;
    std::deque<T> m_events;
};

} // namespace Sim
