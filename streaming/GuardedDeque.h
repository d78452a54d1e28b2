#pragma once

#include "support/CriticalSection.h"

#include <deque>

namespace Corvane {

// A double-ended queue paired with its own lock. The owner holds the lock (Guard) around every
// access to Items().
template <class T> class GuardedDeque
{
public:
    GuardedDeque() = default;
    GuardedDeque(const GuardedDeque&) = delete;
    GuardedDeque& operator=(const GuardedDeque&) = delete;

    class Guard
    {
    public:
        explicit Guard(GuardedDeque& deque) : m_hold(deque.m_lock) {}

    private:
        CriticalSectionLock m_hold;
    };

    CriticalSection& Lock() { return m_lock; }
    std::deque<T>& Items() { return m_items; }

    // Convenience forms that take the lock for one step.
    std::size_t Count()
    {
        Guard hold(*this);
        return m_items.size();
    }
    // A copy of the first item; a default item when there is none.
    T Front()
    {
        Guard hold(*this);
        return m_items.empty() ? T() : m_items.front();
    }
    void Clear()
    {
        Guard hold(*this);
        m_items.clear();
    }

private:
    CriticalSection m_lock;
    std::deque<T> m_items;
};

} // namespace Corvane
