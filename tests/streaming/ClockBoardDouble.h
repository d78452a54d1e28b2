#pragma once

#include "device/BoardDeviceDrivers.h"
#include "streaming/SimpleInterrupt.h"

#include <mutex>
#include <thread>
#include <vector>

namespace StreamingTest {

// A clock-board device map as the simple interrupt scheme sees it: its driver's interrupt words
// go through the scheme, and every dispatched word is recorded with the thread it ran on.
class ClockBoardDouble : public Corvane::ISimpleInterrupt
{
public:
    ClockBoardDouble() = default;
    ~ClockBoardDouble() override { Close(); }

    // As the clock boards do: the scheme starts when the board opens and stops when it closes.
    void Open()
    {
        m_driver.Open();
        m_scheme.Start();
    }
    void Close()
    {
        m_scheme.Stop();
        m_driver.Close();
    }

    Corvane::Event& InterruptEvent() override { return m_driver.InterruptEvent(); }
    std::int64_t PendingInterrupts() override { return m_driver.PendingInterrupts(); }
    std::uint32_t NextInterrupt() override { return m_driver.NextInterrupt(); }
    void InterruptEnable(bool on) override
    {
        std::lock_guard hold(m_lock);
        m_enables.push_back(on);
    }
    void InterruptDispatch(std::uint32_t word) override
    {
        std::lock_guard hold(m_lock);
        m_words.push_back(word);
        m_threads.push_back(std::this_thread::get_id());
    }

    std::vector<std::uint32_t> Words() const
    {
        std::lock_guard hold(m_lock);
        return m_words;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard hold(m_lock);
        return m_threads;
    }
    std::vector<bool> Enables() const
    {
        std::lock_guard hold(m_lock);
        return m_enables;
    }
    Corvane::SimpleInterrupt& Scheme() { return m_scheme; }

private:
    Corvane::Melk_TimingDeviceDriver m_driver;
    Corvane::SimpleInterrupt m_scheme{*this};
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_words;
    std::vector<std::thread::id> m_threads;
    std::vector<bool> m_enables;
};

} // namespace StreamingTest
