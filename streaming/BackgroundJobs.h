#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Corvane {

// Runs jobs one by one, in the order they were posted, on a thread of its own (started with the
// first job), so that the poster never waits for them: a stream's filling of the buffer pool and
// its dropping of the buffers a restart left. A job that throws ends only itself.
class BackgroundJobs final
{
public:
    BackgroundJobs() = default;
    // Runs the jobs still queued, then ends the thread.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    void Post(std::function<void()> job);
    // Returns once every job posted before has run.
    void Wait();

private:
    void Run();

    std::mutex m_lock;              // guards the members below, up to the thread
    std::condition_variable m_work; // a job queued, or the end
    std::condition_variable m_idle; // nothing queued and nothing running
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_end = false;
    std::thread m_thread;
};

} // namespace Corvane
