#include "streaming/BackgroundJobs.h"

#include <pthread.h>

#include <exception>

namespace Corvane {

BackgroundJobs::~BackgroundJobs()
{
    {
        std::lock_guard hold(m_lock);
        m_end = true;
    }
    m_work.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundJobs::Post(std::function<void()> job)
{
    {
        std::lock_guard hold(m_lock);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_work.notify_one();
}

void BackgroundJobs::Wait()
{
    std::unique_lock hold(m_lock);
    m_idle.wait(hold, [this] { return m_jobs.empty() && !m_busy; });
}

void BackgroundJobs::Run()
{
    ::pthread_setname_np(::pthread_self(), "StreamJobs");
    std::unique_lock hold(m_lock);
    for (;;) {
        m_work.wait(hold, [this] { return m_end || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // the end, with every job run
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        hold.unlock();
        try {
            job();
        } catch (const std::exception&) {
            // A job reports its own failures; the others still run.
        }
        job = nullptr; // what it holds goes before the lock is taken again
        hold.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

} // namespace Corvane
