#pragma once

#include <Poco/Runnable.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Corvane {

// A body that runs on a thread of Poco's default pool between Start and the end of the body,
// which checks IsStopped. Unlike Poco::Activity it reports the end only after its last touch
// of itself, so the owner may destroy it as soon as Wait returns.
class PoolActivity : private Poco::Runnable
{
public:
    explicit PoolActivity(std::function<void()> body);
    // Stops the body and waits for it to end.
    ~PoolActivity() override;
    PoolActivity(const PoolActivity&) = delete;
    PoolActivity& operator=(const PoolActivity&) = delete;

    // Hands the body to the pool unless it runs already. When the pool cannot take it, the
    // pool's exception reaches the caller and the activity stays stopped.
    void Start();
    // Start, but for a body asked to end that is still running: that one ends first, and the
    // body then runs again on its thread, unless a Stop comes before. Whether it had to wait.
    bool StartAfterEnd();
    // Asks the body to end; a start waiting for the end is dropped.
    void Stop();
    // Returns once the body has ended (at once when it is not running).
    void Wait();
    // Wait for at most `ms` milliseconds: whether the body has ended.
    [[nodiscard]] bool WaitFor(int ms);

    bool IsStopped() const { return m_stopped; }
    bool IsRunning() const { return m_running; }
    // Whether a StartAfterEnd waits for the body asked to end (no Stop since, and not yet run).
    bool RestartPending() const { return m_restart; }

private:
    void run() override;

    std::function<void()> m_body;
    std::atomic<bool> m_stopped{true};
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = true; // guarded by m_mutex
    // Run the body again once it ends; written under m_mutex.
    std::atomic<bool> m_restart{false};
};

} // namespace Corvane
