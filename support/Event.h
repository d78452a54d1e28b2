#pragma once

#include "support/SyncObject.h"

#include <Poco/Mutex.h>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Corvane {

// Waitable event with automatic or manual reset. An auto-reset event lets one wait pass per
// Set; a manual-reset event lets every wait pass until Reset. Each Set tells the wait sets that
// hold the event.
class Event : public SyncObject
{
public:
    Event(bool manualReset, bool initiallySet);
    ~Event() override;

    bool Set();
    // Clears the event; owners are not told.
    bool Reset();
    // Waits at most `ms` milliseconds (-1: without limit, 0: only polls). An auto-reset event is
    // clear afterwards, passed or not.
    bool Wait(int ms) override;
    bool IsSet() override;
    // Waits 1 ms, then reports the state.
    bool Poll();

    bool IsManualReset() const { return m_manualReset; }

private:
    const bool m_manualReset;
    Poco::FastMutex m_lock;
    std::condition_variable_any m_changed;
    std::atomic<bool> m_state{false};
};

} // namespace Corvane
