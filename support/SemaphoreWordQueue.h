#pragma once

#include "support/Semaphore.h"

#include <cstdint>
#include <deque>

namespace Corvane {

// A queue of 32-bit words whose semaphore counts the words. It has no lock: one thread fills
// and drains it. A consumer that waits on `words` through its wait set has already taken the
// count that stands for the word it then takes.
struct SemaphoreWordQueue
{
    Semaphore words{0, 0xFFFFFFFFu};
    std::deque<std::uint32_t> queue;

    void Push(std::uint32_t word)
    {
        queue.push_back(word);
        words.Release(1);
    }

    // Takes the front word; the caller has consumed its count already.
    std::uint32_t TakeFront()
    {
        const std::uint32_t word = queue.front();
        queue.pop_front();
        return word;
    }
};

} // namespace Corvane
