#include "device/PoolActivity.h"

#include <Poco/ThreadPool.h>

#include <chrono>

namespace Corvane {

PoolActivity::PoolActivity(std::function<void()> body) : m_body(std::move(body)) {}

PoolActivity::~PoolActivity()
{
    Stop();
    Wait();
}

void PoolActivity::Start()
{
    std::lock_guard hold(m_mutex);
    if (m_running)
        return;
    m_done = false;
    m_stopped = false;
    m_running = true;
    try {
        Poco::ThreadPool::defaultPool().start(*this);
    } catch (...) {
        m_running = false;
        m_stopped = true;
        m_done = true;
        throw;
    }
}

bool PoolActivity::StartAfterEnd()
{
    {
        std::lock_guard hold(m_mutex);
        if (m_running && m_stopped) {
            m_restart = true;
            return true;
        }
    }
    Start();
    return false;
}

void PoolActivity::Stop()
{
    std::lock_guard hold(m_mutex);
    m_stopped = true;
    m_restart = false;
}

void PoolActivity::Wait()
{
    std::unique_lock hold(m_mutex);
    m_ended.wait(hold, [this] { return m_done; });
}

bool PoolActivity::WaitFor(int ms)
{
    std::unique_lock hold(m_mutex);
    return m_ended.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_done; });
}

void PoolActivity::run()
{
    for (;;) {
        try {
            m_body();
        } catch (...) {
            // The waiter's body does not throw; should it, the activity still ends cleanly.
        }
        // Everything is reported under the mutex: once Wait sees the end, nothing here touches
        // the object again.
        std::lock_guard hold(m_mutex);
        if (!m_restart) {
            m_running = false;
            m_done = true;
            m_ended.notify_all();
            return;
        }
        m_restart = false;
        m_stopped = false;
    }
}

} // namespace Corvane
