#pragma once

#include <cstddef>
#include <mutex>

namespace Sim {

// How a bus lets one transfer down. Each bus model serves the kinds its wire can show.
enum class BusFault {
    None,
    NoAck,   // the slave does not acknowledge (I2C) or nobody answers
    Timeout, // the engine never finishes the transfer, or no reply comes
    Short,   // the reply stops part-way and the rest never comes
    Late,    // the reply stops part-way and the rest comes after the host stopped waiting
};

inline const char* BusFaultName(BusFault fault)
{
    switch (fault) {
    case BusFault::None:
        return "none";
    case BusFault::NoAck:
        return "no acknowledge";
    case BusFault::Timeout:
        return "timeout";
    case BusFault::Short:
        return "short reply";
    case BusFault::Late:
        return "late reply";
    }
    return "?";
}

// A bus model's count of the reads and writes it serves, and the one of each that a test has
// chosen to fail. The model asks once per transfer, in the order the driver issues them, so a
// driver's k-th read fails while the driver runs unchanged. Thread-safe.
class TransferFaults
{
public:
    // The nth read (1 = the first counted from now) fails as `fault`; None disarms.
    void FailRead(std::size_t nth, BusFault fault)
    {
        std::lock_guard hold(m_lock);
        m_read = {nth, fault, m_reads};
    }
    void FailWrite(std::size_t nth, BusFault fault)
    {
        std::lock_guard hold(m_lock);
        m_write = {nth, fault, m_writes};
    }

    // Counts one transfer; what it should suffer.
    BusFault NextRead()
    {
        std::lock_guard hold(m_lock);
        return Count(m_read, m_reads);
    }
    BusFault NextWrite()
    {
        std::lock_guard hold(m_lock);
        return Count(m_write, m_writes);
    }

    std::size_t Reads() const
    {
        std::lock_guard hold(m_lock);
        return m_reads;
    }
    std::size_t Writes() const
    {
        std::lock_guard hold(m_lock);
        return m_writes;
    }
    // The chosen read or write came and was failed.
    bool Fired() const
    {
        std::lock_guard hold(m_lock);
        return m_fired;
    }

    // A word fed while the engine is still busy with the last one: with this on, an engine
    // model that has a busy state drops it (it never reaches the chip) and counts it here.
    void DropWhileBusy(bool on)
    {
        std::lock_guard hold(m_lock);
        m_dropWhileBusy = on;
    }
    // Whether a word fed while busy is dropped; counts it when so.
    bool DropsFedWhileBusy()
    {
        std::lock_guard hold(m_lock);
        m_dropped += m_dropWhileBusy ? 1 : 0;
        return m_dropWhileBusy;
    }
    std::size_t Dropped() const
    {
        std::lock_guard hold(m_lock);
        return m_dropped;
    }

private:
    struct Plan
    {
        std::size_t nth = 0;
        BusFault fault = BusFault::None;
        std::size_t base = 0; // the count when the plan was made
    };

    BusFault Count(const Plan& plan, std::size_t& count)
    {
        ++count;
        if (plan.fault == BusFault::None || count != plan.base + plan.nth)
            return BusFault::None;
        m_fired = true;
        return plan.fault;
    }

    mutable std::mutex m_lock; // guards everything below
    Plan m_read;
    Plan m_write;
    std::size_t m_reads = 0;
    std::size_t m_writes = 0;
    bool m_fired = false;
    bool m_dropWhileBusy = false;
    std::size_t m_dropped = 0;
};

} // namespace Sim
