#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Sim {

// A thread that calls `tick` every `periodMs` of wall-clock time until destroyed. A model that
// owns one declares it last, so that it stops before the state its tick reads goes away.
class Pacer
{
public:
    Pacer(int periodMs, std::function<void()> tick) : m_period(periodMs), m_tick(std::move(tick))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~Pacer()
    {
        {
            std::lock_guard hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

private:
    void Run()
    {
        std::unique_lock hold(m_lock);
        while (!m_stop) {
            m_wake.wait_for(hold, m_period);
            if (m_stop)
                break;
            hold.unlock();
            m_tick();
            hold.lock();
        }
    }

    std::chrono::milliseconds m_period;
    std::function<void()> m_tick;
    std::mutex m_lock; // guards the stop flag
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace Sim
