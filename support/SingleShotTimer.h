#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace Corvane {

// Runs a job once on the event loop of the thread that starts it, after a delay: how a sequence
// waits for the hardware or for a whole second without holding that thread. The delay goes
// through the time source in force, so a test clock lets the timer fire at once. Starting again
// replaces a job not yet run; Stop and destruction drop it. Without an application object, or on
// a thread other than the application's, there is no event loop to wait in: Start then sleeps
// the delay and runs the job before it returns.
class SingleShotTimer final
{
public:
    SingleShotTimer();
    ~SingleShotTimer();
    SingleShotTimer(const SingleShotTimer&) = delete;
    SingleShotTimer& operator=(const SingleShotTimer&) = delete;

    void Start(int milliseconds, std::function<void()> job);
    void Stop();
    // A job is waiting for its time.
    bool Active() const;

private:
    void Fire();

    std::unique_ptr<QTimer> m_timer; // made at the first Start, on that thread
    std::function<void()> m_job;
};

} // namespace Corvane
