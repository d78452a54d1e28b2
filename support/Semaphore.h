#pragma once

#include "support/CriticalSection.h"
#include "support/Event.h"

#include <cstdint>

namespace Corvane {

// Counting semaphore with a maximum. Each Release, and each Wait that leaves counts behind,
// tells the wait sets that hold it, so a set sees the counts one by one.
class Semaphore : public SyncObject
{
public:
    Semaphore(std::uint32_t initial, std::uint32_t maximum);
    ~Semaphore() override;

    // Adds `n` counts, at most up to the maximum.
    bool Release(std::uint32_t n = 1);
    // Takes one count, waiting at most `ms` milliseconds (-1: without limit).
    bool Wait(int ms) override;
    bool IsSet() override;
    std::uint32_t Count();
    // Drops every count.
    bool Reset();
    // Takes every count at once without waiting; returns how many there were.
    std::uint32_t TakeAll();
    // Lets one waiter pass without adding a count.
    bool Signal();

private:
    const std::uint32_t m_maximum;
    std::uint32_t m_count;
    CriticalSection m_lock;
    Event m_signal{false, false}; // set while counts are believed to remain
};

} // namespace Corvane
