/*
 * Defers a job with a QTimer on the application's thread, or by sleeping when called anywhere
 * else. Start parks the job in m_job; the timeout hands control to Fire, which takes the job out
 * and runs it. Stop also empties m_job, so a dropped job cannot run later.
 */
#include "support/SingleShotTimer.h"

#include "support/TimeSource.h"
#include "support/TraceLog.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>

namespace Corvane {

SingleShotTimer::SingleShotTimer() = default;

SingleShotTimer::~SingleShotTimer() = default;

void SingleShotTimer::Start(int milliseconds, std::function<void()> job)
{
    Stop();
    const auto* application = QCoreApplication::instance();
    if (application == nullptr || application->thread() != QThread::currentThread()) {
        TimeSource().SleepMs(milliseconds);
        if (job)
            job();
        return;
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        // A whole-second start must not fire early.
        m_timer->setTimerType(Qt::PreciseTimer);
        // The timer is owned by this object and its connection ends with it, so the captured
        // `this` stays valid.
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Fire(); });
    }
    m_job = std::move(job);
    m_timer->start(std::max(TimeSource().TimerMs(milliseconds), 0));
}

void SingleShotTimer::Stop()
{
    if (m_timer)
        m_timer->stop();
    m_job = nullptr;
}

bool SingleShotTimer::Active() const
{
    return m_timer && m_timer->isActive();
}

void SingleShotTimer::Fire()
{
    // The job may start this timer again.
    const std::function<void()> job = std::move(m_job);
    // A moved-from function has an unspecified value; emptying it explicitly keeps the old job
    // from lingering.
    m_job = nullptr;
    if (!job)
        return;
    // Jobs report their own failures; nothing may cross the event loop.
    try {
        job();
    } catch (const std::exception& e) {
        TraceLog(true, 0).Log(std::string("SingleShotTimer: job failed: ") + e.what());
    }
}

} // namespace Corvane
