#pragma once

#include "support/CriticalSection.h"
#include "support/Event.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/SingletonService.h"
#include "support/StopWatch.h"
#include "support/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace Corvane {

class PmcJtagPort;

// The process-wide lock that lets one XSVF play run at a time, whatever the port.
class XsvfLoadThreadLockSingleton final : public Tether::SingletonService
{
public:
    // Created on first use; the singleton registry deletes it at exit.
    static XsvfLoadThreadLockSingleton& Instance();
    ~XsvfLoadThreadLockSingleton() override;

    // A waiting play asks for its stop at least this often, in case a wake was missed.
    static constexpr std::chrono::milliseconds DefaultWaitSlice{50};

    CriticalSection& Lock() { return m_lock; }
    // Takes the lock, sleeping until it is released or WakeWaiting is called and asking `stop`
    // each time it wakes: false, without the lock, once it answers true. A play queued behind
    // another one thus ends on its own stop.
    [[nodiscard]] bool LockUnless(const std::function<bool()>& stop);
    // Gives the lock back and wakes the plays waiting for it.
    void Unlock();
    // Wakes the plays waiting for the lock, so that one whose stop was asked for ends; call it
    // after making the stop true.
    void WakeWaiting();
    // The longest sleep between two questions to `stop` without a wake; tests make it long.
    void SetWaitSlice(std::chrono::milliseconds slice) { m_slice.store(slice); }

private:
    XsvfLoadThreadLockSingleton() = default;

    CriticalSection m_lock; // held for the whole of a play
    std::mutex m_waitLock;  // pairs with m_released; guards nothing else
    std::condition_variable m_released;
    std::atomic<std::chrono::milliseconds> m_slice{DefaultWaitSlice};
};

// Plays XSVF files into a JTAG chain on its own thread, one file per run request. The thread
// runs from construction and idles until Start. A Start made while a play runs is lost: the
// request stays raised during the play and is cleared when it ends, before its completion is
// fired, so a Start made on hearing the completion runs. Results come on the pins,
// fired on this thread: status texts, progress in percent of the file read (fired when the
// percent changes) and the completion with the player's result (0 for success, else its
// error code; XsvfFileOpenFailure when the file does not open or is a folder, after the status
// "File open failure"). StopPlay and termination end a play within a wait slice, with
// XsvfStopped, also a play still waiting for another player's to end; the pins must not wait
// for the thread that stops the play.
class XsvfLoadThread final : public Thread
{
public:
    Tether::EventHandler<ProcessProgressEvent> OnProgress;
    Tether::EventHandler<ProcessCompletionEvent> OnCompletion;
    Tether::EventHandler<ProcessStatusEvent> OnStatus;

    // The port is not owned.
    explicit XsvfLoadThread(PmcJtagPort& port);
    ~XsvfLoadThread() override;

    using Thread::Start;
    // Keeps the file name and verbosity level and raises the run request; clears an earlier
    // stop.
    void Start(const std::string& fileName, int level);
    // Ends the play in progress, or one requested and not yet begun (waiting for another
    // player's play included), and waits until it has ended (not when called from the playing
    // thread itself). The play completes with XsvfStopped; a play that never began touches no
    // pin.
    void StopPlay();
    // True from a StopPlay or a termination until the next Start.
    bool StopRequested() { return m_stopRequested.load() || IsTerminating(); }
    // True while a play runs or waits for another player's to end.
    bool Playing()
    {
        std::lock_guard hold(m_playStateLock);
        return m_playing;
    }
    // Plays the file of the last Start on the calling thread, under the process-wide lock.
    void PlayFile();
    // Plays `fileName` at `level` on the calling thread, as PlayFile does, after clearing an
    // earlier stop; the result that the completion carries.
    int PlayFile(const std::string& fileName, int level);

    PmcJtagPort& Port() { return m_port; }
    // Where text for the process's standard output goes (comment characters); stdout unless
    // replaced. Set while no play runs.
    void SetConsole(std::function<void(std::string_view)> console);

protected:
    void RegisterWaits() override;
    void Execute() override;

private:
    class FileIo;
    class PlayingScope;

    // One play under the process-wide lock, marked as playing from the wait for the lock on,
    // without its completion: the result.
    int GuardedPlay(const std::string& fileName, int level);
    int Stopped(int level);
    int Play(const std::string& fileName, int level);

    PmcJtagPort& m_port;
    Event m_runRequest{true, false};
    std::mutex m_requestLock; // guards the file name and level between Start and a play
    std::string m_fileName;
    int m_level = 0;
    int m_lastPercent = -1; // the player's thread only
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_playStateLock; // guards the two fields below
    std::condition_variable m_playEnded;
    bool m_playing = false;
    std::thread::id m_playingThread;
    std::function<void(std::string_view)> m_console;
};

} // namespace Corvane

// The stopwatch that every XSVF play waits and measures on.
class StopWatchSingleton final : public Tether::SingletonService
{
public:
    // Created on first use; the singleton registry deletes it at exit.
    static StopWatchSingleton& Instance();
    ~StopWatchSingleton() override;

    Corvane::StopWatch& Watch() { return m_watch; }

private:
    StopWatchSingleton() = default;

    Corvane::StopWatch m_watch;
};
